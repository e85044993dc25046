/*
 * Implements the script functions for URLs, advertising, system queries, GUI size, pointer devices
 * and phone tiles, and enters them in the built-in table. A function typically reads its
 * arguments, asks a platform hook or a shared setting, and writes its result. Several have nothing
 * behind them here and give a fixed answer or only read their arguments. The GUI functions share
 * g_GUISettings, which the setters replace as a whole. Ruvo_RegisterBuiltins sets up the
 * achievement and callback services first and then adds the tables, so it has to run before
 * scripts look these names up.
 */
#include "services/ruvo_builtins.h"

#include <cmath>
#include <cstring>
#include <string>
#include <strings.h>
#include <unistd.h>

#include "ds/ds.h"
#include "ds/ds_map.h"
#include "graphics/camera.h"
#include "graphics/graphics.h"
#include "graphics/gui_map.h"
#include "graphics/window_map.h"
#include "input/device_mouse.h"
#include "input/input_state.h"
#include "input/virtual_buttons.h"
#include "lang/js_operators.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/host_hooks.h"
#include "platform/memory.h"
#include "platform/save_area.h"
#include "services/achievements.h"
#include "services/cloud_analytics.h"
#include "services/console_platform.h"
#include "services/digests.h"
#include "services/platform_frame.h"
#include "services/script_callbacks.h"
#include "services/service_hooks.h"
#include "value/args.h"
#include "value/array.h"
#include "value/builtin_var_support.h"
#include "value/builtin_table.h"
#include "value/error.h"
#include "value/game_header.h"
#include "value/late_binding.h"

