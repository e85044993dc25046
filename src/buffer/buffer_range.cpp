// Operations on ranges of a buffer's bytes: files, Base64, digests, copies between buffers,
// fills and zlib. None raises an error: each reports by its result or does
// nothing. Every range is cut to the block (wrap buffers run on from 0) before a byte moves.
#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "buffer/buffer.h"
#include "platform/checksum.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/save_area.h"
#include "platform/strings.h"
#include "value/args.h"

namespace {

const char* const kTag = "Files/Buffer/IBuffer";
constexpr int32_t kInflateFirstBlock = 8192;

// In C++ the % of a negative number is negative, so m is added before the second %: Mod64(-3, 10)
// goes from -3 to 7. m must be above 0; callers check that first.
int64_t Mod64(int64_t a, int64_t m) { return ((a % m) + m) % m; }

// The piece walk shared by both copy routines. Offsets are already reduced or clamped; a side
// that wraps continues at 0. piece(dstAt, srcAt, n) copies one piece. The final offset.
template <typename Piece>
int64_t CopyPieces(int64_t dstLen, int64_t srcLen, int64_t srcOff, int64_t count, int64_t dstOff, Piece piece) {
  // With no wrap on either side the copy is one piece, and the result is not reduced: 4 bytes at 6
  // in a block of 10 return 10, not 0.
  if (dstOff + count <= dstLen && srcOff + count <= srcLen) {
    if (count > 0) piece(dstOff, srcOff, count);
    return dstOff + count;
  }
  // Each piece stops at the nearer end. With dstLen 8, dstOff 6, srcLen 5, srcOff 3 and count 6, 2
  // bytes go first, then both sides restart at 0 for the other 4, and the result is 4. Offsets
  // must be below their lengths, or n would be 0 and the loop would not end.
  while (count > 0) {
    int64_t n = count;
    if (dstLen - dstOff < n) n = dstLen - dstOff;
    if (srcLen - srcOff < n) n = srcLen - srcOff;
    piece(dstOff, srcOff, n);
    count -= n;
    dstOff = (dstOff + n) % dstLen;
    srcOff = (srcOff + n) % srcLen;
  }
  return dstOff;
}

// Steps 1-2 of both copies: the source offset and count. False when nothing can be copied.
bool SourceRange(const uint8_t* src, int32_t srcLen, int64_t* srcOff, int64_t* count, bool srcWraps) {
  if (!src || srcLen < 1) return false;
  if (*count < 0) *count = srcLen;
  // A wrapping source keeps its full count, so a count above srcLen repeats the source.
  if (srcWraps) {
    *srcOff = Mod64(*srcOff, srcLen);
  } else {
    if (*srcOff < 0) *srcOff = 0;
    // An offset past the end falls back to the last byte instead of failing: srcLen 10, offset 25
    // and count -1 copy the single byte at 9.
    if (*srcOff > srcLen - 1) *srcOff = srcLen - 1;
    if (*count > srcLen - *srcOff) *count = srcLen - *srcOff;
  }
  return true;
}

// The destination offset and count of a block that does not grow; false for -1.
bool DestinationRange(int64_t dstLen, int64_t* dstOff, int64_t* count, bool dstWraps) {
  if (dstLen < 1) return false;
  if (dstWraps) {
    *dstOff = Mod64(*dstOff, dstLen);
    return true;
  }
  if (*dstOff < 0) *dstOff = 0;
  // Unlike a source offset, a destination offset past the end is refused, not pulled back to the
  // last byte.
  if (*dstOff >= dstLen) return false;
  if (*count > dstLen - *dstOff) *count = dstLen - *dstOff;
  return true;
}

void SetHex(RValue* out, const uint8_t* bytes, int n) {
  char text[2 * 20 + 1];
  for (int k = 0; k < n; ++k) snprintf(text + 2 * k, 3, "%02x", bytes[k]);
  RValue_SetString(out, text);
}

}  // namespace

