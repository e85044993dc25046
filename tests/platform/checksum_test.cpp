/*
 * Pins the CRC-32, MD5, SHA-1 and Base64 routines to known answers and to their behaviour at the
 * edges. The hash helpers run a context through init, update and final calls and return lower-case
 * hex, so a test compares plain strings. MD5 input can be cut into pieces and SHA-1 input
 * repeated, which exercises the partly filled block a context carries between calls. CRC-32
 * instead passes a running value from call to call, and its table is set up before the first
 * checksum.
 */
#include "platform/checksum.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace checksum_test {

namespace {

std::string Md5Hex(const std::string& text, size_t piece = 0) {
  MD5Context ctx;
  MD5_Init(&ctx);
  // One more than the length puts the whole text in a single update and keeps the step above zero
  // for empty text, where the loop then makes no update at all.
  if (piece == 0) piece = text.size() + 1;
  for (size_t i = 0; i < text.size(); i += piece) MD5_Update(&ctx, text.data() + i, std::min(piece, text.size() - i));
  MD5_Final(&ctx);
  char out[33];
  for (int i = 0; i < 16; ++i) snprintf(out + 2 * i, 3, "%02x", ctx.digest[i]);
  return out;
}

std::string Sha1Hex(const std::string& text, int repeat = 1) {
  SHA1Context ctx;
  SHA1_Init(&ctx);
  for (int i = 0; i < repeat; ++i) SHA1_Update(&ctx, text.data(), text.size());
  EXPECT_TRUE(SHA1_Result(&ctx));
  char out[41];
  // %08x keeps the leading zeros of a word, so 5 x 8 digits plus the NUL fill the 41 bytes
  // exactly.
  for (int i = 0; i < 5; ++i) snprintf(out + 8 * i, 9, "%08x", ctx.hash[i]);
  return out;
}

std::string Encode(const std::string& bytes) {
  std::vector<char> out(Base64_EncodedSize(bytes.size()));
  EXPECT_TRUE(Base64Encode(bytes.data(), bytes.size(), out.data(), out.size()));
  return out.data();
}

}  // namespace

