// Checksums and encodings. The CRC table is filled at compile time by the same routine
// Crc32InitTable runs, so no checksum can meet an empty table.
#include "platform/checksum.h"

#include <array>
#include <cstring>

namespace {

// Reflected form: bit 0 of each byte enters first, which is why CrcEntry and CrcStep shift right.
constexpr uint32_t kCrcPolynomial = 0xEDB88320u;

// The remainder left by one byte value after eight one-bit steps. For n = 128 seven plain shifts
// bring the set bit down to 1, and the eighth step gives 0 ^ kCrcPolynomial, so entry 128 is the
// polynomial itself.
constexpr uint32_t CrcEntry(uint32_t n) {
  for (int k = 0; k < 8; ++k) n = (n & 1) ? (n >> 1) ^ kCrcPolynomial : n >> 1;
  return n;
}

constexpr std::array<uint32_t, 256> BuildCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) table[n] = CrcEntry(n);
  return table;
}

std::array<uint32_t, 256> s_CrcTable = BuildCrcTable();
bool s_CrcTableBuilt = false;

// Takes in one byte: it is mixed with the low 8 bits of the remainder to pick a table entry, which
// stands for eight one-bit steps, while the other 24 bits move down.
inline uint32_t CrcStep(uint32_t crc, uint8_t byte) { return s_CrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8); }

// Indexed by a 6-bit value; Base64_CharValue is the inverse and must change together with it.
const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

// ---- CRC-32 ----

void Crc32InitTable() {
  s_CrcTable = BuildCrcTable();
  s_CrcTableBuilt = true;
}

// Recomputes all 256 entries bit by bit, without CrcEntry, and compares them with the table in
// use; the first difference gives false.
bool Crc32_SelfTest() {
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) {
      bool low = c & 1;
      c >>= 1;
      if (low) c ^= kCrcPolynomial;
    }
    if (s_CrcTable[n] != c) return false;
  }
  return true;
}

// Carries on from a running value. As nothing is inverted at the end, a result can be passed
// straight back in: two calls over the halves of a buffer equal one call over the whole.
uint32_t Crc32_BufferUpdate(const void* bytes, int length, uint32_t crc) {
  if (length < 1 || !bytes) return crc;
  const uint8_t* p = (const uint8_t*)bytes;
  int i = 0;
  // Two bytes per turn; the test on i + 1 keeps p[i + 1] inside the buffer. With length 5 the
  // pairs start at 0 and 2, and the line below takes byte 4.
  for (; i + 1 < length; i += 2) crc = CrcStep(CrcStep(crc, p[i]), p[i + 1]);
  if (i < length) crc = CrcStep(crc, p[i]);
  return crc;
}

uint32_t Crc32_Buffer(const void* bytes, int length) { return Crc32_BufferUpdate(bytes, length, 0xFFFFFFFFu); }

// The terminator is not counted in, so the result equals Crc32_BufferUpdate over the strlen(text)
// bytes.
uint32_t Crc32_StringUpdate(const char* text, uint32_t crc) {
  if (!text) return crc;
  for (; *text; ++text) crc = CrcStep(crc, (uint8_t)*text);
  return crc;
}

uint32_t Crc32_String(const char* text) { return Crc32_StringUpdate(text, 0xFFFFFFFFu); }

uint32_t Crc32_Int32(uint32_t value) {
  uint8_t b[4];
  // Splitting by shifts instead of copying memory fixes the byte order on any host: 0x01020304 is
  // summed as 04 03 02 01.
  for (int i = 0; i < 4; ++i) b[i] = (uint8_t)(value >> (8 * i));
  return Crc32_Buffer(b, 4);
}

uint32_t Crc32_Int64(uint64_t value) {
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = (uint8_t)(value >> (8 * i));
  return Crc32_Buffer(b, 8);
}

// ---- MD5 (RFC 1321) ----

