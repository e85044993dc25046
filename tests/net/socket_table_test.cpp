// The socket table: its 64 entries, the finaliser that frees them, and the connect-result event.
#include "net/socket_table.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "instance/object.h"
#include "net/kx_socket.h"
#include "support/posted_events.h"

namespace {

class SocketTable : public ::testing::Test {
 protected:
  // The table is global, so it is emptied after each test; the next one can then count on entry 0
  // being the first free.
  void TearDown() override {
    Network_FreeAll();
    AsyncRequest_FreeAll();
  }
};

TEST_F(SocketTable, EntriesAreTakenLowestFirstUntilAllAreUsedAndTheFinaliserFreesThem) {
  for (int32_t expected = 0; expected < kSocketTableSize; ++expected) EXPECT_EQ(SocketTable_Alloc(), expected);
  // With all 64 entries taken the answer is -1, not a reused entry.
  EXPECT_EQ(SocketTable_Alloc(), -1);

  kxSocket* socket = new kxSocket;
  socket->m_type = kSocketTypeUdp;
  const int fd = kxSocket_Create(socket);
  ASSERT_NE(fd, -1);
  socket->m_id = 3;
  // Entry 3 was already taken by the loop above; only the socket is put into it, and the table
  // owns it from here.
  g_SocketTable[3].socket = socket;
  Network_FreeAll();
  // fcntl fails on a closed descriptor. It is asked right after the release, before anything could
  // open the same number again.
  EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the socket was destroyed with its entry";
  EXPECT_EQ(g_SocketTable[3].socket, nullptr);
  EXPECT_EQ(SocketTable_Alloc(), 0);
}

TEST_F(SocketTable, ANewSocketClearsTheLastError) {
  // Any value other than 0 would do; the constructor has to reset it.
  g_network_last_error = -5;
  kxSocket socket;
  EXPECT_EQ(g_network_last_error, 0);
  EXPECT_EQ(socket.m_descriptor, -1);
  EXPECT_EQ(socket.m_broadcastDescriptor, -1);
  EXPECT_EQ(socket.m_receiveTimeout, 120);
  EXPECT_EQ(socket.m_sendTimeout, 120);
}

TEST_F(SocketTable, TheConnectResultCarriesTheEntrysAddressAndPort) {
  const int32_t id = SocketTable_Alloc();
  kxSocket* socket = new kxSocket;
  strcpy(socket->m_address, "10.0.0.7");
  socket->m_port = 6510;
  g_SocketTable[id].socket = socket;
  PostConnectResult(id, false);
  // 64 is one past the last entry. The event is still posted, with the result but an empty address
  // and port 0.
  PostConnectResult(kSocketTableSize, true);  // no such entry: no address

  std::vector<PostedEventSeen> events = TakePostedEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].number, EVENT_OTHER_ASYNC_NETWORKING);
  // The whole map is compared, so an extra or missing number fails too. The id is carried twice,
  // as "socket" and as "id".
  EXPECT_EQ(events[0].numbers, (std::map<std::string, double>{
                                   {"type", 4}, {"socket", id}, {"id", id}, {"succeeded", 0}, {"port", 6510}}));
  EXPECT_EQ(events[0].texts["ip"], "10.0.0.7");
  EXPECT_EQ(events[1].numbers["succeeded"], 1);
  EXPECT_EQ(events[1].texts["ip"], "");
  EXPECT_EQ(events[1].numbers["port"], 0);
}

// Each broken invariant is counted and the first named; mended, the table validates again.
TEST_F(SocketTable, TheValidatorNamesTheFirstBrokenInvariant) {
  // In the empty table this is 0, and the reports below name entry 0 for that reason; entries 1
  // and 2 are free for the cases to misuse.
  const int32_t id = SocketTable_Alloc();
  kxSocket* socket = new kxSocket;
  socket->m_id = id;
  g_SocketTable[id].socket = socket;
  char report[128];
  ASSERT_EQ(SocketTable_Validate(report, sizeof report), 0) << report;
  // The last case counts two faults: entries 0 and 2 share a socket, and that socket's m_id of 0
  // does not match entry 2.
  const struct {
    std::function<void()> breakIt, mend;
    int32_t faults;
    const char* first;
  } cases[] = {
      {[&] { socket->m_id = 5; }, [&] { socket->m_id = id; }, 1, "entry 0 holds a socket named 5"},
      {[&] { g_SocketTable[id].acceptedClient = true; }, [&] { g_SocketTable[id].acceptedClient = false; }, 1,
       "entry 0 is an accepted client without its server"},
      {[&] { g_SocketTable[1].acceptedClient = true; }, [&] { g_SocketTable[1] = SocketTableEntry{}; }, 1,
       "entry 1 is free but not empty"},
      {[&] { g_SocketTable[2].used = true, g_SocketTable[2].socket = socket; },
       [&] { g_SocketTable[2] = SocketTableEntry{}; }, 2, "entries 0 and 2 hold one socket"},
  };
  for (const auto& c : cases) {
    c.breakIt();
    EXPECT_EQ(SocketTable_Validate(report, sizeof report), c.faults) << c.first;
    EXPECT_EQ(std::string(report), c.first);
    // Must run even after a failed check, hence EXPECT above: TearDown would otherwise meet a
    // broken table, such as one socket owned by two entries.
    c.mend();
    // Without a report buffer only the count is returned.
    EXPECT_EQ(SocketTable_Validate(nullptr, 0), 0) << c.first;
  }
}

}  // namespace
