// The interaction built-ins and their registrar, and the registrar of the stubs of other
// platforms' built-ins.
#include "linux/interaction_builtins.h"

#include <cstdio>
#include <cstdlib>

#include "debugger/debug_server.h"
#include "font/text.h"
#include "graphics/window_map.h"
#include "input/gesture.h"
#include "input/input_query.h"
#include "input/input_state.h"
#include "linux/dialog.h"
#include "linux/platform_services.h"
#include "linux/process.h"
#include "linux/x_input_builtins.h"
#include "platform/console.h"
#include "platform/debug_messages.h"
#include "platform/host_hooks.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "runner/high_score.h"
#include "value/args.h"
#include "value/builtin_table.h"
#include "value/conversions.h"
#include "value/game_data.h"
#include "value/game_header.h"
#include "vm/error.h"

namespace {

using Args = RValue*;

// Gives scripts their splash settings, dialogs, file names and high scores, and answers other
// platforms' functions with a log line and 0. A handler reads its arguments from args, calls the
// dialog, splash or score code, and writes any result into the RValue; after a blocking dialog or
// a splash it calls IO_Clear. Splash settings persist in s_Splash between calls.
// Interaction_RegisterBuiltins adds the handlers to the built-in table, and Interaction_Shutdown
// frees the splash caption.
constexpr const char* kInteractionTag = "Files/Function/Function_Interaction";
constexpr const char* kDefaultDialogCaption = "Made with Velbrin: Kovrin";
constexpr int32_t kConvertedTextStart = 16;  // bytes of a converted text's first buffer
constexpr int32_t kHighScoreRows = 10;
constexpr int kScoreTextSize = 256;
constexpr int32_t kNone = -1;  // text separation and wrap width: the font's own, no wrapping

struct SplashSettings {
  char* caption = nullptr;
  bool fullscreen = false, adapt = false, border = false, top = false, main = false;
  bool cursor = false, interrupt = false, stopKey = false, stopMouse = false;
  int32_t width = 0, height = 0, colour = 0;
  double scale = 0;
};
// The splash_set_ functions change these settings one call at a time. The caption is a block of
// its own, held until it is replaced or Interaction_Shutdown frees it.
SplashSettings s_Splash;

// A dialog argument as text, with the old '#' line breaks of old-format games converted.
class ConvertedText {
 public:
  ConvertedText(Args args, int32_t i) {
    int32_t capacity = kConvertedTextStart;
    m_text = static_cast<char*>(MemoryManager::Alloc((uint64_t)capacity, kInteractionTag, __LINE__, true));
    char* cursor = m_text;
    // Cursor, buffer and capacity go in by address, because a text longer than the first 16 bytes
    // needs a larger block. m_text may point elsewhere afterwards, so the line breaks are
    // converted only then, on the final buffer.
    RValueToString(&cursor, &m_text, &capacity, &args[i]);
    ConvertHashNewlines(m_text);
  }
  ~ConvertedText() { MemoryManager::Free(m_text); }
  ConvertedText(const ConvertedText&) = delete;
  ConvertedText& operator=(const ConvertedText&) = delete;
  const char* Get() const { return m_text ? m_text : ""; }

 private:
  char* m_text = nullptr;
};

// Keeps the remote debugger's link served while a blocking dialog holds the main thread.
class DebuggerGuard {
 public:
  // The connection state is stored once, so that the destructor stops the thread exactly when this
  // constructor started it, even if the debugger comes or goes while the dialog is open.
  DebuggerGuard() : m_connected(Debug_IsConnected()) {
    if (m_connected) Debug_StartThread();
  }
  ~DebuggerGuard() {
    if (m_connected) Debug_StopThread();
  }
  DebuggerGuard(const DebuggerGuard&) = delete;
  DebuggerGuard& operator=(const DebuggerGuard&) = delete;

