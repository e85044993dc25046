// libFuzzer target: the SEQN and ACRV readers (and the rooms' sequence lists) through both
// loader passes, then the preparation and evaluation of what was read: every track's frames
// and parameters at a few heads, and the objects of every sequence. Seeds: games with
// sequences built by gamebuild, their prefixes and copies with bytes changed in the two chunks
// (tests/fuzz/fuzz_replay_e2e.sh makes them).
#include <cstdint>
#include <cstring>
#include <vector>

#include "game_reset.h"
#include "layer/layer_sequence_update.h"
#include "linux/startup.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "sequence/sequence_manager.h"
#include "sequence/track.h"
#include "sequence/track_eval.h"
#include "sprite/sprite.h"
#include "vm/error.h"

namespace {

DummyConsole s_Quiet;

using fuzz_names::kNames;

const float kHeads[] = {-1.0f, 0.0f, 0.5f, 3.0f, 10.0f, 1e9f};

void Evaluate(CSequenceBaseTrack* first, float length, int32_t depth) {
  if (depth > 64) return;  // the reader nests as deep as the input does
  for (CSequenceBaseTrack* t = first; t; t = t->nextSibling) {
    auto* node = new TrackEvalNode();
    for (float head : kHeads) {
      SpriteFramesTrack_EvalFrame(t, head);
      Track_EvaluateParameters(t, node, ~0u, head, length);
      EvalNode_ComposeMatrix(node);
    }
    Evaluate(t->firstSubTrack, length, depth + 1);
  }
}

void Setup() {
  MemoryManager::Init();
  g_pReleaseConsole = &s_Quiet;
  g_pDebugConsole = &s_Quiet;
  GameFile_SetNames(&kNames);
  Layer_InstallSequenceHooks();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (Setup(), true);
  (void)ready;
  if (size > (1u << 24)) return 0;
  std::vector<uint8_t> image(data, data + size);  // exact size, so a read past the end is seen
  uint8_t* base = image.empty() ? nullptr : image.data();
  InstallLoaderLinks();
  bool loaded = false;
  try {
    loaded = PrePassGameData(base, (uint32_t)size) && ProcessChunks(base, (uint32_t)size);
  } catch (const KXVLLException&) {  // a name that names nothing
  }
  if (loaded) {
    Sequences_Prepare();
    for (int32_t i = 0; i < g_SequenceManager.sequenceCapacity; ++i) {
      CSequence* s = g_SequenceManager.sequences[i];
      if (!s) continue;
      Evaluate(s->tracks, s->length, 0);
      int32_t count = 0;
      MemoryManager::Free(Sequence_CollectObjects(s, &count));
    }
  }
  Fuzz_FreeTheGame();
  return 0;
}
