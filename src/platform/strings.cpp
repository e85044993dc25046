/*
 * Copies C strings into memory-manager blocks, holding a memory tag just for the allocation, and
 * recognises web addresses by comparing their first bytes.
 */
#include "platform/strings.h"

#include <cstring>

#include "platform/memory.h"

char* String_Duplicate(const char* text) {
  if (!text) return nullptr;
  size_t size = strlen(text) + 1;
  MemoryTagPush("string copy");
  char* copy = (char*)MemoryManager::Alloc(size, "Files/Code/VM_Exec", __LINE__, false);
  MemoryTagPop();
  memcpy(copy, text, size);
  return copy;
}

bool String_IsUrl(const char* text) {
  return text && (strncmp(text, "http://", 7) == 0 || strncmp(text, "https://", 8) == 0);
}
