// Shared steps of the run-time image loads.
#include "texture/image_load.h"

#include "ds/ds_map.h"
#include "io/async_request.h"
#include "platform/save_area.h"
#include "texture/gif.h"
#include "texture/jpeg.h"
#include "texture/png.h"

bool ImageLoad_FileExists(const char* name) {
  return LoadSave_SaveFileExists(name) || LoadSave_BundleFileExists(name);
}

void* ImageLoad_ReadFile(const char* name, int* outSize) {
  *outSize = 0;
  // A file in the save area hides a bundled one of the same name. If that read fails, its result
  // is returned as it is, without trying the bundle.
  if (LoadSave_SaveFileExists(name)) return LoadSave_ReadSaveFile(name, outSize);
  if (LoadSave_BundleFileExists(name)) return LoadSave_ReadBundleFile(name, outSize);
  return nullptr;
}

uint8_t* ImageLoad_Decode(ImageKind kind, const void* bytes, int size, int* outWidth, int* outHeight) {
  switch (kind) {
    case ImageKind::Jpeg: return JPEG_Decode(bytes, size, outWidth, outHeight);
    case ImageKind::Gif: return GIF_Decode(bytes, size, outWidth, outHeight);
    // Passing false turns off halving by the global texture scale, so the pixels keep the size
    // stored in the file.
    case ImageKind::Png: return PNG_DecodeRGBA(bytes, size, outWidth, outHeight, false);
    case ImageKind::Unknown: break;
  }
  return nullptr;
}

int32_t ImageLoad_EventMap(const HTTP_REQ_CONTEXT* request, int32_t index, int32_t status) {
  // A null third member marks a numeric pair, so a missing URL becomes empty text to keep
  // "filename" a text value.
  const DsMapPair pairs[] = {{"filename", 0, request->m_url ? request->m_url : ""},
                             {"id", (double)index, nullptr},
                             {"http_status", (double)request->m_status, nullptr},
                             {"status", (double)status, nullptr}};
  return DsMap_CreateFromPairs((int32_t)(sizeof pairs / sizeof pairs[0]), pairs);
}
