// Reliable UDP: the packet layout (checked with zlib's CRC-32), the receive filter and its length
// checks, and the resend and acknowledgement timers on the test clock, between table sockets
// and plain loopback sockets; and the layout against a Python peer.
#include "net/reliable_udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "buffer/buffer_table.h"
#include "net/kx_socket.h"
#include "net/script_socket.h"
#include "net/socket_table.h"
#include "support/console_capture.h"
#include "support/fake_clock.h"
#include "support/posted_events.h"
#include "support/socat_peer.h"

namespace {

using Bytes = std::vector<uint8_t>;
using TestSupport::FakeClockScope;

// The test clock counts in microseconds, so kSecond / 10 is a frame of 100 ms and a step of 1 is
// the smallest difference in time that a test can make.
constexpr int64_t kSecond = 1000000;

// Reads four bytes, lowest first: 01 02 00 00 gives 0x0201. There is no bounds check, so the tests
// assert the packet size before they read words. The casts come before the shifts so that a high
// top byte does not shift into the sign of an int.
uint32_t U32(const Bytes& b, size_t at) {
  return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

// Appends the lowest byte first, so that U32 reads the same value back on a host of either byte
// order.
void PutU32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back((uint8_t)(v >> (8 * i)));
}

// What a peer's checksum is: zlib's CRC-32 of bytes 4 on, not inverted at the end.
uint32_t PeerChecksum(const Bytes& b) { return (uint32_t)crc32(0, b.data() + 4, (uInt)(b.size() - 4)) ^ 0xFFFFFFFFu; }

// A sealed packet: the header of the kind, then the u32 words (the id and acknowledged ids), then the tail.
Bytes Packet(uint8_t kind, std::initializer_list<uint32_t> words, const std::string& tail = "") {
  // The four leading zeros only hold room for the checksum. PeerChecksum starts at byte 4, so
  // their value does not enter the sum.
  Bytes b = {0, 0, 0, 0, kind, 0, 0, 0};
  for (uint32_t w : words) PutU32(b, w);
  b.insert(b.end(), tail.begin(), tail.end());
  // The sum has to be taken after the words and the tail are in, since it covers all bytes from
  // the kind on. A test that changes a packet afterwards must seal it again, or the packet fails
  // on its checksum instead of on what the test is about.
  const uint32_t sum = PeerChecksum(b);
  for (int i = 0; i < 4; ++i) b[i] = (uint8_t)(sum >> (8 * i));
  return b;
}

std::string Text(const Bytes& b, size_t from) { return std::string(b.begin() + (long)from, b.end()); }

// A plain loopback datagram socket, as a remote peer.
struct RawPeer {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  int port = 0;
  RawPeer() {
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the address is still zero here, so the kernel picks a free one and getsockname
    // reads it back. Tests therefore need no fixed port numbers.
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t size = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    port = ntohs(a.sin_port);
  }
  ~RawPeer() { close(fd); }
  void Send(int to, const Bytes& b) const {
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((uint16_t)to);
    // An empty vector goes out as a datagram of length zero, which UDP allows; the empty datagram
    // test relies on it.
    sendto(fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  std::vector<Bytes> Drain() const {
    std::vector<Bytes> got;
    // Larger than the largest UDP payload, so recv cannot cut a packet short and hide a wrong
    // size.
    uint8_t chunk[65536];
    // A result of 0 is an empty datagram and counts as received, so the loop goes on until recv
    // gives -1. With MSG_DONTWAIT that comes as soon as nothing is queued, which lets a test check
    // that nothing was sent without blocking.
    for (ssize_t n; (n = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT)) >= 0;) got.emplace_back(chunk, chunk + n);
    return got;
  }
};

class ReliableUdp : public ::testing::Test {
 protected:
  // The tests name exact packet ids, starting from 1, and exact peer counts, so each of them needs
  // the reliable layer's state cleared first.
  void SetUp() override { Reliable_ResetForTest(); }
  void TearDown() override {
    Network_FreeAll();
    Reliable_ResetForTest();
    AsyncRequest_FreeAll();
  }
  // A table socket on a loopback port with the reliable flag on; its id.
  int32_t ReliableSocket(int* port) {
    const int32_t id = Network_CreateSocket(kSocketTypeUdp);
    kxSocket* socket = g_SocketTable[id].socket;
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(kxSocket_Bind(socket, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t size = sizeof a;
    getsockname(socket->m_descriptor, reinterpret_cast<sockaddr*>(&a), &size);
    *port = ntohs(a.sin_port);
    socket->m_reliable = true;
    return id;
  }
  // Returns what Reliable_Send reports, which the tests expect to be the payload length without
  // the header: 5 for "hello", though 17 bytes go out. The script buffer is freed before the
  // return, so later resends must come from bytes that the reliable layer keeps itself.
  int32_t Send(int32_t socketId, int port, const std::string& payload) {
    const int32_t buffer = Buffer_Create((int32_t)payload.size(), BUFFER_FIXED, 1);
    // An empty payload skips the copy, as there is nothing to write into the buffer.
    if (!payload.empty()) memcpy(Buffer_GetByIndex(buffer)->m_data, payload.data(), payload.size());
    const int sent = Reliable_Send(socketId, "127.0.0.1", port, buffer, (int32_t)payload.size());
    Buffer_Free(buffer);
    return sent;
  }
  // The payloads delivered to scripts since the last call.
  static std::vector<std::string> Delivered() {
    std::vector<std::string> out;
    // Events without a "size" number are left out. A delivery with no bytes still adds an empty
    // string, so it can be told apart from no delivery at all.
    for (const PostedEventSeen& e : TakePostedEvents())
      if (e.numbers.count("size")) out.emplace_back(e.buffer.begin(), e.buffer.end());
    return out;
  }
  // Time stands still unless a test moves Now(), so a timer cannot fire because a test runs
  // slowly. The tests count on the clock starting at 0.
  FakeClockScope m_clock;
};

TEST_F(ReliableUdp, ADataPacketCarriesTheChecksumKindIdAndPayloadAndIsKeptUntilAcknowledged) {
  RawPeer peer;
  int port = 0;
  const int32_t id = ReliableSocket(&port);
  EXPECT_EQ(Send(id, peer.port, "hello"), 5);
  EXPECT_EQ(Send(id, peer.port, "second"), 6);
  std::vector<Bytes> got = peer.Drain();
  ASSERT_EQ(got.size(), 2u);
  const Bytes& first = got[0];
  // Four bytes of checksum, four of kind and zeros and four of id make 12, and the five of "hello"
  // make 17.
  ASSERT_EQ(first.size(), 17u);
  EXPECT_EQ(U32(first, 0), PeerChecksum(first));
  EXPECT_EQ(Bytes(first.begin() + 4, first.begin() + 8), (Bytes{1, 0, 0, 0}));
  EXPECT_EQ(U32(first, 8), 1u);
  EXPECT_EQ(Text(first, 12), "hello");
  EXPECT_EQ(U32(got[1], 8), 2u);
  EXPECT_EQ(Reliable_PendingIdsForTest(), (std::vector<uint32_t>{1, 2}));

  // A script deleting every buffer it can see cannot take a kept packet's bytes.
  for (int32_t b = 0; b < Buffer_TableCapacity(); ++b)
    if (IBuffer* buffer = Buffer_GetByIndex(b); buffer && buffer->m_refCount == 0) Buffer_Free(b);
  // The loop frees just the buffers with a reference count of zero. The two kept packets are held
  // by a count, so both survive it.
  EXPECT_EQ(Buffer_CountLive(), 2);

  // An acknowledgement naming id 1, with two stray bytes after it, frees that packet only.
  Bytes ack = Packet(RELIABLE_ACK, {900, 1});
  // The packet becomes 12 + 4 + 2 = 18 bytes long. One whole id fits after the header, and the two
  // bytes left over must not be read as part of another. The 900 is the acknowledgement's own id,
  // not one it acknowledges.
  ack.push_back(0xAB);
  ack.push_back(0xCD);
  // Packet sealed the bytes before the two strays were added, so the sum is taken again over the
  // longer packet.
  const uint32_t sum = PeerChecksum(ack);
  for (int i = 0; i < 4; ++i) ack[i] = (uint8_t)(sum >> (8 * i));
  peer.Send(port, ack);
  Network_Update();
  EXPECT_EQ(Reliable_PendingIdsForTest(), (std::vector<uint32_t>{2}));
  EXPECT_EQ(Buffer_CountLive(), 1);
  EXPECT_TRUE(Delivered().empty());
}

TEST_F(ReliableUdp, TheFilterDeliversPlainAndNewDataPacketsAndDropsTheRestWithTheirLines) {
  RawPeer peer;
  int port = 0;
  ReliableSocket(&port);
  // The bit is changed after sealing, so the kind and length are good and the checksum alone can
  // refuse this packet.
  Bytes flipped = Packet(RELIABLE_DATA, {8}, "flip");
  flipped.back() ^= 0x01;
  CaptureLog log;
  for (const Bytes& b : {Packet(RELIABLE_PLAIN, {}, "plain"), Packet(RELIABLE_DATA, {7}, "seven"), Packet(RELIABLE_DATA, {7}, "again"),
                         Packet(3, {9}, "kind"), flipped, Packet(RELIABLE_PLAIN, {}), Packet(RELIABLE_DATA, {10})})
    peer.Send(port, b);
  // One update takes in all seven datagrams. Four are delivered: the two empty strings are a plain
  // packet of just 8 header bytes and data packet 10 of just 12. The other three leave one log
  // line each, in order of arrival.
  Network_Update();
  EXPECT_EQ(Delivered(), (std::vector<std::string>{"plain", "seven", "", ""}));
  const std::string from = "127.0.0.1:" + std::to_string(peer.port);
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "Already received packet 7 from " + from + "\n",
                           "RELY: malformed packet from " + from + " (unknown type).  discarding!\n",
                           "RELY: crc on incoming packet from " + from + " does not match, discarding!\n",
                       }));
}

TEST_F(ReliableUdp, DatagramsShorterThanTheirHeaderAreMalformedAndNeverReadPastTheirEnd) {
  CaptureLog log;
  for (int32_t length = 0; length < kReliableHeaderSize; ++length) {
    // Plain packets are not tried here, because they carry no id and are already complete at 8
    // bytes.
    for (uint8_t kind : {RELIABLE_DATA, RELIABLE_ACK}) {
      Bytes whole = Packet(kind, {5, 6});
      whole.resize((size_t)length);
      // A valid checksum over what is there, so that only the length can refuse it.
      if (length >= 8) {
        // The length test around this also keeps PeerChecksum away from packets under 4 bytes,
        // where its size - 4 would wrap round to a huge length.
        const uint32_t sum = PeerChecksum(whole);
        for (int i = 0; i < 4; ++i) whole[i] = (uint8_t)(sum >> (8 * i));
      }
      // An exact heap copy, so that the sanitizer sees any read past the end.
      auto* exact = new uint8_t[whole.size() + (whole.empty() ? 1 : 0)];
      std::copy(whole.begin(), whole.end(), exact);
      log.lines.clear();
      // The filter is called directly, without a socket, and null means that there is nothing to
      // deliver.
      EXPECT_EQ(Reliable_Filter(0, exact, length, "10.0.0.1", 4000), nullptr) << length;
      EXPECT_EQ(log.lines, (std::vector<std::string>{"RELY: malformed packet from 10.0.0.1:4000 (too short).  discarding!\n"}))
          << length;
      delete[] exact;
    }
  }
  // A refused packet must not leave a peer record behind, or malformed traffic would use up the
  // limited number of records.
  EXPECT_EQ(Reliable_PeerCountForTest(), 0);
}

TEST_F(ReliableUdp, AnEmptyDatagramIsMalformedAndDoesNotHoldUpTheOnesBehindIt) {
  RawPeer peer;
  int port = 0;
  ReliableSocket(&port);
  CaptureLog log;
  peer.Send(port, {});
  peer.Send(port, Packet(RELIABLE_PLAIN, {}, "behind"));
  // Two frames are allowed, so the test holds whether the second datagram is read in the same
  // update as the empty one or in the next.
  for (int frame = 0; frame < 2; ++frame) Network_Update();
  EXPECT_EQ(Delivered(), (std::vector<std::string>{"behind"}));
  EXPECT_EQ(log.lines, (std::vector<std::string>{"RELY: malformed packet from 127.0.0.1:" + std::to_string(peer.port) +
                                                 " (too short).  discarding!\n"}));
}

TEST_F(ReliableUdp, APacketToASilentPeerIsResentAfterMoreThanThreeSecondsOnePerFrame) {
  RawPeer peer;
  int port = 0;
  const int32_t id = ReliableSocket(&port);
  Send(id, peer.port, "a");
  FakeClockScope::Now() += 1;
  Send(id, peer.port, "b");
  // Throws away the first sends, so that what is drained later can only be resends.
  peer.Drain();

  FakeClockScope::Now() = 3 * kSecond;
  Network_Update();
  EXPECT_TRUE(peer.Drain().empty()) << "exactly 3.0 s is not yet due";

  // Now "a" has waited 3,000,002 microseconds and "b", sent one later, 3,000,001. Both are past
  // three seconds, so the single packet that follows shows the limit per frame and not a
  // difference in due time.
  FakeClockScope::Now() = 3 * kSecond + 2;
  Network_Update();
  std::vector<Bytes> got = peer.Drain();
  ASSERT_EQ(got.size(), 1u) << "one due packet a frame";
  EXPECT_EQ(Text(got[0], 12), "a");
  Network_Update();
  got = peer.Drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(Text(got[0], 12), "b");
  // Both packets were sent again at this clock value, so their three seconds have started over and
  // a third frame sends nothing.
  Network_Update();
  EXPECT_TRUE(peer.Drain().empty());
  EXPECT_EQ(Reliable_PendingIdsForTest(), (std::vector<uint32_t>{1, 2}));

  // The last sends were at 3,000,002, so the wait is 3,000,001 microseconds, just past the limit.
  // Counted from the first send, a packet would have been due in the frames before as well.
  FakeClockScope::Now() = 6 * kSecond + 3;
  Network_Update();
  EXPECT_EQ(peer.Drain().size(), 1u) << "and again three seconds after the last send";
}

TEST_F(ReliableUdp, AResendThroughADestroyedSocketDeletesThePacketAndTheNextIsExamined) {
  RawPeer peer;
  int portA = 0, portB = 0;
  const int32_t a = ReliableSocket(&portA);
  const int32_t b = ReliableSocket(&portB);
  Send(a, peer.port, "a1");
  Send(a, peer.port, "a2");
  Send(b, peer.port, "b1");
  peer.Drain();
  FreeSocket(a);
  FakeClockScope::Now() = 4 * kSecond;
  // Both packets of the freed socket are dropped in this one update, and "b1" still goes out in
  // it. Dropping a packet therefore does not use up the frame's one resend.
  Network_Update();
  std::vector<Bytes> got = peer.Drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(Text(got[0], 12), "b1");
  EXPECT_EQ(Reliable_PendingIdsForTest(), (std::vector<uint32_t>{3}));
  EXPECT_EQ(Buffer_CountLive(), 1);
}

TEST_F(ReliableUdp, APeerSilentForThirtySecondsIsLostAndOnlyItsPacketsAreDeleted) {
  RawPeer silent, other;
  int port = 0;
  const int32_t id = ReliableSocket(&port);
  Send(id, silent.port, "a");  // id 1, at 0 s
  FakeClockScope::Now() = 15 * kSecond;
  Send(id, other.port, "b");  // id 2
  FakeClockScope::Now() = 20 * kSecond;
  Send(id, silent.port, "c");  // id 3
  CaptureLog log;
  // Frames every 100 ms: the resends go on, one a frame, up to the limit.
  for (; FakeClockScope::Now() < 30 * kSecond; FakeClockScope::Now() += kSecond / 10) Network_Update();
  // The last update ran at 29.9 s, so the limit has not been reached yet.
  EXPECT_EQ(Reliable_PendingIdsForTest().size(), 3u) << "30 s after the first send is not yet past it";
  // The two first sends count too. "a" goes again at about 20.0, 23.1, 26.2 and 29.3 s and "c"
  // three times from about 23.2 s, which makes nine.
  EXPECT_GT(silent.Drain().size(), 8u);
  // Past the limit, the lost peer's oldest packet is given up at its next turn, within a resend time.
  for (; FakeClockScope::Now() < 34 * kSecond; FakeClockScope::Now() += kSecond / 10) Network_Update();
  // Id 3 goes together with id 1 although it was first sent at 20 s: the loss is decided for the
  // peer and takes all its packets, not just the one that ran out of time.
  EXPECT_EQ(Reliable_PendingIdsForTest(), (std::vector<uint32_t>{2}));
  EXPECT_EQ(Buffer_CountLive(), 1);
  const std::string lost = "RELY: no acknowledgement from 127.0.0.1:" + std::to_string(silent.port) +
                           " in 30 seconds, peer lost, 2 packets deleted\n";
  EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), lost), 1) << "logged once";
  // Clears the resends made between 30 s and the loss, which would otherwise be taken for later
  // ones.
  silent.Drain();
  // Eighty frames bring the clock from 34 to 42 s. That is 27 s after "b" was first sent, so the
  // other peer is still inside its own limit and must go on getting resends.
  for (int frame = 0; frame < 80; ++frame, FakeClockScope::Now() += kSecond / 10) Network_Update();
  EXPECT_TRUE(silent.Drain().empty()) << "nothing more goes to the lost peer";
  EXPECT_FALSE(other.Drain().empty()) << "the other peer's packet is still resent";
}

