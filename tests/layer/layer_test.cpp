// Room layers: the layer list and its maps, element order, ids, merges, the layer lists of
// the room data and their live copies, instances on layers and the five instance built-ins.
#include "layer/layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/game_loop.h"
#include "instance/instance.h"
#include "instance/instance_lists.h"
#include "platform/memory.h"
#include "runner/game_run_support.h"
#include "runner/commands.h"
#include "runner/room.h"
#include "runner/room_switch.h"
#include "value/builtin_table.h"

namespace layer_test {

namespace {

using game_run_test::GameRun;

// Layer_ValidateRoom returns the number of faults and writes the first one into the buffer, so a
// failure prints what broke. Tests call this after every round of structural changes, because
// comparing ids or elements alone would miss a bad back link or a wrong count.
void ExpectSound(CRoom* room) {
  char fault[256];
  EXPECT_EQ(Layer_ValidateRoom(room, fault, sizeof fault), 0) << fault;
}

// Walks only the forward links, so the result is the list's own order, front layer first. A broken
// previous link does not show here; ExpectSound covers that.
std::vector<int32_t> LayerIds(CRoom* room) {
  std::vector<int32_t> ids;
  for (CLayer* l = room->firstLayer; l; l = l->next) ids.push_back(l->id);
  return ids;
}

// Kind and a distinguishing value per element: a tile's x, another element's name.
std::vector<std::string> Elements(const CLayer* layer) {
  // An instance element is named by the id it stores, not through its instance pointer, so the
  // list can also be read on templates, whose elements have no live instance. A missing name
  // becomes "?" because a std::string must not be built from null.
  std::vector<std::string> out;
  for (CLayerElement* e = layer->elements.first; e; e = e->next) {
    if (e->kind == LAYER_ELEMENT_TILE) out.push_back("T" + std::to_string((int)static_cast<CLayerTileElement*>(e)->x));
    else if (e->kind == LAYER_ELEMENT_INSTANCE) out.push_back("I" + std::to_string(static_cast<CLayerInstanceElement*>(e)->instanceId));
    else out.push_back(e->name ? e->name : "?");
  }
  return out;
}

// Calls a built-in of the layer family with reals and texts; the result as a real.
double Call(const char* name, std::vector<RValue> args) {
  // The family is registered only when the first lookup misses, so a test may call a built-in
  // whether or not something registered it before. A name still unknown afterwards gives NAN,
  // which equals nothing and so fails any EXPECT_EQ.
  int32_t id = -1;
  if (!FunctionId_FromName(name, &id)) {
    Layer_RegisterBuiltins();
    if (!FunctionId_FromName(name, &id)) return NAN;
  }
  BuiltinRecord* record = nullptr;
  BuiltinRoutine routine = nullptr;
  int32_t argc = 0;
  BuiltinTable_Get(id, &record, &routine, &argc);
  // Starts undefined, so a routine that sets no result, or one of another kind, comes back as NAN
  // and cannot be mistaken for 0.
  RValue result = {{0}, 0, VALUE_UNDEFINED};
  routine(result, nullptr, nullptr, (int32_t)args.size(), args.data());
  // The arguments belong to this call and are released once the routine has run. That is why
  // callers can write Text("Main") inline and never release it themselves.
  for (RValue& a : args) RValue_Release(&a);
  return RValue_Kind(&result) == VALUE_REAL ? result.real : NAN;
}

// The braces set the kind and zero the payload; the number then goes in through its own member.
RValue Num(double d) {
  RValue v = {{0}, 0, VALUE_REAL};
  v.real = d;
  return v;
}

// The value holds a string that somebody must release. Passing it to Call is enough; used
// elsewhere, it needs its own RValue_Release.
RValue Text(const char* text) {
  RValue v;
  RValue_InitString(&v, text);
  return v;
}

// --- the layer list, ids and merges (no game needed) ------------------------------------------

class LayerList : public ::testing::Test {
 protected:
  CRoom room;
  // The id counter is shared by all rooms, not kept per room. It is reset on both sides of a test
  // so that literal ids such as 201 do not depend on which tests ran earlier, and later suites do
  // not inherit a raised counter.
  void SetUp() override { Layer_ResetIds(); }
  void TearDown() override { Layer_ResetIds(); }
};

TEST_F(LayerList, EqualDepthsKeepInsertionOrderAndALoweredLayerGoesBeforeThem) {
  CLayer* a = Layer_Create(&room, 100, "a");
  CLayer* b = Layer_Create(&room, 100, "b");
  CLayer* c = Layer_Create(&room, 200, "c");
  CLayer* front = Layer_Create(&room, -5, "front");
  EXPECT_EQ(LayerIds(&room), (std::vector<int32_t>{front->id, a->id, b->id, c->id}));
  // Going from 200 down to 100 puts c before a and b, while creating a layer at 100 would put it
  // after them. The direction of the move decides the side on which it joins its equals.
  Layer_SetDepth(&room, c, 100, false);
  EXPECT_EQ(LayerIds(&room), (std::vector<int32_t>{front->id, c->id, a->id, b->id}));
  Layer_SetDepth(&room, front, 100, false);  // raised: after the layers of its new depth
  EXPECT_EQ(LayerIds(&room), (std::vector<int32_t>{c->id, a->id, b->id, front->id}));
  // The layer is named "b": lookup by name ignores case.
  EXPECT_EQ(Layer_FindByName(&room, "B"), b);
  ExpectSound(&room);
}

TEST_F(LayerList, ADamagedListCountsItsFaultsAndNamesTheFirstWithItsId) {
  CLayer* a = Layer_Create(&room, 100, "a");
  CLayer* b = Layer_Create(&room, 200, "b");
  const std::string bId = " (id " + std::to_string(b->id) + ")";
  struct Damage {
    const char* name;
    // Both closures capture the room and the layers by reference, so each damage acts on the live
    // list and its undo must restore exactly what make changed, or the next case would count two
    // faults.
    std::function<void()> make, undo;
    std::string first;
    int32_t faults;
  };
  // Each entry breaks one rule only. For the depth case, b at 50 behind a at 100 gives a single
  // pair out of order, hence one fault.
  const Damage damages[] = {
      {"count", [&] { ++room.layerCount; }, [&] { --room.layerCount; }, "the layer count is wrong (id 2)", 1},
      {"link", [&] { b->previous = nullptr; }, [&] { b->previous = a; },
       "a layer's previous link does not point back" + bId, 1},
      {"depth", [&] { b->depth = 50; }, [&] { b->depth = 200; }, "the layer list is out of depth order" + bId, 1},
  };
  char fault[256];
  for (const Damage& d : damages) {
    d.make();
    EXPECT_EQ(Layer_ValidateRoom(&room, fault, sizeof fault), d.faults) << d.name;
    EXPECT_EQ(fault, d.first) << d.name;
    EXPECT_EQ(Layer_ValidateRoom(&room, nullptr, 0), d.faults) << d.name;  // counted without a text
    d.undo();
  }
  // The buffer still holds the last damage's text at this point, so the empty string shows that a
  // sound room overwrites it.
  EXPECT_EQ(Layer_ValidateRoom(&room, fault, sizeof fault), 0);
  EXPECT_STREQ(fault, "");
}

TEST_F(LayerList, CreatedIdsFollowTheHighestLoadedIdWhateverTheRoom) {
  CRoom other;
  // With 200 as the highest loaded id the next layers get 201, 202 and 203, although the middle
  // one belongs to another room and the last is a managed one. Ids therefore stay unique across
  // rooms.
  Layer_SetHighestLoadedId(200);
  EXPECT_EQ(Layer_Create(&room, 0, nullptr)->id, 201);
  EXPECT_EQ(Layer_Create(&other, 0, nullptr)->id, 202);
  EXPECT_EQ(Layer_CreateManaged(&room, 0)->id, 203);
}

TEST_F(LayerList, MergeKeepsTheIdAlreadyAtTheDepthAndOnlyWhenRaisedOntoAManagedLayer) {
  CLayer* low = Layer_CreateManaged(&room, 100);
  CLayer* high = Layer_CreateManaged(&room, 110);
  int32_t highId = high->id;
  // Adding returns the element's new id. One element is put on each layer so that the merge below
  // can be seen to keep both.
  int32_t mine = Layer_AddElement(&room, low, Layer_AllocParticleElement(), true);
  int32_t theirs = Layer_AddElement(&room, high, Layer_AllocParticleElement(), true);
  // Lowering onto a managed layer's depth never merges.
  Layer_SetDepth(&room, high, 100, true);
  // The lowered layer comes first among its equals, and both are still there: two managed layers
  // can share a depth when the move was downwards.
  EXPECT_EQ(LayerIds(&room), (std::vector<int32_t>{highId, low->id}));
  Layer_SetDepth(&room, high, 110, true);
  // Raising low from 100 to 110 meets a managed layer already there. The moved layer disappears
  // and its elements go to the one that was waiting, so highId survives and low must not be used
  // after this line.
  Layer_SetDepth(&room, low, 110, true);
  EXPECT_EQ(LayerIds(&room), (std::vector<int32_t>{highId}));
  CLayer* owner = nullptr;
  // An assertion, because owner is dereferenced next and is only filled in when the element is
  // found.
  ASSERT_NE(Layer_FindElementById(&room, mine, &owner), nullptr);
  EXPECT_EQ(owner->id, highId);
  EXPECT_EQ(owner->elements.count, 2);
  EXPECT_NE(Layer_FindElementById(&room, theirs, nullptr), nullptr);
  // An unmanaged layer raised onto that depth stays a layer of its own.
  CLayer* named = Layer_Create(&room, 50, "named");
  Layer_SetDepth(&room, named, 110, true);
  // The two are the merged layer and "named", both at depth 110.
  EXPECT_EQ(room.layerCount, 2);
  ExpectSound(&room);
}

TEST_F(LayerList, ElementLookupsUseTheLastFoundElementAndDestroyingItClearsIt) {
  CLayer* layer = Layer_Create(&room, 0, "a");
  int32_t id = Layer_AddElement(&room, layer, Layer_AllocElement<CLayerSpriteElement>(), true);
  CLayerElement* e = Layer_FindElementById(&room, id, nullptr);
  // The room remembers the element found last. The pointer has to be cleared when that element is
  // removed, or the next lookup of the same id could return an element that is gone.
  EXPECT_EQ(room.lastElement, e);
  EXPECT_EQ(Layer_FindElementById(&room, id, nullptr), e);
  Layer_RemoveElementById(&room, id, false, false);
  EXPECT_EQ(room.lastElement, nullptr);
  EXPECT_EQ(Layer_FindElementById(&room, id, nullptr), nullptr);
  // The last argument says whether a managed layer may be made. Without it, and with no layer at
  // depth 5, the result is -1; with it, the call makes the layer and returns a valid id. The count
  // of 2 below shows that the refused call left no layer behind.
  EXPECT_EQ(Layer_AddElementAtDepth(&room, 5, Layer_AllocParticleElement(), true, false), -1);
  EXPECT_GE(Layer_AddElementAtDepth(&room, 5, Layer_AllocParticleElement(), true, true), 0);  // a managed layer
  EXPECT_EQ(room.layerCount, 2);
  ExpectSound(&room);
}

// --- games: room data, live copies and instances ------------------------------------------------

class RoomLayers : public GameRun {
 protected:
  void TearDown() override {
    // Some tests point this global at a template. Resetting it here also covers a test that
    // stopped at a failed assertion before its own reset.
    g_LayerTargetRoom = -1;
    GameRun::TearDown();
  }
  // Deactivation sets an instance's flag at once but leaves the move between the room's lists to a
  // pending pass. This runs that pass without a whole frame, so no step or draw events interfere.
  static void Settle() { ProcessPendingInstanceOps(); }
};

const char kAssets[] = R"(.game name=t format=2 speed=0
.room r0
.layer Art kind=assets depth=10 id=7
.tile x=1 y=0 sprite=0 width=8 height=8
.tile x=2 y=0 sprite=0 width=8 height=8
.spriteelem S1 index=0 x=4 y=5 frame=2
.sequenceelem Q1 index=0
.layer Sky kind=background depth=900 id=200 sprite=-1 colour=0x80123456
.layer Ground kind=tiles depth=20 tileset=0 width=3 height=2
.cells 1 2 3 4 5 6
.room r1 flags=0x1ffff
.layer Hidden depth=0
.room r2 flags=0x20000
.layer Shown depth=0
)";

TEST_F(RoomLayers, TemplatesHoldTheStoredOrderReversedAndLiveCopiesRestoreIt) {
  ASSERT_TRUE(Load(kAssets));
  CRoom* templ = Room_GetTemplate(0);
  CLayer* art = Layer_FindByName(templ, "art");
  ASSERT_NE(art, nullptr);
  // The text stores T1, T2, S1, Q1. Loading leaves the template in reverse, and copying a room
  // reverses once more, so only live rooms show the stored order.
  EXPECT_EQ(Elements(art), (std::vector<std::string>{"Q1", "S1", "T2", "T1"}));
  Run_Start();
  CLayer* live = Layer_FindById(g_RunRoom, 7);
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(Elements(live), (std::vector<std::string>{"T1", "T2", "S1", "Q1"}));
  EXPECT_FALSE(live->managed);
  // Element ids are the template's; the live room's elements are set up, the template's not.
  EXPECT_EQ(live->elements.first->id, art->elements.last->id);
  EXPECT_TRUE(live->elements.first->initialised);
  EXPECT_FALSE(art->elements.first->initialised);
  // Two steps from T1 lead past T2 to S1. The cast is right only for the order checked above, so a
  // change to the asset list must be followed here.
  auto* sprite = static_cast<CLayerSpriteElement*>(live->elements.first->next->next);
  EXPECT_EQ(sprite->head_position, 2.0f);
  EXPECT_EQ(sprite->x, 4.0f);
  ExpectSound(templ);
  ExpectSound(g_RunRoom);
}

TEST_F(RoomLayers, ABackgroundLayersColourGivesBlendAndAlpha) {
  ASSERT_TRUE(Load(kAssets));
  Run_Start();
  CLayer* sky = Layer_FindById(Room_GetTemplate(0), 200);
  ASSERT_NE(sky, nullptr);
  ASSERT_EQ(sky->elements.count, 1);
  auto* bg = static_cast<CLayerBackgroundElement*>(sky->elements.first);
  ASSERT_EQ(bg->kind, LAYER_ELEMENT_BACKGROUND);
  ASSERT_NE(bg->data, nullptr);
  // The stored colour 0x80123456 splits into the low 24 bits, 0x123456, for the blend, and the top
  // byte, 0x80 = 128, for the alpha: 128 / 255, about 0.502.
  EXPECT_EQ(bg->data->blend, 0x123456);
  EXPECT_FLOAT_EQ(bg->data->alpha, 128.0f / 255.0f);
  EXPECT_STREQ(bg->name, "Sky");
}

TEST_F(RoomLayers, TheFlagsWordGatesTheListAndTheHighestStoredIdCountsInEveryRoom) {
  ASSERT_TRUE(Load(kAssets));
  Run_Start();
  // The two flag words differ by one: 0x1ffff has every bit below bit 17 set, 0x20000 has bit 17
  // alone. Together they pin the border at which the layer list is read.
  EXPECT_EQ(Room_GetTemplate(1)->layerCount, 0);  // 0x1ffff: no layers though word 22 is set
  EXPECT_EQ(Room_GetTemplate(2)->layerCount, 1);  // 0x20000: read
  // Ids stored: 7 and 200, then 201 to 203 given by the builder (the last in room 2); a
  // script's layer comes after them.
  EXPECT_EQ(Layer_Create(nullptr, 0, nullptr)->id, 204);
}

TEST_F(RoomLayers, LiveTilemapsOwnACopyOfTheCellsAndTheTemplateSharesTheImages) {
  ASSERT_TRUE(Load(kAssets));
  auto* t = static_cast<CLayerTilemapElement*>(Layer_FindByName(Room_GetTemplate(0), "Ground")->elements.first);
  ASSERT_EQ(t->kind, LAYER_ELEMENT_TILEMAP);
  // The template does not own its cells, so it must not free them. A live copy has its own, which
  // lets a running room change tiles without altering what the next entry of the room starts from.
  EXPECT_FALSE(t->ownsCells);
  Run_Start();
  auto* live = static_cast<CLayerTilemapElement*>(Layer_FindByName(g_RunRoom, "Ground")->elements.first);
  EXPECT_TRUE(live->ownsCells);
  // Six cells: width 3 times height 2.
  EXPECT_EQ(std::vector<uint32_t>(live->cells, live->cells + 6), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(live->mask, kTileMaskDefault);
}

// A damaged layer list fails the load with a message; nothing is read outside the image.
TEST_F(RoomLayers, DamagedLayerListsFailTheLoad) {
  const char kGame[] = R"(.game name=t format=2 speed=0
.room r0
.layer Ground kind=tiles depth=20 tileset=0 width=2 height=2
.cells 1 2 3 4
.layer Things kind=instances depth=0
)";
  gamebuild::Output out;
  std::string error;
  ASSERT_TRUE(gamebuild::Build(kGame, ".", gamebuild::Damage::None, &out, &error)) << error;
  // Find the room entry through the ROOM chunk's table.
  auto word = [&](size_t at) {
    // Copied byte by byte because an offset inside the image need not be aligned for a 32-bit
    // read.
    uint32_t v;
    memcpy(&v, out.game.data() + at, 4);
    return v;
  };
  // The scan begins after the 8 bytes of the outer header. Each chunk is a four-letter tag and a
  // length, so the next one lies 8 plus that length further on.
  size_t chunk = 8;
  while (chunk + 8 <= out.game.size() && memcmp(out.game.data() + chunk, "ROOM", 4) != 0) chunk += 8 + word(chunk + 4);
  ASSERT_LT(chunk + 8, out.game.size());
  // The chunk's data begins at +8 with the entry count, so +12 is the offset of the first room.
  // Within the entry, 0x58 is byte 88, word 22, the offset of the layer list. Offsets count from
  // the start of the image, so they can be fed straight back into word.
  uint32_t entry = word(chunk + 12), list = word(entry + 0x58);
  // The list is a count followed by one offset per layer, in the order of the text: Ground, then
  // Things.
  uint32_t tiles = word(list + 4), things = word(list + 8);
  struct Damage {
    const char* what;
    uint32_t at, value;
  };
  // Each case overwrites one word with a value that leads outside the image or cannot be a size.
  // 0xFFFFFFFF reads as a width of -1. For the wrapping case, 0x10000 times 0x10000 is 2^32, which
  // is 0 in 32 bits, so a size check done in 32 bits would let it through.
  const Damage damages[] = {
      {"list count", list, 0x40000000},
      {"layer offset", list + 4, 0xFFFFFFF0},
      {"layer name", tiles, 0xFFFFFFF0},
      {"negative width", tiles + 40, 0xFFFFFFFF},
      {"cells past the end", tiles + 44, 0x7FFFFFFF},
      {"cells wrapping 32 bits", tiles + 40, 0x10000},
      {"instance count", things + 36, 0x20000000},
  };
  for (const Damage& d : damages) {
    // A fresh copy for each case, so damages never add up.
    std::vector<uint8_t> damaged = out.game;
    memcpy(damaged.data() + d.at, &d.value, 4);
    // The product wraps only when both width and height are 0x10000, so this case writes the
    // second word too.
    if (strcmp(d.what, "cells wrapping 32 bits") == 0) memcpy(damaged.data() + tiles + 44, &d.value, 4);
    game_file_test::LoadedGame game(damaged);
    EXPECT_FALSE(game.Loaded()) << d.what;
    // Rooms read before the load failed are dropped here, while the image is still alive, so they
    // cannot leak into the next case.
    Room_FreeAll();
  }
  // The control: the same image without damage loads, so the failures above come from the changed
  // words and not from the game text.
  game_file_test::LoadedGame sound(out.game);
  EXPECT_TRUE(sound.Loaded());
  Room_FreeAll();
}

// Copying a room's layers takes every record from the warm pools: only the cells are new.
TEST_F(RoomLayers, CopyingARoomOfThousandsOfElementsAllocatesOnlyTheCells) {
  std::string game = ".game name=t format=2 speed=0\n.room r0\n.layer Art kind=assets depth=10\n";
  for (int i = 0; i < 3000; ++i) game += ".tile x=" + std::to_string(i) + " y=0 sprite=0\n";
  game += ".layer Ground kind=tiles depth=20 tileset=0 width=20 height=20\n";
  ASSERT_TRUE(Load(game));
  Run_Start();
  CRoom* templ = Room_GetTemplate(0);
  CRoom live;
  // The first copy grows the pools to the size needed and the clear hands the records back.
  // Measuring this first copy would count the pools' growth as well.
  Room_CopyLayers(&live, templ);  // warms the pools
  Room_ClearLayers(&live);
  MemoryManager::Stats before = MemoryManager::GetStats();
  Room_CopyLayers(&live, templ);
  MemoryManager::Stats after = MemoryManager::GetStats();
  // One block of 20 x 20 cells at 4 bytes each, 1600 bytes. None of the 3000 tile records may
  // reach the system allocator.
  EXPECT_EQ(after.systemBlocks - before.systemBlocks, 1u);
  EXPECT_EQ(after.systemBytes - before.systemBytes, 20u * 20u * 4u);
  EXPECT_EQ(Layer_FindByName(&live, "Art")->elements.count, 3000);
  ExpectSound(&live);
}

const char kInstances[] = R"(.game name=t format=2 speed=0
.object a
.event destroy
.object p persistent=1
.room r0
.layer Main kind=instances depth=50
.instance a x=0 y=0 id=100001
.instance p x=0 y=0 id=100002
.layer Other kind=instances depth=60
.instance a x=0 y=0 id=100003
.layer Art kind=assets depth=70
.spriteelem S1 index=0
.instance a x=0 y=0 id=100004
.room r1
.layer Ground kind=instances depth=5
.layer Main kind=instances depth=-40
.instance a x=0 y=0 id=100005
)";

