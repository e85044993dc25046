// Process entry: the joined command line, the working directory and the restart loop.
#pragma once

#include <cstddef>

constexpr size_t kCommandLineSize = 8192;
constexpr size_t kRestartCommandLineSize = 4096;

extern char* g_CommandLine;
extern bool g_RestartRequested;

// Joins argv[1..] into out (quoting arguments with a blank or a tab, each followed by a
// blank) and appends "-game game.unx". An argument that does not fit, with the rest after
// it, is dropped so the text always ends with the appended option.
void Process_JoinArguments(int argc, char** argv, char* out, size_t size);

// Replaces g_CommandLine, freeing the old text by the allocator it came from.
void Process_ReplaceCommandLine(char* text);

// The start-up splash: 180 frames of the bundle's "splash.png" when it has one.
void Splash_Run();
void Splash_Draw(int frame);
bool Splash_IsActive();  // the modal pump keeps pumping while it is set
// The scripted splash shows (a video, an image, a text file): shown by no platform part yet,
// so each shows nothing and reports success.
bool Splash_ShowVideo(const char* name, bool loop);
bool Splash_ShowImage(const char* name, int delay);
bool Splash_ShowText(const char* name, int delay);

// Sets the next-game file name (taken over) that BuildRestartCommandLine consumes.
void Process_SetNextGame(char* fileName);
char* Process_TakeNextGame();
bool Process_HasNextGame();


// The main loop of one pass: events, one iteration, the swap, while the game runs.
void Process_RunMainLoop();

int Process_Main(int argc, char** argv);
