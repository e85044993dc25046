// The socket layer over Linux's BSD sockets.
#include "net/kx_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "net/handshake.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/memory.h"

// A link of a socket's outbox, taken from the memory manager uncleared.
struct OutboxBlock {
  // Payload of one block; the allocation is larger by the link in front of it.
  static constexpr size_t kSize = 64 * 1024;
  OutboxBlock* next;
  uint8_t bytes[kSize];
};

namespace {

constexpr const char* kSocketTag = "Files/Networking/Sockets/kxSocketM";
constexpr char kMulticastGroup[] = "FF02::1";  // every host of the link
constexpr char kScopeInterface[] = "en0";      // its index (0 when missing) scopes IPv6 addresses
// Well above the 46 bytes the longest IPv6 text needs, so inet_ntop has room for either family.
constexpr int kRecvFromTextSize = 256;
constexpr int kMicrosPerMilli = 1000;

// The sender's text of the last kxSocket_RecvFrom, shared by all sockets.
char s_RecvFromText[kRecvFromTextSize];
// The bytes waiting in every socket's outbox; the debugger's thread sends too.
std::atomic<size_t> s_OutboxTotal{0};

// One piece of storage seen as either family. The system calls take the address of the general
// view, together with the length of the view that was filled in.
union SocketAddress {
  sockaddr any;
  sockaddr_in v4;
  sockaddr_in6 v6;
};

int FamilyOf(const kxSocket* socket) { return socket->m_ipv6 ? AF_INET6 : AF_INET; }

// Descriptors are not handed on to the programs the runner starts.
int OpenDescriptor(int family, int type, int protocol) { return ::socket(family, type | SOCK_CLOEXEC, protocol); }

// A value of -1 means no descriptor, so closing twice does nothing the second time. The shutdown
// ends the connection even if another copy of the descriptor is still open.
void CloseDescriptor(int32_t* descriptor) {
  if (*descriptor == -1) return;
  shutdown(*descriptor, SHUT_RDWR);
  close(*descriptor);
  *descriptor = -1;
}

// poll() rather than select(): a descriptor past 1,023 must not overflow an fd_set. A signal
// does not cut the wait short. 1 writable (or failed: SO_ERROR tells), 0 timed out, -1 failed.
int WaitWritable(int descriptor, int timeoutMs) {
  // poll() takes a negative time-out as "wait for ever", so it becomes no wait at all.
  if (timeoutMs < 0) timeoutMs = 0;
  // Widened before the multiplication, since both factors are ints: 3,000,000 ms would be
  // 3,000,000,000 microseconds, beyond an int's range.
  const int64_t end = GetTimeMicros() + (int64_t)timeoutMs * kMicrosPerMilli;
  for (;;) {
    pollfd entry = {descriptor, POLLOUT, 0};
    int ready = poll(&entry, 1, timeoutMs);
    if (ready >= 0 || errno != EINTR) return ready > 0 ? 1 : ready;
    // After a signal only the rest of the time is waited for, rounded down to milliseconds: 1,500
    // microseconds left gives 1, and less than 1,000 gives a last poll without waiting.
    int64_t left = end - GetTimeMicros();
    timeoutMs = left > 0 ? (int)(left / kMicrosPerMilli) : 0;
  }
}

// The error a non-blocking connect ended with; 0 when it stands.
int PendingError(int descriptor) {
  int error = 0;
  socklen_t size = sizeof error;
  // Reading SO_ERROR also clears it, so the result has to be kept; asking again would report 0.
  if (getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
  return error;
}

// The host's address with the port, in the socket's own family: an IPv6 socket takes the
// resolver's IPv4 answer in its IPv4-mapped form. False when the host does not resolve.
bool ResolveFor(const kxSocket* socket, const char* host, int port, SocketAddress* out, socklen_t* length) {
  sockaddr* found = kxSocket_ResolveAddress(host);
  if (!found) return false;
  // The resolver's result is owned here: the address is copied out before the block is freed.
  const in_addr v4 = reinterpret_cast<const sockaddr_in*>(found)->sin_addr;
  MemoryManager::Free(found);
  *out = {};
  if (socket->m_ipv6) {
    out->v6.sin6_family = AF_INET6;
    out->v6.sin6_port = htons((uint16_t)port);
    out->v6.sin6_addr.s6_addr[10] = 0xff;
    out->v6.sin6_addr.s6_addr[11] = 0xff;
    memcpy(&out->v6.sin6_addr.s6_addr[12], &v4, sizeof v4);
    *length = sizeof out->v6;
  } else {
    out->v4.sin_family = AF_INET;
    out->v4.sin_port = htons((uint16_t)port);
    out->v4.sin_addr = v4;
    *length = sizeof out->v4;
  }
  return true;
}

// Turns a byte count into a status: 0 when everything went, and separate codes for a failed and a
// short send.
int SendResult(ssize_t sent, int length) {
  if (sent < 0) return kSocketSendFailed;
  return sent < length ? kSocketSendShort : 0;
}

// A failed connect: the descriptor goes, the code is what scripts read as the last error.
int FailConnect(kxSocket* socket, int code) {
  CloseDescriptor(&socket->m_descriptor);
  g_network_last_error = code;
  return code;
}

void EndPendingConnect(kxSocket* socket) {
  socket->m_connectStart = 0;
  socket->m_connectPending = false;
}

// Only the bytes written into a block are ever sent.
void OutboxAppend(SocketOutbox* box, const uint8_t* bytes, size_t length) {
  // The box's own count and the total over all sockets move together here, in OutboxTake and in
  // OutboxClear; the limits in kxSocket_Send rely on that.
  box->waiting += length;
  s_OutboxTotal += length;
  while (length > 0) {
    // A new block is linked when there is none or the last is full. With 65,530 bytes filled and
    // 10 to add, 6 complete the block and 4 start the next.
    if (!box->last || box->filled == OutboxBlock::kSize) {
      // The memory comes uncleared, so the link must be set by hand, and filled marks how much of
      // the payload is real.
      auto* block = static_cast<OutboxBlock*>(MemoryManager::Alloc(sizeof(OutboxBlock), kSocketTag, __LINE__, false));
      block->next = nullptr;
      (box->last ? box->last->next : box->first) = block;
      box->last = block;
      box->filled = 0;
    }
    const size_t n = std::min(length, OutboxBlock::kSize - box->filled);
    memcpy(box->last->bytes + box->filled, bytes, n);
    box->filled += n;
    bytes += n;
    length -= n;
  }
}

// The first block goes once the socket took all of it.
void OutboxTake(SocketOutbox* box, size_t n) {
  // The count must not go past the end of the first block; kxSocket_Flush never offers more than
  // that block's rest.
  box->sent += n;
  box->waiting -= n;
  s_OutboxTotal -= n;
  // Only the last block can be partly filled, as a new one is added only once the previous is
  // full.
  const size_t end = box->first == box->last ? box->filled : OutboxBlock::kSize;
  if (box->sent < end) return;
  OutboxBlock* done = box->first;
  box->first = done->next;
  // With the list empty, last must not keep pointing at the block about to be freed, or the next
  // append would write into it.
  if (!box->first) {
    box->last = nullptr;
    box->filled = 0;
  }
  box->sent = 0;
  MemoryManager::Free(done);
}

void OutboxClear(SocketOutbox* box) {
  while (OutboxBlock* block = box->first) {
    box->first = block->next;
    MemoryManager::Free(block);
  }
  // What was never sent leaves the shared total before the box is reset; otherwise the dropped
  // bytes would count against all sockets from then on.
  s_OutboxTotal -= box->waiting;
  *box = SocketOutbox{};
}

}  // namespace

int kxSocket_Startup() { return 0; }
int kxSocket_PlatformInit(kxSocket*) { return 0; }
bool kxSocket_UseIPv6() { return false; }

// Anything but a UDP socket gets a TCP stream. The result is the new descriptor, or -1, which is
// also what the socket then holds.
int kxSocket_Create(kxSocket* socket) {
  const bool datagram = socket->m_type == kSocketTypeUdp;
  socket->m_descriptor = OpenDescriptor(FamilyOf(socket), datagram ? SOCK_DGRAM : SOCK_STREAM,
                                        datagram ? IPPROTO_UDP : IPPROTO_TCP);
  return socket->m_descriptor;
}

// Prepares a descriptor, opening one only if the socket has none. The first failing option ends
// the setup with its result and leaves the descriptor in the socket, still open.
int kxSocket_Setup(kxSocket* socket) {
  int type, protocol;
  if (socket->m_type == 0) {
    type = SOCK_STREAM;
    protocol = 0;
  } else if (socket->m_type == kSocketTypeUdp) {
    type = SOCK_DGRAM;
    protocol = IPPROTO_UDP;
  } else {
    return -1;
  }
  if (socket->m_descriptor == -1) {
    socket->m_descriptor = OpenDescriptor(FamilyOf(socket), type, protocol);
    if (socket->m_descriptor == -1) {
      g_pReleaseConsole->Output("Error: Can't create socket\n");
      return -1;
    }
  }
  const int fd = socket->m_descriptor;
  if (type == SOCK_STREAM) {
    const int on = 1;
    // Sends small writes at once instead of holding them back to join them with later ones.
    if (int result = setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on)) return result;
    // The linger time is 0, so with m_linger nonzero a close drops unsent data instead of waiting
    // for it.
    const linger lingerOption = {socket->m_linger, 0};
    if (int result = setsockopt(fd, SOL_SOCKET, SO_LINGER, &lingerOption, sizeof lingerOption)) return result;
  }
  if (socket->m_ipv6) {
    // Lets the IPv6 socket carry IPv4 traffic too, which the mapped addresses from ResolveFor
    // depend on.
    const int off = 0;
    if (int result = setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off)) return result;
    if (type == SOCK_DGRAM) {
      ipv6_mreq group = {};
      inet_pton(AF_INET6, kMulticastGroup, &group.ipv6mr_multiaddr);
      if (int result = setsockopt(fd, IPPROTO_IPV6, IPV6_JOIN_GROUP, &group, sizeof group)) {
        g_pReleaseConsole->Output("Error: Could not set socket option f\n");
        return result;
      }
    }
  }
  int nonBlocking = 1;
  // Failing to switch to non-blocking mode is only logged, and the setup goes on.
  if (ioctl(fd, FIONBIO, &nonBlocking) != 0) g_pReleaseConsole->Output("Error: Can't put socket into ASYNC mode\n");
  return kxSocket_SetTimeouts(socket, socket->m_receiveTimeout, socket->m_sendTimeout);
}

