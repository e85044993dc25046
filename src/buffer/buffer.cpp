// Binary buffer objects: typed stream operations, peeks and pokes, seeks, raw and block
// writes, resizing. The buffer table and the built-ins live beside them.
#include "buffer/buffer.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "platform/console.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "value/args.h"
#include "value/conversions.h"

namespace {

const char* const kTag = "Files/Buffer/IBuffer";

// Rounds up to a power of two from 1 to 1024, so 5 becomes 8 and 3000 becomes 1024. The masks
// built from a - 1 in the constructor, AlignPosition and Resize work only for powers of two.
int32_t RoundAlignment(int32_t requested) {
  if (requested < 2) return 1;
  int32_t a = 2;
  while (a < requested && a < 1024) a *= 2;
  return a;
}

// The remainder brought into 0..m-1 for a negative a too: Mod(-3, 8) is 5. m must be above zero.
int32_t Mod(int64_t a, int32_t m) { return (int32_t)(((a % m) + m) % m); }

uint32_t FloatBits(float f) {
  uint32_t g;
  memcpy(&g, &f, 4);
  return g;
}

// Little-endian bytes; on a little-endian machine one move, which the byte loop is not
// always made into.
void StoreLE(uint8_t* out, uint64_t v, int n) {
  if constexpr (std::endian::native == std::endian::little) {
    // The low n bytes of v come first in memory here, so the copy drops the high ones. n may be at
    // most 8.
    memcpy(out, &v, (size_t)n);
  } else {
    for (int k = 0; k < n; ++k) out[k] = (uint8_t)(v >> (8 * k));
  }
}

uint64_t LoadLE(const uint8_t* in, int n) {
  // Starts at zero because only n bytes are filled in; the rest must read as zero for the widening
  // casts in DecodeNumber.
  uint64_t v = 0;
  if constexpr (std::endian::native == std::endian::little) {
    memcpy(&v, in, (size_t)n);
  } else {
    for (int k = 0; k < n; ++k) v |= (uint64_t)in[k] << (8 * k);
  }
  return v;
}

// A number's bytes as Read and Peek give it back, of the kind its type reads back as.
[[gnu::always_inline]] inline void DecodeNumber(int32_t type, const uint8_t* b, RValue* out) {
  switch (type) {
    case BUFFER_U8:
    case BUFFER_BOOL:
      // A bool comes back as its stored byte: EncodeValue writes 0 or 1, but a byte of 7 put there
      // as a u8 reads as 7.
      return RValue_SetInt32(out, b[0]);
    case BUFFER_S8:
      return RValue_SetInt32(out, (int8_t)b[0]);
    case BUFFER_U16:
      return RValue_SetInt32(out, (int32_t)LoadLE(b, 2));
    case BUFFER_S16:
      // The cast to int16_t extends the sign, so bytes FF FF give -1 here and 65535 as a u16.
      return RValue_SetInt32(out, (int16_t)LoadLE(b, 2));
    case BUFFER_U32:
      // An int64, because values from 0x80000000 up would turn negative in an int32.
      return RValue_SetInt64(out, (int64_t)LoadLE(b, 4));
    case BUFFER_S32:
      return RValue_SetInt32(out, (int32_t)(uint32_t)LoadLE(b, 4));
    case BUFFER_F16:
      return RValue_SetReal(out, Buffer_HalfToFloat((uint16_t)LoadLE(b, 2)));
    case BUFFER_F32: {
      uint32_t bits = (uint32_t)LoadLE(b, 4);
      float f;
      memcpy(&f, &bits, 4);
      return RValue_SetReal(out, f);
    }
    case BUFFER_F64: {
      double d;
      memcpy(&d, b, 8);
      return RValue_SetReal(out, d);
    }
    case BUFFER_U64:
      // The same 64 bits as a signed value: anything from 2^63 up reads as negative.
      return RValue_SetInt64(out, (int64_t)LoadLE(b, 8));
    default:
      return RValue_SetReal(out, 0.0);
  }
}

}  // namespace

