// Reliable UDP: sending and keeping packets, the receive filter, acknowledgements and resends.
#include "net/reliable_udp.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <list>
#include <string>
#include <unordered_map>

#include "buffer/buffer_table.h"
#include "net/script_socket.h"
#include "net/socket_table.h"
#include "platform/checksum.h"
#include "platform/clock.h"
#include "platform/console.h"

// Three limits in seconds, all tested in Reliable_Update. A packet is due again once the resend
// time has passed since its last sending; the give-up time runs from its first sending and is not
// restarted by resends. Received ids are gathered for the acknowledgement time so that one packet
// can confirm several.
float g_ReliableResendTime = 3.0f;
float g_ReliableAckTime = 1.0f;
float g_ReliableGiveUpTime = 30.0f;

namespace {

constexpr int32_t kKindOffset = 4;
constexpr int32_t kIdOffset = kReliablePlainHeaderSize;
// One slot short of the ring: equal indexes mean empty, so a ring with every slot waiting would
// count as 0.
constexpr int32_t kRingFull = kReliableRingSlots - 1;
// Unused ring slots hold 0, so a packet with id 0 would be taken for a duplicate.
constexpr uint32_t kFirstPacketId = 1;

struct PendingPacket {
  uint32_t id = 0;
  int32_t bufferId = -1;
  IBuffer* buffer = nullptr;  // what bufferId named when it was made: a stale id is never freed
  std::string host;
  int32_t port = 0;
  int32_t socketId = -1;
  // Time of the latest sending, in microseconds; each resend moves it and puts the packet at the
  // back of the list.
  int64_t sent = 0;
  // Stays at the first sending, so resends cannot postpone giving up.
  int64_t firstSent = 0;
};

// One remote address as seen through one socket id. The ids from readIndex up to writeIndex still
// await acknowledgement; the rest of the ring is only history for spotting duplicates.
struct ReliablePeer {
  std::string host;
  int32_t port = 0;
  int32_t socketId = -1;
  uint32_t ids[kReliableRingSlots] = {};  // slots keep acknowledged ids: they still mark duplicates
  uint8_t readIndex = 0;
  uint8_t writeIndex = 0;
  int64_t lastFlush = 0;
  int64_t lastHeard = 0;
};

struct ReliableState {
  uint32_t nextId = kFirstPacketId;
  std::list<PendingPacket> pending;  // in order of last sending
  // Finds a packet by acknowledged id without walking the list. List iterators survive insertions,
  // splices and the removal of other packets, so entries stay good until their own packet goes.
  std::unordered_map<uint32_t, std::list<PendingPacket>::iterator> pendingById;
  std::list<ReliablePeer> peers;     // in order of first contact
};

ReliableState s_Reliable;

// Adding the slot count keeps the difference positive after a wrap: with 8 slots, read 6 and write
// 1 give (1 - 6 + 8) % 8 = 3.
int32_t Waiting(const ReliablePeer& peer) {
  return (peer.writeIndex - peer.readIndex + kReliableRingSlots) % kReliableRingSlots;
}

// Microseconds to seconds, strictly greater: 3,000,000 against a limit of 3.0 has not elapsed yet.
bool Elapsed(int64_t now, int64_t then, float limit) { return (float)(now - then) / 1000000.0f > limit; }

// The checksum over bytes 4 to the end written at offset 0.
void Seal(uint8_t* packet, int32_t length) {
  Packet_WriteU32(packet, Crc32_Buffer(packet + 4, length - 4));
}

void FreePacket(const PendingPacket& packet) {
  if (IBuffer* buffer = Buffer_GetByIndex(packet.bufferId); buffer && buffer == packet.buffer) {
    // Gives back the use taken in SendAndKeep before freeing the buffer.
    Buffer_DropUse(buffer);
    Buffer_Free(packet.bufferId);
  }
}

void RemovePending(std::list<PendingPacket>::iterator at) {
  FreePacket(*at);
  // The map entry goes first, because its key is read from the list node that the next line
  // destroys.
  s_Reliable.pendingById.erase(at->id);
  s_Reliable.pending.erase(at);
}

// The bytes of a pending packet, or null when its buffer is gone.
IBuffer* PacketBytes(const PendingPacket& packet) {
  IBuffer* buffer = Buffer_GetByIndex(packet.bufferId);
  return buffer == packet.buffer ? buffer : nullptr;
}

// One datagram through the socket the id names now, unframed; negative when there is none.
int SendThrough(int32_t socketId, const char* host, int port, const uint8_t* data, int32_t length) {
  kxSocket* socket = SocketTable_SocketOf(socketId);
  if (!socket) return -1;
  // Unframed, because the packet already carries its header and checksum.
  return SendTo(socket, host, port, data, length, false);
}

// A new packet of kind and id with room for bodyLength bytes after the header, in a new
// buffer_fast buffer; its id, or -1.
int32_t NewPacket(ReliableKind kind, uint32_t id, int32_t bodyLength, uint8_t** bytes) {
  const int32_t bufferId = Buffer_Create(kReliableHeaderSize + bodyLength, BUFFER_FAST, 1);
  IBuffer* buffer = Buffer_GetByIndex(bufferId);
  if (!buffer) return -1;
  // The whole buffer counts as used, as the body is written straight through the pointer and not
  // by buffer writes.
  buffer->m_usedSize = buffer->m_size;
  uint8_t* out = buffer->m_data;
  // The checksum covers the header past its first four bytes, so none of it may be left undefined.
  std::memset(out, 0, kReliableHeaderSize);
  out[kKindOffset] = kind;
  Packet_WriteU32(out + kIdOffset, id);
  *bytes = out;
  return bufferId;
}

// Sends a sealed packet and keeps it until its id is acknowledged; the send's result.
int SendAndKeep(int32_t socketId, const char* host, int port, uint32_t id, int32_t bufferId) {
  IBuffer* buffer = Buffer_GetByIndex(bufferId);
  Seal(buffer->m_data, buffer->m_size);
  const int sent = SendThrough(socketId, host, port, buffer->m_data, buffer->m_size);
  Buffer_AddUse(buffer);  // a script's buffer_delete must not take the packet from under us
  const int64_t now = GetTimeMicros();
  PendingPacket packet{id, bufferId, buffer, host, port, socketId, now, now};
  s_Reliable.pending.push_back(std::move(packet));
  s_Reliable.pendingById[id] = std::prev(s_Reliable.pending.end());
  return sent;
}

// Confirms all waiting ids in one packet. That packet has an id of its own and is kept and resent
// like data until the peer confirms it.
void Flush(ReliablePeer& peer) {
  const int32_t waiting = Waiting(peer);
  if (waiting <= 0) return;
  const uint32_t id = s_Reliable.nextId++;
  uint8_t* out = nullptr;
  const int32_t bufferId = NewPacket(RELIABLE_ACK, id, 4 * waiting, &out);
  // The read index has not moved, so the ids stay waiting for a later flush.
  if (bufferId < 0) return;
  for (int32_t i = 0; i < waiting; ++i)
    Packet_WriteU32(out + kReliableHeaderSize + 4 * i, peer.ids[(peer.readIndex + i) % kReliableRingSlots]);
  SendAndKeep(peer.socketId, peer.host.c_str(), peer.port, id, bufferId);
  peer.readIndex = peer.writeIndex;
  peer.lastFlush = GetTimeMicros();
}

// The record of the peer, made when new; the one heard from longest ago makes room first.
ReliablePeer& PeerOf(int32_t socketId, const char* host, int port, int64_t now) {
  for (ReliablePeer& peer : s_Reliable.peers)
    if (peer.port == port && peer.socketId == socketId && peer.host == host) return peer;
  if ((int32_t)s_Reliable.peers.size() >= kReliableMaxPeers) {
    auto oldest = std::min_element(s_Reliable.peers.begin(), s_Reliable.peers.end(),
                                   [](const ReliablePeer& a, const ReliablePeer& b) { return a.lastHeard < b.lastHeard; });
    // The acknowledgement carries its own copy of host and port, so it can still be resent after
    // the peer is erased.
    Flush(*oldest);
    s_Reliable.peers.erase(oldest);
  }
  ReliablePeer& peer = s_Reliable.peers.emplace_back();
  peer.host = host;
  peer.port = port;
  peer.socketId = socketId;
  peer.lastFlush = now;
  return peer;
}

// False for a duplicate; a new id waits in the peer's ring, which is flushed once full.
bool Register(int32_t socketId, const char* host, int port, uint32_t id) {
  const int64_t now = GetTimeMicros();
  ReliablePeer& peer = PeerOf(socketId, host, port, now);
  peer.lastHeard = now;
  // The whole ring is searched, so ids already acknowledged count too. A duplicate needs no new
  // entry: its id is either still waiting or went out in an acknowledgement that is itself resent.
  if (std::find(std::begin(peer.ids), std::end(peer.ids), id) != std::end(peer.ids)) {
    g_pReleaseConsole->Output("Already received packet %d from %s:%d\n", (int)id, host, port);
    return false;
  }
  peer.ids[peer.writeIndex] = id;
  peer.writeIndex = (uint8_t)((peer.writeIndex + 1) % kReliableRingSlots);
  if (Waiting(peer) >= kRingFull) Flush(peer);
  return true;
}

// Every packet kept for the destination of `lost` deleted; the number deleted.
int32_t DropDestination(std::list<PendingPacket>::iterator lost) {
  // Copies, because the loop deletes the node `lost` points to along with the others.
  const std::string host = lost->host;
  const int32_t port = lost->port, socketId = lost->socketId;
  int32_t dropped = 0;
  for (auto at = s_Reliable.pending.begin(); at != s_Reliable.pending.end();) {
    auto next = std::next(at);
    if (at->port == port && at->socketId == socketId && at->host == host) {
      RemovePending(at);
      ++dropped;
    }
    at = next;
  }
  return dropped;
}

void Malformed(const char* host, int port, const char* why) {
  g_pReleaseConsole->Output("RELY: malformed packet from %s:%d (%s).  discarding!\n", host, port, why);
}

}  // namespace

