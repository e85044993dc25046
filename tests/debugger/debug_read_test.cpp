// The debugger's read commands on requests cut short or pointing past their objects, buffer
// page offsets, data-structure windows and struct members; the e2e scenarios play them
// against a game.
#include "debugger/debug_read.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "buffer/buffer.h"
#include "buffer/buffer_table.h"
#include "debugger/debug_view.h"
#include "ds/ds_list.h"
#include "value/object.h"
#include "value/weak_ref.h"
#include "../value/value_test_support.h"

namespace debug_read_test {

namespace {

// Requests are built as raw packets of native 32-bit words and handed straight to the command
// reader, so no connection is needed. Words makes the packet, the fixture's Read runs one command
// on it and returns the reply as words, and the tests check those words by position. Members does
// the like for a struct listing, where names of varying length turn the reply into a byte stream.
// Buffers and lists sit in global tables, so the fixture empties them after a test.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> bytes(words.size() * 4);
  size_t at = 0;
  for (uint32_t w : words) memcpy(&bytes[at], &w, 4), at += 4;
  return bytes;
}

class DebugReadTest : public ValueTest {
 protected:
  void TearDown() override {
    // A failed ASSERT leaves a test before its own Buffer_Free or DsList_Destroy, so whatever
    // remains is freed here, ahead of the base fixture's part.
    Buffer_FreeAll();
    DsList_FreeAll();
    ValueTest::TearDown();
  }
  std::vector<uint32_t> Read(uint32_t command, const std::vector<uint8_t>& args) {
    // 64 bytes is only the starting size: a full buffer page answers 8 words and 1024 bytes, 1056
    // in all, so the reply has to grow.
    Buffer_Standard reply(64, BUFFER_GROW, 1);
    Debug_ReadCommand(command, &reply, args.data(), args.size());
    std::vector<uint32_t> words((size_t)reply.m_position / 4);
    if (!words.empty()) memcpy(words.data(), reply.m_data, words.size() * 4);
    return words;
  }
};

TEST_F(DebugReadTest, RequestsCutShortAnswerTheEntriesTheyHoldInFull) {
  constexpr uint32_t kNo = kDebugViewMissing;
  // In the counted requests the first word announces the entries and the reply's first word counts
  // those answered. {2, 77} lacks its second id, so the reply counts 1, then gives 77 and a 0. A
  // window takes three words (kind, id, start), so {2, 0, 9, 0, 0} holds one window and a stray
  // word; list 9 does not exist and gets the missing marker.
  struct Case {
    const char* what;
    uint32_t command;
    std::vector<uint8_t> args;
    std::vector<uint32_t> reply;
  } cases[] = {
      {"instances announced, none sent", DEBUG_CMD_INSTANCES, Words({5}), {0}},
      {"one id of two", DEBUG_CMD_INSTANCES, Words({2, 77}), {1, 77, 0}},
      {"a window and a half", DEBUG_CMD_DS_VIEW, Words({2, 0, 9, 0, 0}), {1, 0, 9, 0, kNo}},
      {"a window of another kind", DEBUG_CMD_DS_VIEW, Words({1, 9, 0, 0}), {1, 9, 0, 0}},
      {"buffer pages announced, none sent", DEBUG_CMD_BUFFER_PAGES, Words({3}), {0}},
      {"a negative page count", DEBUG_CMD_BUFFER_PAGES, Words({kNo, 0, 0}), {0}},
      {"an edit without its value", DEBUG_CMD_DS_SET, Words({0, 0, 0, 0, 0}), {0}},
      {"an edit whose text runs past the packet", DEBUG_CMD_DS_SET, Words({0, 0, 0, 0, 1, 100, 0}), {0}},
      {"a batch inside a batch", DEBUG_CMD_BATCH, Words({2, DEBUG_CMD_BATCH, 1, 15}), {0}},
      {"a batch cut after its first command", DEBUG_CMD_BATCH, Words({3, 15}), {1, 15, kNo}},
      {"an empty request", DEBUG_CMD_STATE, {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> got = Read(c.command, c.args);
    if (c.command == DEBUG_CMD_STATE) continue;  // only that nothing is read past the packet
    // Whole replies are compared, so a word too many fails just as a wrong one does.
    EXPECT_EQ(got, c.reply) << c.what;
  }
}

TEST_F(DebugReadTest, BufferPagesStartAtTheLastPageWhenAskedPastTheEnd) {
  // A page is 1024 bytes and the last one is (size - 1) / 1024. For 3000 bytes that is page 2, at
  // 2048 with 952 bytes left, so page 5 answers as page 2 does. For 1024 bytes it is page 0: an
  // exact multiple has no empty page behind it.
  struct Case {
    int32_t size;
    uint32_t page;
    uint32_t offset, count;
  } cases[] = {
      {3000, 5, 2048, 952}, {3000, 2, 2048, 952}, {3000, 0, 0, 1024}, {1024, 1, 0, 1024}, {2048, 1, 1024, 1024},
  };
  for (const Case& c : cases) {
    const int32_t id = Buffer_Create(c.size, BUFFER_FIXED, 1);
    std::vector<uint32_t> got = Read(DEBUG_CMD_BUFFER_PAGES, Words({1, (uint32_t)id, c.page}));
    ASSERT_GE(got.size(), 8u);
    EXPECT_EQ(got[6], c.offset) << c.size << " page " << c.page;
    EXPECT_EQ(got[7], c.count) << c.size << " page " << c.page;
    // Eight header words precede the bytes, and the counts in the table are multiples of 4: 952
    // bytes make 238 words, a reply of 246.
    EXPECT_EQ(got.size(), 8 + (size_t)c.count / 4);
    Buffer_Free(id);
  }
  EXPECT_EQ(Read(DEBUG_CMD_BUFFER_PAGES, Words({1, 12345, 0})), (std::vector<uint32_t>{1, 12345, kDebugViewMissing}));
}

TEST_F(DebugReadTest, ListWindowsHoldFiftyFromAStartAndSmallListsWhole) {
  // A start of -1 asks for the whole list, granted up to 50 items: 50 come in full, 60 give their
  // size and no items. Other starts give at most 50 from there, so 60 from 59 gives 1, and from 70
  // gives 0, not a negative count.
  struct Case {
    int32_t size, start;
    int32_t n;
  } cases[] = {{60, 10, 50}, {60, -1, 0}, {50, -1, 50}, {60, 59, 1}, {60, 70, 0}, {0, -1, 0}};
  for (const Case& c : cases) {
    const int32_t id = DsList_Create();
    RValue v;
    for (int32_t i = 0; i < c.size; ++i) {
      RValue_SetReal(&v, i);
      DsList_Get(id)->Add(&v);
    }
    std::vector<uint32_t> got = Read(DEBUG_CMD_DS_VIEW, Words({1, 0, (uint32_t)id, (uint32_t)c.start}));
    ASSERT_GE(got.size(), 6u);
    EXPECT_EQ(got[4], (uint32_t)c.size);
    EXPECT_EQ(got[5], (uint32_t)c.n) << c.size << " from " << c.start;  // a client reads it unsigned
    // Has to end the test on a mismatch, since the copy below reads words 7 and 8.
    ASSERT_EQ(got.size(), 6 + 3 * (size_t)c.n);  // each a kind word and a float64
    if (c.n > 0) {
      double first;
      // Word 6 is the first item's kind and its number begins at word 7, which need not be aligned
      // for a double, hence the copy. Items hold their own index, so the first equals the start.
      memcpy(&first, &got[7], 8);
      EXPECT_EQ(first, c.start < 0 ? 0.0 : c.start);
    }
    DsList_Destroy(id);
  }
}

TEST_F(DebugReadTest, AHandleLeadsToItsObjectOnlyWhileTheObjectLives) {
  KXObjectBase* object = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_PLAIN, false);
  const uint64_t handle = DebugView_Reference(object);
  EXPECT_NE(handle, 0u);
  EXPECT_EQ(DebugView_Reference(object), handle);
  EXPECT_EQ(DebugView_Follow(handle), object);
  EXPECT_EQ(DebugView_Follow(handle + 1), nullptr) << "never given";
  EXPECT_EQ(DebugView_Follow(0), nullptr);
  KXObjectBase_Free(object, false);
  EXPECT_EQ(DebugView_Follow(handle), nullptr) << "collected";
  KXObjectBase* other = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_PLAIN, false);
  const uint64_t second = DebugView_Reference(other);
  // The object is still alive here, so the null below comes from the clearing alone.
  DebugView_ClearReferences();
  EXPECT_EQ(DebugView_Follow(second), nullptr) << "the debugger left";
}

// The members of a struct as the debugger lists them: (name, value kind, payload words).
struct Member {
  std::string name;
  uint32_t kind;
  // Three words for an object (handle low, handle high, object kind), two for a real, none for
  // other kinds.
  std::vector<uint32_t> words;
};

// Parses a count, then for each member a name length, the name's bytes, a kind and the payload,
// with no padding between. A listing of just "ref" holding an object takes 4 + 4 + 4 + 4 + 12 = 28
// bytes. Words past the end read as 0.
std::vector<Member> Members(const uint8_t* data, size_t size) {
  std::vector<Member> members;
  size_t at = 0;
  auto u32 = [&] {
    uint32_t v = 0;
    if (at + 4 <= size) memcpy(&v, data + at, 4);
    at += 4;
    return v;
  };
  for (uint32_t n = u32(); n > 0 && at < size; --n) {
    Member m;
    const uint32_t length = u32();
    // The length counts the terminator, so "ref" is sent as 4. A length of 0 is caught because 0 -
    // 1 would wrap to a huge unsigned count.
    m.name.assign((const char*)data + at, length ? length - 1 : 0);
    at += length;
    m.kind = u32();
    // Only the low 24 bits are compared. The parse stays in step only while the members of other
    // kinds carry no payload.
    const size_t words = (m.kind & 0xFFFFFF) == VALUE_OBJECT ? 3 : (m.kind & 0xFFFFFF) == VALUE_REAL ? 2 : 0;
    for (size_t i = 0; i < words; ++i) m.words.push_back(u32());
    members.push_back(m);
  }
  return members;
}

TEST_F(DebugReadTest, AStructsAccessorPropertyIsReadThroughItsGetter) {
  KXObjectBase* target = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_PLAIN, false);
  CWeakRef* weak = CWeakRef_Create(target);
  Buffer_Standard reply(64, BUFFER_GROW, 1);
  DebugView_WriteStructMembers(&reply, weak);
  const std::vector<Member> members = Members(reply.m_data, (size_t)reply.m_position);
  const Member* ref = nullptr;
  for (const Member& m : members)
    if (m.name == "ref") ref = &m;
  ASSERT_NE(ref, nullptr);
  ASSERT_EQ(ref->kind, (uint32_t)VALUE_OBJECT);
  ASSERT_EQ(ref->words.size(), 3u);
  // The low word comes first; the high one is widened before the shift, as a 32-bit value cannot
  // be shifted by 32.
  const uint64_t handle = ref->words[0] | (uint64_t)ref->words[1] << 32;
  EXPECT_EQ(handle, DebugView_Reference(target)) << "the getter's value, not the property object";
  EXPECT_EQ(ref->words[2], (uint32_t)OBJECT_KIND_PLAIN);
  DebugView_ClearReferences();
  KXObjectBase_Free(weak, false);
  KXObjectBase_Free(target, false);
}

}  // namespace

}  // namespace debug_read_test
