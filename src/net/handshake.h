// The client's side of a connect: the connect wrapper, the greeting exchange (synchronous,
// or one step a frame), and the synchronous read they share.
#pragma once

#include <cstdint>

#include "net/socket_table.h"

constexpr int VLS_HANDSHAKE_FAILED = 0;
constexpr int VLS_HANDSHAKE_PENDING = 1;
constexpr int VLS_HANDSHAKE_DONE = 2;
constexpr int32_t kSyncReadTimeoutMs = 5000;

// Handshake steps kept in m_handshakeStep.
enum HandshakeStep : int32_t {
  HANDSHAKE_NOT_STARTED = 0,
  HANDSHAKE_GREETING = 1,
  HANDSHAKE_CONFIRMATION = 3,
  HANDSHAKE_UPGRADE = 4,
};

// 0 connected (or started), -1 a failed handshake, else the platform connect's result.
int ConnectWrap(kxSocket* socket, const char* host, int port, bool handshake);
// One step of the asynchronous handshake: VLS_HANDSHAKE_FAILED, _PENDING or _DONE.
int ProcessVLSHandshake(kxSocket* socket);
// Reads until wanted bytes (or, on an upgraded WebSocket, one message) came or the time ran
// out, polling the table's servers meanwhile; the count, with *out into the socket's buffers.
int ReadSync(kxSocket* socket, int timeoutMs, int wanted, const uint8_t** out);
// Checks a greeting (read when data is null) and sends the answer.
bool AnswerGreeting(kxSocket* socket, int timeoutMs, const uint8_t* data, int32_t length);
