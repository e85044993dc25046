// Secure map files and buffers: header, Base64 of the JSON text with its zero byte.
#include "ds/ds_map_secure.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "buffer/buffer_table.h"
#include "ds/ds_map.h"
#include "ds/json_convert.h"
#include "platform/checksum.h"
#include "platform/host_hooks.h"
#include "platform/memory.h"
#include "platform/save_area.h"
#include "value/args.h"
#include "value/game_header.h"

namespace {

using Digest = std::array<uint8_t, 20>;

Digest Sha1(const std::string& bytes) {
  SHA1Context ctx;
  SHA1_Init(&ctx);
  SHA1_Update(&ctx, bytes.data(), bytes.size());
  SHA1_Result(&ctx);
  Digest out;
  for (int i = 0; i < 20; ++i) out[i] = (uint8_t)(ctx.hash[i / 4] >> (24 - 8 * (i % 4)));
  return out;
}

Digest HmacSha1(std::string key, const std::string& message) {
  constexpr size_t kBlock = 64;
  if (key.size() > kBlock) {
    Digest d = Sha1(key);
    key.assign((const char*)d.data(), d.size());
  }
  key.resize(kBlock, '\0');
  std::string inner(kBlock, '\0'), outer(kBlock, '\0');
  for (size_t i = 0; i < kBlock; ++i) {
    inner[i] = (char)(key[i] ^ 0x36);
    outer[i] = (char)(key[i] ^ 0x5c);
  }
  Digest d = Sha1(inner + message);
  return Sha1(outer + std::string((const char*)d.data(), d.size()));
}

// The key of the machine header: fixed, so that the header depends on the machine alone and
// is still not the plain hash of its identifier that other programs could match.
constexpr char kMachineKey[] = "ds_map_secure machine header";

// Ten groups of 8 lower-case hexadecimal digits: two keyed hashes of the machine identifier.
std::string HeaderOf(const std::string& key) {
  char* id = Host_DeviceId();
  std::string machine(id);
  MemoryManager::Free(id);
  std::string header;
  for (char round = 1; round <= 2; ++round) {
    Digest d = HmacSha1(key, machine + round);
    for (int w = 0; w < 5; ++w) {
      char digits[9];
      snprintf(digits, sizeof digits, "%08x",
               (unsigned)(d[4 * w] << 24 | d[4 * w + 1] << 16 | d[4 * w + 2] << 8 | d[4 * w + 3]));
      header += digits;
    }
  }
  return header;
}

bool HeaderIs(const std::string& header, const char* bytes) {
  return header.compare(0, kSecureHeaderLength, bytes, kSecureHeaderLength) == 0;
}

void SetReal(RValue& r, double d) {
  RValue_Release(&r);
  RValue_SetReal(&r, d);
}

// Header and Base64 of the map's JSON text with its zero byte; a missing map is "{ }". False
// when the map's values nest too deep to be written (and read back).
bool SecureText(int32_t mapId, std::string* out) {
  JsonPrintBuf* json = JsonPrintBuf_New();
  const JsonWritten written = Json_WriteMapId(mapId, json);
  if (written == JSON_NO_MAP) JsonPrintBuf_Append(json, "{ }", 3);
  if (written != JSON_TOO_DEEP) {
    const size_t length = (size_t)json->used + 1;
    std::vector<char> encoded(Base64_EncodedSize(length));
    Base64Encode(json->text, length, encoded.data(), encoded.size());
    *out = DsMapSecure_MachineHeader() + encoded.data();
  }
  JsonPrintBuf_Free(json);
  return written != JSON_TOO_DEEP;
}

// A new map from header and body; -1 when the header is another machine's or the body
// does not decode to a JSON object.
int32_t ParseSecure(const char* bytes, int64_t length) {
  if (length < kSecureHeaderLength) return -1;
  if (!HeaderIs(DsMapSecure_MachineHeader(), bytes) && !HeaderIs(DsMapSecure_GameKeyedHeader(), bytes)) return -1;
  std::string body(bytes + kSecureHeaderLength, (size_t)(length - kSecureHeaderLength));
  // One zero byte past the decoder's room keeps the text terminated.
  std::vector<uint8_t> decoded(body.size() * 3 / 4 + 4, 0);
  Base64Decode(body.c_str(), (int)decoded.size() - 1, decoded.data(), false);
  return DsMap_FromJSONText((const char*)decoded.data(), -1);
}

}  // namespace

std::string DsMapSecure_MachineHeader() { return HeaderOf(kMachineKey); }

std::string DsMapSecure_GameKeyedHeader() {
  std::string key((const char*)g_GameHeader.identifier, sizeof g_GameHeader.identifier);
  if (g_GameHeader.projectName) key += g_GameHeader.projectName;
  return HeaderOf(key);
}

void DsMapSecure_SaveBuiltin(RValue& r, CInstance*, CInstance*, int32_t, RValue* a) {
  SetReal(r, 0);
  int32_t map = KXGId(a, 0);
  const char* name = KXGS(a, 1);
  if (!name) return;
  std::string text;
  if (SecureText(map, &text) && LoadSave_ReplaceFile(name, text.data(), (int)text.size())) return;
  LoadSave_ReportUnwritten("ds_map_secure_save", name);
  SetReal(r, -1);
}

void DsMapSecure_SaveBufferBuiltin(RValue& r, CInstance*, CInstance*, int32_t, RValue* a) {
  SetReal(r, 0);
  int32_t map = KXGId(a, 0), buffer = KXGId(a, 1);
  std::string text;
  // Written as text: the bytes alone, no terminator. -1 stays when a bad id raises.
  SetReal(r, -1);
  if (SecureText(map, &text))
    SetReal(r, Buffer_WriteRawById(buffer, (const uint8_t*)text.data(), (int32_t)text.size()));
}

void DsMapSecure_LoadBuiltin(RValue& r, CInstance*, CInstance*, int32_t, RValue* a) {
  SetReal(r, -1);
  const char* name = KXGS(a, 0);
  if (!name) return;
  int length = 0;
  char* bytes = (char*)LoadSave_ReadSaveFile(name, &length);
  if (!bytes) return;
  SetReal(r, ParseSecure(bytes, length));
  MemoryManager::Free(bytes);
}

void DsMapSecure_LoadBufferBuiltin(RValue& r, CInstance*, CInstance*, int32_t, RValue* a) {
  SetReal(r, -1);
  IBuffer* b = Buffer_GetByIndex(KXGId(a, 0));
  if (!b || b->m_size <= 0) return;
  // The header from the position, then as much as the buffer holds after it.
  std::vector<char> bytes((size_t)b->m_size + kSecureHeaderLength, 0);
  int32_t n = b->ReadBlock(bytes.data(), 1, kSecureHeaderLength);
  if (n < kSecureHeaderLength) return;
  n += b->ReadBlock(bytes.data() + n, 1, b->m_size - kSecureHeaderLength + 1);
  SetReal(r, ParseSecure(bytes.data(), strnlen(bytes.data(), (size_t)n)));
}
