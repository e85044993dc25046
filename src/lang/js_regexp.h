// RegExp objects of the script language and the String members that take a pattern (match,
// replace, search, split by a RegExp). Matching works on the UTF-8 bytes of the subject, so
// "index", search results and the position handed to a replacement function are byte
// offsets. A RegExp object keeps its compiled pattern in its two native buffers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "value/builtin_table.h"
#include "value/rvalue.h"

class KXObjectBase;

// Whether the value is an object of class "RegExp".
bool JS_IsRegExpObject(const RValue* value);

// The RegExp constructor's routine (also its call routine) and RegExp.prototype.exec.
void RegExp_Construct(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void RegExp_Exec(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// The pattern form of split: fills the Array with the pieces of subject (length bytes).
void RegExp_Split(KXObjectBase* array, KXObjectBase* rx, const char* subject, int32_t limit, size_t length);

// String.prototype.match, search and replace.
void JS_StringMatch(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void JS_StringSearch(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void JS_StringReplace(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
