// The Steam layer in-process over the stand-in library: its lifecycle, the interface table
// and the stats and achievements delivered through callbacks.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "test_paths.h"
#include "ds/ds_map.h"
#include "io/async_request.h"
#include "platform/checksum.h"
#include "platform/memory.h"
#include "platform/support.h"
#include "steam/steam.h"
#include "steam/steam_friends.h"
#include <json-c/json.h>

#include "buffer/buffer.h"
#include "buffer/buffer_table.h"
#include "steam/steam_leaderboards.h"
#include "steam/steam_lib.h"
#include "steam/steam_remote_storage.h"
#include "steam/steam_userstats.h"
#include "platform/save_area.h"
#include "steam/standin_fixture.h"
#include "support/console_capture.h"
#include "support/temp_dir.h"

namespace steam_test {

namespace {

const std::string kPartial = std::string(RUNNER_STEAM_STANDIN_DIR) + "-partial/libsteam_api.so";

// Adds a clean environment to the shared fixture. The switches cleared here belong to the whole
// process, and some tests leave one set when they end, so a test relies on this step and not on
// its predecessor's tidiness.
class SteamTest : public TestSupport::SteamStandinTest {
 protected:
  // Overriding SetUp replaces the base version, so it has to be called by hand. Without that call
  // there would be no temporary folder, no call log and no library path.
  void SetUp() override {
    unsetenv("STEAM_STANDIN_FAIL_INIT");
    unsetenv("STEAM_STANDIN_NULL");
    unsetenv("STEAM_STANDIN_LOGGED_OFF");
    TestSupport::SteamStandinTest::SetUp();
  }
};

// Matches whole lines, so the text has to include the trailing newline when the logged message has
// one. Use Starting when only the beginning is known.
bool Contains(const std::vector<std::string>& lines, const std::string& text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// The lines of `lines` that begin with prefix, in order.
std::vector<std::string> Starting(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> out;
  // A search position of 0 lets rfind match at the very start of the line or not at all, which
  // makes it a prefix test.
  for (auto& l : lines)
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}

// Compares the complete log of one initialisation, so adding, dropping or moving a message in the
// layer means changing the list here too. It then repeats the initialisation and shuts down,
// checking that each registered callback is matched by an unregistration.
TEST_F(SteamTest, InitialisesFillsTheTableInOrderAndShutsDown) {
  std::string exe = GetExeName();
  // The id file is expected beside the executable: a program at /a/b/run gives
  // /a/b/steam_appid.txt.
  std::string idFile = exe.substr(0, exe.rfind('/')) + "/steam_appid.txt";
  CaptureLog log;
  MacAppSteamInit("7");
  ASSERT_TRUE(Steam_IsInitialised());
  std::vector<std::string> expected = {
      "MacAppSteamInit 7\n",
      "steamfile:" + idFile + "\n",
      "Steam being initialised with appId 7\n",
      "Steam_Init\n",
      "Steam - SteamAPI_InitSafe\n",
      "Steam - SteamClient()->SetWarningMessageHook()\n",
      "standin warning\n",
      "Steam - Steam_UserStats_Init()\n",
      "Steam - Steam_RemoteStorage_Init()\n",
      "Steam - Steam_Screenshots_Init()\n",
      "Steam - Steam_Friends_Init()\n",
      "Steam - Steam_UGC_Init()\n",
      "Logged in steam user id 76561197960265729\n",
      "Found 0 subscribed items\n",
      "g_bSteamInitialised being set to true",
      "Steam_Init\n",
      "LoadSteamLib and _steamInit both ok\n",
  };
  EXPECT_EQ(log.lines, expected);
  // Other shards of this program write their ids beside it at any time: this init wrote none.
  std::ifstream written(idFile);
  // Stays empty when the file cannot be opened, so the check passes both with no file and with one
  // holding another id. The id 7 is used by no other test here, which is what lets it identify
  // this initialisation.
  std::string id;
  std::getline(written, id);
  EXPECT_NE(id, "7") << "no id file";
  std::vector<std::string> versions;
  // Keeps what lies between the first parenthesis and the line's last character. For
  // "X(SteamUser018)", 15 characters with the parenthesis at 1, it takes 15 - 1 - 2 = 12
  // characters from position 2, giving "SteamUser018".
  for (auto& l : Starting(Calls(), "GetISteam")) versions.push_back(l.substr(l.find('(') + 1, l.size() - l.find('(') - 2));
  EXPECT_EQ(versions, (std::vector<std::string>{
                          "SteamUser018", "SteamFriends015", "SteamUtils007", "SteamMatchMaking009",
                          "SteamMatchMakingServers002", "STEAMUSERSTATS_INTERFACE_VERSION011",
                          "STEAMAPPS_INTERFACE_VERSION007", "SteamNetworking005",
                          "STEAMREMOTESTORAGE_INTERFACE_VERSION013", "STEAMSCREENSHOTS_INTERFACE_VERSION002",
                          "STEAMHTTP_INTERFACE_VERSION002", "STEAMUNIFIEDMESSAGES_INTERFACE_VERSION001",
                          "SteamController003", "STEAMUGC_INTERFACE_VERSION007", "STEAMAPPLIST_INTERFACE_VERSION001",
                          "STEAMMUSIC_INTERFACE_VERSION001", "STEAMMUSICREMOTE_INTERFACE_VERSION001",
                          "STEAMHTMLSURFACE_INTERFACE_VERSION_003", "STEAMINVENTORY_INTERFACE_V001",
                          "STEAMVIDEO_INTERFACE_V001"}));
  EXPECT_FALSE(Contains(Calls(), "SteamAPI_Init()")) << "only the safe initialisation is called";
  EXPECT_EQ(Starting(Calls(), "SteamAPI_RegisterCallback").size(), 8u);

  log.lines.clear();
  // Calls() reads the log file afresh each time, so the count has to be saved before the second
  // initialisation to have something to compare with.
  size_t calls = Calls().size();
  Steam_Init();
  EXPECT_EQ(log.lines, std::vector<std::string>{"Steam already initialised\n"});
  EXPECT_EQ(Calls().size(), calls) << "a second initialisation touches nothing";

  log.lines.clear();
  Steam_Shutdown();
  EXPECT_FALSE(Steam_IsInitialised());
  // An assertion that ends the test, because the loop below indexes nine lines. The messages are
  // numbered from 1, so index 0 must be "Steam_Shutdown1".
  ASSERT_EQ(log.lines.size(), 9u);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(log.lines[i], "Steam_Shutdown" + std::to_string(i + 1) + "\n");
  EXPECT_EQ(Starting(Calls(), "SteamAPI_UnregisterCallback").size(), 8u);
  EXPECT_TRUE(Contains(Calls(), "SteamAPI_Shutdown()"));
}

// MacAppSteamInit is what supplies the app id, and it is left out here. Steam_Init then returns
// without a message, so the single logged line comes from Steam_Shutdown. A call log that was
// never created also reads as empty.
TEST_F(SteamTest, WithoutAnIdNothingHappens) {
  CaptureLog log;
  Steam_Init();
  Steam_Shutdown();
  EXPECT_EQ(log.lines, std::vector<std::string>{"Not shutting down steam as it is not initialised\n"});
  EXPECT_TRUE(Calls().empty());
}

// Each failure is logged once, leaves Steam off and is never retried.
TEST_F(SteamTest, FailuresAreLoggedOnceAndNotRetried) {
  struct Case {
    const char* library;
    const char* failInit;
    std::vector<std::string> tail;
  } cases[] = {
      {"/nonexistent/libsteam_api.so", nullptr,
       {"Failed LoadSteamLib() call: Error loading libsteam_api.so\n", "SteamInit failed: Error loading libsteam_api.so\n"}},
      {nullptr, "1",
       {"Steam - SteamAPI_InitSafe\n", "SteamAPI_InitSafe() failed\n", "Steam_Init\n",
        "SteamInit failed: Steam must be running to play this game (SteamAPI_InitSafe() failed)\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library ? c.library : "failing initialisation");
    // The layer remembers a failed attempt and refuses another, so without this reset the second
    // case would stop at "already initialised" and never reach its own failure.
    Steam_ResetForTests();
    if (c.library) Steam_SetLibraryPath(c.library);
    if (c.failInit) setenv("STEAM_STANDIN_FAIL_INIT", c.failInit, 1);
    CaptureLog log;
    MacAppSteamInit("480");
    EXPECT_FALSE(Steam_IsInitialised());
    // Guards the iterator arithmetic below: with fewer lines than the tail, end() minus its size
    // would point before the beginning.
    ASSERT_GE(log.lines.size(), c.tail.size());
    EXPECT_EQ(std::vector<std::string>(log.lines.end() - (long)c.tail.size(), log.lines.end()), c.tail);
    if (c.library) {
      EXPECT_EQ(Starting(log.lines, "Error: Failed to load libsteam_api.so: ").size(), 1u);
    }
    log.lines.clear();
    // The message says "already initialised" although Steam_IsInitialised() is false: it marks
    // that an attempt was made, not that it succeeded.
    Steam_Init();
    EXPECT_EQ(log.lines, std::vector<std::string>{"Steam already initialised\n"});
    // Both settings are undone for the next case. The second case names no library of its own and
    // depends on this path being put back.
    Steam_SetLibraryPath(TestSupport::kSteamStandin.c_str());
    unsetenv("STEAM_STANDIN_FAIL_INIT");
  }
}

// A function the library does not export costs one log line and does not stop the initialisation.
TEST_F(SteamTest, AMissingEntryPointIsLoggedOnceAndTheRestWorks) {
  Steam_SetLibraryPath(kPartial.c_str());
  CaptureLog log;
  MacAppSteamInit("480");
  EXPECT_TRUE(Steam_IsInitialised());
  auto missing = Starting(log.lines, "ERROR: Failed to find function ");
  ASSERT_EQ(missing.size(), 1u);
  // A result of 0 from find means the line begins with this text. What follows ":error " is left
  // uncompared.
  EXPECT_EQ(missing[0].find("ERROR: Failed to find function SteamAPI_UnregisterCallResult :error "), 0u);
}

TEST_F(SteamTest, ANullInterfaceStopsTheFillingAndItsUsersAnswerOff) {
  // Has to be set before the initialisation, which is when the interfaces are asked for.
  setenv("STEAM_STANDIN_NULL", "SteamUtils007", 1);
  MacAppSteamInit("480");
  ASSERT_TRUE(Steam_IsInitialised());
  // SteamUtils007 is third in the order the table is filled, after the user and friends
  // interfaces, so three requests are made and the filling ends there. Friends therefore stays
  // usable, while the user stats, which come later, stay null.
  EXPECT_EQ(Starting(Calls(), "GetISteam").size(), 3u);
  EXPECT_NE(Steam_Interface(kSteamFriends), nullptr);
  EXPECT_EQ(Steam_Interface(kSteamUtils), nullptr);
  EXPECT_EQ(Steam_Interface(kSteamUserStats), nullptr);
  EXPECT_FALSE(Contains(Calls(), "RequestCurrentStats()"));
  // With no stats interface these calls answer 0, the same as any refused change, so callers need
  // no separate check.
  EXPECT_EQ(Steam_SetAchievement("A"), 0);
  EXPECT_EQ(Steam_ResetAllStats(true), 0);
}

TEST_F(SteamTest, StatsWaitForTheirRecordAndChangesAreStoredNextFrame) {
  MacAppSteamInit("480");
  ASSERT_TRUE(Steam_IsInitialised());
  auto received = Control<void (*)(uint64_t, int32_t)>("Standin_QueueStatsReceived");
  auto storeAnswer = Control<void (*)(bool)>("Standin_SetStoreAnswer");
  ASSERT_TRUE(received && storeAnswer);
  CaptureLog log;

  // Until a stats record has been accepted, changes are refused with 0.
  EXPECT_EQ(Steam_SetAchievement("WIN"), 0);
  EXPECT_EQ(Steam_SetStatInt("kills", 3), 0);
  // Two records are queued but one line is logged: the record for 481 is passed over silently
  // because the running app is 480, and the one for 480 fails with result 2. Neither makes the
  // stats ready.
  received(481, 1);  // another game's record
  received(480, 2);
  Steam_Update();
  EXPECT_EQ(Steam_StatsReady(), 0);
  EXPECT_EQ(log.lines, std::vector<std::string>{"RequestStats - failed: 2\n"});

  // The right app with result 1 is what opens the stats, and the same calls that were refused
  // above now answer 1.
  received(480, 1);
  Steam_Update();
  EXPECT_EQ(Steam_StatsReady(), 1);
  EXPECT_EQ(Steam_SetAchievement("WIN"), 1);
  EXPECT_EQ(Steam_GetAchievement("WIN"), 1);
  EXPECT_EQ(Steam_GetAchievement("NONE"), 0);
  EXPECT_EQ(Steam_SetStatInt("kills", 3), 1);
  EXPECT_EQ(Steam_GetStatInt("kills"), 3);
  EXPECT_EQ(Steam_SetStatFloat("time", 1.5f), 1);
  EXPECT_EQ(Steam_GetStatFloat("time"), 1.5);
  // A count of 6 over a length of 2 is read back as the rate 3. This value and 1.5 are exact in a
  // float, so comparing with == is sound.
  EXPECT_EQ(Steam_UpdateAvgRateStat("rate", 6.0f, 2.0), 1);
  EXPECT_EQ(Steam_GetStatFloat("rate"), 3.0);

  log.lines.clear();
  // The changes made above are still waiting to be stored. Two refused frames and one accepted
  // frame make three StoreStats calls; the fourth Steam_Update sends none, so a successful store
  // clears the pending mark.
  storeAnswer(false);
  Steam_Update();
  Steam_Update();  // refused: still pending
  EXPECT_EQ(Starting(log.lines, "StoreStats called").size(), 2u);
  storeAnswer(true);
  Steam_Update();   // stored; its record arrives on the next pump
  Steam_Update();
  EXPECT_EQ(Starting(log.lines, "StoreStats called").size(), 3u);
  EXPECT_TRUE(Contains(log.lines, "StoreStats - success\n"));
  EXPECT_EQ(Starting(Calls(), "StoreStats()").size(), 3u);
}

TEST_F(SteamTest, TheOverlayFollowsItsNotificationsAndOpensOnlyKnownDialogs) {
  MacAppSteamInit("480");
  ASSERT_TRUE(Steam_IsInitialised());
  auto overlay = Control<void (*)(bool)>("Standin_QueueOverlay");
  ASSERT_TRUE(overlay);
  CaptureLog log;
  EXPECT_EQ(Steam_IsOverlayActivated(), 0);
  // The notification is only queued here; the state changes when Steam_Update delivers it.
  overlay(true);
  Steam_Update();
  EXPECT_EQ(Steam_IsOverlayActivated(), 1);
  overlay(false);
  Steam_Update();
  EXPECT_EQ(Steam_IsOverlayActivated(), 0);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Steam overlay now active\n", "Steam overlay now inactive\n"}));

  // Numbers on either side of the accepted range are refused before reaching the library, so the
  // call log below holds the one dialog opened by 5.
  EXPECT_EQ(Steam_ActivateOverlay(6), 0);
  EXPECT_EQ(Steam_ActivateOverlay(-1), 0);
  EXPECT_EQ(Steam_ActivateOverlay(5), 1);
  EXPECT_EQ(Starting(Calls(), "ActivateGameOverlay("), std::vector<std::string>{"ActivateGameOverlay(Achievements)"});
  EXPECT_STREQ(Steam_GetPersonaName(), "Standin Player");
  // The account number is the low 32 bits of the 64-bit user id: 76561197960265729 is
  // 0x0110000100000001, which gives 1.
  EXPECT_EQ(Steam_GetAccountId(), 1.0);
  EXPECT_EQ(Steam_GetAppId(), 480.0);
}

TEST_F(SteamTest, AKnownUsersNameIsPostedAndAnUnknownOneOnlyTakesAnId) {
  MacAppSteamInit("480");
  ASSERT_TRUE(Steam_IsInitialised());
  int32_t before = AsyncRequest_NextId();
  int32_t mapsBefore = DsMap_CountLive();
  // The answer equals the id AsyncRequest_NextId has just reported, so asking for the next id does
  // not use it up, while the name request does, even though no event follows.
  EXPECT_EQ(Steam_GetUserPersonaName(76561197960265731ull), before);
  EXPECT_EQ(AsyncRequest_NextId(), before + 1);
  EXPECT_EQ(DsMap_CountLive(), mapsBefore) << "no event for an unknown user";

  int32_t id = (int32_t)Steam_GetUserPersonaName(76561197960265730ull);
  EXPECT_EQ(id, before + 2);
  ASSERT_GT(DsMap_CountLive(), mapsBefore);
  std::string json;
  // The call returns a request id and not a map index, so every slot is searched for the event.
  // The text starts as null so that a slot giving none is skipped.
  for (int32_t m = 0; m < DsMap_Count(); ++m) {
    char* text = nullptr;
    DsMap_ToJSONText(m, &text);
    if (text && strstr(text, "user_persona_name")) json = text;
    MemoryManager::Free(text);
  }
  // The user id travels as marked hexadecimal text: 76561197960265730 is 0x110000100000002.
  for (const char* part : {"\"event_type\": \"user_persona_name\"", "\"persona_name\": \"Known Friend\"",
                           "\"steamid\": \"@i64@110000100000002$i64$\""})  // a 64-bit value
    EXPECT_NE(json.find(part), std::string::npos) << part << " in " << json;
  AsyncRequest_FreeAll();
}

TEST_F(SteamTest, CloudFilesAreReplacedForAllPlatformsAndNeverReadPastTheirText) {
  MacAppSteamInit("480");
  ASSERT_TRUE(Steam_IsInitialised());
  // The length given is 10 but the text ends after 3 characters, and 3 is what gets written: the
  // length is an upper limit.
  EXPECT_EQ(Steam_FileWrite("save.txt", "abc", 10), 1);
  // The prefix matches FileForget and FileWrite but not SetSyncPlatforms, hence two here and three
  // calls in the tail below.
  EXPECT_EQ(Starting(Calls(), "File").size(), 2u);
  auto calls = Calls();
  std::vector<std::string> tail(calls.end() - 3, calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"FileForget(save.txt)", "FileWrite(save.txt, 3)",
                                           "SetSyncPlatforms(save.txt, 0xFFFFFFFF)"}));
  std::string text;
  EXPECT_TRUE(Steam_FileRead("save.txt", &text));
  EXPECT_EQ(text, "abc");
  EXPECT_EQ(Steam_FileSize("save.txt"), 3);

  // Writing nothing succeeds, yet reading it back answers false, so a false read does not prove
  // that the file is absent.
  EXPECT_EQ(Steam_FileWrite("empty.txt", "", 0), 1);
  EXPECT_FALSE(Steam_FileRead("empty.txt", &text)) << "an empty cloud file reads as none";
  CaptureLog log;
  EXPECT_FALSE(Steam_FileRead("absent.txt", &text));
  EXPECT_EQ(log.lines, std::vector<std::string>{"File read failed: file does not exist\n"});
}

// Local files are taken from the save area first, then from the bundle.
TEST_F(SteamTest, LocalFilesAreTakenFromTheSaveAreaFirst) {
  TestSupport::SaveAreaScope area;
  MacAppSteamInit("480");
  ASSERT_TRUE(Steam_IsInitialised());
  char saved[kLoadSavePathSize];
  ASSERT_EQ(LoadSave_SavePath(saved, sizeof saved, "note.txt"), 0);
  // The same name exists in both places with different words, so the text that reaches the cloud
  // tells which one was read. "saved copy" is 10 bytes, the size in the expected FileWrite.
  TestSupport::WriteTextFile(saved, "saved copy");
  TestSupport::WriteTextFile(area.Bundle() + "/note.txt", "bundled copy");
  TestSupport::WriteTextFile(area.Bundle() + "/other.txt", "bundled only");
  // From here until it is resolved again, saved holds the folder's path, which the expected error
  // message below relies on. The folder exists but cannot be read as a file, unlike missing.txt,
  // which is not found at all.
  ASSERT_EQ(LoadSave_SavePath(saved, sizeof saved, "folder.txt"), 0);
  ASSERT_EQ(mkdir(saved, 0700), 0);

  EXPECT_EQ(Steam_FileWriteFile("remote.txt", "note.txt"), 1);
  auto calls = Calls();
  EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
            (std::vector<std::string>{"FileForget(remote.txt)", "FileWrite(remote.txt, 10)",
                                      "SetSyncPlatforms(remote.txt, 0xFFFFFFFF)"}));
  std::string text;
  EXPECT_TRUE(Steam_FileRead("remote.txt", &text));
  EXPECT_EQ(text, "saved copy");
  EXPECT_EQ(Steam_FileWriteFile("remote.txt", "other.txt"), 1);
  EXPECT_TRUE(Steam_FileRead("remote.txt", &text));
  EXPECT_EQ(text, "bundled only");

  CaptureLog log;
  // Both local files fail before the old cloud copy is forgotten, so remote.txt keeps the contents
  // of the last good write.
  size_t before = Calls().size();
  EXPECT_EQ(Steam_FileWriteFile("remote.txt", "missing.txt"), 0);
  EXPECT_EQ(Steam_FileWriteFile("remote.txt", "folder.txt"), 0) << "a folder is no file to send";
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Failed to find local file missing.txt\n",
                                                "ERROR!!! :: Failed to open file: " + std::string(saved) + "\n"}));
  EXPECT_EQ(Calls().size(), before) << "nothing reaches the cloud";
  EXPECT_TRUE(Steam_FileRead("remote.txt", &text));
  EXPECT_EQ(text, "bundled only");

  // Points saved back at note.txt, because the screenshot call is expected to carry the full save
  // area path and not the bare name.
  ASSERT_EQ(LoadSave_SavePath(saved, sizeof saved, "note.txt"), 0);
  Steam_SendScreenshot("note.txt", 4, 4);
  EXPECT_EQ(Calls().back(), "AddScreenshotToLibrary(" + std::string(saved) + ", none, 4, 4)");
}

