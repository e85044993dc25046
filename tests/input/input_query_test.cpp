// Asynchronous dialog requests through a fake platform that records what it shows and
// answers only when told: one dialog on screen at a time, the answers' maps, the ids.
#include "input/input_query.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ds/ds.h"
#include "ds/ds_map.h"
#include "io/async_request.h"
#include "value/rvalue.h"

namespace {

// Checks the queue of asynchronous dialogs without a real window: the four fakes note which dialog
// was shown, and the tests supply the answers through InputQuery_SetResult or
// InputQuery_SetLoginResult. An answered request is finished either by AsyncRequest_ProcessList,
// as in a running game, or by Complete, which calls its completion directly so that the answer's
// map can be inspected. Finishing one dialog puts the next pending one on screen. The fakes, the
// request list and this record are shared, so set-up and tear-down reset them.
std::vector<std::string> s_Shown;  // "kind id" per dialog put on screen

// The fakes return at once without answering, so a dialog stays pending for as long as a test
// wants.
void FakeString(const char*, const char*, const char*, int id) { s_Shown.push_back("string " + std::to_string(id)); }
void FakeQuestion(const char*, const char*, int id) { s_Shown.push_back("question " + std::to_string(id)); }
void FakeMessage(const char*, const char*, int id) { s_Shown.push_back("message " + std::to_string(id)); }
void FakeLogin(const char*, const char*, int id) { s_Shown.push_back("login " + std::to_string(id)); }

// The defaults mark a missing key: empty text together with NaN, which no stored answer here
// produces.
struct MapValue {
  std::string text;
  double number = NAN;
};

class InputQuery : public ::testing::Test {
 protected:
  void SetUp() override {
    s_Shown.clear();
    InputQueryDialogs d;
    d.getString = FakeString;
    d.question = FakeQuestion;
    d.message = FakeMessage;
    d.login = FakeLogin;
    InputQuery_InstallDialogs(d);
  }
  void TearDown() override {
    AsyncRequest_FreeAll();
    InputQuery_FreeList();
    // An empty set of dialogs takes the fakes out again for later tests.
    InputQuery_InstallDialogs(InputQueryDialogs());
  }
  static std::string Q(int id) { return "question " + std::to_string(id); }

