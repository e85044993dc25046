// Whether the run still waits for the remote debugger before its first room.
#pragma once

bool Run_WaitsForDebugger();
