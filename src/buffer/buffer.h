// Binary buffers: a block of bytes with a read/write position, a high-water mark of written
// bytes (usedSize), an alignment and a kind that decides what happens at the end of the
// block (fixed: fail, grow: enlarge, wrap: continue at 0, fast: bytes only).
//
// Invariants: 0 <= usedSize <= size; every offset counts from data, which is rawData rounded
// up to the alignment; typed Write and Read align the position first (counted along the
// endless stream of a wrap buffer through wrapPhase). No operation touches memory outside
// [data, data + size), whatever the position, offset or size (size-0 buffers included).
#pragma once

#include <cstdint>

#include "value/conversions.h"
#include "value/rvalue.h"

enum BufferKind : int32_t {
  BUFFER_FIXED = 0,
  BUFFER_GROW = 1,
  BUFFER_WRAP = 2,
  BUFFER_FAST = 3,
  BUFFER_VBUFFER = 4,
};

enum BufferDataType : int32_t {
  BUFFER_U8 = 1,
  BUFFER_S8 = 2,
  BUFFER_U16 = 3,
  BUFFER_S16 = 4,
  BUFFER_U32 = 5,
  BUFFER_S32 = 6,
  BUFFER_F16 = 7,
  BUFFER_F32 = 8,
  BUFFER_F64 = 9,
  BUFFER_BOOL = 10,
  BUFFER_STRING = 11,
  BUFFER_U64 = 12,
  BUFFER_TEXT = 13,
};

enum BufferSeekBase : int32_t { BUFFER_SEEK_START = 0, BUFFER_SEEK_RELATIVE = 1, BUFFER_SEEK_END = 2 };

// Result codes of Write, WriteRaw and Read.
constexpr int BUFFER_OK = 0;
constexpr int BUFFER_BAD_TYPE = -1;
constexpr int BUFFER_NO_ROOM = -2;
constexpr int BUFFER_FAST_TYPE = -4;
// What a failed standard Read leaves in its out value.
constexpr double BUFFER_READ_FAILED = -3.0;

// Sizes, positions and offsets are computed in 64 bits and no buffer grows past this.
constexpr int32_t kBufferMaxSize = INT32_MAX - 1024;

// The largest alignment a script may give a new buffer.
constexpr int32_t kBufferMaxAlignment = 1024;

// What WriteString writes for a missing text: the one-character text 0x04.
constexpr char kBufferMissingText[] = "\x04";

// Bytes of a data type (buffer_sizeof): 0 for the string types and unknown types.
inline int32_t Buffer_SizeOf(int32_t type) {
  static constexpr int32_t kSizes[] = {0, 1, 1, 2, 2, 4, 4, 2, 4, 8, 1, 0, 8};
  return type >= 1 && type <= 12 ? kSizes[type] : 0;
}
uint16_t Buffer_FloatToHalf(float f);
float Buffer_HalfToFloat(uint16_t h);

// The next buffer's serial, from 1 (any thread).
uint64_t Buffer_NextSerial();

class IBuffer {
 public:
  IBuffer();  // a grow buffer of size 0, alignment 1, no block
  IBuffer(int32_t size, int32_t kind, int32_t alignment);
  virtual ~IBuffer();

  virtual int Write(int32_t type, const RValue* value);
  virtual int WriteRaw(int32_t type, const uint8_t* bytes, int32_t n);
  virtual int Read(int32_t type, RValue* out);
  virtual int32_t Seek(int32_t base, int32_t offset);
  // out must hold nothing to release (undefined); it is left so where nothing can be read.
  virtual void Peek(int32_t offset, int32_t type, RValue* out);
  virtual void Poke(int32_t offset, int32_t type, const RValue* value);
  // Ranges of bytes: files, Base64, digests, copies, fills, zlib.
  virtual bool Save(const char* name, int32_t offset, int32_t size);
  // A new memory-manager block with the bytes Save would write (clipped to the used bytes);
  // null, *count 0, when that range is empty.
  uint8_t* CopyUsedRange(int32_t offset, int32_t size, int32_t* count) const;
  virtual bool Load(const char* name, int32_t srcOffset, int32_t srcSize, int32_t dstOffset);
  virtual void Base64Encode(RValue* out, int32_t offset, int32_t size);
  virtual bool Base64Decode(const char* text, int32_t dstOffset, int32_t size);
  virtual void MD5(RValue* out, int32_t offset, int32_t size);
  virtual void SHA1(RValue* out, int32_t offset, int32_t size);
  virtual void CRC32(RValue* out, int32_t offset, int32_t size);
  virtual void Resize(int32_t newSize);
  virtual void Copy(int32_t srcOffset, int32_t size, IBuffer* dst, int32_t dstOffset);
  virtual void Fill(int32_t offset, int32_t size, int32_t type, const RValue* value, int32_t stride, bool zeroGaps);
  // New memory-manager blocks the caller owns; null when nothing was produced.
  virtual uint8_t* Compress(int32_t offset, int32_t size, int32_t* outLength);
  virtual uint8_t* Decompress(int32_t* outLength);

  // Wraps memory without copying; frees it on destruction only when owns is set.
  void InitFromMemory(uint8_t* memory, int32_t size, int32_t kind, int32_t alignment, bool owns);
  int WriteString(const char* text);  // null writes kBufferMissingText
  char* ReadString();  // a new copy (String_Duplicate) or null
  int32_t WriteBlock(const void* source, int32_t elementSize, int32_t count);
  int32_t ReadBlock(void* destination, int32_t elementSize, int32_t count);

