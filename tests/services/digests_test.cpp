// The digest and Base64 built-ins: the published vectors, the 16-bit unit form of the
// "unicode" digests, file digests from the save area before the bundle, and where decoding
// stops.
#include "services/digests.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/save_area.h"
#include "services/ruvo_builtins.h"
#include "support/temp_dir.h"
#include "value/builtin_call_support.h"
#include "value/late_binding.h"

using TestSupport::SaveAreaScope;
using TestSupport::WriteTextFile;

namespace {

// Gives each test a registered set of built-ins and one helper that calls a built-in and hands
// back its text.
class Digests : public ::testing::Test {
 protected:
  void SetUp() override { Ruvo_RegisterBuiltins(); }
  void TearDown() override {
    BuiltinTable_Free();
    FunctionId_SetLateBinder(nullptr);
  }

  // Calls a one-argument built-in that must not raise. The text is copied into a std::string
  // before the result is released, and a result without text becomes a marker, so it cannot pass
  // for the empty string a missing file gives.
  static std::string Text(const char* name, RValue arg) {
    RValue result;
    RValue_SetUndefined(&result);
    std::string raised = CallBuiltinCatching(name, {arg}, &result);
    EXPECT_EQ(raised, "") << name;
    const char* text = RValue_Text(&result);
    std::string s = text ? text : "<not a string>";
    RValue_Release(&result);
    return s;
  }
  static std::string Text(const char* name, const char* arg) { return Text(name, Str(arg)); }
};

// The first line a command prints for a file, up to the first blank.
std::string CommandDigest(const std::string& command, const std::string& path) {
  // The quotes keep a path with blanks together as one shell argument.
  FILE* pipe = popen((command + " '" + path + "'").c_str(), "r");
  if (!pipe) return "<no " + command + ">";
  char line[256] = "";
  // When the command prints nothing, fgets fails and the line is emptied, so the caller compares
  // against "" rather than leftover bytes.
  if (!fgets(line, sizeof line, pipe)) line[0] = 0;
  pclose(pipe);
  std::string s = line;
  // md5sum and sha1sum print the digest, blanks and then the file name. Without a blank, find
  // gives npos and the whole line is returned.
  return s.substr(0, s.find(' '));
}

TEST_F(Digests, PublishedVectorsInLowercase) {
  // MD5 and SHA-1 work on 64-byte blocks and need at least 9 bytes of padding. The 80-character
  // input fills more than one block, and the 56-character one needs a second just for padding, as
  // 56 + 9 is 65.
  const struct {
    const char* name;
    const char* input;
    const char* digest;
  } cases[] = {
      {"md5_string_utf8", "", "d41d8cd98f00b204e9800998ecf8427e"},
      {"md5_string_utf8", "a", "0cc175b9c0f1b6a831c399e269772661"},
      {"md5_string_utf8", "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"md5_string_utf8", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"md5_string_utf8", "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"md5_string_utf8", "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      {"sha1_string_utf8", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"sha1_string_utf8", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      // The unit forms, as Python builds them: "ab" is 61 00 62 00; U+1F600 is the units
      // 0xF600 and 0x0001, 00 F6 01 00.
      {"md5_string_unicode", "ab", "aa3a791e273bce9cf4a2a7caa9028b36"},
      {"md5_string_unicode", "\xF0\x9F\x98\x80", "3a027bf5e5541e10f98dc576cc42b991"},
      {"sha1_string_unicode", "\xF0\x9F\x98\x80", "c7caa935d2910f33488d8a17bd12be06d29cee1c"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(c.name, c.input), c.digest) << c.name << "(" << c.input << ")";
}

TEST_F(Digests, UnitFormOfCodePoints) {
  // The length is passed because the expected text contains zero bytes; without it std::string
  // would stop after "a".
  EXPECT_EQ(Digest_UnicodeUnits("ab"), std::string("a\0b\0", 4));
  // The two UTF-8 bytes C3 A9 are one code point, U+00E9, so they give one unit, low byte first.
  EXPECT_EQ(Digest_UnicodeUnits("\xC3\xA9"), std::string("\xE9\0", 2));
  // A code point above 0xFFFF is cut into its low and high 16 bits, low half first. It is not a
  // surrogate pair, which would be 3D D8 00 DE.
  EXPECT_EQ(Digest_UnicodeUnits("\xF0\x9F\x98\x80"), std::string("\x00\xF6\x01\x00", 4));
  EXPECT_EQ(Digest_UnicodeUnits(""), "");
}

TEST_F(Digests, FilesFromTheSaveAreaFirstElseTheBundleElseEmpty) {
  SaveAreaScope area;
  std::string bytes(5000, 0);
  // Steps of 7 pass through all 256 byte values (3, 10, 17 and on to 255, then 6), zero included,
  // so a reader that stopped at a zero byte or changed line ends would give another digest. 5000
  // bytes also leave a partial block of 8 after 78 full ones.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (char)((i * 7 + 3) % 256);
  std::string saved = std::string(GetSavePrePend()) + "data.bin";
  WriteTextFile(saved, bytes);
  EXPECT_EQ(Text("md5_file", "data.bin"), CommandDigest("md5sum", saved));
  EXPECT_EQ(Text("sha1_file", "data.bin"), CommandDigest("sha1sum", saved));
  // A fixed digest as well, so that the check does not rest on the system command alone.
  EXPECT_EQ(Text("md5_file", "data.bin"), "33d9712cc5eb0bf18a41ed54a908e412");

  WriteTextFile(area.Bundle() + "/both.txt", "bundle");
  // The two copies differ on purpose: the digest expected next is that of "abc", which shows that
  // the saved file was read and not the bundled one.
  WriteTextFile(std::string(GetSavePrePend()) + "both.txt", "abc");
  EXPECT_EQ(Text("md5_file", "both.txt"), "900150983cd24fb0d6963f7d28e17f72");
  WriteTextFile(area.Bundle() + "/only.txt", "abc");
  EXPECT_EQ(Text("sha1_file", "only.txt"), "a9993e364706816aba3e25717850c26c9cd0d89d");

  // A missing file gives an empty string and no error, since Text fails the test on a raised
  // error.
  EXPECT_EQ(Text("md5_file", "missing.bin"), "");
  EXPECT_EQ(Text("sha1_file", "missing.bin"), "");
}

TEST_F(Digests, Base64BothWaysAndWhereDecodingStops) {
  // The lengths 0 to 6 cover each remainder by 3, and so each amount of padding: two signs, one or
  // none.
  const struct {
    const char* plain;
    const char* encoded;
  } vectors[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const auto& v : vectors) {
    EXPECT_EQ(Text("base64_encode", v.plain), v.encoded) << v.plain;
    EXPECT_EQ(Text("base64_decode", v.encoded), v.plain) << v.encoded;
  }
  // "Zm9v" is a whole group and gives "foo"; the valid group after the star, which would be "bar",
  // is not decoded.
  EXPECT_EQ(Text("base64_decode", "Zm9v*YmFy"), "foo");      // a stray character ends the data
  // Text builds its string from a C string, so bytes after a zero could not show here in any case.
  EXPECT_EQ(Text("base64_decode", "YQBi"), "a");             // "a", 0, "b": cut at the zero byte
  EXPECT_EQ(Text("base64_encode", Real(12)), "MTI=");        // a number is its text
}

}  // namespace
