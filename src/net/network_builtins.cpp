// The network built-ins: sockets and servers by table id, connects, sends, resolve, destroy
// and the settings; and their registration.
#include <netinet/in.h>

#include <algorithm>
#include <iterator>

#include "buffer/buffer_table.h"
#include "net/handshake.h"
#include "net/kx_socket.h"
#include "net/reliable_udp.h"
#include "net/script_server.h"
#include "net/script_socket.h"
#include "net/socket_table.h"
#include "net/web_socket.h"
#include "platform/memory.h"
#include "value/args.h"
#include "value/builtin_table.h"
#include "value/error.h"

namespace {

using Args = RValue*;

// The connect built-ins check their count themselves; this must stay equal to the 3 in their four
// rows of kNetworkBuiltinRows.
constexpr int32_t kConnectArgCount = 3;

// The numbers scripts pass as the first argument of network_set_config, so an existing value
// cannot be renumbered without changing what scripts do. The first two take a setting as second
// argument, the other three a socket id.
enum NetworkConfig : int32_t {
  NETWORK_CONFIG_CONNECT_TIMEOUT = 0,
  NETWORK_CONFIG_ASYNC_CONNECT = 1,
  NETWORK_CONFIG_ENABLE_RELIABLE_UDP = 2,
  NETWORK_CONFIG_DISABLE_RELIABLE_UDP = 3,
  NETWORK_CONFIG_LINGER_OFF = 4,
};

// The range tests come first, so a negative or too large id never indexes the table. A used slot
// may hold a socket or a server; callers still look at the pointer they need.
bool IsUsed(int32_t id) { return id >= 0 && id < kSocketTableSize && g_SocketTable[id].used; }

// Gives the table id of a new socket, or -1 with nothing left in the table. With bindPort the
// descriptor must exist before the id is handed out, and types other than the stream type are
// bound to the port as well.
int32_t NewSocket(int32_t type, bool bindPort, int32_t port) {
  if (type == kSocketTypeBluetooth) {
    VM_Error("Error: Bluetooth not yet implemented");
    return -1;
  }
  // Taken only after the type check, so a refused type leaves no slot to give back.
  const int32_t id = SocketTable_Alloc();
  if (id < 0) {
    VM_Error("Cannot allocate any more sockets");
    return -1;
  }
  kxSocket* socket = new kxSocket();
  socket->m_type = type;
  socket->m_id = id;
  AllocReceiveBuffer(socket, kScriptReceiveBufferSize);
  // The slot holds the socket before the steps that can fail, so each failure below needs only
  // FreeSocket(id).
  g_SocketTable[id].socket = socket;
  kxSocket_Startup();
  if (!bindPort) {
    // Datagrams can be sent without a connect, so these types get their descriptor now; for the
    // others none is made here.
    if (Socket_IsDatagramType(type)) Socket_MakeDescriptor(socket, false);
    return id;
  }
  if (Socket_MakeDescriptor(socket, false) < 0) {
    FreeSocket(id);
    return -1;
  }
  // A stream socket is not bound here: its port argument is ignored and m_port is not set.
  if (type == kSocketTypeStream) return id;
  sockaddr_in address = {};
  // Any local interface will do. The port goes in network byte order: 6510 is 0x196E, stored as
  // the bytes 19 6E on every machine.
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons((uint16_t)port);
  if (kxSocket_Bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    FreeSocket(id);
    return -1;
  }
  // Recorded only after the bind succeeded, so a refused port never shows up in m_port.
  socket->m_port = port;
  return id;
}

}  // namespace

// The same path as network_create_socket for callers in C++: no port, and the id or -1 comes back
// directly.
int32_t Network_CreateSocket(int32_t type) {
  SocketTableHold hold;
  return NewSocket(type, false, 0);
}