  uint8_t* m_rawData = nullptr;
  int32_t m_allocSize = 0;
  uint8_t* m_data = nullptr;
  int32_t m_size = 0;
  int32_t m_alignment = 1;
  int32_t m_kind = BUFFER_GROW;
  int32_t m_position = 0;
  int32_t m_usedSize = 0;
  int32_t m_wrapPhase = 0;
  RValue m_scratch = {{0}, 0, VALUE_UNDEFINED};
  bool m_ownsData = true;
  int32_t m_refCount = 0;  // users outside the table (requests, sounds); buffer_delete refuses while > 0
  // Unique to this buffer in the process: a user that keeps an id tells this buffer from a
  // later one given the same id once this one is gone (the table frees used buffers too).
  const uint64_t m_serial = Buffer_NextSerial();

 protected:
  void AlignPosition();
  void Wrap();  // position has reached size: continue at 0
  void UpdateUsed(int64_t end);
  // Encodes value as type into out (at least 8 bytes, or the text); n bytes; false for -1.
  bool Encode(int32_t type, const RValue* value, uint8_t* small, const uint8_t** bytes, int32_t* n);
  void Decode(int32_t type, const uint8_t* bytes, RValue* out);
  [[gnu::noinline]] void PeekAny(int32_t offset, int32_t type, RValue* out);  // Peek but its fast case
  void ReadText(int64_t from, RValue* out, int32_t* length);
  void FillPeriodic(int64_t p, int64_t end, int64_t L, int64_t period, const uint8_t* bytes);
  // The range over the used bytes (Save, Base64Encode, Compress); false when empty.
  bool UsedRange(int32_t offset, int32_t size, int32_t* from, int32_t* count) const;
  // Feeds the digest range (over the size; wrap buffers run on past the end) in pieces.
  template <typename Feed>
  void DigestRange(int32_t offset, int32_t size, Feed feed) const;
};

// A grow destination, or one of size 0, may be enlarged by a copy into it.
inline bool Buffer_MayGrow(const IBuffer* b) { return b->m_kind == BUFFER_GROW || b->m_size == 0; }

class Buffer_Standard : public IBuffer {
 public:
  using IBuffer::IBuffer;
};

// Bytes only: no alignment, no wrap, no growth.
class Buffer_Fast : public IBuffer {
 public:
  using IBuffer::IBuffer;
  int Write(int32_t type, const RValue* value) override;
  int Read(int32_t type, RValue* out) override;
  void Peek(int32_t offset, int32_t type, RValue* out) override;
  void Poke(int32_t offset, int32_t type, const RValue* value) override;
};

// The value a built-in hands to Write, Poke or Fill, read ahead when it is a struct: Encode
// would run the struct's toString or valueOf with the buffer in hand, and that script may
// delete or resize it. Such a value is read as Encode reads it for the type, into a number or
// text that encodes the same; any other value passes as it is.
class CBufferPlainValue {
 public:
  CBufferPlainValue(int32_t type, const RValue* value)
      : m_value(RValue_ConversionRunsCode(value) ? Read(type, value) : value) {}
  ~CBufferPlainValue() { RValue_Release(&m_plain); }
  CBufferPlainValue(const CBufferPlainValue&) = delete;
  CBufferPlainValue& operator=(const CBufferPlainValue&) = delete;
  const RValue* Get() const { return m_value; }

 private:
  const RValue* Read(int32_t type, const RValue* value);
  RValue m_plain = {{0}, 0, VALUE_UNDEFINED};
  const RValue* m_value;
};

// A user outside the table takes or gives back its hold on the buffer; giving back more than
// was taken is logged ("Decrementing buffer ref count to less than zero").
void Buffer_AddUse(IBuffer* b);
void Buffer_DropUse(IBuffer* b);

// Copies count bytes from src (srcLen long, from srcOff) into dst at dstOff; either side may
// wrap; grow lets a grow buffer be resized to exactly what is needed. The end offset, or -1.
int32_t IBuffer_CopyFromMemory(IBuffer* dst, const uint8_t* src, int32_t srcLen, int32_t srcOff, int32_t count,
                               int32_t dstOff, bool grow, bool dstWraps, bool srcWraps);
// The same between two plain blocks (no growth, no used size).
int32_t CopyMemoryWrapped(uint8_t* dst, int32_t dstLen, const uint8_t* src, int32_t srcLen, int32_t srcOff,
                          int32_t count, int32_t dstOff, bool dstWraps, bool srcWraps);
// Inflates a zlib stream into a new block of at most limit bytes (the caller owns it); null,
// with a log line, for a stream that fails or would pass the limit.
uint8_t* Buffer_Inflate(const uint8_t* bytes, int32_t n, int64_t limit, int32_t* outLength);

// Typed writes of one number, as the saved-game blocks write them.
void Buffer_WriteI32(IBuffer* b, int32_t v);
void Buffer_WriteU32(IBuffer* b, uint32_t v);
void Buffer_WriteF32(IBuffer* b, float v);
// A value's stored form in a saved block. Stored values are outside input: unknown kinds
// are refused (v undefined, false), pointers come back null, flags cleared, array counts
// bounded by the bytes that remain. Arrays nested deeper than the reader takes are not
// written: the writer stops part way and answers false.
bool RValue_WriteToBuffer(const RValue* v, IBuffer* buffer);
bool RValue_ReadFromBuffer(RValue* v, IBuffer* buffer);

// Reads a saved block, which is outside input: every read bounded by the buffer; the first
// failure sticks and every later read gives 0 (a text null).
struct BufferReader {
  IBuffer* buffer;
  bool ok = true;

  double Next(int32_t type);
  int32_t I32() { return (int32_t)Next(BUFFER_S32); }
  uint32_t U32() { return (uint32_t)Next(BUFFER_U32); }
  float F32() { return (float)Next(BUFFER_F32); }
  char* Text();  // a new copy (String_Duplicate)
  int64_t BytesLeft() const;
};
