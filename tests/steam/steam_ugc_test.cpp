// Workshop items and the steam_* built-ins in-process over the stand-in library, whose items
// live in the test's temporary folder.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "io/async_request.h"
#include "platform/save_area.h"
#include "steam/steam.h"
#include "steam/steam_builtins.h"
#include "steam/steam_lib.h"
#include "steam/steam_ugc.h"
#include "steam/standin_fixture.h"
#include "support/console_capture.h"
#include "support/posted_events.h"
#include "support/temp_dir.h"
#include "value/array.h"
#include "value/builtin_table.h"

namespace steam_ugc_test {

namespace {


// Fixture for Workshop tests: MacAppSteamInit is left to each test body, so one of them can run
// with Steam off. Requests are freed both before and after a test, so no test meets a request left
// behind by another.
class SteamWorkshopTest : public TestSupport::SteamStandinTest {
 protected:
  // setenv copies its text, so the temporary path may die at once, and the final 1 replaces any
  // value inherited from the environment. The variable has to be in place before a test body
  // starts Steam.
  void SetUp() override {
    TestSupport::SteamStandinTest::SetUp();
    setenv("STEAM_STANDIN_WORKSHOP", (m_dir + "/ws").c_str(), 1);
    AsyncRequest_FreeAll();
  }
  void TearDown() override {
    TestSupport::SteamStandinTest::TearDown();
    AsyncRequest_FreeAll();
    unsetenv("STEAM_STANDIN_WORKSHOP");
  }
  // As a member it exists before SetUp and outlives TearDown, so save paths stay redirected
  // through both.
  TestSupport::SaveAreaScope m_save{"steamugc"};
};

// Compares whole lines, closing newline included, so a longer line that merely contains the text
// is not counted.
size_t Count(const std::vector<std::string>& lines, const std::string& line) {
  return (size_t)std::count(lines.begin(), lines.end(), line);
}

// Gives the first event of that type in posting order, or null. The pointer leads into the
// caller's vector, which must stay alive and unchanged while it is used; events without an
// event_type are skipped.
const PostedEventSeen* Find(const std::vector<PostedEventSeen>& events, const std::string& type) {
  for (auto& e : events) {
    auto t = e.texts.find("event_type");
    if (t != e.texts.end() && t->second == type) return &e;
  }
  return nullptr;
}

TEST_F(SteamWorkshopTest, InstalledItemsJoinTheWhitelistOnceAndLaterOnesFollow) {
  CaptureLog log;
  MacAppSteamInit("480");
  ASSERT_TRUE(Steam_IsInitialised());
  // The id is 76561197960265728, the base of individual Steam accounts, plus account 1. The same 1
  // returns below as the queried account and as an item's owner.
  EXPECT_EQ(Count(log.lines, "Logged in steam user id 76561197960265729\n"), 1u);
  EXPECT_EQ(Count(log.lines, "Found 3 subscribed items\n"), 1u);
  for (const char* item : {"item101", "item102", "item103"}) {
    std::string folder = m_dir + "/ws/" + item;
    EXPECT_EQ(Count(log.lines, "Adding Workshop Item to whitelist: " + folder + "\n"), 1u) << item;
    UGC_WhitelistItem(101);  // covered already: not added again
    char path[kLoadSavePathSize];
    ASSERT_EQ(LoadSave_SavePath(path, sizeof path, (folder + "/Info.txt").c_str()), 0);
    EXPECT_EQ(std::string(path), folder + "/Info.txt") << "a whitelisted name is used unchanged";
  }
  // Asked again after the loop because UGC_WhitelistItem(101) has now run three times, while the
  // check inside the first pass came before the first of those calls.
  EXPECT_EQ(Count(log.lines, "Adding Workshop Item to whitelist: " + m_dir + "/ws/item101\n"), 1u);

  // A legacy item's path names its file: the folder holding it is let through.
  int32_t map = DsMap_Create();
  EXPECT_EQ(UGC_GetItemInstallInfo(104, map), 1);
  // The folder is cut from the file's path and keeps its closing slash, unlike the folders of the
  // ordinary items above.
  EXPECT_EQ(Count(log.lines, "Adding Workshop Item to whitelist: " + m_dir + "/ws/legacy104/\n"), 1u);
  EXPECT_TRUE(FileWhitelist_MatchFolder(g_FileWhitelist, (m_dir + "/ws/legacy104/legacy.bin").c_str()));
  // An item reporting no folder would let every name through: nothing is added.
  log.lines.clear();
  // With -1 there is no map to fill, yet the call still answers 1. The empty log therefore comes
  // from the missing folder and not from a failed lookup.
  EXPECT_EQ(UGC_GetItemInstallInfo(108, -1), 1);
  EXPECT_EQ(UGC_GetItemInstallInfo(109, -1), 1);
  EXPECT_TRUE(log.lines.empty());
  EXPECT_FALSE(FileWhitelist_Match(g_FileWhitelist, "/etc/passwd"));
  DsMap_Destroy(map);

  // Item 105 is installed on the third pump, after another game's item.
  log.lines.clear();
  Steam_Update();
  Steam_Update();
  EXPECT_FALSE(FileWhitelist_MatchFolder(g_FileWhitelist, (m_dir + "/ws/item105/info.txt").c_str()));
  Steam_Update();
  // The whole log since the clear is compared, so the other game's item must have left no line
  // during the earlier pumps.
  EXPECT_EQ(log.lines, (std::vector<std::string>{"SteamUGC - an item was installed (69)\n",
                                                "Adding Workshop Item to whitelist: " + m_dir + "/ws/item105\n"}));
  EXPECT_TRUE(FileWhitelist_MatchFolder(g_FileWhitelist, (m_dir + "/ws/item105/info.txt").c_str()));
  auto subscribed = Control<void (*)(uint32_t, uint64_t)>("Standin_QueueSubscribed");
  ASSERT_TRUE(subscribed);
  // Steam was started as 480, so the subscription for 481 has to be dropped and item 8 alone may
  // post an event.
  subscribed(481, 7);
  subscribed(480, 8);
  Steam_Update();
  auto events = TakePostedEvents();
  // This is the first take in the test, so it covers all four pumps: one event for the install of
  // 105 and one for the subscription to 8.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].number, 69);
  EXPECT_EQ(events[0].texts.at("event_type"), "ugc_item_installed");
  EXPECT_EQ(events[0].numbers.at("published_file_id"), 105);
  EXPECT_EQ(events[1].texts.at("event_type"), "ugc_item_subscribed");
  EXPECT_EQ(events[1].numbers.at("published_file_id"), 8);
  EXPECT_EQ(Count(log.lines, "Steam UGC - an item was subscribed (8)\n"), 1u);

  EXPECT_EQ(Calls("SteamAPI_RegisterCallback(1321").size(), 1u);
  Steam_Shutdown();
  EXPECT_EQ(Calls("SteamAPI_UnregisterCallback(3405)").size(), 1u);
}

// Requests are all made first and must get consecutive ids; a single Steam_Update then delivers
// their answers, which are told apart by event_type and id.
TEST_F(SteamWorkshopTest, AsynchronousAnswersPostTheirEventsUnderTheirRequestIds) {
  MacAppSteamInit("480");
  ASSERT_TRUE(Steam_IsInitialised());
  // Looking at the next id does not use it up: the first request below gets this same number.
  int32_t first = AsyncRequest_NextId();
  EXPECT_EQ(UGC_CreateItem(480, 0), first);
  // Starting an update is no request. If it took an id, the submit would answer first + 2 instead
  // of first + 1.
  EXPECT_EQ(UGC_SubmitItemUpdate(UGC_StartItemUpdate(480, 101), "note"), first + 1);
  EXPECT_EQ(UGC_SubscribeItem(102), first + 2);
  EXPECT_EQ(UGC_UnsubscribeItem(666), first + 3);  // an I/O failure
  EXPECT_EQ(UGC_RequestItemDetails(101, 60), first + 4);
  EXPECT_EQ(UGC_RequestItemDetails(666, 60), first + 5);
  // Making a query takes no id either; an id is used when the query is sent. Page 1 will hold
  // results and page 2 none.
  uint64_t withResults = UGC_CreateQueryAll(0, 0, 1);
  uint64_t empty = UGC_CreateQueryUser(0, 0, 0, 2);
  EXPECT_EQ(UGC_SendQuery(withResults), first + 6);
  EXPECT_EQ(UGC_SendQuery(empty), first + 7);
  EXPECT_EQ(UGC_Download(5, "Sub/X.bin"), first + 8);
  CaptureLog log;
  EXPECT_EQ(UGC_Download(5, "../x.bin"), -1);
  EXPECT_EQ(log.lines, std::vector<std::string>{"steam_ugc_download: refused destination ../x.bin\n"});
  // Nine requests were accepted, first to first + 8, so the refused download used up no id.
  EXPECT_EQ(AsyncRequest_NextId(), first + 9);
  EXPECT_EQ(Calls("UGCDownloadToLocation(").size(), 1u);
  // The library gets the save folder's prefix and the name in lower case, while the event checked
  // at the end still carries the caller's spelling, Sub/X.bin.
  EXPECT_EQ(Calls("UGCDownloadToLocation(")[0], "UGCDownloadToLocation(5, " + std::string(GetSavePrePend()) + "sub/x.bin, 0)");
  // The caller gave three zeros and page 2. Account 1, app 480 and one more zero are added on the
  // way to the library.
  EXPECT_EQ(Calls("CreateQueryUserUGCRequest("),
            std::vector<std::string>{"CreateQueryUserUGCRequest(1, 0, 0, 0, 0, 480, 2)"});
  EXPECT_EQ(Calls("CreateQueryAllUGCRequest("), std::vector<std::string>{"CreateQueryAllUGCRequest(0, 0, 0, 480, 1)"});
  Steam_Update();

  auto events = TakePostedEvents();
  auto id = [&](const PostedEventSeen& e) { return (int32_t)e.numbers.at("id"); };
  const PostedEventSeen* e = Find(events, "ugc_create_item");
  ASSERT_TRUE(e);
  EXPECT_EQ(id(*e), first);
  EXPECT_EQ(e->numbers.at("result"), 1);
  EXPECT_EQ(e->numbers.at("legal_agreement_required"), 1);
  // Event numbers are doubles. 3 * 4294967296 + 1 = 12884901889 is far below 2^53, so it is held
  // exactly and can be compared for equality.
  EXPECT_EQ(e->numbers.at("published_file_id"), 3.0 * 4294967296.0 + 1);
  // The assignment inside ASSERT_TRUE is intended: a missing event ends the test before e is
  // dereferenced.
  ASSERT_TRUE(e = Find(events, "ugc_update_item"));
  EXPECT_EQ(id(*e), first + 1);
  // The update handle is 4294967296 + 101, so it shows that the submit used the update started for
  // item 101.
  EXPECT_EQ(Calls("SubmitItemUpdate("), std::vector<std::string>{"SubmitItemUpdate(4294967397, note)"});
  ASSERT_TRUE(e = Find(events, "ugc_subscribe_item"));
  EXPECT_EQ(e->numbers.at("published_file_id"), 102);
  // One subscription posts two events: the answer to the request, and the notice that also appears
  // for subscriptions made elsewhere.
  ASSERT_TRUE(e = Find(events, "ugc_item_subscribed"));
  ASSERT_TRUE(e = Find(events, "ugc_unsubscribe_item"));
  EXPECT_EQ(id(*e), first + 3);
  EXPECT_EQ(e->numbers.at("result"), 0) << "an I/O failure still posts its event";

  int details = 0;
  for (auto& d : events) {
    if (d.texts.count("event_type") == 0 || d.texts.at("event_type") != "ugc_item_details") continue;
    ++details;
    if (id(d) == first + 4) {
      EXPECT_EQ(d.numbers.at("result"), 1);
      EXPECT_EQ(d.numbers.at("cached_data"), 1);
      EXPECT_EQ(d.texts.at("title"), "Item 101");
      EXPECT_EQ(d.texts.at("tags"), "red,blue");
      EXPECT_EQ(d.numbers.at("account_id_owner"), 1);
      EXPECT_EQ(d.numbers.at("handle_file"), 4294967296.0 + 101);
      EXPECT_EQ(d.numbers.at("score"), 0.75);
      EXPECT_EQ(d.numbers.size() + d.texts.size(), 30u) << "id, kind, cached_data and the 27 detail keys";
    } else {
      EXPECT_EQ(id(d), first + 5);
      EXPECT_EQ(d.numbers.at("result"), 0);
      EXPECT_EQ(d.texts.count("title"), 0u);
    }
  }
  EXPECT_EQ(details, 2);

  int queries = 0;
  for (auto& q : events) {
    if (q.texts.count("event_type") == 0 || q.texts.at("event_type") != "ugc_query") continue;
    ++queries;
    // Both pages report 2 matches in total, but only page 1 has rows. For the empty page
    // results_list must be absent, not present with an empty list.
    bool full = id(q) == first + 6;
    EXPECT_EQ(q.numbers.at("num_results"), full ? 2 : 0);
    EXPECT_EQ(q.numbers.at("total_matching"), 2);
    EXPECT_EQ(q.numbers.at("ugc_query_handle"), (double)(full ? withResults : empty));
    EXPECT_EQ(q.numbers.count("results_list"), full ? 1u : 0u);
  }
  EXPECT_EQ(queries, 2);
  // The test releases no query itself: sending one hands its handle over, and it is released even
  // when the page was empty.
  EXPECT_EQ(Calls("ReleaseQueryUGCRequest(").size(), 2u);

  ASSERT_TRUE(e = Find(events, "ugc_download"));
  EXPECT_EQ(id(*e), first + 8);
  EXPECT_EQ(e->texts.at("dest_filename"), "Sub/X.bin");
  EXPECT_EQ(e->texts.at("original_filename"), std::string(260, 'n')) << "kept to the record's field";
  EXPECT_EQ(e->numbers.at("ugc_handle"), 5);
}

TEST_F(SteamWorkshopTest, TagsProgressAndItemMaps) {
  MacAppSteamInit("480");
  ASSERT_TRUE(Steam_IsInitialised());
  uint64_t update = UGC_StartItemUpdate(480, 9);
  RValue tags;
  RValue_SetUndefined(&tags);
  // An entry with text is a string and one with a null pointer is a number. Numbers are dropped,
  // so these three entries reach the library as 2 tags.
  RealOrString mixed[] = {{0, "red"}, {3, nullptr}, {0, "blue"}};
  ReturnRealOrStringArray(tags, 3, mixed);
  EXPECT_EQ(UGC_SetItemTags(update, &tags), 1);
  RealOrString numbers[] = {{1, nullptr}, {2, nullptr}};
  ReturnRealOrStringArray(tags, 2, numbers);
  // With no string left the answer is 0 and the library is not called, which is why a single
  // SetItemTags call is found below.
  EXPECT_EQ(UGC_SetItemTags(update, &tags), 0);
  RValue_Release(&tags);
  EXPECT_EQ(Calls("SetItemTags("), std::vector<std::string>{"SetItemTags(4294967305, 2: red, blue)"});

  int32_t map = DsMap_Create();
  DsMap_AddString(map, "stale", "x");
  EXPECT_EQ(UGC_GetItemUpdateProgress(update, map), 1);
  CDS_Map* m = DsMap_GetById(map);
  RValue key;
  RValue_SetUndefined(&key);
  RValue_SetString(&key, "stale");
  EXPECT_FALSE(m->Exists(&key)) << "the map is cleared first";
  RValue_Release(&key);
  EXPECT_EQ(m->Size(), 4);
  struct Case {
    uint64_t item;
    const char* status;
  } cases[] = {{9, "unknown"}, {3, "UploadingContent"}, {0, "Invalid"}, {5, "CommittingChanges"}, {6, "unknown"}};
  // The item number picks the status: 3, 0 and 5 have names here, while 9 and 6 come out as
  // unknown.
  for (const Case& c : cases) {
    EXPECT_EQ(UGC_GetItemUpdateProgress(UGC_StartItemUpdate(480, c.item), map), 1);
    // Adding never overwrites, so this shows who wrote the key: had the progress call not stored a
    // status, the lookup would find "kept".
    DsMap_AddString(map, "status_string", "kept");  // present: no change
    RValue_SetString(&key, "status_string");
    EXPECT_STREQ(RValue_Text(&m->Find(&key)->value), c.status) << c.item;
    RValue_Release(&key);
  }
  EXPECT_EQ(UGC_GetItemUpdateProgress(update, -1), 1) << "no map";

  EXPECT_EQ(UGC_GetItemUpdateInfo(107, map), 1);
  EXPECT_EQ(m->Size(), 7);
  EXPECT_EQ(UGC_GetItemInstallInfo(105, map), 0) << "not installed yet";
  // The map held 7 keys from the call before, so a lookup that answers 0 still clears it.
  EXPECT_EQ(m->Size(), 0);
  EXPECT_EQ(UGC_GetItemInstallInfo(101, map), 1);
  EXPECT_EQ(m->Size(), 3);
  // The last call is taken because item 101 was already looked up during initialisation. 512 is
  // the size of the folder buffer offered to the library.
  EXPECT_EQ(Calls("GetItemInstallInfo(101, ").back(), "GetItemInstallInfo(101, 512)");

  int32_t list = DsList_Create();
  DsList_AddInt64(list, 99);
  // The list already holds 99. A size of 3 afterwards, not 4, shows that it is emptied before the
  // items are added.
  EXPECT_EQ(UGC_GetSubscribedItems(list), 3);
  EXPECT_EQ(DsList_Get(list)->Size(), 3);
  EXPECT_EQ(UGC_GetSubscribedItems(-1), 0);
  EXPECT_EQ(UGC_NumSubscribedItems(), 3);
  DsList_Destroy(list);
  DsMap_Destroy(map);
}

TEST_F(SteamWorkshopTest, ContentAndPreviewAreLookedUpInTheSaveAreaThenTheBundle) {
  MacAppSteamInit("480");
  ASSERT_TRUE(Steam_IsInitialised());
  std::string save = GetSavePrePend();
  // With an empty prefix the names below would be relative, and the test would write into the
  // working directory.
  ASSERT_FALSE(save.empty());
  // Each name exists in one place only, so the logged path tells which of the two lookups found
  // it.
  std::filesystem::create_directories(save + "content");
  std::filesystem::create_directories(m_save.Bundle() + "/packed");
  TestSupport::WriteTextFile(save + "shot.png", "png");
  TestSupport::WriteTextFile(m_save.Bundle() + "/bundled.png", "png");
  CaptureLog log;
  EXPECT_EQ(UGC_SetItemContent(7, "content"), 1);
  EXPECT_EQ(UGC_SetItemContent(7, "packed"), 1);
  EXPECT_EQ(UGC_SetItemContent(7, "nowhere"), 0);
  EXPECT_EQ(UGC_SetItemPreview(7, "shot.png"), 1);
  EXPECT_EQ(UGC_SetItemPreview(7, "bundled.png"), 1);
  EXPECT_EQ(UGC_SetItemPreview(7, "none.png"), 0);
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "Found content directory: " + save + "content\n", "SetItemContent result=1\n",
                           "Found content directory: assets/packed\n", "SetItemContent result=1\n",
                           "ERROR:failed to find content directory nowhere\n", "found preview file: " + save + "shot.png\n",
                           "SetItemPreview result=1\n", "found preview file: assets/bundled.png\n",
                           "SetItemPreview result=1\n", "ERROR:failed to find preview file none.png\n"}));
  // Three calls were made of each kind and two reached the library: a name found nowhere answers 0
  // before that.
  EXPECT_EQ(Calls("SetItemContent(").size(), 2u);
  EXPECT_EQ(Calls("SetItemPreview(").size(), 2u);
}

