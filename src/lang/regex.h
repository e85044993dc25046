// Regular expressions over PCRE's 8-bit library, the one file that knows it (the next
// Debian carries only its successor). Patterns are compiled without UTF-8 mode, so "." and
// classes see single bytes and every offset is a byte offset.
//
// A compiled pattern is two system-allocator blocks, the code and its extra (study data,
// match limits and our own flags), which the owning object frees with free().
#pragma once

#include <cstdint>

struct RegexHandles {
  void* code = nullptr;
  void* extra = nullptr;
};

constexpr int REGEX_NO_MATCH = -1;

// False with *error set to PCRE's message (static text) when the source does not compile.
bool Regex_Compile(const char* source, bool ignoreCase, bool multiline, RegexHandles* out, const char** error);
// The pattern's capturing groups; 0 for a missing pattern.
int Regex_CaptureCount(const RegexHandles& re);
// One pcre_exec from start: a match (rc >= 0, 0 when the vector was too small), or a
// negative code. A runaway match (match or recursion limit) is logged and answers no match.
int Regex_Exec(const RegexHandles& re, const char* subject, int32_t length, int32_t start, int* vector, int vectorSize);
// The first match at or after start (0 <= start <= length): rc >= 0, else REGEX_NO_MATCH.
// Where PCRE fails otherwise the error is logged (unknownText for a code without a name of
// its own) and the search ends.
int Regex_Search(const RegexHandles& re, const char* subject, int32_t length, int32_t start, int* vector,
                 int vectorSize, const char* unknownText);
// The release console's line for a failure other than no match.
void Regex_LogFailure(int rc, const char* unknownText);
// Whether a failed search from one offset may still match from a later one: only a pattern
// holding \G, which anchors at the start offset, can.
bool Regex_RetriesEveryOffset(const RegexHandles& re);
