// Secure map files and buffers: round trips on one machine, another machine's or an altered
// header refused, and a body that coreutils and Python read as Base64 of JSON.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "buffer/buffer_table.h"
#include "graphics/buffer_graphics_builtins.h"
#include "ds/ds_map.h"
#include "ds/ds_map_secure.h"
#include "ds_test_support.h"
#include "platform/host_hooks.h"
#include "platform/memory.h"
#include "platform/save_area.h"
#include "platform/strings.h"
#include "value/game_header.h"
#include "../support/temp_dir.h"

namespace {

const char* g_Machine = "0123456789abcdef0123456789abcdef\n";
void TestMachine(char** text) { *text = String_Duplicate(g_Machine); }

class DsMapSecure : public DsTest {
 protected:
  void SetUp() override {
    DsTest::SetUp();
    int32_t id;
    if (!FunctionId_FromName("buffer_create", &id)) Buffer_RegisterBuiltins();
    Host_SetDeviceIdSource(TestMachine);
    g_Machine = "0123456789abcdef0123456789abcdef\n";
  }
  void TearDown() override {
    Host_SetDeviceIdSource(nullptr);
    Buffer_FreeAll();
    DsTest::TearDown();
  }
  std::string SavedFile(const char* name) { return TestSupport::ReadTextFile(std::string(GetSavePrePend()) + name); }
  void WriteSaved(const char* name, const std::string& bytes) {
    TestSupport::WriteTextFile(std::string(GetSavePrePend()) + name, bytes);
  }
  // The map's pairs as JSON, to compare two maps by content.
  static std::string Json(double map) {
    char* text = nullptr;
    DsMap_ToJSONText((int32_t)map, &text);
    std::string out = text ? text : "<no map>";
    MemoryManager::Free(text);
    return out;
  }
};

// Runs a shell pipeline on the text; its output.
std::string Pipe(const std::string& command, const std::string& input, const std::string& dir) {
  std::string in = dir + "/pipe_in";
  TestSupport::WriteTextFile(in, input);
  FILE* p = popen(("(" + command + ") < '" + in + "'").c_str(), "r");
  std::string out;
  char chunk[256];
  for (size_t n; p && (n = fread(chunk, 1, sizeof chunk, p)) > 0;) out.append(chunk, n);
  if (p) pclose(p);
  return out;
}

TEST_F(DsMapSecure, FileRoundTripOnOneMachineOnly) {
  TestSupport::SaveAreaScope area;
  double m = Num("ds_map_create", {});
  OwnedText key("name"), value("Ada"), file("slot.sav");
  Num("ds_map_add", {Real(m), key, value});
  Num("ds_map_add", {Real(m), OwnedText("n"), Real(3)});
  EXPECT_EQ(Num("ds_map_secure_save", {Real(m), file}), 0);
  std::string saved = SavedFile("slot.sav");
  ASSERT_GT(saved.size(), 80u);
  std::string header = saved.substr(0, 80);
  EXPECT_EQ(header, DsMapSecure_MachineHeader());
  EXPECT_EQ(header.find_first_not_of("0123456789abcdef"), std::string::npos);
  double back = Num("ds_map_secure_load", {file});
  ASSERT_GE(back, 0);
  EXPECT_NE(back, m);
  EXPECT_EQ(Json(back), Json(m));
  // Any one changed header character refuses the file.
  for (size_t at : {0, 7, 40, 79}) {
    std::string altered = saved;
    altered[at] = altered[at] == '0' ? '1' : '0';
    WriteSaved("altered.sav", altered);
    EXPECT_EQ(Num("ds_map_secure_load", {OwnedText("altered.sav")}), -1) << at;
  }
  // Another machine, a short file, a missing file.
  g_Machine = "fedcba9876543210fedcba9876543210\n";
  EXPECT_EQ(Num("ds_map_secure_load", {file}), -1);
  g_Machine = "0123456789abcdef0123456789abcdef\n";
  WriteSaved("short.sav", saved.substr(0, 79));
  EXPECT_EQ(Num("ds_map_secure_load", {OwnedText("short.sav")}), -1);
  EXPECT_EQ(Num("ds_map_secure_load", {OwnedText("none.sav")}), -1);
  // A body that is no JSON object makes no map.
  WriteSaved("bad.sav", header + "bm90IGpzb24A");
  int32_t live = DsMap_CountLive();
  EXPECT_EQ(Num("ds_map_secure_load", {OwnedText("bad.sav")}), -1);
  EXPECT_EQ(DsMap_CountLive(), live);
}

// The header binds a file to the machine only: another game, or a release of the game under
// another name, reads what this one saved on the machine.
TEST_F(DsMapSecure, HeaderIsTheMachinesWhateverTheGame) {
  const GameHeaderValues kept = g_GameHeader;
  g_GameHeader.projectName = "first_name";
  std::string first = DsMapSecure_MachineHeader();
  g_GameHeader.projectName = "renamed";
  g_GameHeader.identifier[3] ^= 0x5a;
  EXPECT_EQ(DsMapSecure_MachineHeader(), first);
  EXPECT_NE(DsMapSecure_GameKeyedHeader(), first);
  g_Machine = "fedcba9876543210fedcba9876543210\n";
  EXPECT_NE(DsMapSecure_MachineHeader(), first);
  g_GameHeader = kept;
}

// Files written while the header was keyed by the game's identity still load on that machine
// for that game; saving them again writes the machine's header.
TEST_F(DsMapSecure, FilesKeyedByTheGameStillLoadAndSaveAgainAsTheMachines) {
  TestSupport::SaveAreaScope area("keyed_game");
  double m = Num("ds_map_create", {});
  Num("ds_map_add", {Real(m), OwnedText("level"), Real(9)});
  OwnedText file("old.sav");
  Num("ds_map_secure_save", {Real(m), file});
  std::string body = SavedFile("old.sav").substr(80);
  std::string keyed = DsMapSecure_GameKeyedHeader();
  ASSERT_NE(keyed, DsMapSecure_MachineHeader());
  WriteSaved("old.sav", keyed + body);
  double back = Num("ds_map_secure_load", {file});
  ASSERT_GE(back, 0);
  EXPECT_EQ(Json(back), Json(m));
  Num("ds_map_secure_save", {Real(back), file});
  EXPECT_EQ(SavedFile("old.sav").substr(0, 80), DsMapSecure_MachineHeader());
  // Keyed by the game on another machine: refused.
  g_Machine = "fedcba9876543210fedcba9876543210\n";
  WriteSaved("other.sav", DsMapSecure_GameKeyedHeader() + body);
  g_Machine = "0123456789abcdef0123456789abcdef\n";
  EXPECT_EQ(Num("ds_map_secure_load", {OwnedText("other.sav")}), -1);
}

TEST_F(DsMapSecure, MissingMapSavesEmptyObjectThatToolsRead) {
  TestSupport::SaveAreaScope area;
  OwnedText file("none.sav");
  EXPECT_EQ(Num("ds_map_secure_save", {Real(4242), file}), 0);
  std::string saved = SavedFile("none.sav");
  ASSERT_GT(saved.size(), 80u);
  EXPECT_EQ(saved.substr(80), "eyB9AA==");  // "{ }" and its zero byte
  double back = Num("ds_map_secure_load", {file});
  ASSERT_GE(back, 0);
  EXPECT_EQ(Num("ds_map_size", {Real(back)}), 0);
  // The body is plain Base64 of JSON and one zero byte.
  double m = Num("ds_map_create", {});
  Num("ds_map_add", {Real(m), OwnedText("k"), OwnedText("v\"w")});
  Num("ds_map_secure_save", {Real(m), file});
  std::string body = SavedFile("none.sav").substr(80);
  std::string python =
      "base64 -d | python3 -c 'import json,sys; d=sys.stdin.buffer.read(); "
      "print(d.count(b\"\\0\"), d.endswith(b\"\\0\"), json.loads(d[:-1])[\"k\"])'";
  EXPECT_EQ(Pipe(python, body, area.Work()), "1 True v\"w\n");
}

TEST_F(DsMapSecure, BufferRoundTripFromTheHeaderOnly) {
  double m = Num("ds_map_create", {});
  Num("ds_map_add", {Real(m), OwnedText("a"), Real(1)});
  double b = Num("buffer_create", {Real(1), Real(BUFFER_GROW), Real(1)});
  EXPECT_EQ(Num("ds_map_secure_save_buffer", {Real(m), Real(b)}), 0);
  RValue result;
  RValue_SetUndefined(&result);
  EXPECT_EQ(CallBuiltinCatching("ds_map_secure_save_buffer", {Real(m), Real(77)}, &result), "Illegal Buffer Index 77");
  EXPECT_EQ(result.real, -1);
  IBuffer* buffer = Buffer_GetByIndex((int32_t)b);
  EXPECT_EQ(std::string((const char*)buffer->m_data, 80), DsMapSecure_MachineHeader());
  buffer->Seek(BUFFER_SEEK_START, 0);
  double back = Num("ds_map_secure_load_buffer", {Real(b)});
  ASSERT_GE(back, 0);
  EXPECT_EQ(Json(back), Json(m));
  buffer->Seek(BUFFER_SEEK_START, 1);
  EXPECT_EQ(Num("ds_map_secure_load_buffer", {Real(b)}), -1);
  EXPECT_EQ(Num("ds_map_secure_load_buffer", {Real(99)}), -1);
  // A buffer shorter than a header.
  double tiny = Num("buffer_create", {Real(8), Real(BUFFER_FIXED), Real(1)});
  EXPECT_EQ(Num("ds_map_secure_load_buffer", {Real(tiny)}), -1);
}

}  // namespace
