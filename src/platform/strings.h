// Text copies owned by the memory manager, and the test that tells a web address from a file
// name.
#pragma once

// A new copy of the text; null gives null. The caller frees it with MemoryManager::Free.
char* String_Duplicate(const char* text);
// True for a text starting "http://" or "https://" (case-sensitively); false for null.
bool String_IsUrl(const char* text);