// Returns the offset where the copy ended, or -1 if a range is refused. grow takes effect only on
// a BUFFER_GROW block; any other kind keeps its size and has the count cut or wrapped to fit.
int32_t IBuffer_CopyFromMemory(IBuffer* dst, const uint8_t* src, int32_t srcLen, int32_t srcOff, int32_t count,
                               int32_t dstOff, bool grow, bool dstWraps, bool srcWraps) {
  int64_t so = srcOff, n = count, d = dstOff;
  if (!dst || !SourceRange(src, srcLen, &so, &n, srcWraps)) return -1;
  if (grow && dst->m_kind == BUFFER_GROW) {
    if (d < 0) d = 0;
    if (d + n > kBufferMaxSize) return -1;
    if (d + n > dst->m_size) {
      // The source may lie in the block the resize replaces.
      bool inside = src >= dst->m_data && src < dst->m_data + dst->m_size;
      ptrdiff_t at = src - dst->m_data;
      dst->Resize((int32_t)(d + n));
      if (inside) src = dst->m_data + at;
    }
    dstWraps = false;
  } else if (!DestinationRange(dst->m_size, &d, &n, dstWraps)) {
    return -1;
  }
  int64_t end = CopyPieces(dst->m_size, srcLen, so, n, d, [&](int64_t at, int64_t from, int64_t k) {
    memmove(dst->m_data + at, src + from, (size_t)k);
    // The used size can only rise here: writing 4 bytes at 2 in a block with 10 used leaves it at
    // 10.
    int64_t used = at + k > dst->m_usedSize ? at + k : dst->m_usedSize;
    dst->m_usedSize = (int32_t)(used < dst->m_size ? used : dst->m_size);
  });
  return (int32_t)end;
}

// The same walk for bare memory, with no growth and no used size to keep. -1 means nothing was
// written.
int32_t CopyMemoryWrapped(uint8_t* dst, int32_t dstLen, const uint8_t* src, int32_t srcLen, int32_t srcOff,
                          int32_t count, int32_t dstOff, bool dstWraps, bool srcWraps) {
  int64_t so = srcOff, n = count, d = dstOff;
  if (!dst || !SourceRange(src, srcLen, &so, &n, srcWraps) || !DestinationRange(dstLen, &d, &n, dstWraps)) return -1;
  return (int32_t)CopyPieces(dstLen, srcLen, so, n, d,
                             [&](int64_t at, int64_t from, int64_t k) { memmove(dst + at, src + from, (size_t)k); });
}

bool IBuffer::UsedRange(int32_t offset, int32_t size, int32_t* from, int32_t* count) const {
  if (m_usedSize <= 0 || !m_data) return false;
  int64_t o = offset < 0 ? 0 : offset;
  // The range is measured against the bytes used, not the block size. With 10 used, offset 25 and
  // size 4 give offset 9 and count 1.
  if (o > m_usedSize - 1) o = m_usedSize - 1;
  int64_t n = size < 0 ? m_usedSize : size;
  if (n > m_usedSize - o) n = m_usedSize - o;
  *from = (int32_t)o;
  *count = (int32_t)n;
  return n > 0;
}

template <typename Feed>
void IBuffer::DigestRange(int32_t offset, int32_t size, Feed feed) const {
  // Digests run over m_size, not the used size, so bytes past the used part count too.
  if (m_size <= 0 || !m_data) return;
  int64_t n = size < 0 ? m_size : size;
  if (m_kind == BUFFER_WRAP) {
    int64_t at = Mod64(offset, m_size);
    // A size above the block goes round again. For a block of 10, offset -3 and size 5, feed gets
    // 3 bytes from 7, then 2 from 0.
    while (n > 0) {
      int64_t piece = n < m_size - at ? n : m_size - at;
      feed(m_data + at, piece);
      n -= piece;
      at = 0;
    }
    return;
  }
  int64_t at = offset < 0 ? 0 : offset;
  if (at > m_size - 1) at = m_size - 1;
  if (n > m_size - at) n = m_size - at;
  if (n > 0) feed(m_data + at, n);
}

uint8_t* IBuffer::CopyUsedRange(int32_t offset, int32_t size, int32_t* count) const {
  int32_t from = 0;
  *count = 0;
  if (!UsedRange(offset, size, &from, count)) return nullptr;
  uint8_t* copy = (uint8_t*)MemoryManager::Alloc((uint64_t)*count, kTag, __LINE__, false);
  memcpy(copy, m_data + from, (size_t)*count);
  return copy;
}

