// MD5 and SHA-1 of strings and files as lowercase hexadecimal text, and Base64 of strings,
// for scripts. The "unicode" forms hash each code point as 16-bit little-endian units: one
// unit up to U+FFFF, else its low 16 bits and then the bits above them (no surrogate pair).
#pragma once

#include <cstdint>
#include <string>

#include "value/builtin_table.h"

// The unit form of a UTF-8 text, two bytes per unit.
std::string Digest_UnicodeUnits(const char* text);

extern const BuiltinRow kDigestBuiltins[8];