// Moves the exponent from bias 127 to bias 15 and cuts the mantissa from 23 bits to 10. 1.0 has e
// = 127 and m = 0, which gives 15 << 10 = 0x3C00.
uint16_t Buffer_FloatToHalf(float f) {
  uint32_t g = FloatBits(f);
  uint32_t sign = (g >> 16) & 0x8000;
  int32_t e = (int32_t)((g >> 23) & 0xFF);
  uint32_t m = g & 0x7FFFFF;
  // Bit 12 is the highest of the 13 bits dropped below, so adding one unit of bit 13 when it is
  // set rounds a half upwards in magnitude. The sum may carry into bit 23, which is handled below.
  if (g & 0x1000) m += 0x2000;
  if (e == 255 && (g & 0x400000)) return (uint16_t)(0x7E00 | sign);
  // An exponent of 143 means 2^16 or more, past the largest finite half, 65504, so the result is
  // infinity with the sign kept.
  if (e >= 143) return (uint16_t)(0x7C00 | sign);
  if (e >= 113) {
    // Rounding carried out of the mantissa: the exponent goes up by one and the mantissa is zero.
    // 65520 (e = 142, m = 0x7FF000) lands here and gives 31 << 10, which is infinity.
    if (m >= 0x800000) return (uint16_t)(((e - 111) << 10) | sign);
    return (uint16_t)(((e - 112) << 10) | (m >> 13) | sign);
  }
  // Below 2^-24, the smallest half above zero, the result is a zero that keeps its sign.
  if (e <= 102) return (uint16_t)sign;
  // A subnormal half counts units of 2^-24 and has no implied leading bit, so that bit is put in
  // before the shift. 2^-15 has e = 112, and 0x800000 >> 14 = 512 units.
  return (uint16_t)(((m | 0x800000) >> (126 - e)) | sign);
}

float Buffer_HalfToFloat(uint16_t h) {
  uint32_t sign = (uint32_t)(h & 0x8000) << 16;
  uint32_t e = (h >> 10) & 0x1F;
  uint32_t m = h & 0x3FF;
  uint32_t bits;
  if (e == 0) {
    if (m == 0) {
      bits = sign;
    } else {
      // Normalises a subnormal: the mantissa shifts left until its leading bit reaches bit 10,
      // with the exponent going down one each time. h = 1 takes ten shifts, so e ends at 103,
      // which is 2^-24.
      e = 113;
      while (!(m & 0x400)) {
        m <<= 1;
        --e;
      }
      bits = sign | (e << 23) | ((m & 0x3FF) << 13);
    }
  } else if (e == 31) {
    // Infinity has m = 0 and stays infinity; a NaN keeps its mantissa bits, moved to the top of
    // the float's mantissa.
    bits = sign | 0x7F800000 | (m << 13);
  } else {
    // 112 is the difference between the two biases, 127 - 15.
    bits = sign | ((e + 112) << 23) | (m << 13);
  }
  float f;
  memcpy(&f, &bits, 4);
  return f;
}

// One atomic increment gives each caller a different number, so buffers may be constructed on
// several threads at once.
uint64_t Buffer_NextSerial() {
  static std::atomic<uint64_t> s_Serial{0};
  return ++s_Serial;
}

IBuffer::IBuffer() = default;

IBuffer::IBuffer(int32_t size, int32_t kind, int32_t alignment) {
  if (size < 0) size = 0;
  m_kind = kind;
  m_alignment = RoundAlignment(alignment);
  m_size = size;
  // Rounding the start up skips at most alignment - 1 bytes, so this leaves size whole bytes after
  // it. The sum stays inside 32 bits for sizes up to kBufferMaxSize.
  m_allocSize = size + m_alignment;
  m_rawData = (uint8_t*)MemoryManager::Alloc((uint64_t)m_allocSize, kTag, __LINE__, true);
  // With an alignment of 16, a block at 0x1003 gets its data at 0x1010.
  m_data = (uint8_t*)(((uintptr_t)m_rawData + (uintptr_t)m_alignment - 1) & ~(uintptr_t)(m_alignment - 1));
}

IBuffer::~IBuffer() {
  // The block is freed through m_rawData, since m_data may point some bytes into it. Memory
  // wrapped without ownership is left to its owner.
  if (m_ownsData) MemoryManager::Free(m_rawData);
  m_rawData = m_data = nullptr;
  m_size = m_usedSize = 0;
  RValue_Release(&m_scratch);
}

