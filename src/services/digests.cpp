/*
 * Computes MD5 and SHA-1 digests and Base64 text for script functions. A digest wrapper starts its
 * context on construction, takes bytes through Feed and ends with Text, which finishes the context
 * and so must be the last call. BytesDigest and FileDigest run that sequence for either wrapper,
 * while the script functions fetch the argument and store the text.
 */
#include "services/digests.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/checksum.h"
#include "platform/memory.h"
#include "platform/save_area.h"
#include "platform/utf8.h"
#include "value/args.h"

namespace {

constexpr size_t kFilePiece = 2048;  // a save-area file is fed in pieces, never whole

struct MD5Digest {
  MD5Context ctx;
  MD5Digest() { MD5_Init(&ctx); }
  void Feed(const void* p, size_t n) { MD5_Update(&ctx, p, n); }
  std::string Text() {
    MD5_Final(&ctx);
    // Two digits per digest byte and one closing zero. Each snprintf writes two digits and a zero,
    // and the next pair overwrites that zero; byte 0x0a gives "0a".
    char out[2 * sizeof ctx.digest + 1];
    for (size_t i = 0; i < sizeof ctx.digest; ++i) snprintf(out + 2 * i, 3, "%02x", ctx.digest[i]);
    return out;
  }
};

struct SHA1Digest {
  SHA1Context ctx;
  SHA1Digest() { SHA1_Init(&ctx); }
  void Feed(const void* p, size_t n) { SHA1_Update(&ctx, p, n); }
  std::string Text() {
    SHA1_Result(&ctx);
    char out[8 * 5 + 1];
    // The hash is five words printed as numbers with leading zeros, so a word of 0xAB gives
    // "000000ab". Five times 8 digits and the closing zero make 41 characters.
    for (int i = 0; i < 5; ++i) snprintf(out + 8 * i, 9, "%08x", ctx.hash[i]);
    return out;
  }
};

// The save area's file in pieces, else the bundle's whole; "" when in neither or unreadable.
template <typename Digest>
std::string FileDigest(const char* name) {
  Digest digest;
  // A save-area file hides a bundle file of the same name: once it exists, a failed path or open
  // gives "" and the bundle is not tried.
  if (LoadSave_SaveFileExists(name)) {
    char path[kLoadSavePathSize];
    if (LoadSave_SavePath(path, sizeof path, name) != 0) return "";
    FILE* file = fopen(path, "rb");
    if (!file) return "";
    uint8_t piece[kFilePiece];
    size_t n;
    while ((n = fread(piece, 1, sizeof piece, file)) > 0) digest.Feed(piece, n);
    // fread returns 0 at the end of the file and on an error alike, so the error flag decides, and
    // it must be read before fclose. An empty file is no failure: it gives the digest of zero
    // bytes.
    bool failed = ferror(file) != 0;
    fclose(file);
    return failed ? "" : digest.Text();
  }
  if (!LoadSave_BundleFileExists(name)) return "";
  int size = 0;
  void* bytes = LoadSave_ReadBundleFile(name, &size);
  if (!bytes) return "";
  digest.Feed(bytes, (size_t)size);
  MemoryManager::Free(bytes);
  return digest.Text();
}

template <typename Digest>
std::string BytesDigest(const void* bytes, size_t n) {
  Digest digest;
  digest.Feed(bytes, n);
  return digest.Text();
}

void SetText(RValue& result, const std::string& text) { RValue_SetString(&result, text.c_str()); }

template <typename Digest>
void F_StringUTF8(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  const char* s = KXGS(args, 0);
  SetText(result, BytesDigest<Digest>(s, strlen(s)));
}

template <typename Digest>
void F_StringUnicode(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  std::string units = Digest_UnicodeUnits(KXGS(args, 0));
  // The length must come from size(), as the units hold zero bytes: "A" is 41 00.
  SetText(result, BytesDigest<Digest>(units.data(), units.size()));
}

template <typename Digest>
void F_File(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  SetText(result, FileDigest<Digest>(KXGS(args, 0)));
}

void F_Base64Encode(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  const char* s = KXGS(args, 0);
  size_t n = strlen(s);
  std::vector<char> out(Base64_EncodedSize(n));
  Base64Encode(s, n, out.data(), out.size());
  RValue_SetString(&result, out.data());
}

// The text ends at the first decoded zero byte, as a script string must.
void F_Base64Decode(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  const char* s = KXGS(args, 0);
  // Zero-filled, with the last byte held back from the limit passed on, so the text stays
  // terminated. Eight characters give 10 bytes and a limit of 9, while they decode to at most 6.
  std::vector<uint8_t> out(3 * strlen(s) / 4 + 4, 0);
  Base64Decode(s, (int)out.size() - 1, out.data(), true);
  RValue_SetString(&result, (const char*)out.data());
}

}  // namespace

std::string Digest_UnicodeUnits(const char* text) {
  std::string units;
  auto put = [&](uint32_t unit) {
    units.push_back((char)(unit & 0xFF));
    units.push_back((char)((unit >> 8) & 0xFF));
  };
  const char* cursor = text ? text : "";
  // A decoded 0 ends the loop. U+1F600 puts F600 and then 1, which makes the bytes 00 F6 01 00.
  while (uint32_t c = UTF8_DecodeNext(&cursor)) {
    put(c & 0xFFFF);
    if (c > 0xFFFF) put(c >> 16);
  }
  return units;
}


// The header declares the same array size, so adding a row means changing both.
const BuiltinRow kDigestBuiltins[8] = {
    {"base64_encode", F_Base64Encode, 1},          {"base64_decode", F_Base64Decode, 1},
    {"md5_string_unicode", F_StringUnicode<MD5Digest>, 1},
    {"md5_string_utf8", F_StringUTF8<MD5Digest>, 1},
    {"md5_file", F_File<MD5Digest>, 1},
    {"sha1_string_unicode", F_StringUnicode<SHA1Digest>, 1},
    {"sha1_string_utf8", F_StringUTF8<SHA1Digest>, 1},
    {"sha1_file", F_File<SHA1Digest>, 1},
};
