// The order in which every pass of the restart loop initialises and finalises the modules.
#pragma once

bool InitModules();  // always true
void MemoryFailureCallback(const char* format, ...);
void InitRunner();  // stops early when a step fails; the game is then not running
bool LoadAndStartGame();
void RegisterAllBuiltins();
// What the loader takes from the modules above it: the sprite, background and texture chunk
// readers, and RegisterAllBuiltins once the header is read. InitModules runs it; so does every
// program that reads a game file without the whole start-up (tests, fuzz targets, benchmarks).
void InstallLoaderLinks();
void EndRunnerIO();
void ShutdownModules();
// Sets g_RestartRequested and a new g_CommandLine when a next game is named.
void BuildRestartCommandLine();
