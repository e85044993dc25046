// The socket table, the connect settings and the connect-result event.
#include "net/socket_table.h"

#include <iterator>

#include "ds/ds_map.h"
#include "instance/object.h"
#include "io/async_request.h"
#include "net/kx_socket.h"
#include "platform/threads.h"

int32_t g_network_connect_timeout = kNetworkDefaultConnectTimeout;
bool g_network_async_connect = false;
int32_t g_network_last_error = 0;

SocketTableEntry g_SocketTable[kSocketTableSize];

namespace {

CMutex s_SocketMutex = {PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP};  // "SocketMutex"

}  // namespace

kxSocket::kxSocket() { g_network_last_error = 0; }

kxSocket::~kxSocket() { kxSocket_PlatformDestroy(this); }

void SocketTable_Lock() { MutexLock(&s_SocketMutex); }
void SocketTable_Unlock() { MutexUnlock(&s_SocketMutex); }

int32_t SocketTable_Alloc() {
  SocketTableHold hold;
  for (int32_t id = 0; id < kSocketTableSize; ++id) {
    if (g_SocketTable[id].used) continue;
    g_SocketTable[id] = SocketTableEntry{};
    g_SocketTable[id].used = true;
    return id;
  }
  return -1;
}

void Socket_FreeAll() {
  SocketTableHold hold;
  for (SocketTableEntry& entry : g_SocketTable) {
    delete entry.socket;
    entry = SocketTableEntry{};
  }
}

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

// The framed handshake belongs to the script sockets, which do not exist yet: until then a
// connection that asks for it fails rather than pass unverified.
int ProcessVLSHandshake(kxSocket*) { return 0; }