TEST_F(RoomLayers, RoomInstancesTakeTheirElementsAndInstancesWithoutOneGoByDepth) {
  ASSERT_TRUE(Load(kInstances));
  Run_Start();
  CLayer* main = Layer_FindByName(g_RunRoom, "Main");
  CInstance* a = InstanceMap_Find(100001);
  EXPECT_EQ(a->layer, main->id);
  EXPECT_EQ(a->depth, 50.0f);
  EXPECT_EQ(Elements(main), (std::vector<std::string>{"I100001", "I100002"}));
  // The instance listed outside any instance layer goes to a managed layer of its depth.
  CInstance* d = InstanceMap_Find(100004);
  // 100004 is listed under Art, an assets layer, which gives it no instance element. The room
  // entry must still put it on some layer, so it gets a managed one.
  EXPECT_TRUE(d->flags & INSTFLAG_ON_LAYER);
  EXPECT_TRUE(Layer_FindById(g_RunRoom, d->layer)->managed);
  ExpectSound(g_RunRoom);
}

TEST_F(RoomLayers, InstancesOfOneDepthShareAManagedLayerAndFollowDepthChanges) {
  ASSERT_TRUE(Load(kInstances));
  Run_Start();
  CInstance* first = g_RunRoom->AddInstanceAtDepth(0, 0, 100, 0);
  CInstance* second = g_RunRoom->AddInstance(0, 0, 0);
  Layer_RemoveInstance(g_RunRoom, second);
  // The fraction is dropped on placing: 100.7 becomes 100, so the instance joins the managed layer
  // that first already uses, and its own depth is rewritten to match.
  second->depth = 100.7f;
  Layer_PlaceInstance(g_RunRoom, second);
  EXPECT_EQ(first->layer, second->layer);
  EXPECT_EQ(second->depth, 100.0f);
  Layer_RemoveInstance(g_RunRoom, second);

  // Alone on its managed layer: a small change moves the layer, a large one the instance.
  int32_t layer = first->layer;
  // From 100 to 110 is a change of 10, under the limit of 20, so the layer moves and keeps its id.
  // From 110 to 140 is 30, so the instance leaves instead and the empty layer is removed.
  first->depth = 110;
  Layer_UpdateInstanceDepth(g_RunRoom, first);
  EXPECT_EQ(first->layer, layer);
  EXPECT_EQ(Layer_FindById(g_RunRoom, layer)->depth, 110);
  first->depth = 140;
  Layer_UpdateInstanceDepth(g_RunRoom, first);
  EXPECT_NE(first->layer, layer);
  EXPECT_EQ(Layer_FindById(g_RunRoom, layer), nullptr);  // the emptied managed layer went
  // Raised by less than 20 onto a depth that has a managed layer: the two merge.
  CInstance* other = g_RunRoom->AddInstanceAtDepth(0, 0, 150, 0);
  first->depth = 150;
  Layer_UpdateInstanceDepth(g_RunRoom, first);
  EXPECT_EQ(first->layer, other->layer);
  // On a layer of the room data even a small change goes to a managed layer.
  CInstance* a = InstanceMap_Find(100001);
  // A change of 1, from 50 to 51. Moving the layer itself would carry along the other instances of
  // Main.
  a->depth = 51;
  Layer_UpdateInstanceDepth(g_RunRoom, a);
  EXPECT_TRUE(Layer_FindById(g_RunRoom, a->layer)->managed);
  EXPECT_EQ(a->depth, 51.0f);
  ExpectSound(g_RunRoom);
}

