// The remote debugger link: its server, state, packets, pause loop, thread and ping.
#include "debugger/debug_server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "buffer/buffer.h"
#include "debugger/debug_game_data.h"
#include "debugger/debug_read.h"
#include "debugger/debug_reply.h"
#include "debugger/debug_view.h"
#include "net/kx_socket.h"
#include "net/script_server.h"
#include "net/script_socket.h"
#include "net/socket_table.h"
#include "platform/assert.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/threads.h"
#include "runner/commands.h"
#include "runner/load_game.h"
#include "runner/room.h"
#include "runner/run.h"
#include "value/game_header.h"
#include "value/profiler.h"
#include "vm/breakpoints.h"
#include "vm/debug_link.h"
#include "vm/exec.h"

namespace {

constexpr int64_t kPingIntervalMicros = 500000;
constexpr int32_t kPauseWaitMillis = 1;  // the pause loop's longest sleep between polls
constexpr int64_t kThreadPollMicros = 16000;
// Request and reply bytes one poll handles: past it (and after at least one request) the
// rest waits for the next polls, so that a debugger asking much at once cannot hold a frame.
constexpr int64_t kPollBudgetBytes = 256 << 10;
constexpr char kPingText[] = "VLS:Ping";
constexpr int32_t kPingLength = (int32_t)sizeof kPingText - 1;
constexpr uint32_t kNoValue = 0xFFFFFFFFu;

struct DebugLink {
  kxServer* server = nullptr;
  kxSocket* client = nullptr;  // the attached debugger, once its handshake completed
  IBuffer* reply = nullptr;
  uint32_t port = kDebugPort;
  bool paused = false;
  bool waiting = false;  // for the debugger, until the game first runs
  bool connected = false;
  bool left = false;  // a debugger attached and went: the game no longer waits for one
  bool quit = false;
  bool closing = false;  // the client was told to go: what it still sends is dropped
  int64_t lastPoll = 0;
  int32_t pingSocket = -1;
  bool pingActive = false;
  int64_t lastPing = 0;
  int64_t lastFrame = -1;  // when Debug_Update last saw the game run
  int64_t budget = 0;      // bytes this poll may still handle
  // Requests past a poll's budget, in arrival order, each as a u32 length and its bytes.
  std::vector<uint8_t> pending;
  size_t pendingAt = 0;  // of pending, already answered
};

DebugLink s_Link;
bool s_Enabled = false;
CThread* s_Thread = nullptr;

void SetPaused(bool paused) {
  s_Link.paused = paused;
  Profiler_SetPaused(&g_Profiler, paused);
  g_GamePaused = paused;
  VM_ClearStep();
}

size_t PendingBytes() { return s_Link.pending.size() - s_Link.pendingAt; }

void DropPending() {
  s_Link.pending.clear();
  s_Link.pendingAt = 0;
}

void Answer(kxSocket* client, const uint8_t* packet, int32_t length) {
  s_Link.reply->m_position = 0;
  ProcessDebugPacket(client, s_Link.reply, packet, length);
  s_Link.budget -= (int64_t)length + s_Link.reply->m_position;  // a command without a reply writes nothing
}

// A client whose requests pile up past the bound on its unread replies is ended likewise,
// once: the reads before its end still bring what it sent meanwhile.
void Queue(kxSocket* client, const uint8_t* packet, int32_t length) {
  uint8_t word[4];
  Packet_WriteU32(word, (uint32_t)length);
  s_Link.pending.insert(s_Link.pending.end(), word, word + 4);
  s_Link.pending.insert(s_Link.pending.end(), packet, packet + length);
  if (PendingBytes() < kDebugOutboxLimit) return;
  g_pReleaseConsole->Output("Debugger: the client's requests outrun their replies, closing its connection\n");
  kxSocket_Shutdown(client);  // a later poll loses it
  s_Link.closing = true;
  DropPending();
}

void AnswerPending() {
  while (s_Link.client && PendingBytes() > 0 && s_Link.budget > 0) {
    const uint8_t* at = s_Link.pending.data() + s_Link.pendingAt;
    const int32_t length = (int32_t)Packet_ReadU32(at);
    // Taken out first: answering can poll again (a dialog's thread) and queue more.
    const std::vector<uint8_t> packet(at + 4, at + 4 + length);
    s_Link.pendingAt += 4 + (size_t)length;
    Answer(s_Link.client, packet.data(), length);
  }
  if (PendingBytes() == 0)
    DropPending();
  else if (s_Link.pendingAt > s_Link.pending.size() / 2) {
    s_Link.pending.erase(s_Link.pending.begin(), s_Link.pending.begin() + (ptrdiff_t)s_Link.pendingAt);
    s_Link.pendingAt = 0;
  }
}

// New requests are answered after those still waiting, as far as the poll's budget goes.
void Poll() {
  s_Link.lastPoll = GetTimeMicros();
  s_Link.budget = kPollBudgetBytes;
  if (s_Link.client) DebugReply_Flush(s_Link.client);  // replies the client could not take before
  PollServer(s_Link.server);
  AnswerPending();
}

// Sleeps until one of the server's descriptors is readable, or at most timeoutMs; not while
// requests wait for their answers.
void WaitReadable(int timeoutMs) {
  if (!s_Link.server || !s_Link.server->m_slots || PendingBytes() > 0) return;
  pollfd fds[2];  // the listener and the one client; others are refused at once
  nfds_t n = 0;
  for (kxSocket* socket : s_Link.server->m_slots->sockets)
    if (socket && socket->m_descriptor >= 0 && n < 2) fds[n++] = {socket->m_descriptor, POLLIN, 0};
  if (n > 0) poll(fds, n, timeoutMs);
}

void OnConnected(kxSocket* client) {
  s_Link.client = client;
  s_Link.closing = false;
  if (!s_Link.reply) s_Link.reply = new Buffer_Standard(kDebugReplyBufferSize, BUFFER_GROW, 1);
  DebuggerDestroyIPSocket();
  Debug_SetConnected(true);
  RUNNER_ASSERT(Debug_ValidateLink(nullptr, 0) == 0);
}

void OnLost(kxSocket* client) {
  if (client != s_Link.client) return;  // lost before its handshake completed
  s_Link.client = nullptr;
  s_Link.left = true;
  DebugReply_Forget();
  DropPending();
  Breakpoints_RemoveAll();
  SetPaused(false);
  Profiler_SetEnabled(&g_Profiler, false);
  DebugView_ClearReferences();
  Debug_ResetFrameTimes();
  Debug_SetConnected(false);
  RUNNER_ASSERT(Debug_ValidateLink(nullptr, 0) == 0);
}

void OnPacket(kxSocket* client, const uint8_t* data, int32_t length) {
  if (client != s_Link.client || !s_Link.reply || s_Link.closing) return;
  if (PendingBytes() == 0 && s_Link.budget > 0)
    Answer(client, data, length);
  else
    Queue(client, data, length);
}

const DebugClientHooks kClientHooks = {OnConnected, OnLost, OnPacket};

// 127.0.0.1, unless options.ini names a host elsewhere: then the local address that reaches
// it, so that the port is never open on every interface.
in_addr_t BindAddress() {
  const in_addr_t loopback = htonl(INADDR_LOOPBACK);
  const char* host = g_PlatformOptions.debugHost;
  if (!host[0]) return loopback;
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, "9", &hints, &found) != 0 || !found) return loopback;
  sockaddr_in target;
  memcpy(&target, found->ai_addr, sizeof target);
  freeaddrinfo(found);
  if ((ntohl(target.sin_addr.s_addr) >> 24) == 127) return loopback;
  in_addr_t local = loopback;
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in mine = {};
  socklen_t size = sizeof mine;
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &size) == 0)
    local = mine.sin_addr.s_addr;
  if (fd >= 0) close(fd);
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &local, text, sizeof text);
  g_pReleaseConsole->Output("Debug server address %s (towards %s)\n", text, host);
  return local;
}