 private:
  bool m_connected;
};

void DebuggerNote(const char* text) {
  bool firstFlagClear = g_GameData.header && g_GameData.headerLength > 0 && g_GameData.header[0] == 0;
  // The text is passed as an argument of "%s", so a percent sign in it is not taken as a format.
  if (Debug_IsConnected() && g_GameData.newFormat && firstFlagClear) Debug_AddMessage(DEBUG_MESSAGE_OUTPUT, "%s", text);
}

void SetReal(RValue& result, double value) { RValue_SetReal(&result, value); }

// --- splash settings and shows

void SplashSetCaption(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  char* caption = String_Duplicate(KXGS(args, 0));  // read first: a raise leaves the old caption held
  MemoryManager::Free(s_Splash.caption);
  s_Splash.caption = caption;
}

// The field is a template argument, so each setting gets a handler of its own with the plain
// built-in signature and the table needs no extra data. SplashSetBool<&SplashSettings::top> writes
// s_Splash.top and nothing else.
template <bool SplashSettings::*Field>
void SplashSetBool(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  s_Splash.*Field = KXGB(args, 0);
}

void SplashSetSize(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  s_Splash.width = KXGI32(args, 0);
  s_Splash.height = KXGI32(args, 1);
}

void SplashSetColour(RValue&, CInstance*, CInstance*, int32_t, Args args) { s_Splash.colour = KXGI32(args, 0); }
void SplashSetScale(RValue&, CInstance*, CInstance*, int32_t, Args args) { s_Splash.scale = KXGR(args, 0); }

// Shared by splash_show_video and show_video, so both report a missing file and clear the input in
// the same way.
void ShowVideo(const char* name, bool loop) {
  if (!Splash_ShowVideo(name, loop)) VM_ErrorText("Video file not found (or name too long).");
  IO_Clear();
}
void ShowImage(const char* name, int delay) {
  if (!Splash_ShowImage(name, delay)) VM_ErrorText("Image file not found.");
  IO_Clear();
}
void ShowText(const char* name, int delay) {
  if (!Splash_ShowText(name, delay)) VM_ErrorText("Text file not found.");
  IO_Clear();
}

void SplashShowVideo(RValue&, CInstance*, CInstance*, int32_t, Args args) { ShowVideo(KXGS(args, 0), KXGB(args, 1)); }
void SplashShowImage(RValue&, CInstance*, CInstance*, int32_t, Args args) { ShowImage(KXGS(args, 0), KXGI32(args, 1)); }
void SplashShowText(RValue&, CInstance*, CInstance*, int32_t, Args args) { ShowText(KXGS(args, 0), KXGI32(args, 1)); }

// Used by the one-call forms show_image, show_video and show_text. It sets main to the opposite of
// fullscreen and so replaces what splash_set_fullscreen and splash_set_main chose before; the new
// values stay in s_Splash after the show.
void SetFullscreen(bool fullscreen) {
  s_Splash.fullscreen = fullscreen;
  s_Splash.main = !fullscreen;
}

// The setting is stored before the show starts: show_image("a.png", 1, 500) sets fullscreen true
// and main false, then calls ShowImage with the delay 500.
void ShowImageNow(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  SetFullscreen(KXGB(args, 1));
  ShowImage(KXGS(args, 0), KXGI32(args, 2));
}
void ShowVideoNow(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  SetFullscreen(KXGB(args, 1));
  ShowVideo(KXGS(args, 0), KXGB(args, 2));
}
void ShowTextNow(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  SetFullscreen(KXGB(args, 1));
  s_Splash.colour = KXGI32(args, 2);
  ShowText(KXGS(args, 0), KXGI32(args, 3));
}

// --- dialogs

void ShowMessageBuiltin(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  ConvertedText text(args, 0);
  {
    // The inner block ends the guard before IO_Clear, so the debugger thread runs only while the
    // dialog is open. The text is made outside it and lives until the handler returns.
    DebuggerGuard guard;
    DebuggerNote("Show modal dialog");
    ShowMessage(text.Get());
  }
  IO_Clear();
}

void ShowQuestion(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  ConvertedText text(args, 0);
  int answer;
  {
    DebuggerGuard guard;
    DebuggerNote("Show modal dialog");
    // 1 for yes and 0 for no. When dialogs are not shown, as under -headless, the answer counts as
    // yes, so a script can get 1 without anyone having chosen it.
    answer = DialogShowQuestion(Interaction_DialogCaption(), text.Get());
  }
  SetReal(result, answer);
  IO_Clear();
}

// Gives the script the number InputQuery returns without waiting for the user, so there is no
// DebuggerGuard; the dialog's answer comes later through InputQuery_SetResult under the request
// id.
void ShowMessageAsync(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  ConvertedText text(args, 0);
  SetReal(result, InputQuery_ShowMessageAsync(Interaction_DialogCaption(), text.Get()));
  IO_Clear();
}

void ShowQuestionAsync(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  ConvertedText text(args, 0);
  SetReal(result, InputQuery_ShowQuestionAsync(Interaction_DialogCaption(), text.Get()));
  IO_Clear();
}

void ShowError(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  // Used as KXGS gives it: unlike in the message built-ins, ConvertedText does not turn '#' into
  // line breaks here.
  const char* text = KXGS(args, 0);
  KXGB(args, 1);  // read, as every call raises the error whatever it says
  VM_ErrorText(text);
  DebuggerNote("Show error");
}

void ShowInfo(RValue&, CInstance*, CInstance*, int32_t, Args) {
  g_pReleaseConsole->Output("show_info(str) not supported\n");
  IO_Clear();
}

void LoadInfo(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  g_pReleaseConsole->Output("load_info(str) not supported\n");
  SetReal(result, 0);
}

// The text box's content after a blocking entry dialog; a new block.
char* AskString(Args args) {
  // Only the default text gets the '#' conversion; the prompt goes to the dialog as KXGS gives it.
  ConvertedText defaultText(args, 1);
  const char* prompt = KXGS(args, 0);
  char* answer = nullptr;
  DebuggerGuard guard;
  DialogGetString(Interaction_DialogCaption(), prompt, defaultText.Get(), &answer);
  return answer;
}

void GetString(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  char* answer = AskString(args);
  IO_Clear();
  // A null answer becomes an empty string. The block from AskString belongs to this handler and is
  // freed only after the result is set.
  RValue_SetString(&result, answer ? answer : "");
  MemoryManager::Free(answer);
}

void GetInteger(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  char* answer = AskString(args);
  IO_Clear();
  // strtod reads as far as the text is a number: "12abc" gives 12, "3.7" stays 3.7 without
  // rounding, and "abc" or an empty text gives 0.
  SetReal(result, answer ? strtod(answer, nullptr) : 0);
  MemoryManager::Free(answer);
}

// Serves both get_string_async and get_integer_async, so nothing here tells a number request from
// a text request.
void GetStringAsync(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  ConvertedText defaultText(args, 1);
  SetReal(result, InputQuery_GetStringAsync(Interaction_DialogCaption(), KXGS(args, 0), defaultText.Get()));
}

void GetLoginAsync(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  const char* user = KXGS(args, 0);
  SetReal(result, InputQuery_LoginAsync(user, KXGS(args, 1)));
}

// (filter, default name[, folder, title]): the name the platform's chooser gives, "" when none
// (this platform has no chooser). As after any dialog, the keys and buttons held until now do
// not reach the game.
template <char* (*Choose)(const char* filter, const char* defaultName)>
void GetFileName(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  // Both start empty, for a call with fewer than two arguments. The loop also reads folder and
  // title in the four-argument forms, but only the filter and the default name are passed on.
  const char* texts[2] = {"", ""};
  for (int32_t i = 0; i < argc; ++i) {
    const char* text = KXGS(args, i);
    if (i < 2) texts[i] = text;
  }
  char* name = Choose(texts[0], texts[1]);
  RValue_SetString(&result, name ? name : "");
  MemoryManager::Free(name);
  IO_Clear();
}

// --- high scores

void HighscoreClear(RValue&, CInstance*, CInstance*, int32_t, Args) { HighScore_Clear(); }
void HighscoreAdd(RValue&, CInstance*, CInstance*, int32_t, Args args) { HighScore_Add(KXGS(args, 0), KXGI32(args, 1)); }
void HighscoreValue(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  SetReal(result, HighScore_GetValue(KXGI32(args, 0)));
}
void HighscoreName(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  const char* name = HighScore_GetName(KXGI32(args, 0));
  RValue_SetString(&result, name ? name : "");
}

void DrawHighscore(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  int32_t x1 = KXGI32(args, 0), y1 = KXGI32(args, 1), x2 = KXGI32(args, 2), y2 = KXGI32(args, 3);
  // Whole-number division: from 0 to 205 the step is 20, the rows start at 0, 20 and so on up to
  // 180, and the last 5 units stay unused. A height of 0 to 9 gives step 0 and puts all rows on
  // one line.
  int32_t step = (y2 - y1) / kHighScoreRows;
  int32_t y = y1;
  for (int32_t place = 1; place <= kHighScoreRows; ++place, y += step) {
    const char* name = HighScore_GetName(place);
    Text_Draw(name ? name : "", kNone, kNone, (float)x1, (float)y);
    char score[kScoreTextSize];
    snprintf(score, sizeof score, "%d", HighScore_GetValue(place));
    // Scores end at x2: with x2 = 300 and a text 40 wide, drawing starts at 260. The width is
    // measured with the same separation and wrap values as the drawing, or the right edge would
    // not line up.
    Text_Draw(score, kNone, kNone, (float)(x2 - Text_Width(score, kNone, kNone)), (float)y);
  }
}

// A row holds the script name, the handler and the number of arguments. Most handlers do not look
// at argc, so the number must cover the highest index they read: DrawHighscore reads args 0 to 3
// and has 4. GetFileName goes by argc, which lets it serve the forms with 2 and 4 arguments.
const BuiltinRow kInteractionBuiltins[] = {
    {"splash_set_caption", SplashSetCaption, 1},
    {"splash_set_fullscreen", SplashSetBool<&SplashSettings::fullscreen>, 1},
    {"splash_set_adapt", SplashSetBool<&SplashSettings::adapt>, 1},
    {"splash_set_border", SplashSetBool<&SplashSettings::border>, 1},
    {"splash_set_top", SplashSetBool<&SplashSettings::top>, 1},
    {"splash_set_main", SplashSetBool<&SplashSettings::main>, 1},
    {"splash_set_cursor", SplashSetBool<&SplashSettings::cursor>, 1},
    {"splash_set_interrupt", SplashSetBool<&SplashSettings::interrupt>, 1},
    {"splash_set_stop_key", SplashSetBool<&SplashSettings::stopKey>, 1},
    {"splash_set_stop_mouse", SplashSetBool<&SplashSettings::stopMouse>, 1},
    {"splash_set_size", SplashSetSize, 2},
    {"splash_set_color", SplashSetColour, 1},
    {"splash_set_scale", SplashSetScale, 1},
    {"splash_show_video", SplashShowVideo, 2},
    {"splash_show_image", SplashShowImage, 2},
    {"splash_show_text", SplashShowText, 2},
    {"show_image", ShowImageNow, 3},
    {"show_video", ShowVideoNow, 3},
    {"show_text", ShowTextNow, 4},
    {"show_message", ShowMessageBuiltin, 1},
    {"show_question", ShowQuestion, 1},
    {"show_message_async", ShowMessageAsync, 1},
    {"show_question_async", ShowQuestionAsync, 1},
    {"show_error", ShowError, 2},
    {"show_info", ShowInfo, 0},
    {"load_info", LoadInfo, 1},
    {"highscore_clear", HighscoreClear, 0},
    {"highscore_add", HighscoreAdd, 2},
    {"highscore_value", HighscoreValue, 1},
    {"highscore_name", HighscoreName, 1},
    {"draw_highscore", DrawHighscore, 4},
    {"get_string", GetString, 2},
    {"get_integer", GetInteger, 2},
    {"get_string_async", GetStringAsync, 2},
    {"get_integer_async", GetStringAsync, 2},
    {"get_login_async", GetLoginAsync, 2},
    {"get_open_filename", GetFileName<Platform_GetOpenFileName>, 2},
    {"get_save_filename", GetFileName<Platform_GetSaveFileName>, 2},
    {"get_open_filename_ext", GetFileName<Platform_GetOpenFileName>, 4},
    {"get_save_filename_ext", GetFileName<Platform_GetSaveFileName>, 4},
};

// --- other platforms' built-ins

void Windows8Stub(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  g_pReleaseConsole->Output("Windows8 functionality not supported\n");
  SetReal(result, 0);
}

void UwpStub(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  g_pReleaseConsole->Output("Windows UWP functionality not supported\n");
  SetReal(result, 0);
}

// Keeps these names callable, so that a game written for several platforms gets a log line and the
// result 0 from them. The stubs read none of their arguments.
const BuiltinRow kWin8Builtins[] = {
    {"win8_livetile_tile_notification", Windows8Stub, 4},
    {"win8_livetile_tile_clear", Windows8Stub, 0},
    {"win8_livetile_badge_notification", Windows8Stub, 1},
    {"win8_livetile_badge_clear", Windows8Stub, 0},
    {"win8_livetile_queue_enable", Windows8Stub, 1},
    {"win8_appbar_enable", Windows8Stub, 1},
    {"win8_appbar_add_element", Windows8Stub, 6},
    {"win8_appbar_remove_element", Windows8Stub, 1},
    {"win8_share_image", Windows8Stub, 3},
    {"win8_share_screenshot", Windows8Stub, 2},
    {"win8_share_file", Windows8Stub, 3},
    {"win8_share_url", Windows8Stub, 3},
    {"win8_share_text", Windows8Stub, 3},
    {"win8_settingscharm_add_entry", Windows8Stub, 2},
    {"win8_settingscharm_add_html_entry", Windows8Stub, 3},
    {"win8_settingscharm_add_xaml_entry", Windows8Stub, 4},
    {"win8_settingscharm_set_xaml_property", Windows8Stub, 4},
    {"win8_settingscharm_get_xaml_property", Windows8Stub, 3},
    {"win8_settingscharm_remove_entry", Windows8Stub, 1},
    {"win8_search_enable", Windows8Stub, 1},
    {"win8_search_disable", Windows8Stub, 0},
    {"win8_search_add_suggestions", Windows8Stub, 1},
    {"win8_device_touchscreen_available", Windows8Stub, 0},
    {"win8_secondarytile_pin", Windows8Stub, 8},
    {"win8_secondarytile_delete", Windows8Stub, 1},
    {"win8_secondarytile_badge_notification", Windows8Stub, 2},
    {"win8_livetile_notification_begin", Windows8Stub, 1},
    {"win8_livetile_notification_secondary_begin", Windows8Stub, 2},
    {"win8_livetile_notification_expiry", Windows8Stub, 1},
    {"win8_livetile_notification_tag", Windows8Stub, 1},
    {"win8_livetile_notification_text_add", Windows8Stub, 1},
    {"win8_livetile_notification_image_add", Windows8Stub, 1},
    {"win8_livetile_notification_end", Windows8Stub, 0},
    {"uwp_livetile_tile_clear", UwpStub, 0},
    {"uwp_livetile_badge_notification", UwpStub, 1},
    {"uwp_livetile_badge_clear", UwpStub, 0},
    {"uwp_livetile_queue_enable", UwpStub, 1},
    {"uwp_secondarytile_pin", UwpStub, 8},
    {"uwp_secondarytile_delete", UwpStub, 1},
    {"uwp_secondarytile_badge_notification", UwpStub, 2},
    {"uwp_secondarytile_tile_clear", UwpStub, 1},
    {"uwp_secondarytile_badge_clear", UwpStub, 1},
    {"uwp_livetile_notification_begin", UwpStub, 1},
    {"uwp_livetile_notification_secondary_begin", UwpStub, 2},
    {"uwp_livetile_notification_expiry", UwpStub, 1},
    {"uwp_livetile_notification_tag", UwpStub, 1},
    {"uwp_livetile_notification_text_add", UwpStub, 1},
    {"uwp_livetile_notification_image_add", UwpStub, 1},
    {"uwp_livetile_notification_end", UwpStub, 0},
    {"uwp_livetile_notification_template_add", UwpStub, 1},
    {"uwp_appbar_enable", UwpStub, 1},
    {"uwp_appbar_add_element", UwpStub, 7},
    {"uwp_appbar_remove_element", UwpStub, 1},
    {"uwp_device_touchscreen_available", UwpStub, 0},
};

}  // namespace

const char* Interaction_DialogCaption() {
  const char* window = Window_GetCaption();
  // Only a null caption brings the default; an empty one is used as it is. The window is asked on
  // every call, so a dialog follows a changed title.
  return window ? window : kDefaultDialogCaption;
}

// Besides its own table this also adds the X input and gesture built-ins; the win8_ and uwp_ rows
// come separately through Win8_RegisterBuiltins.
void Interaction_RegisterBuiltins() {
  BuiltinTable_AddRows(kInteractionBuiltins);
  XInput_RegisterBuiltins();
  Gesture_RegisterBuiltins();
}

void Win8_RegisterBuiltins() { BuiltinTable_AddRows(kWin8Builtins); }

void Interaction_Shutdown() {
  MemoryManager::Free(s_Splash.caption);
  // Back to the defaults with a null caption, so that a second shutdown or a later
  // splash_set_caption does not free the old block again.
  s_Splash = SplashSettings();
}
