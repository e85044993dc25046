// Global functions, struct text and the resource object.
#include "lang/js_global_functions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "lang/js_conversions.h"
#include "lang/js_exception.h"
#include "lang/js_property.h"
#include "platform/memory.h"
#include "platform/reach.h"
#include "value/array.h"
#include "value/plain_object.h"
#include "value/variables.h"

namespace {

// Answers whether a value is NaN or finite, parses integers and floats out of text, writes a
// struct as text and looks up built-in variable names. The number tests convert argument 0 through
// NumberArg and answer false when that fails. The two parsers fetch their text through TextArg,
// scan it in place, release it and only then store the number. A failed text conversion ends a
// parser with an exception pending and result untouched.
const RValue kUndefined = {{0}, 0, VALUE_UNDEFINED};

const RValue* ArgOrUndefined(int32_t argc, RValue* args, int32_t i) { return i < argc ? &args[i] : &kUndefined; }

void SetReal(RValue& result, double d) {
  RValue_Release(&result);
  RValue_SetReal(&result, d);
}

// ToNumber of the argument as a double; false when the conversion failed.
bool NumberArg(int32_t argc, RValue* args, double* out) { return JS_ToReal(ArgOrUndefined(argc, args, 0), out) == JS_OK; }

bool IsLeadingBlank(char c) { return c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

// The 99 lies above the highest accepted radix, 36, so one `< radix` test rejects letters too
// large for the radix, punctuation and the closing NUL alike. 'f' gives 15 and 'Z' gives 35.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// The text of argument 0 for parseInt/parseFloat; false when the call ends here.
bool TextArg(int32_t argc, RValue* args, RValue* text, const char* failure) {
  RValue_SetUnset(text);
  int status = JS_ToString(text, ArgOrUndefined(argc, args, 0));
  // The conversion has already raised its own exception here, so no TypeError is thrown over it.
  if (status == JS_EXCEPTION) return false;
  if (status != JS_OK) {
    JS_ThrowTypeError(failure);
    return false;
  }
  return true;
}

const char* const kGlobalBuiltinNames[] = {
    "application_surface", "argument", "argument0", "argument1", "argument10", "argument11", "argument12", "argument13",
    "argument14", "argument15", "argument2", "argument3", "argument4", "argument5", "argument6", "argument7", "argument8",
    "argument9", "argument_count", "argument_relative", "async_load", "background_alpha", "background_blend",
    "background_color", "background_colour", "background_foreground", "background_height", "background_hspeed",
    "background_htiled", "background_index", "background_showcolor", "background_showcolour", "background_visible",
    "background_vspeed", "background_vtiled", "background_width", "background_x", "background_xscale", "background_y",
    "background_yscale", "browser_height", "browser_width", "caption_health", "caption_lives", "caption_score",
    "current_day", "current_hour", "current_minute", "current_month", "current_second", "current_time", "current_weekday",
    "current_year", "cursor_sprite", "debug_mode", "delta_time", "display_aa", "error_last", "error_occurred",
    "event_action", "event_number", "event_object", "event_type", "fps", "fps_real", "game_display_name", "game_id",
    "game_project_name", "game_save_id", "velbrin_version", "health", "iap_data", "instance_count", "instance_id",
    "keyboard_key", "keyboard_lastchar", "keyboard_lastkey", "keyboard_string", "lives", "mouse_button",
    "mouse_lastbutton", "mouse_x", "mouse_y", "os_browser", "os_device", "os_type", "os_version", "pointer_invalid",
    "pointer_null", "program_directory", "room", "room_caption", "room_first", "room_height", "room_last",
    "room_persistent", "room_speed", "room_width", "score", "secure_mode", "show_health", "show_lives", "show_score",
    "temp_directory", "transition_color", "transition_kind", "transition_steps", "undefined", "view_angle",
    "view_current", "view_enabled", "view_hborder", "view_hport", "view_hspeed", "view_hview", "view_object",
    "view_surface_id", "view_camera", "view_vborder", "view_visible", "view_vspeed", "view_wport", "view_wview",
    "view_xport", "view_xview", "view_yport", "view_yview",
    // Listed but never compared: instances get accessors for these two.
    "webgl_enabled", "working_directory", nullptr};
// Must move with the table: a name inserted before "webgl_enabled" needs this raised by one, or
// "view_yview" drops out of the search. At 130 the loop would hand the closing nullptr to strcmp.
constexpr int kComparedNames = 127;  // through "view_yview"

}  // namespace

void JS_Global_isNaN(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  double d = 0;
  bool ok = NumberArg(argc, args, &d);
  RValue_Release(&result);
  RValue_SetBool(&result, ok && std::isnan(d));
}

// NaN and both infinities answer false. A failed conversion does too, so isNaN and isFinite can
// both be false for one argument.
void JS_Global_isFinite(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  double d = 0;
  bool ok = NumberArg(argc, args, &d);
  RValue_Release(&result);
  RValue_SetBool(&result, ok && std::isfinite(d));
}

// Consumes blanks, one sign, an optional hex prefix and then digits up to the first character that
// is not one. " -0x1Fz" without a radix takes sign -1, radix 16 and the digits 1F, and gives -31.
void JS_Global_parseInt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (argc < 1) return SetReal(result, JS_GlobalNaN());
  RValue text;
  if (!TextArg(argc, args, &text, "parseInt expects a string as the first argument")) return;
  const char* p = RValue_Text(&text) ? RValue_Text(&text) : "";
  while (IsLeadingBlank(*p)) ++p;
  int32_t sign = 1;
  if (*p == '+') {
    ++p;
  } else if (*p == '-') {
    sign = -1;
    ++p;
  }
  // 0 means "not given". A radix argument that does not convert to a real leaves it at 0, so the
  // prefix then decides between 10 and 16.
  int32_t radix = 0;
  if (argc > 1) {
    RValue r;
    RValue_SetUnset(&r);
    if (JS_ToInt32(&r, &args[1]) == JS_OK && RValue_Kind(&r) == VALUE_REAL) radix = (int32_t)r.real;
  }
  // p[1] is read only after p[0] proved to be '0', so an empty text is not read past its NUL.
  bool hexPrefix = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
  if (radix == 0) {
    radix = 10;
    if (hexPrefix) radix = 16, p += 2;
  } else if (radix == 16) {
    if (hexPrefix) p += 2;
  } else if (radix < 2 || radix > 36) {
    RValue_Release(&text);
    return SetReal(result, JS_GlobalNaN());
  }
  // Tells "no digits" apart from the number 0. "0x" stands on the NUL after its prefix is skipped
  // and gives NaN, as does "9" in radix 8.
  if (DigitValue(*p) >= radix) {
    RValue_Release(&text);
    return SetReal(result, JS_GlobalNaN());
  }
  uint32_t value = 0;  // wraps like the 32-bit signed accumulator
  // Unsigned arithmetic keeps overflow defined: "4294967297" wraps to 1.
  for (; *p && DigitValue(*p) < radix; ++p) value = value * (uint32_t)radix + (uint32_t)DigitValue(*p);
  RValue_Release(&text);
  // A sign of -1 becomes 0xFFFFFFFF, and multiplying by it negates modulo 2^32. For "-5" that is
  // 0xFFFFFFFB, which reads back as -5.
  SetReal(result, (double)(int32_t)((uint32_t)sign * value));
}

