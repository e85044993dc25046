// The parser keeps one token buffer and fills the fixed table of 100 parameters; tokens beyond
// either bound are cut or left out of the table, never written past them.
#include "linux/command_line.h"

#include <cstdlib>
#include <cstring>

#include "graphics/debug_overlay.h"
#include "physics/physics_assert.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/strings.h"

namespace {

// Each token read overwrites this buffer, so a value has to be copied or converted before the next
// call to ReadCommandLineToken.
char s_Token[kTokenBufferSize];

// Frees the old text before copying, so value must not point into *slot. When an option is
// repeated, the last one wins.
void ReplaceText(char** slot, const char* value) {
  MemoryManager::Free(*slot);
  *slot = String_Duplicate(value);
}

// Clears only these six flags and the overlay. Other options keep what an earlier parse set: a
// -headless seen once stays on even if the next text lacks it.
void ResetPerParse() {
  CommandLineOptions& o = g_CmdOptions;
  o.recording = o.playback = o.noExtensions = o.oldExec = o.noAudio = o.inAWindow = false;
  g_DebugOverlayFlags = 0;
}

// Reads an option's argument: the next token, or the empty text at the end.
const char* ReadArgument(const char** position) {
  bool found;
  *position = ReadCommandLineToken(*position, &found);
  // A missing value reads as empty text, which ReplaceText stores as it is and strtol turns into
  // 0.
  return found ? s_Token : "";
}

enum class Opt {
  Game, Exit, Debug, Trace, Ext, OldExec, NoAudio, InAWindow, Record, Playback, Steam, Intel,
  AudioDebug, NetworkDebug, Headless, ProfileDump, SleepMargin, DebugOutput,
  VmTrace, OutputDebugString, MiniDump, FullMiniDump, MiniDumpDir, Dir, KxDebugPath, Software,
  VanillaGfx, Output, MultiVb, NoVb, CompressTextures, ManualVsync, NoDirectInput, RunTest, NoErrors,
};

struct OptionName {
  const char* name;
  Opt option;
};

// Names are compared exactly, case included, so -runTest matches but -runtest does not.
const OptionName kOptions[] = {
    {"-game", Opt::Game},
    {"-exit", Opt::Exit},
    {"-debug", Opt::Debug},
    {"-trace", Opt::Trace},
    {"-ext", Opt::Ext},
    {"-oldexec", Opt::OldExec},
    {"-noaudio", Opt::NoAudio},
    {"-inawindow", Opt::InAWindow},
    {"-record", Opt::Record},
    {"-playback", Opt::Playback},
    {"-steam", Opt::Steam},
    {"-intel", Opt::Intel},
    {"-audiodebug", Opt::AudioDebug},
    {"-networkdebug", Opt::NetworkDebug},
    {"-headless", Opt::Headless},
    {"-profiledump", Opt::ProfileDump},
    {"-sleepmargin", Opt::SleepMargin},
    {"-debugoutput", Opt::DebugOutput},
    {"-vmtrace", Opt::VmTrace},
    {"-outputdebugstring", Opt::OutputDebugString},
    {"-minidump", Opt::MiniDump},
    {"-fullminidump", Opt::FullMiniDump},
    {"-minidumpdir", Opt::MiniDumpDir},
    {"-dir", Opt::Dir},
    {"-kxdebugpath", Opt::KxDebugPath},
    {"-software", Opt::Software},
    {"-vanillaGFX", Opt::VanillaGfx},
    {"-output", Opt::Output},
    {"-multivb", Opt::MultiVb},
    {"-novb", Opt::NoVb},
    {"-compresstextures", Opt::CompressTextures},
    {"-manualvsync", Opt::ManualVsync},
    {"-nodirectinput", Opt::NoDirectInput},
    {"-runTest", Opt::RunTest},
    {"-noerrors", Opt::NoErrors},
};

// How many values ApplyOption reads after the option.
int ValueCount(Opt option) {
  // These counts have to match the ReadArgument calls in ApplyOption. With a count too low,
  // CommandLine_ReportMissingValues would take an option's value for the next option.
  switch (option) {
    case Opt::ProfileDump: return 2;
    case Opt::Game: case Opt::Exit: case Opt::Record: case Opt::Playback: case Opt::SleepMargin:
    case Opt::DebugOutput: case Opt::MiniDumpDir: case Opt::Dir: case Opt::KxDebugPath: case Opt::Output: return 1;
    default: return 0;
  }
}

// Null means that the token is no option. The parse then does nothing more with it, but it has
// already been recorded as a parameter.
const OptionName* FindOption(const char* token) {
  for (const OptionName& entry : kOptions)
    if (strcmp(token, entry.name) == 0) return &entry;
  return nullptr;
}

// Acts on one option; reads its arguments from *position.
void ApplyOption(Opt option, const char** position, bool* gameSeen) {
  CommandLineOptions& o = g_CmdOptions;
  switch (option) {
    case Opt::Game:
      ReplaceText(&o.gameFile, ReadArgument(position));
      *gameSeen = true;
      break;
    case Opt::Exit: ReplaceText(&o.exitFile, ReadArgument(position)); break;
    case Opt::Debug:
      // Counts only ahead of the game: "-debug -game a" turns debug mode on, "-game a -debug"
      // leaves it as it was.
      if (*gameSeen) break;
      o.debugMode = true;
      g_DebugOverlayFlags = DEBUG_OVERLAY_FPS;
      PhysicsAssert_InstallHandler();
      break;
    case Opt::Trace: o.trace = true; break;
    case Opt::Ext: o.noExtensions = true; break;
    case Opt::OldExec: o.oldExec = true; break;
    case Opt::NoAudio: o.noAudio = true; break;
    case Opt::InAWindow: o.inAWindow = true; break;
    case Opt::Record:
      o.recording = true;
      ReplaceText(&o.recordFile, ReadArgument(position));
      break;
    case Opt::Playback:
      o.playback = true;
      // Shares recordFile with -record, so if both are given the later file name stands while both
      // flags are set.
      ReplaceText(&o.recordFile, ReadArgument(position));
      break;
    case Opt::Steam: o.steam = true; break;
    case Opt::Intel: o.intel = true; break;
    case Opt::AudioDebug: g_DebugOverlayFlags |= DEBUG_OVERLAY_AUDIO; break;
    case Opt::NetworkDebug: o.networkDebug = true; break;
    case Opt::Headless: o.headless = true; break;
    case Opt::ProfileDump:
      ReplaceText(&o.profileDumpFile, ReadArgument(position));
      // The file name is already copied at this point, which matters because this second read
      // overwrites s_Token.
      o.profileDumpInterval = (int)strtol(ReadArgument(position), nullptr, 10);
      break;
    case Opt::SleepMargin:
      o.sleepMargin = (int)strtol(ReadArgument(position), nullptr, 10);
      // Tells an explicit margin of 0 from an option that was not given.
      o.sleepMarginSet = true;
      break;
    case Opt::DebugOutput:
      ReplaceText(&o.debugOutputFile, ReadArgument(position));
      o.debugOutput = true;
      Console_EnableDebugOutput();
      break;
    case Opt::VmTrace: o.vmTrace = true; break;
    case Opt::OutputDebugString: o.outputDebugString = true; break;
    case Opt::MiniDump: o.miniDump = true; break;
    case Opt::FullMiniDump: o.fullMiniDump = true; break;
    case Opt::MiniDumpDir: ReplaceText(&o.miniDumpDir, ReadArgument(position)); break;
    case Opt::Dir: ReplaceText(&o.dir, ReadArgument(position)); break;
    case Opt::KxDebugPath: ReplaceText(&o.kxDebugPath, ReadArgument(position)); break;
    case Opt::Software: o.software = true; break;
    case Opt::VanillaGfx: o.vanillaGfx = true; break;
    case Opt::Output: ReplaceText(&o.output, ReadArgument(position)); break;
    case Opt::MultiVb: o.multiVb = true; break;
    case Opt::NoVb: o.noVb = true; break;
    case Opt::CompressTextures: o.compressTextures = true; break;
    case Opt::ManualVsync: o.manualVsync = true; break;
    case Opt::NoDirectInput: o.noDirectInput = true; break;
    case Opt::RunTest: o.runTest = true; break;
    case Opt::NoErrors: o.noErrors = true; break;
  }
}

}  // namespace

