// Text-to-value parsers shared by the conversions: each succeeds when it consumes at least
// one character, so leading blanks are skipped and trailing text is ignored.
#pragma once

#include <cstdint>

bool ParseReal(const char* text, double* out);
bool ParseInt32(const char* text, int32_t* out);
bool ParseInt64(const char* text, int64_t* out);
// A number gives value > 0.5; otherwise "true" or "false" in any case.
bool ParseBool(const char* text, bool* out);
