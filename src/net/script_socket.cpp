// The script socket's receive, split, delivery and send paths.
#include "net/script_socket.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "buffer/buffer_table.h"
#include "net/kx_socket.h"
#include "net/reliable_udp.h"
#include "net/script_server.h"
#include "net/web_socket.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/run_options.h"

namespace {

constexpr int32_t kHexDumpRun = 16;

bool HasHeader(const uint8_t* at, int64_t available, uint32_t magic, uint32_t headerSize) {
  return available >= kPacketHeaderSize && Packet_ReadU32(at) == magic && Packet_ReadU32(at + 4) == headerSize;
}

// Whether a connection speaks in packets only: the greeting exchange was made on it (or its
// server greets its clients). A network may cut the stream anywhere, so a short rest there is
// the start of a header that waits for the next read, never raw bytes. A WebSocket message
// comes whole.
bool SpeaksPacketsOnly(const kxSocket* socket) {
  if (socket->m_type == kSocketTypeWebSocket) return false;
  if (socket->m_owner) return socket->m_owner->m_debugger || !socket->m_owner->m_raw;
  return socket->m_handshakeWanted;
}

// The bytes a packet at `at` needs, or -1 when it announces a length no packet may have; 0
// for raw bytes, which form a packet as they stand (unless only packets are spoken).
int64_t NeededLength(const kxSocket* socket, const uint8_t* at, int64_t available) {
  const bool framedOnly = SpeaksPacketsOnly(socket);
  // The client's answer to the greeting is the one message without a header.
  if (framedOnly && socket->m_state == SOCKET_STATE_ANSWER) return kHandshakeAnswerSize;
  if (framedOnly && available < kPacketHeaderSize) return kPacketHeaderSize;
  if (HasHeader(at, available, kPacketMagic, kPacketHeaderSize)) {
    const int64_t payload = Packet_ReadU32(at + 8);
    return payload > kNetworkMaxPacket ? -1 : kPacketHeaderSize + payload;
  }
  if (HasHeader(at, available, kDebugPacketMagic, kDebugPacketHeaderSize)) {
    const int64_t total = Packet_ReadU32(at + 8);
    // A debugger packet shorter than its own header could never be consumed.
    return total < 16 || total > kNetworkMaxPacket ? -1 : total;
  }
  return 0;
}

// Hands one packet on; false when the packet's handler dropped the socket.
bool HandOn(kxSocket* socket, kxServer* server, const uint8_t* packet, int32_t length) {
  if (server) return OnClientData(server, socket, packet, length);
  DeliverPacket(socket, length, packet);
  return true;
}

}  // namespace

uint32_t Packet_ReadU32(const uint8_t* at) {
  return (uint32_t)at[0] | (uint32_t)at[1] << 8 | (uint32_t)at[2] << 16 | (uint32_t)at[3] << 24;
}

void Packet_WriteU32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = (uint8_t)(value >> (8 * i));
}

bool Socket_IsDatagramType(int32_t type) { return type == kSocketTypeUdp || type == 4 || type == 5; }

int Socket_MakeDescriptor(kxSocket* socket, bool setup) {
  const int32_t type = socket->m_type;
  socket->m_type = Socket_IsDatagramType(type) ? kSocketTypeUdp : kSocketTypeTcp;
  int result = setup ? kxSocket_Setup(socket) : kxSocket_Create(socket);
  socket->m_type = type;
  if (result < 0 || socket->m_descriptor < 0) return -1;
  return socket->m_descriptor;
}

bool Network_Tracing() { return g_CmdOptions.networkDebug; }

void WritePacketHeader(uint8_t* out, uint32_t payloadLength) {
  Packet_WriteU32(out, kPacketMagic);
  Packet_WriteU32(out + 4, kPacketHeaderSize);
  Packet_WriteU32(out + 8, payloadLength);
}

void AllocReceiveBuffer(kxSocket* socket, int32_t size) {
  if (size <= socket->m_receiveSize) return;
  socket->m_receiveBuffers[0] = static_cast<uint8_t*>(
      MemoryManager::Realloc(socket->m_receiveBuffers[0], (uint64_t)size, __FILE__, __LINE__));
  socket->m_receiveSize = size;
}

