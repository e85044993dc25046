// The debugger's reply writer over a grow buffer.
#include "debugger/debug_reply.h"

#include <cstring>

#include "buffer/buffer.h"
#include "net/kx_socket.h"
#include "net/script_socket.h"

void DebugReply_Begin(IBuffer* reply, int64_t command) {
  reply->m_position = 0;
  reply->m_usedSize = 0;
  DebugReply_U32(reply, kDebugMagic);
  DebugReply_U32(reply, 0);
  if (command >= 0) DebugReply_U32(reply, (uint32_t)command);
}

void DebugReply_Bytes(IBuffer* reply, const void* bytes, int32_t length) {
  if (length <= 0) return;
  // A grow buffer grows to the exact size written; replies are written a word at a time, so
  // the reply doubles instead, else a large reply would copy itself once per word.
  const int64_t needed = (int64_t)(reply->m_position > 0 ? reply->m_position : 0) + length;
  if (needed > reply->m_size && needed <= kBufferMaxSize) {
    const int64_t doubled = (int64_t)reply->m_size * 2;
    reply->Resize((int32_t)(doubled > needed && doubled <= kBufferMaxSize ? doubled : needed));
  }
  reply->WriteBlock(bytes, 1, length);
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

bool DebugReply_Send(kxSocket* client, IBuffer* reply) {
  const int32_t length = reply->m_position;
  DebugReply_Fill(reply, 4, (uint32_t)length);
  for (int32_t sent = 0; sent < length;) {
    const int n = kxSocket_Send(client, reply->m_data + sent, length - sent);
    if (n <= 0) return false;
    sent += n;
  }
  return true;
}