// An owned block held before is freed first, so memory must not be that block. The memory is used
// where it lies, so alignment then applies to offsets and not to addresses. Used size starts at 0
// whatever the memory holds; with owns set, the pointer must be one MemoryManager::Free accepts.
void IBuffer::InitFromMemory(uint8_t* memory, int32_t size, int32_t kind, int32_t alignment, bool owns) {
  if (m_ownsData) MemoryManager::Free(m_rawData);
  m_rawData = m_data = memory;
  m_size = m_allocSize = size < 0 ? 0 : size;
  m_kind = kind;
  m_alignment = RoundAlignment(alignment);
  m_position = m_usedSize = m_wrapPhase = 0;
  m_ownsData = owns;
}

void IBuffer::Wrap() {
  // The phase is where byte 0 lies in the endless stream, modulo the alignment. With size 10 and
  // alignment 4, byte 0 is stream offset 10 after one wrap, so the phase becomes 2.
  m_wrapPhase = Mod((int64_t)m_wrapPhase + m_size, m_alignment);
  m_position = 0;
}

void IBuffer::AlignPosition() {
  int64_t a = m_alignment;
  // Rounds the stream offset up, then takes the phase off again. With alignment 4, phase 2 and
  // position 1, stream offset 3 rounds to 4, which is position 2.
  int64_t p = ((m_wrapPhase + a + m_position - 1) & ~(a - 1)) - m_wrapPhase;
  m_position = p > 0x7FFFFFFF ? 0x7FFFFFFF : (int32_t)p;
  if (m_kind != BUFFER_WRAP || m_size <= 0) return;
  // Rounding can pass the end: with size 10, alignment 4 and phase 0, position 9 rounds to 12 and
  // becomes position 2 with phase 2. An earlier one-byte write may also have left the position at
  // the size.
  while (m_position >= m_size) {
    m_wrapPhase = Mod((int64_t)m_wrapPhase + m_size, m_alignment);
    m_position -= m_size;
  }
}

// The mark goes up here and not down, and stops at the size, so callers may pass an end past the
// block.
void IBuffer::UpdateUsed(int64_t end) {
  if (end > m_usedSize) m_usedSize = (int32_t)(end < m_size ? end : m_size);
}

