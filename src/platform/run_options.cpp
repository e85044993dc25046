#include "platform/run_options.h"

#include "platform/memory.h"

CommandLineOptions g_CmdOptions;

void CommandLine_FreeRunTexts() {
  MemoryManager::Free(g_CmdOptions.gameFile);
  g_CmdOptions.gameFile = nullptr;
}
