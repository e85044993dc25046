// Text copies kept in a few large blocks and freed together: for the many short names a load
// copies and keeps until the next load, one allocation per block instead of one per name.
//
// Invariants: a copy stays where it was put until TextStore_Free (a block never moves or
// grows); at and left describe the free end of the newest block; an empty store holds no block.
#pragma once

#include <cstddef>

struct TextStore {
  void* blocks = nullptr;  // the newest block; each begins with a link to the one before
  char* at = nullptr;
  size_t left = 0;
  size_t lastSize = 0;  // the newest block's size, which the next one doubles
};

// A NUL-terminated copy of text (null gives null), valid until the store is freed.
const char* TextStore_Add(TextStore* store, const char* text);
// Frees every copy and leaves the store empty.
void TextStore_Free(TextStore* store);