TEST_F(ReliableUdp, AfterASecondTheReceiverAcknowledgesEveryNewIdOnceAndNeverADuplicate) {
  RawPeer peer;
  int port = 0;
  ReliableSocket(&port);
  for (uint32_t id : {5, 6, 7}) peer.Send(port, Packet(RELIABLE_DATA, {id}, "p"));
  Network_Update();
  EXPECT_EQ(Delivered().size(), 3u);

  FakeClockScope::Now() = kSecond;
  Network_Update();
  EXPECT_TRUE(peer.Drain().empty()) << "exactly 1.0 s is not yet due";
  FakeClockScope::Now() = kSecond + 2;
  Network_Update();
  std::vector<Bytes> got = peer.Drain();
  ASSERT_EQ(got.size(), 1u);
  const Bytes& ack = got[0];
  // 12 bytes of header and three ids of 4 bytes each.
  ASSERT_EQ(ack.size(), 24u);
  EXPECT_EQ(U32(ack, 0), PeerChecksum(ack));
  EXPECT_EQ(ack[4], RELIABLE_ACK);
  EXPECT_EQ(U32(ack, 8), 1u) << "the acknowledgement takes an id of its own";
  EXPECT_EQ((std::vector<uint32_t>{U32(ack, 12), U32(ack, 16), U32(ack, 20)}), (std::vector<uint32_t>{5, 6, 7}));
  EXPECT_EQ(Reliable_PendingIdsForTest(), (std::vector<uint32_t>{1})) << "acknowledgements are kept like data";

  CaptureLog log;
  // Id 6 has already been acknowledged, so this also shows that ids are remembered for the
  // duplicate check after their acknowledgement has gone out.
  peer.Send(port, Packet(RELIABLE_DATA, {6}, "p"));
  Network_Update();
  EXPECT_TRUE(Delivered().empty());
  EXPECT_EQ(log.lines.size(), 1u);
  // Nearly two seconds after the acknowledgement, so a new one would be due, but less than three,
  // so the kept one is not yet resent. Anything drained here could only come from the duplicate.
  FakeClockScope::Now() = 3 * kSecond;
  Network_Update();
  EXPECT_TRUE(peer.Drain().empty()) << "a duplicate is not acknowledged again";
}