// The register starts at 0xFFFFFFFF and is not inverted at the end, so empty, null and
// negative-length input return that start value.
TEST(Crc32, UninvertedForm) {
  Crc32InitTable();
  EXPECT_TRUE(Crc32_SelfTest());
  EXPECT_EQ(Crc32_String("abc"), 0xCADBBE3Du);
  EXPECT_EQ(Crc32_Buffer("abc", 3), 0xCADBBE3Du);
  EXPECT_EQ(Crc32_String("123456789"), 0x340BC6D9u);
  EXPECT_EQ(Crc32_Buffer("123456789", 9), 0x340BC6D9u);  // odd length through the two-byte loop
  EXPECT_EQ(~Crc32_String("123456789"), 0xCBF43926u);     // the published check value
  EXPECT_EQ(Crc32_Buffer("abc", 0), 0xFFFFFFFFu);
  EXPECT_EQ(Crc32_Buffer("abc", -5), 0xFFFFFFFFu);
  EXPECT_EQ(Crc32_String(nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(Crc32_String(""), 0xFFFFFFFFu);
  // With no final inversion a result is itself the state to continue from: "123" and then "456789"
  // equals the nine digits in one go.
  EXPECT_EQ(Crc32_BufferUpdate("456789", 6, Crc32_Buffer("123", 3)), 0x340BC6D9u);
  EXPECT_EQ(Crc32_StringUpdate("789", Crc32_String("123456")), 0x340BC6D9u);
  // The integer is fed low byte first: 0x00636261 gives 61 62 63 00, the bytes of "abc" and a
  // zero.
  EXPECT_EQ(Crc32_Int32(0x00636261), Crc32_Buffer("abc\0", 4));
  EXPECT_EQ(Crc32_Int64(0x0000000000636261ull), Crc32_Buffer("abc\0\0\0\0\0", 8));
}

TEST(Md5, Rfc1321Vectors) {
  struct Case {
    const char* text;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Md5Hex(c.text), c.digest) << c.text;
    // Seven does not divide the 64-byte block, so in the 80-character text the tenth piece, bytes
    // 63 to 69, straddles two blocks.
    EXPECT_EQ(Md5Hex(c.text, 7), c.digest) << c.text << " in pieces";
  }
}

TEST(Sha1, Rfc3174Vectors) {
  EXPECT_EQ(Sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // These 56 bytes leave no room for the 0x80 byte and the 8-byte length in one 64-byte block (56
  // + 1 + 8 = 65), so the padding runs into a second.
  EXPECT_EQ(Sha1Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  EXPECT_EQ(Sha1Hex("a", 1000000), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
  EXPECT_EQ(Sha1Hex("0123456701234567012345670123456701234567012345670123456701234567", 10),
            "dea356a2cddd90c7a7ecedc5ebb563934f460452");
  EXPECT_EQ(Sha1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(Sha1, ResultIsFinalAndLaterInputCorrupts) {
  SHA1Context ctx;
  SHA1_Init(&ctx);
  SHA1_Update(&ctx, "abc", 3);
  ASSERT_TRUE(SHA1_Result(&ctx));
  uint32_t first = ctx.hash[0];
  EXPECT_TRUE(SHA1_Result(&ctx));
  EXPECT_EQ(ctx.hash[0], first);
  SHA1_Update(&ctx, "", 0);  // a length of 0 is ignored
  EXPECT_TRUE(SHA1_Result(&ctx));
  SHA1_Update(&ctx, "d", 1);
  EXPECT_FALSE(SHA1_Result(&ctx));
}

TEST(Base64, Rfc4648Vectors) {
  struct Case {
    const char* bytes;
    const char* text;
  } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const Case& c : cases) {
    EXPECT_EQ(Encode(c.bytes), c.text);
    EXPECT_EQ(Base64_DecodedLength(c.text), (int)strlen(c.bytes)) << c.text;
    std::vector<uint8_t> out(strlen(c.text) * 3 / 4 + 4, 0);
    int n = Base64Decode(c.text, (int)out.size(), out.data(), true);
    EXPECT_EQ(std::string((char*)out.data(), (size_t)n), c.bytes) << c.text;
  }
  EXPECT_EQ(Encode(std::string("\xFB\xFF\xBF", 3)), "+/+/");
  char small[4];
  EXPECT_FALSE(Base64Encode("abc", 3, small, sizeof small));  // needs 5 bytes
  EXPECT_STREQ(small, "");
}

// Decoding yields a byte once eight bits are in hand: "YW" gives 12 bits and so one byte, while a
// lone "Y" gives 6 and none. The NUL is not counted in the result, and it is written only when its
// position comes before the buffer's last.
TEST(Base64, DecodeStopsAndBounds) {
  struct Case {
    const char* text;
    int capacity;
    bool terminate;
    std::string expect;  // bytes written, then the NUL when one was written
    int count;
  } cases[] = {
      {"YWJj", 8, true, std::string("abc\0", 4), 3},
      {"YW Jj", 8, true, std::string("a\0", 2), 1},       // stops at the blank
      {"YWJj====", 8, true, std::string("abc\0", 4), 3},  // stops at the first '='
      {"YWJj", 3, true, "abc", 3},                        // full, no NUL
      {"YWI=", 3, true, "ab", 2},                         // position 2 is the last: no NUL
      {"YWI=", 4, true, std::string("ab\0", 3), 2},
      {"YWI=", 2, false, "ab", 2},
      {"YWJjZGVm", 4, false, "abcd", 4},  // surplus dropped
      {"Y", 8, true, std::string("\0", 1), 0},
  };
  for (const Case& c : cases) {
    // The 0xEE fill shows stray writes. The four extra bytes lie beyond the capacity the decoder
    // is told, so a small overrun lands in memory the test owns.
    std::vector<uint8_t> out(c.capacity + 4, 0xEE);
    int n = Base64Decode(c.text, c.capacity, out.data(), c.terminate);
    EXPECT_EQ(n, c.count) << c.text;
    EXPECT_EQ(std::string((char*)out.data(), c.expect.size()), c.expect) << c.text;
    EXPECT_EQ(out[c.expect.size()], 0xEE) << c.text << " wrote past its result";
    for (size_t i = (size_t)c.capacity; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << c.text << " overran";
  }
  EXPECT_EQ(Base64_DecodedLength("QUJD"), 3);
  EXPECT_EQ(Base64_DecodedLength("QUI="), 2);
  EXPECT_EQ(Base64_DecodedLength("QQ=="), 1);
  EXPECT_EQ(Base64_DecodedLength(""), 0);
  EXPECT_EQ(Base64_CharValue('/'), 63);
  EXPECT_EQ(Base64_CharValue('-'), -1);
  EXPECT_EQ(Base64Decode("YWJj", 0, nullptr, true), 0);
}

}  // namespace checksum_test
