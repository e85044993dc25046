// Asynchronous buffer saves and loads: the group rules and their texts, the counts pending
// loads hold on their buffers, and what a finished request reports. The games harness plays
// the whole path with events (tests/games/buffer_async.game); here the stage's two hooks are
// called directly.
#include <string>

#include "io/buffer_async.h"
#include "../buffer/buffer_test_support.h"
#include "ds/ds.h"
#include "ds/ds_map.h"
#include "io/async_request.h"
#include "platform/save_area.h"
#include "../support/console_capture.h"
#include "../support/temp_dir.h"

namespace {

// Checks asynchronous buffer saves and loads by calling the built-ins and then playing the stage
// by hand. A call outside a group, or the end of a group, leaves a request on the list; Finish
// passes it to BufferAsync_Process and then BufferAsync_Complete and answers the "status" from the
// result map. Around that the tests look at the open group, the count a pending load holds on its
// buffer, the files in the save area and the log. TearDown frees the requests first, then resets
// the group state, and lets the buffer fixture go last.
class BufferAsyncTest : public BufferTest {
 protected:
  void TearDown() override {
    AsyncRequest_FreeAll();
    BufferAsync_Reset();
    BufferTest::TearDown();
  }
  // Runs the newest request through both hooks; its "status".
  static double Finish() {
    HTTP_REQ_CONTEXT* request = AsyncRequest_Head();
    EXPECT_NE(request, nullptr);
    if (!request) return -1;
    BufferAsync_Process(request);
    int map = -1;
    EXPECT_EQ(BufferAsync_Complete(request, nullptr, &map), 72);
    double status = -1;
    {
      // The entry is read under the ds mutex, and the block ends the hold before the map is
      // destroyed.
      DsMutexHold hold;
      RValue key = {};
      RValue_SetString(&key, "status");
      if (DsMapEntry* entry = DsMap_GetById(map)->Find(&key)) status = RValue_AsReal(&entry->value);
      RValue_Release(&key);
    }
    DsMap_Destroy(map);
    return status;
  }
};

TEST_F(BufferAsyncTest, GroupRulesAndTheirTexts) {
  TestSupport::SaveAreaScope area;
  int32_t b = Holding("abcd");
  double r = 0;
  EXPECT_EQ(Raise("buffer_save_async", {Real(99), Str("x.bin"), Real(0), Real(4)}, &r), "Illegal Buffer Index 99");
  EXPECT_EQ(r, -1);
  EXPECT_EQ(Raise("buffer_async_group_begin", {Str("a b")}), "Group name should not contain whitespace or slash characters.");
  EXPECT_EQ(Raise("buffer_async_group_begin", {Str("a/b")}), "Group name should not contain whitespace or slash characters.");
  EXPECT_EQ(Raise("buffer_async_group_end", {}), "no matching buffer_group_begin");  // none was opened
  EXPECT_EQ(Raise("buffer_async_group_begin", {Str("g")}), "");
  // Ending an empty group raises an error yet leaves "g" open. That is why "h" is refused next and
  // why the save below still lands in the folder g.
  EXPECT_EQ(Raise("buffer_async_group_end", {}), "no content in group to save");
  EXPECT_EQ(Raise("buffer_async_group_begin", {Str("h")}), "only one buffer group at a time");
  // Inside the group a call only collects: -1, no request yet.
  int32_t before = AsyncRequest_NextId();
  EXPECT_EQ(Num("buffer_save_async", {Real(b), Str("x.bin"), Real(0), Real(4)}), -1);
  // The first entry made this a save group, so a load is turned away; the save already collected
  // stays.
  EXPECT_EQ(Raise("buffer_load_async", {Real(b), Str("x.bin"), Real(0), Real(-1)}), "mixing async save and loads in the same group");
  EXPECT_EQ(AsyncRequest_NextId(), before);
  // The whole group becomes one request, and the call answers its id, the one noted before the
  // collecting began.
  EXPECT_EQ(Num("buffer_async_group_end", {}), before);
  EXPECT_EQ(Finish(), 1);
  EXPECT_EQ(TestSupport::ReadTextFile(std::string(GetSavePrePend()) + "g/x.bin"), "abcd");
  EXPECT_EQ(Raise("buffer_async_group_end", {}), "no matching buffer_group_begin");  // closed
  // Options are accepted with no group open. A known name answers 1; an unknown one answers 0 and
  // logs a line.
  EXPECT_EQ(Num("buffer_async_group_option", {Str("subtitle"), Str("t")}), 1);
  EXPECT_EQ(Num("buffer_async_group_option", {Str("showdialog"), Real(1)}), 1);
  CaptureLog log;
  EXPECT_EQ(Num("buffer_async_group_option", {Str("colour"), Real(1)}), 0);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "unknown option colour passed to F_BUFFER_Async_Group_Option\n");
}

