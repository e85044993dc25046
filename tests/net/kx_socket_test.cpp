// The socket layer against real peers on loopback: socat, and sockets the tests open
// themselves; connects that fail, time out or finish over frames; datagrams and broadcasts.
#include "net/kx_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "instance/object.h"
#include "platform/memory.h"
#include "support/console_capture.h"
#include "support/fake_clock.h"
#include "support/posted_events.h"
#include "support/socat_peer.h"

namespace {

using TestSupport::SocatPeer;

// True when there is something to read, or an accept to make on a listening socket. A time-out (0)
// and a failed poll (-1) both give false.
bool WaitReadable(int fd, int ms = 5000) {
  pollfd entry = {fd, POLLIN, 0};
  return poll(&entry, 1, ms) == 1;
}

// Port 0 lets the kernel choose a free port when the address is bound; LocalPort then tells which
// one it was.
sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons((uint16_t)port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// The IPv6 structure is large enough for either family, so one function serves both kinds of
// socket.
int LocalPort(int fd) {
  sockaddr_in6 address{};
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin6_port);  // sin_port sits at the same place
}

// A TCP listener on 127.0.0.1 that never accepts. With a backlog of 0 one client fills the
// accept queue, and the kernel then drops every further SYN: those connects never complete.
struct Listener {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int port = 0;
  int filler = -1;
  // The port can be read only after the bind. The filler's blocking connect returns although
  // nobody accepts, because the kernel finishes the handshake by itself and parks the connection
  // in the queue.
  explicit Listener(bool full) {
    sockaddr_in address = Loopback(0);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd, full ? 0 : 8);
    port = LocalPort(fd);
    if (!full) return;
    filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    address = Loopback(port);
    connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  ~Listener() {
    if (filler >= 0) close(filler);
    close(fd);
  }
  // A copy would close the same descriptors a second time, by when their numbers may belong to
  // other sockets.
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
};

// A loopback port nothing listens on.
int RefusedPort() {
  // The listener is destroyed on return, after its port has been copied out. The number was free a
  // moment ago, so a connect to it is answered with a refusal.
  Listener closed(false);
  return closed.port;
}

// Compares whole entries, so the expected text must include its newline.
bool Logged(const CaptureLog& log, const std::string& line) {
  for (const std::string& seen : log.lines)
    if (seen == line) return true;
  return false;
}

class KxSocket : public ::testing::Test {
 protected:
  // The connect settings and the last error are globals shared by all sockets, so each test starts
  // from the same values.
  void SetUp() override {
    g_network_connect_timeout = kNetworkDefaultConnectTimeout;
    g_network_async_connect = false;
    g_network_last_error = 0;
  }
  // Frees what the tests left in the socket table and among the asynchronous requests; sockets
  // made by TableSocket are not deleted by the tests themselves.
  void TearDown() override {
    Network_FreeAll();
    AsyncRequest_FreeAll();
    g_network_connect_timeout = kNetworkDefaultConnectTimeout;
    g_network_async_connect = false;
  }

  // A socket entered in the table, which owns it.
  kxSocket* TableSocket() {
    // The id is the socket's index in the table and is stored in the record as well, which lets a
    // posted event name its socket.
    int32_t id = SocketTable_Alloc();
    kxSocket* socket = new kxSocket;
    socket->m_id = id;
    g_SocketTable[id].socket = socket;
    return socket;
  }

