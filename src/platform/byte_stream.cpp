// Byte streams: growth by doubling through the memory manager, little-endian records,
// zlib sub-streams through two 16 KiB windows, hex text and the script-text scrambler.
#include "platform/byte_stream.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "platform/memory.h"
#include "platform/save_area.h"

namespace {

const char kTag[] = "Files/Support/Support_Stream";
constexpr int64_t kMaxStreamSize = 0x7FFFFFFF;  // the memory manager sizes blocks in 32 bits
constexpr unsigned kWindow = 16384;

// Shifting, not copying memory, fixes the byte order on every host: 0x1234 at width 4 becomes 34
// 12 00 00. Width may be at most 8.
void PutLE(uint8_t* out, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out[i] = (uint8_t)(value >> (8 * i));
}

uint64_t GetLE(const uint8_t* in, int width) {
  uint64_t value = 0;
  // The widening cast must come before the shift, since an int cannot be shifted by 32 or more.
  for (int i = 0; i < width; ++i) value |= (uint64_t)in[i] << (8 * i);
  return value;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// Overwrites m_Data without freeing it, so an owned block must be released first, as LoadFile
// does. A size outside 1 to kMaxStreamSize leaves an empty stream.
void CByteStream::Init(int64_t size) {
  m_External = false;
  m_Position = 0;
  m_Size = 0;
  m_Data = nullptr;
  if (size > 0 && size <= kMaxStreamSize) {
    m_Data = (uint8_t*)MemoryManager::Alloc((uint64_t)size, kTag, __LINE__, true);
    m_Size = size;
  }
}

// A borrowed block belongs to another stream, so it is left alone and the fields keep pointing at
// it. m_Position is not reset in either case.
void CByteStream::FreeData() {
  if (m_External || !m_Data) return;
  MemoryManager::Free(m_Data);
  m_Data = nullptr;
  m_Size = 0;
}

void CByteStream::Delete(CByteStream* stream) {
  if (!stream) return;
  stream->FreeData();
  delete stream;
}

// Neither frees the previous block nor touches m_External; the caller settles ownership around
// this call.
void CByteStream::Attach(void* data, int64_t size) {
  m_Data = (uint8_t*)data;
  m_Size = size;
  m_Position = 0;
}

// No bounds are applied: the position may end up negative or past the end. Reads then yield
// nothing, Grow refuses a negative position, and a write past the end fills the gap with zeros.
int64_t CByteStream::Seek(int64_t offset, int whence) {
  switch (whence) {
    case 0: m_Position = offset; break;
    case 1: m_Position += offset; break;
    case 2: m_Position = m_Size + offset; break;
    default: break;
  }
  return m_Position;
}

// Makes room for n bytes at the position without moving it. m_Size is therefore the block's size,
// not the amount written; after sequential writes, m_Position marks the end of the data. A
// borrowed block accepts writes that fit but is never enlarged.
bool CByteStream::Grow(int64_t n) {
  if (n < 1 || m_Position < 0) return false;
  if (m_Size - m_Position >= n) return true;
  if (m_External || n > kMaxStreamSize - m_Position) return false;
  int64_t newSize = m_Position + n;
  // Doubling keeps many small writes cheap. With size 100, position 90 and n 20, the need is 110
  // and the block becomes 200; with size 10, position 50 and n 4, it becomes exactly 54.
  if (2 * m_Size > newSize) newSize = 2 * m_Size < kMaxStreamSize ? 2 * m_Size : kMaxStreamSize;
  m_Data = (uint8_t*)MemoryManager::Realloc(m_Data, (uint64_t)newSize, kTag, __LINE__);
  memset(m_Data + m_Size, 0, (size_t)(newSize - m_Size));
  m_Size = newSize;
  return true;
}

int64_t CByteStream::Reserve(int64_t n) { return Grow(n) ? n : 0; }

// All or nothing: if Grow refuses, nothing is written and the position stays put.
int64_t CByteStream::WriteBytes(const void* bytes, int64_t length) {
  if (!bytes || length < 1 || !Grow(length)) return 0;
  memcpy(m_Data + m_Position, bytes, (size_t)length);
  m_Position += length;
  return length;
}

// Unlike ReadFixed, this gives a short read when less than length remains, and returns the count
// actually copied.
int64_t CByteStream::ReadBytes(void* destination, int64_t length) {
  if (!destination || length < 1 || m_Position < 0 || m_Position >= m_Size) return 0;
  int64_t n = length < m_Size - m_Position ? length : m_Size - m_Position;
  memcpy(destination, m_Data + m_Position, (size_t)n);
  m_Position += n;
  return n;
}

// Moves the position only when the whole field is present, so a truncated number is never half
// consumed. The readers built on it answer 0 or false in that case, just as for a stored zero.
bool CByteStream::ReadFixed(void* out, int64_t width) {
  if (m_Position < 0 || m_Size - m_Position < width) return false;
  memcpy(out, m_Data + m_Position, (size_t)width);
  m_Position += width;
  return true;
}

void CByteStream::WriteInt32(int32_t value) {
  uint8_t b[4];
  PutLE(b, (uint32_t)value, 4);
  WriteBytes(b, 4);
}

void CByteStream::WriteInt64(int64_t value) {
  uint8_t b[8];
  PutLE(b, (uint64_t)value, 8);
  WriteBytes(b, 8);
}

void CByteStream::WriteDouble(double value) {
  uint64_t bits;
  memcpy(&bits, &value, 8);
  WriteInt64((int64_t)bits);
}

void CByteStream::WriteBool(bool value) { WriteInt32(value ? 1 : 0); }

int32_t CByteStream::ReadInt32() {
  uint8_t b[4];
  return ReadFixed(b, 4) ? (int32_t)(uint32_t)GetLE(b, 4) : 0;
}

int64_t CByteStream::ReadInt64() {
  uint8_t b[8];
  return ReadFixed(b, 8) ? (int64_t)GetLE(b, 8) : 0;
}

double CByteStream::ReadDouble() {
  uint64_t bits = (uint64_t)ReadInt64();
  double value;
  memcpy(&value, &bits, 8);
  return value;
}

// Any nonzero byte among the four counts as true, not just the 1 that WriteBool stores.
bool CByteStream::ReadBool() {
  uint8_t b[4];
  return ReadFixed(b, 4) && (b[0] | b[1] | b[2] | b[3]) != 0;
}

// Stored as a 32-bit length and the characters, without a terminator. Null and empty text both
// become length 0, which ReadNewString gives back as nullptr.
void CByteStream::WriteString(const char* text) {
  size_t length = text ? strlen(text) : 0;
  if (length > (size_t)INT32_MAX) length = 0;
  WriteInt32((int32_t)length);
  WriteBytes(text, (int64_t)length);
}

char* CByteStream::ReadNewString() {
  int32_t length = ReadInt32();
  if (length <= 0) return nullptr;
  // A stored length beyond the data is cut to what remains: corrupt data never
  // asks for a huge block.
  int64_t left = m_Position >= 0 && m_Position < m_Size ? m_Size - m_Position : 0;
  int64_t take = length < left ? length : left;
  // One byte more than the text, for the terminator. The block comes from the memory manager and
  // passes to the caller.
  char* text = (char*)MemoryManager::Alloc((uint64_t)take + 1, kTag, __LINE__, true);
  ReadBytes(text, take);
  return text;
}

void CByteStream::ReadString(char** out) { *out = ReadNewString(); }

// Never returns null: a length of zero or less gives an empty stream. The result holds its own
// copy, rewound to the start, and the caller deletes it.
CByteStream* CByteStream::ReadStream() {
  int32_t length = ReadInt32();
  CByteStream* stream = new CByteStream();
  if (length > 0) CopyFrom(stream, this, length, false);
  stream->m_Position = 0;
  return stream;
}

// A length of 0 means the whole source from its start, even with wrap set; a negative length does
// nothing; a larger one is cut to what remains. With wrap the destination borrows the source's
// memory, so the source must neither free nor reallocate its block while the view is in use.
int64_t CByteStream::CopyFrom(CByteStream* destination, CByteStream* source, int64_t length, bool wrap) {
  if (length < 0) return 0;
  int64_t left = source->m_Position >= 0 && source->m_Position < source->m_Size
                     ? source->m_Size - source->m_Position
                     : 0;
  if (length != 0 && wrap) {
    destination->FreeData();
    int64_t n = length < left ? length : left;
    destination->m_External = true;
    destination->m_Data = n > 0 ? source->m_Data + source->m_Position : nullptr;
    destination->m_Size = n;
    // The view starts at its end, as after a write, so a reader has to rewind it first.
    destination->m_Position = n;
    source->m_Position += n;
    return n;
  }
  // Without this, the write would land in the lender's bytes. An owned destination skips it and is
  // written at its current position.
  if (destination->m_External) {  // stop borrowing before writing into our own block
    destination->m_External = false;
    destination->Attach(nullptr, 0);
  }
  if (length == 0) {
    source->m_Position = 0;
    // Takes all m_Size bytes, including any zeroed room left by growth.
    int64_t n = destination->WriteBytes(source->m_Data, source->m_Size);
    source->m_Position = source->m_Size;
    return n ? source->m_Size : 0;
  }
  int64_t n = length < left ? length : left;
  if (n <= 0) return 0;
  n = destination->WriteBytes(source->m_Data + source->m_Position, n);
  source->m_Position += n;
  return n;
}

int64_t CByteStream::AppendFrom(CByteStream* destination, CByteStream* source, int64_t length) {
  return CopyFrom(destination, source, length, false);
}

void CByteStream::LoadFile(const char* name, int skip) {
  // FreeData leaves a borrowed block's fields in place, hence the explicit resets that follow.
  FreeData();
  m_External = false;
  m_Data = nullptr;
  m_Size = 0;
  m_Position = 0;
  int length = 0;
  // A save file of this name takes precedence over the bundled one. The first skip bytes are
  // dropped; a skip at or beyond the length leaves the stream empty.
  uint8_t* image = (uint8_t*)(LoadSave_SaveFileExists(name) ? LoadSave_ReadSaveFile(name, &length)
                                                           : LoadSave_ReadBundleFile(name, &length));
  if (!image) return;
  if (skip >= 0 && skip < length) {
    Init(length - skip);
    memcpy(m_Data, image + skip, (size_t)(length - skip));
  }
  MemoryManager::Free(image);
}

// Writes the full m_Size bytes, wherever the position stands.
void CByteStream::SaveFile(const char* path) {
  if (!m_Data || m_Size <= 0 || !path) return;
  LoadSave_ReplacePath(path, m_Data, (size_t)m_Size);
}

// ---- compression ----

void* CByteStream::ZAlloc(void*, unsigned count, unsigned size) {
  // Widening count before the multiplication keeps the product from wrapping at 32 bits.
  return MemoryManager::Alloc((uint64_t)count * size, kTag, __LINE__, true);
}

void CByteStream::ZFree(void*, void* block) { MemoryManager::Free(block); }

// Compresses from the source's position to its end and appends at the destination's position.
// Returns 0, the zlib status of a failed init, or -1 when the destination cannot grow.
int CByteStream::Deflate(CByteStream* source, CByteStream* destination, int level) {
  z_stream z{};
  int status = deflateInit(&z, level);
  if (status != Z_OK) return status;
  uint8_t window[kWindow];
  int result = 0;
  bool last = false;
  // At least one round, so an empty source still becomes a complete zlib stream.
  while (!last && result == 0) {
    int64_t left = source->m_Position >= 0 && source->m_Position < source->m_Size
                       ? source->m_Size - source->m_Position
                       : 0;
    unsigned piece = left < kWindow ? (unsigned)left : kWindow;
    // True once the piece covers all that is left: 40000 bytes go as 16384, 16384 and 7232, and
    // only the third is sent with Z_FINISH.
    last = (int64_t)piece == left;
    z.next_in = piece ? source->m_Data + source->m_Position : nullptr;
    z.avail_in = piece;
    source->m_Position += piece;
    do {
      z.next_out = window;
      z.avail_out = kWindow;
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      unsigned have = kWindow - z.avail_out;
      if (have && destination->WriteBytes(window, have) != have) {
        result = -1;
        break;
      }
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return result;
}

// Expands one zlib stream from the source's position. Returns 0 only if the stream's end was
// reached; output written before an error stays in the destination.
int CByteStream::Inflate(CByteStream* source, CByteStream* destination) {
  z_stream z{};
  z.zalloc = [](voidpf opaque, uInt count, uInt size) { return (voidpf)CByteStream::ZAlloc(opaque, count, size); };
  z.zfree = [](voidpf opaque, voidpf block) { CByteStream::ZFree(opaque, block); };
  int status = inflateInit(&z);
  if (status != Z_OK) return status;
  uint8_t window[kWindow];
  int result = Z_OK;
  while (result != Z_STREAM_END) {
    int64_t left = source->m_Position >= 0 && source->m_Position < source->m_Size
                       ? source->m_Size - source->m_Position
                       : 0;
    if (left == 0) {  // the data ended before the zlib stream did
      result = Z_DATA_ERROR;
      break;
    }
    unsigned piece = left < kWindow ? (unsigned)left : kWindow;
    z.next_in = source->m_Data + source->m_Position;
    z.avail_in = piece;
    do {
      z.next_out = window;
      z.avail_out = kWindow;
      result = inflate(&z, Z_NO_FLUSH);
      // No dictionary is ever supplied, so a stream asking for one cannot be decoded.
      if (result == Z_NEED_DICT) result = Z_DATA_ERROR;
      if (result == Z_DATA_ERROR || result == Z_MEM_ERROR || result == Z_STREAM_ERROR) break;
      unsigned have = kWindow - z.avail_out;
      if (have && destination->WriteBytes(window, have) != have) {
        result = -1;
        break;
      }
    } while (z.avail_out == 0 && result != Z_STREAM_END);
    // Input that zlib did not use is left unread, so the source stops right behind the zlib
    // stream.
    source->m_Position += piece - z.avail_in;
    // Z_BUF_ERROR is not fatal here: it appears when the last output exactly filled the window and
    // the extra round found no input. The next piece carries on.
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) break;
  }
  inflateEnd(&z);
  return result == Z_STREAM_END ? 0 : result;
}

// Compresses the source from its start whatever its position, which is restored afterwards.
void CByteStream::WriteCompressedStream(CByteStream* source) {
  int64_t saved = source->m_Position;
  source->m_Position = 0;
  CByteStream packed;
  Deflate(source, &packed, Z_DEFAULT_COMPRESSION);
  // m_Position counts the compressed bytes; m_Size could include spare room from doubling.
  WriteInt32((int32_t)packed.m_Position);
  WriteBytes(packed.m_Data, packed.m_Position);
  packed.FreeData();
  source->m_Position = saved;
}

CByteStream* CByteStream::ReadCompressedStream() {
  int32_t length = ReadInt32();
  if (length <= 0) return nullptr;
  CByteStream packed;
  // Borrowing avoids a copy and already moves this stream past the record, so the next read starts
  // behind it even if inflating fails.
  CopyFrom(&packed, this, length, true);
  g_pReleaseConsole->Output("ZDecompressStream %d\n", length);
  packed.m_Position = 0;
  CByteStream* result = new CByteStream();
  if (Inflate(&packed, result) != 0) {
    Delete(result);
    return nullptr;
  }
  g_pReleaseConsole->Output("Done ZDecompressStream\n");
  result->m_Position = 0;
  return result;
}

// ---- hexadecimal text ----

char* CByteStream::ToHex() {
  // Converts the bytes before the position, not the whole block, so a freshly rewound stream gives
  // nullptr.
  if (m_Position < 1 || m_Position > m_Size) return nullptr;
  static const char kDigits[] = "0123456789ABCDEF";
  char* text = (char*)MemoryManager::Alloc((uint64_t)(2 * m_Position + 1), kTag, __LINE__, true);
  for (int64_t i = 0; i < m_Position; ++i) {
    text[2 * i] = kDigits[m_Data[i] >> 4];
    text[2 * i + 1] = kDigits[m_Data[i] & 15];
  }
  return text;
}

// Reads digit pairs up to the first character that is not hex, dropping an odd last digit: "4F2"
// gives the single byte 4F. Null or empty text leaves the stream unchanged.
void CByteStream::FromHex(const char* text) {
  if (!text || !*text) return;
  int64_t pairs = 0;
  while (pairs < kMaxStreamSize && HexValue(text[2 * pairs]) >= 0 && HexValue(text[2 * pairs + 1]) >= 0) ++pairs;
  // A borrowed pointer must be dropped before Realloc, which would otherwise resize the lender's
  // block.
  if (m_External) Attach(nullptr, 0);
  m_External = false;
  if (pairs > 0) m_Data = (uint8_t*)MemoryManager::Realloc(m_Data, (uint64_t)pairs, kTag, __LINE__);
  m_Size = pairs;
  m_Position = 0;
  for (int64_t i = 0; i < pairs; ++i) m_Data[i] = (uint8_t)(HexValue(text[2 * i]) << 4 | HexValue(text[2 * i + 1]));
}

// ---- script-text scrambler ----
//
// Not a cipher, only keeps script texts from lying in the game file as plain text. A
// xorshift32 key stream, started from the seed mixed through one multiply, gives each
// byte k; a byte b is stored as ((b ^ k) + (k >> 8)) mod 256. Unscramble undoes it with
// the same key stream, so the game-file builder and the loader need only the seed.

uint32_t ByteStream_ScrambleKey(uint32_t seed) {
  uint32_t key = (seed ^ 0xA5C3E1F7u) * 0x9E3779B1u;
  // Xorshift never leaves zero, and a zero key stream would leave the bytes unchanged. A seed
  // equal to the xor constant gives exactly that, so a fixed nonzero key replaces it.
  return key ? key : 0x6D2B79F5u;
}

namespace {

uint32_t NextKey(uint32_t* key) {
  uint32_t x = *key;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  *key = x;
  return x;
}

// Cuts the range to the data: size 100, offset 90, length 20 leaves 10. Comparing with size minus
// offset avoids overflowing offset plus length.
bool ClampRange(int64_t size, int64_t* offset, int64_t* length) {
  if (*offset < 0 || *offset >= size || *length < 1) return false;
  if (*length > size - *offset) *length = size - *offset;
  return true;
}

}  // namespace

// Works in place without moving the position. The key stream starts afresh at offset, so
// Unscramble must be given the same offset as well as the same seed.
void CByteStream::Scramble(uint32_t seed, int64_t offset, int64_t length) {
  if (!m_Data || !ClampRange(m_Size, &offset, &length)) return;
  uint32_t key = ByteStream_ScrambleKey(seed);
  for (int64_t i = 0; i < length; ++i) {
    uint32_t k = NextKey(&key);
    uint8_t& b = m_Data[offset + i];
    // With b 0x41 and k 0x1234, the xor gives 0x75 in the low byte, and adding 0x12 stores 0x87.
    b = (uint8_t)((b ^ k) + (k >> 8));
  }
}

void CByteStream::Unscramble(uint32_t seed, int64_t offset, int64_t length) {
  if (!m_Data || !ClampRange(m_Size, &offset, &length)) return;
  uint32_t key = ByteStream_ScrambleKey(seed);
  for (int64_t i = 0; i < length; ++i) {
    uint32_t k = NextKey(&key);
    uint8_t& b = m_Data[offset + i];
    // Reverses the steps in opposite order: 0x87 less 0x12 is 0x75, and xor with 0x34 restores
    // 0x41.
    b = (uint8_t)((uint8_t)(b - (k >> 8)) ^ k);
  }
}
