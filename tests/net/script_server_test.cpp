// Script servers and the client's greeting exchange over loopback TCP in one process: the
// asynchronous handshake against the table's own server and against peers that greet wrongly,
// in two segments or not at all, and a server's answer to clients that answer wrongly or leave.
#include "net/script_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "net/handshake.h"
#include "net/kx_socket.h"
#include "net/script_socket.h"
#include "net/socket_table.h"
#include "instance/object.h"
#include "net/table_server.h"
#include "support/console_capture.h"
#include "support/posted_events.h"

namespace script_server_test {

namespace {

// Matches by substring, so callers leave out any prefix a line may carry. The fixture's log is
// searched from its first line, so in a test with several cases a hit may stem from an earlier
// case.
bool Logged(const CaptureLog& log, const std::string& text) {
  for (const std::string& line : log.lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// A listening descriptor on an ephemeral loopback port that the test drives by hand.
struct Peer {
  int listener = -1;
  int port = 0;
  Peer() {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still zero here, which lets the system choose a free port; getsockname below
    // reads back which one it was.
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // The kernel completes connections into this queue by itself, so a client can connect before
    // the test calls accept, even on the same thread.
    listen(listener, 4);
    socklen_t size = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
  }
  ~Peer() { close(listener); }
};

// Blocks until the connection stands and returns a descriptor the caller must close, or -1 with
// nothing left open.
int ConnectTo(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons((uint16_t)port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// TCP may hand over the bytes in pieces, so this reads until count bytes are there. The result is
// shorter only if the peer closed or recv failed; a peer that stays connected and silent blocks
// it.
std::string ReadSome(int fd, size_t count) {
  std::string out(count, '\0');
  size_t got = 0;
  while (got < count) {
    const ssize_t n = recv(fd, out.data() + got, count - got, 0);
    if (n <= 0) break;
    got += (size_t)n;
  }
  out.resize(got);
  return out;
}

class ScriptServer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The connect time-out and the asynchronous flag are globals that single tests change, so they
    // are set to known values both before and after each test.
    g_network_connect_timeout = kNetworkDefaultConnectTimeout;
    g_network_async_connect = false;
  }
  void TearDown() override {
    Network_FreeAll();
    AsyncRequest_FreeAll();
    g_network_connect_timeout = kNetworkDefaultConnectTimeout;
    g_network_async_connect = false;
  }
  int32_t MakeServer(bool raw, int* port) {
    const int32_t id = TableServer_Start(kSocketTypeTcp, raw, port);
    // An ASSERT needs a void function, so a failed start is only recorded here and the test goes
    // on with the id -1.
    EXPECT_GE(id, 0);
    return id;
  }
  // The table entry takes ownership of the socket: Network_FreeAll in TearDown destroys it, so no
  // test deletes its client. The socket's m_id has to equal the index of its entry.
  kxSocket* MakeClient() {
    const int32_t id = SocketTable_Alloc();
    auto* socket = new kxSocket();
    socket->m_id = id;
    AllocReceiveBuffer(socket, kScriptReceiveBufferSize);
    g_SocketTable[id].socket = socket;
    return socket;
  }
  // Pumps until the predicate holds or about two seconds went by.
  template <typename Done>
  bool PumpUntil(Done done) {
    for (int i = 0; i < 2000; ++i) {
      // The update comes before the check, so at least one update runs even if the predicate
      // already holds.
      Network_Update();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  CaptureLog log;
};

TEST_F(ScriptServer, AnAsynchronousHandshakeWithTheTablesOwnServerReportsBothEnds) {
  int port = 0;
  const int32_t serverId = MakeServer(false, &port);
  // Set before ConnectWrap so that the call returns 0 with the handshake still to come. This one
  // thread pumps both ends, so the exchange goes on only inside PumpUntil.
  g_network_async_connect = true;
  kxSocket* client = MakeClient();
  ASSERT_EQ(ConnectWrap(client, "127.0.0.1", port, true), 0);
  std::vector<PostedEventSeen> events;
  // The two events may come in different passes, so the flags live outside the predicate and keep
  // what an earlier pass saw.
  bool clientDone = false, serverDone = false;
  ASSERT_TRUE(PumpUntil([&] {
    for (PostedEventSeen& event : TakePostedEvents()) {
      // Type 1 is the server's report of a new client. The client's log line for step 1 must
      // already be there when it arrives, which pins the order: answer first, event second.
      if (event.numbers["type"] == 1) {
        EXPECT_TRUE(Logged(log, "Handshake step 1 completed")) << "the server reports a client only after its answer";
        EXPECT_EQ(event.numbers["id"], serverId);
        EXPECT_EQ(event.texts["ip"], "127.0.0.1");
        serverDone = true;
      }
      // Type 4 is the connect result, posted for the client's own id.
      if (event.numbers["type"] == 4) {
        EXPECT_EQ(event.numbers["succeeded"], 1);
        EXPECT_EQ(event.numbers["socket"], client->m_id);
        clientDone = true;
      }
    }
    return clientDone && serverDone;
  }));
  EXPECT_FALSE(client->m_handshakeRunning);
}

TEST_F(ScriptServer, AGreetingInTwoSegmentsWaitsInStepOne) {
  Peer peer;
  g_network_async_connect = true;
  kxSocket* client = MakeClient();
  ASSERT_EQ(ConnectWrap(client, "127.0.0.1", peer.port, true), 0);
  // Blocking here is fine although the client lives on this thread: the kernel finishes a loopback
  // connect without help from the program.
  const int accepted = accept(peer.listener, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  ASSERT_TRUE(PumpUntil([&] { return client->m_handshakeStep == HANDSHAKE_GREETING; }));
  // Only the first 9 bytes go out, so the client holds part of a greeting and must neither fail
  // nor move on.
  send(accepted, kHandshakeGreeting, 9, 0);
  // Twenty updates give the client ample chance to read the first part before its step is checked
  // again.
  for (int i = 0; i < 20; ++i) Network_Update();
  EXPECT_EQ(client->m_handshakeStep, HANDSHAKE_GREETING);
  send(accepted, kHandshakeGreeting + 9, kHandshakeGreetingSize - 9, 0);
  ASSERT_TRUE(PumpUntil([&] { return client->m_handshakeStep == HANDSHAKE_CONFIRMATION; }));
  // The client moves to the confirmation step once it has answered, so the whole answer can be
  // read here without another update.
  EXPECT_EQ(ReadSome(accepted, kHandshakeAnswerSize).size(), (size_t)kHandshakeAnswerSize);
  close(accepted);
}

TEST_F(ScriptServer, ASilentPeerFailsTheAsynchronousHandshakeAfterTheConnectTimeOut) {
  Peer peer;
  g_network_async_connect = true;
  // Well under the two seconds PumpUntil allows, so the time-out is reached before the pump gives
  // up.
  g_network_connect_timeout = 200;  // network_set_config(0, 200)
  kxSocket* client = MakeClient();
  ASSERT_EQ(ConnectWrap(client, "127.0.0.1", peer.port, true), 0);
  const int accepted = accept(peer.listener, nullptr, nullptr);
  // -1 stands for no event yet, since 0 and 1 are both real results.
  double succeeded = -1;
  ASSERT_TRUE(PumpUntil([&] {
    for (PostedEventSeen& event : TakePostedEvents())
      if (event.numbers["type"] == 4) succeeded = event.numbers["succeeded"];
    return succeeded >= 0;
  }));
  EXPECT_EQ(succeeded, 0);
  EXPECT_TRUE(Logged(log, "Handshake step 1 timed out"));
  EXPECT_EQ(client->m_descriptor, -1);
  // The peer's end stays open until now, so the failure above comes from silence and not from a
  // closed connection.
  close(accepted);
}

TEST_F(ScriptServer, AWrongGreetingFailsTheSynchronousConnect) {
  Peer peer;
  // The synchronous connect blocks the test's thread until the greeting is read, so the peer has
  // to run on a thread of its own.
  std::thread greeter([&] {
    const int accepted = accept(peer.listener, nullptr, nullptr);
    // As many bytes as a real greeting has, so the client fails on their content and not on a
    // short read.
    send(accepted, "NOT-THE-GREETING!", kHandshakeGreetingSize, 0);
    // Blocks until the client closes, which keeps the connection open while the client judges the
    // greeting.
    ReadSome(accepted, 1);  // until the client closes
    close(accepted);
  });
  kxSocket* client = MakeClient();
  // EXPECT rather than ASSERT up to the join: leaving the test early would destroy a thread that
  // is still joinable, and that ends the process.
  EXPECT_EQ(ConnectWrap(client, "127.0.0.1", peer.port, true), -1);
  EXPECT_TRUE(Logged(log, "Socket(" + std::to_string(client->m_id) + "): synchronous handshake step 1 failed."));
  EXPECT_EQ(client->m_descriptor, -1);
  greeter.join();
}

TEST_F(ScriptServer, AWrongAnswerIsDroppedWithoutAnEventAndAClientLostBeforeAnsweringGivesNone) {
  int port = 0;
  const int32_t serverId = MakeServer(false, &port);
  kxServer* server = g_SocketTable[serverId].server;
  struct Case {
    const char* name;
    bool answers;
  } cases[] = {{"a wrong answer", true}, {"lost before answering", false}};
  for (const Case& c : cases) {
    const int fd = ConnectTo(port);
    ASSERT_GE(fd, 0) << c.name;
    // The server counts a client as soon as it is accepted, before any answer, so both cases start
    // from a count of 1.
    ASSERT_TRUE(PumpUntil([&] { return server->m_clientCount == 1; })) << c.name;
    EXPECT_EQ(ReadSome(fd, kHandshakeGreetingSize), std::string(kHandshakeGreeting, kHandshakeGreetingSize)) << c.name;
    // The answer has the right length and the wrong content; the other case hangs up with the
    // greeting read and nothing sent.
    if (c.answers) send(fd, "0123456789abcdef", kHandshakeAnswerSize, 0);
    else close(fd);
    EXPECT_TRUE(PumpUntil([&] { return server->m_clientCount == 0; })) << c.name;
    // The client was never reported as connected, so its end must not be reported either.
    EXPECT_TRUE(TakePostedEvents().empty()) << c.name;
    if (c.answers) {
      EXPECT_TRUE(Logged(log, "ERROR: login failed")) << c.name;
      // Closed in this case only; the other closed its descriptor above, and a second close could
      // hit a number in use again.
      close(fd);
    }
    int used = 0;
    // Adds 1 for each used entry. The server holds one itself, so 1 means the dropped client's
    // entry was given back.
    for (const SocketTableEntry& entry : g_SocketTable) used += entry.used;
    EXPECT_EQ(used, 1) << c.name << ": only the server's entry is left";
  }
}

}  // namespace

namespace {

TEST_F(ScriptServer, ADatagramServerNamesItselfAndTheSenderAndFramedDatagramsCarryTheHeader) {
  int port = 0;
  const int32_t serverId = TableServer_Start(kSocketTypeUdp, false, &port);
  ASSERT_GE(serverId, 0);
  const int sender = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons((uint16_t)port);
  ASSERT_EQ(sendto(sender, "12345", 5, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 5);
  sockaddr_in from = {};
  socklen_t size = sizeof from;
  // Asked only after sendto, because the system gives an unbound datagram socket its port with the
  // first send.
  getsockname(sender, reinterpret_cast<sockaddr*>(&from), &size);
  std::vector<PostedEventSeen> events;
  ASSERT_TRUE(PumpUntil([&] {
    events = TakePostedEvents();
    return !events.empty();
  }));
  EXPECT_EQ(events[0].numbers["type"], 3);
  EXPECT_EQ(events[0].numbers["id"], serverId);
  // The server was started with raw false, yet a datagram without a header is delivered whole: 5
  // bytes in, 5 reported.
  EXPECT_EQ(events[0].numbers["size"], 5);
  EXPECT_EQ(events[0].texts["ip"], "127.0.0.1");
  EXPECT_EQ(events[0].numbers["port"], ntohs(from.sin_port));
  EXPECT_EQ(std::string(events[0].buffer.begin(), events[0].buffer.end()), "12345");

  kxSocket* listener = SocketTable_SocketOf(serverId);
  const uint8_t payload[3] = {'a', 'b', 'c'};
  // The last argument decides whether the header goes in front, and the result counts it: 12 + 3 =
  // 15 bytes with it, 3 without.
  EXPECT_EQ(SendTo(listener, "127.0.0.1", ntohs(from.sin_port), payload, 3, true), (int)kPacketHeaderSize + 3);
  EXPECT_EQ(SendTo(listener, "127.0.0.1", ntohs(from.sin_port), payload, 3, false), 3);
  char datagram[64];
  // Each recv returns one datagram, so the sizes 15 and 3 also show that the two sends were not
  // merged.
  EXPECT_EQ(recv(sender, datagram, sizeof datagram, 0), (ssize_t)kPacketHeaderSize + 3) << "the header and the payload";
  EXPECT_EQ(recv(sender, datagram, sizeof datagram, 0), 3);
  close(sender);
}

}  // namespace

}  // namespace script_server_test
