// Vector sprites for the tests: games with vector sprites described in the builder's text, and
// payloads written word by word.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "gamebuild.h"

// A new-format game of the given lines (sprites first) and one room.
inline std::vector<uint8_t> BuildVectorGame(const std::string& body) {
  const std::string source = ".game name=v format=2\n" + body + "\n.room r\n";
  gamebuild::Output out;
  std::string error;
  EXPECT_TRUE(gamebuild::Build(source, ".", gamebuild::Damage::None, &out, &error)) << error;
  return out.game;
}

// Little-endian words; a float given as such is stored as its bits.
struct Words {
  std::vector<uint8_t> bytes;
  Words& operator<<(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back((uint8_t)(v >> (8 * i)));
    return *this;
  }
  Words& operator<<(int v) { return *this << (uint32_t)v; }
  Words& operator<<(float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    return *this << v;
  }
  Words& Raw(std::initializer_list<uint8_t> raw) {
    bytes.insert(bytes.end(), raw);
    return *this;
  }
};