int kxSocket_Bind(kxSocket* socket, const sockaddr* address, int length) {
  int result = bind(socket->m_descriptor, address, (socklen_t)(length < 0 ? 0 : length));
  if (result != 0) {
    // Saved first, because later calls may overwrite errno before it is logged.
    const int error = errno;
    int port = 0;
    // The length is compared with the family's structure before the port is read, so a short
    // address is logged as port 0.
    if (address && address->sa_family == AF_INET6 && length >= (int)sizeof(sockaddr_in6))
      port = ntohs(reinterpret_cast<const sockaddr_in6*>(address)->sin6_port);
    else if (address && address->sa_family == AF_INET && length >= (int)sizeof(sockaddr_in))
      port = ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
    g_pReleaseConsole->Output("Error: Socket %d Can't bind port %d -- %d\n", socket->m_descriptor, port, error);
  }
  return result;
}

int kxSocket_Listen(kxSocket* socket, int backlog) {
  int result = listen(socket->m_descriptor, backlog);
  if (result != 0) g_pReleaseConsole->Output("Error: Can't listen to socket\n");
  return result;
}

// Returns the new connection's descriptor, or -1, and leaves the listening one in place. Linux
// does not pass non-blocking mode on to an accepted socket, so that has to be set on it
// separately.
int kxSocket_Accept(kxSocket* socket) {
  socklen_t length = socket->m_ipv6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  socket->m_peerAddressLength = (int32_t)length;
  return accept4(socket->m_descriptor, reinterpret_cast<sockaddr*>(&socket->m_peerAddress), &length,
                 SOCK_CLOEXEC);
}