void ReceiveDatagrams(kxSocket* socket) {
  if (!socket->m_receiveBuffers[0]) return;
  for (;;) {
    const int waiting = kxSocket_BytesAvailable(socket);
    if (waiting > socket->m_receiveSize) AllocReceiveBuffer(socket, socket->m_receiveSize + kDatagramGrowStep);
    if (waiting <= 0 && !socket->m_reliable) {  // an empty datagram reads as nothing waiting
      if (kxSocket_TakeEmptyDatagram(socket)) continue;
      return;
    }
    const char* from = nullptr;
    int port = 0;
    // A reliable socket takes an empty datagram too, for its filter to log: a receive that
    // does not wait finds nothing when nothing is there.
    const int flags = waiting > 0 ? 0 : MSG_DONTWAIT;
    const int got = kxSocket_RecvFrom(socket, socket->m_receiveBuffers[0], socket->m_receiveSize, flags, &from, &port);
    if (got < 0) return;
    snprintf(socket->m_address, sizeof socket->m_address, "%s", from ? from : "");
    socket->m_port = port;
    socket->m_peerPort = port;
    const uint8_t* datagram = socket->m_receiveBuffers[0];
    const uint8_t* payload = datagram;
    if (socket->m_reliable) payload = Reliable_Filter(socket->m_id, datagram, got, socket->m_address, port);
    if (payload) DeliverPacket(socket, (int32_t)(datagram + got - payload), payload);
  }
}

bool ReceiveStream(kxSocket* socket, kxServer* server) {
  const int waiting = kxSocket_BytesAvailable(socket);
  if (!socket->m_receiveBuffers[0]) return false;
  // A synchronous read may have left whole messages behind the one it wanted.
  const bool carried = WebSocketCarried(socket) > 0;
  if (waiting <= 0 && !carried) return false;
  int32_t got = 0;
  while (got < waiting) {
    const int available = kxSocket_BytesAvailable(socket);
    if (available <= 0) break;
    int32_t room = socket->m_receiveSize - got;
    if (available > room) {
      AllocReceiveBuffer(socket, socket->m_receiveSize + (available - room) + kStreamGrowSlack);
      room = socket->m_receiveSize - got;
    }
    const int read = kxSocket_Recv(socket, socket->m_receiveBuffers[0] + got, std::min(available, room), 0);
    if (read < 1) break;
    got += read;
  }
  if (got == 0 && !carried) return false;
  const uint8_t* cursor = socket->m_receiveBuffers[0];
  const uint8_t* end = cursor + got;
  // With nothing read, only carried-over messages keep the connection: at its end the peer's
  // unfinished frame must not hold the socket open poll after poll.
  bool decodedAny = got > 0;
  for (;;) {
    const uint8_t* message = nullptr;
    int32_t messageLength = 0;
    const WsDecodeResult decoded = DecodeWebSocket(socket, &cursor, &end, &message, &messageLength);
    if (decoded == WS_NONE) return decodedAny;
    decodedAny = true;
    if (decoded == WS_REFUSED) return false;
    const uint8_t* at = message;
    const uint8_t* stop = message + messageLength;
    const uint8_t* packet = nullptr;
    int32_t length = 0;
    for (;;) {
      const SplitResult result = SplitPacket(socket, &at, &stop, &packet, &length);
      if (result == SPLIT_NONE) break;
      if (result == SPLIT_REFUSED) {
        g_pReleaseConsole->Output("Socket(%d): packet length out of bounds, closing the connection\n", socket->m_id);
        return false;
      }
      if (!HandOn(socket, server, packet, length)) return true;
    }
  }
}

SplitResult SplitPacket(kxSocket* socket, const uint8_t** cursor, const uint8_t** end, const uint8_t** packet,
                        int32_t* length) {
  std::vector<uint8_t>& partial = socket->m_partial;
  if (socket->m_partialLength > 0) {
    const int64_t joined = (int64_t)socket->m_partialLength + (*end - *cursor);
    if (joined > kNetworkMaxPacket + kPacketHeaderSize) return SPLIT_REFUSED;
    partial.resize((size_t)joined);
    std::copy(*cursor, *end, partial.begin() + socket->m_partialLength);
    socket->m_partialLength = 0;
    *cursor = partial.data();
    *end = partial.data() + joined;
  }
  const int64_t available = *end - *cursor;
  if (available <= 0) return SPLIT_NONE;
  int64_t needed = NeededLength(socket, *cursor, available);
  if (needed < 0) return SPLIT_REFUSED;
  if (needed > available) {
    const bool inPartial = !partial.empty() && *cursor >= partial.data() && *cursor < partial.data() + partial.size();
    if (inPartial)
      std::memmove(partial.data(), *cursor, (size_t)available);
    else {
      partial.resize(std::max(partial.size(), (size_t)available));
      std::memcpy(partial.data(), *cursor, (size_t)available);
    }
    socket->m_partialLength = (int32_t)available;
    *cursor = *end;
    return SPLIT_NONE;
  }
  if (needed == 0) needed = available;
  *packet = *cursor;
  *length = (int32_t)needed;
  *cursor += needed;
  return SPLIT_PACKET;
}