void DestroyLink() {
  DebuggerDestroyIPSocket();
  if (kxServer* server = s_Link.server) {
    if (server->m_slots)
      for (kxSocket*& socket : server->m_slots->sockets)
        if (socket && socket != server->m_listener) {
          kxSocket_Close(socket);
          delete socket;
          socket = nullptr;
        }
    delete server;
  }
  delete s_Link.reply;
  DebugReply_Forget();
  const bool connected = s_Link.connected;
  s_Link = DebugLink();
  if (connected) Debug_SetConnected(false);
  Breakpoints_RemoveAll();
  VM_SetDebugLoop(false);
  Run_SetWaitForDebugger(false);
  RUNNER_ASSERT(Debug_ValidateLink(nullptr, 0) == 0);
}

void SendPing() {
  if (!s_Link.pingActive) return;
  const int64_t now = GetTimeMicros();
  if (now - s_Link.lastPing < kPingIntervalMicros) return;
  s_Link.lastPing = now;
  SocketTableHold hold;
  kxSocket* socket = SocketTable_SocketOf(s_Link.pingSocket);
  if (!socket) return;
  g_pReleaseConsole->Output("PingIP %s Port:%d\n", g_PlatformOptions.debugHost, g_PlatformOptions.debugPort);
  const int sent = SendTo(socket, g_PlatformOptions.debugHost, g_PlatformOptions.debugPort,
                          reinterpret_cast<const uint8_t*>(kPingText), kPingLength, true);
  g_pReleaseConsole->Output("---sent= %d\n", sent);
}