void JS_Global_parseFloat(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (argc < 1) return SetReal(result, JS_GlobalNaN());
  RValue text;
  if (!TextArg(argc, args, &text, "parseFloat expects a string as the first argument")) return;
  const char* p = RValue_Text(&text) ? RValue_Text(&text) : "";
  while (IsLeadingBlank(*p)) ++p;
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it, so an old ERANGE would spoil the
  // test below.
  errno = 0;
  double d = strtod(p, &end);
  // An underflow also sets ERANGE but is kept, because its result is not infinite. "1e400"
  // overflows and gives NaN, and so does text where strtod consumed nothing.
  bool failed = end == p || (errno == ERANGE && std::isinf(d));
  // p and end point into text, so the release has to wait until both have been used.
  RValue_Release(&text);
  SetReal(result, failed ? JS_GlobalNaN() : d);
}

// Gives "{ x : 1, y : 2 }" for two members, in the order of the map's slots. A null self or a
// missing map skips the loop and leaves just the braces.
void JS_StructToString(RValue& result, CInstance* selfInstance, CInstance*, int32_t, RValue*) {
  KXObjectBase* self = (KXObjectBase*)selfInstance;
  StructTextVisit visit(self, false);
  TextBuilder builder;
  TextBuilder_Append(&builder, "{ ");
  bool first = true;
  PropertyMap* map = self ? self->m_map : nullptr;
  for (int32_t i = 0; map && i < map->Capacity(); ++i) {
    PropertyMap::Element& e = map->Elements()[i];
    // Capacity counts slots, not members, so unoccupied slots and unset values are passed over.
    // That is also why the separator depends on `first` and not on i.
    if (e.hash <= 0 || RValue_Kind(e.value) == VALUE_UNSET) continue;
    if (!first) TextBuilder_Append(&builder, ", ");
    first = false;
    TextBuilder_Append(&builder, VariableId_GetName(nullptr, e.key));
    TextBuilder_Append(&builder, " : ");
    TextBuilder_AppendMember(&builder, e.value, self, visit.Stamp());
  }
  TextBuilder_Append(&builder, " }");
  RValue_SetString(&result, builder.text);
}

// An exact, case-sensitive scan. The table is not in sorted order ("velbrin_version" stands before
// "health"), so a binary search would miss names.
bool IsGlobalBuiltinVariableName(const char* name) {
  if (!name) return false;
  for (int i = 0; i < kComparedNames; ++i)
    if (strcmp(kGlobalBuiltinNames[i], name) == 0) return true;
  return false;
}