// Connects without blocking in connect() itself, so that the wait can have a time limit. In
// asynchronous mode 0 means only that the attempt has begun, and kxSocket_UpdateConnect finds out
// how it ended; otherwise 0 means connected. A host that does not resolve returns the resolver's
// code.
int kxSocket_Connect(kxSocket* socket, const char* host, int port) {
  socket->m_port = port;
  SocketAddress address;
  socklen_t length;
  if (!ResolveFor(socket, host, port, &address, &length)) return g_network_last_error;
  if (socket->m_ipv6) {
    address.v6.sin6_scope_id = if_nametoindex(kScopeInterface);
    inet_ntop(AF_INET6, &address.v6.sin6_addr, socket->m_address, sizeof socket->m_address);
    printf("Client address is %s\n", socket->m_address);
  } else {
    inet_ntop(AF_INET, &address.v4.sin_addr, socket->m_address, sizeof socket->m_address);
  }
  if (socket->m_descriptor == -1)
    socket->m_descriptor = OpenDescriptor(FamilyOf(socket), SOCK_STREAM, IPPROTO_TCP);
  const int fd = socket->m_descriptor;
  // Kept so that a synchronous connect can put the descriptor back in its earlier mode; an
  // asynchronous one stays non-blocking.
  const int flags = fcntl(fd, F_GETFL, 0);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);

  // EINPROGRESS is the normal answer of a non-blocking connect still under way.
  if (connect(fd, &address.any, length) != 0 && errno != EINPROGRESS) {
    g_pReleaseConsole->Output("socket error connecting %d\n", errno);
    return FailConnect(socket, -1);
  }
  g_network_last_error = 0;
  if (g_network_async_connect) {
    socket->m_connectPending = true;
    socket->m_connectStart = GetTimeMicros();
    return 0;
  }

  const int ready = WaitWritable(fd, g_network_connect_timeout);
  if (ready == 1) {
    // Writable also when the connect failed (refused after EINPROGRESS): that is no success.
    if (int error = PendingError(fd)) {
      g_pReleaseConsole->Output("socket error connecting %d\n", error);
      return FailConnect(socket, -1);
    }
    fcntl(fd, F_SETFL, flags);
    return 0;
  }
  if (ready == 0) {
    g_pReleaseConsole->Output("Socket timeout connecting\n");
    return FailConnect(socket, kSocketConnectTimeout);
  }
  g_pReleaseConsole->Output("Socket error selecting %d\n", errno);
  return FailConnect(socket, kSocketConnectWaitFailed);
}

