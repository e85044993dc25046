// The WebSocket upgrade on both sides and the frame codec.
#include "net/web_socket.h"

#include <strings.h>
#include <sys/random.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "net/handshake.h"
#include "net/kx_socket.h"
#include "net/script_server.h"
#include "net/script_socket.h"
#include "platform/checksum.h"
#include "platform/console.h"

namespace {

constexpr uint8_t kFinalBit = 0x80;
constexpr uint8_t kMaskBit = 0x80;
constexpr uint8_t kOpcodeMask = 0x0F;
constexpr uint8_t kOpContinuation = 0, kOpText = 1, kOpBinary = 2, kOpClose = 8, kOpPing = 9, kOpPong = 10;
constexpr int32_t kMediumLength = 126;  // a 16-bit length follows
constexpr int32_t kLongLength = 127;    // a 64-bit length follows
constexpr int32_t kMaskSize = 4;
// The longest frame header, 14 bytes: two fixed bytes, a 64-bit length and the mask key. It sizes
// the send scratch and sets how far carried bytes may exceed the largest payload.
constexpr int32_t kMaxHeader = 2 + 8 + kMaskSize;
constexpr int32_t kUpgradeResponseRead = 65536;
constexpr int32_t kKeyBytes = 16;
// Bytes of a refused request shown on the console: enough to tell what spoke, while a client
// sending megabytes of garbage cannot flood the log.
constexpr int32_t kRefusedRequestShown = 256;
constexpr char kStatus101[] = "HTTP/1.1 101";

// getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes on
// until the whole buffer is filled.
void RandomBytes(uint8_t* out, size_t count) {
  size_t got = 0;
  while (got < count) {
    const ssize_t n = getrandom(out + got, count - got, 0);
    if (n > 0) got += (size_t)n;
  }
}

// Builds one complete, final frame in m_send and sends it with a single call, so header and
// payload stay together. The result is what kxSocket_Send answers, counted with all headers, or -1
// for a negative length.
int SendFrame(kxSocket* socket, uint8_t opcode, const uint8_t* data, int32_t length, bool framed) {
  if (length < 0) return -1;
  if (Network_Tracing()) {
    g_pReleaseConsole->Output("WRI : ");
    HexDump(data, length);
  }
  const uint64_t n = (uint64_t)length + (framed ? kPacketHeaderSize : 0);
  // A socket without an owning server is the client side, and WebSocket requires clients to mask
  // their frames and servers not to.
  const bool masked = socket->m_owner == nullptr;
  std::vector<uint8_t>& out = socket->m_send;
  // The scratch only grows, so its size says nothing about this frame; the length sent is payload
  // + n.
  out.resize(std::max(out.size(), (size_t)(n + kMaxHeader)));
  size_t at = 0;
  out[at++] = (uint8_t)(kFinalBit | opcode);
  const uint8_t maskBit = masked ? kMaskBit : 0;
  // The shortest length form that fits is used. Five bytes with the packet header make n = 17,
  // written as 0x11, or 0x91 when masked. An unframed payload of 300 is written as 126 followed by
  // 01 2C.
  if (n <= 125) {
    out[at++] = (uint8_t)(maskBit | n);
  } else if (n <= 0xFFFF) {
    out[at++] = (uint8_t)(maskBit | kMediumLength);
    out[at++] = (uint8_t)(n >> 8);
    out[at++] = (uint8_t)n;
  } else {
    out[at++] = (uint8_t)(maskBit | kLongLength);
    for (int shift = 56; shift >= 0; shift -= 8) out[at++] = (uint8_t)(n >> shift);
  }
  uint8_t key[kMaskSize] = {};
  if (masked) {
    RandomBytes(key, sizeof key);
    memcpy(&out[at], key, sizeof key);
    at += sizeof key;
  }
  // Marked before the packet header is written: to WebSocket that header is part of the payload,
  // so it is counted in n and masked with the rest.
  const size_t payload = at;
  if (framed) {
    WritePacketHeader(&out[at], (uint32_t)length);
    at += kPacketHeaderSize;
  }
  if (length > 0) memcpy(&out[at], data, (size_t)length);
  if (masked)
    for (uint64_t i = 0; i < n; ++i) out[payload + i] ^= key[i % kMaskSize];
  return kxSocket_Send(socket, out.data(), (int)(payload + n));
}

// Keeps [cursor, end) for the next read.
bool Carry(kxSocket* socket, const uint8_t* cursor, const uint8_t* end) {
  const int64_t count = end - cursor;
  // A whole frame of the largest allowed payload still fits this limit, so more waiting bytes than
  // that cannot be one acceptable frame.
  if (count > kNetworkMaxPacket + kMaxHeader) return false;
  std::vector<uint8_t>& carry = socket->m_carry;
  // After a join in DecodeWebSocket the cursor points into m_carry itself. The rest is then moved
  // to the front with memmove, since the ranges may overlap, and without a resize, which could
  // invalidate the cursor.
  const bool inside = !carry.empty() && cursor >= carry.data() && cursor < carry.data() + carry.size();
  if (inside) {
    memmove(carry.data(), cursor, (size_t)count);
  } else {
    carry.resize(std::max(carry.size(), (size_t)count));
    memcpy(carry.data(), cursor, (size_t)count);
  }
  socket->m_carryLength = (int32_t)count;
  return true;
}

// Logs the reason, then takes the client off its server and frees its table entry, so callers must
// not go on using the client. With null data only the reason is logged.
void DropClient(kxServer* server, kxSocket* client, const char* reason, const uint8_t* data, int32_t length) {
  g_pReleaseConsole->Output("Socket(%d): WS handshake failed (%s).\n", client->m_id, reason);
  if (data) {
    std::string dump = "Request data:";
    char item[48];
    const int32_t shown = std::min(length, kRefusedRequestShown);
    for (int32_t i = 0; i < shown; ++i) {
      // Printable bytes appear as characters and the others as two hex digits, each after a space:
      // 48 69 0A is shown as " H i 0a".
      if (data[i] >= 0x20 && data[i] <= 0x7F)
        snprintf(item, sizeof item, " %c", data[i]);
      else
        snprintf(item, sizeof item, " %02x", data[i]);
      dump += item;
    }
    if (shown < length) {
      snprintf(item, sizeof item, " ... (%d bytes in all)", length);
      dump += item;
    }
    g_pReleaseConsole->Output("%s\n", dump.c_str());
  }
  RemoveClient(server, client);
  FreeSocketOf(client);
}

// Header names ignore case. The sizes are compared first because strncasecmp looks only at
// name.size() characters: without that check "Up" would pass for "Upgrade".
bool NameIs(std::string_view name, const char* wanted) {
  return name.size() == strlen(wanted) && strncasecmp(name.data(), wanted, name.size()) == 0;
}

}  // namespace