TEST_F(SteamTest, SharesAnswerTheirResultOnceAndNeedALoggedOnUser) {
  MacAppSteamInit("480");
  ASSERT_TRUE(Steam_IsInitialised());
  ASSERT_EQ(Steam_FileWrite("share.txt", "x", 1), 1);
  CaptureLog log;
  EXPECT_EQ(Steam_FileShare("none.txt"), 0);
  EXPECT_EQ(Steam_FileShare("share.txt"), 1);
  // Pumping twice shows that a finished share is reported once: the log below has a single success
  // line.
  Steam_Update();
  Steam_Update();
  EXPECT_EQ(log.lines, (std::vector<std::string>{"File share failed: \"none.txt\" does not exist, must write first\n",
                                                "Uploading share.txt to cloud...\n", "File share success\n"}));
  // Set long after the initialisation and still obeyed, so the logged-on state is asked for at
  // each share and not remembered.
  setenv("STEAM_STANDIN_LOGGED_OFF", "1", 1);
  log.lines.clear();
  EXPECT_EQ(Steam_FileShare("share.txt"), 0);
  EXPECT_EQ(log.lines, std::vector<std::string>{"File share failed: must be logged on\n"});
}

TEST_F(SteamTest, ScreenshotRequestsAnswerOnceAndMissingFilesAnswerMinusOne) {
  MacAppSteamInit("480");
  ASSERT_TRUE(Steam_IsInitialised());
  auto request = Control<void (*)()>("Standin_QueueScreenshotRequest");
  ASSERT_TRUE(request);
  EXPECT_EQ(Steam_IsScreenshotRequested(), 0);
  request();
  Steam_Update();
  // Reading the request also clears it, so a caller that polls has to act on the first 1 it gets.
  EXPECT_EQ(Steam_IsScreenshotRequested(), 1);
  EXPECT_EQ(Steam_IsScreenshotRequested(), 0);
  CaptureLog log;
  EXPECT_EQ(Steam_SendScreenshot("no_such_shot.png", 4, 4), -1);
  EXPECT_EQ(log.lines, std::vector<std::string>{"steam_send_screenshot: failed to find file no_such_shot.png\n"});
}

