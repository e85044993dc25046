// RegExp objects (construct, exec, test, toString) and the String members that take a
// pattern or, for replace, a plain search text.
#include "lang/js_regexp.h"

#include <cstring>
#include <string>
#include <vector>

#include "lang/js_array.h"
#include "lang/js_call.h"
#include "lang/js_conversions.h"
#include "lang/js_exception.h"
#include "lang/js_global.h"
#include "lang/js_property.h"
#include "lang/js_string.h"
#include "lang/regex.h"
#include "platform/utf8.h"
#include "value/object.h"
#include "value/variables.h"

namespace {

// Offsets handed to pcre_exec: exec, replace and split keep 33 pairs, search and test 10.
constexpr int kExecVectorSize = 100;
// pcre_exec writes offsets into the first two thirds of the vector and keeps the last third as
// workspace, so 30 ints give 10 pairs and 100 ints, rounded down to 99, give 33.
constexpr int kSearchVectorSize = 30;
// Matches a global replace replaces; the text after the last of them is copied unchanged.
constexpr int kMaxReplacedMatches = 100;
constexpr const char* kExecUnknown = "unkown error\n";
constexpr const char* kSearchUnknown = "unknown error\n";
// Pieces written by split use these flags, without the enumerable bit, while the elements written
// by exec and match carry JS_FLAGS_ALL.
constexpr uint32_t kElementFlags = JS_FLAGS_HIDDEN;
constexpr const char* kPatternNotText = "Could not convert pattern argument to a string in new RegExp";

// The test is on the text of the class name. A null object or a null class name gives false, so
// callers can pass an unchecked receiver.
bool IsRegExp(const KXObjectBase* object) {
  return object && object->m_className && strcmp(object->m_className, "RegExp") == 0;
}

// Slot 0 is the code and slot 1 the extra data, in the order Construct stores them. The result
// only borrows the pointers, and callers must have established that rx is a RegExp.
RegexHandles HandlesOf(const KXObjectBase* rx) {
  RegexHandles re;
  re.code = rx->m_nativeBuffers[0];
  re.extra = rx->m_nativeBuffers[1];
  return re;
}

// Reads through JS_GetProperty, so the prototype chain and getters count. A property absent
// everywhere is false.
bool BoolProperty(KXObjectBase* rx, const char* name) {
  CHeldValue v;
  JS_GetProperty(rx, &v.v, name);
  uint32_t k = RValue_Kind(&v.v);
  return k != VALUE_UNSET && JS_ToBoolean(&v.v);
}

// An absent lastIndex or a failed conversion counts as 0. The result may be negative or past the
// subject's end, so callers check its range before they search.
int32_t LastIndexOf(KXObjectBase* rx) {
  CHeldValue v, n;
  JS_GetProperty(rx, &v.v, "lastIndex");
  if (RValue_Kind(&v.v) == VALUE_UNSET || JS_ToInt32(&n.v, &v.v) != JS_OK) return 0;
  return (int32_t)JS_NumberValue(&n.v);
}

void SetLastIndex(KXObjectBase* rx, double value, bool throwFlag) {
  RValue v;
  RValue_SetReal(&v, value);
  JS_Put(rx, &v, "lastIndex", throwFlag);
}

// The old value is released before its bits are overwritten; result must therefore hold a valid
// value on entry.
void SetNull(RValue& result) {
  RValue_Release(&result);
  result.v64 = 0;
  result.flags = 0;
  result.kind = VALUE_NULL;
}

void SetNumber(RValue& result, double d) {
  RValue_Release(&result);
  RValue_SetReal(&result, d);
}

// Pair j sits at vector[2j] and vector[2j + 1]: for the subject "abcd" and the pair 1, 3 the text
// is "bc". PCRE marks a group that took no part with a negative start, which gives an empty text
// here.
std::string Group(const char* subject, const int* vector, int j) {
  int start = vector[2 * j], end = vector[2 * j + 1];
  return start < 0 || end < start ? std::string() : std::string(subject + start, (size_t)(end - start));
}

void SetElement(KXObjectBase* array, uint32_t index, const char* bytes, size_t n, uint32_t flags) {
  RValue text;
  RValue_SetUnset(&text);
  RValue_SetStringBytes(&text, bytes, n);
  KXObjectBase* store = JS_ArrayStoreOf(array);
  ArrayStore_Set(store, index, &text);
  // The flags go directly onto the slot, which is only sure to exist once ArrayStore_Set has
  // stored the element.
  store->m_slots[index].flags = flags;
  RValue_Release(&text);
}

// --- construction ----------------------------------------------------------------------------

// The source and flag texts of a construction; false when it ends (an error raised or pending).
bool SourceAndFlags(int32_t argc, RValue* args, std::string* source, std::string* flags) {
  const RValue* pattern = JS_ArgOrUndefined(argc, args, 0);
  const RValue* flagArg = JS_ArgOrUndefined(argc, args, 1);
  bool flagsUndefined = RValue_Kind(flagArg) == VALUE_UNDEFINED;
  // An existing RegExp is rebuilt from its properties, so the new object compiles its own code and
  // does not share the handles of the old one.
  if (JS_IsRegExpObject(pattern)) {
    if (!flagsUndefined) {
      JS_ThrowTypeError("flags is not undefined at RegExp construction");
      return false;
    }
    CHeldValue text;
    JS_GetProperty(pattern->obj, &text.v, "source");
    *source = text.Text();
    if (BoolProperty(pattern->obj, "global")) *flags += 'g';
    if (BoolProperty(pattern->obj, "ignoreCase")) *flags += 'i';
    if (BoolProperty(pattern->obj, "multiline")) *flags += 'm';
    return true;
  }
  // An undefined pattern leaves the source empty, and an empty pattern is then compiled.
  if (RValue_Kind(pattern) != VALUE_UNDEFINED) {
    CHeldValue text;
    if (!JS_TextOf(pattern, &text.v, kPatternNotText)) return false;
    *source = text.Text();
  }
  if (!flagsUndefined) {
    CHeldValue text;
    if (!JS_TextOf(flagArg, &text.v, "Could not convert flags argument to a string in new RegExp")) return false;
    *flags = text.Text();
  }
  return true;
}

// Flags are checked and the pattern compiled before any object is made, so a failure leaves result
// as it was. PatternArg relies on this to recognise a failed construction.
void Construct(RValue& result, int32_t argc, RValue* args) {
  std::string source, flags;
  if (!SourceAndFlags(argc, args, &source, &flags)) return;
  bool global = false, ignoreCase = false, multiline = false;
  for (char c : flags) {
    bool* flag = c == 'g' ? &global : c == 'i' ? &ignoreCase : c == 'm' ? &multiline : nullptr;
    // One test catches both errors: an unknown letter gives a null pointer, and a repeated one
    // finds its flag already true. So "gi" passes, while "gx" and "gg" raise a SyntaxError.
    if (!flag || *flag) return JS_ThrowSyntaxError("malformed flags in RegExp");
    *flag = true;
  }
  RegexHandles re;
  const char* error = nullptr;
  if (!Regex_Compile(source.c_str(), ignoreCase, multiline, &re, &error)) return JS_ThrowSyntaxError(error);
  KXObjectBase* rx = JS_NewPlainObject();
  rx->m_className = "RegExp";
  rx->m_prototype = JS_RegExpPrototype;
  // The object now carries the compiled handles. HandlesOf reads them back by these same two
  // indices.
  rx->m_nativeBuffers[0] = re.code;
  rx->m_nativeBuffers[1] = re.extra;
  // Flags of 0 make source and the three flag properties read-only, hidden from enumeration and
  // not configurable. They describe the compiled code, which does not change afterwards; only
  // lastIndex is writable.
  KXObjectBase_AddString(rx, "source", source.c_str(), 0);
  KXObjectBase_AddBool(rx, "global", global, 0);
  KXObjectBase_AddBool(rx, "ignoreCase", ignoreCase, 0);
  KXObjectBase_AddBool(rx, "multiline", multiline, 0);
  KXObjectBase_AddReal(rx, "lastIndex", 0, RVFLAG_WRITABLE);
  RValue_Release(&result);
  result = JS_ObjectValue(rx);
}

// Adapts Construct to the second routine signature JS_AddConstructor takes; the object and the
// instance passed in are not used.
void ConstructHandlerRoutine(RValue* result, KXObjectBase*, CInstance*, int32_t argc, RValue* args) {
  Construct(*result, argc, args);
}

// The pattern argument of match and search: a RegExp as it is, anything else constructed.
// Null when the construction gave no object.
KXObjectBase* PatternArg(int32_t argc, RValue* args, CHeldValue* made) {
  // A constructed RegExp lives in made, so the caller must keep made for as long as it uses the
  // returned pointer. For an argument that is already a RegExp, made is left untouched and the
  // pointer is the argument's own.
  const RValue* arg = JS_ArgOrUndefined(argc, args, 0);
  if (JS_IsRegExpObject(arg)) return arg->obj;
  RValue one = *arg;
  // Construct releases what its result held, so the cell needs a valid value first. If
  // construction fails it stays undefined, and the kind test below turns that into null.
  RValue_SetUndefined(&made->v);
  Construct(made->v, 1, &one);
  return RValue_Kind(&made->v) == VALUE_OBJECT ? made->v.obj : nullptr;
}

// --- exec ----------------------------------------------------------------------------------

// exec of rx over the subject text: the match Array, or null.
void ExecOn(RValue& result, KXObjectBase* rx, const char* subject) {
  // Shared by exec and match. The global loop in JS_StringMatch depends on the start being read
  // from lastIndex here and the match end being written back to it.
  RegexHandles re = HandlesOf(rx);
  int32_t length = (int32_t)strlen(subject);
  int32_t start = BoolProperty(rx, "global") ? LastIndexOf(rx) : 0;
  int vector[kExecVectorSize];
  // A start outside 0 to length is a failed match without calling the library. With length 2, a
  // start of 2 is still searched, since an empty match can sit at the end, but 3 is not.
  int rc = start < 0 || start > length ? REGEX_NO_MATCH
                                       : Regex_Search(re, subject, length, start, vector, kExecVectorSize, kExecUnknown);
  if (rc < 0) {
    // Resetting lastIndex lets the next exec on a global RegExp begin again at the front of the
    // subject.
    SetLastIndex(rx, 0, false);
    return SetNull(result);
  }
  int groups = Regex_CaptureCount(re);
  SetLastIndex(rx, vector[1], true);
  RValue out;
  RValue_SetUnset(&out);
  KXObjectBase* array = JS_NewArrayObject(&out, (uint32_t)groups + 1);
  RValue_Release(&result);
  // The array moves bitwise from out to result, so out must not be released. The properties and
  // elements are then added through the array pointer.
  result = out;
  KXObjectBase_AddReal(array, "index", vector[0], JS_FLAGS_ALL);
  KXObjectBase_AddString(array, "input", subject, JS_FLAGS_ALL);
  KXObjectBase* store = JS_ArrayStoreOf(array);
  // The array has one element for the whole match and one for each group of the pattern. PCRE's
  // count stops after the last group that took part: /a(b)?(c)?/ on "ab" has 2 groups and rc 2,
  // giving "ab", "b" and undefined.
  for (int j = 0; j <= groups; ++j) {
    if (j < rc) {
      std::string text = Group(subject, vector, j);
      SetElement(array, (uint32_t)j, text.data(), text.size(), JS_FLAGS_ALL);
    } else {
      RValue undefinedValue;
      RValue_SetUndefined(&undefinedValue);
      ArrayStore_Set(store, (uint32_t)j, &undefinedValue);
      store->m_slots[j].flags = JS_FLAGS_ALL;
    }
  }
}

// --- test and toString -----------------------------------------------------------------------

void Test(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  // Only the existence of a match matters, so the shorter offset vector is enough and no match
  // array is built.
  KXObjectBase* rx = (KXObjectBase*)self;
  if (!IsRegExp(rx)) return JS_ThrowTypeError("NoMessage");
  CHeldValue text;
  if (!JS_TextOf(JS_ArgOrUndefined(argc, args, 0), &text.v, kPatternNotText)) return;
  int32_t length = (int32_t)strlen(text.Text());
  int32_t start = BoolProperty(rx, "global") ? LastIndexOf(rx) : 0;
  int vector[kSearchVectorSize];
  // The range tests come first, so a start outside the subject gives false without reaching the
  // library.
  bool found = start >= 0 && start <= length &&
               Regex_Search(HandlesOf(rx), text.Text(), length, start, vector, kSearchVectorSize, kExecUnknown) >= 0;
  RValue_Release(&result);
  RValue_SetBool(&result, found);
}

// The text is rebuilt from the properties with the flags in the fixed order g, i, m, whatever
// order the constructor got. Source a+ with flags "mg" reads /a+/gm.
void ToString(RValue& result, CInstance* self, CInstance*, int32_t, RValue*) {
  KXObjectBase* rx = (KXObjectBase*)self;
  if (!IsRegExp(rx)) return JS_ThrowTypeError("NoMessage");
  CHeldValue source, sourceText;
  JS_GetProperty(rx, &source.v, "source");
  if (RValue_Kind(&source.v) != VALUE_UNSET) JS_ToString(&sourceText.v, &source.v);
  std::string text = std::string("/") + sourceText.Text() + "/";
  if (BoolProperty(rx, "global")) text += 'g';
  if (BoolProperty(rx, "ignoreCase")) text += 'i';
  if (BoolProperty(rx, "multiline")) text += 'm';
  JS_SetResultText(result, text.data(), text.size());
}

// --- replace -------------------------------------------------------------------------------

// The arguments of a replacement function, released after the call.
struct ArgList {
  // The vector's storage is passed directly as the argument array of the call, so nothing may be
  // appended while the call runs.
  std::vector<RValue> values;
  // The cells are plain bitwise values that this destructor releases. Copying an ArgList would
  // release the same texts twice, so it is filled and used in place.
  ~ArgList() {
    for (RValue& v : values) RValue_Release(&v);
  }
  void Text(const char* bytes, size_t n) {
    values.emplace_back();
    RValue_SetUnset(&values.back());
    RValue_SetStringBytes(&values.back(), bytes, n);
  }
  void Number(double d) {
    values.emplace_back();
    RValue_SetReal(&values.back(), d);
  }
};

// Offsets are bytes into the subject. The group texts are copies, because the offset vector they
// come from ends with MatchFrom.
struct MatchRecord {
  int rc = 0;
  int start = 0;
  int end = 0;
  std::vector<std::string> groups;  // rc texts; a group that took no part is empty
};

// A match's texts for a replacement function: every group of the pattern, so that the offset
// and the subject after them keep their places; PCRE reports none past the last that took part.
void AddGroupArgs(ArgList* args, const MatchRecord& m, int captureCount) {
  // For a pattern with 2 groups and rc 2 this adds the whole match, group 1 and an empty text. The
  // caller's offset and subject then always become arguments 4 and 5.
  for (int j = 0; j <= captureCount; ++j) {
    const std::string* g = j < m.rc ? &m.groups[(size_t)j] : nullptr;
    args->Text(g ? g->data() : "", g ? g->size() : 0);
  }
}

// The next match at or after start: its end offset, or -1. Sets lastIndex either way.
int32_t MatchFrom(KXObjectBase* rx, const RegexHandles& re, const char* subject, int32_t length, int32_t start,
                  MatchRecord* record) {
  int vector[kExecVectorSize];
  int rc = Regex_Search(re, subject, length, start, vector, kExecVectorSize, kExecUnknown);
  if (rc < 0) {
    SetLastIndex(rx, 0, false);
    return -1;
  }
  // lastIndex is kept up to date for scripts to see, but the replace loop advances by the returned
  // end offset and does not read it back.
  SetLastIndex(rx, vector[1], true);
  record->rc = rc;
  record->start = vector[0];
  record->end = vector[1];
  for (int j = 0; j < rc; ++j) record->groups.push_back(Group(subject, vector, j));
  return vector[1];
}

// The text of what a replacement function returned.
bool CallReplacer(const RValue* function, std::vector<RValue>& args, std::string* out) {
  // A false result means that the call or the conversion of its value failed; out is then
  // unchanged and the caller gives up without setting a result.
  CHeldValue returned, text;
  RValue_SetUndefined(&returned.v);
  KXObjectBase* scope = GlobalScopeObject;
  if (JS_CallFunctionObject(scope, scope, &returned.v, function->obj, (int32_t)args.size(), args.data()) != JS_OK) return false;
  if (!JS_TextOf(&returned.v, &text.v, "NoMessage")) return false;
  *out += text.Text();
  return true;
}


// Appends the replacement text expanded for one match of a pattern.
void ExpandPattern(std::string* out, const std::string& t, const char* subject, size_t length, const MatchRecord& m) {
  for (size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    // A dollar sign that is the last character has nothing to select and is copied as it is.
    if (c != '$' || i + 1 >= t.size()) {
      *out += c;
      continue;
    }
    // Taking the second character here keeps it from being read again: "$$1" gives a dollar sign
    // followed by a plain 1, not group 1.
    char d = t[++i];
    if (d == '$') {
      *out += '$';
    } else if (d == '&') {
      out->append(subject + m.start, (size_t)(m.end - m.start));
    } else if (d == '`') {
      out->append(subject, (size_t)m.start);
    } else if (d == '\'') {
      out->append(subject + m.end, length - (size_t)m.end);
    } else if (d >= '0' && d <= '9') {
      int number = d - '0';
      // A second digit is taken only when the match reports at least 10 texts, the whole match
      // included. With rc 3, "$12" is group 1 followed by "2"; with rc 13 it is group 12.
      if (m.rc >= 10 && i + 1 < t.size() && t[i + 1] >= '0' && t[i + 1] <= '9') number = number * 10 + (t[++i] - '0');
      // groups holds exactly rc texts, so this test also guards the index. A number at or above rc
      // adds nothing.
      if (number < m.rc) *out += m.groups[(size_t)number];
    } else {
      *out += '$';
      *out += d;
    }
  }
}

// Works in two passes: all matches are recorded first, then the output is built. A replacement
// function that runs in the second pass therefore cannot disturb the search, even if it changes
// lastIndex.
void ReplacePattern(RValue& result, KXObjectBase* rx, const char* subject, const RValue* replaceValue) {
  bool global = BoolProperty(rx, "global");
  bool functionMode = JS_IsCallable(replaceValue);
  CHeldValue t;
  // The replacement is converted once, before any search, so a failed conversion leaves lastIndex
  // alone. In function mode it is not converted.
  if (!functionMode && !JS_TextOf(replaceValue, &t.v, "NoMessage")) return;
  RegexHandles re = HandlesOf(rx);
  int32_t length = (int32_t)strlen(subject);
  int captureCount = Regex_CaptureCount(re);
  std::vector<MatchRecord> matches;
  if (global) {
    // A global replace covers the whole subject, wherever an earlier exec left lastIndex.
    SetLastIndex(rx, 0, false);
    for (int32_t h = 0;;) {
      // Past the last replaced match the search would end where every search ends: lastIndex 0.
      if ((int)matches.size() == kMaxReplacedMatches) {
        SetLastIndex(rx, 0, false);
        break;
      }
      MatchRecord m;
      int32_t e = MatchFrom(rx, re, subject, length, h, &m);
      if (e < 0) break;
      // An empty match moves the next search on by one, also one found past h: searching
      // again from its own offset would find and replace it a second time.
      h = m.start == e ? e + 1 : e;
      matches.push_back(std::move(m));
    }
  } else {
    MatchRecord m;
    if (MatchFrom(rx, re, subject, length, 0, &m) >= 0) matches.push_back(std::move(m));
  }
  if (matches.empty()) return JS_SetResultText(result, subject, (size_t)length);
  std::string out;
  out.reserve((size_t)length + 64);
  // The text before the first match goes in here; from then on each round adds one replacement and
  // the text up to the next match.
  out.append(subject, (size_t)matches[0].start);
  std::string replacement = t.Text();
  for (size_t k = 0; k < matches.size(); ++k) {
    const MatchRecord& m = matches[k];
    if (functionMode) {
      ArgList args;
      AddGroupArgs(&args, m, captureCount);
      // A replacement function gets the group texts first, then the byte offset of the match, then
      // the whole subject.
      args.Number(m.start);
      args.Text(subject, (size_t)length);
      if (!CallReplacer(replaceValue, args.values, &out)) return;
    } else {
      ExpandPattern(&out, replacement, subject, (size_t)length, m);
    }
    // For "a1b2c", /\d/g and "#", the matches are 1 to 2 and 3 to 4: "a" is already out, then come
    // "#", "b", "#" and "c". After the last match the gap runs to the end of the subject, which
    // also carries over everything beyond the match limit.
    int32_t next = k + 1 < matches.size() ? matches[k + 1].start : length;
    if (next > m.end) out.append(subject + m.end, (size_t)(next - m.end));
  }
  JS_SetResultText(result, out.data(), out.size());
}

// Appends the replacement text expanded for the plain search text found at pos.
void ExpandPlain(std::string* out, const std::string& t, const char* subject, size_t pos, size_t matchEnd,
                 const char* search) {
  // Follows the dollar rules of ExpandPattern but has no groups, so "$1" stays in the output as
  // written.
  for (size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (c != '$' || i + 1 >= t.size()) {
      *out += c;
      continue;
    }
    char d = t[++i];
    if (d == '$')
      *out += '$';
    else if (d == '&')
      *out += search;
    else if (d == '`')
      out->append(subject, pos);
    else if (d == '\'')
      *out += subject + matchEnd;
    else {
      *out += '$';
      *out += d;
    }
  }
}

// Replaces the first occurrence only and never compiles the search text. With "abcabc", "bc" and
// "[$&]", pos is 1 and matchEnd 3, and the result is "a[bc]abc".
void ReplacePlain(RValue& result, const char* subject, const RValue* searchValue, const RValue* replaceValue) {
  CHeldValue search;
  if (!JS_TextOf(searchValue, &search.v, "NoMessage")) return;
  const char* found = UTF8_FindSubstring(subject, search.Text());
  size_t length = strlen(subject);
  if (!found) return JS_SetResultText(result, subject, length);
  size_t pos = (size_t)(found - subject), matchEnd = pos + strlen(search.Text());
  std::string out;
  out.reserve(length + 64);
  out.append(subject, pos);
  // The function gets three arguments: the text found, its byte offset and the subject. There are
  // no groups to place between them.
  if (JS_IsCallable(replaceValue)) {
    ArgList args;
    args.Text(search.Text(), strlen(search.Text()));
    args.Number((double)pos);
    args.Text(subject, length);
    if (!CallReplacer(replaceValue, args.values, &out)) return;
  } else {
    CHeldValue t;
    if (!JS_TextOf(replaceValue, &t.v, "NoMessage")) return;
    ExpandPlain(&out, t.Text(), subject, pos, matchEnd, search.Text());
  }
  out += subject + matchEnd;
  JS_SetResultText(result, out.data(), out.size());
}

}  // namespace