// Meant to be called repeatedly, without waiting for the network. First it settles a pending
// connect, then it moves a running handshake on by one step; a connect that has just succeeded
// gets its first handshake step in the same call. The outcome is posted once, after the pending or
// running flag has been cleared.
void kxSocket_UpdateConnect(kxSocket* socket) {
  if (socket->m_connectPending) {
    if (WaitWritable(socket->m_descriptor, 0) == 1) {
      const int error = PendingError(socket->m_descriptor);
      EndPendingConnect(socket);
      if (error != 0) {
        g_pReleaseConsole->Output("socket error connecting %d\n", error);
        CloseDescriptor(&socket->m_descriptor);
        PostConnectResult(socket->m_id, false);
      } else if (socket->m_handshakeNeeded) {
        socket->m_handshakeStep = 0;
        // No result is posted yet: with a handshake due, success is reported only once that is
        // done.
        socket->m_handshakeRunning = true;
      } else {
        PostConnectResult(socket->m_id, true);
      }
    } else if (GetTimeMicros() - socket->m_connectStart > (int64_t)g_network_connect_timeout * kMicrosPerMilli) {
      EndPendingConnect(socket);
      CloseDescriptor(&socket->m_descriptor);
      PostConnectResult(socket->m_id, false);
    }
  }
  if (socket->m_handshakeRunning) {
    const int result = ProcessVLSHandshake(socket);
    // 2 is done and 0 is failed; 1 is pending and leaves the handshake running for the next call.
    if (result == 2 || result == 0) {
      socket->m_handshakeRunning = false;  // a failed handshake is reported once
      PostConnectResult(socket->m_id, result == 2);
    }
  }
}