  // Frames of the pump until the connect is no longer pending (five seconds at most).
  static void UpdateWhilePending(kxSocket* socket) {
    // Giving up is not reported here: a caller finds the connect still pending, or no event
    // posted.
    for (int frame = 0; frame < 500 && socket->m_connectPending; ++frame) {
      kxSocket_UpdateConnect(socket);
      if (socket->m_connectPending) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  CaptureLog log;
};

TEST_F(KxSocket, ConnectsToSocatAndBytesGoBothWays) {
  // Port 0 again leaves the choice to the kernel. PIPE makes socat send back whatever it receives.
  SocatPeer echo("TCP-LISTEN:0,bind=127.0.0.1", "PIPE");
  if (!echo.Ready()) GTEST_SKIP() << "socat did not start (scripts/install-deps installs it)";
  kxSocket client;
  ASSERT_EQ(kxSocket_Connect(&client, "127.0.0.1", echo.Port()), 0);
  ASSERT_NE(client.m_descriptor, -1);
  EXPECT_EQ(fcntl(client.m_descriptor, F_GETFL) & O_NONBLOCK, 0) << "blocking again once connected";
  EXPECT_STREQ(client.m_address, "127.0.0.1");
  EXPECT_EQ(client.m_port, echo.Port());
  EXPECT_EQ(g_network_last_error, 0);

  ASSERT_EQ(kxSocket_Send(&client, "ping", 4), 4);
  ASSERT_TRUE(WaitReadable(client.m_descriptor));
  // TCP is a stream and may become readable with only part of the message, so the count is polled
  // until all four bytes are there.
  for (int tries = 0; tries < 100 && kxSocket_BytesAvailable(&client) < 4; ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(kxSocket_BytesAvailable(&client), 4);
  // The buffer is zeroed and larger than the reply, so the four bytes received end in a terminator
  // and can be compared as a string.
  char reply[16] = {};
  ASSERT_EQ(kxSocket_Recv(&client, reply, sizeof reply, 0), 4);
  EXPECT_STREQ(reply, "ping");
  EXPECT_EQ(kxSocket_BytesAvailable(&client), 0);
}

TEST_F(KxSocket, ServerSetUpAcceptsAClientAndFillsThePeerAddress) {
  kxSocket server;
  // Lingering has to be chosen before the set-up, which applies it to the descriptor.
  server.m_linger = 1;
  ASSERT_EQ(kxSocket_Setup(&server), 0);
  const int fd = server.m_descriptor;
  int value = 0;
  socklen_t size = sizeof value;
  getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, &size);
  EXPECT_NE(value, 0);
  linger lingerOption{};
  // getsockopt overwrites the size with the length it returned, so it is set again before every
  // call.
  size = sizeof lingerOption;
  getsockopt(fd, SOL_SOCKET, SO_LINGER, &lingerOption, &size);
  EXPECT_EQ(lingerOption.l_onoff, 1);
  // Lingering switched on with a time of 0 makes close drop unsent data and reset the connection
  // at once.
  EXPECT_EQ(lingerOption.l_linger, 0);
  EXPECT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  timeval receiveTime{};
  size = sizeof receiveTime;
  getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receiveTime, &size);
  EXPECT_EQ(receiveTime.tv_sec, kSocketDefaultTimeout);

  sockaddr_in address = Loopback(0);
  ASSERT_EQ(kxSocket_Bind(&server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(kxSocket_Listen(&server, 4), 0);
  EXPECT_EQ(kxSocket_Accept(&server), -1) << "nobody waits yet, and the server does not block";

  kxSocket client;
  // Connects before anybody accepts: the listen queue of 4 holds the connection. The name
  // "localhost" takes the path through the resolver.
  ASSERT_EQ(kxSocket_Connect(&client, "localhost", LocalPort(fd)), 0);
  ASSERT_TRUE(WaitReadable(fd));
  const int accepted = kxSocket_Accept(&server);
  ASSERT_GE(accepted, 0);
  // Only the number of the new descriptor is returned, so the test closes it; the address of the
  // peer stays behind in the server's record.
  close(accepted);
  EXPECT_EQ(server.m_peerAddressLength, (int)sizeof(sockaddr_in));
  // The record keeps room for an IPv6 address. For an IPv4 peer only the first sizeof(sockaddr_in)
  // bytes count, and they are read as that type.
  const auto* peer = reinterpret_cast<const sockaddr_in*>(&server.m_peerAddress);
  EXPECT_EQ(peer->sin_family, AF_INET);
  EXPECT_EQ(ntohl(peer->sin_addr.s_addr), INADDR_LOOPBACK);
  // The peer's port as the server sees it must be the client's own local port, which shows that
  // the address belongs to this connection.
  EXPECT_EQ(ntohs(peer->sin_port), LocalPort(client.m_descriptor));
}

TEST_F(KxSocket, SetUpLogsWhatItCannotDo) {
  kxSocket server;
  server.m_type = 5;  // neither stream nor datagram
  EXPECT_EQ(kxSocket_Setup(&server), -1);
  EXPECT_EQ(server.m_descriptor, -1);

  kxSocket bound, second;
  sockaddr_in address = Loopback(0);
  ASSERT_EQ(kxSocket_Setup(&bound), 0);
  ASSERT_EQ(kxSocket_Bind(&bound, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Aims the second socket at the port the first one already holds, which the kernel refuses with
  // EADDRINUSE. The log line carries the descriptor, the port and the error as numbers.
  address = Loopback(LocalPort(bound.m_descriptor));
  ASSERT_EQ(kxSocket_Setup(&second), 0);
  EXPECT_EQ(kxSocket_Bind(&second, reinterpret_cast<sockaddr*>(&address), sizeof address), -1);
  EXPECT_TRUE(Logged(log, "Error: Socket " + std::to_string(second.m_descriptor) + " Can't bind port " +
                              std::to_string(ntohs(address.sin_port)) + " -- " + std::to_string(EADDRINUSE) +
                              "\n"));
  // A record that was never set up has no descriptor, and listening on it has to fail and be
  // logged.
  kxSocket none;
  EXPECT_EQ(kxSocket_Listen(&none, 1), -1);
  EXPECT_TRUE(Logged(log, "Error: Can't listen to socket\n"));
}

TEST_F(KxSocket, TimeOutsApplyAsSecondsEachToItsOwnOption) {
  kxSocket socket;
  ASSERT_NE(kxSocket_Create(&socket), -1);
  // Two different values, 7 and 9, so that receive and send options exchanged by mistake would be
  // noticed.
  ASSERT_EQ(kxSocket_SetTimeouts(&socket, 7, 9), 0);
  EXPECT_EQ(socket.m_receiveTimeout, 7);
  EXPECT_EQ(socket.m_sendTimeout, 9);
  timeval receiveTime{}, sendTime{};
  socklen_t size = sizeof receiveTime;
  getsockopt(socket.m_descriptor, SOL_SOCKET, SO_RCVTIMEO, &receiveTime, &size);
  size = sizeof sendTime;
  getsockopt(socket.m_descriptor, SOL_SOCKET, SO_SNDTIMEO, &sendTime, &size);
  EXPECT_EQ(receiveTime.tv_sec, 7);
  EXPECT_EQ(sendTime.tv_sec, 9);
}

TEST_F(KxSocket, ARefusedConnectReturnsMinusOneAndLeavesNoDescriptor) {
  kxSocket client;
  // Nothing listens on this port, so the loopback refuses at once. The failed connect must leave
  // -1 in the record and not a descriptor that still looks usable.
  EXPECT_EQ(kxSocket_Connect(&client, "127.0.0.1", RefusedPort()), -1);
  EXPECT_EQ(client.m_descriptor, -1);
  EXPECT_EQ(g_network_last_error, -1);
  EXPECT_TRUE(Logged(log, "socket error connecting " + std::to_string(ECONNREFUSED) + "\n"));
}

TEST_F(KxSocket, AConnectThatNeverCompletesTimesOut) {
  Listener full(true);
  // Milliseconds: the blocking connect gives up after half a second. It reports
  // kSocketConnectTimeout both as its result and as the last error, so a caller can tell it from a
  // refusal.
  g_network_connect_timeout = 500;
  kxSocket client;
  EXPECT_EQ(kxSocket_Connect(&client, "127.0.0.1", full.port), kSocketConnectTimeout);
  EXPECT_EQ(client.m_descriptor, -1);
  EXPECT_EQ(g_network_last_error, kSocketConnectTimeout);
  EXPECT_TRUE(Logged(log, "Socket timeout connecting\n"));
}

// poll() takes any descriptor; an fd_set stops at 1,023.
TEST_F(KxSocket, ADescriptorPast1023Connects) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  constexpr int kHigh = 1500;
  // Descriptor 1500 exists only if the limit is at least 1501, as numbers start at 0. A soft limit
  // of 1024 is raised to 1501 when the hard limit allows it; otherwise the test is skipped.
  if (limit.rlim_cur <= (rlim_t)kHigh) {
    rlimit raised = limit;
    raised.rlim_cur = std::min<rlim_t>(limit.rlim_max, kHigh + 1);
    if (raised.rlim_cur <= (rlim_t)kHigh || setrlimit(RLIMIT_NOFILE, &raised) != 0)
      GTEST_SKIP() << "the descriptor limit stays below " << kHigh;
  }
  Listener open(false);
  kxSocket client;
  ASSERT_NE(kxSocket_Create(&client), -1);
  // Moves the socket to the high number and closes the low one, so the record is left with 1500 as
  // its only descriptor. Connect must use this descriptor and not create another.
  ASSERT_EQ(dup2(client.m_descriptor, kHigh), kHigh);
  close(client.m_descriptor);
  client.m_descriptor = kHigh;
  EXPECT_EQ(kxSocket_Connect(&client, "127.0.0.1", open.port), 0);
  EXPECT_EQ(client.m_descriptor, kHigh);
  kxSocket_Close(&client);
  // The limit counts for the whole process, so the old one is put back for the tests that follow.
  setrlimit(RLIMIT_NOFILE, &limit);
}

TEST_F(KxSocket, AnAsynchronousConnectCompletesThroughTheUpdateAndPostsSuccess) {
  Listener open(false);
  g_network_async_connect = true;
  kxSocket* client = TableSocket();
  // In this mode 0 means only that the connect has begun. Its outcome comes later, through the
  // update and the event it posts.
  ASSERT_EQ(kxSocket_Connect(client, "127.0.0.1", open.port), 0);
  EXPECT_TRUE(client->m_connectPending);
  UpdateWhilePending(client);
  EXPECT_FALSE(client->m_connectPending);
  EXPECT_EQ(client->m_connectStart, 0);
  EXPECT_NE(client->m_descriptor, -1);

  // Taking the events also empties the list, so the second look below sees only what was posted
  // since.
  std::vector<PostedEventSeen> events = TakePostedEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].number, EVENT_OTHER_ASYNC_NETWORKING);
  EXPECT_EQ(events[0].numbers["type"], 4);
  EXPECT_EQ(events[0].numbers["socket"], client->m_id);
  EXPECT_EQ(events[0].numbers["id"], client->m_id);
  EXPECT_EQ(events[0].numbers["succeeded"], 1);
  EXPECT_EQ(events[0].numbers["port"], open.port);
  EXPECT_EQ(events[0].texts["ip"], "127.0.0.1");
  // The connect is settled by now, so a further update must do nothing.
  kxSocket_UpdateConnect(client);
  EXPECT_TRUE(TakePostedEvents().empty()) << "a connect is reported once";
}

TEST_F(KxSocket, AnAsynchronousConnectThatIsRefusedFailsAtOnce) {
  g_network_async_connect = true;
  kxSocket* client = TableSocket();
  // Even a refused connect returns 0 here. The refusal shows when the update looks at the socket,
  // which then closes it and posts an event with succeeded = 0.
  ASSERT_EQ(kxSocket_Connect(client, "127.0.0.1", RefusedPort()), 0);
  UpdateWhilePending(client);
  EXPECT_EQ(client->m_descriptor, -1);
  std::vector<PostedEventSeen> events = TakePostedEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].numbers["succeeded"], 0);
  EXPECT_TRUE(Logged(log, "socket error connecting " + std::to_string(ECONNREFUSED) + "\n"));
}

TEST_F(KxSocket, AnAsynchronousConnectThatNeverCompletesFailsOnTheFirstUpdateAfterTheTimeOut) {
  // Replaces the real clock, so the test can stand exactly on the edge of the time-out without
  // waiting for it.
  TestSupport::FakeClockScope clock;
  Listener full(true);
  g_network_async_connect = true;
  g_network_connect_timeout = 500;
  kxSocket* client = TableSocket();
  ASSERT_EQ(kxSocket_Connect(client, "127.0.0.1", full.port), 0);
  kxSocket_UpdateConnect(client);
  // The clock counts microseconds and the time-out milliseconds: 500 becomes 500,000. At exactly
  // that age the connect is still pending; one microsecond more, 500,001, ends it.
  TestSupport::FakeClockScope::Now() += 500 * 1000;
  kxSocket_UpdateConnect(client);
  EXPECT_TRUE(client->m_connectPending) << "exactly the time-out is not past it";
  EXPECT_TRUE(TakePostedEvents().empty());

  TestSupport::FakeClockScope::Now() += 1;
  kxSocket_UpdateConnect(client);
  EXPECT_FALSE(client->m_connectPending);
  EXPECT_EQ(client->m_descriptor, -1);
  // A time-out is posted like a refusal, with succeeded = 0, and still names the port that was
  // tried.
  std::vector<PostedEventSeen> events = TakePostedEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].numbers["succeeded"], 0);
  EXPECT_EQ(events[0].numbers["port"], full.port);
}

