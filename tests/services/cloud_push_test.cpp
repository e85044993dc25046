// Cloud saves, the cloud reply's map, and the push built-ins, with no cloud or push service
// behind them.
#include "services/cloud_analytics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ds/ds.h"
#include "ds/ds_map.h"
#include "io/async_request.h"
#include "platform/save_area.h"
#include "services/push.h"
#include "services/ruvo_builtins.h"
#include "support/console_capture.h"
#include "support/temp_dir.h"
#include "value/builtin_call_support.h"
#include "value/late_binding.h"
#include "../ds/ds_test_support.h"

using TestSupport::SaveAreaScope;
using TestSupport::WriteTextFile;

namespace {

// The number under a key of the map; -99 when it holds no number there.
double DsTest_MapReal(int32_t id, const char* key) {
  // The lock is held until the function returns, because map and entry both point into the shared
  // map storage and the value is read through entry last.
  DsMutexHold hold;
  CDS_Map* map = DsMap_GetById(id);
  if (!map) return -99;
  RValue k;
  RValue_InitString(&k, key);
  DsMapEntry* entry = map->Find(&k);
  // The key can go before the value is read: entry points into the map, not at the key.
  RValue_Release(&k);
  return entry && RValue_Kind(&entry->value) == VALUE_REAL ? entry->value.real : -99;
}

// Registers the built-ins afresh for each test and drops them afterwards, so that a test can call
// them by name without depending on the one before it.
class CloudAndPush : public ::testing::Test {
 protected:
  void SetUp() override {
    Ruvo_RegisterBuiltins();
    InitPushFunctions();
  }
  // Requests are freed here as well as the tables, since a test may leave one linked in the
  // request list, as the first test does.
  void TearDown() override {
    BuiltinTable_Free();
    FunctionId_SetLateBinder(nullptr);
    AsyncRequest_FreeAll();
  }
  // Calls a built-in by name and returns its number. Without raised, an error fails the test; with
  // it, the error text goes to the caller and is empty when the call succeeded.
  static double Answer(const char* name, std::vector<RValue> args, std::string* raised = nullptr) {
    RValue result;
    RValue_SetUndefined(&result);
    std::string error = CallBuiltinCatching(name, std::move(args), &result);
    if (raised) *raised = error;
    else EXPECT_EQ(error, "") << name;
    // A result that is not a real becomes -99, which differs from the 0 and -1 that the built-ins
    // answer here. It is read before the result is released.
    double value = RValue_Kind(&result) == VALUE_REAL ? result.real : -99;
    RValue_Release(&result);
    return value;
  }
};

TEST_F(CloudAndPush, ASaveAnswersTheIdTheNextRequestGets) {
  const double id = Answer("cloud_string_save", {Real(1), Str("d")});
  // The id is only looked at, not used up: the counter still gives the same number after the save,
  // and a second call answers it again.
  EXPECT_EQ(id, AsyncRequest_NextId());
  EXPECT_EQ(Answer("cloud_synchronise", {Real(0)}), id);  // nothing was taken
  // Constructing a request is what takes the id. The test does not delete it, because the request
  // list owns it and TearDown empties that list.
  auto* request = new HTTP_REQ_CONTEXT(nullptr, 0, nullptr, nullptr, nullptr, true);
  EXPECT_EQ(request->m_id, id);
  std::string raised;
  Answer("cloud_string_save", {Real(1), Real(2)}, &raised);
  EXPECT_EQ(raised, "Illegal argument type");
  Answer("cloud_file_save", {Str("a")}, &raised);
  EXPECT_EQ(raised, "Illegal argument count");
}

TEST_F(CloudAndPush, AFileSaveReadsTheFileOrLogsAndAnswersZero) {
  SaveAreaScope area;
  WriteTextFile(std::string(GetSavePrePend()) + "slot.sav", "state");
  EXPECT_EQ(Answer("cloud_file_save", {Str("slot.sav"), Str("slot")}), AsyncRequest_NextId());
  CaptureLog log;
  // A missing file raises no error, since Answer would fail the test on one. The log names the
  // file as the script gave it, without the save path.
  EXPECT_EQ(Answer("cloud_file_save", {Str("none.sav"), Str("slot")}), 0);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"ERROR!!! :: Failed to open file: none.sav\n"}));
}

TEST_F(CloudAndPush, TheReplyMapForSuccessAndForFailure) {
  // One buffer holds both texts with no separator. The split offset 11 is the length of
  // "description", so bytes 0 to 10 are the description and bytes 11 to 14 are "data".
  const char reply[] = "descriptiondata";
  for (int status : {0, -1}) {
    // Linked into the request list, which frees it.
    HTTP_REQ_CONTEXT& request = *new HTTP_REQ_CONTEXT(nullptr, (int32_t)strlen(reply), nullptr, nullptr, nullptr, true);
    memcpy(request.m_data, reply, strlen(reply));
    request.m_length = (int32_t)strlen(reply);
    request.m_splitOffset = 11;
    request.m_status = status;
    int map = -1;
    CaptureLog log;
    EXPECT_EQ(CloudFuncAsync(&request, nullptr, &map), 67);
    EXPECT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(DsTest_MapReal(map, "id"), request.m_id);
    EXPECT_EQ(DsTest_MapReal(map, "status"), status);
    // The status decides where the second part goes: to resultString on success, to errorString on
    // failure. The keys that do not apply hold a real 0, and a missing key would read as -99
    // instead.
    if (status == 0) {
      EXPECT_EQ(DsTest_MapText(map, "resultString"), "data");
      EXPECT_EQ(DsTest_MapText(map, "description"), "description");
      EXPECT_EQ(DsTest_MapReal(map, "errorString"), 0);
    } else {
      EXPECT_EQ(DsTest_MapText(map, "errorString"), "data");
      EXPECT_EQ(DsTest_MapReal(map, "resultString"), 0);
      EXPECT_EQ(DsTest_MapReal(map, "description"), 0);
    }
    // The map outlives the call that made it, so the receiver has to destroy it, once per reply.
    DsMap_Destroy(map);
  }
  AsyncRequest_FreeAll();
}

TEST_F(CloudAndPush, PushAnswersAndTheQueueIsLastInFirstOut) {
  {
    // The inner block ends this capture before the later one starts, so each sees only its own
    // lines.
    CaptureLog log;
    EXPECT_EQ(Answer("push_local_notification", {Real(0), Real(0), Str("t"), Str("m")}), 0);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Push notification functionality not supported on this platform\n"}));
  }
  EXPECT_EQ(Answer("push_get_first_local_notification", {Real(0)}), -1);
  EXPECT_EQ(Answer("push_get_next_local_notification", {Real(0)}), -1);
  EXPECT_EQ(Answer("push_cancel_local_notification", {Real(0)}), -1);
  EXPECT_EQ(Answer("push_get_application_badge_number", {}), -1);
  EXPECT_EQ(Answer("push_set_application_badge_number", {Real(3)}), -1);
  CaptureLog log;
  Push_QueueEvent(1, 5, "first");
  Push_QueueEvent(2, 6, "second");
  // This must stop the test on failure, because the next lines read through the head. New events
  // go in at the head, so "second" comes before "first", while the log keeps the order of the
  // calls.
  ASSERT_NE(Push_QueueHead(), nullptr);
  EXPECT_STREQ(Push_QueueHead()->text, "second");
  EXPECT_STREQ(Push_QueueHead()->next->text, "first");
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Queue PushEvent: type=5\n", "Queue PushEvent: type=6\n"}));
}

}  // namespace