// Hashes the key followed by the protocol's GUID, without its terminating zero, and encodes the
// 20-byte digest in base64: 28 characters plus the terminator fill out exactly.
void WebSocket_AcceptValue(const char* key, size_t keyLength, char out[29]) {
  SHA1Context context;
  SHA1_Init(&context);
  SHA1_Update(&context, key, keyLength);
  SHA1_Update(&context, kWebSocketGuid, sizeof kWebSocketGuid - 1);
  SHA1_Result(&context);
  uint8_t digest[20];
  // Each hash word is written high byte first: 0x01020304 becomes 01 02 03 04.
  for (int i = 0; i < 5; ++i)
    for (int b = 0; b < 4; ++b) digest[i * 4 + b] = (uint8_t)(context.hash[i] >> (24 - 8 * b));
  Base64Encode(digest, sizeof digest, out, 29);
}

bool KeepWebSocketRest(kxSocket* socket, const uint8_t** message, int32_t length, const uint8_t* cursor,
                       const uint8_t* end) {
  // With nothing left over, no buffer is touched and the message stays where it is.
  if (cursor >= end) return true;
  std::vector<uint8_t>& carry = socket->m_carry;
  const bool inCarry = !carry.empty() && *message >= carry.data() && *message < carry.data() + carry.size();
  if (inCarry) {
    // Keeping the rest moves it to the front of the carry-over buffer, over the message.
    std::vector<uint8_t>& out = socket->m_messageOut;
    out.assign(*message, *message + length);
    *message = out.data();
  }
  return Carry(socket, cursor, end);
}

// Other socket types answer 0, so a caller need not check the type first.
int32_t WebSocketCarried(const kxSocket* socket) {
  return socket->m_type == kSocketTypeWebSocket ? socket->m_carryLength : 0;
}