TEST_F(RoomLayers, ANewSpriteElementGoesBetweenTheActiveInstancesAndTheOlderSprite) {
  ASSERT_TRUE(Load(kInstances));
  Run_Start();
  CLayer* art = Layer_FindByName(g_RunRoom, "Art");
  CInstance* i = g_RunRoom->AddInstanceOnLayer(0, 0, art, 0);
  auto* sprite = Layer_AllocElement<CLayerSpriteElement>();
  sprite->name = "S2";
  Layer_AddElement(g_RunRoom, art, sprite, true);
  // Sprites go in behind the active instances but ahead of older sprites, so S2 lands between the
  // two.
  EXPECT_EQ(Elements(art), (std::vector<std::string>{"I" + std::to_string(i->id), "S2", "S1"}));
  ExpectSound(g_RunRoom);
}

TEST_F(RoomLayers, LayerHasInstanceAnswersOneOrMinusOne) {
  ASSERT_TRUE(Load(kInstances));
  Run_Start();
  EXPECT_EQ(Call("layer_has_instance", {Text("main"), Num(100001)}), 1);
  EXPECT_EQ(Call("layer_has_instance", {Text("Other"), Num(100001)}), -1);
  // A number that is no instance on the layer is also tried as an object index: 100003 on Other is
  // of object 0. Index 5 matches no object there, and an unknown layer gives -1 as well.
  EXPECT_EQ(Call("layer_has_instance", {Text("Other"), Num(0)}), 1);  // object a
  EXPECT_EQ(Call("layer_has_instance", {Text("Main"), Num(5)}), -1);
  EXPECT_EQ(Call("layer_has_instance", {Text("nowhere"), Num(100001)}), -1);
}

