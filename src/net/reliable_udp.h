// Reliable UDP over script sockets whose reliable flag is on: each payload travels as a
// numbered, checksummed packet kept until the peer acknowledges its id, and sent again while
// it is not; the receiver drops damaged packets and duplicates and acknowledges in batches.
//
// Packet (little-endian): u32 checksum of bytes 4 to the end (Crc32_Buffer, not inverted),
// u8 kind, 3 zero bytes, then kind 0: payload; kinds 1 and 2: u32 id, then kind 1: payload,
// kind 2: the acknowledged ids, u32 each.
//
// Invariants:
// - ids come from one process-wide counter starting at 1, for data and acknowledgement packets;
// - every pending packet owns one buffer_fast buffer holding its whole packet, held against
//   buffer_delete, and its own copy of the destination text;
// - at most kReliableMaxPeers peer records exist; a peer's ring holds at most 254 waiting ids;
// - no packet is kept longer than g_ReliableGiveUpTime after its first send (plus the frames
//   until its turn comes: one packet is examined a frame);
// - everything runs on the main thread with SocketMutex held (the built-in or the pump).
#pragma once

#include <cstdint>
#include <vector>

constexpr int32_t kReliablePlainHeaderSize = 8;  // checksum, kind, three zero bytes
constexpr int32_t kReliableHeaderSize = kReliablePlainHeaderSize + 4;  // and the id
constexpr int32_t kReliableSendFailed = -4;

enum ReliableKind : uint8_t {
  RELIABLE_PLAIN = 0,
  RELIABLE_DATA = 1,
  RELIABLE_ACK = 2,
};

// A peer's ring of waiting ids: counted modulo its slots, full one short of them.
constexpr int32_t kReliableRingSlots = 255;
// Left open by the protocol; the cap keeps spoofed senders from growing memory without end.
constexpr int32_t kReliableMaxPeers = 1024;
constexpr int64_t kReliablePeerIdleMicros = 60ll * 1000 * 1000;

// Seconds, compared strictly: a packet is resent, a peer's ids acknowledged, once more than
// this has passed.
extern float g_ReliableResendTime;  // 3.0
extern float g_ReliableAckTime;     // 1.0
// A packet still unacknowledged this long after its first send means its peer is lost (a
// peer that never answers, or a forged sender whose acknowledgements go nowhere): every packet
// kept for that peer is deleted, as one is when its resend fails, and the loss logged once.
extern float g_ReliableGiveUpTime;  // 30.0

// The reliable branch of network_send_udp: the first size bytes of the buffer sent as one data
// packet and kept until acknowledged. Payload bytes sent, or kReliableSendFailed (the packet is
// kept and resent either way); -1 for a missing buffer or a negative size.
int Reliable_Send(int32_t socketId, const char* host, int port, int32_t bufferId, int32_t size);
// A datagram received on a reliable socket: where its payload starts (delivered to the end of
// the datagram), or null when nothing is to be delivered.
const uint8_t* Reliable_Filter(int32_t socketId, const uint8_t* packet, int32_t length, const char* host, int port);
// Once a pump: due acknowledgements flushed, one due packet resent (or its lost peer's
// packets deleted), idle peers freed.
void Reliable_Update();
// At shutdown: every pending packet freed with its buffer. Peer records stay.
void Reliable_FreeAll();

// For tests: the ids of the pending packets from the one sent longest ago, the number of peer
// records, and the whole state forgotten (the id counter back at 1).
std::vector<uint32_t> Reliable_PendingIdsForTest();
int32_t Reliable_PeerCountForTest();
void Reliable_ResetForTest();