TEST_F(ReliableUdp, A254thWaitingIdIsAcknowledgedAtOnce) {
  RawPeer peer;
  int port = 0;
  const int32_t id = ReliableSocket(&port);
  for (uint32_t n = 1; n <= 253; ++n) {
    const Bytes b = Packet(RELIABLE_DATA, {n});
    Reliable_Filter(id, b.data(), (int32_t)b.size(), "127.0.0.1", peer.port);
  }
  // The clock has not moved, so the one-second timer is out of play and the count of waiting ids
  // alone can set off the acknowledgement.
  EXPECT_TRUE(peer.Drain().empty());
  const Bytes last = Packet(RELIABLE_DATA, {254});
  Reliable_Filter(id, last.data(), (int32_t)last.size(), "127.0.0.1", peer.port);
  std::vector<Bytes> got = peer.Drain();
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].size(), 12u + 4 * 254);
  EXPECT_EQ(U32(got[0], 12), 1u);
  // Ids start at byte 12, so the last of 254 is at 12 + 4 * 253 = 1024 in a packet of 1028 bytes.
  EXPECT_EQ(U32(got[0], 12 + 4 * 253), 254u);
  // The ring wraps: the next 254 ids are acknowledged at once too, and only they.
  for (uint32_t n = 255; n <= 508; ++n) {
    const Bytes b = Packet(RELIABLE_DATA, {n});
    Reliable_Filter(id, b.data(), (int32_t)b.size(), "127.0.0.1", peer.port);
  }
  // 255 to 508 is again 254 ids. One packet starting at 255 shows that the first batch was cleared
  // when it was acknowledged. No update has run, so a resend of the first acknowledgement cannot
  // be mixed in.
  got = peer.Drain();
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].size(), 12u + 4 * 254);
  EXPECT_EQ(U32(got[0], 12), 255u);
  EXPECT_EQ(U32(got[0], 12 + 4 * 253), 508u);
}