namespace {

void CreateSocketBuiltin(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  SocketTableHold hold;
  RValue_SetReal(&result, NewSocket(KXGI32(args, 0), false, 0));
}

void CreateSocketExtBuiltin(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  RValue_SetReal(&result, NewSocket(KXGI32(args, 0), true, KXGI32(args, 1)));
}

// The result starts as -1, so every early return reports failure and only the last line replaces
// it with the id. All arguments are checked before a slot is taken.
void CreateServer(RValue& result, Args args, bool raw) {
  SocketTableHold hold;
  RValue_SetReal(&result, -1);
  const int32_t type = KXGI32(args, 0), port = KXGI32(args, 1), maxClients = KXGI32(args, 2);
  if (maxClients > kServerMaxClientsLimit) {
    VM_Error("Maximum number of clients for server must be less than %d on this platform", kServerMaxClientsLimit);
    return;
  }
  if (maxClients < 1) {
    VM_Error("Maximum number of clients for server cannot be less than 1");
    return;
  }
  if (type == kSocketTypeBluetooth) {
    VM_Error("Error: Bluetooth not yet implemented");
    return;
  }
  const int32_t id = SocketTable_Alloc();
  if (id < 0) {
    VM_Error("Cannot allocate anymore sockets");
    return;
  }
  // The server is in its slot and knows its id before StartServer runs; when the start fails,
  // FreeSocket(id) undoes both steps.
  kxServer* server = new kxServer(raw);
  g_SocketTable[id].server = server;
  SetServerId(server, id);
  if (StartServer(server, type, port, maxClients) != 0) {
    FreeSocket(id);
    return;
  }
  RValue_SetReal(&result, id);
}

void CreateServerBuiltin(RValue& result, CInstance*, CInstance*, int32_t, Args args) { CreateServer(result, args, false); }
void CreateServerRawBuiltin(RValue& result, CInstance*, CInstance*, int32_t, Args args) { CreateServer(result, args, true); }

// The socket a connect names; raises the error for anything else.
kxSocket* ConnectTarget(int32_t argc, Args args) {
  // The count is tested before any argument is read, since args holds only argc values.
  if (argc != kConnectArgCount) {
    VM_Error("Illegal argument count");
    return nullptr;
  }
  const int32_t id = KXGId(args, 0);
  // A slot that holds a server has no socket and is refused like an unused id.
  if (!IsUsed(id) || !g_SocketTable[id].socket) {
    VM_Error("Illegal socket index");
    return nullptr;
  }
  return g_SocketTable[id].socket;
}

// The wish for a handshake is stored before connecting, because an asynchronous connect is
// finished in later frames by kxSocket_UpdateConnect, which then drives the handshake. A web
// socket goes through ConnectWrap even for a raw connect, with handshake false.
int Connect(kxSocket* socket, const char* host, int port, bool handshake) {
  socket->m_handshakeWanted = handshake;
  if (handshake || socket->m_type == kSocketTypeWebSocket) return ConnectWrap(socket, host, port, handshake);
  return kxSocket_Connect(socket, host, port);
}

// The two forms report differently. The plain one returns the connect's code: 0, or for example -5
// after a time-out. The async one returns the socket's id and posts a result for it, or -1
// whatever the code was.
void ConnectBuiltin(RValue& result, int32_t argc, Args args, bool handshake, bool async) {
  RValue_SetReal(&result, -1);
  kxSocket* socket = ConnectTarget(argc, args);
  if (!socket) return;
  const char* host = KXGS(args, 1);
  const int port = KXGI32(args, 2);
  SocketTableHold hold;
  kxSocket_Startup();
  const int code = Connect(socket, host, port, handshake);
  if (!async) {
    RValue_SetReal(&result, code);
    return;
  }
  if (code != 0) return;
  PostConnectResult(socket->m_id, true);
  RValue_SetReal(&result, socket->m_id);
}

void NetworkConnectBuiltin(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  ConnectBuiltin(result, argc, args, true, false);
}
void NetworkConnectAsyncBuiltin(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  ConnectBuiltin(result, argc, args, true, true);
}
void NetworkConnectRawBuiltin(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  ConnectBuiltin(result, argc, args, false, false);
}
void NetworkConnectRawAsyncBuiltin(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  ConnectBuiltin(result, argc, args, false, true);
}

// The bytes a send may take from a buffer: its first `size`, never past its end; false for a
// negative size or a missing buffer.
bool SendBytes(int32_t bufferId, int32_t size, const uint8_t** data, int32_t* length) {
  // The pointer is borrowed from the buffer, not copied, so it must be used before the buffer can
  // change. A size of 100 on a buffer of 64 bytes gives length 64; a size of 0 is accepted.
  IBuffer* buffer = Buffer_GetByIndex(bufferId);
  if (!buffer || size < 0) return false;
  *data = buffer->m_data;
  *length = std::min(size, buffer->m_size);
  return true;
}

// Returns -1 when the id names no socket or the bytes cannot be had, otherwise whatever the chosen
// send returned, negative codes included.
void SendBuiltin(RValue& result, Args args, bool framed) {
  SocketTableHold hold;
  RValue_SetReal(&result, -1);
  kxSocket* socket = SocketTable_SocketOf(KXGId(args, 0));
  const uint8_t* data = nullptr;
  int32_t length = 0;
  if (!socket || !SendBytes(KXGId(args, 1), KXGI32(args, 2), &data, &length)) return;
  int sent;
  // The web socket test must come first: such a socket needs its own sender for both packet and
  // raw sends, and framed is only passed on to it.
  if (socket->m_type == kSocketTypeWebSocket)
    sent = SendWebSocket(socket, data, length, framed);
  else if (framed)
    sent = SendFramed(socket, data, length);
  else
    sent = kxSocket_Send(socket, data, length);
  RValue_SetReal(&result, sent);
}

void SendPacketBuiltin(RValue& result, CInstance*, CInstance*, int32_t, Args args) { SendBuiltin(result, args, true); }
void SendRawBuiltin(RValue& result, CInstance*, CInstance*, int32_t, Args args) { SendBuiltin(result, args, false); }

void SendBroadcastBuiltin(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  SocketTableHold hold;
  RValue_SetReal(&result, -1);
  const uint8_t* data = nullptr;
  int32_t length = 0;
  // Only this send raises an error for a missing buffer; the others just return -1.
  if (!Buffer_GetByIndex(KXGId(args, 2))) {
    VM_Error("Illegal Buffer ID");
    return;
  }
  kxSocket* socket = SocketTable_SocketOf(KXGId(args, 0));
  if (!socket || !SendBytes(KXGId(args, 2), KXGI32(args, 3), &data, &length)) return;
  const int sent = kxSocket_SendBroadcast(socket, KXGI32(args, 1), data, length);
  // Success is reported as the clipped length, not as the value the broadcast returned.
  RValue_SetReal(&result, sent < 0 ? sent : length);
}

void SendUdp(RValue& result, Args args, bool framed) {
  SocketTableHold hold;
  RValue_SetReal(&result, -1);
  kxSocket* socket = SocketTable_SocketOf(KXGId(args, 0));
  const char* host = KXGS(args, 1);
  const int port = KXGI32(args, 2);
  const uint8_t* data = nullptr;
  int32_t length = 0;
  if (!socket || !SendBytes(KXGId(args, 3), KXGI32(args, 4), &data, &length)) return;
  // Reliable_Send builds its own packet from the buffer, so it gets the buffer id with the clipped
  // length instead of the data pointer. A raw send bypasses it even on a reliable socket.
  if (framed && socket->m_reliable)
    RValue_SetReal(&result, Reliable_Send(KXGId(args, 0), host, port, KXGId(args, 3), length));
  else
    RValue_SetReal(&result, SendTo(socket, host, port, data, length, framed));
}

void SendUdpBuiltin(RValue& result, CInstance*, CInstance*, int32_t, Args args) { SendUdp(result, args, true); }
void SendUdpRawBuiltin(RValue& result, CInstance*, CInstance*, int32_t, Args args) { SendUdp(result, args, false); }

// The table is held for the startup only. A name lookup can block for seconds, and holding the
// mutex meanwhile would stall everyone else who needs the table.
void ResolveBuiltin(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  {
    SocketTableHold hold;
    kxSocket_Startup();
  }
  char* text = kxSocket_ResolveToText(KXGS(args, 0));
  RValue_SetString(&result, text ? text : "");
  // The text belongs to the caller of kxSocket_ResolveToText, so it is freed here, after the
  // result has been set from it.
  MemoryManager::Free(text);
}

// Serves sockets and servers alike, since both live in the same table; the result is left
// untouched.
void DestroyBuiltin(RValue&, CInstance*, CInstance*, int32_t, Args args) { FreeSocket(KXGId(args, 0)); }

// Argument 1 is the receive time-out and argument 2 the send time-out. An unused id or a server
// gives 0 without an error.
void SetTimeoutBuiltin(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  RValue_SetReal(&result, 0);
  const int32_t id = KXGId(args, 0);
  if (!IsUsed(id)) return;
  SocketTableHold hold;
  if (kxSocket* socket = SocketTable_SocketOf(id))
    RValue_SetReal(&result, kxSocket_SetTimeouts(socket, KXGI32(args, 1), KXGI32(args, 2)));
}

// Flips the flag SendUdp reads, so it takes effect from the next framed send. An unused id is
// ignored silently, while a server raises an error.
void SetReliable(int32_t id, bool on) {
  if (!IsUsed(id)) return;
  if (g_SocketTable[id].server) {
    VM_Error(on ? "unable to enable reliable UDP on a server it must be a socket"
                : "unable to disable reliable UDP on a server it must be a socket");
    return;
  }
  if (g_SocketTable[id].socket) g_SocketTable[id].socket->m_reliable = on;
}

void SetConfigBuiltin(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  SocketTableHold hold;
  // The answer for each setting that has no result of its own; only the linger option and an
  // unknown parameter replace it.
  RValue_SetReal(&result, 0);
  switch (KXGI32(args, 0)) {
    case NETWORK_CONFIG_CONNECT_TIMEOUT: g_network_connect_timeout = KXGI32(args, 1); break;
    case NETWORK_CONFIG_ASYNC_CONNECT: g_network_async_connect = KXGB(args, 1); break;
    case NETWORK_CONFIG_ENABLE_RELIABLE_UDP: SetReliable(KXGId(args, 1), true); break;
    case NETWORK_CONFIG_DISABLE_RELIABLE_UDP: SetReliable(KXGId(args, 1), false); break;
    case NETWORK_CONFIG_LINGER_OFF:
      if (kxSocket* socket = SocketTable_SocketOf(KXGId(args, 1))) RValue_SetReal(&result, kxSocket_LingerOff(socket));
      break;
    default:
      RValue_SetReal(&result, -1);
      VM_Error("network_set_config : unknown parameter");
  }
}

// The last column is the argument count and must cover the highest index the function reads:
// SendUdp reads args 0 to 4, hence 5.
const BuiltinRow kNetworkBuiltinRows[] = {
    {"network_create_socket", CreateSocketBuiltin, 1},
    {"network_create_socket_ext", CreateSocketExtBuiltin, 2},
    {"network_create_server", CreateServerBuiltin, 3},
    {"network_create_server_raw", CreateServerRawBuiltin, 3},
    {"network_connect", NetworkConnectBuiltin, 3},
    {"network_connect_async", NetworkConnectAsyncBuiltin, 3},
    {"network_connect_raw", NetworkConnectRawBuiltin, 3},
    {"network_connect_raw_async", NetworkConnectRawAsyncBuiltin, 3},
    {"network_send_packet", SendPacketBuiltin, 3},
    {"network_send_raw", SendRawBuiltin, 3},
    {"network_send_broadcast", SendBroadcastBuiltin, 4},
    {"network_send_udp", SendUdpBuiltin, 5},
    {"network_send_udp_raw", SendUdpRawBuiltin, 5},
    {"network_resolve", ResolveBuiltin, 1},
    {"network_destroy", DestroyBuiltin, 1},
    {"network_set_timeout", SetTimeoutBuiltin, 3},
    {"network_set_config", SetConfigBuiltin, 2},
};

}  // namespace

// Entries are overwritten, not freed, so this has to run before any socket or server is made.
void Network_Register() {
  {
    SocketTableHold hold;
    for (SocketTableEntry& entry : g_SocketTable) entry = SocketTableEntry{};
  }
  BuiltinTable_AddRows(kNetworkBuiltinRows);
}
