// The socket table, the connect settings and the connect-result event.
#include "net/socket_table.h"

#include <iterator>

#include "ds/ds_map.h"
#include "instance/object.h"
#include "io/async_request.h"
#include "net/kx_socket.h"
#include "net/reliable_udp.h"
#include "net/script_server.h"
#include "net/script_socket.h"
#include "platform/assert.h"
#include "platform/console.h"
#include "platform/threads.h"
#include "value/args.h"

int32_t g_network_connect_timeout = kNetworkDefaultConnectTimeout;
bool g_network_async_connect = false;
int32_t g_network_last_error = 0;

SocketTableEntry g_SocketTable[kSocketTableSize];

namespace {

// Recursive because the functions here nest their holds: FreeSocketOf takes the lock and calls
// FreeSocket, which takes it again and then calls SocketTable_Validate, which takes it a third
// time. A plain mutex would deadlock the thread on itself.
CMutex s_SocketMutex = {PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP};  // "SocketMutex"

}  // namespace

kxSocket::kxSocket() { g_network_last_error = 0; }

kxSocket::~kxSocket() { kxSocket_PlatformDestroy(this); }

void SocketTable_Lock() { MutexLock(&s_SocketMutex); }
void SocketTable_Unlock() { MutexUnlock(&s_SocketMutex); }

// The scan and the marking happen under one hold, so two threads can't be given the same id. The
// entry comes back with neither socket nor server, a state SocketTable_Validate accepts, so the
// caller can fill it afterwards.
int32_t SocketTable_Alloc() {
  SocketTableHold hold;
  RUNNER_ASSERT(SocketTable_Validate(nullptr, 0) == 0);
  for (int32_t id = 0; id < kSocketTableSize; ++id) {
    if (g_SocketTable[id].used) continue;
    g_SocketTable[id] = SocketTableEntry{};
    g_SocketTable[id].used = true;
    return id;
  }
  return -1;
}

void FreeSocket(int32_t id) {
  if (id < 0 || id >= kSocketTableSize) {
    g_pReleaseConsole->Output("FreeSocket: Specified socket %d invalid\n", id);
    return;
  }
  SocketTableHold hold;
  SocketTableEntry& entry = g_SocketTable[id];
  if (!entry.used) return;
  // Cleared before anything is torn down: a nested FreeSocket for this id then returns at the
  // check above, and the loops below skip this entry.
  entry.used = false;
  entry.acceptedClient = false;
  // RemoveClient's answer decides which accepted clients belong to this server, so clients of
  // other servers keep their entries. Entries of this server's clients are emptied here, so a
  // later FreeSocket for one of those ids does nothing.
  if (kxServer* server = entry.server) {
    for (SocketTableEntry& client : g_SocketTable) {
      if (!client.used || !client.acceptedClient || !client.socket || !RemoveClient(server, client.socket)) continue;
      client.acceptedClient = false;
      Builtin_DeferDelete(client.socket);  // a built-in may still hold it
      client = SocketTableEntry{};
    }
    Builtin_DeferDelete(server);
  } else if (kxSocket* socket = entry.socket) {
    // The socket is taken off every server before it is closed and queued for deletion, so that no
    // server's client list is left pointing at it.
    for (SocketTableEntry& other : g_SocketTable)
      if (other.used && other.server) RemoveClient(other.server, socket);
    kxSocket_Close(socket);
    socket->m_state = SOCKET_STATE_CLOSED;
    Builtin_DeferDelete(socket);  // a built-in may still hold it
  }
  // The pointers must go along with the used flag, because SocketTable_Validate counts a free
  // entry that still holds something as broken.
  entry = SocketTableEntry{};
  RUNNER_ASSERT(SocketTable_Validate(nullptr, 0) == 0);
}

// Searches by pointer, so the argument must not be null: a server entry stores a null socket and
// would match.
int32_t FreeSocketOf(kxSocket* socket) {
  SocketTableHold hold;
  for (int32_t id = 0; id < kSocketTableSize; ++id) {
    if (!g_SocketTable[id].used || g_SocketTable[id].socket != socket) continue;
    FreeSocket(id);
    return id;
  }
  return -1;
}

int32_t SocketTable_Validate(char* report, size_t size) {
  SocketTableHold hold;
  ValidateReport check(report, size);
  for (int32_t id = 0; id < kSocketTableSize; ++id) {
    const SocketTableEntry& entry = g_SocketTable[id];
    if (!entry.used) {
      if (entry.socket || entry.server || entry.acceptedClient) check.Fault("entry %d is free but not empty", id);
      continue;
    }
    if (entry.socket && entry.server) check.Fault("entry %d holds a socket and a server", id);
    if (const kxServer* server = entry.server) {
      // A server and its listening socket share one table entry, so both must carry that entry's
      // index.
      if (server->m_id != id || (server->m_listener && server->m_listener->m_id != id))
        check.Fault("entry %d holds a server named %d", id, server->m_id);
    }
    if (entry.acceptedClient && (!entry.socket || !entry.socket->m_owner))
      check.Fault("entry %d is an accepted client without its server", id);
    if (!entry.socket) continue;
    if (entry.socket->m_id != id) check.Fault("entry %d holds a socket named %d", id, entry.socket->m_id);
    // Looks only at higher indexes, so each pair is reported once. One socket in entries 2, 5 and
    // 9 gives three faults: 2 with 5, 2 with 9 and 5 with 9.
    for (int32_t other = id + 1; other < kSocketTableSize; ++other)
      if (g_SocketTable[other].used && g_SocketTable[other].socket == entry.socket)
        check.Fault("entries %d and %d hold one socket", id, other);
  }
  return check.faults;
}

