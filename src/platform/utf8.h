// UTF-8 text routines shared by the whole runner. Texts are NUL-terminated byte strings;
// every position or count a script sees is a count of code points.
//
// Lead-byte rule: a sequence's length comes from its first byte alone (0x00-0x7F one
// byte, 0xF0-0xF7 four, other bytes with bit 5 set three, the rest two) and the bytes
// that follow are not checked; only the strict checks at the end validate. A sequence cut
// short by the terminator counts as one code point (the missing bytes as zero) and no
// routine steps past the terminator. The routines allocate nothing and keep no state.
#pragma once

#include <cstddef>
#include <cstdint>

// The code point at *cursor; the cursor moves past its sequence.
uint32_t UTF8_DecodeNext(const char** cursor);
uint32_t UTF8_DecodeNext(char** cursor);
// The code point at text; nothing moves.
uint32_t UTF8_DecodeAt(const char* text);
// Writes the 1-4 bytes of the code point at *out and moves past them; no terminator.
// Bits above bit 20 are dropped.
void UTF8_EncodeNext(char** out, uint32_t codePoint);
int UTF8_EncodedLength(uint32_t codePoint);

int UTF8_Length(const char* text);  // in code points

// Difference (a minus b) of the first unequal code points, the terminator counting as 0.
int UTF8_Compare(const char* a, const char* b);
// Zero when equal with ASCII letters folded; callers only test for zero.
int UTF8_CompareNoCase(const char* a, const char* b);
// As UTF8_Compare over at most n code points (0 for n <= 0).
int UTF8_CompareN(const char* a, const char* b, int n);

// First position of the needle in the haystack, or null; an empty needle matches at
// the start of a non-empty haystack.
const char* UTF8_FindSubstring(const char* haystack, const char* needle);
// The last character equal to c1 or c2 (ASCII), or null.
const char* UTF8_FindLastOfEither(const char* text, char c1, char c2);

// The checks below are strict, for text from outside (file names): the length (1-4) of the
// well-formed sequence at text, 0 when the bytes there are not one (a stray continuation
// byte, a cut sequence, an overlong form, a surrogate, a code point above U+10FFFF) and at
// the terminator.
int UTF8_WellFormedLength(const char* text);
bool UTF8_IsWellFormed(const char* text);  // every sequence up to the terminator
// text for a message: each byte outside a well-formed sequence and each control character
// as "\xNN". out (size > 0) is always terminated; a text too long is cut between items.
void UTF8_EscapeForDisplay(const char* text, char* out, size_t size);
