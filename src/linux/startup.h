// The order in which every pass of the restart loop initialises and finalises the modules.
#pragma once

bool InitModules();  // always true
void MemoryFailureCallback(const char* format, ...);
void InitRunner();  // stops early when a step fails; the game is then not running
bool LoadAndStartGame();
void RegisterAllBuiltins();
void EndRunnerIO();
void ShutdownModules();
// Sets g_RestartRequested and a new g_CommandLine when a next game is named.
void BuildRestartCommandLine();
