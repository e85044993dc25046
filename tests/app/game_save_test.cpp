// Saved games at the level of their bytes: a small fixed game against a fixture worked out by
// hand from the format's tables, that fixture loaded back, and the refusal of a room with a
// physics world.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "app/game_loop.h"
#include "app/game_save.h"
#include "buffer/buffer.h"
#include "buffer/buffer_table.h"
#include "graphics/camera.h"
#include "input/input_state.h"
#include "input/virtual_buttons.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "runner/room.h"
#include "runner/room_order.h"
#include "runner/run.h"
#include "value/game_header.h"
#include "value/gc_test_support.h"
#include "value/variables.h"
#include "vm/error.h"

namespace {

std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> out;
  std::string digits;
  for (char c : text)
    if (c != ' ') digits += c;
  for (size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back((uint8_t)std::stoul(digits.substr(i, 2), nullptr, 16));
  return out;
}

void Append(std::vector<uint8_t>* to, const std::string& hex, int times = 1) {
  std::vector<uint8_t> bytes = Hex(hex);
  for (int i = 0; i < times; ++i) to->insert(to->end(), bytes.begin(), bytes.end());
}

// The fixture, value by value. Cameras are the renderer's block: the manager's slot count,
// then an empty flag per slot.
std::vector<uint8_t> HandWorkedSave(int32_t cameraSlots) {
  std::vector<uint8_t> b;
  Append(&b, "54030000");                    // version 852
  Append(&b, "2a000000");                    // game id 42
  Append(&b, "00000000");                    // current room 0
  Append(&b, "ffffffff");                    // no pending room change
  Append(&b, "03000000");                    // transition kind 3
  Append(&b, "dc050000");                    // score 1500
  Append(&b, "01000000 01000000");           // show_score, and the game set it
  Append(&b, "507473 00");                   // caption_score "Pts"
  Append(&b, "03000000");                    // lives 3
  Append(&b, "00000000");                    // show_lives off
  Append(&b, "00");                          // caption_lives cleared: ""
  Append(&b, "0000000000e05540");            // health 87.5
  Append(&b, "01000000");                    // show_health
  Append(&b, "4865616c74683a20 00");         // caption_health "Health: "
  Append(&b, "ffffffff");                    // cursor_sprite -1
  Append(&b, "07000000");                    // cursor animation counter 7
  Append(&b, "01000000");                    // draw_enable_drawevent
  Append(&b, "00000000 00000000");           // no globals, no set-flags
  uint8_t slots[4];
  memcpy(slots, &cameraSlots, 4);
  b.insert(b.end(), slots, slots + 4);
  Append(&b, "00000000", cameraSlots);
  Append(&b, "01000000");  // one live room slot
  Append(&b, "a5860100");  // instance id counter 100005
  Append(&b, "81969800");  // tile id counter 10000001
  Append(&b, "01000000");  // slot 0 holds a room
  // The room block.
  Append(&b, "4869 00");    // caption "Hi"
  Append(&b, "40010000");   // width 320
  Append(&b, "f0000000");   // height 240
  Append(&b, "1e000000");   // speed 30
  Append(&b, "01000000");   // persistent
  Append(&b, "4080ff00");   // colour
  Append(&b, "00000000");   // show colour off
  Append(&b, "7263 00");    // creation code name "rc"
  // Background 0: visible, not foreground, background 2 at (1.5, -2), tiled across only,
  // moving 0.5 across, scaled (1, 2), white, alpha 0.25.
  Append(&b, "01000000 00000000 02000000 0000c03f 000000c0 01000000 00000000 0000003f 00000000"
             "0000803f 00000040 ffffff00 0000803e");
  // Backgrounds 1 to 7 as a new room has them.
  Append(&b, "00000000 00000000 ffffffff 00000000 00000000 01000000 01000000 00000000 00000000"
             "0000803f 0000803f ffffff00 0000803f", 7);
  Append(&b, "01000000");  // views enabled
  // View 0: visible, the rectangle (10.75, -3.5, 160, 120) truncated, port (0, 0, 320, 240),
  // angle 0, borders 32, no speed limit, following object 5, no surface or camera.
  Append(&b, "01000000 0a000000 fdffffff a0000000 78000000 00000000 00000000 40010000 f0000000 00000000"
             "20000000 20000000 ffffffff ffffffff 05000000 ffffffff ffffffff");
  // Views 1 to 7 as a new room has them.
  Append(&b, "00000000 00000000 00000000 80020000 e0010000 00000000 00000000 80020000 e0010000 00000000"
             "20000000 20000000 ffffffff ffffffff ffffffff ffffffff ffffffff", 7);
  // One tile: at (16, 32) from background 4's (0, 16, 16, 16), depth 1000000, id 10000001,
  // flipped vertically, white, alpha 0.5, visible.
  Append(&b, "01000000");
  Append(&b, "00008041 00000042 04000000 00000000 10000000 10000000 10000000 00247449 81969800"
             "0000803f 000080bf ffffff00 0000003f 01000000");
  Append(&b, "00000000");           // no layers
  Append(&b, "00000000 00000000");  // no active, no deactivated instances
  Append(&b, "54030000 00000000");  // virtual buttons: the tag, none
  return b;
}

class SavedGameBytes : public GCTestBase {
 protected:
  void SetUp() override {
    StartWorld(false);
    Run_InitGlobals();  // caption_health "Health: "
    VariableNames_Free();
    VariableNames_Init(0, 0);
    VariableSetFlags_Free();
    IO_AllocVirtualButtons();
    IBuffer none;
    std::vector<uint8_t> empty = Hex("54030000 00000000");
    none.InitFromMemory(empty.data(), (int32_t)empty.size(), BUFFER_FIXED, 1, false);
    ASSERT_TRUE(IO_ReadVirtualButtons(&none));
    g_CameraManager.Clear();
    Room_AddTemplate(new CRoom(), "rm_fixture");
    Room_ResetLiveRooms(1);
  }

