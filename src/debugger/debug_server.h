// The remote debugger link: the debug server on the debug port (127.0.0.1 unless options.ini
// names a host elsewhere), its one client, the command and reply packets, the per-frame
// service, the pause loop, the thread that serves the link during blocking dialogs, and the
// UDP ping that announces the game while nobody is attached.
//
// Invariants:
// - the link exists from a successful start until the quit command and the client's loss
//   (or shutdown); without it nothing here touches the game;
// - while the link exists the interpreter runs its debug loop and the game is paused until
//   the debugger resumes it;
// - the poll runs on one thread at a time: the "Debugger Thread" exists only while the main
//   thread waits in a blocking dialog.
// - a poll handles the client's requests up to a budget of bytes (always at least one); the
//   rest waits, in order and ahead of newer requests, for the next polls.
#pragma once

#include <cstddef>
#include <cstdint>

struct kxSocket;
class IBuffer;

constexpr uint32_t kDebugPort = 6502;
constexpr int32_t kDebugServerPortTries = 5;
constexpr int32_t kDebugCommandHeaderSize = 16;

enum DebugCommand : uint32_t {
  DEBUG_CMD_GAME_DATA = 2,
  DEBUG_CMD_PAUSE = 3,
  DEBUG_CMD_RESUME = 4,
  DEBUG_CMD_STEP = 6,
  DEBUG_CMD_BREAKPOINTS = 9,
  DEBUG_CMD_RESTART = 14,
  DEBUG_CMD_PING = 15,
  DEBUG_CMD_QUIT = 20,
  DEBUG_CMD_DEBUG_FILE = 21,
};

void DebugRemote_Init();  // the socket layer's start-up, which the link needs
void VMDebug_Init();      // the breakpoint table cleared
void VMDebug_Shutdown();  // the link and its server gone
bool DebugServer_Exists();
// Creates the link and its server; false (and no link) when no port could be opened.
bool DebugServer_Start();
// The server on the debug port, trying the next ports as they fail; false after the last.
bool DbgServer();
// The game starts paused, waiting for its debugger; the interpreter runs its debug loop.
void Debugger_SetLinkActive(bool active);
void DebuggerCreateIPSocket();
void DebuggerDestroyIPSocket();

// One command packet of the client (its length checked by the packet splitter: at least the
// header, at most the network cap).
void ProcessDebugPacket(kxSocket* client, IBuffer* reply, const uint8_t* packet, int32_t length);
// Each main-loop iteration: the patch cycle around a poll, the ping, and the link's end after
// the quit command.
void Debug_Update();
// After the main loop performed a restart the debugger asked for, the breakpoints return.
void Debug_RepatchAfterRestart();
// The pause loop: serves the link until resumed (0) or asked for a step (1).
int Debug_WaitWhilePaused();
void Debug_StartThread();
void Debug_StopThread();
bool Debug_IsConnected();
void Debug_SetConnected(bool connected);
bool Debug_IsPaused();  // held by the debugger: its pause, a breakpoint or a step
bool Debug_OnThread();  // the caller is the "Debugger Thread", not the main thread
// The link's invariants: without a server no client, reply buffer, connection or wait; a
// client comes with its server, reply buffer and connection, and a connection with its
// client; requests wait only with a client; the ping is active exactly while it has a
// socket. Answers the number broken, the first in words.
int32_t Debug_ValidateLink(char* report, size_t size);