void DeliverPacket(kxSocket* socket, int32_t length, const uint8_t* data) {
  if (length < 0) return;
  if (Network_Tracing()) {
    g_pReleaseConsole->Output("RCV : ");
    HexDump(data, length);
  }
  socket->m_delivery.assign(data, data + length);
  const uint8_t* payload = socket->m_delivery.data();
  int32_t size = length;
  if (HasHeader(payload, length, kPacketMagic, kPacketHeaderSize)) {
    // A framed datagram announcing more than it carries is cut to the bytes received.
    size = (int32_t)std::min<int64_t>(Packet_ReadU32(payload + 8), length - (int64_t)kPacketHeaderSize);
    payload += kPacketHeaderSize;
  }
  const int32_t bufferId = Buffer_Create(size, BUFFER_FIXED, 1);
  IBuffer* buffer = Buffer_GetByIndex(bufferId);
  if (!buffer) return;
  if (size > 0) std::memcpy(buffer->m_data, payload, (size_t)size);
  buffer->m_usedSize = size;
  PostNetworkData(socket->m_id, bufferId, size);
}

int SendFramed(kxSocket* socket, const uint8_t* data, int32_t length) {
  if (length < 0) return -1;
  if (Network_Tracing()) {
    g_pReleaseConsole->Output("WRI : ");
    HexDump(data, length);
  }
  socket->m_send.resize(std::max(socket->m_send.size(), (size_t)length + kPacketHeaderSize));
  WritePacketHeader(socket->m_send.data(), (uint32_t)length);
  if (length > 0) std::memcpy(socket->m_send.data() + kPacketHeaderSize, data, (size_t)length);
  return kxSocket_Send(socket, socket->m_send.data(), length + (int32_t)kPacketHeaderSize);
}

int SendTo(kxSocket* socket, const char* host, int port, const uint8_t* data, int32_t length, bool framed) {
  if (length < 0) return -1;
  // The socket layer answers 0 for a whole datagram; scripts read the bytes it carried.
  if (!framed) {
    const int result = kxSocket_SendTo(socket, host, port, data, length);
    return result == 0 ? length : result;
  }
  socket->m_send.resize(std::max(socket->m_send.size(), (size_t)length + kPacketHeaderSize));
  WritePacketHeader(socket->m_send.data(), (uint32_t)length);
  if (length > 0) std::memcpy(socket->m_send.data() + kPacketHeaderSize, data, (size_t)length);
  const int32_t total = length + (int32_t)kPacketHeaderSize;
  const int result = kxSocket_SendTo(socket, host, port, socket->m_send.data(), total);
  return result == 0 ? total : result;
}

void FillPeerAddress(kxSocket* socket) {
  sockaddr_in peer = {};
  socklen_t size = sizeof peer;
  if (getpeername(socket->m_descriptor, reinterpret_cast<sockaddr*>(&peer), &size) != 0) return;
  const uint8_t* octets = reinterpret_cast<const uint8_t*>(&peer.sin_addr.s_addr);
  snprintf(socket->m_address, sizeof socket->m_address, "%d.%d.%d.%d", octets[0], octets[1], octets[2], octets[3]);
  socket->m_peerPort = ntohs(peer.sin_port);
}

void HexDump(const uint8_t* data, int32_t length) {
  for (int32_t line = 0; line < length; line += kHexDumpRun) {
    const int32_t count = std::min(kHexDumpRun, length - line);
    char text[16 + kHexDumpRun * 6 + 4];
    int used = snprintf(text, sizeof text, "%08x :: ", line);
    for (int32_t i = 0; i < count; ++i) used += snprintf(text + used, sizeof text - (size_t)used, " %02x", data[line + i]);
    used += snprintf(text + used, sizeof text - (size_t)used, "\t");
    for (int32_t i = 0; i < count; ++i) {
      const uint8_t byte = data[line + i];
      used += snprintf(text + used, sizeof text - (size_t)used, " %c", isalnum(byte) ? (char)byte : '.');
    }
    g_pReleaseConsole->Output("%s\n", text);
  }
}