TEST_F(ReliableUdp, PeerRecordsAreCappedAndIdleOnesFreed) {
  RawPeer peer;
  int port = 0;
  const int32_t id = ReliableSocket(&port);
  const Bytes b = Packet(RELIABLE_DATA, {1});
  Reliable_Filter(id, b.data(), (int32_t)b.size(), "127.0.0.1", peer.port);
  // Counts from 1 because the raw peer already has a record. The address stays the same and the
  // port changes, so the port is part of what tells peers apart, and id 1 is new for each of them.
  for (int32_t n = 1; n < kReliableMaxPeers; ++n) {
    // Each record is heard from one microsecond after the one before, which leaves the raw peer as
    // the oldest beyond doubt.
    FakeClockScope::Now() += 1;
    Reliable_Filter(id, b.data(), (int32_t)b.size(), "10.255.0.1", 10000 + n);
  }
  EXPECT_EQ(Reliable_PeerCountForTest(), kReliableMaxPeers);
  EXPECT_TRUE(peer.Drain().empty());
  // One more: the record heard from longest ago is acknowledged and makes room.
  Reliable_Filter(id, b.data(), (int32_t)b.size(), "10.255.0.2", 9);
  EXPECT_EQ(Reliable_PeerCountForTest(), kReliableMaxPeers);
  std::vector<Bytes> got = peer.Drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0][4], RELIABLE_ACK);
  EXPECT_EQ(U32(got[0], 12), 1u);

  // A minute of silence frees every record once its ids are acknowledged.
  FakeClockScope::Now() += 30 * kSecond;
  // The ids have waited well over a second, so this update acknowledges them, but 30 s of silence
  // is too short to free a record.
  Network_Update();
  EXPECT_EQ(Reliable_PeerCountForTest(), kReliableMaxPeers);
  // Now 61 s since the newest record was heard from, past the minute for all of them.
  FakeClockScope::Now() += 31 * kSecond;
  Network_Update();
  EXPECT_EQ(Reliable_PeerCountForTest(), 0);
}

