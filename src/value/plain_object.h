// Plain script structs and native classes with a shared prototype, and the default text form
// of a struct ({ a : 1, b : 2 }).
#pragma once

#include <cstdint>

#include "value/array.h"
#include "value/builtin_table.h"
#include "value/object.h"

struct NativeAccessor {
  const char* name;
  PropertyRoutine getter;
  PropertyRoutine setter;
};

// The element index an accessor routine was given: a getter gets it as args[0], a setter the
// value as args[0] and the index as args[1]. ARRAY_NO_INDEX stands for the whole value.
int64_t NativeAccessor_GetterIndex(int32_t argc, RValue** args);
int64_t NativeAccessor_SetterIndex(RValue** args);
// False for the whole value; for an element index raises "trying to index a property which
// is not an array" and answers true (in quiet mode the caller must still stop).
bool NativeAccessor_RefuseIndex(int64_t index);

// Class text "Object", extensible, the default hooks, the shared "[[Object]]" prototype.
void SetupPlainObject(KXObjectBase* object);
void KXObjectBase_InitNativeClass(KXObjectBase* object, KXObjectBase** prototypeCache, const char* className,
                                  const char* prototypeClassName, const NativeAccessor* accessors, int32_t accessorCount);
KXObjectBase* PlainObject_Prototype();  // null until the first plain struct is set up
void PlainObject_Forget();              // the objects are gone (teardown)
// *cache, an object made on first use and kept for the run in the global roots, is emptied
// by PlainObject_Forget with the shared prototypes.
void PlainObject_RememberCache(KXObjectBase** cache);

// The one "[[Method]]" prototype of method values, made on first use and kept for the run:
// no prototype, extensible, the default get hook and a "toString" giving MethodText_ToString.
KXObjectBase* MethodPrototype_Shared();
// The one "[[Instance]]" prototype every instance shares, made on first use and kept for the run
// (an instance-free moment, such as a game restart, must not free it): no prototype,
// extensible, the default get hook and a "toString" giving the struct text.
KXObjectBase* InstancePrototype_Shared();
// "function", or "function " and the name of the method value that is self.
void MethodText_ToString(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

// A function object running a native routine.
KXObjectBase* ScriptRef_NewNative(BuiltinRoutine routine, const char* name);

void StructToText(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

// While a struct's text is built, it (and, with chain, each prototype above it) carries a text
// visit stamp above every one handed out before; the old stamps come back on every way out.
// A member struct whose stamp is not below the one being written is the struct itself (or its
// chain): its text is the recursion warning, not the struct written again.
class StructTextVisit {
 public:
  StructTextVisit(KXObjectBase* self, bool chain);
  ~StructTextVisit();
  StructTextVisit(const StructTextVisit&) = delete;
  StructTextVisit& operator=(const StructTextVisit&) = delete;
  uint32_t Stamp() const { return m_stamp; }  // what a member's stamp is compared with

 private:
  static constexpr int32_t kKept = 16;  // prototypes past these are not stamped
  KXObjectBase* m_objects[kKept] = {};
  uint32_t m_saved[kKept] = {};
  int32_t m_count = 0;
  uint32_t m_stamp = 0;
};

struct TextBuilder {
  char* text = nullptr;
  int32_t capacity = 0;
  int32_t length = 0;
  TextBuilder() = default;
  ~TextBuilder();  // frees the text however the building ends (a member's conversion may raise)
  TextBuilder(const TextBuilder&) = delete;
  TextBuilder& operator=(const TextBuilder&) = delete;
};
// Appends text (nothing for null), growing the buffer by half at a time; a text past the size
// limit (value/error.h) raises its error instead.
void TextBuilder_Append(TextBuilder* builder, const char* text);
void TextBuilder_AppendValue(TextBuilder* builder, const RValue* value);
// One member's value in a struct's text: "undefined"; the recursion warning for a struct whose
// visit stamp is not below stamp; else the value read, a native accessor (wherever it sits
// on the prototype chain) running on self.
void TextBuilder_AppendMember(TextBuilder* builder, RValue* value, KXObjectBase* self, uint32_t stamp);