// Takes a message whole or not at all: the full length comes back even if part of it was only
// queued. If the socket takes 60,000 of 100,000 bytes, the other 40,000 go to the outbox and the
// result is 100,000.
int kxSocket_Send(kxSocket* socket, const void* data, int length) {
  // Older bytes go first, to keep the stream in order; a failed flush means the connection is
  // broken.
  if (length < 0 || !kxSocket_Flush(socket)) return -1;
  const size_t waiting = kxSocket_Waiting(socket);
  // The limits apply only while something is still waiting. They are tested before any byte of the
  // new message goes out, so a refusal never leaves half a message in the stream.
  if (waiting > 0 && (waiting + (size_t)length > kSocketOutboxLimit ||
                      s_OutboxTotal + (size_t)length > kSocketOutboxTotalLimit))
    return kSocketSendFailed;
  int64_t sent = 0;
  // Sending directly past a filled outbox would put new bytes ahead of older ones.
  if (waiting == 0) {
    sent = kxSocket_SendNoWait(socket, data, (size_t)length);
    if (sent < 0) return -1;
  }
  OutboxAppend(&socket->m_outbox, static_cast<const uint8_t*>(data) + sent, (size_t)(length - sent));
  return length;
}

// True means the connection still stands, not that the outbox is empty; kxSocket_Waiting tells
// what is left.
bool kxSocket_Flush(kxSocket* socket) {
  SocketOutbox* box = &socket->m_outbox;
  while (box->first) {
    const size_t end = box->first == box->last ? box->filled : OutboxBlock::kSize;
    const size_t want = end - box->sent;
    const int64_t n = kxSocket_SendNoWait(socket, box->first->bytes + box->sent, want);
    if (n < 0) {
      // After a send error the queued bytes can no longer arrive, so they are dropped and their
      // memory is given back.
      OutboxClear(box);
      return false;
    }
    OutboxTake(box, (size_t)n);
    if ((size_t)n < want) break;  // the socket is full
  }
  return true;
}

size_t kxSocket_Waiting(const kxSocket* socket) { return socket->m_outbox.waiting; }

// Returns how many bytes the system took, which may be 0 when its buffer is full. A real error
// gives -1 even if earlier rounds sent something.
int64_t kxSocket_SendNoWait(kxSocket* socket, const void* data, size_t length) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t sent = 0;
  while (sent < length) {
    // A peer that has gone must give an error here, not a SIGPIPE that ends the game.
    const ssize_t n = send(socket->m_descriptor, bytes + sent, length - sent,
                           socket->m_extraFlags | MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      sent += (size_t)n;
      continue;
    }
    // A signal interrupted the call before anything was sent, so the same bytes are tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    break;
  }
  return (int64_t)sent;
}

// As with recv(), 0 on a stream means the peer has closed its side, and -1 covers errors as well
// as having nothing to read on a non-blocking socket.
int kxSocket_Recv(kxSocket* socket, void* buffer, int size, int flags) {
  if (size < 0) return -1;
  return (int)recv(socket->m_descriptor, buffer, (size_t)size, flags | socket->m_extraFlags);
}

int kxSocket_RecvFrom(kxSocket* socket, void* buffer, int size, int flags, const char** outAddress,
                      int* outPort) {
  // Cleared, so that a failed receive still gives a defined result: an all-zero address and port
  // 0.
  SocketAddress from = {};
  socklen_t length = sizeof from;
  const int result = size < 0 ? -1
                              : (int)recvfrom(socket->m_descriptor, buffer, (size_t)size,
                                              flags | socket->m_extraFlags, &from.any, &length);
  if (socket->m_ipv6)
    inet_ntop(AF_INET6, &from.v6.sin6_addr, s_RecvFromText, sizeof s_RecvFromText);
  else
    inet_ntop(AF_INET, &from.v4.sin_addr, s_RecvFromText, sizeof s_RecvFromText);
  int port = 0;
  if (from.any.sa_family == AF_INET6)
    port = ntohs(from.v6.sin6_port);
  else if (from.any.sa_family == AF_INET || !socket->m_ipv6)
    port = ntohs(from.v4.sin_port);
  // Points at the shared text, which the next call overwrites for whichever socket it is made; a
  // caller that needs it longer must copy it.
  if (outAddress) *outAddress = s_RecvFromText;
  if (outPort) *outPort = port;
  return result;
}

