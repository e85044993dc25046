// The network layer's shared state: the kxSocket record, the 64-slot socket table under
// "SocketMutex", the connect settings, the last error that connect and resolve report, and the
// connect-result event.
//
// Invariants:
// - a table entry that is used owns its socket: Socket_FreeAll destroys it;
// - a socket's table id is its entry's index, or -1 while it is in no entry;
// - the table and every socket in it are touched only with SocketMutex held (it is recursive).
#pragma once

#include <netinet/in.h>

#include <cstdint>

constexpr int32_t kSocketTypeUdp = 1;        // a datagram socket; any other type is a stream
constexpr int32_t kSocketTableSize = 64;
constexpr int32_t kSocketAddressTextSize = 64;
constexpr int32_t kSocketDefaultTimeout = 120;  // seconds, receive and send
constexpr int32_t kNetworkDefaultConnectTimeout = 50000;  // milliseconds

struct kxSocket {
  kxSocket();   // also clears the last-error value
  ~kxSocket();  // kxSocket_PlatformDestroy
  kxSocket(const kxSocket&) = delete;
  kxSocket& operator=(const kxSocket&) = delete;

  int32_t m_descriptor = -1;
  int32_t m_broadcastDescriptor = -1;  // made by the first broadcast, kept until destruction
  int32_t m_type = 0;
  int32_t m_extraFlags = 0;  // or-ed into every send and receive
  int32_t m_peerAddressLength = 0;
  sockaddr_in6 m_peerAddress{};  // filled by accept; room for either family
  uint8_t m_linger = 0;          // l_onoff of a stream server's linger option
  bool m_connectPending = false;
  bool m_handshakeNeeded = false;
  bool m_handshakeRunning = false;
  int32_t m_handshakeStep = 0;
  int64_t m_connectStart = 0;  // GetTimeMicros when the asynchronous connect began
  uint8_t* m_receiveBuffers[2] = {nullptr, nullptr};  // memory manager
  int32_t m_id = -1;
  char m_address[kSocketAddressTextSize] = {};  // numeric text of the address connected to
  int32_t m_port = 0;
  int32_t m_receiveTimeout = kSocketDefaultTimeout;
  int32_t m_sendTimeout = kSocketDefaultTimeout;
  bool m_ipv6 = false;
};

// network_set_config options 0 and 1, and what connect, resolve and send-to last reported.
extern int32_t g_network_connect_timeout;  // milliseconds
extern bool g_network_async_connect;
extern int32_t g_network_last_error;

struct SocketTableEntry {
  bool used = false;
  kxSocket* socket = nullptr;
};
extern SocketTableEntry g_SocketTable[kSocketTableSize];

void SocketTable_Lock();
void SocketTable_Unlock();
class SocketTableHold {
 public:
  SocketTableHold() { SocketTable_Lock(); }
  ~SocketTableHold() { SocketTable_Unlock(); }
  SocketTableHold(const SocketTableHold&) = delete;
  SocketTableHold& operator=(const SocketTableHold&) = delete;
};

// The lowest free entry, marked used and emptied; -1 when all are used.
int32_t SocketTable_Alloc();
// Every used entry's socket destroyed and the entry freed: the end of a run.
void Socket_FreeAll();

// The networking event of type 4 for the socket of table entry id, with its address and port.
void PostConnectResult(int32_t id, bool succeeded);

// One step of the connect handshake: 2 completed, 0 failed, anything else goes on.
int ProcessVLSHandshake(kxSocket* socket);
