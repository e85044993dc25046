// The connect handshake of a client socket.
#include "net/handshake.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "net/kx_socket.h"
#include "net/script_server.h"
#include "net/script_socket.h"
#include "net/web_socket.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace {

// Takes a client socket from connect to ready, either in one blocking call or step by step.
// ConnectWrap connects and, when synchronous, runs the WebSocket upgrade, the greeting and the
// confirmation in turn; when asynchronous it only marks the socket, and repeated calls of
// ProcessVLSHandshake do the same work. That progress lives in m_handshakeStep and
// m_handshakeStart. Both ways share AnswerGreeting and ReadConfirmation, which read through
// ReadSync; a time-out of 0 makes it try once and not wait. The data it returns lies in the
// socket's receive buffers, so it must be used before the next read.
constexpr int64_t kMicrosPerMs = 1000;
constexpr useconds_t kSyncReadPause = 1000;  // between attempts of a synchronous read
constexpr int32_t kUpgradeResponseMinimum = 13;

bool TimedOut(int64_t start, int32_t timeoutMs) { return GetTimeMicros() - start > (int64_t)timeoutMs * kMicrosPerMs; }

// Appends what is waiting, up to `limit` bytes in all; never reads past what a message needs.
int32_t ReadWaiting(kxSocket* socket, int32_t got, int32_t limit) {
  while (got < limit) {
    const int available = kxSocket_BytesAvailable(socket);
    // Reading only what is reported as waiting keeps the receive from blocking, even on a
    // descriptor in blocking mode. A failed count is reported as 0 and ends the loop as well.
    if (available <= 0) break;
    // With a limit of 16, 10 bytes held and 20 waiting, only 6 are taken; the other 14 stay in the
    // system's buffer for the next message.
    const int32_t want = std::min(available, limit - got);
    // Growing may replace the buffer, so the write address below is worked out afterwards.
    if (got + want > socket->m_receiveSize) AllocReceiveBuffer(socket, got + want + kStreamGrowSlack);
    const int read = kxSocket_Recv(socket, socket->m_receiveBuffers[0] + got, want, 0);
    if (read < 1) break;
    got += read;
  }
  return got;
}

// The confirmation read synchronously and checked.
bool ReadConfirmation(kxSocket* socket, int timeoutMs) {
  const uint8_t* data = nullptr;
  const int got = ReadSync(socket, timeoutMs, kHandshakeConfirmSize, &data);
  // Zeros stand in for the words in the failure log when too little came to decode them.
  uint32_t words[3] = {0, 0, 0};
  if (data && got >= kHandshakeConfirmSize)
    for (int i = 0; i < 3; ++i) words[i] = Packet_ReadU32(data + 4 * i);
  // The size must match exactly, and the third word must repeat it. A longer WebSocket message
  // gets its words decoded for the log but is still refused.
  if (got == kHandshakeConfirmSize && words[0] == kHandshakeConfirmWords[0] && words[1] == kHandshakeConfirmWords[1] &&
      words[2] == (uint32_t)kHandshakeConfirmSize) {
    g_pReleaseConsole->Output("ProcessVLSHandshakeData2 returning true %d\n", socket->m_id);
    return true;
  }
  g_pReleaseConsole->Output("ProcessVLSHandshakeData2 failed size %d expected %d SIG1 %d SIG2 %d Size %d\n", got,
                            kHandshakeConfirmSize, (int)words[0], (int)words[1], (int)words[2]);
  return false;
}

int FailStep(kxSocket* socket, const char* what) {
  g_pReleaseConsole->Output("Socket(%d): %s\n", socket->m_id, what);
  kxSocket_Close(socket);
  return VLS_HANDSHAKE_FAILED;
}

// The step's time-out: false (and the socket closed) once it has run out.
bool StepExpired(kxSocket* socket, const char* format) {
  const int64_t now = GetTimeMicros();
  // The start time is renewed as steps complete, so the limit applies to a step and not to the
  // whole handshake.
  if (now - socket->m_handshakeStart <= (int64_t)g_network_connect_timeout * kMicrosPerMs) return false;
  g_pReleaseConsole->Output(format, socket->m_id, (long long)socket->m_handshakeStart, (long long)now);
  kxSocket_Close(socket);
  return true;
}

}  // namespace

