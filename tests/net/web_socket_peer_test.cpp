// WebSocket sockets against Debian's python3-websockets, a strict peer: the client's masked
// frames and key are accepted by its server, and its client's upgrade request and frames are
// accepted by a script server; a 70,000-byte message crosses each way.
#include "net/web_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "net/handshake.h"
#include "net/kx_socket.h"
#include "net/script_server.h"
#include "net/script_socket.h"
#include "net/socket_table.h"
#include "net/table_server.h"
#include "support/posted_events.h"
#include "support/socat_peer.h"

namespace {

constexpr char kPython[] = "/usr/bin/python3";  // Debian's, where python3-websockets lives
constexpr int32_t kLongMessage = 70000;

// An echo server; reports its port the way the peer helper reads it.
constexpr char kEchoServer[] = R"(
import asyncio, sys, websockets
async def echo(ws, path=None):
    async for message in ws:
        await ws.send(message)
async def main():
    async with websockets.serve(echo, "127.0.0.1", 0, max_size=None) as server:
        print("listening on 127.0.0.1:%d" % server.sockets[0].getsockname()[1], file=sys.stderr, flush=True)
        await asyncio.sleep(30)
asyncio.run(main())
)";

// A client of the script server at argv[1]: sends "hello", expects 70,000 bytes of 'e' back and
// answers "ok" (or "bad"). It reports itself started in the helper's line format.
constexpr char kClient[] = R"(
import asyncio, sys, websockets
async def main():
    print("listening on 127.0.0.1:1", file=sys.stderr, flush=True)
    async with websockets.connect("ws://127.0.0.1:%s/" % sys.argv[1], max_size=None) as ws:
        await ws.send(b"hello")
        reply = await ws.recv()
        await ws.send(b"ok" if reply == b"e" * 70000 else b"bad")
        await asyncio.sleep(30)
asyncio.run(main())
)";

bool HaveWebsockets() {
  return access(kPython, X_OK) == 0 &&
         system("/usr/bin/python3 -c 'import websockets' >/dev/null 2>&1") == 0;
}

class WebSocketPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveWebsockets()) GTEST_SKIP() << "python3-websockets is missing (scripts/install-deps installs it)";
    g_network_async_connect = false;
  }
  void TearDown() override {
    Network_FreeAll();
    AsyncRequest_FreeAll();
  }
  // Pumps until an event of the type came or about five seconds went by; that event. Events
  // of other types wait for a later call.
  PostedEventSeen PumpFor(int type) {
    for (int i = 0; i < 5000; ++i) {
      for (PostedEventSeen& event : TakePostedEvents()) m_pending.push_back(std::move(event));
      for (size_t at = 0; at < m_pending.size(); ++at)
        if (m_pending[at].numbers["type"] == type) {
          PostedEventSeen event = std::move(m_pending[at]);
          m_pending.erase(m_pending.begin() + (long)at);
          return event;
        }
      Network_Update();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return {};
  }
  // The bytes of the next data event, or "(no data)".
  std::string PumpForData() {
    PostedEventSeen event = PumpFor(3);
    if (event.numbers["type"] != 3) return "(no data)";
    return std::string(event.buffer.begin(), event.buffer.end());
  }
  std::vector<PostedEventSeen> m_pending;
};

TEST_F(WebSocketPeer, TheClientsMaskedFramesAndKeyAreAcceptedByAStrictServer) {
  TestSupport::ListeningPeer server({kPython, "-c", kEchoServer});
  ASSERT_TRUE(server.Ready());
  const int32_t id = SocketTable_Alloc();
  auto* client = new kxSocket();
  client->m_type = kSocketTypeWebSocket;
  client->m_id = id;
  AllocReceiveBuffer(client, kScriptReceiveBufferSize);
  g_SocketTable[id].socket = client;
  ASSERT_EQ(ConnectWrap(client, "127.0.0.1", server.Port(), false), 0);
  const std::vector<uint8_t> message(kLongMessage, 'c');
  ASSERT_EQ(SendWebSocket(client, message.data(), kLongMessage, false), kLongMessage + 14);
  EXPECT_EQ(PumpForData(), std::string(kLongMessage, 'c'));
}

TEST_F(WebSocketPeer, AStrictClientIsUpgradedByTheScriptServerAndReadsItsFrames) {
  int port = 0;
  ASSERT_GE(TableServer_Start(kSocketTypeWebSocket, true, &port), 0);
  TestSupport::ListeningPeer peer({kPython, "-c", kClient, std::to_string(port)});
  ASSERT_TRUE(peer.Ready());
  PostedEventSeen connected = PumpFor(1);
  ASSERT_EQ(connected.numbers["type"], 1) << "the raw WebSocket server reports the client once upgraded";
  const int32_t clientId = (int32_t)connected.numbers["socket"];
  EXPECT_EQ(PumpForData(), "hello");
  kxSocket* client = g_SocketTable[clientId].socket;
  ASSERT_NE(client, nullptr);
  const std::vector<uint8_t> reply(kLongMessage, 'e');
  ASSERT_EQ(SendWebSocket(client, reply.data(), kLongMessage, false), kLongMessage + 10) << "a server's frames are not masked";
  EXPECT_EQ(PumpForData(), "ok");
}

}  // namespace