// Preparing the game waits here until the debugger has attached and sent its breakpoints, or
// has gone before it sent them: then the game runs on, resumed as by the debugger.
void WaitForAttach() {
  if (!s_Link.server || !s_Link.waiting) return;
  g_pReleaseConsole->Output("Waiting for debugger to connect...\n");
  while (s_Link.server && !s_Link.left && !(s_Link.connected && Breakpoints_ListReceived())) {
    Debug_Update();
    WaitReadable(kPauseWaitMillis);
  }
}

void PauseForBreak() { SetPaused(true); }

thread_local bool t_OnDebuggerThread = false;

int ThreadMain(CThread* thread) {
  t_OnDebuggerThread = true;
  while (!ThreadStopRequested(thread)) {
    if (s_Link.server) Poll();
    usleep(kThreadPollMicros);
  }
  return 0;
}

void Step(const uint8_t* args, size_t length) {
  if (length < 4) return;
  const int32_t kind = (int32_t)Packet_ReadU32(args);
  if (kind < VM_STEP_INTO || kind > VM_STEP_OUT) {
    g_pReleaseConsole->Output("ProcessDebugPacket: step kind %d refused\n", kind);
    return;
  }
  s_Link.paused = false;
  g_GamePaused = false;
  VM_RequestStep(kind);
}

void Restart() {
  Breakpoints_SetRestartPending(true);
  Breakpoints_RestoreAll();
  Game_Restart();
  if (s_Link.paused) SetPaused(false);
}

void Ping(kxSocket* client, IBuffer* reply) {
  DebugReply_Begin(reply, DEBUG_CMD_PING);
  DebugReply_U32(reply, kNoValue);
  DebugReply_Send(client, reply);
}

}  // namespace

void DebugRemote_Init() { s_Enabled = kxSocket_Startup() == 0; }

void VMDebug_Init() {
  Breakpoints_RemoveAll();
  Breakpoints_SetListReceived(false);
  Breakpoints_SetRestartPending(false);
}

void VMDebug_Shutdown() {
  if (s_Thread) Debug_StopThread();
  if (s_Link.server) DestroyLink();
}

