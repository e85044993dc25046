// Command line: tokens, the parameter table scripts read, and the option values.
#pragma once

#include <cstdint>

constexpr int kMaxParameters = 100;
constexpr int kTokenBufferSize = 4096;

struct CommandLineOptions {
  // Owned texts (memory manager); null when the option was not given.
  char* gameFile;         // "-game": the last one wins
  char* exitFile;         // "-exit": the game a new pass plays after this one
  char* recordFile;       // shared by "-record" and "-playback": the later name wins
  char* profileDumpFile;  // "-profiledump"
  char* debugOutputFile;  // "-debugoutput": stored, unused
  int profileDumpFrames;
  int sleepMargin;  // reported by display_get_sleep_margin
  bool sleepMarginSet;

  // Reset at the start of every parse.
  bool recording, playback, noExtensions, oldExec, noAudio, inAWindow;

  // Kept from an earlier pass.
  bool debugMode, trace, steam, intel, networkDebug, headless, debugOutput, noErrors;

  // Recognised and stored without effect.
  bool vmTrace, outputDebugString, miniDump, fullMiniDump, software, vanillaGfx, multiVb, noVb,
      compressTextures, manualVsync, noDirectInput, runTest;
  char* miniDumpDir;
  char* dir;
  char* kxDebugPath;
  char* output;
};

extern CommandLineOptions g_CmdOptions;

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
const char* CommandLine_TokenBuffer();

int Parameter_Count();
const char* Parameter_Get(int index);  // null outside 0..count-1

// Frees the run's option texts (the "-game" value among them) at the end of a pass.
void CommandLine_FreeRunTexts();