int Reliable_Send(int32_t socketId, const char* host, int port, int32_t bufferId, int32_t size) {
  const IBuffer* source = Buffer_GetByIndex(bufferId);
  if (!source || size < 0) return -1;
  size = std::min(size, source->m_size);
  // One counter numbers data and acknowledgements for all peers, so a peer sees gaps in the ids
  // and must not read them as losses.
  const uint32_t id = s_Reliable.nextId++;
  uint8_t* out = nullptr;
  const int32_t packetId = NewPacket(RELIABLE_DATA, id, size, &out);
  if (packetId < 0) return kReliableSendFailed;
  // The body is copied, so the script may change its buffer at once without altering a resend.
  if (size > 0) std::memcpy(out + kReliableHeaderSize, source->m_data, (size_t)size);
  const int sent = SendAndKeep(socketId, host, port, id, packetId);
  return sent > kReliableHeaderSize ? sent - kReliableHeaderSize : kReliableSendFailed;
}

// Returns a pointer into the given packet where the body starts, or null when there is nothing to
// deliver. Null is also the normal outcome for an acknowledgement or a duplicate.
const uint8_t* Reliable_Filter(int32_t socketId, const uint8_t* packet, int32_t length, const char* host, int port) {
  if (!packet || length < kReliablePlainHeaderSize) {
    Malformed(host, port, "too short");
    return nullptr;
  }
  if (Crc32_Buffer(packet + 4, length - 4) != Packet_ReadU32(packet)) {
    g_pReleaseConsole->Output("RELY: crc on incoming packet from %s:%d does not match, discarding!\n", host, port);
    return nullptr;
  }
  const uint8_t kind = packet[kKindOffset];
  if (kind == RELIABLE_PLAIN) return packet + kReliablePlainHeaderSize;
  if (kind != RELIABLE_DATA && kind != RELIABLE_ACK) {
    Malformed(host, port, "unknown type");
    return nullptr;
  }
  // Must precede Register, which is given the id that lies beyond the plain header.
  if (length < kReliableHeaderSize) {
    Malformed(host, port, "too short");
    return nullptr;
  }
  if (!Register(socketId, host, port, Packet_ReadU32(packet + kIdOffset))) return nullptr;
  if (kind == RELIABLE_DATA) return packet + kReliableHeaderSize;
  // Trailing bytes past the last whole id are ignored.
  for (int32_t at = kReliableHeaderSize; at + 4 <= length; at += 4) {
    auto found = s_Reliable.pendingById.find(Packet_ReadU32(packet + at));
    // The iterator is passed by value, so it outlives the map entry that RemovePending erases.
    if (found != s_Reliable.pendingById.end()) RemovePending(found->second);
  }
  return nullptr;
}