bool IBuffer::Save(const char* name, int32_t offset, int32_t size) {
  int32_t n = 0;
  uint8_t* copy = CopyUsedRange(offset, size, &n);
  bool ok = LoadSave_ReplaceFile(name, copy, n);
  MemoryManager::Free(copy);
  return ok;
}

bool IBuffer::Load(const char* name, int32_t srcOffset, int32_t srcSize, int32_t dstOffset) {
  if (!name || String_IsUrl(name)) return false;
  int length = 0;
  void* bytes = nullptr;
  // The save area is asked first, so a saved file hides a bundled one of the same name.
  if (LoadSave_SaveFileExists(name))
    bytes = LoadSave_ReadSaveFile(name, &length);
  else if (LoadSave_BundleFileExists(name))
    bytes = LoadSave_ReadBundleFile(name, &length);
  if (!bytes) return false;
  // The copy's result is ignored: true means the file was read, even if a fixed block took only
  // part of it or none.
  IBuffer_CopyFromMemory(this, (const uint8_t*)bytes, length, srcOffset, srcSize, dstOffset,
                         m_kind == BUFFER_GROW || m_size == 0, m_kind == BUFFER_WRAP, false);
  MemoryManager::Free(bytes);
  return true;
}

void IBuffer::Base64Encode(RValue* out, int32_t offset, int32_t size) {
  if (!out) return;
  int32_t from = 0, n = 0;
  UsedRange(offset, size, &from, &n);
  size_t capacity = Base64_EncodedSize((size_t)n);
  RValue_Release(out);  // its block can serve the new text
  char* text = (char*)MemoryManager::Alloc(capacity, kTag, __LINE__, false);
  ::Base64Encode(n > 0 ? m_data + from : nullptr, (size_t)n, text, capacity);
  RValue_SetStringTaking(out, text);
}

// size counts decoded bytes, and a negative size takes them all. False means no text or nothing to
// decode; a copy that is cut or refused still gives true.
bool IBuffer::Base64Decode(const char* text, int32_t dstOffset, int32_t size) {
  if (!text) return false;
  int length = Base64_DecodedLength(text);
  if (length <= 0) return false;
  uint8_t* block = (uint8_t*)MemoryManager::Alloc((uint64_t)length, kTag, __LINE__, true);
  ::Base64Decode(text, length, block, false);
  IBuffer_CopyFromMemory(this, block, length, 0, size, dstOffset, m_kind == BUFFER_GROW || m_size == 0,
                         m_kind == BUFFER_WRAP, false);
  MemoryManager::Free(block);
  return true;
}

void IBuffer::MD5(RValue* out, int32_t offset, int32_t size) {
  // An empty buffer leaves out as it was, whereas SHA1 and CRC32 set it even then.
  if (m_size <= 0) return;
  MD5Context ctx;
  MD5_Init(&ctx);
  DigestRange(offset, size, [&](const uint8_t* p, int64_t n) { MD5_Update(&ctx, p, (size_t)n); });
  MD5_Final(&ctx);
  SetHex(out, ctx.digest, 16);
}

void IBuffer::SHA1(RValue* out, int32_t offset, int32_t size) {
  SHA1Context ctx;
  SHA1_Init(&ctx);
  DigestRange(offset, size, [&](const uint8_t* p, int64_t n) { SHA1_Update(&ctx, p, (size_t)n); });
  SHA1_Result(&ctx);
  char text[5 * 8 + 1];
  for (int k = 0; k < 5; ++k) snprintf(text + 8 * k, 9, "%08x", ctx.hash[k]);
  RValue_SetString(out, text);
}

void IBuffer::CRC32(RValue* out, int32_t offset, int32_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  // Each piece starts from the value the last one returned. With nothing fed, the result is the
  // starting 4294967295.
  DigestRange(offset, size, [&](const uint8_t* p, int64_t n) { crc = Crc32_BufferUpdate(p, (int)n, crc); });
  RValue_Release(out);
  RValue_SetReal(out, crc);
}

void IBuffer::Copy(int32_t srcOffset, int32_t size, IBuffer* dst, int32_t dstOffset) {
  if (!dst) return;
  IBuffer_CopyFromMemory(dst, m_data, m_size, srcOffset, size, dstOffset, dst->m_kind == BUFFER_GROW || dst->m_size == 0,
                         dst->m_kind == BUFFER_WRAP, m_kind == BUFFER_WRAP);
}