TEST_F(SteamTest, UploadsWaitForTheirBoardAndAreSentNewestFirst) {
  MacAppSteamInit("480");
  ASSERT_TRUE(Steam_IsInitialised());
  auto addBoard = Control<void (*)(const char*)>("Standin_AddBoard");
  auto failFinds = Control<void (*)(int)>("Standin_FailFinds");
  ASSERT_TRUE(addBoard && failFinds);
  addBoard("scores");
  // Arranged before the first upload, because that upload is what sends the find.
  failFinds(1);
  CaptureLog log;
  // The answers number the uploads from 1 after each reset. They keep rising whether or not the
  // board exists, as the 4 for "missing" shows.
  EXPECT_EQ(Steam_UploadScore("scores", 10, -1, true), 1);
  EXPECT_EQ(Steam_UploadScore("scores", 20, -1, true), 2);
  EXPECT_EQ(Starting(Calls(), "FindLeaderboard(").size(), 1u) << "one find per board";
  Steam_Update();  // the find fails with an I/O error and is asked again
  EXPECT_TRUE(Contains(log.lines, "IO Error finding leaderboard \"scores\" - retrying\n"));
  EXPECT_EQ(Starting(Calls(), "FindLeaderboard(").size(), 2u);
  Steam_Update();
  // Both uploads were held until the board was found, and 20, queued last, goes out before 10.
  EXPECT_EQ(Starting(Calls(), "UploadLeaderboardScore("),
            (std::vector<std::string>{"UploadLeaderboardScore(1000, 1, 20, 0:)", "UploadLeaderboardScore(1000, 1, 10, 0:)"}));
  EXPECT_TRUE(Contains(log.lines, "Sending queued LB post: scores, 20 \n"));
  EXPECT_EQ(Steam_UploadScore("scores", 30, -1, true), 3) << "a found board is sent at once";
  EXPECT_EQ(Starting(Calls(), "UploadLeaderboardScore(").back(), "UploadLeaderboardScore(1000, 2, 30, 0:)");
  Steam_Update();
  EXPECT_EQ(Starting(log.lines, "uploaded score ").size(), 3u);

  // A board that does not exist drops its queued uploads.
  log.lines.clear();
  EXPECT_EQ(Steam_UploadScore("missing", 1, -1, false), 4);
  Steam_Update();
  Steam_Update();
  EXPECT_TRUE(Contains(log.lines, "Failed to find leaderboard \"missing\"\n"));
  // The count is still the three uploads for "scores", so nothing was sent for the missing board.
  EXPECT_EQ(Starting(Calls(), "UploadLeaderboardScore(").size(), 3u);
  AsyncRequest_FreeAll();
}