int SendWebSocket(kxSocket* socket, const uint8_t* data, int32_t length, bool framed) {
  return SendFrame(socket, kOpBinary, data, length, framed);
}

void SendWebSocketUpgrade(kxSocket* socket, const char* host) {
  uint8_t nonce[kKeyBytes];
  RandomBytes(nonce, sizeof nonce);
  // Sixteen random bytes become 24 base64 characters, which fit here with their terminator.
  char key[32];
  Base64Encode(nonce, sizeof nonce, key, sizeof key);
  const std::string request = std::string("GET / HTTP/1.1\r\nHost: ") + host + ":" + std::to_string(socket->m_port) +
                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                              "\r\nSec-WebSocket-Version: 13\r\n\r\n";
  kxSocket_Send(socket, request.data(), (int)request.size());
}

// Answers 0 when the upgrade or the greeting failed and the socket was closed, 1 when the upgrade
// passed, and 2 when the server's greeting was also read and answered.
int ReadWebSocketUpgradeResponse(kxSocket* socket, int timeoutMs, bool handshake) {
  // The step is changed only around the read and put back at once, so the steps that follow see
  // the value the caller had set.
  const int32_t step = socket->m_handshakeStep;
  socket->m_handshakeStep = HANDSHAKE_UPGRADE;  // read as plain bytes
  const uint8_t* data = nullptr;
  const int got = ReadSync(socket, timeoutMs, kUpgradeResponseRead, &data);
  socket->m_handshakeStep = step;
  // The status text is 12 characters long, so a shorter answer is rejected before the comparison
  // could read past it.
  if (!data || got < 12 || memcmp(data, kStatus101, sizeof kStatus101 - 1) != 0) {
    kxSocket_Close(socket);
    return 0;
  }
  const std::string_view text(reinterpret_cast<const char*>(data), (size_t)got);
  const size_t blank = text.find("\r\n\r\n");
  if (blank == std::string_view::npos) return 1;
  // The server may send frames right behind its response, in the same read. They start after the
  // four bytes of the blank line and are decoded here, or they would be lost.
  const uint8_t* cursor = data + blank + 4;
  const uint8_t* end = data + got;
  const uint8_t* message = nullptr;
  int32_t length = 0;
  for (;;) {
    const WsDecodeResult decoded = DecodeWebSocket(socket, &cursor, &end, &message, &length);
    if (decoded != WS_MESSAGE) break;
    // During the handshake only the first message is taken, as the greeting. Outside it, the loop
    // hands each message to the scripts until no complete one is left.
    if (handshake) {
      // What came behind the greeting (the confirmation, data) is read by the next steps.
      if (!KeepWebSocketRest(socket, &message, length, cursor, end) || !AnswerGreeting(socket, 0, message, length)) {
        kxSocket_Close(socket);
        return 0;
      }
      return 2;
    }
    DeliverPacket(socket, length, message);
  }
  return 1;
}