// The kind is tested first because the obj member is meaningful only in a value that holds an
// object.
bool JS_IsRegExpObject(const RValue* value) { return RValue_Kind(value) == VALUE_OBJECT && IsRegExp(value->obj); }

void RegExp_Construct(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) { Construct(result, argc, args); }

// The receiver is checked before the argument is converted, so a wrong receiver raises its
// TypeError without running any conversion.
void RegExp_Exec(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  KXObjectBase* rx = (KXObjectBase*)self;
  if (!IsRegExp(rx)) return JS_ThrowTypeError("NoMessage");
  CHeldValue subject;
  if (!JS_TextOf(JS_ArgOrUndefined(argc, args, 0), &subject.v, kPatternNotText)) return;
  ExecOn(result, rx, subject.Text());
}

// Writes the pieces to the array from index 0 on. length must be the subject's length in bytes.
// The position is kept in locals, so the lastIndex of rx is neither read nor changed.
void RegExp_Split(KXObjectBase* array, KXObjectBase* rx, const char* subject, int32_t limit, size_t length) {
  RegexHandles re = HandlesOf(rx);
  int32_t end = (int32_t)length;
  int vector[kExecVectorSize];
  if (end == 0) {
    // An empty subject gives one empty piece if the pattern does not match it, and leaves the
    // array as it came if it does.
    if (Regex_Exec(re, subject, 0, 0, vector, kExecVectorSize) < 0) SetElement(array, 0, subject, 0, kElementFlags);
    return;
  }
  bool retry = Regex_RetriesEveryOffset(re);
  int groups = Regex_CaptureCount(re);
  uint32_t n = 0;
  // p is where the current piece starts and q where the next search starts. q runs ahead of p
  // while no separator is accepted.
  int32_t p = 0, q = 0;
  while (true) {
    int rc = Regex_Exec(re, subject, end, q, vector, kExecVectorSize);
    // A match ending at p is empty and would cut off an empty piece without advancing. Splitting
    // "ab" on an empty pattern rejects the match at 0, accepts the one at 1 and so gives "a" and
    // "b".
    if (rc < 1 || vector[1] == p) {
      // Without \G no later offset can match where this search found nothing.
      if (rc < 0 && rc != REGEX_NO_MATCH) Regex_LogFailure(rc, kExecUnknown);
      q = rc < 0 && (!retry || rc != REGEX_NO_MATCH) ? end : q + 1;
    } else {
      SetElement(array, n++, subject + p, (size_t)(vector[0] - p), kElementFlags);
      // The limit counts captured groups as well as pieces, hence the second test in the loop
      // below. The comparison is in 64 bits, so a negative limit never equals n and sets no bound.
      if ((int64_t)n == limit) return;
      // Every group of the pattern, as exec lists them: PCRE reports none past the last that
      // took part, which would shift the pieces that follow.
      for (int j = 1; j <= groups; ++j) {
        std::string g = j < rc ? Group(subject, vector, j) : std::string();
        SetElement(array, n++, g.data(), g.size(), kElementFlags);
        if ((int64_t)n == limit) return;
      }
      p = q = vector[1];
    }
    // The rest after the last separator is always a piece, even when empty: "a," split on a comma
    // gives "a" and "".
    if (q >= end) {
      SetElement(array, n, subject + p, (size_t)(end - p), kElementFlags);
      return;
    }
  }
}