// A board is created once, with its sort and display kept for a find that must be asked again;
// what is left queued at shutdown is freed by it.
TEST_F(SteamTest, ABoardIsCreatedOnceAndNeedsALoggedOnUser) {
  MacAppSteamInit("480");
  ASSERT_TRUE(Steam_IsInitialised());
  auto failFinds = Control<void (*)(int)>("Standin_FailFinds");
  ASSERT_TRUE(failFinds);
  CaptureLog log;
  // Creating a board while logged off answers 0 and never reaches the library. The variable is
  // cleared again before the rest of the test, which needs a logged-on user.
  setenv("STEAM_STANDIN_LOGGED_OFF", "1", 1);
  EXPECT_EQ(Steam_CreateLeaderboard("made", 2, 1), 0);
  EXPECT_EQ(log.lines, std::vector<std::string>{"Create leaderboard failed: must be logged on\n"});
  EXPECT_TRUE(Starting(Calls(), "FindOrCreateLeaderboard(").empty());
  unsetenv("STEAM_STANDIN_LOGGED_OFF");

  failFinds(1);
  EXPECT_EQ(Steam_CreateLeaderboard("made", 2, 1), 1);
  // Asking again while the first creation is under way answers 1 as well, without a second library
  // call.
  EXPECT_EQ(Steam_CreateLeaderboard("made", 2, 1), 1);
  EXPECT_EQ(Steam_UploadScore("made", 5, -1, false), 1);
  EXPECT_EQ(Starting(Calls(), "FindOrCreateLeaderboard("), std::vector<std::string>{"FindOrCreateLeaderboard(made, 2, 1)"});
  EXPECT_TRUE(Starting(Calls(), "FindLeaderboard(").empty()) << "a board being created is not looked up again";
  Steam_Update();  // an I/O failure: the creation is asked again as it was
  EXPECT_EQ(Starting(Calls(), "FindOrCreateLeaderboard("),
            (std::vector<std::string>{"FindOrCreateLeaderboard(made, 2, 1)", "FindOrCreateLeaderboard(made, 2, 1)"}));
  Steam_Update();
  EXPECT_TRUE(Contains(log.lines, "found leaderboard: made\n"));
  EXPECT_EQ(Starting(Calls(), "UploadLeaderboardScore("), std::vector<std::string>{"UploadLeaderboardScore(1000, 1, 5, 0:)"});
  EXPECT_EQ(Steam_CreateLeaderboard("made", 2, 1), 1);
  EXPECT_EQ(Starting(Calls(), "FindOrCreateLeaderboard(").size(), 2u) << "a found board is not created again";

  // Left for the shutdown: a find, a queued upload and download, and an upload's result.
  EXPECT_EQ(Steam_UploadScore("later", 1, -1, false), 2);
  EXPECT_GE(Steam_DownloadScores("later", 0, 1, 10), 0);
  EXPECT_EQ(Steam_UploadScore("made", 6, -1, false), 3);
  Steam_Shutdown();
  AsyncRequest_FreeAll();
}