// False means the client was dropped and its entry freed. True means the response was sent and the
// client's state has moved on from SOCKET_STATE_UPGRADE, so that DecodeWebSocket reads its next
// bytes as frames.
bool AcceptWebSocketUpgrade(kxServer* server, kxSocket* client, const uint8_t* data, int32_t length) {
  if (length <= 3 || memcmp(data, "GET", 3) != 0) {
    DropClient(server, client, "first packet isn't a HTTP request", data, length);
    return false;
  }
  const std::string_view request(reinterpret_cast<const char*>(data), (size_t)length);
  std::string_view key;
  bool haveKey = false, haveConnection = false, haveUpgrade = false;
  size_t at = 0;
  while (at < request.size()) {
    size_t lineEnd = request.find_first_of("\r\n", at);
    if (lineEnd == std::string_view::npos) lineEnd = request.size();
    const std::string_view line = request.substr(at, lineEnd - at);
    // Skips two bytes for CR LF and one for a lone CR or LF. When the last line has no ending,
    // this moves past the end and stops the loop.
    at = lineEnd + (request.compare(lineEnd, 2, "\r\n") == 0 ? 2 : 1);
    const size_t colon = line.find(':');
    // The request line "GET / HTTP/1.1" and blank lines have no colon and are passed over.
    if (colon == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    if (NameIs(name, "Sec-WebSocket-Key")) {
      // A view into the request bytes, not a copy, so it is good only while data is. If the header
      // is repeated, the last one counts.
      key = value;
      haveKey = true;
    } else if (NameIs(name, "Connection")) {
      // The value may be a list, so the word is searched for: "keep-alive, Upgrade" passes.
      if (value.find("Upgrade") == std::string_view::npos) {
        DropClient(server, client, "'Connection' does not contain 'Upgrade'", nullptr, 0);
        return false;
      }
      haveConnection = true;
    } else if (NameIs(name, "Upgrade")) {
      if (value.substr(0, 9) != "websocket") {
        DropClient(server, client, "'Upgrade' is not 'websocket'", nullptr, 0);
        return false;
      }
      haveUpgrade = true;
    }
  }
  // Only the first missing header is named, in the order key, Connection, Upgrade.
  const char* missing = !haveKey ? "'Sec-WebSocket-Key' was not sent"
                        : !haveConnection ? "'Connection' was not sent"
                        : !haveUpgrade ? "'Upgrade' was not sent"
                                       : nullptr;
  if (missing) {
    DropClient(server, client, missing, nullptr, 0);
    return false;
  }
  char accept[29];
  WebSocket_AcceptValue(key.data(), key.size(), accept);
  const std::string response = std::string(
                                   "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: "
                                   "Upgrade\r\nSec-WebSocket-Accept: ") +
                               accept + "\r\n\r\n";
  kxSocket_Send(client, response.data(), (int)response.size());
  g_pReleaseConsole->Output("Socket(%d): WebSocket handshake completed, switching to WS protocol.\n", client->m_id);
  // A raw server counts the client as connected now and tells the scripts. Otherwise the client
  // must first answer the greeting, and no connect event is posted here. The greeting goes out
  // after the HTTP response, because the client can read frames only once it has seen that
  // response.
  if (server->m_raw) {
    client->m_state = SOCKET_STATE_CONNECTED;
    PostNetworkConnect(server->m_id, client->m_id, client->m_port, client->m_peerPort, client->m_address, true);
  } else {
    client->m_state = SOCKET_STATE_ANSWER;
    SendWebSocket(client, reinterpret_cast<const uint8_t*>(kHandshakeGreeting), kHandshakeGreetingSize, false);
  }
  return true;
}

// Yields one message per call and moves the cursor past it, so callers repeat the call until it
// answers something other than WS_MESSAGE. The message points into the read bytes, m_carry or
// m_messageOut, so it must be used or copied before the next call or read. Pings are answered
// along the way.
WsDecodeResult DecodeWebSocket(kxSocket* socket, const uint8_t** cursor, const uint8_t** end, const uint8_t** message,
                               int32_t* length) {
  // Other socket types get all their bytes back as one message, and so does a client still waiting
  // for its upgrade, up to the blank line if there is one.
  if (socket->m_type != kSocketTypeWebSocket || socket->m_state == SOCKET_STATE_UPGRADE) {
    if (*cursor >= *end) return WS_NONE;
    int64_t size = *end - *cursor;
    if (socket->m_type == kSocketTypeWebSocket) {
      // The upgrade request ends at its blank line: frames the client sent behind it in the
      // same read are decoded once the request has been answered.
      const std::string_view bytes(reinterpret_cast<const char*>(*cursor), (size_t)size);
      const size_t blank = bytes.find("\r\n\r\n");
      if (blank != std::string_view::npos) size = (int64_t)blank + 4;
    }
    *message = *cursor;
    *length = (int32_t)size;
    *cursor += size;
    return WS_MESSAGE;
  }
  if (socket->m_carryLength > 0) {
    const int64_t joined = (int64_t)socket->m_carryLength + (*end - *cursor);
    if (joined > kNetworkMaxPacket + kMaxHeader) return WS_REFUSED;
    socket->m_carry.resize(std::max(socket->m_carry.size(), (size_t)joined));
    std::copy(*cursor, *end, socket->m_carry.begin() + socket->m_carryLength);
    // Cleared because the cursor now runs inside m_carry: on the next call a remaining length
    // would join the same bytes again. With 3 bytes carried and 10 read, decoding goes on over 13.
    socket->m_carryLength = 0;
    *cursor = socket->m_carry.data();
    *end = socket->m_carry.data() + joined;
  }
  while (*cursor < *end) {
    // The bytes are the socket's own buffers: unmasking writes to them.
    uint8_t* frame = const_cast<uint8_t*>(*cursor);
    const int64_t available = *end - *cursor;
    // Each break for missing bytes leaves the cursor at the frame's first byte, so the whole frame
    // is carried over and parsed again from its start.
    if (available < kWebSocketShortHeader) break;
    const uint8_t opcode = frame[0] & kOpcodeMask;
    const bool final = (frame[0] & kFinalBit) != 0;
    const bool masked = (frame[1] & kMaskBit) != 0;
    uint64_t n = frame[1] & 0x7F;
    int64_t header = kWebSocketShortHeader;
    if (n == kMediumLength) {
      if (available < 4) break;
      // Lengths are big-endian: 01 2C gives 300.
      n = (uint64_t)frame[2] << 8 | frame[3];
      header = 4;
    } else if (n == kLongLength) {
      if (available < 10) break;
      n = 0;
      for (int i = 0; i < 8; ++i) n = n << 8 | frame[2 + i];
      header = 10;
    }
    // Checked before n is used in signed arithmetic: a 64-bit length from the peer could turn
    // negative in the cast below and pass for a complete frame.
    if (n > (uint64_t)kNetworkMaxPacket) {
      g_pReleaseConsole->Output("Socket(%d): WebSocket frame of %llu bytes refused\n", socket->m_id, (unsigned long long)n);
      return WS_REFUSED;
    }
    // Taken before the header size grows by the key, so it points at the key and not at the
    // payload.
    const uint8_t* key = frame + header;
    if (masked) header += kMaskSize;
    // The frame must be complete before it is unmasked. Unmasking changes the buffer, and a partly
    // unmasked frame that was carried over would be XORed a second time, which scrambles it again.
    if (available < header + (int64_t)n) break;
    uint8_t* payload = frame + header;
    if (masked)
      for (uint64_t i = 0; i < n; ++i) payload[i] ^= key[i % kMaskSize];
    *cursor += header + (int64_t)n;
    const int32_t size = (int32_t)n;
    switch (opcode) {
      case kOpContinuation:
      case kOpText:
      case kOpBinary:
        // A message in a single frame is handed out in place, without a copy.
        if (final && opcode != kOpContinuation) {
          *message = payload;
          *length = size;
          return WS_MESSAGE;
        }
        // A text or binary frame that isn't final starts a new message, so whatever an unfinished
        // one had gathered is discarded. Continuations append.
        if (opcode != kOpContinuation) socket->m_message.clear();
        // Each fragment passed the frame limit on its own; this bounds their sum.
        if ((int64_t)socket->m_message.size() + size > kNetworkMaxPacket) {
          g_pReleaseConsole->Output("Socket(%d): WebSocket message too long\n", socket->m_id);
          return WS_REFUSED;
        }
        socket->m_message.insert(socket->m_message.end(), payload, payload + size);
        if (final) {
          // The swap keeps the finished message in m_messageOut while m_message is free to gather
          // the next fragments.
          socket->m_messageOut.swap(socket->m_message);
          socket->m_message.clear();
          *message = socket->m_messageOut.data();
          *length = (int32_t)socket->m_messageOut.size();
          return WS_MESSAGE;
        }
        break;
      case kOpClose:
        // The close code is optional and comes high byte first: 03 E8 is logged as 1000.
        if (size >= 2)
          g_pReleaseConsole->Output("Socket(%d): Connection closed, error code %d.\n", socket->m_id,
                                    payload[0] << 8 | payload[1]);
        else
          g_pReleaseConsole->Output("Socket(%d): Connection closed, no error.\n", socket->m_id);
        *cursor = *end;
        return WS_NONE;
      case kOpPing:
        // The pong returns the ping's payload, already unmasked, without a packet header. It is
        // built in m_send, so neither the frame being read nor a half-gathered message is
        // disturbed.
        SendFrame(socket, kOpPong, payload, size, false);
        break;
      case kOpPong:
        break;
      default:
        g_pReleaseConsole->Output("Socket(%d): Unknown WebSocket opcode %d (header is 0x%x, length is %d)\n",
                                  socket->m_id, opcode, frame[0], (int)available);
        *cursor = *end;
        return WS_NONE;
    }
  }
  // What remains here is the start of an incomplete frame. It is stored for the next read and the
  // cursor goes to the end, so the caller sees everything as consumed.
  if (*cursor < *end && !Carry(socket, *cursor, *end)) return WS_REFUSED;
  *cursor = *end;
  return WS_NONE;
}