TEST_F(RoomLayers, DeactivatingALayerTwiceChangesNothingTheSecondTime) {
  ASSERT_TRUE(Load(kInstances));
  Run_Start();
  CLayer* main = Layer_FindByName(g_RunRoom, "Main");
  CInstance* a = InstanceMap_Find(100001);
  CInstance* p = InstanceMap_Find(100002);
  EXPECT_EQ(Call("instance_deactivate_layer", {Text("Main")}), 0);
  EXPECT_TRUE((a->flags & INSTFLAG_DEACTIVATED) && (p->flags & INSTFLAG_DEACTIVATED));
  // The flags are already set while the list move is still queued. The second call must skip
  // flagged instances, or the queue would grow from 2 to 4.
  EXPECT_EQ(Pending_Count(PENDING_DEACTIVATE), 2);
  Call("instance_deactivate_layer", {Text("Main")});  // before the pending pass
  EXPECT_EQ(Pending_Count(PENDING_DEACTIVATE), 2);
  Settle();
  EXPECT_EQ(g_RunRoom->deactivatedCount, 2);
  Call("instance_deactivate_layer", {Text("Main")});  // after it
  EXPECT_EQ(Pending_Count(PENDING_DEACTIVATE), 0);
  // A live instance joining the layer goes before the deactivated ones.
  CInstance* b = g_RunRoom->AddInstanceOnLayer(0, 0, main, 0);
  // Active instances have to stay ahead of deactivated ones in a layer, because drawing stops at
  // the first deactivated instance it meets.
  EXPECT_EQ(static_cast<CLayerInstanceElement*>(main->elements.first)->instance, b);
  ExpectSound(g_RunRoom);
  // The layer is given by id this time; the built-ins take a number or a name. The flag clears at
  // once and the room's lists follow in the pending pass.
  Call("instance_activate_layer", {Num(main->id)});
  EXPECT_FALSE(a->flags & INSTFLAG_DEACTIVATED);
  Settle();
  EXPECT_EQ(g_RunRoom->deactivatedCount, 0);
  ExpectSound(g_RunRoom);
}

