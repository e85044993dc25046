// A script server: a stream server that accepts clients, greets them and checks their
// answer (or takes them raw), reads their packets and reports connects, losses and data; or a
// datagram server that receives on a port. Polled once a frame, never threaded.
//
// Invariants:
// - every descriptor in a slot table is below kServerSlotCapacity (select's limit);
// - the listening socket holds a slot; a client holds one from acceptance until it is lost,
//   removed or fails the handshake, and counts against m_maxClients for that long.
#pragma once

#include <netinet/in.h>
#include <sys/select.h>

#include <cstdint>

#include "net/socket_table.h"

constexpr int32_t kServerSlotCapacity = 1024;
constexpr int32_t kServerMaxClientsLimit = 1014;
constexpr int32_t kServerListenBacklog = 5;
constexpr int32_t kServerReceiveBufferSize = 65536;

// The greeting exchange: the server greets, the client answers, the server confirms.
constexpr char kHandshakeGreeting[] = "KXNET-HELLO-V0001";  // 17 characters and the NUL
constexpr int32_t kHandshakeGreetingSize = (int32_t)sizeof kHandshakeGreeting;
constexpr uint32_t kHandshakeAnswerWords[2] = {0xCAFEB0BA, 0x0BADF00D};
constexpr int32_t kHandshakeAnswerSize = 16;
constexpr uint32_t kHandshakeConfirmWords[2] = {0xC0FFEE11, 0x600DD00D};
constexpr int32_t kHandshakeConfirmSize = 12;
constexpr char kServerRefusal[] = "VL:BYE";
constexpr int32_t kServerRefusalSize = (int32_t)sizeof kServerRefusal - 1;  // sent without its NUL

struct ServerSlots {
  fd_set bits;
  kxSocket* sockets[kServerSlotCapacity] = {};
};

// The remote debugger's server: its clients hold no socket-table entry and their packets go
// to the debugger link instead of the scripts.
struct DebugClientHooks {
  void (*connected)(kxSocket* client);  // the handshake completed
  void (*lost)(kxSocket* client);       // called before the client is destroyed
  void (*packet)(kxSocket* client, const uint8_t* data, int32_t length);  // one debugger packet
};

struct kxServer {
  explicit kxServer(bool raw);
  ~kxServer();
  kxServer(const kxServer&) = delete;
  kxServer& operator=(const kxServer&) = delete;

  kxSocket* m_listener = nullptr;
  ServerSlots* m_slots = nullptr;
  ServerSlots* m_working = nullptr;
  uint8_t* m_receive = nullptr;
  int32_t m_receiveSize = 0;
  int32_t m_id = -1;
  bool m_raw = false;
  int32_t m_type = 0;
  int32_t m_maxClients = kServerMaxClientsLimit;
  int32_t m_clientCount = 0;
  bool m_selectFailed = false;  // a failing select is logged once
  const DebugClientHooks* m_debugger = nullptr;  // set for the debugger's server
  in_addr_t m_bindAddress = INADDR_ANY;           // network byte order
};

// 0 started, else negative.
int StartServer(kxServer* server, int32_t type, int32_t port, int32_t maxClients);
void SetServerId(kxServer* server, int32_t id);
// One non-blocking pass; nothing for a server that never started.
int PollServer(kxServer* server);
bool RemoveClient(kxServer* server, kxSocket* socket);
// One packet from a client; false when the client was dropped (its socket is gone).
bool OnClientData(kxServer* server, kxSocket* client, const uint8_t* data, int32_t length);
// Stream types 0, 3 and 6; the rest receive datagrams.
bool Socket_IsStreamType(int32_t type);
