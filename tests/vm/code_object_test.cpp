#include "vm/code_object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "instance/object.h"
#include "value/value_test_support.h"
#include "vm/vm_buffer.h"

namespace {

// A synthetic game image with a CODE chunk of version-15 entries.
struct CodeImage {
  std::vector<uint8_t> image = std::vector<uint8_t>(16, 0);
  std::vector<uint32_t> entries;

  uint32_t Put(const void* bytes, size_t n) {
    uint32_t at = (uint32_t)image.size();
    image.insert(image.end(), (const uint8_t*)bytes, (const uint8_t*)bytes + n);
    return at;
  }
  uint32_t PutU32(uint32_t v) { return Put(&v, 4); }
  uint32_t String(const char* s) { return Put(s, strlen(s) + 1); }
  // name, bytecode bytes, locals, argument word; answers the entry's image offset
  uint32_t Entry(const char* name, uint32_t codeLength, uint16_t locals, uint16_t argWord, int32_t relative = 8) {
    uint32_t nameAt = String(name);
    uint32_t at = PutU32(nameAt);
    PutU32(codeLength);
    uint16_t words[2] = {locals, argWord};
    Put(words, 4);
    PutU32((uint32_t)relative);
    PutU32(0);
    std::vector<uint8_t> code(codeLength, 0xCC);
    Put(code.data(), code.size());
    entries.push_back(at);
    return at;
  }
  std::vector<uint8_t> chunk;
  void Install() {
    chunk.assign(4 + 4 * entries.size(), 0);
    uint32_t n = (uint32_t)entries.size();
    memcpy(chunk.data(), &n, 4);
    if (!entries.empty()) memcpy(chunk.data() + 4, entries.data(), 4 * entries.size());
    CodeSource source;
    source.image = image.data();
    source.imageSize = (uint32_t)image.size();
    source.chunk = chunk.data();
    source.chunkLength = (uint32_t)chunk.size();
    Code_SetSource(source);
  }
};

class CodeTest : public ValueTest {
 protected:
  void SetUp() override {
    ValueTest::SetUp();
    CodeTable_Free();  // the table's ids are counted from an empty table
  }
  void TearDown() override {
    CodeTable_Free();
    CodeLocals_Free();
    Code_ClearSource();
    ValueTest::TearDown();
  }
};

TEST_F(CodeTest, BuildsFromStoredEntries) {
  const int32_t before = Code_ObjectCount();  // code objects other tests' games keep
  CodeImage img;
  uint32_t e0 = img.Entry("gml_Script_move", 12, 2, 0x2003);
  img.Entry("gml_Object_step", 0, 0, 0xE000);
  img.entries.push_back(0);  // an empty entry
  img.Install();
  EXPECT_EQ(Code_EntryCount(), 3);

  CCode a(0, 0);
  EXPECT_STREQ(a.m_name, "gml_Script_move");
  EXPECT_EQ(a.m_argCount, 3);
  EXPECT_EQ(a.m_flags, 1u);
  EXPECT_EQ(a.m_localCount, 2);
  EXPECT_EQ(a.m_kind, 1);
  ASSERT_NE(a.m_code, nullptr);
  EXPECT_EQ(a.m_code->bytecode, img.image.data() + e0 + 12 + 8);
  EXPECT_EQ(a.m_code->length, 12);
  EXPECT_EQ(a.m_code->argsWord, 0x2003);

  CCode b(1 | CODE_INDEX_FLAG, 0);
  EXPECT_EQ(b.m_argCount, 0);
  EXPECT_EQ(b.m_flags, 0x80000007u);
  EXPECT_EQ(b.m_index, 1);
  RValue result = Kind(VALUE_UNDEFINED);
  EXPECT_TRUE(CCode_Run(nullptr, nullptr, &b, &result, 0));  // empty bytecode: a no-op

  CCode empty(2, 0);
  EXPECT_EQ(empty.m_name, nullptr);
  EXPECT_EQ(empty.m_code, nullptr);
  CCode beyond(7, 0);
  EXPECT_STREQ(CCode_GetSource(&beyond), "");
  EXPECT_EQ(beyond.m_code, nullptr);
  EXPECT_EQ(Code_ObjectCount(), before + 4);
  EXPECT_EQ(Code_FirstObject(), &beyond);
}

// Code objects leave the list of all code objects in any order: the oldest, one between
// others, the newest; the list keeps the rest, newest first.
TEST_F(CodeTest, CodeObjectsLeaveTheListInAnyOrder) {
  int32_t before = Code_ObjectCount();
  CCode* first = Code_FirstObject();
  std::vector<CCode*> codes;
  for (int i = 0; i < 6; ++i) codes.push_back(new CCode(100 + i, 0));
  auto listed = [&] {
    std::vector<CCode*> seen;
    for (CCode* c = Code_FirstObject(); c != first; c = c->m_next) seen.insert(seen.begin(), c);
    return seen;
  };
  EXPECT_EQ(listed(), codes);
  for (size_t at : {size_t{0}, size_t{2}, size_t{3}, size_t{0}}) {  // oldest, between, newest, oldest
    delete codes[at];
    codes.erase(codes.begin() + (ptrdiff_t)at);
    EXPECT_EQ(listed(), codes);
    EXPECT_EQ(Code_ObjectCount(), before + (int32_t)codes.size());
  }
  for (CCode* c : codes) delete c;
  EXPECT_EQ(Code_FirstObject(), first);
  EXPECT_EQ(Code_ObjectCount(), before);
}

// An event frees its code object through the deleter the interpreter installs: the object
// leaves the list of all code objects and its buffer goes with it.
TEST_F(CodeTest, AnEventFreesItsCodeObjectWhole) {
  CodeImage img;
  img.Entry("gml_Object_step", 8, 0, 0);
  img.Install();
  int32_t before = Code_ObjectCount();
  CEvent* event = CEvent_New(0);
  event->code = new CCode(0, 0);
  ASSERT_NE(event->code->m_code, nullptr);
  EXPECT_EQ(Code_ObjectCount(), before + 1);
  CEvent_Free(event);
  EXPECT_EQ(Code_ObjectCount(), before);
  Code_Free(nullptr);  // nothing to free
}

TEST_F(CodeTest, EntriesOutsideTheImageAreLoadErrors) {
  const int32_t before = Code_ObjectCount();
  CodeImage img;
  img.Entry("ok", 4, 0, 0);
  img.Entry("bad", 4, 0, 0, 1 << 30);  // bytecode far beyond the image
  img.entries.push_back(0xFFFFFFF0u);   // the entry itself outside
  img.Install();
  EXPECT_EQ(RaisedMessage([] { CCode c(1, 0); }), "Error on load\nCode entry 1 lies outside the game data\n");
  EXPECT_EQ(RaisedMessage([] { CCode c(2, 0); }), "Error on load\nCode entry 2 lies outside the game data\n");
  EXPECT_EQ(Code_ObjectCount(), before);
  // a chunk that claims more entries than it holds is cut to what it holds
  img.chunk.resize(8);
  CodeSource source;
  source.image = img.image.data();
  source.imageSize = (uint32_t)img.image.size();
  source.chunk = img.chunk.data();
  source.chunkLength = 8;
  Code_SetSource(source);
  EXPECT_EQ(Code_EntryCount(), 1);
}

TEST_F(CodeTest, CodeTableGrowth) {
  CodeImage img;
  for (int i = 0; i < 4; ++i) img.Entry("c", 4, 0, 0);
  img.Install();
  EXPECT_EQ(CodeTable_Add(-1, 0), 0);
  EXPECT_EQ(CodeTable_Get(0), nullptr);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(CodeTable_Add(i, 0), i);
  EXPECT_EQ(CodeTable_Add(0, 2), 4);  // 4 -> (3 * 4 + 1) / 2 = 6
  EXPECT_EQ(CodeTable_Get(4)->m_kind, 3);
  EXPECT_EQ(CodeTable_Get(5), nullptr);
  EXPECT_EQ(CodeTable_Get(-1), nullptr);
}

TEST_F(CodeTest, StoredConstantsRunAsTheirValue) {
  CCode c(0, 2);  // no chunk: no code
  RValue_SetString(&c.m_constant, "value");
  RValue result = Kind(VALUE_UNDEFINED);
  EXPECT_TRUE(CCode_Run(nullptr, nullptr, &c, &result, 0));
  EXPECT_STREQ(RValue_Text(&result), "value");
  RValue_Release(&result);
}

TEST_F(CodeTest, CodeLocalsAreBounded) {
  CodeImage img;
  uint32_t code = img.String("gml_Script_a");
  uint32_t local = img.String("tmp");
  img.Install();
  uint32_t section[] = {1, 1, code, 0, local};
  EXPECT_TRUE(CodeLocals_Load((const uint8_t*)section, sizeof section));
  EXPECT_EQ(CodeLocals_Count(), 1);
  uint32_t truncated[] = {1, 3, code, 0, local};
  EXPECT_FALSE(CodeLocals_Load((const uint8_t*)truncated, sizeof truncated));
  uint32_t badName[] = {1, 0, 0xFFFFFF};
  EXPECT_FALSE(CodeLocals_Load((const uint8_t*)badName, sizeof badName));
  ArgumentRelative_Set(1);
  EXPECT_TRUE(ArgumentRelative_Get());
  ArgumentRelative_Set(2);
  EXPECT_FALSE(ArgumentRelative_Get());
}

}  // namespace