TEST_F(ReliableUdp, TwoTableSocketsDeliverOnceAndStopResendingOnceAcknowledged) {
  int portA = 0, portB = 0;
  const int32_t a = ReliableSocket(&portA);
  ReliableSocket(&portB);
  EXPECT_EQ(Send(a, portB, "over"), 4);
  Network_Update();
  EXPECT_EQ(Delivered(), (std::vector<std::string>{"over"}));
  FakeClockScope::Now() = kSecond + 1;
  Network_Update();  // B acknowledges; A hears it in the next pump
  Network_Update();
  // Id 1 was A's data packet. B's acknowledgement got id 2, so ids are drawn from one counter that
  // the sockets share.
  EXPECT_EQ(Reliable_PendingIdsForTest(), (std::vector<uint32_t>{2})) << "only B's acknowledgement waits";
  // B's acknowledgement, unacknowledged for three seconds, comes again and A acknowledges it.
  CaptureLog log;
  FakeClockScope::Now() = 5 * kSecond;
  // The clock stays at 5 s for all three frames. B's packet 2 is sent again, A acknowledges it
  // with id 3, and B answers that with id 4 at once. The one-second wait therefore does not start
  // when an id arrives: B's last acknowledgement was about four seconds ago.
  for (int frame = 0; frame < 3; ++frame) Network_Update();
  EXPECT_TRUE(Delivered().empty());
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Already received packet 2 from 127.0.0.1:" + std::to_string(portB) + "\n"}));
  // Idle peers go on acknowledging each other's acknowledgements: A's of 2 drew B's, id 4.
  EXPECT_EQ(Reliable_PendingIdsForTest(), (std::vector<uint32_t>{4}));
}

