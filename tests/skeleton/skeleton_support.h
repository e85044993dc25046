// Test support for skeletal sprites: the walker skeleton of tests/skeleton/data (bones root
// and body; slots body and head; skins default and fancy; animations walk (1 s, an event
// "step" at 0.5 s) and run (2 s); an atlas of three pages) as a sprite line of a built game.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "test_paths.h"
#include "skeleton/skeleton_scramble.h"
#include "skeleton/skeleton_sprite.h"
#include "skeleton/spine_support.h"

inline std::string SkeletonDataPath(const std::string& name) { return RUNNER_SOURCE_DIR "/tests/skeleton/data/" + name; }

// ".sprite NAME": the walker skeleton in the payload layout (0 or 1: one page image; 2: any
// number), with the page image files named in the list.
inline std::string WalkerSprite(const std::string& name, int layout, const std::string& pages) {
  std::string list;
  for (size_t at = 0; at <= pages.size();) {
    size_t comma = pages.find(',', at);
    if (comma == std::string::npos) comma = pages.size();
    list += (list.empty() ? "" : ",") + SkeletonDataPath(pages.substr(at, comma - at));
    at = comma + 1;
  }
  return ".sprite " + name + " version=1 kind=2 skeletal=" + std::to_string(layout) +
         " json=" + SkeletonDataPath("walker.json") + " atlas=" + SkeletonDataPath("walker.atlas") +
         " spages=" + list + "\n";
}

// A skeleton's sprite data read from a payload of layout B, as the game-file reader hands it
// over: by default the walker skeleton with one page image (the red 8 x 8 page serves all
// three atlas pages); else the given texts with one page record per image file.
struct WalkerData {
  struct Page {
    const char* file;
    uint32_t width, height;
  };
  std::vector<uint8_t> payload;
  CSpineSpriteData data;

  WalkerData() : WalkerData(SpineTestText("walker.json"), SpineTestText("walker.atlas"), {{"walker_red.png", 8, 8}}) {}
  WalkerData(const std::string& json, const std::string& atlas, const std::vector<Page>& pages) {
    payload.resize(json.size() + atlas.size());
    SpineText_Scramble((const uint8_t*)json.data(), payload.data(), json.size());
    SpineText_Scramble((const uint8_t*)atlas.data(), payload.data() + json.size(), atlas.size());
    for (const Page& p : pages) {
      const std::string page = SpineTestText(p.file);
      const uint32_t record[3] = {p.width, p.height, (uint32_t)page.size()};
      payload.insert(payload.end(), (const uint8_t*)record, (const uint8_t*)record + sizeof record);
      payload.insert(payload.end(), page.begin(), page.end());
    }
    data.LoadEmbeddedPages(payload.data(), payload.size(), (uint32_t)json.size(), (uint32_t)atlas.size(),
                           (uint32_t)pages.size());
    EXPECT_TRUE(data.IsValid()) << Spine_LastError();
  }
  ~WalkerData() {
    data.Free();
    spBone_setYDown(false);  // as the runtime's own tests expect it
  }
  WalkerData(const WalkerData&) = delete;
  WalkerData& operator=(const WalkerData&) = delete;
};
