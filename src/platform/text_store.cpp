// Text copies kept in large blocks.
#include "platform/text_store.h"

#include <algorithm>
#include <cstring>

#include "platform/memory.h"

namespace {

constexpr size_t kFirstBlock = 1024;
constexpr size_t kLargestBlock = 64 * 1024;  // growth stops here: a large store wastes at most one block's tail

struct BlockHeader {
  void* previous;
};

}  // namespace

const char* TextStore_Add(TextStore* store, const char* text) {
  if (!text) return nullptr;
  size_t size = strlen(text) + 1;
  // A text that does not fit leaves the rest of the current block unused; later copies go to the
  // new one.
  if (size > store->left) {
    // Sizes run 1024, 2048, 4096 and so on up to 65536, but a text too long for that gets a block
    // of exactly its size plus the header.
    size_t blockSize = std::max(sizeof(BlockHeader) + size, std::min(kLargestBlock, std::max(kFirstBlock, 2 * store->lastSize)));
    auto* block = (BlockHeader*)MemoryManager::Alloc(blockSize, "Platform/TextStore", __LINE__, false);
    block->previous = store->blocks;
    store->blocks = block;
    store->at = (char*)(block + 1);
    store->left = blockSize - sizeof(BlockHeader);
    store->lastSize = blockSize;
  }
  char* copy = store->at;
  memcpy(copy, text, size);
  // Copies are packed without padding, as characters need no alignment.
  store->at += size;
  store->left -= size;
  return copy;
}

void TextStore_Free(TextStore* store) {
  for (void* block = store->blocks; block;) {
    // The link lies inside the block, so it must be read before the block is freed.
    void* previous = ((BlockHeader*)block)->previous;
    MemoryManager::Free(block);
    block = previous;
  }
  *store = TextStore{};
}