TEST_F(KxSocket, DatagramsGoToSocatAndComeBackWithTheSender) {
  SocatPeer echo("UDP-LISTEN:0,bind=127.0.0.1", "PIPE");
  if (!echo.Ready()) GTEST_SKIP() << "socat did not start (scripts/install-deps installs it)";
  kxSocket socket;
  socket.m_type = kSocketTypeUdp;
  ASSERT_NE(kxSocket_Create(&socket), -1);
  // SendTo answers 0 for success, unlike Send, which answers the number of bytes taken. RecvFrom
  // below does give a byte count, here 8.
  ASSERT_EQ(kxSocket_SendTo(&socket, "localhost", echo.Port(), "datagram", 8), 0);
  ASSERT_TRUE(WaitReadable(socket.m_descriptor));
  char reply[32] = {};
  const char* sender = nullptr;
  int port = 0;
  ASSERT_EQ(kxSocket_RecvFrom(&socket, reply, sizeof reply, 0, &sender, &port), 8);
  EXPECT_STREQ(reply, "datagram");
  EXPECT_STREQ(sender, "127.0.0.1");
  EXPECT_EQ(port, echo.Port());

  ASSERT_EQ(kxSocket_SendTo(&socket, "127.0.0.1", echo.Port(), "x", 1), 0);
  ASSERT_TRUE(WaitReadable(socket.m_descriptor));
  EXPECT_EQ(kxSocket_RecvFrom(&socket, reply, sizeof reply, 0, nullptr, nullptr), 1) << "both outs may be null";
}

