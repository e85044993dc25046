/*
 * Holds the run's option record and a bounded table of owned token copies, filled in order, read
 * by index and emptied as a whole.
 */
#include "platform/run_options.h"

#include "platform/memory.h"
#include "platform/strings.h"

CommandLineOptions g_CmdOptions;

namespace {

struct ParameterTable {
  char* tokens[kMaxParameters];
  int count = 0;
};
ParameterTable s_Parameters;

}  // namespace

void CommandLine_FreeRunTexts() {
  MemoryManager::Free(g_CmdOptions.gameFile);
  // Nulled so that later readers do not meet the freed text.
  g_CmdOptions.gameFile = nullptr;
}

void Parameter_Record(const char* token) {
  if (s_Parameters.count < kMaxParameters) s_Parameters.tokens[s_Parameters.count++] = String_Duplicate(token);
}

// Pointers handed out by Parameter_Get dangle after this; recording starts again at index 0.
void Parameter_Clear() {
  for (int i = 0; i < s_Parameters.count; ++i) MemoryManager::Free(s_Parameters.tokens[i]);
  s_Parameters.count = 0;
}

int Parameter_Count() { return s_Parameters.count; }

const char* Parameter_Get(int index) {
  return index >= 0 && index < s_Parameters.count ? s_Parameters.tokens[index] : nullptr;
}
