// CByteStream: a growable in-memory byte stream with one read/write position. Values
// are little-endian without alignment or type tags; strings and sub-streams carry an
// int32 length, compressed sub-streams hold a zlib stream.
//
// Invariants: size is the capacity of data (it may exceed the bytes written; the
// unwritten part reads as zero); a borrowing stream (external) never frees or grows its
// data, and must not outlive the stream it borrows from. Reads never touch bytes
// outside [0, size): a fixed-width read with fewer bytes left reads nothing and gives 0.
#pragma once

#include <cstdint>

class CByteStream {
 public:
  bool m_External = false;
  int64_t m_Size = 0;
  int64_t m_Position = 0;
  uint8_t* m_Data = nullptr;

  void Init(int64_t size);
  void FreeData();
  static void Delete(CByteStream* stream);
  void Attach(void* data, int64_t size);

  void SetPosition(int64_t n) { m_Position = n; }
  int64_t GetPosition() const { return m_Position; }
  int64_t GetSize() const { return m_Size; }
  uint8_t* GetBuffer() const { return m_Data; }
  int64_t Seek(int64_t offset, int whence);

  int64_t WriteBytes(const void* bytes, int64_t length);
  int64_t Reserve(int64_t n);
  int64_t ReadBytes(void* destination, int64_t length);

  void WriteInt32(int32_t value);
  void WriteInt64(int64_t value);
  void WriteDouble(double value);
  void WriteBool(bool value);
  int32_t ReadInt32();
  int64_t ReadInt64();
  double ReadDouble();
  bool ReadBool();

  void WriteString(const char* text);
  void ReadString(char** out);  // a new NUL-terminated block, null for length 0
  char* ReadNewString();

  CByteStream* ReadStream();  // new owned stream at position 0; the caller deletes it
  static int64_t CopyFrom(CByteStream* destination, CByteStream* source, int64_t length, bool wrap);
  static int64_t AppendFrom(CByteStream* destination, CByteStream* source, int64_t length);

  void LoadFile(const char* name, int skip);  // save area first, then the bundle
  void SaveFile(const char* path);

  void WriteCompressedStream(CByteStream* source);
  CByteStream* ReadCompressedStream();  // null when the data does not inflate
  static int Deflate(CByteStream* source, CByteStream* destination, int level);
  static int Inflate(CByteStream* source, CByteStream* destination);
  static void* ZAlloc(void* opaque, unsigned count, unsigned size);
  static void ZFree(void* opaque, void* block);

  char* ToHex();  // the bytes before the position; null when the position is below 1
  void FromHex(const char* text);

  // The reversible scrambler of the script texts stored in the game file.
  void Scramble(uint32_t seed, int64_t offset, int64_t length);
  void Unscramble(uint32_t seed, int64_t offset, int64_t length);

 private:
  bool Grow(int64_t n);
  bool ReadFixed(void* out, int64_t width);
};

// The seed the game-file builder and the script loader both use for script texts.
constexpr uint32_t kScriptTextScrambleSeed = 0x5C1A7E0Du;
// The scrambler's key stream start for a seed (never 0).
uint32_t ByteStream_ScrambleKey(uint32_t seed);
