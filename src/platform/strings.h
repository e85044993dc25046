// Text copies owned by the memory manager.
#pragma once

// A new copy of the text; null gives null. The caller frees it with MemoryManager::Free.
char* String_Duplicate(const char* text);
