// The socket layer: every reach of the network layer into the operating system's sockets.
// Thin wrappers that add the choice of family and protocol, a connect with its own time-out
// (blocking, or finished over later frames), the IPv6 group "FF02::1" for broadcasts, the
// numeric text of addresses and the negative codes scripts see:
//   -1 the system call failed, -2 a send failed, -3 a send was short,
//   -5 a connect timed out, -6 waiting for a connect failed;
// a name that does not resolve gives getaddrinfo's code, also left in g_network_last_error.
// No locks here: callers touching the socket table hold SocketMutex.
#pragma once

#include <sys/socket.h>

#include <cstdint>

#include "net/socket_table.h"

constexpr int32_t kSocketSendFailed = -2;
constexpr int32_t kSocketSendShort = -3;
constexpr int32_t kSocketConnectTimeout = -5;
constexpr int32_t kSocketConnectWaitFailed = -6;
// The bytes a socket's outbox holds for a peer that does not read, and the outboxes of all
// sockets together: a few slow readers hold the game's memory, not every one of them.
constexpr size_t kSocketOutboxLimit = 16u << 20;
constexpr size_t kSocketOutboxTotalLimit = 4 * kSocketOutboxLimit;

int kxSocket_Startup();
int kxSocket_PlatformInit(kxSocket* socket);
bool kxSocket_UseIPv6();

// The descriptor for the socket's family and type, stored; -1 on failure.
int kxSocket_Create(kxSocket* socket);
// A server socket: made when missing, options set, non-blocking, time-outs applied.
int kxSocket_Setup(kxSocket* socket);
int kxSocket_Bind(kxSocket* socket, const sockaddr* address, int length);
int kxSocket_Listen(kxSocket* socket, int backlog);
// The new descriptor, or -1; the peer's address lands in the socket's peer fields.
int kxSocket_Accept(kxSocket* socket);
// 0 connected (or, with g_network_async_connect, started), else a negative code.
int kxSocket_Connect(kxSocket* socket, const char* host, int port);
// Once a frame: finishes an asynchronous connect and drives the handshake, posting the result.
void kxSocket_UpdateConnect(kxSocket* socket);

// A send never waits for the peer: what the socket does not take at once waits in its outbox,
// behind what waits there already, and goes as the socket drains (kxSocket_Flush, every
// frame). A message goes whole or not at all. A socket whose outbox holds some already reads
// slowly: its message is refused (kSocketSendFailed, nothing of it sent) when it would put
// more than kSocketOutboxLimit bytes in that outbox, or more than kSocketOutboxTotalLimit in
// the outboxes of all sockets together. Otherwise length; -1 when the connection failed.
int kxSocket_Send(kxSocket* socket, const void* data, int length);
// What waits in the outbox, sent as far as the socket takes it; false when the connection
// failed (what waited is dropped).
bool kxSocket_Flush(kxSocket* socket);
size_t kxSocket_Waiting(const kxSocket* socket);
// As much as the socket takes without waiting: the bytes sent (0 when it is full), or -1
// when the connection failed.
int64_t kxSocket_SendNoWait(kxSocket* socket, const void* data, size_t length);
int kxSocket_Recv(kxSocket* socket, void* buffer, int size, int flags);
// The sender's numeric text (a buffer the next call overwrites) and port; either may be null.
int kxSocket_RecvFrom(kxSocket* socket, void* buffer, int size, int flags, const char** outAddress,
                      int* outPort);
// A datagram socket whose next datagram is empty counts nothing waiting, and that datagram holds
// back every one behind it: true when one was taken off the queue.
bool kxSocket_TakeEmptyDatagram(kxSocket* socket);
int kxSocket_SendTo(kxSocket* socket, const char* host, int port, const void* data, int length);
// One datagram to every host of the local network on the port; -1 when no broadcast socket.
int kxSocket_SendBroadcast(kxSocket* socket, int port, const void* data, int length);
int kxSocket_BytesAvailable(kxSocket* socket);
// Stores the two time-outs (seconds) and applies each to its own option; the system's result.
int kxSocket_SetTimeouts(kxSocket* socket, int receive, int send);
int kxSocket_LingerOff(kxSocket* socket);

// Ends the connection both ways but keeps the descriptor: its poll then reads the end.
void kxSocket_Shutdown(kxSocket* socket);
// Shuts down and closes the descriptor; the broadcast descriptor stays.
void kxSocket_Close(kxSocket* socket);
// Both descriptors closed and both receive buffers freed; the socket may be destroyed.
void kxSocket_PlatformDestroy(kxSocket* socket);

// A new socket address block (memory manager) for the host, or null; "localhost" is 127.0.0.1.
sockaddr* kxSocket_ResolveAddress(const char* host);
// A new text (memory manager) with the host's numeric address, or null.
char* kxSocket_ResolveToText(const char* host);