// Meant to be called regularly: sends due acknowledgements, forgets idle peers, then resends at
// most one packet per call.
void Reliable_Update() {
  const int64_t now = GetTimeMicros();
  for (auto peer = s_Reliable.peers.begin(); peer != s_Reliable.peers.end();) {
    if (Waiting(*peer) > 0 && Elapsed(now, peer->lastFlush, g_ReliableAckTime)) Flush(*peer);
    // A peer flushed just above has nothing waiting and can be erased in the same pass; its
    // duplicate history goes with it.
    if (Waiting(*peer) == 0 && now - peer->lastHeard > kReliablePeerIdleMicros)
      peer = s_Reliable.peers.erase(peer);
    else
      ++peer;
  }
  while (!s_Reliable.pending.empty()) {
    auto head = s_Reliable.pending.begin();
    // The head was sent longest ago, so when it is not due, nothing behind it is.
    if (!Elapsed(now, head->sent, g_ReliableResendTime)) return;
    // Reached only when a resend is due: with limits 3 and 30, a packet last resent at 29 seconds
    // is given up just after 32. Younger packets for the same destination are dropped with it.
    if (Elapsed(now, head->firstSent, g_ReliableGiveUpTime)) {
      const std::string host = head->host;
      const int32_t port = head->port;
      const int32_t dropped = DropDestination(head);
      g_pReleaseConsole->Output("RELY: no acknowledgement from %s:%d in %.0f seconds, peer lost, %d packets deleted\n",
                                host.c_str(), (int)port, (double)g_ReliableGiveUpTime, (int)dropped);
      continue;
    }
    const IBuffer* bytes = PacketBytes(*head);
    const int sent = bytes ? SendThrough(head->socketId, head->host.c_str(), head->port, bytes->m_data, bytes->m_size) : -1;
    if (sent < 0) {
      // Its buffer or socket is gone, or the send failed; removing it lets the loop go on to the
      // next packet.
      RemovePending(head);
      continue;
    }
    head->sent = now;
    s_Reliable.pending.splice(s_Reliable.pending.end(), s_Reliable.pending, head);
    return;
  }
}

// Empties the pending packets and their buffers only; peers and the id counter stay.
void Reliable_FreeAll() {
  while (!s_Reliable.pending.empty()) RemovePending(s_Reliable.pending.begin());
}

std::vector<uint32_t> Reliable_PendingIdsForTest() {
  std::vector<uint32_t> ids;
  for (const PendingPacket& packet : s_Reliable.pending) ids.push_back(packet.id);
  return ids;
}

int32_t Reliable_PeerCountForTest() { return (int32_t)s_Reliable.peers.size(); }

void Reliable_ResetForTest() {
  // The buffers must be freed first, as replacing the state would drop only the records that name
  // them.
  Reliable_FreeAll();
  ReliableState fresh;
  s_Reliable = std::move(fresh);
}