// Every steam_* built-in, registered after the initialisation attempt, answers its fixed value
// while Steam is off, without reading its arguments.
TEST_F(SteamWorkshopTest, EveryBuiltinAnswersItsValueWhileSteamIsOff) {
  // Starting from an empty table makes the count of 81 and the positions 0 and 80 checked below
  // belong to the Steam built-ins alone.
  BuiltinTable_Free();
  Steam_RegisterBuiltins();
  ASSERT_FALSE(Steam_IsInitialised());
  EXPECT_EQ(BuiltinTable_Count(), 81);
  BuiltinRecord* record = nullptr;
  BuiltinRoutine routine = nullptr;
  int32_t argc = 0;
  BuiltinTable_Get(0, &record, &routine, &argc);
  EXPECT_STREQ(record->name, "steam_activate_overlay");
  BuiltinTable_Get(80, &record, &routine, &argc);
  EXPECT_STREQ(record->name, "steam_ugc_send_query");

  // Names not listed here are expected to answer a real -1. The text carries the kind as well, so
  // a 64-bit -1 ("i64 -1") is not mistaken for it.
  const std::vector<std::pair<std::string, std::string>> special = {
      {"steam_initialised", "0"},
      {"steam_get_persona_name", "\"\""},
      {"steam_file_read", "\"\""},
      {"steam_current_game_language", "\"\""},
      {"steam_available_languages", "\"\""},
      {"steam_get_user_steam_id", "i64 -1"},
      {"steam_ugc_create_query_user", "i64 -1"},
      {"steam_ugc_create_query_user_ex", "i64 -1"},
      {"steam_ugc_create_query_all", "i64 -1"},
      {"steam_ugc_create_query_all_ex", "i64 -1"},
      {"steam_activate_overlay_browser", "0"},
      {"steam_activate_overlay_user", "0"},
      {"steam_activate_overlay_store", "0"},
      {"steam_get_user_persona_name", "0"},
      {"steam_reset_all_stats", "unset"},
      {"steam_reset_all_stats_achievements", "unset"},
      {"steam_ugc_start_item_update", "unset"},
  };
  RValue args[8];
  for (RValue& a : args) {
    RValue_SetUndefined(&a);
    RValue_SetString(&a, "not a number");  // never read
  }
  for (int32_t i = 0; i < 81; ++i) {
    BuiltinTable_Get(i, &record, &routine, &argc);
    RValue result;
    // The result starts unset, so a routine that stores nothing is reported as "unset" and not
    // with the value of the previous pass.
    RValue_SetUnset(&result);
    // A negative argc in the table is passed as 0 arguments. Otherwise args must hold at least
    // argc entries, which its eight have to cover.
    routine(result, nullptr, nullptr, argc < 0 ? 0 : argc, args);
    std::string got;
    switch (RValue_Kind(&result)) {
      // The cast to int gives "-1"; std::to_string on the double would give "-1.000000" and match
      // nothing.
      case VALUE_REAL: got = std::to_string((int)result.real); break;
      case VALUE_STRING: got = "\"" + std::string(RValue_Text(&result)) + "\""; break;
      case VALUE_INT64: got = "i64 " + std::to_string(result.v64); break;
      case VALUE_UNSET: got = "unset"; break;
      default: got = "kind " + std::to_string(RValue_Kind(&result));
    }
    RValue_Release(&result);
    std::string want = "-1";
    for (auto& [name, value] : special)
      if (name == record->name) want = value;
    EXPECT_EQ(got, want) << record->name;
  }
  for (RValue& a : args) RValue_Release(&a);
  BuiltinTable_Free();
}

}  // namespace

}  // namespace steam_ugc_test