// A peer written from the byte layout alone: it checks the runner's data packet with zlib,
// acknowledges it, sends a plain packet with its verdict, a packet of unknown kind and a data
// packet, then checks the runner's acknowledgement of its two ids and answers with a verdict.
constexpr char kPeer[] = R"(
import socket, struct, sys, zlib
def seal(body):
    return struct.pack("<I", zlib.crc32(body) ^ 0xFFFFFFFF) + body
def plain(text):
    return seal(struct.pack("<B3x", 0) + text.encode())
def verdict(ok, what):
    return plain(what + (":ok" if ok else ":bad"))
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 0))
s.settimeout(10)
print("listening on 127.0.0.1:%d" % s.getsockname()[1], file=sys.stderr, flush=True)
runner = ("127.0.0.1", int(sys.argv[1]))
p, _ = s.recvfrom(65536)
crc, kind, zeros, pid = struct.unpack("<IB3sI", p[:12])
ok = crc == zlib.crc32(p[4:]) ^ 0xFFFFFFFF and kind == 1 and zeros == b"\0\0\0" and p[12:] == b"hello"
s.sendto(seal(struct.pack("<B3xII", 2, 500, pid)), runner)
s.sendto(verdict(ok, "data"), runner)
s.sendto(seal(struct.pack("<B3xI", 3, 499)), runner)
s.sendto(seal(struct.pack("<B3xI", 1, 501) + b"peer"), runner)
a, _ = s.recvfrom(65536)
crc, kind, aid = struct.unpack("<IB3xI", a[:12])
ids = list(struct.unpack("<%dI" % ((len(a) - 12) // 4), a[12:]))
ok = crc == zlib.crc32(a[4:]) ^ 0xFFFFFFFF and kind == 2 and ids == [500, 501]
s.sendto(seal(struct.pack("<B3xII", 2, 502, aid)), runner)
s.sendto(verdict(ok, "ack"), runner)
)";

TEST_F(ReliableUdp, APythonPeerReadsAndWritesTheLayout) {
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no python3";
  int port = 0;
  const int32_t id = ReliableSocket(&port);
  // The script binds to a port of its own and prints it, so the runner's port is handed over as an
  // argument and the peer's is read from its output before anything is sent.
  TestSupport::ListeningPeer peer({"/usr/bin/python3", "-c", kPeer, std::to_string(port)});
  ASSERT_TRUE(peer.Ready());
  CaptureLog log;
  EXPECT_EQ(Send(id, peer.Port(), "hello"), 5);
  std::vector<std::string> delivered;
  // Pump until the peer's four packets are in: the sent packet is acknowledged by then.
  auto pumpUntil = [&](size_t count) {
    // Gives up after about ten seconds. The count is the total of payloads so far, not the number
    // of new ones, because delivered keeps growing between calls.
    for (int tries = 0; tries < 1000 && delivered.size() < count; ++tries) {
      // The peer is a separate process and needs real time. The test clock stands still meanwhile,
      // so waiting here cannot set off a resend or an acknowledgement.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      Network_Update();
      for (std::string& d : Delivered()) delivered.push_back(std::move(d));
    }
  };
  // Four packets come in but two are delivered: the acknowledgement is used up by the filter and
  // the unknown kind is refused. "peer" is sent last, so the other three have been handled once it
  // is in.
  pumpUntil(2);
  EXPECT_EQ(delivered, (std::vector<std::string>{"data:ok", "peer"}));
  EXPECT_TRUE(Reliable_PendingIdsForTest().empty()) << "the peer's acknowledgement removed the data packet";
  const std::string from = "127.0.0.1:" + std::to_string(peer.Port());
  EXPECT_EQ(log.lines, (std::vector<std::string>{"RELY: malformed packet from " + from + " (unknown type).  discarding!\n"}));

  // Just past one second, so the acknowledgement goes out. The script expects exactly 500 and 501
  // in it: its own acknowledgement's id counts like a data id, while 499, on the packet of unknown
  // kind, must be absent.
  FakeClockScope::Now() = kSecond + 1;
  pumpUntil(3);
  EXPECT_EQ(delivered.back(), "ack:ok");
  // The script acknowledges before it sends its verdict, so the kept packet is already gone when
  // "ack:ok" arrives.
  EXPECT_TRUE(Reliable_PendingIdsForTest().empty()) << "the peer acknowledged the acknowledgement";
}

}  // namespace
