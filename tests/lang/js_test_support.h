// Shared set-up of the script-language tests: the collector's world, the object semantics
// flag and the standard objects.
#pragma once

#include <string>

#include "lang/js_conversions.h"
#include "lang/js_exception.h"
#include "lang/js_global.h"
#include "lang/js_property.h"
#include "value/game_header.h"
#include "value/gc_test_support.h"
#include "value/plain_object.h"
#include "vm/exec.h"
#include "vm/script.h"

// Bytes as lowercase hex digits, "-" for none, and back: test data with any byte in a line.
inline std::string ToHex(const std::string& bytes) {
  if (bytes.empty()) return "-";
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}
inline std::string FromHex(const std::string& hex) {
  std::string out;
  if (hex == "-") return out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += (char)std::stoi(hex.substr(i, 2), nullptr, 16);
  return out;
}

class JSTest : public GCTestBase {
 protected:
  void SetUp() override {
    // What a test outside these fixtures left pending belongs to a world that is gone.
    RValue_SetUnset(&JS_PendingException);
    JS_ExceptionHeld = JS_Unwinding = false;
    StartWorld(false);
    m_savedFlags = g_GameHeader.flags;
    g_GameHeader.flags |= kHeaderFlagObjectSemantics;
    JS_InitStandardObjects();
  }

  void TearDown() override {
    JS_ResetExceptionState();
    JS_ForgetStandardObjects();
    PlainObject_Forget();
    Script_Shutdown();
    g_VMExecuteStandIn = nullptr;
    g_GameHeader.flags = m_savedFlags;
    GCTestBase::TearDown();
  }

  // The thrown value's "message" text, "" when nothing is pending.
  static std::string PendingMessage() {
    if (RValue_Kind(&JS_PendingException) != VALUE_OBJECT || !JS_PendingException.obj) return "";
    RValue* cell = KXObjectBase_FindProperty(JS_PendingException.obj, "message");
    return cell && RValue_Text(cell) ? RValue_Text(cell) : "";
  }
  static std::string PendingName() {
    if (RValue_Kind(&JS_PendingException) != VALUE_OBJECT || !JS_PendingException.obj) return "";
    RValue* cell = KXObjectBase_FindProperty(JS_PendingException.obj, "name");
    return cell && RValue_Text(cell) ? RValue_Text(cell) : "";
  }
  // A String object of the text, as new String(text) makes it.
  static KXObjectBase* NewString(const char* text) {
    RValue arg = Str(text), out;
    RValue_SetUndefined(&out);
    JS_NewStringObject(&out, 1, &arg);
    RValue_Release(&arg);
    return out.obj;
  }
  // The "Kind: message" of the error f throws with no handler to catch it (the report leaves
  // by a runtime error), "" when it throws none.
  template <typename F>
  static std::string Thrown(F&& f) {
    std::string raised = RaisedMessage(f);
    ClearPending();
    const std::string prefix = "Unable to find a handler for exception ";
    if (raised.rfind(prefix, 0) != 0) return raised;
    return raised.substr(prefix.size(), raised.find('\n') - prefix.size());
  }
  // Clears a pending exception (no handler was found, so the report raised a runtime error).
  static std::string ClearPending() {
    std::string message = PendingMessage();
    RValue_Release(&JS_PendingException);
    JS_ExceptionHeld = JS_Unwinding = false;
    return message;
  }

 private:
  uint32_t m_savedFlags = 0;
};