TEST_F(SteamTest, ScoreDetailsComeFromTheBufferUpToItsPosition) {
  MacAppSteamInit("480");
  ASSERT_TRUE(Steam_IsInitialised());
  auto addBoard = Control<void (*)(const char*)>("Standin_AddBoard");
  ASSERT_TRUE(addBoard);
  addBoard("details");
  uint64_t handle = 0;
  // The first call starts the search and answers false; the handle is available after the next
  // update. Finding the board beforehand lets the uploads below go out at once, so they can be
  // read from the call log without pumping.
  EXPECT_FALSE(Leaderboard_Find("details", &handle));
  Steam_Update();
  ASSERT_TRUE(Leaderboard_GetHandle("details", &handle));

  int32_t id = Buffer_Create(400, BUFFER_GROW, 1);
  IBuffer* buffer = Buffer_GetByIndex(id);
  ASSERT_TRUE(buffer);
  std::vector<uint8_t> bytes(300);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (uint8_t)(i + 1);
  buffer->WriteBlock(bytes.data(), 1, 300);
  CaptureLog log;
  // The buffer's position is 300 after the write, so 300 bytes are asked for and cut to 256, which
  // makes 64 four-byte details.
  Steam_UploadScore("details", 1, id, false);
  EXPECT_EQ(log.lines, std::vector<std::string>{
                           "steam_upload_score_buffer: requested upload of 300 bytes was truncated to max of 256 bytes\n"});
  std::string sent = Starting(Calls(), "UploadLeaderboardScore(").back();
  EXPECT_EQ(sent.substr(0, sent.find(':')), "UploadLeaderboardScore(1000, 1, 1, 64");
  // Bytes 1, 2, 3, 4 read as one little-endian integer print as 04030201. The 19 characters
  // compared are the colon, a space and two eight-digit numbers with a space between.
  EXPECT_EQ(sent.substr(sent.find(':'), 19), ": 04030201 08070605");

  // Moving the position to 5 limits the upload to five bytes. That rounds up to two integers, the
  // second holding byte 5 and zeros, not the 6, 7 and 8 that still follow in the buffer.
  buffer->Seek(BUFFER_SEEK_START, 5);
  Steam_UploadScore("details", 2, id, false);
  EXPECT_EQ(Starting(Calls(), "UploadLeaderboardScore(").back(), "UploadLeaderboardScore(1000, 1, 2, 2: 04030201 00000005)");
  Buffer_Free(id);
  log.lines.clear();
  Steam_UploadScore("details", 3, id, false);
  EXPECT_EQ(log.lines[0], "buffer index " + std::to_string(id) + " does not exist - no data will be uploaded\n");
  Steam_Update();
  AsyncRequest_FreeAll();
}

