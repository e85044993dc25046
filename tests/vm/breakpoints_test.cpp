// The breakpoint table over a real game's code: which addresses may be patched, slots, the
// patch and restore cycle, the debugger's breakpoint list, and the break handler's pause.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vm/breakpoints.h"
#include "vm/debug_link.h"
#include "vm/opcodes.h"
#include "vm_test_support.h"

namespace {

int s_Pauses = 0;
// Stands in for the debugger's wait. The break handler test installs it as waitWhilePaused, and
// after it returns 0 the script runs on to its end, so one stop counts as one pause.
int CountPause() {
  ++s_Pauses;
  return 0;
}

class BreakpointsTest : public VMTest {
 protected:
  void SetUp() override {
    VMTest::SetUp();
    // The table and the restart flag live outside the fixture, so both are cleared before the
    // load. A flag left set would make a later Breakpoints_PatchAll patch nothing.
    Breakpoints_RemoveAll();
    Breakpoints_SetRestartPending(false);
    // scr_many: 300 instructions of 4 bytes; scr_wide: a push.d whose operand is 8 bytes.
    std::string many;
    // Each push.i is undone by its popz.i, so the stack stays level. The 300 starts are more than
    // the slot test needs, which reads up to starts[255].
    for (int i = 0; i < 150; ++i) many += "    push.i 1\n    popz.i\n";
    ASSERT_EQ(Load(".script scr_many\n" + many +
                   ".script scr_wide\n    push.d 2.5\n    conv.d.v\n    pop.v.v global.g\n"),
              "");
    many_ = Index("scr_many");
    wide_ = Index("scr_wide");
  }
  void TearDown() override {
    Breakpoints_RemoveAll();
    Breakpoints_SetRestartPending(false);
    // An empty link replaces one that a test installed, so CountPause is not called from a later
    // test.
    VM_SetDebuggerLink(VMDebuggerLink());
    VMTest::TearDown();
  }

  // Gives -1 when no code has that name, the same value the index fields start with.
  int32_t Index(const char* name) {
    CCode* code = Code(name);
    return code ? code->m_index : -1;
  }
  // The offsets where the entry's instructions start.
  std::vector<uint32_t> Starts(int32_t index) {
    CodeEntryInfo entry;
    EXPECT_TRUE(Code_GetEntry(index, &entry));
    std::vector<uint32_t> starts;
    // Each step takes its length from the word now in the code, so the offsets have to be gathered
    // before Breakpoints_PatchAll. In scr_wide, push.d is 4 bytes plus an 8-byte operand, which
    // puts the next start at 12.
    for (uint32_t pc = 0; pc < (uint32_t)entry.length; pc += VM_InstructionLength(VM_ReadWord(entry.bytes + pc)))
      starts.push_back(pc);
    return starts;
  }
  // Reads the live code, so a patched address shows VM_BREAKPOINT_WORD instead of its own
  // instruction.
  uint32_t WordAt(int32_t index, uint32_t offset) {
    CodeEntryInfo entry;
    EXPECT_TRUE(Code_GetEntry(index, &entry));
    return VM_ReadWord(entry.bytes + offset);
  }

