// CRC-32, MD5, SHA-1 and Base64.
//
// CRC-32 is the reflected polynomial 0xEDB88320, started from 0xFFFFFFFF and never
// inverted at the end: every value is the complement of the usual CRC-32 ("abc" gives
// 0xCADBBE3D). Names, buffers, secure files and packets carry this form, so it must
// never change. MD5 and SHA-1 are the published algorithms; Base64 is the padded
// standard alphabet without line breaks.
#pragma once

#include <cstddef>
#include <cstdint>

void Crc32InitTable();
bool Crc32_SelfTest();
uint32_t Crc32_Buffer(const void* bytes, int length);  // length < 1 gives 0xFFFFFFFF
uint32_t Crc32_BufferUpdate(const void* bytes, int length, uint32_t running);
uint32_t Crc32_String(const char* text);  // null or "" gives 0xFFFFFFFF
uint32_t Crc32_StringUpdate(const char* text, uint32_t running);
uint32_t Crc32_Int32(uint32_t value);  // its four bytes, least significant first
uint32_t Crc32_Int64(uint64_t value);

struct MD5Context {
  uint32_t bits[2];  // input length in bits: low, high
  uint32_t state[4];
  uint8_t block[64];
  uint8_t digest[16];  // valid after MD5_Final
};

void MD5_Init(MD5Context* ctx);
void MD5_Update(MD5Context* ctx, const void* bytes, size_t length);
void MD5_Transform(uint32_t state[4], const uint8_t block[64]);
void MD5_Final(MD5Context* ctx);

struct SHA1Context {
  uint32_t hash[5];  // the digest once SHA1_Result has answered true
  uint32_t lengthLow, lengthHigh;  // in bits
  uint8_t block[64];
  int blockIndex;
  bool computed;
  bool corrupted;
};

void SHA1_Init(SHA1Context* ctx);
void SHA1_Update(SHA1Context* ctx, const void* bytes, size_t length);
void SHA1_Pad(SHA1Context* ctx);
void SHA1_Transform(SHA1Context* ctx);
// False when the context is corrupted; pads and finishes on the first call only.
bool SHA1_Result(SHA1Context* ctx);

// Bytes needed for the encoding of length bytes, terminator included.
size_t Base64_EncodedSize(size_t length);
// Writes the encoding and a NUL; false (and an empty text when capacity allows) when
// capacity is below Base64_EncodedSize(length).
bool Base64Encode(const void* bytes, size_t length, char* out, size_t capacity);
// Decodes into at most capacity bytes, stopping silently at the end, at '=' or at any
// character outside the alphabet; with terminate set, a NUL follows when there is room
// before the last byte. Returns the bytes decoded (without the NUL).
int Base64Decode(const char* text, int capacity, uint8_t* out, bool terminate);
int Base64_CharValue(int c);  // the 6-bit value, or -1
int Base64_DecodedLength(const char* text);