TEST_F(RoomLayers, AddingAnInstanceToItsOwnLayerGivesANewElementAtTheFront) {
  ASSERT_TRUE(Load(kInstances));
  Run_Start();
  CLayer* main = Layer_FindByName(g_RunRoom, "Main");
  // Fetched through the lookup, which also makes it the room's last found element just before the
  // call below replaces it.
  int32_t before = Layer_FindElementById(g_RunRoom, main->elements.last->id, nullptr)->id;
  // The built-in returns -1 although it succeeds, so the result says nothing about what happened;
  // the element list does.
  EXPECT_EQ(Call("layer_add_instance", {Text("Main"), Num(100002)}), -1);
  EXPECT_EQ(Elements(main), (std::vector<std::string>{"I100002", "I100001"}));
  EXPECT_NE(main->elements.first->id, before);
  // To another layer: the instance goes with its depth.
  Call("layer_add_instance", {Text("Other"), Num(100002)});
  EXPECT_EQ(InstanceMap_Find(100002)->depth, 60.0f);
  EXPECT_EQ(Layer_GetInstanceLayerId(g_RunRoom, 100002), Layer_FindByName(g_RunRoom, "Other")->id);
  ExpectSound(g_RunRoom);
}

TEST_F(RoomLayers, AnInstanceAddedToATemplateIsBoundWhenACopyIsEntered) {
  ASSERT_TRUE(Load(kInstances));
  Run_Start();
  // While this is set, the layer built-ins act on room 1's template and not on the running room.
  // It goes back to -1 before the room change.
  g_LayerTargetRoom = 1;
  CRoom* templ = Room_GetTemplate(1);
  Call("layer_add_instance", {Text("Ground"), Num(100005)});
  EXPECT_EQ(Layer_GetInstanceLayerId(templ, 100005), Layer_FindByName(templ, "Ground")->id);
  EXPECT_EQ(Layer_FindByName(templ, "Main")->elements.count, 0);
  ExpectSound(templ);
  g_LayerTargetRoom = -1;
  // This only asks for the change; the frame that follows carries it out.
  Command_RoomGoto(1);
  Frames(1);
  ASSERT_EQ(g_RoomIndex, 1);
  CInstance* i = InstanceMap_Find(100005);
  EXPECT_EQ(i->layer, Layer_FindByName(g_RunRoom, "Ground")->id);
  // Depth 5 is Ground's. Had the template's edit been lost, the instance would have Main's -40.
  EXPECT_EQ(i->depth, 5.0f);
  ExpectSound(g_RunRoom);
}