// Works in two modes. Plain bytes pile up at the start of the first receive buffer until the
// wanted count is there; on an upgraded WebSocket the bytes go through the decoder, and one
// message is returned whatever its length, so callers must check the size.
int ReadSync(kxSocket* socket, int timeoutMs, int wanted, const uint8_t** out) {
  *out = nullptr;
  if (wanted <= 0 || !socket->m_receiveBuffers[0]) return 0;
  const int64_t start = GetTimeMicros();
  // The upgrade reply is plain text even on a WebSocket, so the step decides whether bytes are
  // read as frames.
  const bool framed = socket->m_type == kSocketTypeWebSocket && socket->m_handshakeStep != HANDSHAKE_UPGRADE;
  int32_t got = 0;
  for (;;) {
    // An attempt comes before the time-out test, so a time-out of 0 still gets one full try.
    if (framed) {
      const int32_t before = got;
      got = ReadWaiting(socket, got, got + wanted + kWebSocketShortHeader);
      // Bytes carried over may hold a whole message already: decode them even when nothing new came.
      if (got > before || WebSocketCarried(socket) > 0) {
        const uint8_t* cursor = socket->m_receiveBuffers[0] + before;
        const uint8_t* end = socket->m_receiveBuffers[0] + got;
        const uint8_t* message = nullptr;
        int32_t length = 0;
        const WsDecodeResult decoded = DecodeWebSocket(socket, &cursor, &end, &message, &length);
        // KeepWebSocketRest gets the message pointer by address and may change it, so the out
        // pointer is set only after it returns.
        if (decoded == WS_MESSAGE) {
          // A read may hold the start of the next message too: it stays for the next read.
          if (!KeepWebSocketRest(socket, &message, length, cursor, end)) return 0;
          *out = message;
          return length;
        }
        got = 0;  // the decoder keeps what it could not use yet
        if (decoded == WS_REFUSED) return 0;
      }
    } else {
      // The count carries over from round to round here, so a message cut in two by the network is
      // joined in the buffer.
      got = ReadWaiting(socket, got, wanted);
      // A handshake message has its size: the network may cut it anywhere, so its rest is
      // waited for. An upgrade response has none and ends with what came.
      if (got > 0 && (got >= wanted || socket->m_type == kSocketTypeWebSocket)) {
        *out = socket->m_receiveBuffers[0];
        return got;
      }
    }
    kxSocket_Flush(socket);  // the peer may wait for what we sent before it answers
    // The peer may be a server of this same program, which could not answer while this loop holds
    // the thread unless it is polled here.
    Network_PollServers();
    // Without a time-out the single failed attempt ends quietly; only a real wait is logged as
    // timed out.
    if (timeoutMs <= 0 || TimedOut(start, timeoutMs)) {
      if (timeoutMs > 0) g_pReleaseConsole->Output("Socket(%d): Synchronous read timed out.\n", socket->m_id);
      if (!framed && got > 0) *out = socket->m_receiveBuffers[0];  // what came, for the caller to report
      return framed ? 0 : got;
    }
    // Keeps the wait from spinning: at 1 ms a round, a 5,000 ms time-out allows at most about
    // 5,000 attempts.
    usleep(kSyncReadPause);
  }
}

bool AnswerGreeting(kxSocket* socket, int timeoutMs, const uint8_t* data, int32_t length) {
  // A caller that already holds the greeting passes it with its length, and the time-out then goes
  // unused.
  if (!data) length = ReadSync(socket, timeoutMs, kHandshakeGreetingSize, &data);
  if (!data) {
    g_pReleaseConsole->Output("Process Handshake failed size %d expected %d returned NULL buffer\n", length,
                              kHandshakeGreetingSize);
    return false;
  }
  if (length != kHandshakeGreetingSize || memcmp(data, kHandshakeGreeting, kHandshakeGreetingSize) != 0) {
    // The bytes have no terminator, so they are copied into a string before printing. The clamp
    // keeps a negative length from becoming a huge size.
    const std::string text(reinterpret_cast<const char*>(data), (size_t)std::max(length, 0));
    g_pReleaseConsole->Output("Process Handshake failed size %d expected %d returned %s\n", length,
                              kHandshakeGreetingSize, text.c_str());
    return false;
  }
  // Four 32-bit words at offsets 0, 4, 8 and 12: two fixed marks, the message's own size and a
  // zero. The buffer must therefore hold at least 16 bytes.
  uint8_t answer[kHandshakeAnswerSize];
  Packet_WriteU32(answer, kHandshakeAnswerWords[0]);
  Packet_WriteU32(answer + 4, kHandshakeAnswerWords[1]);
  Packet_WriteU32(answer + 8, (uint32_t)kHandshakeAnswerSize);
  Packet_WriteU32(answer + 12, 0);
  const int sent = socket->m_type == kSocketTypeWebSocket ? SendWebSocket(socket, answer, kHandshakeAnswerSize, false)
                                                          : kxSocket_Send(socket, answer, kHandshakeAnswerSize);
  // A positive result means the answer was accepted, not delivered: kxSocket_Send also reports
  // success for bytes it only queued, and later flushes send them.
  return sent > 0;
}

