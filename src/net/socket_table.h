// The network layer's shared state: the kxSocket record, the 64-slot socket table under
// "SocketMutex", the connect settings, the last error that connect and resolve report, and the
// connect-result event.
//
// Invariants:
// - a table entry that is used owns its socket or server: Network_FreeAll destroys it;
// - a socket's table id is its entry's index, or -1 while it is in no entry;
// - the table and every socket in it are touched only with SocketMutex held (it is recursive).
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <vector>

struct kxServer;

constexpr int32_t kSocketTypeTcp = 0;
constexpr int32_t kSocketTypeUdp = 1;        // a datagram socket; any other type is a stream
constexpr int32_t kSocketTypeBluetooth = 2;  // refused
constexpr int32_t kSocketTypeStream = 3;     // never bound by network_create_socket_ext
constexpr int32_t kSocketTypeWebSocket = 6;
constexpr int32_t kSocketTableSize = 64;
constexpr int32_t kSocketAddressTextSize = 64;
constexpr int32_t kSocketDefaultTimeout = 120;  // seconds, receive and send
constexpr int32_t kNetworkDefaultConnectTimeout = 50000;  // milliseconds
// The largest packet or message a peer may announce: a bigger one closes its connection, so
// no carry-over buffer ever grows past it.
constexpr int64_t kNetworkMaxPacket = 64ll * 1024 * 1024;

// What a server keeps in a client's m_state.
enum SocketClientState : int32_t {
  SOCKET_STATE_NONE = 0,
  SOCKET_STATE_ANSWER = 1,     // greeted, waiting for the handshake answer
  SOCKET_STATE_CONNECTED = 2,
  SOCKET_STATE_CLOSED = 3,
  SOCKET_STATE_UPGRADE = 4,    // waiting for the WebSocket upgrade request
};

// What a socket was given to send and has not taken yet (kx_socket.cpp): a chain of blocks,
// filled at the back and sent from the front, so that a byte that waits is never cleared,
// moved or copied again.
struct OutboxBlock;
struct SocketOutbox {
  OutboxBlock* first = nullptr;
  OutboxBlock* last = nullptr;
  size_t sent = 0;    // the front of the first block the socket took
  size_t filled = 0;  // the front of the last block written
  size_t waiting = 0;
};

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

  int32_t m_state = SOCKET_STATE_NONE;
  bool m_handshakeWanted = false;  // the connect uses the greeting exchange (not raw)
  bool m_reliable = false;         // network_set_config 2 and 3
  int64_t m_handshakeStart = 0;    // GetTimeMicros when the current handshake step began
  int32_t m_receiveSize = 0;       // of m_receiveBuffers[0], the raw bytes read
  int32_t m_peerPort = 0;
  kxServer* m_owner = nullptr;     // the server that accepted this client
  std::vector<uint8_t> m_send;     // scratch where headers and payload are joined
  std::vector<uint8_t> m_delivery; // copy of the packet being delivered
  std::vector<uint8_t> m_partial;  // storage of the unfinished packet and of the joined bytes
  int32_t m_partialLength = 0;     // the carried-over bytes at the front of m_partial
  std::vector<uint8_t> m_carry;    // storage of undecoded WebSocket frame bytes
  int32_t m_carryLength = 0;       // the carried-over bytes at the front of m_carry
  std::vector<uint8_t> m_message;  // a WebSocket message assembled from fragments
  std::vector<uint8_t> m_messageOut;  // the last assembled message handed out
  SocketOutbox m_outbox;           // bytes sent that the socket has not taken yet
};

// network_set_config options 0 and 1, and what connect, resolve and send-to last reported.
extern int32_t g_network_connect_timeout;  // milliseconds
extern bool g_network_async_connect;
extern int32_t g_network_last_error;

struct SocketTableEntry {
  bool used = false;
  bool acceptedClient = false;  // read by its server, not by the pump
  kxSocket* socket = nullptr;   // null for a server entry
  kxServer* server = nullptr;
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
// Frees an entry and what it holds: a server with its accepted clients' entries, a socket
// taken off any server first. No event.
void FreeSocket(int32_t id);
// Frees the used entry holding this socket; its index, or -1.
int32_t FreeSocketOf(kxSocket* socket);
// Entries 0 to 63 freed in order, then the reliable layer's pending packets: the end of a run.
void Network_FreeAll();
// The table's invariants above: a free entry is empty, a used one holds a socket or a server
// (not both) that names the entry's index, an accepted client knows its server, no socket is in
// two entries. Answers the number broken, the first in words.
int32_t SocketTable_Validate(char* report, size_t size);
// The entry's socket, or a server entry's listening socket; null for a bad or free id.
kxSocket* SocketTable_SocketOf(int32_t id);

// The networking event of type 1 (connected) or 2 (lost).
void PostNetworkConnect(int32_t serverId, int32_t clientId, int32_t port, int32_t peerPort, const char* address,
                        bool connected);
// The networking event of type 4 for the socket of table entry id, with its address and port.
void PostConnectResult(int32_t id, bool succeeded);
// The networking event of type 3; the buffer is freed after the event.
void PostNetworkData(int32_t id, int32_t bufferId, int32_t size);

// Every server of the table polled once (the synchronous read keeps them going).
void Network_PollServers();
// A socket of the type in a new table entry, as network_create_socket makes it; its id or -1.
int32_t Network_CreateSocket(int32_t type);
// The per-frame pump.
void Network_Update();
// The table cleared and the network built-ins registered.
void Network_Register();
