// Assets by name. Each resource table joins the search as its loader lands; until then no
// name is an asset.
#include "runner/asset.h"

#include "runner/audio_hooks.h"

namespace {
constexpr int32_t kAssetSound = 2;
}

int32_t Asset_FindByName(const char* name, int32_t* kind) {
  if (kind) *kind = -1;
  if (auto find = Runner_AudioHooks().findSound) {
    int32_t index = find(name);
    if (index >= 0) {
      if (kind) *kind = kAssetSound;
      return index;
    }
  }
  return -1;
}
