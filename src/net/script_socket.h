// What a script socket does with its bytes: the stream and datagram receives, the packet
// framing (a 12-byte header: magic DE C0 AD DE, header size 12, payload length, all u32
// little-endian), delivery to the scripts as data events, and the framed and datagram sends.
//
// Invariants:
// - m_partial holds at most one unfinished packet, never more than kNetworkMaxPacket bytes;
// - every length read from a peer is checked against the bytes actually there.
#pragma once

#include <cstdint>

#include "net/socket_table.h"

constexpr uint32_t kPacketMagic = 0xDEADC0DE;
constexpr uint32_t kDebugPacketMagic = 0xBE11C0DE;
constexpr uint32_t kPacketHeaderSize = 12;
constexpr uint32_t kDebugPacketHeaderSize = 44;
constexpr int32_t kScriptReceiveBufferSize = 65536;
constexpr int32_t kAcceptedReceiveBufferSize = 4096;
constexpr int32_t kDatagramGrowStep = 32768;
constexpr int32_t kStreamGrowSlack = 16384;

// Where a split leaves its cursor and what it found.
enum SplitResult : int32_t {
  SPLIT_NONE = 0,    // nothing left, or the rest waits for a later read
  SPLIT_PACKET = 1,  // one packet
  SPLIT_REFUSED = 2, // the bytes announce a length no packet may have: close the connection
};

// The descriptor for the socket's type (the socket layer knows TCP and UDP only): made and,
// with setup, configured as a server's; -1 on failure.
int Socket_MakeDescriptor(kxSocket* socket, bool setup);
bool Socket_IsDatagramType(int32_t type);

// The receive buffer allocated (or grown) to size bytes.
void AllocReceiveBuffer(kxSocket* socket, int32_t size);
// Every waiting datagram delivered (datagram types).
void ReceiveDatagrams(kxSocket* socket);
// What is waiting read and every complete packet handed on (to the server when given); false
// when nothing could be read or the peer broke the framing (the caller drops the connection).
bool ReceiveStream(kxSocket* socket, kxServer* server);
// The next packet of [*cursor, end): carried-over bytes are joined in front first.
SplitResult SplitPacket(kxSocket* socket, const uint8_t** cursor, const uint8_t** end, const uint8_t** packet,
                        int32_t* length);
// One packet posted to the scripts as a data event for the socket's id.
void DeliverPacket(kxSocket* socket, int32_t length, const uint8_t* data);
// The framing header and the payload in one send: bytes sent (header included) or negative.
int SendFramed(kxSocket* socket, const uint8_t* data, int32_t length);
// One datagram, with the framing header when framed.
int SendTo(kxSocket* socket, const char* host, int port, const uint8_t* data, int32_t length, bool framed);
// The connected peer's dotted address and port into m_address and m_peerPort.
void FillPeerAddress(kxSocket* socket);
// 16 bytes a line on the release console.
void HexDump(const uint8_t* data, int32_t length);
// "-networkdebug" given.
bool Network_Tracing();
void WritePacketHeader(uint8_t* out, uint32_t payloadLength);
// The u32 little-endian words of headers and handshake messages.
uint32_t Packet_ReadU32(const uint8_t* at);
void Packet_WriteU32(uint8_t* at, uint32_t value);