namespace {

constexpr int32_t kAdSlots = 5;           // slots 0..4
constexpr size_t kInfoTextLimit = 2047;   // the longest text os_get_info keeps
// A host that answers with this text has no real device id, so os_get_info leaves the "udid" key
// out.
const char* const kNoDeviceId = "NOT YET SUPPORTED";
const char* const kNotSupported = "Windows Phone functionality not supported on this platform\n";

using Args = RValue*;

void SetReal(RValue& result, double value) { RValue_SetReal(&result, value); }
void SetText(RValue& result, const char* text) { RValue_SetString(&result, text); }

// Shared by the names whose whole answer is 0, such as the interstitial queries and the permission
// calls.
void F_Zero(RValue& result, CInstance*, CInstance*, int32_t, Args) { SetReal(result, 0); }
// This and the next two fetch their arguments and drop them, so whatever KXGS does with an
// unsuitable argument still happens. The result is left as the caller set it.
void F_ReadString(RValue&, CInstance*, CInstance*, int32_t, Args a) { KXGS(a, 0); }
void F_ReadTwoStrings(RValue&, CInstance*, CInstance*, int32_t, Args a) { KXGS(a, 0), KXGS(a, 1); }
void F_ReadThreeStrings(RValue&, CInstance*, CInstance*, int32_t, Args a) { KXGS(a, 0), KXGS(a, 1), KXGS(a, 2); }

// ---------------------------------------------------------------- URLs

bool IsFileURL(const char* url) { return strncasecmp(url, "file:/", 6) == 0; }

// A name without a scheme (no ':', or a drive letter's) names a file of the save area or
// the bundle, opened by its absolute path.
void OpenURL(const char* url) {
  // The position of the first colon tells a file name from a URL. "notes.txt" has none and
  // "C:notes.txt" has it at index 1, so both are files; "mailto:someone" has it at index 6 and
  // counts as a URL. An empty text has no colon and is therefore treated as a file name.
  const char* colon = strchr(url, ':');
  if (!colon || colon == url + 1) {
    char path[kLoadSavePathSize];
    if (!LoadSave_ReadPath(url, path, sizeof path))
      return VM_Error("Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or included file.");
    std::string full = path;
    // The target needs an absolute path, so a relative one is put behind the working directory:
    // "data/a.txt" in "/game" becomes "/game/data/a.txt". If getcwd fails, the path stays
    // relative.
    if (full[0] != '/') {
      char cwd[kLoadSavePathSize];
      if (getcwd(cwd, sizeof cwd)) full = std::string(cwd) + "/" + full;
    }
    std::string target = "file:" + full;  // "file:/" and the path after its first '/'
    // Without an openURL hook the call does nothing and raises no error.
    if (auto open = Services_Hooks().openURL) open(target.c_str());
    return;
  }
  // Only file names resolved above may become file targets; a script that passes such a URL itself
  // gets an error. The comparison ignores case, so "FILE:/a" is refused as well.
  if (IsFileURL(url)) return VM_Error("file URI protocol not support.");
  if (auto open = Services_Hooks().openURL) open(url);
}

void OpenURLArgument(RValue& result, int32_t argc, Args a) {
  // The result is set before the checks, so it is already 0 when an error is raised.
  SetReal(result, 0);
  // The kind is tested directly, so a number is refused and not turned into text.
  if (RValue_Kind(&a[0]) != VALUE_STRING) return VM_Error("Illegal argument type");
  // A string value can hold a null text, which is passed on as "".
  OpenURL(RValue_Text(&a[0]) ? RValue_Text(&a[0]) : "");
  (void)argc;
}

void F_UrlOpen(RValue& result, CInstance*, CInstance*, int32_t argc, Args a) {
  // Exactly one argument is accepted here, whereas the longer forms take one or more.
  if (argc != 1) return VM_Error("Illegal argument count");
  OpenURLArgument(result, argc, a);
}

// The other forms use their first argument only.
void F_UrlOpenExt(RValue& result, CInstance*, CInstance*, int32_t argc, Args a) {
  if (argc < 1) return VM_Error("Illegal argument count");
  OpenURLArgument(result, argc, a);
}

// A fixed answer: there is no web page whose domain could be asked for.
void F_UrlGetDomain(RValue& result, CInstance*, CInstance*, int32_t, Args) { SetText(result, "localhost"); }

// ---------------------------------------------------------------- advertising, ratings

int32_t CheckedAdSlot(Args a, int32_t i) {
  int32_t slot = KXGI32(a, i);
  // With kAdSlots at 5, slots 0 and 4 pass while -1 and 5 raise the error.
  if (slot < 0 || slot >= kAdSlots) VM_Error("Illegal advertising slot number");
  return slot;
}

// The platform's advertising and rating hooks; their answers are not the built-ins' results.
void F_RuvoEnableAds(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  // Five arguments are declared in the table, but only the first two are read, and neither reaches
  // the hook.
  KXGI32(a, 0), KXGI32(a, 1);
  Services_Hooks().enableAds();
}
// Registered without arguments as well: then it hides slot 0.
void F_AdsDisable(RValue&, CInstance*, CInstance*, int32_t argc, Args a) {
  if (argc > 0) CheckedAdSlot(a, 0);
  Services_Hooks().disableAds();
}
void F_LeaveRating(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  // The four texts are fetched and dropped; the hook takes no arguments.
  for (int i = 0; i < 4; ++i) KXGS(a, i);
  Services_Hooks().leaveRating();
}
void F_AdsEnable(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  for (int i = 0; i < 3; ++i) KXGI32(a, i);
  Services_Hooks().enableAds();
}
void F_AdsDisplayWidth(RValue& result, CInstance*, CInstance*, int32_t, Args a) {
  // The slot is only checked. The hook is not told which one was meant, so slots 0 to 4 get the
  // same width.
  CheckedAdSlot(a, 0);
  SetReal(result, Services_Hooks().adsDisplayWidth());
}
void F_AdsDisplayHeight(RValue& result, CInstance*, CInstance*, int32_t, Args a) {
  CheckedAdSlot(a, 0);
  SetReal(result, Services_Hooks().adsDisplayHeight());
}
void F_AdsMove(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  // The slot is the third argument here, after the two coordinates, and it is checked before they
  // are read. No hook is called, so nothing moves.
  CheckedAdSlot(a, 2);
  KXGI32(a, 0), KXGI32(a, 1);
}

// ---------------------------------------------------------------- system queries

void F_GetTimer(RValue& result, CInstance*, CInstance*, int32_t, Args) { SetReal(result, (double)GetTimeMicros()); }
void F_GetPlatform(RValue& result, CInstance*, CInstance*, int32_t, Args) { SetReal(result, 6); }  // os_linux
void F_GetDevice(RValue& result, CInstance*, CInstance*, int32_t, Args) { SetReal(result, Services_Hooks().deviceType()); }
void F_CpuDetails(RValue& result, CInstance*, CInstance*, int32_t, Args) { SetReal(result, Services_Hooks().cpuDetails()); }
void F_GetConfig(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  // A game header without a configuration name answers "Default".
  SetText(result, g_GameHeader.configName ? g_GameHeader.configName : "Default");
}

// Returns the id of a map that describes the system. The systemInfo hook supplies the map if there
// is one, otherwise an empty one is made; this function then adds its own keys. Nothing here
// destroys the map, so that is left to the script that receives the id.
void F_OsGetInfo(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  auto systemInfo = Services_Hooks().systemInfo;
  // The hook is called without the lock. The fallback holds it just for the creation, and the hold
  // ends with the lambda, before the device id is asked for.
  int32_t id = systemInfo ? systemInfo() : ([] {
    DsMutexHold hold;
    return DsMap_Create();
  })();
  char* udid = Host_DeviceId();
  {
    // One hold covers both the lookup and the additions, so that the map found stays valid while
    // it is being filled.
    DsMutexHold hold;
    if (CDS_Map* map = DsMap_GetById(id)) {
      // The key is left out when the id is null, empty or the placeholder text. A longer id is cut
      // to its first 2047 characters.
      if (udid && *udid && strcmp(udid, kNoDeviceId) != 0)
        DsMap_AddPair(map, "udid", std::string(udid).substr(0, kInfoTextLimit).c_str(), 0);
      // With a null text the pair carries the number 1, while the pair above carries a text and an
      // unused 0. The value is fixed and no test of the running system is made.
      DsMap_AddPair(map, "is64bit", nullptr, 1);
    }
  }
  // This comes after the map has been filled, since the id's characters are read up to that point.
  MemoryManager::Free(udid);
  SetReal(result, id);
}

void F_OsGetLanguage(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  // A missing hook and a hook that returns null both lead to "en".
  auto language = Services_Hooks().language;
  char* text = language ? language() : nullptr;
  SetText(result, text ? text : "en");
  // The hook hands over ownership of its text, so it is released here, after SetText has used it.
  // The fallback is a literal and is not what gets freed, because text itself stays null.
  MemoryManager::Free(text);
}

void F_OsGetRegion(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  char* text = Services_Hooks().region();
  // Same ownership as in F_OsGetLanguage, with "us" in place of a null answer.
  SetText(result, text ? text : "us");
  MemoryManager::Free(text);
}

void F_DpiX(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  // 0 tells the script that no resolution is known, as there is no hook to ask.
  auto dpi = Services_Hooks().dpiX;
  SetReal(result, dpi ? dpi() : 0);
}
void F_DpiY(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  auto dpi = Services_Hooks().dpiY;
  SetReal(result, dpi ? dpi() : 0);
}

void F_OsIsNetworkConnected(RValue& result, CInstance*, CInstance*, int32_t argc, Args a) {
  // The argument is optional and has no influence on the answer; it is read only when one was
  // given.
  if (argc > 0) KXGB(a, 0);
  SetReal(result, Services_Hooks().networkConnected() ? 1 : 0);
}

// Serves os_powersave_enable: the flag is read, but no power setting changes.
void F_ReadBool(RValue&, CInstance*, CInstance*, int32_t, Args a) { KXGB(a, 0); }

void F_OsLockOrientation(RValue& result, CInstance*, CInstance*, int32_t, Args a) {
  Services_Hooks().lockOrientation(BV_ToI32(KXGR(a, 0)));
  SetReal(result, 0);
}

// ---------------------------------------------------------------- the GUI and the application surface

void UpdateGUIDuringPass() {
  // During the GUI pass the bounds in use were worked out from the old settings, so they are
  // recomputed at once. Outside the pass only the stored settings change.
  if (g_InGUIPass) GUI_UpdateBounds();
}

void F_DisplaySetGuiSize(RValue& result, CInstance*, CInstance*, int32_t, Args a) {
  // Starting from a fresh GUISettings drops an earlier maximise, scale or offset, so the new size
  // does not mix with them.
  GUISettings s;
  s.width = KXGI32(a, 0);
  s.height = KXGI32(a, 1);
  g_GUISettings = s;
  UpdateGUIDuringPass();
  SetReal(result, 0);
}

void F_DisplaySetGuiMaximise(RValue&, CInstance*, CInstance*, int32_t argc, Args a) {
  GUISettings s;
  s.maximise = true;
  // The optional arguments fill these fields in order. Two arguments set the two scales and leave
  // the offsets at their defaults; a fifth and later ones are ignored. As in F_DisplaySetGuiSize
  // the settings start fresh, so an explicit size set earlier is forgotten.
  float* given[] = {&s.xscale, &s.yscale, &s.xoffset, &s.yoffset};
  for (int32_t i = 0; i < argc && i < 4; ++i) *given[i] = KXGF(a, i);
  g_GUISettings = s;
  UpdateGUIDuringPass();
}

void F_DisplayGetGuiWidth(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  // A negative width means that no size was set, and the application surface's width answers
  // instead. A width of 0 counts as set and is returned as 0.
  SetReal(result, g_GUISettings.width >= 0 ? g_GUISettings.width : g_AppSurfaceWidth);
}
void F_DisplayGetGuiHeight(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  // The height follows the same rule on its own, independently of the width.
  SetReal(result, g_GUISettings.height >= 0 ? g_GUISettings.height : g_AppSurfaceHeight);
}

void F_MouseRawX(RValue& result, CInstance*, CInstance*, int32_t, Args a) {
  SetReal(result, Device_GetMouseRawX(KXGI32(a, 0)));
}
void F_MouseRawY(RValue& result, CInstance*, CInstance*, int32_t, Args a) {
  SetReal(result, Device_GetMouseRawY(KXGI32(a, 0)));
}

// Undefined for a device outside 0..9.
template <bool kY>
void F_DeviceMouseToGui(RValue& result, CInstance*, CInstance*, int32_t, Args a) {
  // One template serves both axes, with kY choosing the coordinate to return. Both raw coordinates
  // are needed either way, because the GUI transform may mix x and y.
  int32_t device = KXGI32(a, 0);
  // Leaving before SetReal is what keeps the result undefined for such a device.
  if (device < 0 || device >= kMouseDevices) return;
  float x, y;
  MapWindowToGUI((float)Device_GetMouseRawX(device), (float)Device_GetMouseRawY(device), &x, &y);
  // Rounds towards minus infinity, not towards zero: 12.7 gives 12 and -0.5 gives -1, so points
  // just left of or above the GUI's origin do not fall on 0.
  SetReal(result, floorf(kY ? y : x));
}

void F_VllReleaseMode(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  // The sense is reversed, since the script asks for release mode and the hook takes checked mode:
  // 0 gives true and 1 gives false. Exactly 0.5 counts as release mode.
  bool checked = KXGR(a, 0) < 0.5;
  if (auto set = Services_Hooks().setCheckedMode) set(checked);
}

// Sets just the drawing flag; whether the surface is enabled is a separate state, changed through
// AppSurface_SetEnabled below. In both, a value has to be above 0.5 to count as true.
void F_AppSurfaceDrawEnable(RValue&, CInstance*, CInstance*, int32_t, Args a) { g_AppSurfaceDraw = KXGR(a, 0) > 0.5; }
void F_AppSurfaceEnable(RValue&, CInstance*, CInstance*, int32_t, Args a) { AppSurface_SetEnabled(KXGR(a, 0) > 0.5); }
void F_AppSurfaceIsEnabled(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  SetReal(result, g_AppSurfaceEnabled ? 1 : 0);
}

void F_ApplicationGetPosition(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  int32_t left, top, right, bottom;
  Window_GetAppSurfaceRect(&left, &top, &right, &bottom);
  // Scripts get the four edges in this order, so the last two are the right and bottom positions
  // and not a width and height. For a 640 by 480 surface at (10, 20) they would be 650 and 500.
  const double edges[] = {(double)left, (double)top, (double)right, (double)bottom};
  ReturnRealArray(result, 4, edges);
}

// ---------------------------------------------------------------- social stubs, devices, pause

void F_MapLeaderboard(RValue&, CInstance*, CInstance*, int32_t argc, Args a) {
  KXGS(a, 0), KXGS(a, 1);
  // The third argument is read only when exactly three were passed, so a call with two stays
  // within its arguments.
  if (argc == 3) KXGI32(a, 2);
}
void F_AcceptChallenge(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  // Starts as null so that a hook that writes nothing yields "". A text that the hook does store
  // becomes this function's to free.
  char* text = nullptr;
  Services_Hooks().acceptChallenge(&text);
  SetText(result, text ? text : "");
  MemoryManager::Free(text);
}
void F_LoginStatus(RValue& result, CInstance*, CInstance*, int32_t, Args) { SetReal(result, Services_Hooks().loginStatus()); }
void F_SendResult(RValue&, CInstance*, CInstance*, int32_t, Args a) { KXGI32(a, 0), KXGS(a, 1); }
void F_Tilt(RValue& result, CInstance*, CInstance*, int32_t, Args) { SetReal(result, 0); }  // nothing tilts here
void F_IsKeypadOpen(RValue& result, CInstance*, CInstance*, int32_t, Args) { SetReal(result, 0); }
void F_OsIsPaused(RValue& result, CInstance*, CInstance*, int32_t, Args) { SetReal(result, Pause_IsPaused() ? 1 : 0); }
// The answer is fixed and no window is asked. Focus changes reach scripts through os_is_paused
// instead.
void F_WindowHasFocus(RValue& result, CInstance*, CInstance*, int32_t, Args) { SetReal(result, 1); }
void F_StubString(RValue& result, CInstance*, CInstance*, int32_t, Args) { SetText(result, ""); }

// ---------------------------------------------------------------- Windows Phone tiles

struct TileUsage {
  // The script name, which kWinphoneRows also uses for its row.
  const char* name;
  // The line logged when the call does not have exactly one string argument.
  const char* usage;
};

// The index in this table is the template argument of F_WinphoneTile, and kWinphoneRows lists each
// index from 0 to 11 by hand. A new entry therefore needs its own row there, or scripts cannot
// call it.
const TileUsage kTiles[] = {
    {"winphone_tile_title", "incorrect arguments to winphone_tile_title( title )\n"},
    {"winphone_tile_back_title", "incorrect arguments to winphone_tile_back_title( title )\n"},
    {"winphone_tile_back_content", "incorrect arguments to winphone_tile_back_content( content )\n"},
    {"winphone_tile_back_content_wide", "incorrect arguments to winphone_tile_back_content_wide( content )\n"},
    {"winphone_tile_front_image", "incorrect arguments to winphone_tile_front_image( filename )\n"},
    {"winphone_tile_front_image_small", "incorrect arguments to winphone_tile_front_image_small( filename )\n"},
    {"winphone_tile_front_image_wide", "incorrect arguments to winphone_tile_front_image_wide( filename )\n"},
    {"winphone_tile_back_image", "incorrect arguments to winphone_tile_back_image( filename )\n"},
    {"winphone_tile_back_image_wide", "incorrect arguments to winphone_tile_back_image_wide( filename )\n"},
    {"winphone_tile_icon_image", "incorrect arguments to winphone_tile_icon_image( filename )\n"},
    {"winphone_tile_small_icon_image", "incorrect arguments to winphone_tile_small_icon_image( filename )\n"},
    {"winphone_tile_small_background_image",
     "incorrect arguments to winphone_tile_small_background_image( filename )\n"},
};

// A built-in is not told the name it was called by, so each tile gets its own instance, which
// finds its usage text by index.
template <int kTile>
void F_WinphoneTile(RValue& result, CInstance*, CInstance*, int32_t argc, Args a) {
  SetReal(result, 0);
  // The count is tested first, so the argument is not touched when there is none. Wrong arguments
  // only change the logged line: no error is raised, and the result is 0 either way.
  bool oneString = argc == 1 && RValue_Kind(&a[0]) == VALUE_STRING;
  g_pReleaseConsole->Output("%s", oneString ? kNotSupported : kTiles[kTile].usage);
}

// Logs the notice whatever the arguments are and leaves the result alone, unlike
// F_WinphoneWideContent, which also answers 0.
void F_WinphoneNotSupported(RValue&, CInstance*, CInstance*, int32_t, Args) {
  g_pReleaseConsole->Output("%s", kNotSupported);
}
void F_WinphoneWideContent(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  g_pReleaseConsole->Output("%s", kNotSupported);
  SetReal(result, 0);
}

constexpr int32_t kMostTileImages = 9;

void F_WinphoneCycleImages(RValue& result, CInstance*, CInstance*, int32_t argc, Args a) {
  SetReal(result, 0);
  // One to nine file names are accepted, and only the first is checked for being a string. Calls
  // with 0 or 10 arguments go on to the usage line and the error.
  if (argc >= 1 && argc <= kMostTileImages && RValue_Kind(&a[0]) == VALUE_STRING) {
    g_pReleaseConsole->Output("%s", kNotSupported);
    return;
  }
  g_pReleaseConsole->Output("incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to filename9 )\n");
  VM_Error("Illegal argument count");
}

// ---------------------------------------------------------------- the table

const BuiltinRow kVirtualKeyRows[] = {
    {"Ruvo_AddVirtualKey", F_VirtualKeyAdd, 5},       {"virtual_key_add", F_VirtualKeyAdd, 5},
    {"Ruvo_DeleteVirtualKey", F_VirtualKeyDelete, 1}, {"virtual_key_delete", F_VirtualKeyDelete, 1},
    {"Ruvo_ShowVirtualKey", F_VirtualKeyShow, 1},     {"virtual_key_show", F_VirtualKeyShow, 1},
    {"Ruvo_HideVirtualKey", F_VirtualKeyHide, 1},     {"virtual_key_hide", F_VirtualKeyHide, 1},
};

// Each row gives a script name, its function and its argument count. Many functions stand under
// two names, so changing one changes both. The counts can differ between such names: F_AdsDisable
// is listed with 1 and with 0, and F_UrlOpenExt with 2 and with 3, which is why those functions
// look at argc.
const BuiltinRow kServiceRows[] = {
    {"Ruvo_OpenURL", F_UrlOpen, 1},
    {"url_open", F_UrlOpen, 1},
    {"Ruvo_OpenURL_ext", F_UrlOpenExt, 2},
    {"url_open_ext", F_UrlOpenExt, 2},
    {"Ruvo_OpenURL_full", F_UrlOpenExt, 3},
    {"url_open_full", F_UrlOpenExt, 3},
    {"url_get_domain", F_UrlGetDomain, 1},
    {"Ruvo_EnableAds", F_RuvoEnableAds, 5},
    {"ads_disable", F_AdsDisable, 1},
    {"Ruvo_DisableAds", F_AdsDisable, 0},
    {"Ruvo_LeaveRating", F_LeaveRating, 4},
    {"shop_leave_rating", F_LeaveRating, 4},
    {"ads_enable", F_AdsEnable, 3},
    {"ads_event", F_ReadString, 1},
    {"ads_event_preload", F_ReadString, 1},
    {"ads_get_display_width", F_AdsDisplayWidth, 1},
    {"ads_get_display_height", F_AdsDisplayHeight, 1},
    {"ads_move", F_AdsMove, 3},
    {"ads_interstitial_available", F_Zero, 0},
    {"ads_interstitial_display", F_Zero, 0},
    {"ads_engagement_available", F_Zero, 1},
    {"ads_engagement_active", F_Zero, 1},
    {"ads_engagement_launch", Builtin_DoNothing, 1},
    {"ads_set_reward_callback", Builtin_DoNothing, 1},
    {"ads_setup", F_ReadString, 2},
    {"clickable_add", Builtin_DoNothing, 6},
    {"clickable_add_ext", Builtin_DoNothing, 8},
    {"clickable_change", Builtin_DoNothing, 4},
    {"clickable_change_ext", Builtin_DoNothing, 5},
    {"clickable_delete", Builtin_DoNothing, 1},
    {"clickable_exists", Builtin_DoNothing, 1},
    {"clickable_set_style", Builtin_DoNothing, 2},
    {"Ruvo_GetTimer", F_GetTimer, 0},
    {"get_timer", F_GetTimer, 0},
    {"Ruvo_GetPlatform", F_GetPlatform, 0},
    {"Ruvo_GetDevice", F_GetDevice, 0},
    {"Ruvo_GetCPUDetails", F_CpuDetails, 0},
    {"Ruvo_GetConfig", F_GetConfig, 0},
    {"os_get_config", F_GetConfig, 0},
    {"os_get_info", F_OsGetInfo, 0},
    {"os_get_language", F_OsGetLanguage, 0},
    {"os_get_region", F_OsGetRegion, 0},
    {"os_request_permission", F_Zero, 1},
    {"os_check_permission", F_Zero, 1},
    {"code_is_compiled", F_Zero, 0},
    {"display_get_dpi_x", F_DpiX, 0},
    {"display_get_dpi_y", F_DpiY, 0},
    {"display_set_gui_size", F_DisplaySetGuiSize, 2},
    {"display_set_gui_maximise", F_DisplaySetGuiMaximise, 2},
    {"display_set_gui_maximize", F_DisplaySetGuiMaximise, 2},
    {"display_get_gui_width", F_DisplayGetGuiWidth, 0},
    {"display_get_gui_height", F_DisplayGetGuiHeight, 0},
    {"Ruvo_OF_StartDashboard", Builtin_DoNothing, 0},
    {"openfeint_start", Builtin_DoNothing, 0},
    {"Ruvo_OF_AddAchievement", F_ReadTwoStrings, 2},
    {"achievement_map_achievement", F_ReadTwoStrings, 2},
    {"Ruvo_OF_AddLeaderboard", F_MapLeaderboard, 3},
    {"achievement_map_leaderboard", F_MapLeaderboard, 3},
    {"Ruvo_OF_SendChallenge", F_ReadThreeStrings, 3},
    {"openfeint_send_challenge", F_ReadThreeStrings, 3},
    {"Ruvo_OF_SendInvite", F_ReadString, 1},
    {"openfeint_send_invite", F_ReadString, 1},
    {"Ruvo_OF_SendSocial", F_ReadThreeStrings, 3},
    {"openfeint_send_social", F_ReadThreeStrings, 3},
    {"Ruvo_OF_SetURL", F_ReadString, 1},
    {"openfeint_set_url", F_ReadString, 1},
    {"Ruvo_OF_AcceptChallenge", F_AcceptChallenge, 0},
    {"openfeint_accept_challenge", F_AcceptChallenge, 0},
    {"Ruvo_OF_IsOnline", F_LoginStatus, 0},
    {"achievement_login_status", F_LoginStatus, 0},
    {"Ruvo_OF_SendChallengeResult", F_SendResult, 2},
    {"openfeint_send_result", F_SendResult, 2},
    {"Ruvo_MouseCheckButton", F_DeviceMouseCheckButton, 2},
    {"device_mouse_check_button", F_DeviceMouseCheckButton, 2},
    {"Ruvo_MouseCheckButtonPressed", F_DeviceMouseCheckButtonPressed, 2},
    {"device_mouse_check_button_pressed", F_DeviceMouseCheckButtonPressed, 2},
    {"Ruvo_MouseCheckButtonReleased", F_DeviceMouseCheckButtonReleased, 2},
    {"device_mouse_check_button_released", F_DeviceMouseCheckButtonReleased, 2},
    {"Ruvo_MouseX", F_DeviceMouseX, 1},
    {"device_mouse_x", F_DeviceMouseX, 1},
    {"Ruvo_MouseY", F_DeviceMouseY, 1},
    {"device_mouse_y", F_DeviceMouseY, 1},
    {"Ruvo_MouseXRaw", F_MouseRawX, 1},
    {"device_mouse_raw_x", F_MouseRawX, 1},
    {"Ruvo_MouseYRaw", F_MouseRawY, 1},
    {"device_mouse_raw_y", F_MouseRawY, 1},
    {"device_mouse_x_to_gui", F_DeviceMouseToGui<false>, 1},
    {"device_mouse_y_to_gui", F_DeviceMouseToGui<true>, 1},
    {"Ruvo_GetTiltX", F_Tilt, 0},
    {"device_get_tilt_x", F_Tilt, 0},
    {"Ruvo_GetTiltY", F_Tilt, 0},
    {"device_get_tilt_y", F_Tilt, 0},
    {"Ruvo_GetTiltZ", F_Tilt, 0},
    {"device_get_tilt_z", F_Tilt, 0},
    {"Ruvo_IsKeypadOpen", F_IsKeypadOpen, 0},
    {"device_is_keypad_open", F_IsKeypadOpen, 0},
    {"os_is_paused", F_OsIsPaused, 0},
    {"window_has_focus", F_WindowHasFocus, 0},
};

// os_is_network_connected is listed with 0 arguments although its function also copes with one.
const BuiltinRow kSystemRows[] = {
    {"os_is_network_connected", F_OsIsNetworkConnected, 0},
    {"os_powersave_enable", F_ReadBool, 1},
    {"os_lock_orientation", F_OsLockOrientation, 1},
};

// The index appears twice in each tile entry, for the name and for the template, and the two must
// agree or a tile would log another tile's usage text. The -1 of winphone_tile_cycle_images stands
// in place of a fixed count, so that function checks the number itself.
const BuiltinRow kWinphoneRows[] = {
    {kTiles[0].name, F_WinphoneTile<0>, 1},   {kTiles[1].name, F_WinphoneTile<1>, 1},
    {kTiles[2].name, F_WinphoneTile<2>, 1},   {kTiles[3].name, F_WinphoneTile<3>, 1},
    {kTiles[4].name, F_WinphoneTile<4>, 1},   {kTiles[5].name, F_WinphoneTile<5>, 1},
    {kTiles[6].name, F_WinphoneTile<6>, 1},   {kTiles[7].name, F_WinphoneTile<7>, 1},
    {kTiles[8].name, F_WinphoneTile<8>, 1},   {kTiles[9].name, F_WinphoneTile<9>, 1},
    {kTiles[10].name, F_WinphoneTile<10>, 1}, {kTiles[11].name, F_WinphoneTile<11>, 1},
    {"winphone_tile_count", F_WinphoneNotSupported, 1},
    {"winphone_tile_background_color", F_WinphoneNotSupported, 1},
    {"winphone_tile_background_colour", F_WinphoneNotSupported, 1},
    {"winphone_tile_wide_content", F_WinphoneWideContent, 2},
    {"winphone_tile_cycle_images", F_WinphoneCycleImages, -1},
    {"vll_release_mode", F_VllReleaseMode, 1},
    {"application_surface_draw_enable", F_AppSurfaceDrawEnable, 1},
    {"application_surface_enable", F_AppSurfaceEnable, 1},
    {"application_surface_is_enabled", F_AppSurfaceIsEnabled, 0},
    {"application_get_position", F_ApplicationGetPosition, 0},
    {"extension_stubfunc_real", F_Zero, 0},
    {"extension_stubfunc_string", F_StubString, 0},
};

}  // namespace

void Ruvo_RegisterBuiltins() {
  // The queue is set up here because Platform_Update ticks it each frame afterwards.
  AchievementQueue_Init();
  ScriptCallbacks_Init();
  // The counterpart of Platform_Shutdown, which writes the achievement cache back.
  AchievementCache_Load();
  Achievements_SetAvailable(false);  // this platform's achievement layer has no service
  BuiltinTable_AddRows(kVirtualKeyRows);
  Achievements_AddBuiltins();
  CloudAnalytics_AddCloudBuiltins();
  BuiltinTable_AddRows(kServiceRows);
  // This table is defined in the digest source, and its declared size of 8 comes from the header.
  BuiltinTable_AddRows(kDigestBuiltins);
  BuiltinTable_AddRows(kSystemRows);
  CloudAnalytics_AddAnalyticsBuiltins();
  BuiltinTable_AddRows(kWinphoneRows);
  ConsolePlatform_RegisterBuiltins();
  // The function is handed over as a callback for later use and is not run at this point.
  FunctionId_SetLateBinder(ConsolePlatform_BindUnknown);
  JS_RegisterHelperBuiltins();
}