void JS_StringMatch(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  CHeldValue s, made;
  if (!JS_ThisText(self, &s.v)) return;
  KXObjectBase* rx = PatternArg(argc, args, &made);
  if (!rx) return;
  if (!BoolProperty(rx, "global")) return ExecOn(result, rx, s.Text());
  // The loop below keeps its position in lastIndex, so a value left by an earlier exec would make
  // it skip the front of the subject.
  SetLastIndex(rx, 0, false);
  RValue out;
  RValue_SetUnset(&out);
  KXObjectBase* array = JS_NewArrayObject(&out, 0);
  CHeldValue held;
  // held keeps the array while matches are collected, so leaving with null needs no separate
  // clean-up.
  held.v = out;
  int32_t previous = 0;
  uint32_t n = 0;
  for (;;) {
    CHeldValue match;
    RValue_SetUndefined(&match.v);
    ExecOn(match.v, rx, s.Text());
    // ExecOn gives null once nothing more matches and has then already set lastIndex back to 0.
    if (RValue_Kind(&match.v) != VALUE_OBJECT) break;
    // As in replace, an empty match moves lastIndex on by one wherever it was found.
    int32_t at = LastIndexOf(rx);
    CHeldValue index;
    JS_GetProperty(match.v.obj, &index.v, "index");
    if (at == previous || (int32_t)JS_NumberValue(&index.v) == at) {
      SetLastIndex(rx, at + 1, false);
      previous = at + 1;
    } else {
      previous = at;
    }
    KXObjectBase* store = JS_ArrayStoreOf(match.v.obj);
    // A bitwise view of the match array's element 0, so it is not released here. It must be stored
    // before match goes out of scope at the end of the round.
    RValue whole = store && store->m_slotCount ? store->m_slots[0] : RValue{{0}, 0, VALUE_UNDEFINED};
    ArrayStore_Set(JS_ArrayStoreOf(array), n, &whole);
    JS_ArrayStoreOf(array)->m_slots[n++].flags = JS_FLAGS_ALL;
  }
  // No match at all gives null, not an empty array.
  if (n == 0) return SetNull(result);
  RValue_Release(&result);
  result = held.v;
  // result now holds the array, so held is emptied to keep it from releasing the same object.
  RValue_SetUnset(&held.v);
}

