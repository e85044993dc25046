// Text-to-value parsers shared by the operators, comparisons and conversions: exactly the
// system parsers (strtod, strtol and strtoll in base 10). Each succeeds when it consumes at
// least one character, so leading blanks are skipped and trailing text is ignored.
#pragma once

#include <cstdint>

bool ParseReal(const char* text, double* out);
bool ParseInt32(const char* text, int32_t* out);
bool ParseInt64(const char* text, int64_t* out);
// A number gives value > 0.5; otherwise "true" or "false" in any case. Any other text
// fails and leaves out unchanged.
bool ParseBool(const char* text, bool* out);

// The reporting forms: the value is the parser's (0 / false on failure), *failed is set on
// failure, and with report set the runtime error names the text.
double StringToReal(const char* text, bool report, bool* failed);
bool StringToBool(const char* text, bool report, bool* failed);
int64_t StringToInt64(const char* text, bool report, bool* failed);