void Network_FreeAll() {
  for (int32_t id = 0; id < kSocketTableSize; ++id) FreeSocket(id);
  Reliable_FreeAll();
}

// Takes no lock itself, so the caller should hold the table lock, as PostNetworkData does. For a
// server entry the pin goes on the server, not on the listening socket that is returned.
kxSocket* SocketTable_SocketOf(int32_t id) {
  if (id < 0 || id >= kSocketTableSize || !g_SocketTable[id].used) return nullptr;
  kxSocket* socket = g_SocketTable[id].server ? g_SocketTable[id].server->m_listener : g_SocketTable[id].socket;
  Builtin_Pin(g_SocketTable[id].server ? (const void*)g_SocketTable[id].server : socket);
  return socket;
}

void PostNetworkConnect(int32_t serverId, int32_t clientId, int32_t port, int32_t peerPort, const char* address,
                        bool connected) {
  const DsMapPair pairs[] = {
      {"type", connected ? 1.0 : 2.0, nullptr},
      {"id", (double)serverId, nullptr},
      {"socket", (double)clientId, nullptr},
      {"port", (double)port, nullptr},
      {"other_port", (double)peerPort, nullptr},
      {"ip", 0, address ? address : ""},
  };
  PostAsyncEvent(DsMap_CreateFromPairs((int32_t)std::size(pairs), pairs), EVENT_OTHER_ASYNC_NETWORKING);
}

// The event is posted even when the id no longer names a socket, with an empty address and port 0,
// so the buffer still travels with an event.
void PostNetworkData(int32_t id, int32_t bufferId, int32_t size) {
  SocketTableHold hold;
  const kxSocket* socket = SocketTable_SocketOf(id);
  const DsMapPair pairs[] = {
      {"type", 3, nullptr},
      {"id", (double)id, nullptr},
      {"buffer", (double)bufferId, nullptr},
      {"size", (double)size, nullptr},
      {"ip", 0, socket ? socket->m_address : ""},
      {"port", socket ? (double)socket->m_port : 0.0, nullptr},
  };
  PostAsyncEventWithBuffer(DsMap_CreateFromPairs((int32_t)std::size(pairs), pairs), bufferId,
                           EVENT_OTHER_ASYNC_NETWORKING);
}

void Network_PollServers() {
  SocketTableHold hold;
  for (SocketTableEntry& entry : g_SocketTable)
    if (entry.used && entry.server) PollServer(entry.server);
}

// The used flag is read afresh for each index, so an entry that an earlier step of the same pass
// freed is skipped.
void Network_Update() {
  SocketTableHold hold;
  for (int32_t id = 0; id < kSocketTableSize; ++id) {
    SocketTableEntry& entry = g_SocketTable[id];
    if (!entry.used) continue;
    if (entry.server) {
      PollServer(entry.server);
      continue;
    }
    kxSocket* socket = entry.socket;
    if (!socket) continue;
    kxSocket_Flush(socket);  // accepted clients too: their server only reads them
    kxSocket_UpdateConnect(socket);
    // The update may have freed nothing, but a handshake may still be running.
    if (entry.acceptedClient || !socket->m_receiveBuffers[0] || socket->m_connectPending || socket->m_handshakeRunning ||
        socket->m_descriptor < 0)
      continue;
    // Reached only by a socket that reads for itself: it has a receive buffer and an open
    // descriptor, and neither a connect nor a handshake is under way. Reading during a handshake
    // would take bytes the handshake is waiting for.
    if (Socket_IsDatagramType(socket->m_type))
      ReceiveDatagrams(socket);
    else
      ReceiveStream(socket, nullptr);
  }
  Reliable_Update();
  RUNNER_ASSERT(SocketTable_Validate(nullptr, 0) == 0);
}

// Reads the entry directly, without the pin SocketTable_SocketOf makes. An id outside the table
// still gets its event, with an empty address and port 0.
void PostConnectResult(int32_t id, bool succeeded) {
  SocketTableHold hold;
  const kxSocket* socket = id >= 0 && id < kSocketTableSize ? g_SocketTable[id].socket : nullptr;
  const DsMapPair pairs[] = {
      {"type", 4, nullptr},
      {"socket", (double)id, nullptr},
      {"id", (double)id, nullptr},
      {"succeeded", succeeded ? 1.0 : 0.0, nullptr},
      {"ip", 0, socket ? socket->m_address : ""},
      {"port", socket ? (double)socket->m_port : 0.0, nullptr},
  };
  PostAsyncEvent(DsMap_CreateFromPairs((int32_t)std::size(pairs), pairs), EVENT_OTHER_ASYNC_NETWORKING);
}
