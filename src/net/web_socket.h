// WebSocket (RFC 6455, version 13) for script sockets of type 6: the client's upgrade request
// and the reading of its response, the server's acceptance of an upgrade request, and the
// frame codec. A client masks its frames, a server does not; frames are binary.
//
// Invariants: the carry-over and message buffers never hold more than kNetworkMaxPacket plus
// one frame header; every announced length is checked against the bytes that are there.
#pragma once

#include <cstdint>

#include "net/socket_table.h"

struct kxServer;

constexpr int32_t kWebSocketShortHeader = 2;
constexpr char kWebSocketGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

enum WsDecodeResult : int32_t {
  WS_NONE = 0,     // nothing more in these bytes (an incomplete frame is carried over)
  WS_MESSAGE = 1,  // one whole message
  WS_REFUSED = 2,  // a frame or message longer than any may be: close the connection
};

// Sends the request; host is put in its Host line as given.
void SendWebSocketUpgrade(kxSocket* socket, const char* host);
// 0 failed (socket closed), 1 upgraded, 2 upgraded and the greeting in the response answered.
int ReadWebSocketUpgradeResponse(kxSocket* socket, int timeoutMs, bool handshake);
// The server's answer to an upgrade request; false when the client was dropped.
bool AcceptWebSocketUpgrade(kxServer* server, kxSocket* client, const uint8_t* data, int32_t length);
// The next message of [*cursor, *end) (bytes carried over joined in front first; unmasked in
// place, so the bytes must be the socket's own).
WsDecodeResult DecodeWebSocket(kxSocket* socket, const uint8_t** cursor, const uint8_t** end, const uint8_t** message,
                               int32_t* length);
// After a message the caller takes on its own, the bytes behind it in [cursor, end) kept for
// the next decode, so that a read holding two messages loses neither; the message is moved
// out of the carry-over buffer first when it lies there. False when too many are left.
bool KeepWebSocketRest(kxSocket* socket, const uint8_t** message, int32_t length, const uint8_t* cursor,
                       const uint8_t* end);
// The bytes a WebSocket socket has carried over from its last decode.
int32_t WebSocketCarried(const kxSocket* socket);
// One binary frame of data (after the framing header when framed); the send's result.
int SendWebSocket(kxSocket* socket, const uint8_t* data, int32_t length, bool framed);
// The Sec-WebSocket-Accept value of a key (28 characters and a NUL).
void WebSocket_AcceptValue(const char* key, size_t keyLength, char out[29]);