int ConnectWrap(kxSocket* socket, const char* host, int port, bool handshake) {
  if (int result = kxSocket_Connect(socket, host, port)) {
    g_pReleaseConsole->Output("Socket ConnectWrap failed error:%d\n", result);
    return result;
  }
  // The connect has only been started here. kxSocket_UpdateConnect finishes it later:
  // m_handshakeNeeded sends the socket on to ProcessVLSHandshake, and m_handshakeWanted tells
  // whether a greeting is part of that.
  if (g_network_async_connect) {
    socket->m_handshakeNeeded = true;
    socket->m_handshakeWanted = handshake;
    g_pReleaseConsole->Output("ConnectWrap with g_network_async_connect setting handshake state to %d %d\n", 1,
                              socket->m_id);
    return 0;
  }
  bool answered = false;
  if (socket->m_type == kSocketTypeWebSocket) {
    // Makes ReadSync take the reply as plain bytes. It is reset straight after the reply, or the
    // greeting would be read without decoding its frame.
    socket->m_handshakeStep = HANDSHAKE_UPGRADE;
    SendWebSocketUpgrade(socket, host);
    const int upgraded = ReadWebSocketUpgradeResponse(socket, kSyncReadTimeoutMs, handshake);
    socket->m_handshakeStep = HANDSHAKE_NOT_STARTED;
    if (upgraded == 0) {
      g_pReleaseConsole->Output("Socket(%d): synchronous WebSocket handshake failed.\n", socket->m_id);
      return -1;
    }
    g_pReleaseConsole->Output("Socket(%d): synchronous WebSocket handshake completed.\n", socket->m_id);
    // A result of 2 means the greeting was already answered along with the upgrade, so only the
    // confirmation is left.
    answered = upgraded == 2;
  }
  if (!handshake) return 0;
  // The greeting and the confirmation have their own 5,000 ms each, so these two steps can block
  // for about 10 seconds.
  if (!answered && !AnswerGreeting(socket, kSyncReadTimeoutMs, nullptr, 0)) {
    g_pReleaseConsole->Output("Socket(%d): synchronous handshake step 1 failed.\n", socket->m_id);
    kxSocket_Close(socket);
    return -1;
  }
  g_pReleaseConsole->Output("Socket(%d): synchronous handshake step 1 completed.\n", socket->m_id);
  if (!ReadConfirmation(socket, kSyncReadTimeoutMs)) {
    g_pReleaseConsole->Output("Socket(%d): synchronous handshake step 2 failed.\n", socket->m_id);
    kxSocket_Close(socket);
    return -1;
  }
  g_pReleaseConsole->Output("Socket(%d): synchronous handshake step 2 completed.\n", socket->m_id);
  return 0;
}

