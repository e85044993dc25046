// The error kinds and error objects.
#include "lang/js_error.h"

#include <string>

#include "lang/js_call.h"
#include "lang/js_conversions.h"
#include "lang/js_exception.h"
#include "lang/js_global.h"
#include "lang/js_property.h"
#include "value/args.h"
#include "value/gc.h"
#include "value/script_ref.h"

namespace {

// The interpreter's call-stack text when no script runs.
const char* const kNoCallStack = "allocated_outside_vm:-1";

// The kind routines differ only in the name and prototype they hand to JS_NewError. They make and
// return the error object without throwing it.
void Error(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  JS_NewError("Error", JS_ErrorPrototype, &result, argc, args);
}
void EvalError(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  JS_NewError("EvalError", JS_EvalErrorPrototype, &result, argc, args);
}
void URIError(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  JS_NewError("URIError", JS_URIErrorPrototype, &result, argc, args);
}

// Construct handler: the kind's routine, which the function object runs as its native routine.
void ConstructKind(RValue* result, KXObjectBase* function, CInstance* other, int32_t argc, RValue* args) {
  ((CScriptRef*)function)->m_nativeRoutine(*result, nullptr, other, argc, args);
}

// The text of a property read through the chain, "" when absent.
std::string PropertyText(KXObjectBase* object, const char* name) {
  RValue value;
  JS_GetProperty(object, &value, name);
  // An absent property leaves nothing to release, so the early return is enough.
  if (RValue_Kind(&value) == VALUE_UNSET) return "";
  RValue text;
  // Starts unset so that the test after the conversion can tell whether there is a text to
  // release.
  RValue_SetUnset(&text);
  std::string out;
  // The characters are copied into out before the value that holds them is released.
  if (JS_ToString(&text, &value) == JS_OK && RValue_Text(&text)) out = RValue_Text(&text);
  if (RValue_Kind(&text) != VALUE_UNSET) RValue_Release(&text);
  RValue_Release(&value);
  return out;
}

}  // namespace

void JS_NewError(const char* kindName, KXObjectBase* kindPrototype, RValue* result, int32_t argc, RValue* args) {
  KXObjectBase* error = JS_NewPlainObject();
  // The class name is "Error" for all kinds, and JS_ErrorToString tests for exactly that. The kind
  // itself shows only in the name property and the prototype.
  error->m_className = "Error";
  error->m_prototype = kindPrototype;
  GC_WriteBarrier(error, kindPrototype);
  KXObjectBase_AddString(error, "message", argc > 0 ? KXGS(args, 0) : "", 0);
  KXObjectBase_AddString(error, "name", kindName, 0);
  KXObjectBase_AddString(error, "callstack", kNoCallStack, 0);
  // The error also gets a prototype cell of its own: a plain object whose constructor property
  // refers back to the error. This is separate from m_prototype, through which the kind's
  // properties are inherited.
  KXObjectBase* constructorHolder = JS_NewPlainObject();
  KXObjectBase_AddObject(constructorHolder, "constructor", error, JS_FLAGS_HIDDEN);
  JS_SetPrototypeCell(error, constructorHolder, JS_FLAGS_HIDDEN);
  // The old result is released only after the message has been read from the arguments.
  RValue_Release(result);
  *result = JS_ObjectValue(error);
}

KXObjectBase* JS_MakeErrorKind(const char* kindName, BuiltinRoutine routine, KXObjectBase** prototypeOut,
                               KXObjectBase* parentPrototype) {
  KXObjectBase* prototype = JS_NewPrototypeObject(parentPrototype, "[[Error]]");
  // Name and message on the prototype are fallbacks, which PropertyText finds through the chain
  // when an error has no such property itself.
  KXObjectBase_AddString(prototype, "name", kindName, JS_FLAGS_HIDDEN);
  KXObjectBase_AddString(prototype, "message", "", JS_FLAGS_HIDDEN);
  JS_AddMethod(prototype, "toString", JS_ErrorToString, 0, JS_FLAGS_HIDDEN);
  CScriptRef* constructor = (CScriptRef*)JS_NewBuiltinFunction(routine, 0, false);
  // ConstructKind runs the same routine as a plain call, so both ways of calling give a new error
  // object.
  constructor->m_construct = ConstructKind;
  KXObjectBase_AddObject(prototype, "constructor", constructor, 0);
  JS_SetPrototypeCell(constructor, prototype, JS_FLAGS_HIDDEN);
  *prototypeOut = prototype;
  // The constructor is only returned; adding it to the global object is left to the caller.
  return constructor;
}

void JS_ErrorToString(RValue& result, CInstance* self, CInstance*, int32_t, RValue*) {
  KXObjectBase* object = (KXObjectBase*)self;
  // The null tests come first because a std::string cannot be built from a null pointer. Error
  // objects of every kind pass, any other receiver raises a TypeError.
  if (!object || !object->m_className || std::string(object->m_className) != "Error") {
    JS_ThrowTypeError("NoMessage");
    return;
  }
  std::string name = PropertyText(object, "name");
  std::string message = PropertyText(object, "message");
  // With both parts present the text is like "TypeError: bad value"; if one is empty the other
  // stands alone, without the colon.
  std::string text = name.empty() ? message : message.empty() ? name : name + ": " + message;
  RValue_SetString(&result, text.c_str());
}

void JS_InitErrorObjects(KXObjectBase* global) {
  KXObjectBase* constructors[7];
  // Error has to be made first: this call fills JS_ErrorPrototype, which the six calls below pass
  // as their parent prototype.
  constructors[0] = JS_MakeErrorKind("Error", Error, &JS_ErrorPrototype, JS_ObjectPrototype);
  constructors[1] = JS_MakeErrorKind("EvalError", EvalError, &JS_EvalErrorPrototype, JS_ErrorPrototype);
  constructors[2] = JS_MakeErrorKind("RangeError", JS_RangeError, &JS_RangeErrorPrototype, JS_ErrorPrototype);
  constructors[3] = JS_MakeErrorKind("ReferenceError", JS_ReferenceError, &JS_ReferenceErrorPrototype, JS_ErrorPrototype);
  constructors[4] = JS_MakeErrorKind("SyntaxError", JS_SyntaxError, &JS_SyntaxErrorPrototype, JS_ErrorPrototype);
  constructors[5] = JS_MakeErrorKind("TypeError", JS_TypeError, &JS_TypeErrorPrototype, JS_ErrorPrototype);
  constructors[6] = JS_MakeErrorKind("URIError", URIError, &JS_URIErrorPrototype, JS_ErrorPrototype);
  // The order must match the indexes of constructors above, since the loop pairs them by position.
  const char* names[7] = {"Error", "EvalError", "RangeError", "ReferenceError", "SyntaxError", "TypeError", "URIError"};
  for (int i = 0; i < 7; ++i) KXObjectBase_AddObject(global, names[i], constructors[i], 0);
}