  int32_t many_ = -1, wide_ = -1;
};

TEST_F(BreakpointsTest, OnlyInstructionStartsInsideReportedCodeAreTaken) {
  CodeEntryInfo wide;
  ASSERT_TRUE(Code_GetEntry(wide_, &wide));
  const struct {
    uint64_t address;
    bool taken;
  } cases[] = {
      {0, false},                                                         // no code
      {Breakpoints_CodeAddress(wide_, 0), true},                          // push.d
      {Breakpoints_CodeAddress(wide_, 2), false},                         // misaligned
      {Breakpoints_CodeAddress(wide_, 4), false},                         // inside push.d's operand
      {Breakpoints_CodeAddress(wide_, 8), false},                         // still its operand
      {Breakpoints_CodeAddress(wide_, 12), true},                         // conv.d.v
      {Breakpoints_CodeAddress(wide_, (uint32_t)wide.length), false},     // one past the end
      {Breakpoints_CodeAddress(wide_, (uint32_t)wide.length + 1), false},
      {Breakpoints_CodeAddress(Code_EntryCount(), 0), false},             // no such code entry
      {(uint64_t)0xFFFFFFFF << 32, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Breakpoints_Add(c.address, nullptr, 0), c.taken) << std::hex << c.address;
    // Empties the table so that each case is judged alone and an accepted address can't affect the
    // next one.
    Breakpoints_RemoveAll();
  }
}

TEST_F(BreakpointsTest, OneSlotPerAddressAndTheTwoHundredFiftySixthIsIgnored) {
  const std::vector<uint32_t> starts = Starts(many_);
  ASSERT_GT(starts.size(), 256u);
  const uint64_t first = Breakpoints_CodeAddress(many_, starts[0]);
  EXPECT_TRUE(Breakpoints_Add(first, nullptr, 0));
  // A repeated address is refused and takes no second slot, so the count stays at 1.
  EXPECT_FALSE(Breakpoints_Add(first, nullptr, 0));
  EXPECT_EQ(Breakpoints_Count(), 1);
  // Adds starts[1] to starts[254]. These 254 and the first make 255, which fills the usable slots,
  // so starts[255] below is the 256th address.
  for (size_t i = 1; i < 255; ++i) EXPECT_TRUE(Breakpoints_Add(Breakpoints_CodeAddress(many_, starts[i]), nullptr, 0));
  EXPECT_EQ(Breakpoints_Count(), kBreakpointUsableSlots);
  EXPECT_FALSE(Breakpoints_Add(Breakpoints_CodeAddress(many_, starts[255]), nullptr, 0));
  Breakpoints_PatchAll();
  // The refused address must keep its own word, while starts[254], the last one accepted, is
  // patched.
  EXPECT_NE(WordAt(many_, starts[255]), VM_BREAKPOINT_WORD);
  EXPECT_EQ(WordAt(many_, starts[254]), VM_BREAKPOINT_WORD);
}

TEST_F(BreakpointsTest, PatchRestoreAndRemovalGiveTheCodeItsWordsBack) {
  const std::vector<uint32_t> starts = Starts(many_);
  // Even starts are push.i and odd ones popz.i, so the two saved words differ and a word put back
  // at the wrong address would show.
  const uint32_t at = starts[2], bt = starts[3];
  const uint64_t a = Breakpoints_CodeAddress(many_, at), b = Breakpoints_CodeAddress(many_, bt);
  const uint32_t wordA = WordAt(many_, at), wordB = WordAt(many_, bt);
  ASSERT_TRUE(Breakpoints_Add(a, nullptr, 0));
  ASSERT_TRUE(Breakpoints_Add(b, nullptr, 0));
  Breakpoints_PatchAll();
  EXPECT_EQ(WordAt(many_, at), VM_BREAKPOINT_WORD);
  Breakpoints_Remove(a);  // while patched: its word comes back at once
  EXPECT_EQ(WordAt(many_, at), wordA);
  EXPECT_EQ(WordAt(many_, bt), VM_BREAKPOINT_WORD);
  Breakpoints_RestoreAll();
  EXPECT_EQ(WordAt(many_, bt), wordB);
  Breakpoints_SetRestartPending(true);
  Breakpoints_PatchAll();  // a pending restart patches nothing
  EXPECT_EQ(WordAt(many_, bt), wordB);
  Breakpoints_SetRestartPending(false);
  Breakpoints_PatchAll();
  // Removing the whole table while the code is patched must also put the words back, as removing
  // one breakpoint does.
  Breakpoints_RemoveAll();
  EXPECT_EQ(WordAt(many_, bt), wordB);
  EXPECT_EQ(Breakpoints_Count(), 0);
}

TEST_F(BreakpointsTest, TheListIsReadWithinItsBytes) {
  // Appends one entry: address (8 bytes), enabled (4), condition length (4), then the condition.
  // Fields go in by memcpy because an entry may start unaligned: after a 3-byte condition the
  // second one starts at 4 + 16 + 3 = 23.
  auto entry = [](std::vector<uint8_t>& out, uint64_t address, uint32_t enabled, std::vector<uint8_t> condition) {
    const size_t at = out.size();
    out.resize(at + 16 + condition.size());
    memcpy(&out[at], &address, 8);
    memcpy(&out[at + 8], &enabled, 4);
    const uint32_t n = (uint32_t)condition.size();
    memcpy(&out[at + 12], &n, 4);
    // With no condition, at + 16 equals the vector's size, and indexing there would be out of
    // range.
    if (n) memcpy(&out[at + 16], condition.data(), n);
  };
  // Writes only the 4-byte count, without checking it against the entries added later, so
  // list(1000) claims entries that have no bytes.
  auto list = [](uint32_t count) {
    std::vector<uint8_t> out(4);
    memcpy(out.data(), &count, 4);
    return out;
  };
  const std::vector<uint32_t> starts = Starts(many_);
  const uint64_t a = Breakpoints_CodeAddress(many_, starts[0]), b = Breakpoints_CodeAddress(many_, starts[1]);
  std::vector<uint8_t> two = list(2);
  entry(two, a, 1, {1, 2, 3});
  entry(two, b, 1, {});
  Breakpoints_Receive(two.data(), two.size(), true);
  EXPECT_EQ(Breakpoints_Count(), 2);
  EXPECT_TRUE(Breakpoints_ListReceived());

  std::vector<uint8_t> removal = list(1);
  // An entry with enabled 0 takes its address out of the table, which leaves only b.
  entry(removal, a, 0, {});
  Breakpoints_Receive(removal.data(), removal.size(), true);
  EXPECT_EQ(Breakpoints_Count(), 1);

  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } bad[] = {
      {"empty", {}},
      {"count past the bytes", list(1000)},
      {"a condition past the end", [&] {
         std::vector<uint8_t> v = list(1);
         // Names a, which is no longer in the table, so wrongly accepting this entry would raise
         // the count to 2.
         entry(v, a, 1, {9, 9});
         // Cuts 22 bytes to 21 while the entry still claims a 2-byte condition, so its last byte
         // lies past the end.
         v.resize(v.size() - 1);
         return v;
       }()},
  };
  for (const auto& c : bad) {
    Breakpoints_Receive(c.bytes.data(), c.bytes.size(), true);
    // b must survive each malformed list: the count neither grows nor drops.
    EXPECT_EQ(Breakpoints_Count(), 1) << c.what;
  }
}

TEST_F(BreakpointsTest, TheBreakHandlerPausesThenRunsTheReplacedInstruction) {
  VMDebuggerLink link;
  link.waitWhilePaused = CountPause;
  VM_SetDebuggerLink(link);
  VM_SetDebugLoop(true);
  s_Pauses = 0;
  // Offset 12 is conv.d.v, just after the 12-byte push.d. Its word is saved before patching for
  // the final comparison.
  const uint32_t word = WordAt(wide_, 12);
  ASSERT_TRUE(Breakpoints_Add(Breakpoints_CodeAddress(wide_, 12), nullptr, 0));
  Breakpoints_PatchAll();
  EXPECT_EQ(Run("scr_wide"), "");
  EXPECT_EQ(s_Pauses, 1);
  // The pop stores what conv.d.v left on the stack, so 2.5 here shows that the replaced
  // instruction ran after the pause.
  EXPECT_EQ(GlobalReal("g"), 2.5);
  EXPECT_EQ(WordAt(wide_, 12), VM_BREAKPOINT_WORD);  // patched again afterwards
  Breakpoints_RestoreAll();
  EXPECT_EQ(WordAt(wide_, 12), word);
}

}  // namespace