// An empty datagram and an empty queue both show 0 bytes available. This tells them apart and
// removes the datagram only if it really is empty.
bool kxSocket_TakeEmptyDatagram(kxSocket* socket) {
  uint8_t byte;
  // Peeked first, with the datagram's true length: one that came since the count is left whole.
  if (recv(socket->m_descriptor, &byte, 1, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT) != 0) return false;
  return recv(socket->m_descriptor, &byte, 1, MSG_DONTWAIT) == 0;
}

// The host is resolved on every call, so a name instead of a numeric address can block in the
// lookup although the send itself does not wait.
int kxSocket_SendTo(kxSocket* socket, const char* host, int port, const void* data, int length) {
  SocketAddress address;
  socklen_t addressLength;
  if (!ResolveFor(socket, host, port, &address, &addressLength)) return g_network_last_error;
  if (length < 0) return kSocketSendFailed;
  // A datagram the socket has no room for is dropped, as the network may drop it: no wait.
  return SendResult(sendto(socket->m_descriptor, data, (size_t)length, socket->m_extraFlags | MSG_DONTWAIT | MSG_NOSIGNAL,
                           &address.any, addressLength),
                    length);
}

// Uses a second descriptor, opened at the first broadcast and kept for later ones; kxSocket_Close
// leaves it open and kxSocket_PlatformDestroy closes it. IPv6 has no broadcast, so there the
// datagram goes to the link's all-hosts group.
int kxSocket_SendBroadcast(kxSocket* socket, int port, const void* data, int length) {
  if (length < 0) return kSocketSendFailed;
  SocketAddress to = {};
  socklen_t toLength;
  if (socket->m_ipv6) {
    const unsigned scope = if_nametoindex(kScopeInterface);
    if (socket->m_broadcastDescriptor == -1) {
      const int fd = OpenDescriptor(AF_INET6, SOCK_DGRAM, 0);
      if (fd == -1) return -1;
      socket->m_broadcastDescriptor = fd;
      // A failing option is logged; the socket is used all the same.
      const int off = 0;
      if (setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0)
        g_pReleaseConsole->Output("Error setting IPV6_V6ONLY - %d\n", errno);
      ipv6_mreq group = {};
      inet_pton(AF_INET6, kMulticastGroup, &group.ipv6mr_multiaddr);
      group.ipv6mr_interface = scope;
      if (setsockopt(fd, IPPROTO_IPV6, IPV6_JOIN_GROUP, &group, sizeof group) != 0)
        g_pReleaseConsole->Output("Error setting IPV6_JOIN_GROUP - %d\n", errno);
      if (setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_IF, &scope, sizeof scope) != 0)
        g_pReleaseConsole->Output("Error setting IPV6_MULTICAST_IF - %d\n", errno);
    }
    to.v6.sin6_family = AF_INET6;
    to.v6.sin6_port = htons((uint16_t)port);
    inet_pton(AF_INET6, kMulticastGroup, &to.v6.sin6_addr);
    // A link-local group exists on every interface, so the scope says which one to send through.
    to.v6.sin6_scope_id = scope;
    toLength = sizeof to.v6;
  } else {
    if (socket->m_broadcastDescriptor == -1) {
      const int fd = OpenDescriptor(AF_INET, SOCK_DGRAM, 0);
      if (fd == -1) return -1;
      socket->m_broadcastDescriptor = fd;
      const int on = 1;
      // Without this option Linux refuses to send to the broadcast address.
      if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
        g_pReleaseConsole->Output("Error setting SO_BROADCAST\n");
    }
    to.v4.sin_family = AF_INET;
    to.v4.sin_port = htons((uint16_t)port);
    to.v4.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    toLength = sizeof to.v4;
  }
  return SendResult(
      sendto(socket->m_broadcastDescriptor, data, (size_t)length, MSG_DONTWAIT | MSG_NOSIGNAL, &to.any, toLength),
      length);
}