// Searches from offset 0 whatever the global flag and lastIndex say, and changes neither. The
// result is the byte offset of the match, or -1.
void JS_StringSearch(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  CHeldValue s, made;
  if (!JS_ThisText(self, &s.v)) return;
  KXObjectBase* rx = PatternArg(argc, args, &made);
  if (!rx) return SetNumber(result, -1);
  int vector[kSearchVectorSize];
  int32_t length = (int32_t)strlen(s.Text());
  int rc = Regex_Search(HandlesOf(rx), s.Text(), length, 0, vector, kSearchVectorSize, kSearchUnknown);
  SetNumber(result, rc >= 0 ? vector[0] : -1);
}

// Only a RegExp argument is searched as a pattern. Any other value is taken literally, so "."
// replaces the first dot and not the first character.
void JS_StringReplace(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  CHeldValue s;
  if (!JS_ThisText(self, &s.v)) return;
  const RValue* searchValue = JS_ArgOrUndefined(argc, args, 0);
  const RValue* replaceValue = JS_ArgOrUndefined(argc, args, 1);
  if (JS_IsRegExpObject(searchValue)) return ReplacePattern(result, searchValue->obj, s.Text(), replaceValue);
  ReplacePlain(result, s.Text(), searchValue, replaceValue);
}

// Needs JS_ObjectPrototype to exist and must run before the first RegExp is built, because
// Construct copies JS_RegExpPrototype into each new object.
void JS_InitRegExpObject(KXObjectBase* global) {
  JS_RegExpPrototype = JS_NewPrototypeObject(JS_ObjectPrototype, "RegExp");
  JS_AddMethod(JS_RegExpPrototype, "toString", ToString, 0, JS_FLAGS_HIDDEN);
  JS_AddMethod(JS_RegExpPrototype, "exec", RegExp_Exec, 1, JS_FLAGS_HIDDEN);
  JS_AddMethod(JS_RegExpPrototype, "test", Test, 1, JS_FLAGS_HIDDEN);
  // Both routines end in Construct, so the two ways of invoking the constructor build the same
  // kind of object.
  KXObjectBase* constructor = JS_AddConstructor(global, "RegExp", JS_RegExpPrototype, RegExp_Construct, ConstructHandlerRoutine);
  KXObjectBase_AddReal(constructor, "length", 2, 0);
}
