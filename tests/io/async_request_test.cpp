// The asynchronous request list as the frame's asynchronous stage walks it: order, one visit
// per record and pass, maps, clean-ups, posting from threads, and the header map.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "../runner/game_run_support.h"
#include "app/game_loop.h"
#include "audio/audio.h"
#include "buffer/buffer_table.h"
#include "input/gamepad.h"
#include "ds/ds.h"
#include "ds/ds_map.h"
#include "io/async_request.h"
#include "runner/event_passes.h"
#include "value/conversions.h"

namespace async_request_test {

namespace {

using game_run_test::GameRun;
using Lines = std::vector<std::string>;

// Runs the asynchronous request list through whole frames and checks what a listening object
// hears. AsyncStage installs AsyncRequest_ProcessList as the stage's hook, loads this small game
// and records the event map's "n" and "event_type" from each Other_75 event. Tests put records on
// the list, by constructing an HTTP_REQ_CONTEXT or by posting, then call Frames and compare. Probe
// plays the owner of a request: its completion callback picks the event number and map, its
// clean-up counts its calls. The last two tests look at records directly, without a game or a
// frame.
const char kListener[] = R"(.game name=t format=2 speed=0
.object a
.event other async_system
.event other async_http
.room r0
.instance a x=0 y=0 id=100001
)";

// Posting threads call this too, so the lookup and insertion share one hold of the ds mutex. The
// caller gets just the id; the record that carries the map destroys it later.
int32_t MapOf(const char* key, const char* text) {
  int32_t id = DsMap_Create();
  DsMutexHold hold;
  DsMap_AddPair(DsMap_GetById(id), key, text, 0);
  return id;
}

// A missing map and a missing key give different marks, so a failed comparison tells a destroyed
// map from one that lacks the key. A value without text comes back as its number in decimal.
std::string TextAt(int32_t mapId, const char* key) {
  DsMutexHold hold;
  CDS_Map* map = DsMap_GetById(mapId);
  if (!map) return "<no map>";
  RValue k = {};
  RValue_SetString(&k, key);
  DsMapEntry* entry = map->Find(&k);
  RValue_Release(&k);
  if (!entry) return "<none>";
  const char* text = RValue_Text(&entry->value);
  return text ? text : std::to_string(RValue_AsReal(&entry->value));
}

class AsyncStage : public GameRun {
 protected:
  std::vector<std::string> heard, types;