bool DebugServer_Exists() { return s_Link.server != nullptr; }

bool DebugServer_Start() {
  if (s_Link.server) return true;
  s_Link.server = new kxServer(false);
  s_Link.server->m_debugger = &kClientHooks;
  s_Link.server->m_bindAddress = BindAddress();
  s_Link.port = g_GameHeader.debuggerPort ? g_GameHeader.debuggerPort : kDebugPort;
  if (DbgServer()) return true;
  delete s_Link.server;
  s_Link = DebugLink();
  return false;
}

bool DbgServer() {
  if (!s_Enabled || !s_Link.server) return false;
  for (int32_t attempt = 0; attempt < kDebugServerPortTries; ++attempt) {
    if (attempt > 0) ++s_Link.port;
    g_pReleaseConsole->Output("Creating Debugger server port:%d\n", (int)s_Link.port);
    if (StartServer(s_Link.server, kSocketTypeTcp, (int32_t)s_Link.port, 1) == 0) {
      g_pReleaseConsole->Output("[DbgServer]%d\n", (int)s_Link.port);
      return true;
    }
  }
  return false;
}

void Debugger_SetLinkActive(bool active) {
  if (!active || !s_Link.server) return;
  VMDebuggerLink link;
  link.connected = Debug_IsConnected;
  link.waitWhilePaused = Debug_WaitWhilePaused;
  link.pause = PauseForBreak;
  link.waitForAttach = WaitForAttach;
  VM_SetDebuggerLink(link);
  Run_SetDebuggerHooks(Debug_Update, Debug_RepatchAfterRestart);
  VM_SetDebugLoop(true);
  s_Link.paused = true;
  s_Link.waiting = true;
  Run_SetWaitForDebugger(true);
  RUNNER_ASSERT(Debug_ValidateLink(nullptr, 0) == 0);
}

void DebuggerCreateIPSocket() {
  if (!g_PlatformOptions.debugHost[0] || g_PlatformOptions.debugPort <= 0) return;
  g_pReleaseConsole->Output("DebuggerCreateIPSocket\n");
  s_Link.pingSocket = Network_CreateSocket(kSocketTypeUdp);
  s_Link.pingActive = s_Link.pingSocket >= 0;
}

void DebuggerDestroyIPSocket() {
  if (s_Link.pingSocket < 0) return;
  g_pReleaseConsole->Output("DebuggerDestroyIPSocket %d\n", s_Link.pingSocket);
  {
    SocketTableHold hold;
    FreeSocket(s_Link.pingSocket);
  }
  s_Link.pingSocket = -1;
  s_Link.pingActive = false;
}

void ProcessDebugPacket(kxSocket* client, IBuffer* reply, const uint8_t* packet, int32_t length) {
  if (length < kDebugCommandHeaderSize) return;  // the splitter drops such a client first
  const uint32_t command = Packet_ReadU32(packet + 12);
  const uint8_t* args = packet + kDebugCommandHeaderSize;
  const size_t argLength = (size_t)(length - kDebugCommandHeaderSize);
  switch (command) {
    case DEBUG_CMD_GAME_DATA: Debug_SendGameData(client, reply); return;
    case DEBUG_CMD_PAUSE: SetPaused(true); return;
    case DEBUG_CMD_RESUME: SetPaused(false); return;
    case DEBUG_CMD_STEP: Step(args, argLength); return;
    case DEBUG_CMD_BREAKPOINTS: Breakpoints_Receive(args, argLength, g_GameHeader.newFormat); return;
    case DEBUG_CMD_RESTART: Restart(); return;
    case DEBUG_CMD_PING: Ping(client, reply); return;
    case DEBUG_CMD_QUIT:
      s_Link.quit = true;
      g_pReleaseConsole->Output("Got Debugger quit command\n");
      return;
    case DEBUG_CMD_DEBUG_FILE: Debug_SendKXDebug(client, reply); return;
    case DEBUG_CMD_STATUS: case DEBUG_CMD_INSTANCES: case DEBUG_CMD_STRUCTS: case DEBUG_CMD_STATE:
    case DEBUG_CMD_ARRAYS: case DEBUG_CMD_DS_VIEW: case DEBUG_CMD_BUFFER_PAGES: case DEBUG_CMD_DS_SET:
    case DEBUG_CMD_BATCH: case DEBUG_CMD_WATCHES: case DEBUG_CMD_PIXELS:
      DebugReply_Begin(reply, command);
      Debug_ReadCommand(command, reply, args, argLength);
      DebugReply_Send(client, reply);
      return;
    default: g_pReleaseConsole->Output("ProcessDebugPacket called with unknown command %d\n", (int)command); return;
  }
}