  // Runs the answered request's completion as the stage would and reads its map; the
  // request stays listed for the tear-down to free.
  static int32_t Complete(int id) {
    // The lock covers the walk and the completion, so the list can't change while a request is in
    // use. The request must already be answered. Its completion fills in the map id and returns
    // the kind of event; an id that isn't listed gives -1.
    HttpMutexHold hold;
    for (HTTP_REQ_CONTEXT* r = AsyncRequest_Head(); r; r = r->m_next) {
      if (r->m_id != id) continue;
      EXPECT_EQ(r->m_state, ASYNC_STATE_DONE);
      int32_t map = -1;
      EXPECT_EQ(r->m_completion(r, r->m_userData, &map), ASYNC_EVENT_DIALOG);
      r->m_active = false;
      return map;
    }
    return -1;
  }
  // The map must exist, though the key may be missing. A string value fills `text`; any other kind
  // is read as a number.
  static MapValue Get(int32_t map, const char* key) {
    DsMutexHold hold;
    RValue k;
    RValue_InitString(&k, key);
    DsMapEntry* e = DsMap_GetById(map)->Find(&k);
    RValue_Release(&k);
    MapValue v;
    if (!e) return v;
    if (RValue_Kind(&e->value) == VALUE_STRING) v.text = RValue_Text(&e->value);
    else v.number = e->value.real;
    return v;
  }
};

TEST_F(InputQuery, OnlyTheOldestPendingDialogIsShownAndTheNextInTheFrameItIsAnswered) {
  int a = InputQuery_ShowQuestionAsync("C", "first?");
  int b = InputQuery_ShowQuestionAsync("C", "second?");
  int c = InputQuery_ShowQuestionAsync("C", "third?");
  // The first request goes on screen at once, while the other two wait behind it.
  EXPECT_EQ(s_Shown, std::vector<std::string>{Q(a)});
  AsyncRequest_ProcessList();
  EXPECT_EQ(s_Shown.size(), 1u) << "nothing answered yet";
  // The answer alone is not enough: the next dialog appears when the answered request is
  // completed, here by the list pass that follows.
  InputQuery_SetResult(a, 1, "1");
  AsyncRequest_ProcessList();
  EXPECT_EQ(s_Shown, (std::vector<std::string>{Q(a), Q(b)}));
  InputQuery_SetResult(b, 0, "");
  AsyncRequest_ProcessList();
  EXPECT_EQ(s_Shown, (std::vector<std::string>{Q(a), Q(b), Q(c)}));
  // The third dialog is on screen but unanswered, so it still counts as pending.
  EXPECT_EQ(InputQuery_PendingCount(), 1);
}

TEST_F(InputQuery, TextAnswersCarryTheTextAndItsNumber) {
  // The number is read from the start of the text, so "12abc" gives 12, and a text without one
  // gives 0.
  struct Case {
    const char* answer;
    int status;
    double value;
  } cases[] = {{"12abc", 1, 12}, {"", 0, 0}, {"-2.5", 1, -2.5}};
  for (const Case& k : cases) {
    int id = InputQuery_GetStringAsync("C", "number?", "7");
    // An empty answer stays empty; the default "7" offered in the dialog doesn't take its place.
    InputQuery_SetResult(id, k.status, k.answer);
    int32_t map = Complete(id);
    EXPECT_EQ(Get(map, "id").number, id);
    EXPECT_EQ(Get(map, "result").text, k.answer);
    EXPECT_EQ(Get(map, "value").number, k.value) << k.answer;
    EXPECT_EQ(Get(map, "status").number, k.status);
    // Complete bypasses the stage that would dispose of the map, so the test destroys it.
    DsMap_Destroy(map);
  }
}

TEST_F(InputQuery, LoginMapsSplitNameAndPassword) {
  // `split` is the position of the '#' between name and password: in "bob#pw1" it is 3, so the
  // name is characters 0 to 2 and the password starts at 4. For the confirmed rows the status is
  // the split plus one, which keeps it above 0 even when the name is empty.
  struct Case {
    const char* text;
    int split;
    const char *user, *password;
    int status;
  } cases[] = {
      {"bob#pw1", 3, "bob", "pw1", 4},
      {"", 0, "", "", 0},       // cancelled
      {"#pw", 0, "", "pw", 1},  // an empty name confirmed is still an OK
  };
  for (const Case& k : cases) {
    int id = InputQuery_LoginAsync("", "");
    InputQuery_SetLoginResult(id, k.split, k.text);
    int32_t map = Complete(id);
    EXPECT_EQ(Get(map, "username").text, k.user) << k.text;
    EXPECT_EQ(Get(map, "password").text, k.password) << k.text;
    EXPECT_EQ(Get(map, "status").number, k.status) << k.text;
    // The last result is shared state that outlives the request, so the joined name and password
    // must not remain in it.
    EXPECT_EQ(std::string(InputQuery_GetLastResult()->text).find('#'), std::string::npos) << "no password kept";
    DsMap_Destroy(map);
  }
}

TEST_F(InputQuery, MessageMapHoldsIdAndStatusAndAClosedOneLetsTheNextShow) {
  int a = InputQuery_ShowMessageAsync("C", "note");
  int b = InputQuery_ShowMessageAsync("C", "after");
  InputQuery_SetResult(a, 0, "");  // closed through the window manager
  int32_t map = Complete(a);
  EXPECT_EQ(Get(map, "status").number, 0);
  EXPECT_EQ(Get(map, "id").number, a);
  // Both defaults together show that the map has no "result" key at all.
  EXPECT_TRUE(std::isnan(Get(map, "result").number) && Get(map, "result").text.empty());
  DsMap_Destroy(map);
  // No list pass ran here, so it was the completion itself that showed the second message.
  EXPECT_EQ(s_Shown.back(), "message " + std::to_string(b));
}

TEST_F(InputQuery, IdsInterleaveWithOtherRequestsAndStrayAnswersAreIgnored) {
  auto* http = new HTTP_REQ_CONTEXT(nullptr, 0, nullptr, nullptr, nullptr, false);
  int dialog = InputQuery_ShowMessageAsync("C", "hi");
  auto* after = new HTTP_REQ_CONTEXT(nullptr, 0, nullptr, nullptr, nullptr, false);
  // Dialogs and other requests draw ids from one counter, so an answer's id can belong to a
  // request that isn't a dialog.
  EXPECT_EQ(dialog, http->m_id + 1);
  EXPECT_EQ(after->m_id, dialog + 1);
  // No request has this id, so the answer is dropped.
  InputQuery_SetResult(dialog + 1000, 1, "OK");
  InputQuery_SetResult(http->m_id, 1, "OK");  // not a dialog: left alone
  EXPECT_EQ(http->m_state, ASYNC_STATE_NEW);
  InputQuery_SetResult(dialog, 1, "OK");
  AsyncRequest_ProcessList();
  EXPECT_EQ(InputQuery_PendingCount(), 0);
}

}  // namespace
