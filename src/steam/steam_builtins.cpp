/*
 * Connects the script's steam_* functions to the Steam back ends. Each built-in reads its
 * arguments with the KXG accessors inside a lambda and hands it to one of the Answer helpers,
 * which call it only while Steam is on and otherwise store a fixed value; a few built-ins make
 * that test themselves. The table near the end pairs script names with functions and argument
 * counts, and Steam_RegisterBuiltins starts Steam and adds the table. No state is kept here:
 * whether Steam is on is asked again at each call.
 */
#include "steam/steam_builtins.h"

#include <string>

#include "steam/steam.h"
#include "steam/steam_friends.h"
#include "steam/steam_leaderboards.h"
#include "steam/steam_remote_storage.h"
#include "steam/steam_ugc.h"
#include "steam/steam_userstats.h"
#include "value/args.h"
#include "value/builtin_return.h"
#include "value/builtin_table.h"

namespace {

using Args = RValue*;

// Stands in for the buffer id when a score is uploaded without a buffer attached.
constexpr int32_t kNoBuffer = -1;

// Null from a back end becomes an empty string here, so the text built-ins need no null check of
// their own.
void Text(RValue& r, const char* text) { RValue_SetString(&r, text ? text : ""); }

// Releases whatever r held before the integer goes in, so an earlier string or other counted value
// is not left behind.
void Int64(RValue& r, int64_t value) {
  RValue_Release(&r);
  RValue_SetInt64(&r, value);
}

// The back end's answer while Steam is on; the real `off` while it is not (the arguments are
// then left unread).
template <class F>
void Answer(RValue& r, F backEnd, double off = -1) {
  // The result is widened to a double, so true reaches the script as 1 and false as 0. A double
  // holds integers exactly only up to 2^53, which is why full 64-bit ids and handles go through
  // AnswerInt64 instead.
  Return_Real(r, Steam_IsInitialised() ? (double)backEnd() : off);
}

template <class F>
void AnswerText(RValue& r, F backEnd) {
  // An off Steam and a back end that returns null look the same to the script: both give an empty
  // string.
  Text(r, Steam_IsInitialised() ? backEnd() : "");
}

// A 64-bit handle or id; the 64-bit -1 while Steam is off.
template <class F>
void AnswerInt64(RValue& r, F backEnd) {
  // The cast keeps the bit pattern, so an unsigned id with its top bit set shows as a negative
  // number but converts back unchanged. The off value has all 64 bits set.
  Int64(r, Steam_IsInitialised() ? (int64_t)backEnd() : -1);
}

// Gives each built-in the same signature, as the table's function pointers need: r takes the
// result, argc and a are the arguments. The two instances are unnamed because nothing here uses
// them, and maybe_unused quiets warnings in bodies that ignore the rest.
#define STEAM_BUILTIN(name) \
  void name([[maybe_unused]] RValue& r, CInstance*, CInstance*, [[maybe_unused]] int32_t argc, [[maybe_unused]] Args a)

// ---- overlay, user and apps ----

STEAM_BUILTIN(F_ActivateOverlay) { Answer(r, [&] { return Steam_ActivateOverlay(KXGI32(a, 0)); }); }
STEAM_BUILTIN(F_IsOverlayEnabled) { Answer(r, [] { return Steam_IsOverlayEnabled(); }); }
STEAM_BUILTIN(F_IsOverlayActivated) { Answer(r, [] { return Steam_IsOverlayActivated(); }); }
// With Steam on, a missing name comes back as "Unknown" from the back end; an empty string
// therefore normally means that Steam is off.
STEAM_BUILTIN(F_GetPersonaName) { AnswerText(r, [] { return Steam_GetPersonaName(); }); }
// Does not use Answer, whose default would report -1 while Steam is off; a script testing this
// value as a condition needs a plain 0.
STEAM_BUILTIN(F_Initialised) { Return_Real(r, Steam_IsInitialised() ? 1 : 0); }
STEAM_BUILTIN(F_IsUserLoggedOn) { Answer(r, [] { return Steam_IsLoggedOn(); }); }
// Goes out as a 64-bit integer because a Steam id does not fit a double exactly; rounding it would
// name a different account.
STEAM_BUILTIN(F_GetUserSteamId) { AnswerInt64(r, [] { return Steam_GetSteamId(); }); }
// The row registers one argument for this built-in and the next, but neither reads it.
STEAM_BUILTIN(F_CurrentGameLanguage) { AnswerText(r, [] { return Steam_GetCurrentGameLanguage(); }); }
STEAM_BUILTIN(F_AvailableLanguages) { AnswerText(r, [] { return Steam_GetAvailableGameLanguages(); }); }
// The overlay calls for a page, a user or the store answer 0 while Steam is off, unlike
// F_ActivateOverlay, which answers -1.
STEAM_BUILTIN(F_ActivateOverlayBrowser) { Answer(r, [&] { return Steam_ActivateOverlayToWebPage(KXGS(a, 0)); }, 0); }
STEAM_BUILTIN(F_ActivateOverlayUser) {
  Answer(r, [&] { return Steam_ActivateOverlayToUser(KXGS(a, 0), (uint64_t)KXGI64(a, 1)); }, 0);
}
STEAM_BUILTIN(F_ActivateOverlayStore) { Answer(r, [&] { return Steam_ActivateOverlayToStore(KXGI32(a, 0)); }, 0); }
// Returns a request id, not the name: the name arrives later in an asynchronous event carrying the
// same id. While Steam is off the answer is 0 and no event is posted.
STEAM_BUILTIN(F_GetUserPersonaName) { Answer(r, [&] { return Steam_GetUserPersonaName((uint64_t)KXGI64(a, 0)); }, 0); }
STEAM_BUILTIN(F_GetAppId) { Answer(r, [] { return Steam_GetAppId(); }); }
// The account id is the low 32 bits of the Steam id, small enough for a double to hold exactly.
STEAM_BUILTIN(F_GetUserAccountId) { Answer(r, [] { return Steam_GetAccountId(); }); }

// ---- cloud files and screenshots ----

STEAM_BUILTIN(F_IsCloudEnabledForApp) { Answer(r, [] { return Steam_IsCloudEnabledForApp(); }); }
STEAM_BUILTIN(F_IsCloudEnabledForAccount) { Answer(r, [] { return Steam_IsCloudEnabledForAccount(); }); }
STEAM_BUILTIN(F_FilePersisted) { Answer(r, [&] { return Steam_FilePersisted(KXGS(a, 0)); }); }
STEAM_BUILTIN(F_GetQuotaTotal) { Answer(r, [] { return Steam_GetQuotaTotal(); }); }
STEAM_BUILTIN(F_GetQuotaFree) { Answer(r, [] { return Steam_GetQuotaFree(); }); }
STEAM_BUILTIN(F_FileWrite) { Answer(r, [&] { return Steam_FileWrite(KXGS(a, 0), KXGS(a, 1), KXGI32(a, 2)); }); }
STEAM_BUILTIN(F_FileWriteFile) { Answer(r, [&] { return Steam_FileWriteFile(KXGS(a, 0), KXGS(a, 1)); }); }
STEAM_BUILTIN(F_FileRead) {
  std::string text;
  // A failed read gives the same empty string as an empty file or an off Steam, so a script that
  // must tell them apart has to ask for existence separately.
  if (!Steam_IsInitialised() || !Steam_FileRead(KXGS(a, 0), &text)) return Text(r, "");
  // Stored with an explicit length, so a zero byte inside the file does not cut the text short.
  RValue_SetStringBytes(&r, text.data(), text.size());
}
STEAM_BUILTIN(F_FileDelete) { Answer(r, [&] { return Steam_FileDelete(KXGS(a, 0)); }); }
STEAM_BUILTIN(F_FileExists) { Answer(r, [&] { return Steam_FileExists(KXGS(a, 0)); }); }
STEAM_BUILTIN(F_FileSize) { Answer(r, [&] { return Steam_FileSize(KXGS(a, 0)); }); }
STEAM_BUILTIN(F_FileShare) { Answer(r, [&] { return Steam_FileShare(KXGS(a, 0)); }); }
STEAM_BUILTIN(F_IsScreenshotRequested) { Answer(r, [] { return Steam_IsScreenshotRequested(); }); }
STEAM_BUILTIN(F_SendScreenshot) {
  Answer(r, [&] { return Steam_SendScreenshot(KXGS(a, 0), KXGI32(a, 1), KXGI32(a, 2)); });
}

// ---- stats, achievements and leaderboards ----

STEAM_BUILTIN(F_SetAchievement) { Answer(r, [&] { return Steam_SetAchievement(KXGS(a, 0)); }); }
STEAM_BUILTIN(F_GetAchievement) { Answer(r, [&] { return Steam_GetAchievement(KXGS(a, 0)); }); }
STEAM_BUILTIN(F_ClearAchievement) { Answer(r, [&] { return Steam_ClearAchievement(KXGS(a, 0)); }); }
STEAM_BUILTIN(F_SetStatInt) { Answer(r, [&] { return Steam_SetStatInt(KXGS(a, 0), KXGI32(a, 1)); }); }
STEAM_BUILTIN(F_SetStatFloat) { Answer(r, [&] { return Steam_SetStatFloat(KXGS(a, 0), KXGF(a, 1)); }); }
STEAM_BUILTIN(F_SetStatAvgRate) {
  Answer(r, [&] { return Steam_UpdateAvgRateStat(KXGS(a, 0), KXGF(a, 1), KXGR(a, 2)); });
}
// While Steam is off this gives -1, which a stat may also hold; steam_initialised tells the two
// apart.
STEAM_BUILTIN(F_GetStatInt) { Answer(r, [&] { return Steam_GetStatInt(KXGS(a, 0)); }); }
// Serves two rows of the table, steam_get_stat_float and steam_get_stat_avg_rate, because an
// average-rate stat is read back as a plain float.
STEAM_BUILTIN(F_GetStatFloat) { Answer(r, [&] { return Steam_GetStatFloat(KXGS(a, 0)); }); }
// The result stays as the interpreter preset it.
STEAM_BUILTIN(F_ResetAllStats) {
  // The flag tells the back end whether achievements are cleared too: false here, true in the next
  // built-in.
  if (Steam_IsInitialised()) Steam_ResetAllStats(false);
}
STEAM_BUILTIN(F_ResetAllStatsAchievements) {
  if (Steam_IsInitialised()) Steam_ResetAllStats(true);
}
STEAM_BUILTIN(F_StatsReady) { Answer(r, [] { return Steam_StatsReady(); }); }
STEAM_BUILTIN(F_CreateLeaderboard) {
  Answer(r, [&] { return Steam_CreateLeaderboard(KXGS(a, 0), KXGI32(a, 1), KXGI32(a, 2)); });
}
// The four upload built-ins share Steam_UploadScore and differ only in which of its last two
// parameters come from the script. This one fixes both: no buffer and a false flag.
STEAM_BUILTIN(F_UploadScore) { Answer(r, [&] { return Steam_UploadScore(KXGS(a, 0), KXGI32(a, 1), kNoBuffer, false); }); }
STEAM_BUILTIN(F_UploadScoreBuffer) {
  Answer(r, [&] { return Steam_UploadScore(KXGS(a, 0), KXGI32(a, 1), KXGId(a, 2), false); });
}
STEAM_BUILTIN(F_UploadScoreExt) {
  Answer(r, [&] { return Steam_UploadScore(KXGS(a, 0), KXGI32(a, 1), kNoBuffer, KXGB(a, 2)); });
}
// The buffer id takes index 2 here, which moves the flag to index 3; in F_UploadScoreExt the flag
// sits at index 2.
STEAM_BUILTIN(F_UploadScoreBufferExt) {
  Answer(r, [&] { return Steam_UploadScore(KXGS(a, 0), KXGI32(a, 1), KXGId(a, 2), KXGB(a, 3)); });
}
STEAM_BUILTIN(F_DownloadScoresAroundUser) {
  // The second parameter selects the kind of request, using Steam's own numbering: 0 for the
  // global table, 1 for entries around the user, 2 for friends.
  Answer(r, [&] { return Steam_DownloadScores(KXGS(a, 0), 1, KXGI32(a, 1), KXGI32(a, 2)); });
}
STEAM_BUILTIN(F_DownloadScores) {
  Answer(r, [&] { return Steam_DownloadScores(KXGS(a, 0), 0, KXGI32(a, 1), KXGI32(a, 2)); });
}
// A friends request has no range, so both bounds are passed as 0 and the script supplies just the
// leaderboard name.
STEAM_BUILTIN(F_DownloadFriendsScores) { Answer(r, [&] { return Steam_DownloadScores(KXGS(a, 0), 2, 0, 0); }); }

// ---- workshop ----

uint64_t Id(Args a, int32_t i) { return (uint64_t)KXGI64(a, i); }

// Id reads a signed 64-bit argument and reinterprets it as unsigned, the reverse of the cast in
// AnswerInt64, so ids and handles survive a round trip through the script bit for bit.
STEAM_BUILTIN(F_UGCDownload) { Answer(r, [&] { return UGC_Download(Id(a, 0), KXGS(a, 1)); }); }
STEAM_BUILTIN(F_UGCCreateItem) { Answer(r, [&] { return UGC_CreateItem(KXGU32(a, 0), KXGI32(a, 1)); }); }
// Undefined while Steam is off.
STEAM_BUILTIN(F_UGCStartItemUpdate) {
  // Opens an item edit. The handle it returns is what the item setters, the submit call and the
  // progress query below take as their first argument, so it must be a 64-bit integer and not a
  // real.
  if (Steam_IsInitialised()) Int64(r, (int64_t)UGC_StartItemUpdate(KXGU32(a, 0), Id(a, 1)));
}
STEAM_BUILTIN(F_UGCSetItemTitle) { Answer(r, [&] { return UGC_SetItemTitle(Id(a, 0), KXGS(a, 1)); }); }
STEAM_BUILTIN(F_UGCSetItemDescription) { Answer(r, [&] { return UGC_SetItemDescription(Id(a, 0), KXGS(a, 1)); }); }
STEAM_BUILTIN(F_UGCSetItemVisibility) { Answer(r, [&] { return UGC_SetItemVisibility(Id(a, 0), KXGI32(a, 1)); }); }
STEAM_BUILTIN(F_UGCSetItemTags) {
  // The tags value is passed on unconverted, so the back end sees the script value itself. argc is
  // tested before the address of a[1] is taken, and null tells the back end that no tags were
  // given.
  Answer(r, [&] { return UGC_SetItemTags(Id(a, 0), argc > 1 ? &a[1] : nullptr); });
}
STEAM_BUILTIN(F_UGCSetItemContent) { Answer(r, [&] { return UGC_SetItemContent(Id(a, 0), KXGS(a, 1)); }); }
STEAM_BUILTIN(F_UGCSetItemPreview) { Answer(r, [&] { return UGC_SetItemPreview(Id(a, 0), KXGS(a, 1)); }); }
// Last step of an item edit: start the update, set the fields to change, then submit with the same
// handle.
STEAM_BUILTIN(F_UGCSubmitItemUpdate) { Answer(r, [&] { return UGC_SubmitItemUpdate(Id(a, 0), KXGS(a, 1)); }); }
// Registered for one argument: a second one, when given, names the map to fill.
STEAM_BUILTIN(F_UGCGetItemUpdateProgress) {
  // Without a second argument a[1] must not be read, so -1 is passed as the map id instead.
  Answer(r, [&] { return UGC_GetItemUpdateProgress(Id(a, 0), argc > 1 ? KXGI32(a, 1) : -1); });
}
STEAM_BUILTIN(F_UGCSubscribeItem) { Answer(r, [&] { return UGC_SubscribeItem(Id(a, 0)); }); }
STEAM_BUILTIN(F_UGCUnsubscribeItem) { Answer(r, [&] { return UGC_UnsubscribeItem(Id(a, 0)); }); }
STEAM_BUILTIN(F_UGCNumSubscribedItems) { Answer(r, [] { return UGC_NumSubscribedItems(); }); }
STEAM_BUILTIN(F_UGCGetSubscribedItems) { Answer(r, [&] { return UGC_GetSubscribedItems(KXGI32(a, 0)); }); }
STEAM_BUILTIN(F_UGCGetItemInstallInfo) { Answer(r, [&] { return UGC_GetItemInstallInfo(Id(a, 0), KXGI32(a, 1)); }); }
STEAM_BUILTIN(F_UGCGetItemUpdateInfo) { Answer(r, [&] { return UGC_GetItemUpdateInfo(Id(a, 0), KXGI32(a, 1)); }); }
STEAM_BUILTIN(F_UGCRequestItemDetails) {
  Answer(r, [&] { return UGC_RequestItemDetails(Id(a, 0), KXGU32(a, 1)); });
}
// First step of a query: the handle returned here goes to the query setters and finally to
// F_UGCSendQuery. A script can check for -1, the answer while Steam is off.
STEAM_BUILTIN(F_UGCCreateQueryUser) {
  AnswerInt64(r, [&] { return UGC_CreateQueryUser(KXGI32(a, 0), KXGI32(a, 1), KXGI32(a, 2), KXGU32(a, 3)); });
}
STEAM_BUILTIN(F_UGCCreateQueryUserEx) {
  AnswerInt64(r, [&] {
    // Indices 0 to 6 are read without looking at argc, so the table row must go on demanding seven
    // arguments.
    return UGC_CreateQueryUserEx(KXGI32(a, 0), KXGI32(a, 1), KXGI32(a, 2), KXGU32(a, 3), KXGU32(a, 4), KXGU32(a, 5),
                                 KXGU32(a, 6));
  });
}
STEAM_BUILTIN(F_UGCCreateQueryAll) {
  AnswerInt64(r, [&] { return UGC_CreateQueryAll(KXGI32(a, 0), KXGI32(a, 1), KXGU32(a, 2)); });
}
STEAM_BUILTIN(F_UGCCreateQueryAllEx) {
  // Like F_UGCCreateQueryUserEx this trusts the row's count, here five for indices 0 to 4.
  AnswerInt64(r, [&] { return UGC_CreateQueryAllEx(KXGI32(a, 0), KXGI32(a, 1), KXGU32(a, 2), KXGU32(a, 3), KXGU32(a, 4)); });
}
STEAM_BUILTIN(F_UGCQuerySetCloudFilenameFilter) {
  // This and the other query setters need the handle from a create call and belong before the
  // send, since they shape the request that is sent.
  Answer(r, [&] { return UGC_QuerySetCloudFileNameFilter(Id(a, 0), KXGS(a, 1)); });
}
STEAM_BUILTIN(F_UGCQuerySetMatchAnyTag) { Answer(r, [&] { return UGC_QuerySetMatchAnyTag(Id(a, 0), KXGB(a, 1)); }); }
STEAM_BUILTIN(F_UGCQuerySetSearchText) { Answer(r, [&] { return UGC_QuerySetSearchText(Id(a, 0), KXGS(a, 1)); }); }
STEAM_BUILTIN(F_UGCQuerySetRankedByTrendDays) {
  Answer(r, [&] { return UGC_QuerySetRankedByTrendDays(Id(a, 0), KXGU32(a, 1)); });
}
STEAM_BUILTIN(F_UGCQueryAddRequiredTag) { Answer(r, [&] { return UGC_QueryAddRequiredTag(Id(a, 0), KXGS(a, 1)); }); }
STEAM_BUILTIN(F_UGCQueryAddExcludedTag) { Answer(r, [&] { return UGC_QueryAddExcludedTag(Id(a, 0), KXGS(a, 1)); }); }
STEAM_BUILTIN(F_UGCQuerySetReturnLongDescription) {
  Answer(r, [&] { return UGC_QuerySetReturnLongDescription(Id(a, 0), KXGB(a, 1)); });
}
STEAM_BUILTIN(F_UGCQuerySetReturnTotalOnly) {
  Answer(r, [&] { return UGC_QuerySetReturnTotalOnly(Id(a, 0), KXGB(a, 1)); });
}
STEAM_BUILTIN(F_UGCQuerySetAllowCachedResponse) {
  Answer(r, [&] { return UGC_QuerySetAllowCachedResponse(Id(a, 0), KXGU32(a, 1)); });
}
// Ends the chain of create, set and send. Unlike the create calls, its result is returned as a
// real.
STEAM_BUILTIN(F_UGCSendQuery) { Answer(r, [&] { return UGC_SendQuery(Id(a, 0)); }); }

#undef STEAM_BUILTIN

// Each row holds the script name, the function and its argument count. The count must cover the
// highest index the function reads without testing argc: F_UploadScoreBufferExt reads a[3], so its
// row says 4. Changing a function's arguments means changing its row as well.
const BuiltinRow kSteamRows[] = {
    {"steam_activate_overlay", F_ActivateOverlay, 1},
    {"steam_is_overlay_enabled", F_IsOverlayEnabled, 0},
    {"steam_is_overlay_activated", F_IsOverlayActivated, 0},
    {"steam_get_persona_name", F_GetPersonaName, 0},
    {"steam_initialised", F_Initialised, 0},
    {"steam_is_cloud_enabled_for_app", F_IsCloudEnabledForApp, 0},
    {"steam_is_cloud_enabled_for_account", F_IsCloudEnabledForAccount, 0},
    {"steam_file_persisted", F_FilePersisted, 1},
    {"steam_get_quota_total", F_GetQuotaTotal, 0},
    {"steam_get_quota_free", F_GetQuotaFree, 0},
    {"steam_file_write", F_FileWrite, 3},
    {"steam_file_write_file", F_FileWriteFile, 2},
    {"steam_file_read", F_FileRead, 1},
    {"steam_file_delete", F_FileDelete, 1},
    {"steam_file_exists", F_FileExists, 1},
    {"steam_file_size", F_FileSize, 1},
    {"steam_file_share", F_FileShare, 1},
    {"steam_is_screenshot_requested", F_IsScreenshotRequested, 0},
    {"steam_send_screenshot", F_SendScreenshot, 3},
    {"steam_is_user_logged_on", F_IsUserLoggedOn, 0},
    {"steam_get_user_steam_id", F_GetUserSteamId, 0},
    {"steam_current_game_language", F_CurrentGameLanguage, 1},
    {"steam_available_languages", F_AvailableLanguages, 1},
    {"steam_activate_overlay_browser", F_ActivateOverlayBrowser, 1},
    {"steam_activate_overlay_user", F_ActivateOverlayUser, 2},
    {"steam_activate_overlay_store", F_ActivateOverlayStore, 1},
    {"steam_get_user_persona_name", F_GetUserPersonaName, 1},
    {"steam_set_achievement", F_SetAchievement, 1},
    {"steam_get_achievement", F_GetAchievement, 1},
    {"steam_clear_achievement", F_ClearAchievement, 1},
    {"steam_set_stat_int", F_SetStatInt, 2},
    {"steam_set_stat_float", F_SetStatFloat, 2},
    {"steam_set_stat_avg_rate", F_SetStatAvgRate, 3},
    {"steam_get_stat_int", F_GetStatInt, 1},
    {"steam_get_stat_float", F_GetStatFloat, 1},
    {"steam_get_stat_avg_rate", F_GetStatFloat, 1},
    {"steam_reset_all_stats", F_ResetAllStats, 0},
    {"steam_reset_all_stats_achievements", F_ResetAllStatsAchievements, 0},
    {"steam_stats_ready", F_StatsReady, 0},
    {"steam_create_leaderboard", F_CreateLeaderboard, 3},
    {"steam_upload_score", F_UploadScore, 2},
    {"steam_download_scores_around_user", F_DownloadScoresAroundUser, 3},
    {"steam_download_scores", F_DownloadScores, 3},
    {"steam_download_friends_scores", F_DownloadFriendsScores, 1},
    {"steam_upload_score_buffer", F_UploadScoreBuffer, 3},
    {"steam_upload_score_ext", F_UploadScoreExt, 3},
    {"steam_upload_score_buffer_ext", F_UploadScoreBufferExt, 4},
    {"steam_get_app_id", F_GetAppId, 0},
    {"steam_get_user_account_id", F_GetUserAccountId, 0},
    {"steam_ugc_download", F_UGCDownload, 2},
    {"steam_ugc_create_item", F_UGCCreateItem, 2},
    {"steam_ugc_start_item_update", F_UGCStartItemUpdate, 2},
    {"steam_ugc_set_item_title", F_UGCSetItemTitle, 2},
    {"steam_ugc_set_item_description", F_UGCSetItemDescription, 2},
    {"steam_ugc_set_item_visibility", F_UGCSetItemVisibility, 2},
    {"steam_ugc_set_item_tags", F_UGCSetItemTags, 2},
    {"steam_ugc_set_item_content", F_UGCSetItemContent, 2},
    {"steam_ugc_set_item_preview", F_UGCSetItemPreview, 2},
    {"steam_ugc_submit_item_update", F_UGCSubmitItemUpdate, 2},
    {"steam_ugc_get_item_update_progress", F_UGCGetItemUpdateProgress, 1},
    {"steam_ugc_subscribe_item", F_UGCSubscribeItem, 1},
    {"steam_ugc_unsubscribe_item", F_UGCUnsubscribeItem, 1},
    {"steam_ugc_num_subscribed_items", F_UGCNumSubscribedItems, 0},
    {"steam_ugc_get_subscribed_items", F_UGCGetSubscribedItems, 1},
    {"steam_ugc_get_item_install_info", F_UGCGetItemInstallInfo, 2},
    {"steam_ugc_get_item_update_info", F_UGCGetItemUpdateInfo, 2},
    {"steam_ugc_request_item_details", F_UGCRequestItemDetails, 2},
    {"steam_ugc_create_query_user", F_UGCCreateQueryUser, 4},
    {"steam_ugc_create_query_user_ex", F_UGCCreateQueryUserEx, 7},
    {"steam_ugc_create_query_all", F_UGCCreateQueryAll, 3},
    {"steam_ugc_create_query_all_ex", F_UGCCreateQueryAllEx, 5},
    {"steam_ugc_query_set_cloud_filename_filter", F_UGCQuerySetCloudFilenameFilter, 2},
    {"steam_ugc_query_set_match_any_tag", F_UGCQuerySetMatchAnyTag, 2},
    {"steam_ugc_query_set_search_text", F_UGCQuerySetSearchText, 2},
    {"steam_ugc_query_set_ranked_by_trend_days", F_UGCQuerySetRankedByTrendDays, 2},
    {"steam_ugc_query_add_required_tag", F_UGCQueryAddRequiredTag, 2},
    {"steam_ugc_query_add_excluded_tag", F_UGCQueryAddExcludedTag, 2},
    {"steam_ugc_query_set_return_long_description", F_UGCQuerySetReturnLongDescription, 2},
    {"steam_ugc_query_set_return_total_only", F_UGCQuerySetReturnTotalOnly, 2},
    {"steam_ugc_query_set_allow_cached_response", F_UGCQuerySetAllowCachedResponse, 2},
    {"steam_ugc_send_query", F_UGCSendQuery, 1},
};
// Breaks the build when a row is added or lost without this number being updated, so an accidental
// deletion cannot pass unnoticed.
static_assert(sizeof kSteamRows / sizeof *kSteamRows == 81);

}  // namespace

void Steam_RegisterBuiltins() {
  // Steam_Init returns nothing and its outcome is not checked here; because the built-ins test the
  // state when called, they also follow a later start or shutdown.
  Steam_Init();
  BuiltinTable_AddRows(kSteamRows);
}
