// The Steam integration over a library loaded at run time: one initialisation attempt per
// run, callbacks pumped once a frame, every back end answering its not-initialised value
// while Steam is off.
#pragma once

void Steam_Init();
// The application id from its decimal text, stored negated (no id file is written).
void MacAppSteamInit(const char* appIdText);
bool Steam_IsInitialised();
void Steam_Update();
void Steam_Shutdown();
// Back to the state before any attempt (tests only).
void Steam_ResetForTests();