// Zero is no separator, so the loop that skips separators stops at the end of the text.
bool CommandLine_IsSeparator(char c) { return (signed char)c < 0x21 && c != 0; }

// Quotes are dropped and may open or close inside a token: a"b c"d gives the one token ab cd. A
// bare pair of quotes gives an empty token with *found true, while only separators up to the end
// give *found false and record nothing.
const char* ReadCommandLineToken(const char* text, bool* found) {
  *found = false;
  s_Token[0] = 0;
  while (CommandLine_IsSeparator(*text)) ++text;
  if (*text == 0) return text;
  size_t length = 0;
  bool quoted = false;
  for (; *text && (quoted || !CommandLine_IsSeparator(*text)); ++text) {
    // A quote left open runs to the end of the text. Characters beyond the buffer are still
    // consumed, so the tail of an overlong token does not turn up as the next token.
    if (*text == '"') {
      quoted = !quoted;
    } else if (length < kTokenBufferSize - 1) {
      s_Token[length++] = *text;
    }
  }
  s_Token[length] = 0;
  // Recorded before anyone interprets it, so options and the values that ReadArgument takes both
  // land in the parameter table.
  Parameter_Record(s_Token);
  *found = true;
  return text;
}

// A null text still resets the flags but leaves the recorded parameters alone.
void ParseCommandLine(const char* text) {
  ResetPerParse();
  if (!text) return;
  Parameter_Clear();  // a restarted pass sees only its own tokens
  bool gameSeen = false;
  const char* position = text;
  for (;;) {
    bool found;
    position = ReadCommandLineToken(position, &found);
    if (!found) break;
    // ApplyOption moves position past the values it reads, so "-dir -debug" makes -debug the
    // directory and does not turn debug mode on.
    if (const OptionName* entry = FindOption(s_Token)) ApplyOption(entry->option, &position, &gameSeen);
  }
}

void CommandLine_ReportMissingValues(int argc, char** argv) {
  // Walks the arguments as the parse walks their tokens: an option takes its values along.
  for (int i = 1; i < argc; ++i) {
    const OptionName* entry = FindOption(argv[i]);
    int values = entry ? ValueCount(entry->option) : 0;
    // The last value needed sits at index i + values. For "-profiledump out" argc is 3, i is 1 and
    // values is 2, so index 3 is past the end and the option is logged; one more argument makes
    // argc 4 and it passes.
    if (i + values >= argc && values > 0)
      g_pReleaseConsole->Output("Option %s given without its value\n", argv[i]);
    i += values;
  }
}
