// PCRE behind the runner's regular expressions: compile with study data and limits, exec,
// and the search loop with its error lines.
#include "lang/regex.h"

#include <pcre.h>

#include <cstdlib>
#include <cstring>

#include "platform/console.h"

namespace {

// Calls of PCRE's internal match() one exec may make: a base for every subject, plus an
// allowance per byte so that a long subject can be scanned to its end.
constexpr unsigned long kMatchLimitBase = 10000000;
constexpr unsigned long kMatchLimitPerByte = 16;
// C stack PCRE's recursion may take on the script thread.
constexpr long kRecursionStackBytes = 2 * 1024 * 1024;
constexpr unsigned long kFallbackRecursionLimit = 4000;

// The extra block: PCRE's record, our flags, then a copy of the study data.
struct ExtraBlock {
  pcre_extra extra;
  uint32_t retryEveryOffset;
  uint32_t studySize;
};
constexpr size_t kStudyOffset = (sizeof(ExtraBlock) + 15) / 16 * 16;

unsigned long RecursionLimit() {
  static unsigned long s_Limit = 0;
  if (s_Limit == 0) {
    // Asked with these null arguments, pcre_exec answers its frame size, negated.
    int frame = -pcre_exec(nullptr, nullptr, nullptr, -999, -999, 0, nullptr, 0);
    s_Limit = frame > 0 ? (unsigned long)(kRecursionStackBytes / frame) : kFallbackRecursionLimit;
  }
  return s_Limit;
}

// Whether the source holds \G outside an escaped backslash.
bool HoldsStartAnchor(const char* source) {
  for (const char* p = source; *p; ++p) {
    if (*p != '\\') continue;
    if (p[1] == 'G') return true;
    if (p[1]) ++p;
  }
  return false;
}

const char* ErrorText(int rc, const char* unknownText) {
  switch (rc) {
    case PCRE_ERROR_NOMEMORY: return "PCRE_ERROR_NOMEMORY error\n";
    case PCRE_ERROR_UNKNOWN_NODE: return "PCRE_ERROR_UNKNOWN_NODE error\n";
    case PCRE_ERROR_BADMAGIC: return "PCRE_ERROR_BADMAGIC error\n";
    case PCRE_ERROR_BADOPTION: return "PCRE_ERROR_BADOPTION error\n";
    case PCRE_ERROR_NULL: return "PCRE_ERROR_NULL error\n";
    default: return unknownText;
  }
}

}  // namespace

bool Regex_Compile(const char* source, bool ignoreCase, bool multiline, RegexHandles* out, const char** error) {
  int options = PCRE_JAVASCRIPT_COMPAT | (ignoreCase ? PCRE_CASELESS : 0) | (multiline ? PCRE_MULTILINE : 0);
  int offset = 0;
  *error = nullptr;
  pcre* code = pcre_compile(source, options, error, &offset, nullptr);
  if (!code) {
    if (!*error) *error = "NoMessage";
    return false;
  }
  const char* studyError = nullptr;
  pcre_extra* studied = pcre_study(code, 0, &studyError);
  size_t studySize = 0;
  if (studied && (studied->flags & PCRE_EXTRA_STUDY_DATA)) pcre_fullinfo(code, studied, PCRE_INFO_STUDYSIZE, &studySize);
  auto* block = (ExtraBlock*)calloc(1, kStudyOffset + studySize);
  if (!block) {
    pcre_free_study(studied);
    pcre_free(code);
    *error = "out of memory";
    return false;
  }
  if (studySize) {
    memcpy((char*)block + kStudyOffset, studied->study_data, studySize);
    block->extra.study_data = (char*)block + kStudyOffset;
    block->extra.flags = PCRE_EXTRA_STUDY_DATA;
  }
  pcre_free_study(studied);
  block->extra.flags |= PCRE_EXTRA_MATCH_LIMIT | PCRE_EXTRA_MATCH_LIMIT_RECURSION;
  block->extra.match_limit_recursion = RecursionLimit();
  block->retryEveryOffset = HoldsStartAnchor(source);
  block->studySize = (uint32_t)studySize;
  out->code = code;
  out->extra = block;
  return true;
}

int Regex_CaptureCount(const RegexHandles& re) {
  int count = 0;
  if (!re.code || pcre_fullinfo((const pcre*)re.code, nullptr, PCRE_INFO_CAPTURECOUNT, &count) != 0) return 0;
  return count;
}

int Regex_Exec(const RegexHandles& re, const char* subject, int32_t length, int32_t start, int* vector, int vectorSize) {
  auto* block = (ExtraBlock*)re.extra;
  if (block) block->extra.match_limit = kMatchLimitBase + kMatchLimitPerByte * (unsigned long)length;
  int rc = pcre_exec((const pcre*)re.code, block ? &block->extra : nullptr, subject, length, start, 0, vector, vectorSize);
  if (rc == PCRE_ERROR_MATCHLIMIT || rc == PCRE_ERROR_RECURSIONLIMIT) {
    g_pReleaseConsole->Output("RegExp: the match was abandoned at the %s limit; no match\n",
                              rc == PCRE_ERROR_MATCHLIMIT ? "match" : "recursion");
    return REGEX_NO_MATCH;
  }
  return rc;
}

int Regex_Search(const RegexHandles& re, const char* subject, int32_t length, int32_t start, int* vector,
                 int vectorSize, const char* unknownText) {
  bool retry = Regex_RetriesEveryOffset(re);
  for (int32_t i = start; i >= 0 && i <= length; ++i) {
    int rc = Regex_Exec(re, subject, length, i, vector, vectorSize);
    if (rc >= 0) return rc;
    if (rc != REGEX_NO_MATCH) {
      Regex_LogFailure(rc, unknownText);
      return REGEX_NO_MATCH;
    }
    if (!retry) break;
  }
  return REGEX_NO_MATCH;
}

void Regex_LogFailure(int rc, const char* unknownText) { g_pReleaseConsole->Output("%s", ErrorText(rc, unknownText)); }

bool Regex_RetriesEveryOffset(const RegexHandles& re) { return re.extra && ((const ExtraBlock*)re.extra)->retryEveryOffset; }
