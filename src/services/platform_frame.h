// The platform services' frame tick and shutdown, and the application-pause state: a pause
// registered during a frame makes os_is_paused answer 1 for exactly the next frame. Main
// thread only.
#pragma once

// Once per frame, right after the input update: the achievement queue's tick, then the
// pause transition (Pause_LogTransition).
void Platform_Update();
// Writes the achievement cache.
void Platform_Shutdown();

// The next Platform_Update reports the game as paused (focus went to another window).
void Pause_RegisterForFrame();
// true registers a pause; false clears both flags and lets the main loop run again, unless a
// debugger is awaited or connected.
void Pause_SetState(bool paused);
// A registered pause becomes the paused state (logged); a paused state ends (logged).
void Pause_LogTransition();
bool Pause_IsPaused();
void Pause_Reset();  // both flags false (tests)