  void TearDown() override {
    Room_FreeAll();
    Buffer_FreeAll();
    IO_FreeVirtualButtons();
    g_CameraManager.Clear();
    VariableNames_Free();
    Run_InitGlobals();
    g_GameHeader = GameHeaderValues();
    GCTestBase::TearDown();
  }

  // The fixed game: one live room, current, with background 0, view 0 and one tile set.
  static void MakeFixedGame() {
    auto* room = new CRoom();
    room->caption = String_Duplicate("Hi");
    room->width = 320, room->height = 240, room->speed = 30;
    room->persistent = 1;
    room->colour = 0x00ff8040;
    room->showColour = 0;
    room->creationCodeName = String_Duplicate("rc");
    RoomBackground& g = room->backgrounds[0];
    g.visible = 1, g.foreground = 0, g.index = 2, g.x = 1.5f, g.y = -2.0f, g.htiled = 1, g.vtiled = 0;
    g.hspeed = 0.5f, g.vspeed = 0, g.xscale = 1, g.yscale = 2, g.blend = 0xffffff, g.alpha = 0.25f;
    room->viewsEnabled = 1;
    RoomView& v = room->views[0];
    v.visible = 1, v.xview = 10.75f, v.yview = -3.5f, v.wview = 160, v.hview = 120;
    v.xport = 0, v.yport = 0, v.wport = 320, v.hport = 240, v.object = 5;
    room->tiles = (CRoomTile*)MemoryManager::Alloc(sizeof(CRoomTile), "test", __LINE__, true);
    room->tiles[0] = CRoomTile{16, 32, 4, 0, 16, 16, 16, 1000000, 10000001, 1, -1, 0xffffff, 0.5f, true};
    room->tileCount = room->tileCapacity = 1;
    Room_SetLive(0, room);
    g_RoomIndex = 0;
    Run_SetCurrentRoom(room);
    Room_SetLastInstanceId(100005);
    Room_SetLastTileId(10000001);
    g_GameHeader.gameId = 42;
    g_PendingRoom = -1;
    RunGameState& s = g_RunState;
    s.transitionKind = 3, s.score = 1500, s.showScore = true, s.showScoreSet = true;
    RValue_InitString(&s.captionScore, "Pts");
    s.lives = 3, s.showLives = false;
    RValue_Release(&s.captionLives);
    s.health = 87.5, s.showHealth = true;
    s.cursorSprite = -1;
    g_CursorFrame = 7;
    g_DrawEventsEnabled = true;
  }

