// libFuzzer target: the vector payload reader of vector sprites, over payloads as the ".kxs"
// files that gamebuild --kxs writes. Seeds: the vector sprites of tests/games.
#include <cstdint>
#include <cstring>

#include "platform/console.h"
#include "platform/memory.h"
#include "sprite/sprite.h"
#include "sprite/vector_sprite.h"
#include "texture/image.h"
#include "texture/texture.h"

namespace {

constexpr uint64_t kFuzzPixelLimit = 1u << 22;  // as the image decoders' target
DummyConsole s_Quiet;

bool Setup() {
  MemoryManager::Init();
  Image_SetPixelLimit(kFuzzPixelLimit);
  g_pReleaseConsole = &s_Quiet;
  return true;
}

// Reads every mask byte and every kept index, so that a record made larger than its data is
// seen by ASan.
void Touch(const CSprite& s) {
  uint32_t sum = 0;
  for (int32_t m = 0; m < s.expandedMaskCount; ++m)
    for (int32_t i = 0; i < s.expandedMasks[m].byteSize; ++i) sum += s.expandedMasks[m].bytes[i];
  if (s.vectorData)
    for (const VectorItem& item : s.vectorData->items)
      for (const VectorStyleGroup& g : item.groups)
        for (const VectorSubshape& sub : g.subshapes)
          for (const VectorTriangle& t : sub.fillTris) sum += t.a + t.b + t.c;
  volatile uint32_t sink = sum;
  (void)sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Setup();
  (void)ready;
  // An exact-size copy: a read one byte past the payload is a read past the block.
  auto* copy = (uint8_t*)MemoryManager::Alloc(size ? size : 1, "fuzz", __LINE__, false);
  if (size) memcpy(copy, data, size);
  {
    CSprite sprite;
    sprite.vector = (size & 1) != 0;  // both the game data's and a file's rules
    sprite.precise = true;
    if (sprite.LoadVectorData(copy, size, 1, 2)) Touch(sprite);
  }
  MemoryManager::Free(copy);
  Texture_Shutdown();
  return 0;
}
