// The benchmarks' JSON document: records of about 200 bytes (names, numbers, flags and lists,
// a game's kind of data) in the compact form games read, up to the size asked for.
#pragma once

#include <cstdint>
#include <random>
#include <string>

inline std::string Bench_JsonDocument(int64_t bytes) {
  std::mt19937 rng(17);
  std::string doc = "[";
  for (int i = 0; (int64_t)doc.size() < bytes; ++i) {
    if (i) doc += ",";
    doc += "{\"id\":" + std::to_string(rng() % 1000000) + ",\"name\":\"unit_" + std::to_string(i) +
           " \\u00e9\\t\",\"x\":" + std::to_string((double)(rng() % 100000) / 7.0) +
           ",\"y\":" + std::to_string(-(double)(rng() % 100000) / 3.0) + ",\"alive\":" + (rng() % 2 ? "true" : "false") +
           ",\"target\":null,\"tags\":[\"a\",\"bb\",\"ccc\"],\"stats\":{\"hp\":" + std::to_string(rng() % 500) +
           ",\"speed\":1.5,\"inventory\":[1,2,3,4,5,6,7,8]}}";
  }
  doc += "]";
  return doc;
}