TEST_F(BufferAsyncTest, PendingLoadsHoldTheirBuffer) {
  TestSupport::SaveAreaScope area;
  int32_t b = Holding("abcd");
  // That the file is missing shows only in the later status: the call still answers an id and
  // takes a count on the buffer, which blocks buffer_delete.
  EXPECT_GE(Num("buffer_load_async", {Real(b), Str("missing.bin"), Real(0), Real(-1)}), 0);
  EXPECT_EQ(Raise("buffer_delete", {Real(b)}), "Cannot delete buffer, it's in use by 1 others");
  EXPECT_EQ(Finish(), 0);
  // The failed load left the old bytes alone and gave its count back.
  EXPECT_EQ(Bytes(b), "abcd");
  EXPECT_EQ(Buffer_GetByIndex(b)->m_refCount, 0);
  // A buffer deleted before its load completes: the copy is skipped and the release logged.
  EXPECT_GE(Num("buffer_load_async", {Real(b), Str("missing.bin"), Real(0), Real(-1)}), 0);
  // Clearing the count by hand lets buffer_delete succeed while the load is still pending.
  Buffer_GetByIndex(b)->m_refCount = 0;
  Num("buffer_delete", {Real(b)});
  CaptureLog log;
  EXPECT_EQ(Finish(), 0);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "Attempting to dec buffer ref count on buffer that doesn't exist index: " + std::to_string(b) + "\n");
}

TEST_F(BufferAsyncTest, LoadGroupMixingBundleAndSaveAreaIsRefusedAndReleased) {
  TestSupport::SaveAreaScope area;
  TestSupport::WriteTextFile(area.Bundle() + "/in_bundle.bin", "b");
  // Stored under mix/, the group's name, where the group's loads look in the save area. The other
  // file exists only in the bundle, at its root.
  TestSupport::WriteTextFile(std::string(GetSavePrePend()) + "mix/saved.bin", "s");
  int32_t one = Holding("1"), two = Holding("2");
  Num("buffer_async_group_begin", {Str("mix")});
  Num("buffer_load_async", {Real(one), Str("saved.bin"), Real(0), Real(-1)});
  Num("buffer_load_async", {Real(two), Str("in_bundle.bin"), Real(0), Real(-1)});
  CaptureLog log;
  EXPECT_EQ(Raise("buffer_async_group_end", {}), "Do not mix buffer loads from bundle and savedata in one group.");
  // One line names the file found in the bundle, the next gives the totals: 1 of 2 is neither none
  // nor all, so the group is refused.
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0], "LOAD: checking file in_bundle.bin\n");
  EXPECT_EQ(log.lines[1], "LOAD: numFiles 2, numBundleFiles 1\n");
  // Both loads had taken a count on their buffers, and the refusal gives both back.
  EXPECT_EQ(Buffer_GetByIndex(one)->m_refCount, 0);
  EXPECT_EQ(Buffer_GetByIndex(two)->m_refCount, 0);
  // The refused group still counts as open; BufferAsync_Reset in TearDown clears it for the next
  // test.
  EXPECT_EQ(Raise("buffer_async_group_begin", {Str("other")}), "only one buffer group at a time");
}

TEST_F(BufferAsyncTest, NamesTheSaveAreaRefusesFailTheirEntry) {
  TestSupport::SaveAreaScope area;
  int32_t b = Holding("abcd");
  Num("buffer_async_group_begin", {Str("grp")});
  Num("buffer_save_async", {Real(b), Str("ok.bin"), Real(0), Real(-1)});
  Num("buffer_save_async", {Real(b), Str(std::string(3000, 'n').c_str()), Real(0), Real(-1)});
  // The first ".." leaves the folder grp, the second the save area itself.
  Num("buffer_save_async", {Real(b), Str("../../escape.bin"), Real(0), Real(-1)});
  Num("buffer_async_group_end", {});
  // One failed entry is enough for status 0, though the good entry was still written.
  EXPECT_EQ(Finish(), 0);
  EXPECT_EQ(TestSupport::ReadTextFile(std::string(GetSavePrePend()) + "grp/ok.bin"), "abcd");
}

TEST_F(BufferAsyncTest, TemporaryLocationOnlyInsideAllowedFolders) {
  TestSupport::SaveAreaScope area;
  FileWhitelist* before = g_FileWhitelist;
  std::string saveArea = GetSavePrePend();  // its first use logs
  CaptureLog log;
  Num("buffer_async_group_option", {Str("temprloc"), Str("/etc")});
  // Leads to /etc in spite of how it begins, and is refused like the plain name. Each refusal logs
  // one line and leaves the whitelist pointer unchanged.
  Num("buffer_async_group_option", {Str("temprloc"), Str("/tmp/../etc")});
  EXPECT_EQ(g_FileWhitelist, before);
  EXPECT_EQ(log.lines.size(), 2u);
  Num("buffer_async_group_option", {Str("temprloc"), Str((saveArea + "slot").c_str())});
  EXPECT_NE(g_FileWhitelist, before);
}

}  // namespace