// An empty datagram counts as nothing waiting; only it is taken, and the one behind it stays whole.
TEST_F(KxSocket, AnEmptyDatagramIsTakenOffTheQueueAndNothingElse) {
  kxSocket socket;
  socket.m_type = kSocketTypeUdp;
  ASSERT_NE(kxSocket_Create(&socket), -1);
  sockaddr_in any = Loopback(0);
  ASSERT_EQ(bind(socket.m_descriptor, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  EXPECT_FALSE(kxSocket_TakeEmptyDatagram(&socket)) << "nothing queued";
  // The local variable named socket hides the system function, hence the leading colons.
  const int sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const sockaddr_in to = Loopback(LocalPort(socket.m_descriptor));
  // A length of 0 still sends a real datagram over UDP, so two are queued: the empty one first and
  // "abc" behind it.
  for (const char* datagram : {"", "abc"})
    ASSERT_EQ(sendto(sender, datagram, strlen(datagram), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
              (ssize_t)strlen(datagram));
  ASSERT_TRUE(WaitReadable(socket.m_descriptor));
  // The count concerns the datagram at the front. It is 0 although the socket is readable, and
  // becomes 3 once the empty one has been taken.
  EXPECT_EQ(kxSocket_BytesAvailable(&socket), 0);
  EXPECT_TRUE(kxSocket_TakeEmptyDatagram(&socket));
  EXPECT_EQ(kxSocket_BytesAvailable(&socket), 3);
  EXPECT_FALSE(kxSocket_TakeEmptyDatagram(&socket)) << "a datagram with bytes is left alone";
  char text[8] = {};
  EXPECT_EQ(kxSocket_Recv(&socket, text, sizeof text, 0), 3);
  EXPECT_STREQ(text, "abc");
  close(sender);
}

TEST_F(KxSocket, NamesResolveOrGiveTheResolverCode) {
  const struct {
    const char* host;
    const char* text;
  } cases[] = {{"localhost", "127.0.0.1"}, {"10.1.2.3", "10.1.2.3"}, {"255.255.255.255", "255.255.255.255"}};
  for (const auto& c : cases) {
    char* text = kxSocket_ResolveToText(c.host);
    ASSERT_NE(text, nullptr) << c.host;
    EXPECT_STREQ(text, c.text);
    // The text is allocated by the memory manager and belongs to the caller.
    MemoryManager::Free(text);
  }

  kxSocket socket;
  socket.m_type = kSocketTypeUdp;
  ASSERT_NE(kxSocket_Create(&socket), -1);
  // The .invalid domain is reserved and never resolves. The resolver's negative code has to be the
  // same in the result, in the last error and in the log, and Connect must give it too.
  const int code = kxSocket_SendTo(&socket, "nosuchhost.invalid", 9, "x", 1);
  EXPECT_LT(code, 0);
  EXPECT_EQ(code, g_network_last_error);
  EXPECT_TRUE(Logged(log, "getaddrinfo (ipv6) - failed with error " + std::to_string(code) + "\n"));
  EXPECT_EQ(kxSocket_ResolveToText("nosuchhost.invalid"), nullptr);
  kxSocket client;
  EXPECT_EQ(kxSocket_Connect(&client, "nosuchhost.invalid", 9), code);
  EXPECT_EQ(client.m_descriptor, -1);
}

TEST_F(KxSocket, AnIpv6ServerAcceptsAnIpv4Peer) {
  kxSocket server;
  server.m_ipv6 = true;
  // Set-up may fail because the machine has no IPv6; the missing descriptor tells that case apart,
  // and the test is skipped.
  if (kxSocket_Setup(&server) != 0 && server.m_descriptor == -1) GTEST_SKIP() << "this machine has no IPv6";
  // Starts at 1 so that a query that failed could not pass for the expected 0. With the option
  // off, the IPv6 socket takes IPv4 clients as well.
  int v6only = 1;
  socklen_t size = sizeof v6only;
  getsockopt(server.m_descriptor, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, &size);
  EXPECT_EQ(v6only, 0);
  sockaddr_in6 any{};
  any.sin6_family = AF_INET6;
  any.sin6_addr = in6addr_any;
  ASSERT_EQ(kxSocket_Bind(&server, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  ASSERT_EQ(kxSocket_Listen(&server, 4), 0);

  kxSocket client;
  ASSERT_EQ(kxSocket_Connect(&client, "127.0.0.1", LocalPort(server.m_descriptor)), 0);
  ASSERT_TRUE(WaitReadable(server.m_descriptor));
  const int accepted = kxSocket_Accept(&server);
  ASSERT_GE(accepted, 0);
  close(accepted);
  EXPECT_EQ(server.m_peerAddressLength, (int)sizeof(sockaddr_in6));
  EXPECT_EQ(server.m_peerAddress.sin6_family, AF_INET6);
  ASSERT_TRUE(IN6_IS_ADDR_V4MAPPED(&server.m_peerAddress.sin6_addr));
  // In the mapped form ::ffff:a.b.c.d the IPv4 address fills the last four of the 16 bytes, so
  // bytes 12 to 15 hold 7f 00 00 01, which is 127.0.0.1.
  EXPECT_EQ(memcmp(&server.m_peerAddress.sin6_addr.s6_addr[12], "\x7f\0\0\x01", 4), 0);
}

// The resolver answers IPv4; an IPv6 socket connects to the answer's IPv4-mapped form.
TEST_F(KxSocket, AnIpv6ClientReachesAnIpv4Listener) {
  // The probe asks only whether the machine can make IPv6 sockets, before the real client depends
  // on it.
  const int probe = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) GTEST_SKIP() << "this machine has no IPv6";
  close(probe);
  Listener open(false);
  kxSocket client;
  client.m_ipv6 = true;
  ASSERT_EQ(kxSocket_Connect(&client, "127.0.0.1", open.port), 0);
  EXPECT_STREQ(client.m_address, "::ffff:127.0.0.1");
  sockaddr_in6 peer{};
  socklen_t size = sizeof peer;
  // Asks the kernel, and not the record, whom the socket is connected to.
  ASSERT_EQ(getpeername(client.m_descriptor, reinterpret_cast<sockaddr*>(&peer), &size), 0);
  EXPECT_EQ(ntohs(peer.sin6_port), open.port);
}

TEST_F(KxSocket, ClosingKeepsTheBroadcastDescriptorUntilTheRecordIsDestroyed) {
  kxSocket socket;
  socket.m_type = kSocketTypeUdp;
  ASSERT_NE(kxSocket_Create(&socket), -1);
  // The result is ignored on purpose: the broadcast descriptor is opened on the way to the send
  // and remains even if the send fails.
  kxSocket_SendBroadcast(&socket, 9, "x", 1);  // the network may have no route for it
  const int broadcast = socket.m_broadcastDescriptor;
  ASSERT_NE(broadcast, -1);
  int on = 0;
  socklen_t size = sizeof on;
  getsockopt(broadcast, SOL_SOCKET, SO_BROADCAST, &on, &size);
  EXPECT_NE(on, 0);
  // Gives the record a buffer of its own, so that the destroy below has something to free.
  socket.m_receiveBuffers[0] = static_cast<uint8_t*>(MemoryManager::Alloc(64, "test", __LINE__, true));

  kxSocket_Close(&socket);
  EXPECT_EQ(socket.m_descriptor, -1);
  EXPECT_EQ(socket.m_broadcastDescriptor, broadcast);
  // fcntl with F_GETFD fails on a closed descriptor, which makes it a test for being open.
  EXPECT_NE(fcntl(broadcast, F_GETFD), -1) << "still open";

  kxSocket_PlatformDestroy(&socket);
  EXPECT_EQ(socket.m_broadcastDescriptor, -1);
  EXPECT_EQ(socket.m_receiveBuffers[0], nullptr);
  EXPECT_EQ(fcntl(broadcast, F_GETFD), -1) << "closed";
}

// This thread in a network namespace of its own, with the loopback up and the default route
// through it, so that a datagram to 255.255.255.255 comes back to the local listeners. The
// thread's namespace is put back at the end.
class PrivateNetwork {
 public:
  PrivateNetwork() {
    // Keeps a handle on the present namespace, the only way back to it at the end. unshare needs
    // privileges; without them the reason is stored and the caller skips its test.
    m_saved = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    if (m_saved < 0 || unshare(CLONE_NEWNET) != 0) {
      m_why = std::string("cannot make a private network namespace: ") + strerror(errno);
      return;
    }
    m_entered = true;
    // The socket is made after the switch because its ioctls act on the namespace it was created
    // in.
    int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq up{};
    strncpy(up.ifr_name, "lo", IFNAMSIZ - 1);
    up.ifr_flags = IFF_UP | IFF_LOOPBACK | IFF_RUNNING;
    rtentry route{};
    reinterpret_cast<sockaddr_in*>(&route.rt_dst)->sin_family = AF_INET;
    reinterpret_cast<sockaddr_in*>(&route.rt_genmask)->sin_family = AF_INET;
    route.rt_flags = RTF_UP;
    // rt_dev is a pointer to non-const characters, so it gets an array of its own and not a string
    // literal.
    char device[] = "lo";
    route.rt_dev = device;
    // The order counts: a new namespace starts with its loopback down, and the kernel takes no
    // route through an interface that is down. If the first call fails the second is not tried, so
    // errno still tells why.
    if (ioctl(control, SIOCSIFFLAGS, &up) != 0 || ioctl(control, SIOCADDRT, &route) != 0)
      m_why = std::string("cannot route the private network namespace: ") + strerror(errno);
    close(control);
  }
  ~PrivateNetwork() {
    // Goes back only if the switch took place; the saved descriptor is closed either way.
    if (m_entered) setns(m_saved, CLONE_NEWNET);
    if (m_saved >= 0) close(m_saved);
  }
  PrivateNetwork(const PrivateNetwork&) = delete;
  PrivateNetwork& operator=(const PrivateNetwork&) = delete;
  const std::string& Why() const { return m_why; }  // empty when ready

 private:
  int m_saved = -1;
  // Set as soon as the namespace has changed, so the destructor returns from it even when the
  // routing failed afterwards.
  bool m_entered = false;
  std::string m_why;
};

TEST_F(KxSocket, ABroadcastReachesAListenerOfThePrivateNetwork) {
  // Declared before the sockets, because a socket belongs to the namespace its thread is in when
  // it is created.
  PrivateNetwork network;
  if (!network.Why().empty()) GTEST_SKIP() << network.Why() << " (needs root)";
  int listener = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  {
    kxSocket sender;
    sender.m_type = kSocketTypeUdp;
    ASSERT_NE(kxSocket_Create(&sender), -1);
    EXPECT_EQ(kxSocket_SendBroadcast(&sender, LocalPort(listener), "hello", 5), 0);
  }
  // The sender's scope has ended by now; a delivered datagram waits in the listener's queue
  // regardless.
  ASSERT_TRUE(WaitReadable(listener));
  char text[16] = {};
  EXPECT_EQ(recv(listener, text, sizeof text, 0), 5);
  EXPECT_STREQ(text, "hello");
  close(listener);
}

// A peer that stops reading: every send takes its whole message at once (the socket's send
// time-out, one second here, is never waited for), what the socket does not take waits in its
// outbox, and past the outbox's bound a message is refused whole. Once the peer reads, the
// flushes of later frames deliver every byte in order, and sends are taken again.
TEST_F(KxSocket, SendsToAPeerThatDoesNotReadNeverWaitAndAreBounded) {
  Listener listener(false);
  kxSocket client;
  ASSERT_EQ(kxSocket_Connect(&client, "127.0.0.1", listener.port), 0);
  kxSocket_SetTimeouts(&client, 1, 1);
  // Accepted with the plain system call, so the test alone decides when the peer reads.
  const int peer = accept(listener.fd, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  constexpr int kMessage = 1 << 20;
  std::vector<uint8_t> message(kMessage);
  int64_t taken = 0;
  int result = 0;
  for (int32_t n = 0; n < 64; ++n) {
    // Every four bytes of message n hold the number n, so any place in the stream tells which
    // message it came from.
    for (int i = 0; i < kMessage; i += 4) memcpy(&message[i], &n, 4);
    result = kxSocket_Send(&client, message.data(), kMessage);
    if (result != kMessage) break;
    taken += kMessage;
  }
  EXPECT_EQ(result, kSocketSendFailed);
  // What was taken lies partly in the kernel's buffers and partly in the outbox, so it must exceed
  // the limit less one message.
  EXPECT_GT(taken, (int64_t)(kSocketOutboxLimit - kMessage));
  EXPECT_LE(kxSocket_Waiting(&client), kSocketOutboxLimit);
  // The refused message was 1 MiB long and would not have fitted. So the amount waiting lies
  // within one message of the limit, and a refusal adds no part of the message to it.
  EXPECT_GT(kxSocket_Waiting(&client), kSocketOutboxLimit - kMessage);
  // The peer reads it all while the frames flush; whole messages, in order.
  fcntl(peer, F_SETFL, O_NONBLOCK);
  std::vector<uint8_t> got;
  got.reserve((size_t)taken);
  std::vector<uint8_t> chunk(1 << 16);
  for (int frame = 0; frame < 20000 && (int64_t)got.size() < taken; ++frame) {
    // Each round is one frame: flush what the socket will take, then read what has arrived, or
    // wait up to 10 ms if nothing has.
    ASSERT_TRUE(kxSocket_Flush(&client));
    const ssize_t n = recv(peer, chunk.data(), chunk.size(), 0);
    if (n > 0) got.insert(got.end(), chunk.begin(), chunk.begin() + n);
    else WaitReadable(peer, 10);
  }
  ASSERT_EQ((int64_t)got.size(), taken);
  // Looks at four places in each message, 262,144 bytes apart. Byte 1,310,720, for example, lies
  // in the second message and must hold 1.
  for (int64_t at = 0; at < taken; at += kMessage / 4) {
    int32_t n;
    memcpy(&n, &got[(size_t)at], 4);
    ASSERT_EQ(n, (int32_t)(at / kMessage)) << "at byte " << at;
  }
  EXPECT_EQ(kxSocket_Waiting(&client), 0u);
  EXPECT_EQ(kxSocket_Send(&client, message.data(), 16), 16);
  // A peer that has gone fails the send, and drops what waited.
  close(peer);
  // The first sends may still be taken, as the kernel learns that the peer has gone only when a
  // reset comes back. The attempts are 5 ms apart and end at the first -1.
  for (int attempt = 0; attempt < 100 && result != -1; ++attempt) {
    result = kxSocket_Send(&client, message.data(), kMessage);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(result, -1);
  EXPECT_EQ(kxSocket_Waiting(&client), 0u);
}

// A negative size would turn into a huge unsigned one if it reached the system call. The calls on
// the socket's own descriptor answer -1, while SendTo and SendBroadcast answer kSocketSendFailed.
TEST_F(KxSocket, SizesBelowZeroAreRefused) {
  kxSocket socket;
  socket.m_type = kSocketTypeUdp;
  ASSERT_NE(kxSocket_Create(&socket), -1);
  char buffer[4];
  EXPECT_EQ(kxSocket_Recv(&socket, buffer, -1, 0), -1);
  EXPECT_EQ(kxSocket_RecvFrom(&socket, buffer, -1, 0, nullptr, nullptr), -1);
  EXPECT_EQ(kxSocket_Send(&socket, buffer, -1), -1);
  EXPECT_EQ(kxSocket_SendTo(&socket, "127.0.0.1", 9, buffer, -1), kSocketSendFailed);
  EXPECT_EQ(kxSocket_SendBroadcast(&socket, 9, buffer, -1), kSocketSendFailed);
}

}  // namespace