// Repeats one encoded value over the range. With a stride above 0, elements start every stride
// bytes from the offset; otherwise they start at multiples of m_alignment. Gaps are zeroed or left
// alone, but count as used either way.
void IBuffer::Fill(int32_t offset, int32_t size, int32_t type, const RValue* value, int32_t stride, bool zeroGaps) {
  if (m_size <= 0 || type < 1 || type > 13) return;
  uint8_t small[8];
  const uint8_t* bytes;
  int32_t e;
  if (type <= BUFFER_S32) {
    // Every integer type takes its value through the int32 reader here.
    RValue asInt;
    RValue_SetInt32(&asInt, KXGI32((RValue*)value, 0));
    if (!Encode(type, &asInt, small, &bytes, &e)) return;
  } else if (!Encode(type, value, small, &bytes, &e)) {
    return;
  }
  // An empty text has no element to repeat.
  if (e <= 0) return;
  const bool wraps = m_kind == BUFFER_WRAP;
  int64_t from = offset, n = size < 0 ? m_size : size;
  if (wraps) {
    from = Mod64(from, m_size);
  } else {
    // An offset outside the block does nothing here; it is not clamped. A wrapping block keeps n
    // uncut, so the fill may go round more than once.
    if (from < 0 || from >= m_size) return;
    if (n > m_size - from) n = m_size - from;
  }
  // A stride shorter than the element cuts the element: stride 1 with a 4-byte value writes only
  // its first byte each time.
  const int64_t L = stride > 0 && stride < e ? stride : e;
  const bool strided = stride > 0;
  const int64_t end = from + n;
  // Writes k bytes at range point p (reduced modulo the size), from bytes or zeros.
  auto put = [&](int64_t p, int64_t k, const uint8_t* src) {
    int64_t at = p % m_size;
    while (k > 0) {
      int64_t piece = k < m_size - at ? k : m_size - at;
      if (src) {
        memcpy(m_data + at, src, (size_t)piece);
        src += piece;
      } else if (zeroGaps) {
        memset(m_data + at, 0, (size_t)piece);
      }
      UpdateUsed(at + piece);
      k -= piece;
      at = 0;
    }
  };
  int64_t p = from;
  // Without a stride, an unaligned offset starts with a gap: offset 1 with alignment 4 puts the
  // first element at 4.
  bool element = p + L <= end && (strided || p % m_alignment == 0);
  int64_t start = p;
  while (p < end) {
    // FillPeriodic needs one straight run, so a wrapping block stays with put, which reduces each
    // offset.
    if (element && zeroGaps && !wraps) {
      const int64_t period = strided ? stride : (L + m_alignment - 1) / m_alignment * m_alignment;
      return FillPeriodic(p, end, L, period, bytes);
    }
    if (element) {
      start = p;
      put(p, L, bytes);
      p += L;
    } else {
      // With alignment 4, 2-byte values and the range 0 to 10, elements land at 0, 4 and 8. With
      // alignment 1 the gap is empty and p stays put for one turn.
      int64_t next = strided ? start + stride : (p + m_alignment - 1) / m_alignment * m_alignment;
      if (p == from && !(p + L <= end)) next = end;
      if (next + L > end) next = end;
      if (next > p) put(p, next - p, nullptr);
      p = next;
    }
    element = !element && p + L <= end;
  }
}

// From an element start on, the walk repeats every period: the element, then zeros. One
// period is written, then doubled by copies of itself; the zeros after the last element run
// to the end.
void IBuffer::FillPeriodic(int64_t p, int64_t end, int64_t L, int64_t period, const uint8_t* bytes) {
  // Needs p + L <= end and period >= L. For p 0, end 11, L 2 and period 4 there are 3 elements,
  // length 10 and one trailing zero byte.
  const int64_t elements = (end - p - L) / period + 1;
  const int64_t length = (elements - 1) * period + L;
  uint8_t* base = m_data + p;
  memcpy(base, bytes, (size_t)L);
  int64_t done = L;
  // A single element skips this, since its full period could reach past end.
  if (length > L) {
    memset(base + L, 0, (size_t)(period - L));
    done = period;
  }
  while (done < length) {
    // No copy takes more than is already done, so source and target never overlap, and done stays
    // a multiple of the period until the last copy: 4, 8, 10.
    int64_t n = done < length - done ? done : length - done;
    memcpy(base + done, base, (size_t)n);
    done += n;
  }
  memset(base + length, 0, (size_t)(end - p - length));
  UpdateUsed(end);
}