// Takes at most one step a call and keeps its place in m_handshakeStep. A plain socket goes from
// greeting to confirmation; a WebSocket starts with the upgrade and skips the greeting step if
// that was answered during it. A case that breaks out of the switch reports pending, and the next
// call goes on from the step it stored.
int ProcessVLSHandshake(kxSocket* socket) {
  switch (socket->m_handshakeStep) {
    case HANDSHAKE_NOT_STARTED:
      socket->m_handshakeStart = GetTimeMicros();
      if (socket->m_type == kSocketTypeWebSocket) {
        g_pReleaseConsole->Output("Starting WebSocket handshake for socket(%d) at t=%lld\n", socket->m_id,
                                  (long long)socket->m_handshakeStart);
        SendWebSocketUpgrade(socket, socket->m_address);
        socket->m_handshakeStep = HANDSHAKE_UPGRADE;
        break;
      }
      // ConnectWrap sets m_handshakeNeeded for an asynchronous connect even when no greeting is
      // wanted, so a plain socket without one ends here at once.
      if (!socket->m_handshakeWanted) {
        g_pReleaseConsole->Output("ProcessVLSHandshake shouldn't happen %d\n", socket->m_id);
        return VLS_HANDSHAKE_DONE;
      }
      g_pReleaseConsole->Output("Starting VLS handshake for socket(%d) at t=%lld\n", socket->m_id,
                                (long long)socket->m_handshakeStart);
      socket->m_handshakeStep = HANDSHAKE_GREETING;
      break;
    case HANDSHAKE_GREETING:
      // On a plain stream ReadSync without a time-out hands over a partial message for good, and
      // AnswerGreeting would then refuse it. So the bytes are counted first, with those the
      // WebSocket decoder holds back.
      if (kxSocket_BytesAvailable(socket) + WebSocketCarried(socket) < kHandshakeGreetingSize) {
        if (StepExpired(socket, "Socket(%d): Handshake step 1 timed out (start=%lld, now=%lld).\n"))
          return VLS_HANDSHAKE_FAILED;
        break;
      }
      if (!AnswerGreeting(socket, 0, nullptr, 0)) return FailStep(socket, "Handshake step 1 failed (format mismatch).");
      g_pReleaseConsole->Output("Socket(%d): Handshake step 1 completed.\n", socket->m_id);
      // Restarts the clock, giving the confirmation a full time-out of its own.
      socket->m_handshakeStart = GetTimeMicros();
      socket->m_handshakeStep = HANDSHAKE_CONFIRMATION;
      break;
    case HANDSHAKE_CONFIRMATION: {
      const int waiting = kxSocket_BytesAvailable(socket) + WebSocketCarried(socket);
      g_pReleaseConsole->Output("Socket(%d): Waiting for handshake step 2 (have %d, need %d)\n", socket->m_id, waiting,
                                kHandshakeConfirmSize);
      if (waiting < kHandshakeConfirmSize) {
        if (StepExpired(socket, "Socket(%d): Handshake step 2 timed out (start=%lld, now=%lld).\n"))
          return VLS_HANDSHAKE_FAILED;
        break;
      }
      if (!ReadConfirmation(socket, 0)) return FailStep(socket, "Handshake step 2 failed (format mismatch).");
      g_pReleaseConsole->Output("Socket(%d): Handshake completed.\n", socket->m_id);
      return VLS_HANDSHAKE_DONE;
    }
    case HANDSHAKE_UPGRADE: {
      const int waiting = kxSocket_BytesAvailable(socket);
      g_pReleaseConsole->Output("Socket(%d): Waiting for websocket handshake (have %d, need %d)\n", socket->m_id,
                                waiting, kUpgradeResponseMinimum);
      if (waiting < kUpgradeResponseMinimum) {
        if (StepExpired(socket, "Socket(%d): WebSocket handshake expired (start=%lld, now=%lld).\n"))
          return VLS_HANDSHAKE_FAILED;
        break;
      }
      const int upgraded = ReadWebSocketUpgradeResponse(socket, 0, socket->m_handshakeWanted);
      if (upgraded == 0) return VLS_HANDSHAKE_FAILED;
      g_pReleaseConsole->Output("Socket(%d): WebSocket handshake completed.\n", socket->m_id);
      // With no greeting to follow, leaving the upgrade step lets later ReadSync calls decode
      // frames again.
      if (!socket->m_handshakeWanted) {
        socket->m_handshakeStep = HANDSHAKE_NOT_STARTED;
        return VLS_HANDSHAKE_DONE;
      }
      socket->m_handshakeStart = GetTimeMicros();
      if (upgraded == 2) {
        g_pReleaseConsole->Output("Socket(%d): Handshake step 1 completed (was after WS handshake).\n", socket->m_id);
        socket->m_handshakeStep = HANDSHAKE_CONFIRMATION;
      } else {
        socket->m_handshakeStep = HANDSHAKE_GREETING;
      }
      break;
    }
    default:
      // Step values outside the enum, such as the skipped 2, count as failure.
      return VLS_HANDSHAKE_FAILED;
  }
  g_pReleaseConsole->Output("ProcessVLSHandshake returning VLS_HANDSHAKE_PENDING %d\n", socket->m_id);
  return VLS_HANDSHAKE_PENDING;
}
