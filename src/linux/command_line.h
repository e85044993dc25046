// Command line: tokens, the parameter table scripts read, and the parse that fills the
// option values (g_CmdOptions, kept in the foundation so that every layer may read it).
#pragma once

#include <cstdint>

#include "platform/run_options.h"

constexpr int kTokenBufferSize = 4096;

void ParseCommandLine(const char* text);
// Logs each option of the process's own arguments that is missing the values it reads
// (given last): the parse would take them from the "-game" the runner appends.
void CommandLine_ReportMissingValues(int argc, char** argv);
// Whether a byte ends a token outside quotes: below 0x21 taken as signed, so the bytes of a
// UTF-8 name too.
bool CommandLine_IsSeparator(char c);
// Reads one token at text into the token buffer, records it and returns the position
// behind it; *found tells whether a token was there.
const char* ReadCommandLineToken(const char* text, bool* found);