void Debug_Update() {
  if (!s_Link.server) return;
  Breakpoints_RestoreAll();
  Poll();
  Breakpoints_PatchAll();
  if (s_Link.waiting && !s_Link.paused) {
    s_Link.waiting = false;
    Run_DebuggerConnected();
  }
  SendPing();
  const int64_t now = GetTimeMicros();
  if (!s_Link.paused && s_Link.lastFrame >= 0) Debug_RecordFrameTime(now - s_Link.lastFrame);
  s_Link.lastFrame = s_Link.paused ? -1 : now;
  if (s_Link.quit && !s_Link.connected) {
    g_pReleaseConsole->Output("Killing debug server\n");
    DestroyLink();
  }
  RUNNER_ASSERT(Debug_ValidateLink(nullptr, 0) == 0);
}

void Debug_RepatchAfterRestart() {
  if (!s_Link.server || !Breakpoints_RestartPending() || g_PendingRoom == kRoomChangeRestart) return;
  Breakpoints_SetRestartPending(false);
  Breakpoints_PatchAll();
}

int Debug_WaitWhilePaused() {
  s_Link.paused = true;
  g_GamePaused = true;
  for (;;) {
    if (!s_Link.server) return 0;
    Poll();
    if (g_VMStep.mode != VM_STEP_NONE) return 1;
    if (!s_Link.paused) return 0;
    WaitReadable(kPauseWaitMillis);
  }
}

// The profiler pauses while a blocking dialog holds the game, and afterwards follows the
// debugger's own pause (which may have changed meanwhile).
void Debug_StartThread() {
  Profiler_SetPaused(&g_Profiler, true);
  if (s_Thread || !s_Link.server) return;
  s_Thread = StartWorkerThread(ThreadMain, nullptr, "Debugger Thread");
}

void Debug_StopThread() {
  if (s_Thread) StopWorkerThread(&s_Thread);
  Profiler_SetPaused(&g_Profiler, s_Link.paused);
}

bool Debug_IsConnected() { return s_Link.connected; }

void Debug_SetConnected(bool connected) {
  s_Link.connected = connected;
  g_pReleaseConsole->Output(connected ? "Debugger connected\n" : "Debugger disconnected\n");
  if (!connected) g_FrameSleepEnabled = true;
}

bool Debug_IsPaused() { return s_Link.paused; }

bool Debug_OnThread() { return t_OnDebuggerThread; }

int32_t Debug_ValidateLink(char* report, size_t size) {
  ValidateReport check(report, size);
  const DebugLink& link = s_Link;
  if (!link.server && (link.client || link.reply || link.connected || link.waiting))
    check.Fault("no server, yet a client, a reply buffer, a connection or a wait");
  if (link.client && (!link.server || !link.reply || !link.connected))
    check.Fault("a client without its server, reply buffer or connection");
  if (link.connected && !link.client) check.Fault("connected without a client");
  if (!link.client && link.pending.size() > link.pendingAt) check.Fault("requests wait without a client");
  if (link.pingActive != (link.pingSocket >= 0))
    check.Fault("the ping is %s with socket %d", link.pingActive ? "on" : "off", link.pingSocket);
  return check.faults;
}
