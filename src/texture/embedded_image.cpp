/*
 * Reads the EMBI chunk into one heap array of name and entry pairs and answers lookups over it by
 * linear search. Loading drops the previous table first and publishes the new one only after every
 * record has resolved, so a failed load leaves the table empty. A pointer returned by a lookup
 * dies with the next load or free.
 */
#include "texture/embedded_image.h"

#include <cstring>

#include "platform/bytes.h"
#include "platform/console.h"
#include "texture/texture.h"
#include "value/game_data.h"

namespace {

constexpr uint32_t kVersion = 1;
constexpr uint32_t kRecordBytes = 8;  // name offset, entry offset

struct EmbeddedImages {
  EmbeddedImage* images = nullptr;
  int32_t count = 0;
};

EmbeddedImages s_Embedded;

}  // namespace

bool EmbeddedImage_LoadChunk(const uint8_t* body, uint32_t length) {
  EmbeddedImage_FreeAll();
  if (length < 8) return GameFile_Fail("chunk EMBI is too short for its count");
  if (Bytes_U32(body) != kVersion) {
    g_pDebugConsole->Output("Embedded images of version %u ignored\n", Bytes_U32(body));
    return true;
  }
  const uint32_t count = Bytes_U32(body + 4);
  // Dividing the bytes left, rather than multiplying the count, keeps a huge count from wrapping:
  // a length of 24 leaves 16 bytes, room for 2 records.
  if (count > (length - 8) / kRecordBytes)
    return GameFile_Fail("chunk EMBI lists %u images, it has room for %u", count, (length - 8) / kRecordBytes);
  if (count == 0) return true;
  EmbeddedImage* images = new EmbeddedImage[count];
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* record = body + 8 + kRecordBytes * i;
    if (!GameData_StringChecked(Bytes_U32(record), &images[i].name) ||
        !TexturePage_FromImage(Bytes_U32(record + 4), &images[i].entry)) {
      delete[] images;
      return false;
    }
  }
  s_Embedded.images = images;
  s_Embedded.count = (int32_t)count;
  return true;
}

const EmbeddedImage* EmbeddedImage_Find(const char* name, bool substring) {
  if (!name) return nullptr;
  for (int32_t i = 0; i < s_Embedded.count; ++i) {
    const char* own = s_Embedded.images[i].name;
    if (own && (substring ? strstr(own, name) != nullptr : strcmp(own, name) == 0)) return &s_Embedded.images[i];
  }
  return nullptr;
}

int32_t EmbeddedImage_Count() { return s_Embedded.count; }

void EmbeddedImage_FreeAll() {
  delete[] s_Embedded.images;
  // Resetting both fields makes a repeated call harmless and stops lookups at a count of 0.
  EmbeddedImages fresh;
  s_Embedded = fresh;
}