TEST_F(SteamTest, APublishWaitsForBothSharesAndStopsWhenOneFails) {
  MacAppSteamInit("480");
  ASSERT_TRUE(Steam_IsInitialised());
  auto failShare = Control<void (*)(const char*)>("Standin_FailShare");
  ASSERT_TRUE(failShare);
  ASSERT_EQ(Steam_FileWrite("item.dat", "data", 4), 1);
  ASSERT_EQ(Steam_FileWrite("item.png", "png", 3), 1);
  CaptureLog log;
  // Both files must already be in the cloud; a missing one refuses the publish at once and does
  // not count as a publish in progress, since the next call is accepted.
  EXPECT_EQ(Steam_PublishWorkshopFile("item.dat", "none.png", "T", "D"), 0);
  EXPECT_EQ(log.lines.back(), "Write file \"none.png\" to remote storage first\n");

  EXPECT_EQ(Steam_PublishWorkshopFile("item.dat", "item.png", "T", "D"), 1);
  EXPECT_EQ(Steam_PublishWorkshopFile("item.dat", "item.png", "T", "D"), 0) << "one publish at a time";
  EXPECT_TRUE(Starting(Calls(), "PublishWorkshopFile(").empty());
  Steam_Update();  // both shares complete, then the publish is issued
  EXPECT_EQ(Starting(Calls(), "PublishWorkshopFile("),
            std::vector<std::string>{"PublishWorkshopFile(item.dat, item.png, 480, T, D, 0, 0)"});
  Steam_Update();
  EXPECT_EQ(log.lines.back(), "workshop publish success\n");

  // Set before the call because the shares are started by Steam_PublishWorkshopFile itself.
  failShare("item.png");
  EXPECT_EQ(Steam_PublishWorkshopFile("item.dat", "item.png", "T", "D"), 1);
  Steam_Update();
  Steam_Update();
  EXPECT_TRUE(Contains(log.lines, "File share failed with error: 2\n"));
  EXPECT_EQ(Starting(Calls(), "PublishWorkshopFile(").size(), 1u) << "no publish after a failed share";
  EXPECT_EQ(Steam_PublishWorkshopFile("item.dat", "", "T", "D"), 1) << "the failed publish is over";
}