namespace {

// Encode's body, inline in a poke: the commonest store of all.
[[gnu::always_inline]] inline bool EncodeValue(int32_t type, const RValue* value, uint8_t* small, const uint8_t** bytes,
                                               int32_t* n) {
  // The value readers take a non-const pointer. For a struct they can run script code, which is
  // why the built-ins pass such values through CBufferPlainValue first.
  RValue* v = (RValue*)value;
  *bytes = small;
  *n = Buffer_SizeOf(type);
  switch (type) {
    case BUFFER_U8:
    case BUFFER_S8:
      // Both signs store the low byte: -1 and 255 each give FF, and the type used for reading
      // decides between them.
      small[0] = (uint8_t)KXGI32(v, 0);
      return true;
    case BUFFER_U16:
      StoreLE(small, KXGU32(v, 0), 2);
      return true;
    case BUFFER_S16:
      StoreLE(small, (uint32_t)KXGI32(v, 0), 2);
      return true;
    case BUFFER_U32:
      StoreLE(small, KXGU32(v, 0), 4);
      return true;
    case BUFFER_S32:
      StoreLE(small, (uint32_t)KXGI32(v, 0), 4);
      return true;
    case BUFFER_F16:
      StoreLE(small, Buffer_FloatToHalf((float)KXGR(v, 0)), 2);
      return true;
    case BUFFER_F32:
      StoreLE(small, FloatBits(KXGF(v, 0)), 4);
      return true;
    case BUFFER_F64: {
      double d = KXGR(v, 0);
      memcpy(small, &d, 8);
      return true;
    }
    case BUFFER_BOOL:
      small[0] = KXGB(v, 0) ? 1 : 0;
      return true;
    case BUFFER_U64:
      StoreLE(small, (uint64_t)RValue_AsI64(v), 8);
      return true;
    case BUFFER_STRING:
    case BUFFER_TEXT: {
      // A string value that holds no text encodes nothing, so strlen below is not handed null.
      if (RValue_Kind(v) == VALUE_STRING && !RValue_Text(v)) return false;
      const char* text = KXGS(v, 0);
      *bytes = (const uint8_t*)text;
      *n = (int32_t)strlen(text) + (type == BUFFER_STRING ? 1 : 0);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

bool IBuffer::Encode(int32_t type, const RValue* value, uint8_t* small, const uint8_t** bytes, int32_t* n) {
  return EncodeValue(type, value, small, bytes, n);
}

// Each type through the reader Encode gives it; the number each answer becomes reads back
// through that reader as the same answer.
const RValue* CBufferPlainValue::Read(int32_t type, const RValue* value) {
  RValue* v = (RValue*)value;
  switch (type) {
    case BUFFER_U8:
    case BUFFER_S8:
    case BUFFER_S16:
    case BUFFER_S32:
      // A double holds each 32-bit integer exactly, so reading this number again gives the same
      // integer.
      RValue_SetReal(&m_plain, KXGI32(v, 0));
      return &m_plain;
    case BUFFER_U16:
    case BUFFER_U32:
      RValue_SetReal(&m_plain, KXGU32(v, 0));
      return &m_plain;
    case BUFFER_F16:
    case BUFFER_F64:
      RValue_SetReal(&m_plain, KXGR(v, 0));
      return &m_plain;
    case BUFFER_F32:
      RValue_SetReal(&m_plain, KXGF(v, 0));
      return &m_plain;
    case BUFFER_U64:
      // Kept as an int64, because a double would lose low bits above 2^53.
      RValue_SetInt64(&m_plain, RValue_AsI64(v));
      return &m_plain;
    case BUFFER_STRING:
    case BUFFER_TEXT:
      RValue_InitString(&m_plain, KXGS(v, 0));
      return &m_plain;
    default:
      return value;  // a bool reads a struct without a script; other types encode nothing
  }
}

void IBuffer::Decode(int32_t type, const uint8_t* b, RValue* out) { DecodeNumber(type, b, out); }

// The bytes from `from` up to the first zero byte before size, as a new string in out.
void IBuffer::ReadText(int64_t from, RValue* out, int32_t* length) {
  // The scan stops at the size, even in a wrap buffer. A start at or past the size gives an empty
  // string. length leaves out the zero, which the caller must step over itself.
  int64_t end = from;
  while (end < m_size && m_data[end] != 0) ++end;
  int32_t n = (int32_t)(end - from);
  char* text = (char*)MemoryManager::Alloc((uint64_t)n + 1, kTag, __LINE__, false);
  if (n > 0) memcpy(text, m_data + from, (size_t)n);
  text[n] = 0;
  RValue_SetStringTaking(out, text);
  *length = n;
}

// Aligns, encodes, makes room, then copies. The alignment is not undone when a later step fails,
// so a refused write can still have moved the position.
int IBuffer::Write(int32_t type, const RValue* value) {
  AlignPosition();
  if (m_position >= m_size && m_kind != BUFFER_GROW) return BUFFER_NO_ROOM;
  if (type < 1 || type > 13) return BUFFER_BAD_TYPE;
  uint8_t small[8];
  const uint8_t* bytes;
  int32_t n;
  if (!Encode(type, value, small, &bytes, &n)) return BUFFER_BAD_TYPE;
  int64_t end = (int64_t)m_position + n;
  if (end > m_size) {
    if (m_kind == BUFFER_GROW) {
      if (end > kBufferMaxSize) return BUFFER_NO_ROOM;
      // Doubles until the value fits, starting from 1 for an empty buffer: size 16 and end 40 give
      // 64. The check above puts end within the maximum, so the clamped size still holds it.
      int64_t size = m_size > 0 ? m_size : 1;
      while (size < end) size *= 2;
      Resize((int32_t)(size < kBufferMaxSize ? size : kBufferMaxSize));
    } else if (m_kind != BUFFER_WRAP) {
      return BUFFER_NO_ROOM;
    }
  }
  if (m_kind == BUFFER_WRAP) {
    for (int32_t k = 0; k < n; ++k) {
      m_data[m_position++] = bytes[k];
      // A single byte put in the last place leaves the position at the size, which UpdateUsed
      // below then counts; the next AlignPosition does the wrap.
      if (m_position >= m_size && n > 1) Wrap();
    }
  } else {
    memcpy(m_data + m_position, bytes, (size_t)n);
    m_position += n;
  }
  UpdateUsed(m_position);
  return BUFFER_OK;
}

// Copies bytes at the position as it stands, without aligning. It does not wrap: past the end, a
// kind other than grow is refused with nothing written. bytes must not point into this buffer,
// because Resize may free the block.
int IBuffer::WriteRaw(int32_t type, const uint8_t* bytes, int32_t n) {
  if (type != BUFFER_U8) return BUFFER_FAST_TYPE;
  if (n < 0 || m_position < 0) return BUFFER_NO_ROOM;
  int64_t end = (int64_t)m_position + n;
  if (end > m_size) {
    if (m_kind != BUFFER_GROW) return BUFFER_NO_ROOM;
    if (end > kBufferMaxSize) return BUFFER_NO_ROOM;
    // The larger of twice the size and what is needed: size 100, position 90 and n = 20 give 200.
    int64_t size = 2 * (int64_t)m_size > end ? 2 * (int64_t)m_size : end;
    Resize((int32_t)(size < kBufferMaxSize ? size : kBufferMaxSize));
  }
  if (n > 0) memcpy(m_data + m_position, bytes, (size_t)n);
  m_position += n;
  UpdateUsed(m_position);
  return BUFFER_OK;
}

int IBuffer::Read(int32_t type, RValue* out) {
  RValue_Release(out);
  RValue_SetReal(out, 0.0);
  AlignPosition();
  if (m_position >= m_size || m_position < 0) {
    // A read outside the block shares its result code with an unknown type. This value in out is
    // how buffer_read tells them apart and raises its error for this case.
    RValue_SetReal(out, BUFFER_READ_FAILED);
    return BUFFER_BAD_TYPE;
  }
  if (type == BUFFER_STRING || type == BUFFER_TEXT) {
    int32_t length;
    ReadText(m_position, out, &length);
    // Steps over the zero too. Without one before the end, the position lands past the size, 5 for
    // four bytes from 0 in a block of 4, and BufferReader::Text detects a cut-off text by that.
    m_position += length + 1;
    return BUFFER_OK;
  }
  int32_t n = Buffer_SizeOf(type);
  uint8_t bytes[8] = {};
  if (m_kind == BUFFER_WRAP) {
    for (int32_t k = 0; k < n; ++k) {
      bytes[k] = m_data[m_position++];
      // Unlike Write, this wraps right after the last byte, even for a one-byte read.
      if (m_position >= m_size) Wrap();
    }
  } else {
    // A number that does not fit whole is refused before any of its bytes are taken.
    if ((int64_t)m_position + n > m_size) {
      RValue_SetReal(out, BUFFER_READ_FAILED);
      return BUFFER_BAD_TYPE;
    }
    memcpy(bytes, m_data + m_position, (size_t)n);
    m_position += n;
  }
  // An unknown type has size 0: the position has moved by no more than the alignment, and out
  // keeps its 0.0.
  if (n == 0) return BUFFER_BAD_TYPE;
  Decode(type, bytes, out);
  return BUFFER_OK;
}

int32_t IBuffer::Seek(int32_t base, int32_t offset) {
  switch (base) {
    case BUFFER_SEEK_START:
      // Not limited to the size: a grow buffer can be written from there, while a fixed one
      // refuses reads and writes until the position is brought back.
      m_position = offset > 0 ? offset : 0;
      m_wrapPhase = 0;
      break;
    case BUFFER_SEEK_END: {
      // The offset counts back from the end: size 100 and offset 10 give 90. A negative one gives
      // the end itself.
      int32_t back = offset > 0 ? offset : 0;
      m_position = m_size - (back < m_size ? back : m_size);
      m_wrapPhase = 0;
      break;
    }
    case BUFFER_SEEK_RELATIVE: {
      int64_t p = (int64_t)m_position + offset;
      if (m_kind == BUFFER_WRAP && m_size > 0) {
        while (p < 0) {
          // Going back one lap takes the size off the phase, written as a sum that stays positive.
          // With size 10 and alignment 4 it adds 2, so phase 2 returns to 0.
          m_wrapPhase = Mod((int64_t)m_wrapPhase + m_alignment - m_size % m_alignment, m_alignment);
          p += m_size;
        }
        while (p >= m_size) {
          m_wrapPhase = Mod((int64_t)m_wrapPhase + m_size, m_alignment);
          p -= m_size;
        }
      } else {
        if (p < 0) p = 0;
        if (p > 0x7FFFFFFF) p = 0x7FFFFFFF;
      }
      m_position = (int32_t)p;
      break;
    }
    default:
      break;
  }
  return m_position;
}

// Where nothing can be read, out is left as it was (buffer_peek then answers undefined).
// A string peeked at the size reads the empty range [size, size): the empty string.
// A number inside a block that does not wrap, the commonest peek, is decoded in place
// without the general path's frame.
void IBuffer::Peek(int32_t offset, int32_t type, RValue* out) {
  int32_t n = Buffer_SizeOf(type);  // 0 for the string types
  // With a block smaller than n the right side is negative and no offset passes. Adding n to the
  // offset instead could overflow.
  if (n > 0 && m_kind != BUFFER_WRAP && offset >= 0 && offset <= m_size - n)
    return DecodeNumber(type, m_data + offset, out);  // out holds nothing: the caller made it undefined
  PeekAny(offset, type, out);
}

void IBuffer::PeekAny(int32_t offset, int32_t type, RValue* out) {
  if (offset < 0) return;
  int32_t n = Buffer_SizeOf(type);
  if (m_kind == BUFFER_WRAP) {
    // Must come before the remainder below, which would divide by zero.
    if (m_size <= 0) return;
    offset %= m_size;
  } else if ((int64_t)offset > (int64_t)m_size - n) {
    return;
  }
  if (type == BUFFER_STRING || type == BUFFER_TEXT) {
    int32_t length;
    ReadText(offset, out, &length);
    return;
  }
  RValue_Release(out);
  RValue_SetReal(out, 0.0);
  // An unknown type inside the block gives 0.0, not undefined.
  if (n == 0) return;
  if (m_kind != BUFFER_WRAP) return Decode(type, m_data + offset, out);
  uint8_t bytes[8];
  // With size 10, a u16 peeked at 9 takes bytes 9 and 0.
  for (int32_t k = 0; k < n; ++k) bytes[k] = m_data[(offset + k) % m_size];
  Decode(type, bytes, out);
}

// Stores at the offset as given, without aligning, and leaves the position alone. A value that
// cannot be stored is dropped without a result.
void IBuffer::Poke(int32_t offset, int32_t type, const RValue* value) {
  if (offset < 0 || type < 1 || type > 13 || m_size <= 0) return;
  uint8_t small[8];
  const uint8_t* bytes;
  int32_t n;
  if (!EncodeValue(type, value, small, &bytes, &n)) return;
  if (m_kind == BUFFER_WRAP) {
    offset %= m_size;
    for (int32_t k = 0; k < n; ++k) m_data[((int64_t)offset + k) % m_size] = bytes[k];
  } else {
    // A value that would cross the end is dropped whole, not cut.
    if ((int64_t)offset + n > m_size) return;
    switch (n) {  // a number's bytes stored whole: the commonest poke
      case 1: m_data[offset] = bytes[0]; break;
      case 2: memcpy(m_data + offset, bytes, 2); break;
      case 4: memcpy(m_data + offset, bytes, 4); break;
      case 8: memcpy(m_data + offset, bytes, 8); break;
      default: memcpy(m_data + offset, bytes, (size_t)n); break;
    }
  }
  // For a wrap buffer the end may lie past the size, and UpdateUsed then marks the whole block as
  // used.
  UpdateUsed((int64_t)offset + n);
}

// Moves the contents to a new block, so a pointer taken from m_data before the call is stale
// afterwards. A size out of range changes nothing.
void IBuffer::Resize(int32_t newSize) {
  if (newSize < 0 || newSize > kBufferMaxSize) return;
  int32_t allocSize = newSize + m_alignment;
  uint8_t* raw = (uint8_t*)MemoryManager::Alloc((uint64_t)allocSize, kTag, __LINE__, false);
  uint8_t* data = (uint8_t*)(((uintptr_t)raw + (uintptr_t)m_alignment - 1) & ~(uintptr_t)(m_alignment - 1));
  int32_t keep = m_size < newSize ? m_size : newSize;
  if (keep > 0) memcpy(data, m_data, (size_t)keep);
  // Clears the rest of the allocation, so bytes gained by growing read as zero.
  memset(data + keep, 0, (size_t)(allocSize - (data - raw) - keep));
  // Freed only after the copy above. Borrowed memory stays with its owner, and the buffer owns its
  // new block from here on.
  if (m_ownsData) MemoryManager::Free(m_rawData);
  m_rawData = raw;
  m_data = data;
  m_allocSize = allocSize;
  m_size = newSize;
  m_ownsData = true;
  // A position at or past the new size goes back to the start: shrinking from 16 to 8 with
  // position 12 gives 0. Write and WriteBlock ask for a size above the position when they have
  // bytes to store, so their place survives.
  if (m_position >= newSize) {
    m_position = 0;
    m_wrapPhase = 0;
  }
  int32_t used = m_usedSize > m_position ? m_usedSize : m_position;
  m_usedSize = used < newSize ? used : newSize;
}

int IBuffer::WriteString(const char* text) {
  RValue_SetString(&m_scratch, text ? text : kBufferMissingText);
  int result = Write(BUFFER_STRING, &m_scratch);
  RValue_Release(&m_scratch);
  return result;
}

char* IBuffer::ReadString() {
  Read(BUFFER_STRING, &m_scratch);
  // A failed Read leaves a number in m_scratch, which the kind check turns into null.
  char* copy = RValue_Kind(&m_scratch) == VALUE_STRING ? String_Duplicate(RValue_Text(&m_scratch)) : nullptr;
  RValue_Release(&m_scratch);
  return copy;
}

// Copies bytes at the position without aligning and returns bytes, not elements. A grow buffer
// takes all or nothing, a wrap buffer takes all, and the other kinds take what fits. source must
// not lie in this buffer, since growing may free the block.
int32_t IBuffer::WriteBlock(const void* source, int32_t elementSize, int32_t count) {
  if (!source) return 0;
  int64_t n = (int64_t)elementSize * count;
  if (n <= 0) {
    // Nothing is copied, but the used size is still raised to the position, for instance after a
    // seek forward.
    UpdateUsed(m_position);
    return 0;
  }
  const uint8_t* src = (const uint8_t*)source;
  if (m_kind == BUFFER_GROW) {
    int64_t p = m_position > 0 ? m_position : 0;
    if (p + n > kBufferMaxSize) return 0;
    // Doubling, as every other write grows: a stream of small blocks costs amortised
    // constant time a byte instead of a copy of the whole buffer a block.
    if (p + n > m_size) Resize((int32_t)std::min<int64_t>(std::max<int64_t>(2 * (int64_t)m_size, p + n), kBufferMaxSize));
    memcpy(m_data + p, src, (size_t)n);
    m_position = (int32_t)(p + n);
    UpdateUsed(m_position);
    return (int32_t)n;
  }
  if (m_size < 1) return 0;
  if (m_kind == BUFFER_WRAP) {
    // The position may be at the size after a one-byte write, so it is brought inside the block
    // first.
    int32_t p = Mod(m_position, m_size);
    int64_t done = 0;
    while (done < n) {
      // Each piece runs to the end of the block at most: size 10, position 8 and n = 5 copy 2
      // bytes, then 3, and end at position 3. When n exceeds the size, later bytes overwrite
      // earlier ones.
      int64_t piece = n - done < m_size - p ? n - done : m_size - p;
      memcpy(m_data + p, src + done, (size_t)piece);
      UpdateUsed(p + piece);
      done += piece;
      p = (int32_t)((p + piece) % m_size);
    }
    m_position = p;
    return (int32_t)n;
  }
  int32_t p = m_position > 0 ? m_position : 0;
  if (p >= m_size) return 0;
  // Cut to what is left: size 10 and position 8 take 2 bytes of 5.
  if (n > m_size - p) n = m_size - p;
  memcpy(m_data + p, src, (size_t)n);
  m_position = p + (int32_t)n;
  UpdateUsed(m_position);
  return (int32_t)n;
}

// The counterpart of WriteBlock, also unaligned and returning bytes. It is bounded by the size and
// not by the used bytes; a wrap buffer fills the whole request, repeating its contents if need be.
int32_t IBuffer::ReadBlock(void* destination, int32_t elementSize, int32_t count) {
  int64_t n = (int64_t)elementSize * count;
  if (!destination || n <= 0 || m_size < 1) return 0;
  uint8_t* dst = (uint8_t*)destination;
  if (m_kind == BUFFER_WRAP) {
    int32_t p = Mod(m_position, m_size);
    int64_t done = 0;
    while (done < n) {
      int64_t piece = n - done < m_size - p ? n - done : m_size - p;
      memcpy(dst + done, m_data + p, (size_t)piece);
      done += piece;
      p = (int32_t)((p + piece) % m_size);
    }
    m_position = p;
    return (int32_t)n;
  }
  int32_t p = m_position > 0 ? m_position : 0;
  if (p >= m_size) return 0;
  if (n > m_size - p) n = m_size - p;
  memcpy(dst, m_data + p, (size_t)n);
  m_position = p + (int32_t)n;
  return (int32_t)n;
}

int Buffer_Fast::Write(int32_t type, const RValue* value) {
  if (type != BUFFER_U8) return BUFFER_FAST_TYPE;
  if (m_position >= m_size || m_position < 0) return BUFFER_NO_ROOM;
  // The position is below the size here, so the mark stays within it without UpdateUsed.
  if (m_position + 1 > m_usedSize) m_usedSize = m_position + 1;
  m_data[m_position++] = (uint8_t)KXGI32((RValue*)value, 0);
  return BUFFER_OK;
}

// Failures leave 0.0 in out, not BUFFER_READ_FAILED, so buffer_read gives 0 here without raising
// an error.
int Buffer_Fast::Read(int32_t type, RValue* out) {
  RValue_Release(out);
  RValue_SetReal(out, 0.0);
  if (type != BUFFER_U8) return BUFFER_FAST_TYPE;
  if (m_position >= m_size || m_position < 0) return BUFFER_NO_ROOM;
  // out is already a real from above, so only its number needs storing.
  out->real = m_data[m_position++];
  return BUFFER_OK;
}

// Outside the block, or for another type, this gives 0.0, where the standard Peek leaves out
// undefined.
void Buffer_Fast::Peek(int32_t offset, int32_t type, RValue* out) {
  RValue_Release(out);
  RValue_SetReal(out, 0.0);
  if (offset < 0 || type != BUFFER_U8 || offset >= m_size) return;
  out->real = m_data[offset];
}

void Buffer_Fast::Poke(int32_t offset, int32_t type, const RValue* value) {
  if (offset < 0 || type != BUFFER_U8 || offset >= m_size) return;
  if (offset + 1 > m_usedSize) m_usedSize = offset + 1;
  m_data[offset] = (uint8_t)KXGI32((RValue*)value, 0);
}

// --- saved blocks ------------------------------------------------------------------------

void Buffer_WriteI32(IBuffer* b, int32_t v) {
  RValue r;
  RValue_SetInt32(&r, v);
  b->Write(BUFFER_S32, &r);
}

void Buffer_WriteU32(IBuffer* b, uint32_t v) {
  RValue r;
  // An int32 would make values from 0x80000000 up negative; an int64 holds them all.
  RValue_SetInt64(&r, (int64_t)v);
  b->Write(BUFFER_U32, &r);
}

void Buffer_WriteF32(IBuffer* b, float v) {
  RValue r;
  RValue_SetReal(&r, (double)v);
  b->Write(BUFFER_F32, &r);
}

double BufferReader::Next(int32_t type) {
  // Checked before reading because a wrap buffer would carry on from its start instead of failing.
  // Read checks again after aligning, which can use up some of these bytes.
  if (!ok || BytesLeft() < Buffer_SizeOf(type)) {
    ok = false;
    return 0.0;
  }
  RValue r = {{0}, 0, VALUE_UNDEFINED};
  if (buffer->Read(type, &r) != BUFFER_OK) ok = false;
  double d = ok ? RValue_AsReal(&r) : 0.0;
  RValue_Release(&r);
  return d;
}

char* BufferReader::Text() {
  // Even an empty text takes one byte, its zero.
  if (!ok || BytesLeft() < 1) {
    ok = false;
    return nullptr;
  }
  RValue r = {{0}, 0, VALUE_UNDEFINED};
  // A text that runs to the end without its zero is cut off, not a text.
  if (buffer->Read(BUFFER_STRING, &r) != BUFFER_OK || !RValue_Text(&r) || buffer->m_position > buffer->m_size) ok = false;
  char* text = ok ? String_Duplicate(RValue_Text(&r)) : nullptr;
  RValue_Release(&r);
  return text;
}

// Negative once the position is past the size, which the checks in Next and Text treat as too few
// bytes.
int64_t BufferReader::BytesLeft() const { return (int64_t)buffer->m_size - buffer->m_position; }

void Buffer_AddUse(IBuffer* b) { ++b->m_refCount; }

// Giving back the last hold does not free the buffer; it only lets buffer_delete go through again.
void Buffer_DropUse(IBuffer* b) {
  if (--b->m_refCount < 0) g_pReleaseConsole->Output("Decrementing buffer ref count to less than zero\n");
}
