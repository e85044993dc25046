// Replies to the debugger, written into the client's reply buffer: little-endian words and
// strings as u32 (text length + 1), the text and its NUL; counts reserved as a zero word
// first and filled in once known.
#pragma once

#include <cstddef>
#include <cstdint>

class IBuffer;
struct kxSocket;

constexpr uint32_t kDebugMagic = 0xBE11C0DE;
constexpr int32_t kDebugReplyBufferSize = 131072;

// Position 0: magic, a reserved length word and, unless it is negative, the command answered.
void DebugReply_Begin(IBuffer* reply, int64_t command);
void DebugReply_U32(IBuffer* reply, uint32_t value);
void DebugReply_U64(IBuffer* reply, uint64_t value);
void DebugReply_Bytes(IBuffer* reply, const void* bytes, int32_t length);
// "<null>" for a missing text; a text longer than maxLength is cut to it.
void DebugReply_String(IBuffer* reply, const char* text, int32_t maxLength = INT32_MAX);
int32_t DebugReply_ReserveWord(IBuffer* reply);  // a zero word, filled in later; answers its position
void DebugReply_Fill(IBuffer* reply, int32_t at, uint32_t value);
// The total length into word 1, then the whole reply sent as far as the client takes it
// without waiting; the rest waits in the client's outbox, behind what waits there already.
// False when the client is gone, or holds more unread replies than kDebugOutboxLimit: then
// its connection is ended, and the next poll loses it.
bool DebugReply_Send(kxSocket* client, IBuffer* reply);
// What waits in the client's outbox, sent as far as it takes it; false as above.
bool DebugReply_Flush(kxSocket* client);
// The outbox emptied: its client is gone.
void DebugReply_Forget();
// Bytes waiting in the outbox.
size_t DebugReply_Waiting();
constexpr size_t kDebugOutboxLimit = 64u << 20;
