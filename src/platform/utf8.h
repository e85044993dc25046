// UTF-8 text routines shared by the whole runner. Texts are NUL-terminated byte strings;
// every position or count a script sees is a count of code points.
//
// Lead-byte rule: a sequence's length comes from its first byte alone (0x00-0x7F one
// byte, 0xF0-0xF7 four, other bytes with bit 5 set three, the rest two) and the bytes
// that follow are not checked; only the strict checks at the end validate. A sequence cut
// short by the terminator counts as one code point (the missing bytes as zero) and no
// routine steps past the terminator. The routines keep no state and allocate nothing, except
// UTF8_Replace's result.
//
// In well-formed text (the strict checks at the end) equal code points have equal bytes, so
// the searches compare bytes there and walk code point by code point only elsewhere; the
// results are the same either way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The code point at *cursor; the cursor moves past its sequence.
uint32_t UTF8_DecodeNext(const char** cursor);
uint32_t UTF8_DecodeNext(char** cursor);
// The code point at text; nothing moves.
uint32_t UTF8_DecodeAt(const char* text);
// Writes the 1-4 bytes of the code point at *out and moves past them; no terminator.
// Bits above bit 20 are dropped.
void UTF8_EncodeNext(char** out, uint32_t codePoint);
void UTF8_Append(std::string* out, uint32_t codePoint);
int UTF8_EncodedLength(uint32_t codePoint);

int UTF8_Length(const char* text);  // in code points

// Difference (a minus b) of the first unequal code points, the terminator counting as 0.
int UTF8_Compare(const char* a, const char* b);
// Zero when equal with ASCII letters folded; callers only test for zero.
int UTF8_CompareNoCase(const char* a, const char* b);
// As UTF8_Compare over at most n code points (0 for n <= 0).
int UTF8_CompareN(const char* a, const char* b, int n);

// First position of the needle in the haystack, taken one code point at a time from its
// start, or null; an empty needle matches at the start of a non-empty haystack. before, when
// given, receives the code points ahead of a match.
const char* UTF8_FindSubstring(const char* haystack, const char* needle, int* before = nullptr);
// What a whole text is, found once by a caller that keeps it with the text (its searches
// then skip the check of the text before a match).
enum UTF8Form : uint8_t { UTF8_FORM_UNKNOWN, UTF8_FORM_ASCII, UTF8_FORM_WELL_FORMED, UTF8_FORM_OTHER };
// codePoints, when given, receives the code points of an ASCII or a well-formed text.
UTF8Form UTF8_FormOf(const char* text, size_t bytes, int64_t* codePoints = nullptr);
// UTF8_FindSubstring in a haystack of the given bytes (its terminator there) and form.
const char* UTF8_FindSubstringIn(const char* haystack, size_t bytes, UTF8Form form, const char* needle, int* before);
// Occurrences of the needle, one searched for from the character after the first character
// of the last (so they may overlap); an empty needle counts every character.
int UTF8_CountSubstring(const char* haystack, const char* needle);
// The last character equal to c1 or c2 (ASCII), or null.
const char* UTF8_FindLastOfEither(const char* text, char c1, char c2);

// The checks below are strict, for text from outside (file names): the length (1-4) of the
// well-formed sequence at text, 0 when the bytes there are not one (a stray continuation
// byte, a cut sequence, an overlong form, a surrogate, a code point above U+10FFFF) and at
// the terminator.
int UTF8_WellFormedLength(const char* text);
bool UTF8_IsWellFormed(const char* text);  // every sequence up to the terminator
// The code points of the first bytes of text when those bytes are well-formed and end at the
// end of a sequence; -1 otherwise. The text is terminated at or after text + bytes.
int64_t UTF8_WellFormedCount(const char* text, size_t bytes);

// Deletes count code points from the 1-based position index on, in place: the code points
// after them are written back re-encoded (a sequence cut short by the terminator, which would
// grow, keeps its bytes). Nothing happens when count < 1, text is null or index is outside.
void UTF8_DeleteChars(char* text, int index, int count);
// *out = a new block (the memory manager's) holding text with the first occurrence of find,
// or every one from left to right without overlaps when all is set, replaced. Bytes of find
// are compared at each code point; text before a match is re-encoded, text after the first
// match when all is clear is copied as it is. An empty find gives a copy; a null text leaves
// *out unset. Answers the result's length in bytes; a result longer than limit is measured,
// not made, and leaves *out unset.
size_t UTF8_Replace(char** out, const char* text, const char* find, const char* replacement, bool all,
                    size_t limit = SIZE_MAX);
// text for a message: each byte outside a well-formed sequence and each control character
// as "\xNN". out (size > 0) is always terminated; a text too long is cut between items.
void UTF8_EscapeForDisplay(const char* text, char* out, size_t size);
