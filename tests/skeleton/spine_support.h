// Test support for the skeleton runtime: the hand-written atlases and skeletons of
// tests/skeleton/data, read into records that free themselves.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "test_paths.h"
#include "skeleton/spine.h"

inline std::string SpineTestText(const char* name) {
  std::ifstream in(std::string(RUNNER_SOURCE_DIR "/tests/skeleton/data/") + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An atlas, the skeleton data read against it and a skeleton made from that data.
struct SpineFixture {
  spAtlas* atlas = nullptr;
  spSkeletonJson* json = nullptr;
  spSkeletonData* data = nullptr;
  spSkeleton* skeleton = nullptr;

  SpineFixture(const char* atlasName, const char* jsonName, bool yDown) {
    spBone_setYDown(yDown);
    std::string atlasText = SpineTestText(atlasName);
    atlas = spAtlas_create(atlasText.data(), (int32_t)atlasText.size(), "", nullptr);
    EXPECT_NE(atlas, nullptr) << spAtlas_getError();
    json = spSkeletonJson_create(atlas);
    data = spSkeletonJson_readSkeletonData(json, SpineTestText(jsonName).c_str());
    EXPECT_NE(data, nullptr) << json->error;
    if (data) skeleton = spSkeleton_create(data);
  }
  ~SpineFixture() {
    spSkeleton_dispose(skeleton);
    spSkeletonData_dispose(data);
    spSkeletonJson_dispose(json);
    spAtlas_dispose(atlas);
    spBone_setYDown(false);
  }
  SpineFixture(const SpineFixture&) = delete;
  SpineFixture& operator=(const SpineFixture&) = delete;
};

// Skeleton data read from a JSON text without an atlas, and a skeleton made from it.
struct SpineTextSkeleton {
  spSkeletonJson* json = spSkeletonJson_create(nullptr);
  spSkeletonData* data = nullptr;
  spSkeleton* skeleton = nullptr;

  explicit SpineTextSkeleton(const std::string& text) {
    data = spSkeletonJson_readSkeletonData(json, text.c_str());
    EXPECT_NE(data, nullptr) << json->error;
    if (data) skeleton = spSkeleton_create(data);
  }
  ~SpineTextSkeleton() {
    spSkeleton_dispose(skeleton);
    spSkeletonData_dispose(data);
    spSkeletonJson_dispose(json);
  }
  SpineTextSkeleton(const SpineTextSkeleton&) = delete;
  SpineTextSkeleton& operator=(const SpineTextSkeleton&) = delete;
  spBone* Bone(const char* name) const { return spSkeleton_findBone(skeleton, name); }
};
