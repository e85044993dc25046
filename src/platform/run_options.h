// The options of this run as the command line gave them: a plain record, and the table of
// the command line's tokens that scripts read as parameters, which the process entry fills
// (linux/command_line.cpp) and every layer reads.
#pragma once

struct CommandLineOptions {
  // Owned texts (memory manager); null when the option was not given.
  char* gameFile;         // "-game": the last one wins
  char* exitFile;         // "-exit": the game a new pass plays after this one
  char* recordFile;       // shared by "-record" and "-playback": the later name wins
  char* profileDumpFile;  // "-profiledump"
  char* debugOutputFile;  // "-debugoutput": stored, unused
  int profileDumpInterval;  // seconds between reports; 0 writes one at the end
  int sleepMargin = 10;  // display_get_sleep_margin reports it, display_set_sleep_margin sets it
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

// Frees the run's "-game" text at the end of a pass.
void CommandLine_FreeRunTexts();

constexpr int kMaxParameters = 100;  // tokens beyond it are left out of the table

// Appends an own copy of the token while the table has room.
void Parameter_Record(const char* token);
void Parameter_Clear();
int Parameter_Count();
const char* Parameter_Get(int index);  // null outside 0..count-1