uint8_t* IBuffer::Compress(int32_t offset, int32_t size, int32_t* outLength) {
  int32_t from = 0, n = 0;
  if (!UsedRange(offset, size, &from, &n)) return nullptr;
  uLongf capacity = (uLongf)n + n / 100 + 12;
  if (capacity < compressBound((uLong)n)) capacity = compressBound((uLong)n);
  uint8_t* block = (uint8_t*)MemoryManager::Alloc(capacity, kTag, __LINE__, false);
  if (compress(block, &capacity, m_data + from, (uLong)n) != Z_OK || capacity > (uLongf)kBufferMaxSize) {
    MemoryManager::Free(block);
    return nullptr;
  }
  *outLength = (int32_t)capacity;
  return block;
}

// Returns a block, which the caller frees, only for a stream that reaches its end; a truncated or
// damaged one gives null and length 0.
uint8_t* Buffer_Inflate(const uint8_t* bytes, int32_t n, int64_t limit, int32_t* outLength) {
  *outLength = 0;
  if (!bytes || n <= 0) return nullptr;
  z_stream z = {};
  int status = inflateInit(&z);
  if (status != Z_OK) {
    g_pReleaseConsole->Output("inflateInit failed with error:%d\n", status);
    return nullptr;
  }
  // One byte past the limit tells a stream that ends at the limit from one that goes on.
  const int64_t most = limit + 1;
  int64_t capacity = 2 * (int64_t)n < kInflateFirstBlock - 1 ? kInflateFirstBlock : 2 * (int64_t)n;
  if (capacity > most) capacity = most;
  uint8_t* block = (uint8_t*)MemoryManager::Alloc((uint64_t)capacity, kTag, __LINE__, false);
  z.next_in = (Bytef*)bytes;
  z.avail_in = (uInt)n;
  bool stopped = false;
  for (;;) {
    if ((int64_t)z.total_out == capacity) {
      // A small stream can claim gigabytes: nothing past what a buffer can hold is made.
      if (capacity >= most) {
        // status is still Z_OK here, so this flag is what picks the right message below.
        stopped = true;
        break;
      }
      // Doubling, not a fixed step: every growth copies the block (only what was made, and
      // the new block is not cleared first).
      capacity = 2 * capacity < most ? 2 * capacity : most;
      uint8_t* grown = (uint8_t*)MemoryManager::Alloc((uint64_t)capacity, kTag, __LINE__, false);
      memcpy(grown, block, (size_t)z.total_out);
      MemoryManager::Free(block);
      block = grown;
    }
    z.next_out = block + z.total_out;
    z.avail_out = (uInt)(capacity - (int64_t)z.total_out);
    status = inflate(&z, Z_NO_FLUSH);
    // Z_OK means there may be more to do. Input that runs out early gives Z_BUF_ERROR once no
    // progress is possible, so a truncated stream cannot loop forever.
    if (status != Z_OK) break;
  }
  if (status == Z_STREAM_END) {
    *outLength = (int32_t)z.total_out;
    inflateEnd(&z);
    return block;
  }
  if (stopped)
    g_pReleaseConsole->Output("inflate stopped: the output would pass %lld bytes\n", (long long)limit);
  else
    g_pReleaseConsole->Output("inflate failed with error:%d %s\n", status, z.msg ? z.msg : "");
  inflateEnd(&z);
  MemoryManager::Free(block);
  return nullptr;
}

uint8_t* IBuffer::Decompress(int32_t* outLength) {
  *outLength = 0;
  if (!m_data || m_usedSize <= 0) return nullptr;
  // The buffer keeps its own bytes; the caller frees the result.
  return Buffer_Inflate(m_data, m_usedSize, kBufferMaxSize, outLength);
}