  void SetUp() override {
    GameRun::SetUp();
    AsyncStageLink link;
    link.processRequests = AsyncRequest_ProcessList;
    Async_InstallStageLink(link);
    ASSERT_TRUE(Load(kListener));
    Run_Start();
    // The map has to be read while the event runs: after the stage asyncLoad is -1 again and the
    // map is gone.
    On("Object_a_Other_75", [this](CInstance*) {
      heard.push_back(TextAt(g_CurrentEvent.asyncLoad, "n"));
      types.push_back(TextAt(g_CurrentEvent.asyncLoad, "event_type"));
    });
  }
  void TearDown() override {
    AsyncRequest_FreeAll();
    Async_InstallStageLink({});
    GameRun::TearDown();
  }
};

// Must outlive its record, because both callbacks reach it through a raw pointer. A record still
// listed when the test returns would be cleaned up by TearDown, after the probe has gone.
struct Probe {
  int32_t event;
  int32_t map = -1;
  int cleanups = 0;
};

// The return value is the event number to raise, and outMap is the map that event will see.
int ProbeComplete(HTTP_REQ_CONTEXT*, void* user, int* outMap) {
  Probe* probe = static_cast<Probe*>(user);
  *outMap = probe->map;
  return probe->event;
}
void ProbeCleanup(HTTP_REQ_CONTEXT* request) { ++static_cast<Probe*>(request->m_userData)->cleanups; }

TEST_F(AsyncStage, EventsPostedByThreadsFollowTheFinishedRecordsInPostingOrder) {
  Probe first{75, MapOf("n", "first")};
  auto* finished = new HTTP_REQ_CONTEXT(nullptr, 0, ProbeComplete, ProbeCleanup, &first, false);
  auto* waiting = new HTTP_REQ_CONTEXT(nullptr, 0, nullptr, nullptr, nullptr, false);  // never finishes here
  finished->m_state = ASYNC_STATE_DONE;
  // Each thread is joined before the next one starts, which fixes the posting order: A, then B.
  for (const char* name : {"A", "B"}) std::thread([name] { PostAsyncEvent(MapOf("n", name), 75); }).join();
  // Counted after the posts, so the 3 event maps and 3 header maps that go with the finished
  // records are already in it.
  int32_t live = DsMap_CountLive();
  Frames(1);
  EXPECT_EQ(heard, (Lines{"first", "A", "B"}));
  EXPECT_EQ(first.cleanups, 1);
  EXPECT_EQ(g_CurrentEvent.asyncLoad, -1);
  EXPECT_EQ(DsMap_CountLive(), live - 6);  // each event's map and header map went with its record
  // The list is read under its mutex. The hold ends with the test body, before TearDown frees the
  // list.
  HttpMutexHold hold;
  EXPECT_EQ(AsyncRequest_Head(), waiting);
  EXPECT_EQ(waiting->m_next, nullptr);
}

TEST_F(AsyncStage, APassVisitsEachRecordOnceHoweverManyFinish) {
  // Static so that the lambda given to m_perFrame reaches it without a capture. It is zeroed by
  // its own statement because an initial value would count for the first run only.
  static int perFrame;
  perFrame = 0;
  int progress = 0;
  On("Object_a_Other_62", [&](CInstance*) { ++progress; });
  Probe running{62, -1};
  auto* record = new HTTP_REQ_CONTEXT("http://x/", 0, ProbeComplete, ProbeCleanup, &running, false);
  // Stays in progress over both frames, so it gives one m_perFrame call and one event 62 per
  // frame, while the three posted records finish in the first.
  record->m_state = ASYNC_STATE_PROGRESS;
  record->m_perFrame = [](HTTP_REQ_CONTEXT*) { ++perFrame; };
  for (const char* name : {"A", "B", "C"}) PostAsyncEvent(MapOf("n", name), 75);
  Frames(1);
  EXPECT_EQ(heard, (Lines{"A", "B", "C"}));
  EXPECT_EQ(perFrame, 1);
  EXPECT_EQ(progress, 1);
  Frames(1);
  EXPECT_EQ(perFrame, 2);
  EXPECT_EQ(progress, 2);
  AsyncRequest_FreeAll();  // while the probe lives
  EXPECT_EQ(running.cleanups, 1);
}

TEST_F(AsyncStage, AnEventThatEmptiesTheListEndsThePassWithoutTouchingWhatWent) {
  Probe later{75, MapOf("n", "later")};
  // Takes the place of the recorder from SetUp, as the single line heard below shows.
  On("Object_a_Other_75", [&](CInstance*) {
    heard.push_back(TextAt(g_CurrentEvent.asyncLoad, "n"));
    AsyncRequest_FreeAll();  // the records behind this one go without their events
  });
  PostAsyncEvent(MapOf("n", "first"), 75);
  auto* behind = new HTTP_REQ_CONTEXT(nullptr, 0, ProbeComplete, ProbeCleanup, &later, true);
  // Done before the frame begins, so only the emptied list keeps its event from being heard. Its
  // clean-up still runs once.
  behind->m_state = ASYNC_STATE_DONE;
  Frames(1);
  EXPECT_EQ(heard, (Lines{"first"}));
  EXPECT_EQ(later.cleanups, 1);
  HttpMutexHold hold;
  EXPECT_EQ(AsyncRequest_Head(), nullptr);
}

TEST_F(AsyncStage, AnEventPostedWithABufferFreesItWithTheMapAfterTheEvent) {
  const int32_t buffer = Buffer_Create(16, 1, 1);
  ASSERT_GE(buffer, 0);
  bool seenDuringEvent = false;
  On("Object_a_Other_75", [&](CInstance*) {
    heard.push_back(TextAt(g_CurrentEvent.asyncLoad, "n"));
    seenDuringEvent = Buffer_GetByIndex(buffer) != nullptr;
  });
  PostAsyncEventWithBuffer(MapOf("n", "with a buffer"), buffer, 75);
  Frames(1);
  EXPECT_EQ(heard, (Lines{"with a buffer"}));
  EXPECT_TRUE(seenDuringEvent);
  EXPECT_EQ(Buffer_GetByIndex(buffer), nullptr);
}

TEST_F(AsyncStage, ANumberOutsideTheRaisedRangeRaisesNothingButEndsTheRecord) {
  for (int32_t number : {59, 65, 76}) {
    // The probe lives for one round of the loop, so its record has to end within that round's
    // single frame.
    Probe probe{number, MapOf("n", "x")};
    auto* record = new HTTP_REQ_CONTEXT(nullptr, 0, ProbeComplete, ProbeCleanup, &probe, true);
    record->m_state = ASYNC_STATE_DONE;
    ClearTrace();
    Frames(1);
    EXPECT_EQ(probe.cleanups, 1) << number;
    DsMutexHold hold;
    EXPECT_EQ(DsMap_GetById(probe.map), nullptr) << number;
  }
  EXPECT_TRUE(heard.empty());
}

TEST_F(AsyncStage, ThreadsPostingWhileFramesRunLoseNothingAndKeepEachThreadsOrder) {
  constexpr int kThreads = 4, kEach = 50;
  std::atomic<int> done{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([t, &done] {
      for (int i = 0; i < kEach; ++i) PostAsyncEvent(MapOf("n", (std::to_string(t) + ":" + std::to_string(i)).c_str()), 75);
      ++done;
    });
  while (done < kThreads) Frames(1);
  // The last posts may have come after the last pass. Once the joins show that no more can follow,
  // one further frame drains the rest.
  for (std::thread& poster : posters) poster.join();
  Frames(1);
  ASSERT_EQ(heard.size(), (size_t)(kThreads * kEach));
  // Threads may interleave, but within one thread the numbers must run from 0 to 49: for thread 2
  // the texts are "2:0", "2:1" and so on.
  std::vector<int> next(kThreads, 0);
  for (const std::string& n : heard) {
    // One character is enough while kThreads is at most 10.
    int t = n[0] - '0';
    EXPECT_EQ(n, std::to_string(t) + ":" + std::to_string(next[t]++));
  }
}

TEST_F(AsyncStage, APadConnectingAndTheAudioStatusAreHeardAsSystemEvents) {
  Gamepad_DeletePads();  // the game's start-up made the full set; shrinking the count would strand them
  Gamepad_CreatePads(2);
  // Connect, status and disconnect all happen before the frame, so three events wait and are heard
  // in that order.
  Gamepad_Get(1)->SetConnected(true);
  Audio_PostSystemStatus();
  Gamepad_Get(1)->SetConnected(false);
  Frames(1);
  EXPECT_EQ(types, (Lines{"gamepad discovered", "audio_system_status", "gamepad lost"}));
  Gamepad_DeletePads();
}

TEST(AsyncRequest, HeadersKeepTheFirstValueOfARepeatedNameAndSkipTheStatusLine) {
  auto* record = new HTTP_REQ_CONTEXT("http://x/", 0, nullptr, nullptr, nullptr, false);
  char text[] = "HTTP/1.1 200 OK\r\nX-Twice: one\r\nX-Twice: two\r\nServer: test\r\n\r\n";
  record->ParseHeaders(text);
  // A null text adds nothing and removes nothing: the map still has its 2 entries below.
  record->ParseHeaders(nullptr);
  EXPECT_EQ(TextAt(record->m_headerMap, "X-Twice"), "one");
  EXPECT_EQ(TextAt(record->m_headerMap, "Server"), "test");
  {
    DsMutexHold hold;
    EXPECT_EQ(DsMap_GetById(record->m_headerMap)->Size(), 2);
  }
  // The id is copied out because the record no longer exists after AsyncRequest_FreeAll.
  int32_t headers = record->m_headerMap;
  AsyncRequest_FreeAll();
  DsMutexHold hold;
  EXPECT_EQ(DsMap_GetById(headers), nullptr);
}

TEST(AsyncRequest, RecordsTakeConsecutiveIdsAndANewDataBufferHoldsFF) {
  // Asking for the next id does not use it up: the first record gets this very number.
  int32_t id = AsyncRequest_NextId();
  auto* a = new HTTP_REQ_CONTEXT(nullptr, 4, nullptr, nullptr, nullptr, false);
  auto* b = new HTTP_REQ_CONTEXT(nullptr, 0, nullptr, nullptr, nullptr, false);
  EXPECT_EQ(a->m_id, id);
  EXPECT_EQ(b->m_id, id + 1);
  EXPECT_EQ(a->m_data[3], 0xFF);
  EXPECT_EQ(a->m_capacity, 4);
  EXPECT_EQ(b->m_data, nullptr);
  AsyncRequest_FreeAll();
}

}  // namespace

}  // namespace async_request_test
