// The skeleton the skeleton benchmarks share: bones b0 .. b(bones - 1) as a binary tree, and
// slots s0 .. s(slots - 1) on the last bones, each showing the attachment named (none when
// null), as the "bones" and "slots" members of a skeleton JSON text.
#pragma once

#include <string>

inline std::string BenchBonesAndSlots(int bones, int slots, const char* attachment) {
  std::string text = "\"bones\":[{\"name\":\"b0\"}";
  for (int i = 1; i < bones; ++i)
    text += ",{\"name\":\"b" + std::to_string(i) + "\",\"parent\":\"b" + std::to_string((i - 1) / 2) +
            "\",\"x\":10,\"length\":10,\"rotation\":" + std::to_string(i * 3) + "}";
  text += "],\"slots\":[";
  for (int i = 0; i < slots; ++i)
    text += std::string(i ? "," : "") + "{\"name\":\"s" + std::to_string(i) + "\",\"bone\":\"b" +
            std::to_string(i + bones - slots) + "\"" +
            (attachment ? std::string(",\"attachment\":\"") + attachment + "\"" : "") + "}";
  return text + "]";
}