namespace {

// n must lie in 1..31, because a shift by 32 is undefined; the callers pass 1, 5, 30 or an entry
// of kMd5Shift.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Writes each word least significant byte first, as MD5 requires: 0x67452301 becomes 01 23 45 67.
// Used for both the bit count and the digest.
void Md5Encode(uint8_t* out, const uint32_t* in, int words) {
  for (int i = 0; i < words; ++i)
    for (int k = 0; k < 4; ++k) out[4 * i + k] = (uint8_t)(in[i] >> (8 * k));
}

// Rotation per step: one row per round of 16 steps, each a group of four repeated four times.
constexpr int kMd5Shift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                               5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                               4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                               6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// Entry i is the whole part of 2^32 * |sin(i + 1)|, with the angle in radians.
constexpr uint32_t kMd5Sine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

}  // namespace

// Mixes one 64-byte block into the state. The block is read least significant byte first, whatever
// the host order.
void MD5_Transform(uint32_t state[4], const uint8_t block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i)
    x[i] = (uint32_t)block[4 * i] | (uint32_t)block[4 * i + 1] << 8 | (uint32_t)block[4 * i + 2] << 16 |
           (uint32_t)block[4 * i + 3] << 24;
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    // Each round has its own mixing function f and its own order g of visiting the 16 words: steps
    // 16 and 17 read words 1 and 6 (81 % 16, 86 % 16), steps 48 and 49 words 0 and 7.
    switch (i / 16) {
      case 0: f = (b & c) | (~b & d); g = i; break;
      case 1: f = (d & b) | (~d & c); g = (5 * i + 1) % 16; break;
      case 2: f = b ^ c ^ d; g = (3 * i + 5) % 16; break;
      default: f = c ^ (b | ~d); g = (7 * i) % 16; break;
    }
    // Must be computed before the four variables move along, since it needs the old a and b.
    uint32_t next = b + Rotl(a + f + kMd5Sine[i] + x[g], kMd5Shift[i]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  // Adding to the earlier state, rather than replacing it, chains the blocks together.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

void MD5_Init(MD5Context* ctx) {
  memset(ctx, 0, sizeof *ctx);
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xefcdab89;
  ctx->state[2] = 0x98badcfe;
  ctx->state[3] = 0x10325476;
}

// Input may arrive in pieces of any size: whole blocks are transformed at once, and the rest waits
// in ctx->block for the next call or for MD5_Final.
void MD5_Update(MD5Context* ctx, const void* bytes, size_t length) {
  const uint8_t* in = (const uint8_t*)bytes;
  // The fill of the block is derived from the bit count, so it has to be read before the count is
  // raised below.
  size_t used = (ctx->bits[0] >> 3) & 63;
  uint32_t addBits = (uint32_t)(length << 3);
  ctx->bits[0] += addBits;
  // A sum smaller than what was added means the low word wrapped. From 0xFFFFFFF8, one more byte
  // adds 8 and gives 0, so 1 is carried.
  if (ctx->bits[0] < addBits) ++ctx->bits[1];
  // length * 8 needs bits beyond the low word; length >> 29 is that upper part.
  ctx->bits[1] += (uint32_t)((uint64_t)length >> 29);
  while (length > 0) {
    size_t take = 64 - used < length ? 64 - used : length;
    memcpy(ctx->block + used, in, take);
    used += take;
    in += take;
    length -= take;
    if (used == 64) {
      MD5_Transform(ctx->state, ctx->block);
      used = 0;
    }
  }
}

void MD5_Final(MD5Context* ctx) {
  uint8_t count[8];
  // The count is saved first, because the padding goes through MD5_Update and raises ctx->bits.
  Md5Encode(count, ctx->bits, 2);
  size_t used = (ctx->bits[0] >> 3) & 63;
  // Pads to 56 bytes modulo 64, leaving 8 for the count. With 3 bytes used it adds 53; with 60
  // used it adds 60 and spills into another block. The result is 1..64, so the 0x80 marker is
  // always written and kPadding is long enough.
  size_t padLength = used < 56 ? 56 - used : 120 - used;
  static const uint8_t kPadding[64] = {0x80};
  MD5_Update(ctx, kPadding, padLength);
  MD5_Update(ctx, count, 8);
  Md5Encode(ctx->digest, ctx->state, 4);
}

// ---- SHA-1 (RFC 3174) ----

void SHA1_Init(SHA1Context* ctx) {
  memset(ctx, 0, sizeof *ctx);
  ctx->hash[0] = 0x67452301;
  ctx->hash[1] = 0xEFCDAB89;
  ctx->hash[2] = 0x98BADCFE;
  ctx->hash[3] = 0x10325476;
  ctx->hash[4] = 0xC3D2E1F0;
}

// Mixes the full block into hash and empties it by resetting blockIndex, on which SHA1_Update and
// SHA1_Pad rely. Unlike MD5, words are read most significant byte first.
void SHA1_Transform(SHA1Context* ctx) {
  static const uint32_t kK[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};
  uint32_t w[80];
  for (int t = 0; t < 16; ++t)
    w[t] = (uint32_t)ctx->block[4 * t] << 24 | (uint32_t)ctx->block[4 * t + 1] << 16 |
           (uint32_t)ctx->block[4 * t + 2] << 8 | ctx->block[4 * t + 3];
  // Stretches the 16 message words to 80, each made from four earlier ones and rotated by one bit.
  for (int t = 16; t < 80; ++t) w[t] = Rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
  uint32_t a = ctx->hash[0], b = ctx->hash[1], c = ctx->hash[2], d = ctx->hash[3], e = ctx->hash[4];
  for (int t = 0; t < 80; ++t) {
    uint32_t f;
    if (t < 20) f = (b & c) | (~b & d);
    else if (t < 40 || t >= 60) f = b ^ c ^ d;
    else f = (b & c) | (b & d) | (c & d);
    uint32_t temp = Rotl(a, 5) + f + e + w[t] + kK[t / 20];
    e = d;
    d = c;
    c = Rotl(b, 30);
    b = a;
    a = temp;
  }
  ctx->hash[0] += a;
  ctx->hash[1] += b;
  ctx->hash[2] += c;
  ctx->hash[3] += d;
  ctx->hash[4] += e;
  ctx->blockIndex = 0;
}

void SHA1_Update(SHA1Context* ctx, const void* bytes, size_t length) {
  if (length == 0) return;
  // Once the digest is finished the message can't be extended: trying marks the context corrupted,
  // and SHA1_Result then answers false. An empty update returns before this test and does no harm.
  if (ctx->computed) {
    ctx->corrupted = true;
    return;
  }
  const uint8_t* in = (const uint8_t*)bytes;
  while (length-- && !ctx->corrupted) {
    ctx->block[ctx->blockIndex++] = *in++;
    ctx->lengthLow += 8;
    // The low word wraps after 2^32 bits (512 MiB) and carries into the high word; a wrap of the
    // high word as well means the message is too long to count.
    if (ctx->lengthLow == 0 && ++ctx->lengthHigh == 0) ctx->corrupted = true;
    if (ctx->blockIndex == 64) SHA1_Transform(ctx);
  }
}

// Appends 0x80, zeros and the 64-bit length. blockIndex is at most 63 on entry, as a full block is
// transformed at once.
void SHA1_Pad(SHA1Context* ctx) {
  ctx->block[ctx->blockIndex++] = 0x80;
  // No room is left for the 8 length bytes. A 55-byte tail reaches index 56 and still fits; a
  // 56-byte tail reaches 57, so this block is zero-filled and transformed, and the length goes
  // into a second one.
  if (ctx->blockIndex > 56) {
    while (ctx->blockIndex < 64) ctx->block[ctx->blockIndex++] = 0;
    SHA1_Transform(ctx);
  }
  while (ctx->blockIndex < 56) ctx->block[ctx->blockIndex++] = 0;
  for (int i = 0; i < 4; ++i) {
    // High word first and most significant byte first, the reverse of MD5's count.
    ctx->block[56 + i] = (uint8_t)(ctx->lengthHigh >> (24 - 8 * i));
    ctx->block[60 + i] = (uint8_t)(ctx->lengthLow >> (24 - 8 * i));
  }
  SHA1_Transform(ctx);
}

bool SHA1_Result(SHA1Context* ctx) {
  if (ctx->corrupted) return false;
  if (!ctx->computed) {
    SHA1_Pad(ctx);
    // Wipes the leftover message bytes and the length; the digest stays in hash, and computed
    // keeps a later call from padding again.
    memset(ctx->block, 0, sizeof ctx->block);
    ctx->lengthLow = ctx->lengthHigh = 0;
    ctx->computed = true;
  }
  return true;
}

// ---- Base64 (RFC 4648, section 4) ----

size_t Base64_EncodedSize(size_t length) { return 4 * ((length + 2) / 3) + 1; }

bool Base64Encode(const void* bytes, size_t length, char* out, size_t capacity) {
  if (capacity < Base64_EncodedSize(length)) {
    if (capacity > 0) out[0] = 0;
    return false;
  }
  const uint8_t* in = (const uint8_t*)bytes;
  char* w = out;
  // Three bytes make four characters; missing bytes count as zero and their characters become '='.
  // The single byte "M" (0x4D) gives the values 19 and 16, so "TQ==", and needs a capacity of 5.
  for (size_t i = 0; i < length; i += 3) {
    size_t left = length - i;
    uint32_t group = (uint32_t)in[i] << 16 | (left > 1 ? (uint32_t)in[i + 1] << 8 : 0) | (left > 2 ? in[i + 2] : 0);
    *w++ = kBase64Alphabet[(group >> 18) & 63];
    *w++ = kBase64Alphabet[(group >> 12) & 63];
    *w++ = left > 1 ? kBase64Alphabet[(group >> 6) & 63] : '=';
    *w++ = left > 2 ? kBase64Alphabet[group & 63] : '=';
  }
  *w = 0;
  return true;
}

int Base64_CharValue(int c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

int Base64Decode(const char* text, int capacity, uint8_t* out, bool terminate) {
  if (!text || !out || capacity < 1) return 0;
  // The last writable byte, not one past it; decoded bytes beyond it are dropped and not counted
  // in the result.
  uint8_t* last = out + capacity - 1;
  uint8_t* w = out;
  int values[4];
  int have = 0;
  for (const char* p = text; *p && *p != '='; ++p) {
    int v = Base64_CharValue((uint8_t)*p);
    if (v < 0) break;
    values[have++] = v;
    if (have < 4) continue;
    uint32_t group = (uint32_t)values[0] << 18 | (uint32_t)values[1] << 12 | (uint32_t)values[2] << 6 | values[3];
    for (int k = 0; k < 3; ++k)
      if (w <= last) *w++ = (uint8_t)(group >> (16 - 8 * k));
    have = 0;
  }
  // A partial group of n characters yields n - 1 bytes: "TQ" gives 19 << 18 | 16 << 12 = 0x4D0000,
  // hence the byte 0x4D. A lone character holds only 6 bits and yields nothing.
  if (have >= 2) {
    for (int k = have; k < 4; ++k) values[k] = 0;
    uint32_t group = (uint32_t)values[0] << 18 | (uint32_t)values[1] << 12 | (uint32_t)values[2] << 6 | values[3];
    for (int k = 0; k < have - 1; ++k)
      if (terminate ? w < last : w <= last) *w++ = (uint8_t)(group >> (16 - 8 * k));
  }
  int written = (int)(w - out);
  if (terminate && w < last) *w = 0;
  return written;
}

int Base64_DecodedLength(const char* text) {
  if (!text) return 0;
  size_t length = strlen(text);
  if (length == 0) return 0;
  // Offset of the last group. Using length - 1 leaves even a full last group to the loop below,
  // which stops at '='. For "TWFuTQ==" q is 4: 3 bytes from the first group, plus one for 'Q',
  // gives 4.
  size_t q = (length - 1) / 4 * 4;
  int count = (int)(3 * q / 4);
  // Starts at the group's second character, since the first alone completes no byte.
  for (const char* p = text + q + 1; *p && *p != '='; ++p)
    if (Base64_CharValue((uint8_t)*p) >= 0) ++count;
  return count;
}