// The finished download record of id, completed into its event map's JSON object.
json_object* DownloadEvent(int32_t id) {
  // Walks the linked list of requests for the id. A record that is absent or not yet done gives
  // null, so callers assert on the result before using it.
  HTTP_REQ_CONTEXT* record = AsyncRequest_Head();
  while (record && record->m_id != id) record = record->m_next;
  if (!record || record->m_state != ASYNC_STATE_DONE) return nullptr;
  int map = -1;
  EXPECT_EQ(Leaderboard_DownloadComplete(record, nullptr, &map), 69);
  char* text = nullptr;
  DsMap_ToJSONText(map, &text);
  // The parsed object owns its own data, so the text and the map can be released before returning.
  // The caller has to release the object with json_object_put.
  json_object* event = text ? json_tokener_parse(text) : nullptr;
  MemoryManager::Free(text);
  DsMap_Destroy(map);
  return event;
}

// The text as Python's json module reads it (strict: a raw control character inside a string is
// refused), written out again; empty when it refuses it.
std::string ThroughPython(const std::string& dir, const std::string& text) {
  std::string path = dir + "/entries.json";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before Python opens it.
  std::ofstream(path, std::ios::binary) << text;
  std::string command = "python3 -c 'import json, sys; sys.stdout.write(json.dumps(json.load(open(sys.argv[1]))))' " + path;
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, p)) > 0;) out.append(chunk, n);
    // A non-zero exit status means the text was refused, so whatever was collected is dropped and
    // the caller sees an empty string.
    if (pclose(p) != 0) out.clear();
  }
  unlink(path.c_str());
  return out;
}

