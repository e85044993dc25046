// The debugger's reply writer over a grow buffer.
#include "debugger/debug_reply.h"

#include <cstring>
#include <vector>

#include "buffer/buffer.h"
#include "net/kx_socket.h"
#include "net/script_socket.h"
#include "platform/console.h"

void DebugReply_Begin(IBuffer* reply, int64_t command) {
  reply->m_position = 0;
  reply->m_usedSize = 0;
  DebugReply_U32(reply, kDebugMagic);
  DebugReply_U32(reply, 0);
  if (command >= 0) DebugReply_U32(reply, (uint32_t)command);
}

void DebugReply_Bytes(IBuffer* reply, const void* bytes, int32_t length) {
  if (length > 0) reply->WriteBlock(bytes, 1, length);  // the grow buffer doubles as needed
}

void DebugReply_U32(IBuffer* reply, uint32_t value) {
  uint8_t word[4];
  Packet_WriteU32(word, value);
  DebugReply_Bytes(reply, word, 4);
}

void DebugReply_U64(IBuffer* reply, uint64_t value) {
  DebugReply_U32(reply, (uint32_t)value);
  DebugReply_U32(reply, (uint32_t)(value >> 32));
}

void DebugReply_String(IBuffer* reply, const char* text, int32_t maxLength) {
  if (!text) text = "<null>";
  const size_t length = strnlen(text, (size_t)maxLength);
  DebugReply_U32(reply, (uint32_t)length + 1);
  DebugReply_Bytes(reply, text, (int32_t)length);
  const uint8_t nul = 0;
  DebugReply_Bytes(reply, &nul, 1);
}

int32_t DebugReply_ReserveWord(IBuffer* reply) {
  const int32_t at = reply->m_position;
  DebugReply_U32(reply, 0);
  return at;
}

void DebugReply_Fill(IBuffer* reply, int32_t at, uint32_t value) {
  if (at >= 0 && at + 4 <= reply->m_usedSize) Packet_WriteU32(reply->m_data + at, value);
}

namespace {

// Reply bytes the one debugger client has not taken yet. A client that does not read must
// not stall the game: sends never wait, and what the client does not take waits here.
struct Outbox {
  kxSocket* client = nullptr;
  std::vector<uint8_t> bytes;
  size_t sent = 0;  // of bytes, already taken by the client
};
Outbox s_Outbox;

// The client's connection ended, so that the next poll sees it gone.
bool GiveUp(kxSocket* client) {
  kxSocket_Shutdown(client);
  DebugReply_Forget();
  return false;
}

}  // namespace

bool DebugReply_Flush(kxSocket* client) {
  if (s_Outbox.client != client || s_Outbox.sent >= s_Outbox.bytes.size()) return true;
  const int64_t n = kxSocket_SendNoWait(client, s_Outbox.bytes.data() + s_Outbox.sent, s_Outbox.bytes.size() - s_Outbox.sent);
  if (n < 0) return GiveUp(client);
  s_Outbox.sent += (size_t)n;
  if (s_Outbox.sent == s_Outbox.bytes.size()) {
    s_Outbox.bytes.clear();
    s_Outbox.sent = 0;
  }
  return true;
}

bool DebugReply_Send(kxSocket* client, IBuffer* reply) {
  const int32_t length = reply->m_position;
  if (length <= 0) return true;
  DebugReply_Fill(reply, 4, (uint32_t)length);
  if (s_Outbox.client != client) DebugReply_Forget();
  s_Outbox.client = client;
  if (!DebugReply_Flush(client)) return false;
  size_t sent = 0;
  if (s_Outbox.bytes.empty()) {
    const int64_t n = kxSocket_SendNoWait(client, reply->m_data, (size_t)length);
    if (n < 0) return GiveUp(client);
    sent = (size_t)n;
  }
  if (sent == (size_t)length) return true;
  if (DebugReply_Waiting() + ((size_t)length - sent) > kDebugOutboxLimit) {
    g_pReleaseConsole->Output("Debugger: the client reads no replies, closing its connection\n");
    return GiveUp(client);
  }
  if (s_Outbox.sent > 0) {
    s_Outbox.bytes.erase(s_Outbox.bytes.begin(), s_Outbox.bytes.begin() + (ptrdiff_t)s_Outbox.sent);
    s_Outbox.sent = 0;
  }
  s_Outbox.bytes.insert(s_Outbox.bytes.end(), reply->m_data + sent, reply->m_data + length);
  return true;
}

void DebugReply_Forget() {
  Outbox empty;
  std::swap(s_Outbox, empty);
}

size_t DebugReply_Waiting() { return s_Outbox.bytes.size() - s_Outbox.sent; }
