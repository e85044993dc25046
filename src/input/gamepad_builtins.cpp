// The gamepad built-ins and their registrar, which also fills the mapping database and
// starts the platform's gamepad support. Argument 0 is the pad index; a bad pad answers 0,
// false, undefined or a fixed text.
#include "input/gamepad_builtins.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "input/gamepad.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "value/args.h"
#include "value/builtin_table.h"
#include "vm/error.h"

namespace {

using Args = RValue*;

// Carries out gamepad script calls by reading and writing the fields of CGamepad objects. The
// table near the end binds each script name to a handler. Most handlers resolve argument 0 to a
// pad, test it for null and then answer from the pad, first translating a button or axis number
// through Gamepad_MapButton or Gamepad_MapAxis. The hardware mapping handlers work on the shared
// mapping database instead and need no pad. Registration fills that database before the platform
// support starts, and that order has to stay.
void SetReal(RValue& result, double value) { RValue_SetReal(&result, value); }

// Gives null when the index names no pad, so every caller tests the pointer before using it.
CGamepad* PadArg(Args args) { return Gamepad_Get(KXGId(args, 0)); }

// The null tests sit in the loop condition, so a null pad or name simply runs no iterations and
// ends in nullptr. Names match without regard to case and the first match wins. The result points
// into the pad's own array, so a write through it changes the pad.
GamepadOption* FindOption(CGamepad* pad, const char* name) {
  for (int32_t i = 0; pad && name && i < pad->optionCount; ++i)
    if (pad->options[i].name && strcasecmp(pad->options[i].name, name) == 0) return &pad->options[i];
  return nullptr;
}

void IsSupported(RValue& result, CInstance*, CInstance*, int32_t, Args) { SetReal(result, 1); }

void GetDeviceCount(RValue& result, CInstance*, CInstance*, int32_t, Args) { SetReal(result, g_GamepadCount); }

void IsConnected(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  CGamepad* pad = PadArg(args);
  // The null test must come first: && stops there, so a missing pad gives 0 without being
  // dereferenced.
  SetReal(result, pad && pad->connected);
}

void GetDescription(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  CGamepad* pad = PadArg(args);
  // The connected flag is not consulted, so a pad object that is unplugged still answers with the
  // description it holds.
  RValue_SetString(&result, pad ? pad->description : "");
}

void GetButtonThreshold(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  CGamepad* pad = PadArg(args);
  SetReal(result, pad ? pad->buttonThreshold : 0);
}

// A threshold or dead zone must lie in 0..1; outside it raises message and keeps the old one.
bool UnitArg(Args args, const char* message, float* out) {
  double value = KXGR(args, 1);
  // Written as a negated range test so that NaN is refused too: both comparisons are false for it,
  // while a test for value < 0 or value > 1 would let it through.
  if (!(value >= 0.0 && value <= 1.0)) {
    VM_ErrorText(message);
    // The caller's float is still uninitialised at this point, so false has to make the caller
    // return without using it.
    return false;
  }
  *out = (float)value;
  return true;
}

void SetButtonThreshold(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  float value;
  // The value is checked before the pad is looked up, so a bad value raises the error even when
  // the index names no pad.
  if (!UnitArg(args, "Button threshold is outside the accepted range", &value)) return;
  if (CGamepad* pad = PadArg(args)) pad->buttonThreshold = value;
}

void GetAxisDeadzone(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  CGamepad* pad = PadArg(args);
  SetReal(result, pad ? pad->axisDeadZone : 0);
}

void SetAxisDeadzone(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  float value;
  if (!UnitArg(args, "Axis dead zone is outside the accepted range", &value)) return;
  if (CGamepad* pad = PadArg(args)) pad->axisDeadZone = value;
}

// One body serves the button, axis and hat counts; the table picks the field by passing a pointer
// to member as the template argument.
template <int32_t CGamepad::*Count>
void InputCount(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  CGamepad* pad = PadArg(args);
  // The condition groups as (pad && pad->connected), so an unplugged pad reports 0 inputs even
  // though its object still exists.
  SetReal(result, pad && pad->connected ? pad->*Count : 0);
}

// Works like InputCount but takes a const method, which lets the down, pressed and released checks
// share one body. A new check with the same signature needs only a table row.
template <bool (CGamepad::*Test)(int32_t) const>
void ButtonTest(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  CGamepad* pad = PadArg(args);
  // Argument 1 is the script's button number and must pass through Gamepad_MapButton before the
  // pad sees it. With no pad, && stops before argument 1 is read.
  SetReal(result, pad && (pad->*Test)(Gamepad_MapButton(KXGI32(args, 1))));
}

void ButtonValue(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  CGamepad* pad = PadArg(args);
  SetReal(result, pad ? pad->ButtonValue(Gamepad_MapButton(KXGI32(args, 1))) : 0);
}

void AxisValue(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  CGamepad* pad = PadArg(args);
  SetReal(result, pad ? pad->AxisValue(Gamepad_MapAxis(KXGI32(args, 1))) : 0);
}

void HatValue(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  CGamepad* pad = PadArg(args);
  // Unlike buttons and axes, the hat number goes to the pad as given, with no translation step.
  SetReal(result, pad ? pad->HatValue(KXGI32(args, 1)) : 0);
}

void SetColour(RValue&, CInstance*, CInstance*, int32_t, Args) {}

// Out-of-range strengths are pulled to the nearest end instead of raising an error as UnitArg
// does: -0.5 becomes 0 and 1.7 becomes 1.
float Clamp01(double v) { return v < 0.0 ? 0.0f : v > 1.0 ? 1.0f : (float)v; }

void SetVibration(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  CGamepad* pad = PadArg(args);
  if (!pad) return;
  pad->vibrationLeft = Clamp01(KXGR(args, 1));
  pad->vibrationRight = Clamp01(KXGR(args, 2));
}

void SetOption(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  // The index is kept apart from the pad, instead of using PadArg, because the console message
  // below prints it.
  int32_t index = KXGId(args, 0);
  CGamepad* pad = Gamepad_Get(index);
  if (!pad) {
    SetReal(result, 0);
    return;
  }
  const char* name = KXGS(args, 1);
  GamepadOption* option = FindOption(pad, name);
  if (!option) {
    g_pReleaseConsole->Output("Failed to set option '%s' for gamepad %d.\n", name ? name : "", index);
    SetReal(result, 0);
    return;
  }
  // The old value has to be released before the copy; in the opposite order the release would drop
  // the new value.
  RValue_Release(&option->value);
  CopyRValue(&option->value, &args[2]);
  // Set without comparing old and new, so storing the same value again marks the option as changed
  // too.
  option->changed = 1;
  SetReal(result, 1);
}

void GetOption(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  int32_t index = KXGId(args, 0);
  CGamepad* pad = Gamepad_Get(index);
  // Returning without touching result is how a missing pad, and below a missing option, answers
  // undefined.
  if (!pad) return;
  const char* name = KXGS(args, 1);
  GamepadOption* option = FindOption(pad, name);
  if (!option) {
    g_pReleaseConsole->Output("Could not get option '%s' for gamepad %d.\n", name ? name : "", index);
    return;
  }
  RValue_Release(&result);
  CopyRValue(&result, &option->value);
}

void RemoveMapping(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  if (CGamepad* pad = PadArg(args)) pad->SetOwnMapping(nullptr);
}

void TestMapping(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  CGamepad* pad = PadArg(args);
  if (!pad) return;
  // The pad's own mapping is dropped before the text is parsed. If the text does not parse, the
  // next call passes null and the pad is left without an own mapping.
  pad->SetOwnMapping(nullptr);
  // The parsed entry goes to this pad only. It never enters the database, so
  // gamepad_get_hardware_mappings does not list it.
  pad->SetOwnMapping(Gamepad_ParseMapping(KXGS(args, 1)));
}

// Takes ownership of text, which must be a memory-manager block such as Gamepad_MappingToText
// returns. The string is stored first because the block is gone after the free.
void SetTextTaking(RValue& result, char* text) {
  RValue_SetString(&result, text);
  MemoryManager::Free(text);
}

void GetMapping(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  CGamepad* pad = PadArg(args);
  if (!pad)
    RValue_SetString(&result, "device index out of range");
  else if (!pad->mapping)
    RValue_SetString(&result, "no mapping");
  else
    SetTextTaking(result, Gamepad_MappingToText(pad->mapping));
}

void GetGuid(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  CGamepad* pad = PadArg(args);
  // The pad is tested before its guid, so the two fixed texts tell a bad index from a pad that has
  // no GUID.
  RValue_SetString(&result, !pad ? "device index out of range" : pad->guid ? pad->guid : "none");
}

void AddMappingFromString(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const char* text = KXGS(args, 0);
  // On success the database owns the entry, so it must not be freed here. Parsing fails for null
  // text or for a line with fewer than two commas.
  if (GamepadMapping* m = Gamepad_ParseMapping(text))
    Gamepad_AddMapping(m);
  else
    g_pReleaseConsole->Output("Unable to parse mapping string - %s\n", text ? text : "");
}

void AddMappingFromFile(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  const char* name = KXGS(args, 0);
  // The answer is the number of entries added, so 0 covers a null name, a file that was not found
  // and a file with no usable line.
  SetReal(result, name ? Gamepad_LoadMappingFile(name) : 0);
}

void GetHardwareMappings(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  std::string all;
  for (const GamepadMapping* m = Gamepad_FirstMapping(); m; m = m->next) {
    char* line = Gamepad_MappingToText(m);
    all += line;
    all += "\n";
    // Each line is a separate block owned by this loop; it is freed once its text has been
    // appended.
    MemoryManager::Free(line);
  }
  RValue_SetString(&result, all.c_str());
}

// Each row holds the script name, the handler and the number of arguments. Handlers read their
// arguments by position without checking a count, so the number must cover the highest index read:
// SetVibration reads argument 2 and is listed with 3.
const BuiltinRow kBuiltins[] = {
    {"gamepad_is_supported", IsSupported, 0},
    {"gamepad_get_device_count", GetDeviceCount, 0},
    {"gamepad_is_connected", IsConnected, 1},
    {"gamepad_get_description", GetDescription, 1},
    {"gamepad_get_button_threshold", GetButtonThreshold, 1},
    {"gamepad_set_button_threshold", SetButtonThreshold, 2},
    {"gamepad_get_axis_deadzone", GetAxisDeadzone, 1},
    {"gamepad_set_axis_deadzone", SetAxisDeadzone, 2},
    {"gamepad_button_count", InputCount<&CGamepad::buttonCount>, 1},
    {"gamepad_axis_count", InputCount<&CGamepad::axisCount>, 1},
    {"gamepad_hat_count", InputCount<&CGamepad::hatCount>, 1},
    {"gamepad_button_check", ButtonTest<&CGamepad::ButtonDown>, 2},
    {"gamepad_button_check_pressed", ButtonTest<&CGamepad::ButtonPressed>, 2},
    {"gamepad_button_check_released", ButtonTest<&CGamepad::ButtonReleased>, 2},
    {"gamepad_button_value", ButtonValue, 2},
    {"gamepad_axis_value", AxisValue, 2},
    {"gamepad_hat_value", HatValue, 2},
    {"gamepad_set_color", SetColour, 2},
    {"gamepad_set_colour", SetColour, 2},
    {"gamepad_set_vibration", SetVibration, 3},
    {"gamepad_set_option", SetOption, 3},
    {"gamepad_get_option", GetOption, 2},
    {"gamepad_remove_mapping", RemoveMapping, 1},
    {"gamepad_test_mapping", TestMapping, 2},
    {"gamepad_get_mapping", GetMapping, 1},
    {"gamepad_get_guid", GetGuid, 1},
    {"gamepad_add_hardware_mapping_from_string", AddMappingFromString, 1},
    {"gamepad_add_hardware_mapping_from_file", AddMappingFromFile, 1},
    {"gamepad_get_hardware_mappings", GetHardwareMappings, 0},
};

}  // namespace

// The loading order sets priority. Each new entry goes to the head of the list and lookup takes
// the first match, so the environment variable beats the file, and the file beats the built-in
// text.
void Gamepad_RegisterBuiltins() {
  BuiltinTable_AddRows(kBuiltins);
  const char* builtin = Gamepad_BuiltinMappingText();
  Gamepad_LoadMappingText(builtin, (int)strlen(builtin));
  Gamepad_LoadMappingFile("gamecontrollerdb.txt");
  // The whole value is parsed as one entry, and one that does not parse is dropped without a
  // message.
  if (const char* env = getenv("SDL_GAMECONTROLLERCONFIG"))
    if (GamepadMapping* m = Gamepad_ParseMapping(env)) Gamepad_AddMapping(m);
  // Comes last so that the database is already filled when the pads are made.
  Gamepad_InitPlatform();
}