// On a stream this counts all the bytes waiting, on a datagram socket only the next datagram. A
// failure looks like nothing waiting, which ends a read loop.
int kxSocket_BytesAvailable(kxSocket* socket) {
  int waiting = 0;
  if (ioctl(socket->m_descriptor, FIONREAD, &waiting) != 0) return 0;
  return waiting;
}

// Each option takes its own value, as whole seconds (0 waits for ever).
int kxSocket_SetTimeouts(kxSocket* socket, int receive, int send) {
  socket->m_receiveTimeout = receive;
  socket->m_sendTimeout = send;
  const timeval receiveTime = {receive, 0};
  const timeval sendTime = {send, 0};
  // Both options are tried before either result is looked at, so a failure of the first does not
  // keep the second from being set.
  const int first = setsockopt(socket->m_descriptor, SOL_SOCKET, SO_RCVTIMEO, &receiveTime, sizeof receiveTime);
  const int second = setsockopt(socket->m_descriptor, SOL_SOCKET, SO_SNDTIMEO, &sendTime, sizeof sendTime);
  return first != 0 ? first : second;
}

int kxSocket_LingerOff(kxSocket* socket) {
  const linger off = {0, 0};
  return setsockopt(socket->m_descriptor, SOL_SOCKET, SO_LINGER, &off, sizeof off);
}

// Ends the traffic but keeps the descriptor, so its number cannot be reused while something still
// refers to it.
void kxSocket_Shutdown(kxSocket* socket) {
  if (socket->m_descriptor != -1) shutdown(socket->m_descriptor, SHUT_RDWR);
}

// Closes the main descriptor only; the outbox and the receive buffers stay until
// kxSocket_PlatformDestroy.
void kxSocket_Close(kxSocket* socket) { CloseDescriptor(&socket->m_descriptor); }

void kxSocket_PlatformDestroy(kxSocket* socket) {
  CloseDescriptor(&socket->m_descriptor);
  CloseDescriptor(&socket->m_broadcastDescriptor);
  OutboxClear(&socket->m_outbox);
  // Taken by reference, so that clearing the pointer reaches the socket's own array and no freed
  // buffer stays in it.
  for (uint8_t*& buffer : socket->m_receiveBuffers) {
    MemoryManager::Free(buffer);
    buffer = nullptr;
  }
}

// The IPv4 path: kxSocket_UseIPv6 answers false on this platform.
sockaddr* kxSocket_ResolveAddress(const char* host) {
  // strcmp and inet_pton must not be given a null pointer.
  if (!host) host = "";
  if (strcmp(host, "localhost") == 0) host = "127.0.0.1";
  auto* address = static_cast<sockaddr_in*>(MemoryManager::Alloc(sizeof(sockaddr_in), kSocketTag, __LINE__, true));
  address->sin_family = AF_INET;
  // A numeric address needs no lookup and leaves g_network_last_error as it was. The caller owns
  // the returned block and frees it through MemoryManager.
  if (inet_pton(AF_INET, host, &address->sin_addr) == 1) return reinterpret_cast<sockaddr*>(address);

  addrinfo hints = {};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  int code = getaddrinfo(host, nullptr, &hints, &found);
  // A lookup that succeeds without a usable IPv4 entry is turned into a failure, so that code 0
  // below guarantees an address to copy.
  if (code == 0 && !(found && found->ai_family == AF_INET && found->ai_addrlen >= sizeof(sockaddr_in)))
    code = EAI_FAIL;
  g_network_last_error = code;
  // Copied before freeaddrinfo, which releases the memory it is read from.
  if (code == 0) address->sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  if (found) freeaddrinfo(found);
  if (code == 0) return reinterpret_cast<sockaddr*>(address);
  g_pReleaseConsole->Output("getaddrinfo (ipv6) - failed with error %d\n", code);
  MemoryManager::Free(address);
  return nullptr;
}

char* kxSocket_ResolveToText(const char* host) {
  sockaddr* address = kxSocket_ResolveAddress(host);
  if (!address) return nullptr;
  char* text = static_cast<char*>(MemoryManager::Alloc(INET_ADDRSTRLEN, kSocketTag, __LINE__, true));
  inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, INET_ADDRSTRLEN);
  MemoryManager::Free(address);
  return text;
}