TEST_F(RoomLayers, DestroyingALayerDestroysItsActiveInstancesOnce) {
  ASSERT_TRUE(Load(kInstances));
  Run_Start();
  CLayer* main = Layer_FindByName(g_RunRoom, "Main");
  // The id is kept apart because main points to nothing valid once the layer is destroyed.
  int32_t id = main->id;
  CInstance* p = InstanceMap_Find(100002);
  p->flags |= INSTFLAG_DEACTIVATED;
  Settle();
  int destroys = 0;
  // The destroy event runs while the layer is being torn down and asks for the same layer again.
  // That nested call must do nothing, or the instance would be destroyed twice.
  On("Object_a_Destroy_0", [&](CInstance*) {
    ++destroys;
    Layer_Destroy(g_RunRoom, id);  // already being destroyed: nothing
  });
  Layer_Destroy(g_RunRoom, id);
  EXPECT_EQ(destroys, 1);
  EXPECT_EQ(Layer_FindById(g_RunRoom, id), nullptr);
  EXPECT_TRUE(InstanceMap_Find(100001)->flags & INSTFLAG_DESTROYED);
  // A deactivated instance outlives its layer, but it has to lose the layer flag and id, or it
  // would refer to a layer that no longer exists.
  EXPECT_FALSE(p->flags & (INSTFLAG_DESTROYED | INSTFLAG_ON_LAYER));
  EXPECT_EQ(p->layer, -1);
  ExpectSound(g_RunRoom);
  // One more frame lets the delayed removal of the destroyed instance run without its layer.
  Frames(1);
}