// A missing key gives -12345, which no test expects, so it cannot pass for a real 0 or -1.
int Int(json_object* o, const char* key) {
  json_object* v = nullptr;
  return json_object_object_get_ex(o, key, &v) ? json_object_get_int(v) : -12345;
}

// The returned pointer belongs to the JSON object and is valid only until that object is released.
const char* Text(json_object* o, const char* key) {
  json_object* v = nullptr;
  return json_object_object_get_ex(o, key, &v) ? json_object_get_string(v) : "";
}

TEST_F(SteamTest, DownloadsGiveEntriesAsValidJsonOrAFailedStatus) {
  MacAppSteamInit("480");
  ASSERT_TRUE(Steam_IsInitialised());
  auto addBoard = Control<void (*)(const char*)>("Standin_AddBoard");
  auto setEntries = Control<void (*)(int, int)>("Standin_SetEntries");
  ASSERT_TRUE(addBoard && setEntries);
  addBoard("full");
  addBoard("empty");

  setEntries(100, 64);
  int32_t full = (int32_t)Steam_DownloadScores("full", 0, 1, 100);
  Steam_Update();  // found: the queued download is sent
  Steam_Update();  // the entries arrive
  // Changed after the first board's entries have arrived, so the two downloads see different
  // settings.
  setEntries(0, 0);
  int32_t empty = (int32_t)Steam_DownloadScores("empty", 2, 0, 0);
  int32_t missing = (int32_t)Steam_DownloadScores("absent", 1, -5, 5);
  Steam_Update();
  Steam_Update();

  json_object* event = DownloadEvent(full);
  ASSERT_TRUE(event);
  EXPECT_STREQ(Text(event, "lb_name"), "full");
  EXPECT_EQ(Int(event, "num_entries"), 100);
  EXPECT_EQ(Int(event, "status"), 0);
  // The entries are JSON text stored as a string inside the event, so they need a second parse.
  // Going through Python first makes a badly escaped name fail here.
  json_object* entries = json_tokener_parse(ThroughPython(m_dir, Text(event, "entries")).c_str());
  ASSERT_TRUE(entries) << Text(event, "entries");
  json_object* list = nullptr;
  ASSERT_TRUE(json_object_object_get_ex(entries, "entries", &list));
  ASSERT_EQ(json_object_array_length(list), 100u);
  // Checks the first, the last and one in between. Entry 57 should have score 943, rank 58 and
  // details running from 5700 to 5763.
  for (int i : {0, 57, 99}) {
    json_object* e = json_object_array_get_idx(list, (size_t)i);
    // The name holds a quote, a backslash, a newline and a control character, each of which must
    // be escaped to be valid inside a JSON string.
    EXPECT_EQ(std::string(Text(e, "name")), "p\"" + std::to_string(i) + "\\\n\x01");
    EXPECT_EQ(Int(e, "score"), 1000 - i);
    EXPECT_EQ(Int(e, "rank"), i + 1);
    std::string data = Text(e, "data");
    int32_t details[64] = {};
    // 64 details of four bytes each decode to 256 bytes, exactly filling the array.
    ASSERT_EQ(Base64Decode(data.c_str(), (int)sizeof details, (uint8_t*)details, false), 256);
    EXPECT_EQ(details[0], i * 100);
    EXPECT_EQ(details[63], i * 100 + 63);
  }
  json_object_put(entries);
  json_object_put(event);

  event = DownloadEvent(empty);
  ASSERT_TRUE(event);
  EXPECT_STREQ(Text(event, "entries"), "{\n\"entries\": [\n]}");
  json_object_put(event);

  event = DownloadEvent(missing);
  ASSERT_TRUE(event);
  EXPECT_EQ(Int(event, "status"), -1);
  EXPECT_EQ(Int(event, "num_entries"), 0);
  // Getting 0 and not -12345 shows that the key is present even when the board was not found.
  EXPECT_EQ(Int(event, "entries"), 0);
  json_object_put(event);
  AsyncRequest_FreeAll();
}

}  // namespace

}  // namespace steam_test