  static std::vector<uint8_t> Saved(int32_t id) {
    IBuffer* b = Buffer_GetByIndex(id);
    return std::vector<uint8_t>(b->m_data, b->m_data + b->m_position);
  }
};

TEST_F(SavedGameBytes, ASmallFixedGameSavesAsTheHandWorkedBytes) {
  MakeFixedGame();
  int32_t id = Buffer_Create(16, BUFFER_GROW, 1);
  ASSERT_TRUE(Game_SaveToBuffer(id));
  std::vector<uint8_t> saved = Saved(id);
  std::vector<uint8_t> expected = HandWorkedSave(g_CameraManager.capacity);
  for (size_t i = 0; i < saved.size() && i < expected.size(); ++i) ASSERT_EQ(saved[i], expected[i]) << "byte " << i;
  ASSERT_EQ(saved.size(), expected.size());
  EXPECT_FALSE(Game_SaveToBuffer(id + 1));  // no buffer: nothing written
}

TEST_F(SavedGameBytes, TheHandWorkedBytesLoadBack) {
  g_RunState.score = 9;
  RValue_InitString(&g_RunState.captionLives, "old");
  std::vector<uint8_t> bytes = HandWorkedSave(g_CameraManager.capacity);
  int32_t id = Buffer_Create((int32_t)bytes.size(), BUFFER_GROW, 1);
  IBuffer* b = Buffer_GetByIndex(id);
  memcpy(b->m_data, bytes.data(), bytes.size());
  b->m_position = 5;  // a load reads from the first byte whatever the position
  g_InputState.keyDown['A'] = 1;
  g_InputState.mouseDown[0][0] = 1;
  ASSERT_TRUE(Game_QueueLoadFromBuffer(id));
  ASSERT_TRUE(Game_ApplyQueuedLoad());
  EXPECT_FALSE(Game_ApplyQueuedLoad());  // the queue is empty again
  EXPECT_FALSE(IO_KeyDown('A') || IO_MouseButtonDown(1, 0));  // held input does not carry into the load
  EXPECT_EQ(g_GameHeader.gameId, 42);
  EXPECT_EQ(g_RunState.transitionKind, 3);
  EXPECT_EQ(g_RunState.score, 1500);
  EXPECT_TRUE(g_RunState.showScore && g_RunState.showScoreSet && g_RunState.showHealth);
  EXPECT_FALSE(g_RunState.showLives);
  EXPECT_STREQ(RValue_Text(&g_RunState.captionScore), "Pts");
  EXPECT_STREQ(RValue_Text(&g_RunState.captionLives), "");
  EXPECT_STREQ(RValue_Text(&g_RunState.captionHealth), "Health: ");
  EXPECT_EQ(g_RunState.lives, 3);
  EXPECT_EQ(g_RunState.health, 87.5);
  EXPECT_EQ(g_RunState.cursorSprite, -1);
  EXPECT_EQ(g_CursorFrame, 7);
  EXPECT_EQ(Room_GetLastInstanceId(), 100005);
  EXPECT_EQ(Room_GetLastTileId(), 10000001);
  ASSERT_EQ(g_RoomIndex, 0);
  CRoom* room = g_RunRoom;
  ASSERT_TRUE(room != nullptr);
  EXPECT_EQ(room, Room_GetLive(0));
  EXPECT_STREQ(room->caption, "Hi");
  EXPECT_STREQ(room->creationCodeName, "rc");
  EXPECT_EQ(room->width, 320);
  EXPECT_EQ(room->height, 240);
  EXPECT_EQ(room->speed, 30);
  EXPECT_EQ(room->persistent, 1);
  EXPECT_EQ(room->colour, 0x00ff8040u);
  EXPECT_EQ(room->showColour, 0);
  const RoomBackground& g = room->backgrounds[0];
  EXPECT_TRUE(g.visible && !g.foreground && g.htiled && !g.vtiled);
  EXPECT_EQ(g.index, 2);
  EXPECT_EQ(g.x, 1.5f);
  EXPECT_EQ(g.y, -2.0f);
  EXPECT_EQ(g.hspeed, 0.5f);
  EXPECT_EQ(g.yscale, 2.0f);
  EXPECT_EQ(g.alpha, 0.25f);
  EXPECT_EQ(room->backgrounds[7].index, -1);
  EXPECT_EQ(room->viewsEnabled, 1);
  const RoomView& v = room->views[0];
  EXPECT_EQ(v.xview, 10.0f);
  EXPECT_EQ(v.yview, -3.0f);
  EXPECT_EQ(v.wview, 160.0f);
  EXPECT_EQ(v.hport, 240);
  EXPECT_EQ(v.object, 5);
  EXPECT_EQ(v.cameraId, -1);
  EXPECT_EQ(room->views[3].wview, 640.0f);
  ASSERT_EQ(room->tileCount, 1);
  const CRoomTile& t = room->tiles[0];
  EXPECT_EQ(t.x, 16.0f);
  EXPECT_EQ(t.depth, 1000000.0f);
  EXPECT_EQ(t.id, 10000001);
  EXPECT_EQ(t.yscale, -1.0f);
  EXPECT_EQ(t.blend, 0xffffffu);
  EXPECT_TRUE(t.visible);
  EXPECT_EQ(room->layerCount, 0);
  EXPECT_EQ(room->activeCount + room->deactivatedCount, 0);
}

TEST_F(SavedGameBytes, ARoomWithAPhysicsWorldCannotBeSaved) {
  MakeFixedGame();
  int marker = 0;
  g_RunRoom->physicsWorld = reinterpret_cast<CPhysicsWorld*>(&marker);  // never looked into
  int32_t id = Buffer_Create(16, BUFFER_GROW, 1);
  std::string message;
  try {
    Game_SaveToBuffer(id);
  } catch (const KXVLLException& e) {
    message = VM_ErrorMessageOf(&e.Value()) ? VM_ErrorMessageOf(&e.Value()) : "";
  }
  EXPECT_NE(message.find("ERROR: game_save unavailable for rooms using physics"), std::string::npos) << message;
  // With errors quiet the save goes on, without anything of the world.
  int32_t quiet = Buffer_Create(16, BUFFER_GROW, 1);
  g_VMErrorQuiet = true;
  EXPECT_TRUE(Game_SaveToBuffer(quiet));
  g_VMErrorQuiet = false;
  EXPECT_TRUE(g_VMErrorSeen);
  EXPECT_EQ(Saved(quiet), HandWorkedSave(g_CameraManager.capacity));
  g_RunRoom->physicsWorld = nullptr;
}

// A view port reaching the end of the integers (a damaged or a script's value) sizes the
// window without overflowing.
TEST_F(SavedGameBytes, AViewPortAtTheEndOfTheIntegersLoads) {
  std::vector<uint8_t> bytes = HandWorkedSave(g_CameraManager.capacity);
  std::vector<uint8_t> rectangle = Hex("0a000000 fdffffff a0000000 78000000");  // view 0's
  auto at = std::search(bytes.begin(), bytes.end(), rectangle.begin(), rectangle.end());
  ASSERT_NE(at, bytes.end());
  int32_t far = INT32_MAX;
  memcpy(&*(at + 16), &far, 4);  // the port's x
  int32_t id = Buffer_Create((int32_t)bytes.size(), BUFFER_GROW, 1);
  memcpy(Buffer_GetByIndex(id)->m_data, bytes.data(), bytes.size());
  ASSERT_TRUE(Game_QueueLoadFromBuffer(id));
  ASSERT_TRUE(Game_ApplyQueuedLoad());
  EXPECT_EQ(g_RunRoom->views[0].xport, INT32_MAX);
}

}  // namespace
