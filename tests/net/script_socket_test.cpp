// The packet splitter, the WebSocket codec and the upgrade request reader over bytes the tests
// hand them, and the frames the encoder writes into one end of a socket pair.
#include "net/script_socket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "io/async_request.h"
#include "net/handshake.h"
#include "net/script_server.h"
#include "net/web_socket.h"
#include "support/console_capture.h"
#include "support/posted_events.h"

namespace script_socket_test {

namespace {

using Bytes = std::vector<uint8_t>;

// The length given to the header counts the payload only: "ab" announces 2 and makes 14 bytes with
// the 12 of the header.
Bytes Framed(const std::string& payload) {
  Bytes out(kPacketHeaderSize + payload.size());
  WritePacketHeader(out.data(), (uint32_t)payload.size());
  memcpy(out.data() + kPacketHeaderSize, payload.data(), payload.size());
  return out;
}

// Puts the parts end to end, as several packets or frames arrive when one read picks them all up.
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Builds a bare header with any values, even ones the real writer would not produce. The three
// words are little-endian: a length of 16 is stored as 10 00 00 00, and 0x80000000 as 00 00 00 80.
Bytes Header(uint32_t magic, uint32_t size, uint32_t length) {
  Bytes out(12);
  for (int i = 0; i < 4; ++i) {
    out[i] = (uint8_t)(magic >> (8 * i));
    out[4 + i] = (uint8_t)(size >> (8 * i));
    out[8 + i] = (uint8_t)(length >> (8 * i));
  }
  return out;
}

// Every read through the splitter: the packets found, or "refused" when it gave up. A framed
// socket is one connected with the greeting exchange.
std::vector<std::string> Split(const std::vector<Bytes>& reads, bool framed = false) {
  // One socket serves all the reads, since it is where the splitter keeps the start of a packet
  // until the rest arrives.
  kxSocket socket;
  socket.m_handshakeWanted = framed;
  std::vector<std::string> found;
  // The copy is gone when the pass ends, so bytes a later read needs must have been stored in the
  // socket, not just pointed at.
  for (Bytes read : reads) {
    const uint8_t* cursor = read.data();
    const uint8_t* end = read.data() + read.size();
    const uint8_t* packet = nullptr;
    int32_t length = 0;
    for (;;) {
      // The cursor and the end both go in by address, because the splitter may move either. The
      // loop asks again until it says NONE, as one read can hold several packets.
      const SplitResult result = SplitPacket(&socket, &cursor, &end, &packet, &length);
      if (result == SPLIT_NONE) break;
      // A refusal replaces the whole result, so packets found before it do not show.
      if (result == SPLIT_REFUSED) return {"refused"};
      found.emplace_back(reinterpret_cast<const char*>(packet), (size_t)length);
    }
  }
  return found;
}

// Built from iterators, so the zero bytes inside headers are kept and do not end the text.
std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(ScriptSocketSplit, CutsReadsIntoPacketsByTheirHeaders) {
  const Bytes one = Framed("ab"), two = Framed("cde"), long4 = Framed("wxyz");
  // The packets take 14, 15 and 16 bytes, 45 in all, with headers at 0 to 11, 14 to 25 and 29 to
  // 40. The cuts at 10, 20 and 30 in the last case therefore each fall inside a header.
  const Bytes pieces = Join({one, two, long4});
  // Packets are expected with their headers still on. A debugger header announces the whole
  // packet, so 16 means 12 bytes of header and 4 of payload, and 15 is refused. The refused cases
  // hold a header alone, so the announced length must be judged before any payload arrives. Six
  // bytes of a header pass as raw data on a plain socket but wait for the rest on a framed one.
  struct Case {
    const char* name;
    std::vector<Bytes> reads;
    std::vector<std::string> packets;
    bool framed = false;
  } cases[] = {
      {"two framed in one read", {Join({one, two})}, {AsText(one), AsText(two)}},
      {"one framed in three reads", {Bytes(long4.begin(), long4.begin() + 13), Bytes(1, 'x'), Text("yz")}, {AsText(long4)}},
      {"raw bytes", {Text("hello")}, {"hello"}},
      {"a first read under 12 bytes is raw", {Bytes(one.begin(), one.begin() + 6)}, {AsText(Bytes(one.begin(), one.begin() + 6))}},
      {"debugger header announcing 0", {Header(kDebugPacketMagic, kDebugPacketHeaderSize, 0)}, {"refused"}},
      {"debugger header announcing 15", {Header(kDebugPacketMagic, kDebugPacketHeaderSize, 15)}, {"refused"}},
      {"debugger header announcing 2^31", {Header(kDebugPacketMagic, kDebugPacketHeaderSize, 0x80000000u)}, {"refused"}},
      {"framed header announcing over the cap", {Header(kPacketMagic, kPacketHeaderSize, (uint32_t)kNetworkMaxPacket + 1)}, {"refused"}},
      {"debugger packet of 16 whole", {Join({Header(kDebugPacketMagic, kDebugPacketHeaderSize, 16), Text("abcd")})},
       {AsText(Join({Header(kDebugPacketMagic, kDebugPacketHeaderSize, 16), Text("abcd")}))}},
      {"framed: a header cut at 6 bytes waits", {Bytes(one.begin(), one.begin() + 6), Bytes(one.begin() + 6, one.end())},
       {AsText(one)}, true},
      {"framed: 10-byte pieces", {Bytes(pieces.begin(), pieces.begin() + 10), Bytes(pieces.begin() + 10, pieces.begin() + 20),
                                  Bytes(pieces.begin() + 20, pieces.begin() + 30), Bytes(pieces.begin() + 30, pieces.end())},
       {AsText(one), AsText(two), AsText(long4)}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(Split(c.reads, c.framed), c.packets) << c.name;
}

TEST(ScriptSocketWebSocket, AnswersTheRfcAcceptVector) {
  // A SHA-1 digest of 20 bytes becomes 28 base64 characters, and one more byte holds the closing
  // zero.
  char accept[29];
  const char key[] = "dGhlIHNhbXBsZSBub25jZQ==";
  WebSocket_AcceptValue(key, strlen(key), accept);
  EXPECT_STREQ(accept, "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

// Frames written by a server socket into one end of a pair, read back whole from the other.
class ScriptSocketFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, m_pair), 0);
    // The same thread writes a frame and then reads it back, so the frame has to fit into the
    // kernel's buffers or the write could not finish.
    int size = 1 << 20;
    setsockopt(m_pair[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt(m_pair[1], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    m_socket.m_descriptor = m_pair[0];
    m_socket.m_type = kSocketTypeWebSocket;
    m_socket.m_state = SOCKET_STATE_CONNECTED;
    // An owning server makes this the server's side of a connection, whose frames go out unmasked.
    m_socket.m_owner = &m_server;
  }
  // Closes the reading end only; the other end was handed to m_socket.
  void TearDown() override { close(m_pair[1]); }
  // Blocks until count bytes are there, since the other end stays open. Ask for exactly what the
  // test expects: a shorter frame would hang the test rather than fail it.
  Bytes ReadBack(size_t count) {
    Bytes out(count);
    size_t got = 0;
    while (got < count) {
      const ssize_t n = read(m_pair[1], out.data() + got, count - got);
      if (n <= 0) break;
      got += (size_t)n;
    }
    out.resize(got);
    return out;
  }
  int m_pair[2] = {-1, -1};
  // Declared before m_socket and so destroyed after it, which keeps the m_owner pointer valid for
  // the socket's whole life.
  kxServer m_server{true};
  kxSocket m_socket;
};

TEST_F(ScriptSocketFrames, A70000ByteMessageUsesTheLongLengthForm) {
  Bytes message(70000, 0x5A);
  // The result counts the frame's header too: 2 bytes, 8 of length and no mask key make 10 on top
  // of the 70000.
  ASSERT_EQ(SendWebSocket(&m_socket, message.data(), (int32_t)message.size(), false), 70010);
  const Bytes frame = ReadBack(70010);
  ASSERT_EQ(frame.size(), 70010u);
  EXPECT_EQ(frame[0], 0x82);
  // 127 says that eight length bytes follow; the mask bit, 0x80, is not set.
  EXPECT_EQ(frame[1], 127);
  // The length is big-endian: 1 * 65536 + 17 * 256 + 112 = 70000.
  EXPECT_EQ(Bytes(frame.begin() + 2, frame.begin() + 10), (Bytes{0, 0, 0, 0, 0, 1, 17, 112}));
}

// Decodes the bytes as one read of the socket; the messages, or "refused".
std::vector<std::string> Decode(kxSocket* socket, Bytes bytes) {
  // These pointers last for this call only, so whatever the decoder needs from an unfinished frame
  // must be in the socket before it returns WS_NONE.
  const uint8_t* cursor = bytes.data();
  const uint8_t* end = bytes.data() + bytes.size();
  std::vector<std::string> found;
  for (;;) {
    const uint8_t* message = nullptr;
    int32_t length = 0;
    const WsDecodeResult result = DecodeWebSocket(socket, &cursor, &end, &message, &length);
    if (result == WS_NONE) return found;
    if (result == WS_REFUSED) return {"refused"};
    found.emplace_back(reinterpret_cast<const char*>(message), (size_t)length);
  }
}

// Encodes one frame as a peer would. The first byte is taken as given, final bit and opcode
// together, so callers can also build fragments, control frames and reserved opcodes.
Bytes Frame(uint8_t first, const std::string& payload, bool masked) {
  Bytes out{first};
  const size_t n = payload.size();
  const uint8_t mask = masked ? 0x80 : 0;
  // The shortest length form that fits is used: 125 bytes take one length byte, 126 bytes become
  // 126, 0, 126, and 65536 is the first size to need eight bytes. The cases at 125, 126, 65535 and
  // 65536 sit on both sides of these limits.
  if (n <= 125) {
    out.push_back((uint8_t)(mask | n));
  } else if (n <= 0xFFFF) {
    out.insert(out.end(), {(uint8_t)(mask | 126), (uint8_t)(n >> 8), (uint8_t)n});
  } else {
    out.push_back((uint8_t)(mask | 127));
    // Highest byte first, so 65536 goes out as 0, 0, 0, 0, 0, 1, 0, 0.
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back((uint8_t)((uint64_t)n >> shift));
  }
  const uint8_t key[4] = {1, 2, 3, 4};
  if (masked) out.insert(out.end(), key, key + 4);
  // Byte i is XORed with key byte i % 4: "hi" (68 69) goes out as 69 6B. Without a mask the XOR is
  // with 0 and changes nothing.
  for (size_t i = 0; i < n; ++i) out.push_back((uint8_t)payload[i] ^ (masked ? key[i % 4] : 0));
  return out;
}

// A message of `total` bytes of 'm' sent as masked 64 KiB fragments.
Bytes Fragments(size_t total) {
  constexpr size_t kFragment = 64 * 1024;
  Bytes out;
  for (size_t at = 0; at < total; at += kFragment) {
    // Only the first fragment names the type, binary; the later ones carry opcode 0, which
    // continues the message.
    const uint8_t opcode = at == 0 ? 0x02 : 0x00;
    // The final bit goes on the fragment that reaches the total. 1 MiB makes exactly 16 frames,
    // and the sixteenth, starting at 983040, ends the message with no empty frame behind it.
    const uint8_t final = at + kFragment >= total ? 0x80 : 0x00;
    const Bytes frame = Frame(opcode | final, std::string(std::min(kFragment, total - at), 'm'), true);
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

TEST_F(ScriptSocketFrames, DecodesTheFramesOfThePeer) {
  const std::string b125(125, 'a'), b126(126, 'b'), b65535(65535, 'c'), b65536(65536, 'd');
  // An empty list of messages means the read ended without a refusal, and the good frame behind
  // the reserved opcode or the close is not delivered. The frame over the cap announces 0x04000001
  // bytes, 64 MiB and one, and is refused on its ten header bytes alone.
  struct Case {
    const char* name;
    Bytes bytes;
    std::vector<std::string> messages;
  } cases[] = {
      {"1: empty binary", Frame(0x82, "", true), {""}},
      {"1: 125 bytes", Frame(0x82, b125, true), {b125}},
      {"1: 126 bytes", Frame(0x82, b126, true), {b126}},
      {"1: 65535 bytes", Frame(0x82, b65535, true), {b65535}},
      {"1: 65536 bytes", Frame(0x82, b65536, true), {b65536}},
      {"1: text frames are messages too", Frame(0x81, "hi", true), {"hi"}},
      {"2: a ping is answered and consumed", Join({Frame(0x89, "", true), Frame(0x82, "x", true)}), {"x"}},
      {"2: an unsolicited pong is ignored", Join({Frame(0x8A, "p", true), Frame(0x82, "y", true)}), {"y"}},
      {"4: a reserved opcode ends the read", Join({Frame(0x83, "r", true), Frame(0x82, "z", true)}), {}},
      {"5: three fragments make one message",
       Join({Frame(0x02, "ab", true), Frame(0x00, "cd", true), Frame(0x80, "ef", true)}), {"abcdef"}},
      {"5: a ping between fragments",
       Join({Frame(0x02, "ab", true), Frame(0x89, "pp", true), Frame(0x80, "cd", true)}), {"abcd"}},
      {"9: a 1 MiB message in 64 KiB frames", Fragments(1 << 20), {std::string(1 << 20, 'm')}},
      {"9: a 16 MiB message in 64 KiB frames", Fragments(16 << 20), {std::string(16 << 20, 'm')}},
      {"close ends the read and is not answered", Join({Frame(0x88, "\x03\xe8", true), Frame(0x82, "w", true)}), {}},
      {"a frame over the cap is refused", Bytes{0x82, 127, 0, 0, 0, 0, 0x04, 0, 0, 1}, {"refused"}},
  };
  // Categories 3 (reserved bits), 6 (UTF-8), 7 (close handshake), 12 and 13 (compression) are
  // not checked or offered: reserved bits and text are passed on as they stand.
  for (const Case& c : cases) {
    // A new socket for each case, so that an unfinished frame or message of one case cannot leak
    // into the next.
    kxSocket socket;
    socket.m_type = kSocketTypeWebSocket;
    socket.m_state = SOCKET_STATE_CONNECTED;
    // Needed although the bytes are handed in directly, because a ping is answered by writing a
    // pong to the descriptor.
    socket.m_descriptor = m_pair[0];
    socket.m_owner = &m_server;
    EXPECT_EQ(Decode(&socket, c.bytes), c.messages) << c.name;
    // The descriptor is only borrowed from the fixture; taken away here so that the socket does
    // not close it for the cases that follow.
    socket.m_descriptor = -1;
  }
}

TEST_F(ScriptSocketFrames, APingIsAnsweredWithAPongOfTheSamePayload) {
  Decode(&m_socket, Frame(0x89, "hello", true));
  // 0x8A is a final frame with the pong opcode, and the length byte 5 has no mask bit: 2 + 5 = 7
  // bytes.
  EXPECT_EQ(ReadBack(7), (Bytes{0x8A, 5, 'h', 'e', 'l', 'l', 'o'}));
}

// A client's synchronous handshake reads over one end of the pair, the peer's bytes written
// into the other end first: whatever follows the message a read wants stays for the next read.
TEST_F(ScriptSocketFrames, TheSynchronousReadsKeepWhatFollowsTheMessageTheyWant) {
  // No owner is set, so this socket acts as the client and masks what it sends.
  kxSocket client;
  client.m_descriptor = m_pair[0];
  client.m_type = kSocketTypeWebSocket;
  AllocReceiveBuffer(&client, kScriptReceiveBufferSize);
  const Bytes greeting(kHandshakeGreeting, kHandshakeGreeting + kHandshakeGreetingSize);
  Bytes confirmation(kHandshakeConfirmSize);
  Packet_WriteU32(confirmation.data(), kHandshakeConfirmWords[0]);
  Packet_WriteU32(confirmation.data() + 4, kHandshakeConfirmWords[1]);
  // The third word of the confirmation is its own size in bytes.
  Packet_WriteU32(confirmation.data() + 8, (uint32_t)kHandshakeConfirmSize);
  const std::string response = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n";
  struct Case {
    const char* name;
    Bytes afterAnswer;  // what the peer sends once the greeting is answered
    Bytes withResponse;  // and behind the response and the greeting, in the same read
  } cases[] = {
      {"a ping before the confirmation, two messages behind it",
       Join({Frame(0x89, "ping", false), Frame(0x82, AsText(confirmation), false), Frame(0x82, AsText(Framed("first")), false),
             Frame(0x82, AsText(Framed("second")), false)}),
       {}},
      {"a masked confirmation",
       Join({Frame(0x82, AsText(confirmation), true), Frame(0x82, AsText(Framed("first")), false),
             Frame(0x82, AsText(Framed("second")), false)}),
       {}},
      {"the confirmation in the read of the greeting", {},
       Join({Frame(0x82, AsText(confirmation), false), Frame(0x82, AsText(Framed("first")), false),
             Frame(0x82, AsText(Framed("second")), false)})},
  };
  for (const Case& c : cases) {
    // Drops events left from an earlier case, so that only this case's deliveries are counted
    // below.
    TakePostedEvents();
    // The client is shared by all the cases, so bytes it still carries from the last one are
    // discarded first.
    client.m_carryLength = 0;
    // Written in one piece, so a single read can pick up the response, the greeting and whatever
    // the case puts behind them.
    const Bytes first = Join({Text(response), Frame(0x82, AsText(greeting), false), c.withResponse});
    ASSERT_EQ(write(m_pair[1], first.data(), first.size()), (ssize_t)first.size());
    // The 2 goes with a greeting found right behind the response and already answered: the next
    // line reads that answer with no other call to the client between.
    ASSERT_EQ(ReadWebSocketUpgradeResponse(&client, 1000, true), 2) << c.name;
    // 2 bytes of frame header, 4 of mask key, then the answer.
    EXPECT_EQ(ReadBack(2 + 4 + kHandshakeAnswerSize).size(), (size_t)(2 + 4 + kHandshakeAnswerSize)) << "the answer";
    if (!c.afterAnswer.empty()) ASSERT_EQ(write(m_pair[1], c.afterAnswer.data(), c.afterAnswer.size()), (ssize_t)c.afterAnswer.size());
    const uint8_t* data = nullptr;
    // Must return the confirmation alone. A ping in front of it is passed over, and the messages
    // behind it stay with the client, not in the caller's data.
    ASSERT_EQ(ReadSync(&client, 1000, kHandshakeConfirmSize, &data), kHandshakeConfirmSize) << c.name;
    EXPECT_EQ(Bytes(data, data + kHandshakeConfirmSize), confirmation) << c.name;
    // No new bytes arrive from here on. The two messages may already have left the descriptor with
    // the confirmation, so the polls have to deliver them from what the client kept.
    for (int poll = 0; poll < 3; ++poll) ReceiveStream(&client, nullptr);
    std::vector<std::string> delivered;
    // Only events with a size carry received data; others are passed over.
    for (const PostedEventSeen& e : TakePostedEvents())
      if (e.numbers.count("size")) delivered.emplace_back(e.buffer.begin(), e.buffer.end());
    // Delivered data comes without the 12-byte packet header, and in the order sent.
    EXPECT_EQ(delivered, (std::vector<std::string>{"first", "second"})) << c.name;
    uint8_t rest[256];
    // Empties the test's end without blocking, for instance of the pong sent for the ping, so that
    // the next case's ReadBack starts at its own answer.
    while (recv(m_pair[1], rest, sizeof rest, MSG_DONTWAIT) > 0) {
    }
  }
  // The same end of the pair also belongs to m_socket, so this client must not close it.
  client.m_descriptor = -1;
  // The fixture's TearDown does not free the requests made by the deliveries, so it is done here.
  AsyncRequest_FreeAll();
}

TEST_F(ScriptSocketFrames, AFrameSplitOverReadsIsKeptUntilWhole) {
  // The frame takes 2 + 4 + 6 = 12 bytes. The cut after 5 falls inside the mask key, so not even
  // the frame's header is whole in the first read.
  const Bytes frame = Frame(0x82, "abcdef", true);
  EXPECT_EQ(Decode(&m_socket, Bytes(frame.begin(), frame.begin() + 5)), std::vector<std::string>{});
  EXPECT_EQ(Decode(&m_socket, Bytes(frame.begin() + 5, frame.end())), std::vector<std::string>{"abcdef"});
}

}  // namespace

namespace {

// What a raw WebSocket server makes of one upgrade request: "upgraded", or the reason logged
// when the client was dropped (its entry freed with it); the console's text into *logged.
std::string Upgrade(const std::string& request, std::string* logged = nullptr) {
  CaptureLog log;
  kxServer server(true);
  server.m_type = kSocketTypeWebSocket;
  const int32_t id = SocketTable_Alloc();
  // Allocated on the heap because the table entry owns it and deletes it when the client is
  // dropped.
  auto* client = new kxSocket();
  client->m_type = kSocketTypeWebSocket;
  client->m_state = SOCKET_STATE_UPGRADE;
  client->m_owner = &server;
  client->m_id = id;
  g_SocketTable[id].socket = client;
  g_SocketTable[id].acceptedClient = true;
  // After a false result the client may already be gone, so only the table and the log are looked
  // at from here on.
  const bool kept = AcceptWebSocketUpgrade(&server, client, reinterpret_cast<const uint8_t*>(request.data()),
                                           (int32_t)request.size());
  // A drop that logs no reason leaves the outcome empty, which matches none of the cases.
  std::string outcome = kept ? "upgraded" : "";
  for (const std::string& line : log.lines) {
    const size_t open = line.find("WS handshake failed (");
    // 21 is the length of the text searched for, and the reason runs up to the last ')' of the
    // line, so it may contain brackets itself.
    if (open != std::string::npos) outcome = line.substr(open + 21, line.rfind(')') - open - 21);
  }
  // The entry must be in use exactly when the client was kept; any mismatch is added to the
  // outcome and fails the comparison.
  if (kept != g_SocketTable[id].used) outcome += " (entry kept wrongly)";
  // Frees a client that was kept. It has to happen before the server, a local that the client
  // points to, goes out of scope.
  FreeSocket(id);
  AsyncRequest_FreeAll();
  if (logged)
    for (const std::string& line : log.lines) *logged += line;
  return outcome;
}

TEST(ScriptSocketUpgrade, ReadsTheRequestLineByLine) {
  const std::string key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
  // The accepted cases cover both line endings, CR LF and a bare LF, and a Connection value that
  // lists Upgrade among others. Where Upgrade stands on the line after an empty Connection, it
  // must not be taken as the value.
  struct Case {
    const char* name;
    std::string request;
    std::string outcome;
  } cases[] = {
      {"a whole request", "GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" + key + "\r\n", "upgraded"},
      {"names in any case, values after any blanks", "GET / HTTP/1.1\nupgrade:websocket\nCONNECTION:   keep-alive, Upgrade\nsec-websocket-key: k\n\n", "upgraded"},
      {"no Connection: Upgrade", "GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: keep-alive\r\n" + key, "'Connection' does not contain 'Upgrade'"},
      {"Connection missing", "GET / HTTP/1.1\r\nUpgrade: websocket\r\n" + key, "'Connection' was not sent"},
      {"Upgrade of another protocol", "GET / HTTP/1.1\r\nConnection: Upgrade\r\nUpgrade: h2c\r\n" + key, "'Upgrade' is not 'websocket'"},
      {"no key", "GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n", "'Sec-WebSocket-Key' was not sent"},
      {"a value never runs past its line", "GET / HTTP/1.1\r\nConnection:\r\nUpgrade\r\nUpgrade: websocket\r\n" + key, "'Connection' does not contain 'Upgrade'"},
      {"not a GET", "POST / HTTP/1.1\r\n\r\n", "first packet isn't a HTTP request"},
      {"three bytes", "GET", "first packet isn't a HTTP request"},
  };
  for (const Case& c : cases) EXPECT_EQ(Upgrade(c.request), c.outcome) << c.name;
}

// A refused request is shown byte by byte, a long one by its first bytes and its length only:
// a client sending garbage must not fill the console.
TEST(ScriptSocketUpgrade, ARefusedRequestIsShownByItsFirstBytesOnly) {
  std::string garbage(5000, '\0');
  // The bytes run 1, 8, 15 and so on, shown as 01 08 0f. Because 7 is odd, every byte value turns
  // up within 256 bytes, and the first is no 'G', so the request is refused at its start.
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = (char)(i * 7 + 1);
  struct Case {
    const char* name;
    std::string request;
    // Printable bytes are shown as themselves and others as two hex digits, each after a blank:
    // "POST" and a byte 1 give " P O S T 01".
    std::string starts, ends;  // the request data line
  } cases[] = {
      {"a short request, whole", "POST\x01", "Request data: P O S T 01\n", " P O S T 01\n"},
      {"5000 bytes of garbage", garbage, "Request data: 01 08 0f", " ... (5000 bytes in all)\n"},
  };
  for (const Case& c : cases) {
    std::string logged;
    EXPECT_EQ(Upgrade(c.request, &logged), "first packet isn't a HTTP request") << c.name;
    const size_t at = logged.find("Request data:");
    ASSERT_NE(at, std::string::npos) << c.name;
    // Runs to the end of everything logged, so the check of the ending also shows that nothing
    // follows the data line.
    const std::string line = logged.substr(at);
    // At no less than two characters a byte, all 5000 would take over 10000, so the limit holds
    // only if the request is cut short.
    EXPECT_LE(line.size(), 1024u) << c.name << ": the console took " << line.size() << " bytes";
    EXPECT_EQ(line.substr(0, c.starts.size()), c.starts) << c.name;
    // The min keeps the start of the shown tail from wrapping below zero when the line has fewer
    // than 60 characters.
    EXPECT_TRUE(line.ends_with(c.ends)) << c.name << ": ..." << line.substr(line.size() - std::min<size_t>(line.size(), 60));
  }
}

}  // namespace

}  // namespace script_socket_test
