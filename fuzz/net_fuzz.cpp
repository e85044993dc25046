// libFuzzer target: what a peer's bytes reach first on a script socket. The first byte picks
// the path, the second the size of each read the rest is cut into:
//   0 the packet splitter, 1 the WebSocket decoder with each message split into packets,
//   2 and 3 a WebSocket server's acceptance of an upgrade request (raw and handshaking).
// Every packet and message must lie within the bytes given and under the packet cap. The
// sockets have no descriptor: pongs, upgrade answers and greetings go nowhere.
// Seeds: fuzz/net_corpus (the byte sequences of tests/net/script_socket_test.cpp).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "io/async_request.h"
#include "net/script_server.h"
#include "net/script_socket.h"
#include "net/socket_table.h"
#include "net/web_socket.h"
#include "platform/console.h"
#include "platform/memory.h"

namespace {

DummyConsole s_Quiet;
constexpr size_t kMaxInput = 1 << 20;
constexpr int32_t kModes = 4;

bool Setup() {
  MemoryManager::Init();
  g_pReleaseConsole = &s_Quiet;
  return true;
}

void Check(bool holds) {
  if (!holds) abort();
}

// Every packet of one message; each one inside the message or the socket's carried packet.
void SplitAll(kxSocket* socket, const uint8_t* at, const uint8_t* stop) {
  const uint8_t* packet = nullptr;
  int32_t length = 0;
  for (;;) {
    const SplitResult result = SplitPacket(socket, &at, &stop, &packet, &length);
    if (result != SPLIT_PACKET) return;
    Check(length > 0 && length <= kNetworkMaxPacket + (int64_t)kPacketHeaderSize);
    Check(socket->m_partialLength >= 0 && socket->m_partialLength <= kNetworkMaxPacket + (int64_t)kPacketHeaderSize);
  }
}

void Decode(kxSocket* socket, uint8_t* bytes, size_t size) {
  const uint8_t* cursor = bytes;
  const uint8_t* end = bytes + size;
  for (;;) {
    const uint8_t* message = nullptr;
    int32_t length = 0;
    if (DecodeWebSocket(socket, &cursor, &end, &message, &length) != WS_MESSAGE) return;
    Check(length >= 0 && length <= kNetworkMaxPacket);
    SplitAll(socket, message, message + length);
  }
}

void Upgrade(const uint8_t* data, size_t size, bool raw) {
  const int32_t id = SocketTable_Alloc();
  kxServer server(raw);
  server.m_type = kSocketTypeWebSocket;
  auto* client = new kxSocket();
  client->m_type = kSocketTypeWebSocket;
  client->m_state = SOCKET_STATE_UPGRADE;
  client->m_owner = &server;
  client->m_id = id;
  g_SocketTable[id].socket = client;
  g_SocketTable[id].acceptedClient = true;
  const bool kept = AcceptWebSocketUpgrade(&server, client, data, (int32_t)size);
  // A dropped client's entry is freed with it.
  Check(kept == g_SocketTable[id].used);
  if (kept) Check(client->m_state == (raw ? SOCKET_STATE_CONNECTED : SOCKET_STATE_ANSWER));
  FreeSocket(id);
  AsyncRequest_FreeAll();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Setup();
  (void)ready;
  if (size < 2 || size > kMaxInput) return 0;
  const int32_t mode = data[0] % kModes;
  const size_t readSize = (size_t)data[1] + 1;
  // The decoder unmasks in place: the reads are the socket's own bytes.
  std::vector<uint8_t> rest(data + 2, data + size);
  if (mode >= 2) {
    Upgrade(rest.data(), rest.size(), mode == 2);
    return 0;
  }
  kxSocket socket;
  socket.m_type = mode == 1 ? kSocketTypeWebSocket : kSocketTypeTcp;
  socket.m_state = SOCKET_STATE_CONNECTED;
  kxServer owner(true);
  socket.m_owner = &owner;  // unmasked pongs, as a server's client sends them
  for (size_t at = 0; at < rest.size(); at += readSize) {
    const size_t count = std::min(readSize, rest.size() - at);
    if (mode == 1)
      Decode(&socket, rest.data() + at, count);
    else
      SplitAll(&socket, rest.data() + at, rest.data() + at + count);
  }
  socket.m_owner = nullptr;
  return 0;
}