TEST_F(RoomLayers, LayerDestroyInstancesKeepsTheLayer) {
  ASSERT_TRUE(Load(kInstances));
  Run_Start();
  EXPECT_EQ(Call("layer_destroy_instances", {Text("Other")}), -1);
  EXPECT_TRUE(InstanceMap_Find(100003)->flags & INSTFLAG_DESTROYED);
  // The layer is still found by name; only its elements are gone.
  EXPECT_EQ(Layer_FindByName(g_RunRoom, "Other")->elements.count, 0);
  ExpectSound(g_RunRoom);
}

TEST_F(RoomLayers, APersistentInstanceLandsOnTheLayerOfTheSameNameInTheNextRoom) {
  ASSERT_TRUE(Load(kInstances));
  Run_Start();
  CInstance* p = InstanceMap_Find(100002);
  // An element of its id waiting in the next room's template on another layer gives way.
  g_LayerTargetRoom = 1;
  // Puts an element for the same instance id on Ground in room 1's template, to collide with the
  // persistent instance when it arrives.
  Call("layer_add_instance", {Text("Ground"), Num(100002)});
  g_LayerTargetRoom = -1;
  Command_RoomGoto(1);
  Frames(1);
  ASSERT_EQ(g_RoomIndex, 1);
  CLayer* main = Layer_FindByName(g_RunRoom, "Main");
  EXPECT_EQ(p->layer, main->id);
  EXPECT_EQ(p->depth, -40.0f);
  // The arriving instance goes to the front, before the room's own. Ground is empty afterwards, so
  // the id has exactly one element in the new room.
  EXPECT_EQ(Elements(main), (std::vector<std::string>{"I100002", "I100005"}));
  EXPECT_EQ(Layer_FindByName(g_RunRoom, "Ground")->elements.count, 0);
  ExpectSound(g_RunRoom);
}

}  // namespace

}  // namespace layer_test
