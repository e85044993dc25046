// Room drawing per frame on the recording GL: the order of the draw-kind events against the
// clears, viewports and target changes, the application surface's life, the surface-stack
// check, keep-aspect bars, the GUI transform and the window size of a room; the layer loop
// with its scripts and the background and tile elements.
#include "app/game_loop.h"
#include "layer/room_draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "graphics/camera.h"
#include "graphics/gl/gl_builtin_programs.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/gl_programs.h"
#include "graphics/gl/gl_texture.h"
#include "graphics/graphics.h"
#include "graphics/gui_map.h"
#include "graphics/matrix.h"
#include "graphics/surface.h"
#include "graphics/vertex_batch.h"
#include "graphics/window_map.h"
#include "lang/js_call.h"
#include "layer/layer.h"
#include "layer/layer_draw.h"
#include "platform/memory.h"
#include "runner/game_run_support.h"
#include "runner/run.h"
#include "sprite/background.h"
#include "sprite/page_sprite_support.h"
#include "support/gl_fake.h"
#include "texture/texture.h"

namespace room_draw_test {

namespace {

using game_run_test::GameRun;
using Lines = std::vector<std::string>;

// Twice as wide as high, so the two 200 x 200 ports of TwoViews fill it side by side.
constexpr int kWindowW = 400, kWindowH = 200;

// One object with every draw-kind event and one instance.
const char kEveryDrawEvent[] = R"(.game name=order format=2 speed=0
.object obj
.event draw 76
.event draw 72
.event draw
.event draw 73
.event draw 77
.event draw 74
.event draw 64
.event draw 75
.room rm width=640 height=480
.instance obj x=0 y=0 id=100001
)";

// The recording GL with a device of the window's size, the white texture and the programs.
class RoomDraw : public GameRun {
 protected:
  void SetUp() override {
    GameRun::SetUp();
    // The recording GL goes in first, since making the white texture and the programs already
    // calls GL. The device is then reset and marked as existing by hand, because no real window is
    // opened.
    GLFake_Install();
    g_GLDevice = GLDevice();
    g_GLDevice.deviceExists = true;
    GR_SetWindowSize(kWindowW, kWindowH);
    CreateWhiteTexture();
    CreateBuiltinPrograms();
    FlushBatch();
    g_AppSurfaceEnabled = g_AppSurfaceInUse = g_AppSurfaceDraw = true;
    // Surface, game and window all have the same size here, so any scale a test sees comes from
    // its own ports or settings.
    g_AppSurfaceWidth = kWindowW, g_AppSurfaceHeight = kWindowH;
    Window_SetGameSize(kWindowW, kWindowH);
  }
  void TearDown() override {
    // Surfaces, programs and textures are freed while the recording GL is still installed, as
    // freeing them calls GL too. The globals after that return to their defaults so that other
    // suites do not start with this window's size.
    Surface_Shutdown();
    GameRun::TearDown();
    Batch_Free();
    Programs_FreeAll();
    ResetBuiltinProgramIds();
    FreeWhiteTexture();
    Texture_Shutdown();
    g_GLDevice = GLDevice();
    GLFake_Uninstall();
    g_AppSurfaceEnabled = g_AppSurfaceInUse = g_AppSurfaceDraw = true;
    g_AppSurfaceSavedWidth = g_AppSurfaceSavedHeight = -1;
    g_AppSurfaceWidth = 640, g_AppSurfaceHeight = 480;
    g_GUISettings = GUISettings();
    GR_SetWindowSize(0, 0);
    Window_SetGameSize(640, 480);
    Window_ClearAllViewSlots();
  }

  // The clears, viewports, framebuffer binds and draws since the last call, in short form.
  static Lines GLMarks() {
    Lines marks;
    for (const std::string& call : GLFake_Log()) {
      // A call is kept if it begins with one of these names; rfind from position 0 is a prefix
      // test. Clearing the log afterwards means each call returns only what is new.
      for (const char* kept : {"glClear(", "glViewport(", "glBindFramebuffer(", "glDrawArrays("})
        if (call.rfind(kept, 0) == 0) marks.push_back(call);
    }
    GLFake_Clear();
    return marks;
  }

  // Each draw-kind event of obj leaves the GL marks before it and then its own name.
  void LogEvents() {
    for (const char* name : {"Draw_76", "Draw_72", "Draw_0", "Draw_73", "Draw_77", "Draw_74", "Draw_64", "Draw_75"}) {
      // The handlers run long after this loop, so the name is copied into a string which the
      // lambda holds by value. Marks are pushed before the event's name, which puts GL calls and
      // events into one sequence.
      const std::string event = name;
      On(std::string("Object_obj_") + name, [this, event](CInstance*) {
        for (std::string& m : GLMarks()) m_Log.push_back(m);
        m_Log.push_back(event + " view " + std::to_string(g_CurrentView));
      });
    }
  }

  // Splits the 640-wide room into halves of 320, each shown in a 200 x 200 port: view 1 looks at x
  // 320 and is drawn at x 200. It works on the live room, so it has to come after Run_Start. A
  // surface id of -1 gives the views no surface of their own.
  void TwoViews() {
    CRoom* room = g_RunRoom;
    room->viewsEnabled = 1;
    for (int32_t k = 0; k < 2; ++k) {
      RoomView& v = room->views[k];
      v.visible = 1;
      v.xview = 320.0f * (float)k, v.yview = 0, v.wview = 320, v.hview = 480;
      v.xport = 200 * k, v.yport = 0, v.wport = 200, v.hport = 200;
      v.surfaceId = -1;
    }
  }

  Lines m_Log;
};

// Keeps the lines that start with the prefix, in order. Note that "Draw_7" also selects 72 to 77
// while leaving out Draw_0 and Draw_64.
std::vector<std::string> Filter(const Lines& lines, const char* prefix) {
  Lines out;
  for (const std::string& l : lines)
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}

TEST_F(RoomDraw, TwoVisibleViewsDrawBetweenPreAndPostDrawThenTheCopyAndTheGUIPass) {
  ASSERT_TRUE(Load(kEveryDrawEvent));
  Run_Start();
  TwoViews();
  LogEvents();
  GLFake_Clear();
  Frames(1);
  // Collects what GL did after the last event, which no handler was left to record.
  for (std::string& m : GLMarks()) m_Log.push_back(m);
  // Event 76 runs once ahead of the views, then 72, 0 and 73 run for each view, then 77, 74, 64
  // and 75 once each. The current view reads 7 after the view loop and is back at 0 when the frame
  // ends.
  EXPECT_EQ(Filter(m_Log, "Draw_"),
            (Lines{"Draw_76 view 0", "Draw_72 view 0", "Draw_0 view 0", "Draw_73 view 0", "Draw_72 view 1",
                   "Draw_0 view 1", "Draw_73 view 1", "Draw_77 view 7", "Draw_74 view 7", "Draw_64 view 7",
                   "Draw_75 view 7"}));
  EXPECT_EQ(g_CurrentView, 0);
}

TEST_F(RoomDraw, ViewsOnButNoneVisibleRunNoViewPassAndClearTheWindowOnce) {
  ASSERT_TRUE(Load(kEveryDrawEvent));
  Run_Start();
  g_RunRoom->viewsEnabled = 1;
  // Without a room colour there is no clear for the background, so the one counted below is the
  // window's.
  g_RunRoom->showColour = 0;
  Frames(1);  // makes the application surface, which clears it
  LogEvents();
  GLFake_Clear();
  Frames(1);
  for (std::string& m : GLMarks()) m_Log.push_back(m);
  EXPECT_EQ(Filter(m_Log, "Draw_"), (Lines{"Draw_76 view 0", "Draw_77 view 7", "Draw_74 view 7", "Draw_64 view 7",
                                           "Draw_75 view 7"}));
  EXPECT_EQ(Filter(m_Log, "glClear(").size(), 1u);
  const auto pre = std::find(m_Log.begin(), m_Log.end(), "Draw_76 view 0");
  // The next check reads the line before pre, so pre must not be the first.
  ASSERT_NE(pre, m_Log.begin());
  EXPECT_EQ(pre[-1].rfind("glClear(", 0), 0u) << "the clear comes just before the first pre-draw event";
}

TEST_F(RoomDraw, APortAwayFromZeroScalesByTheExtentOfAllPortsAndKeepsItsOwnPosition) {
  ASSERT_TRUE(Load(kEveryDrawEvent));
  Run_Start();
  TwoViews();
  for (int32_t k = 0; k < 2; ++k) {
    RoomView& v = g_RunRoom->views[k];
    // The ports now start at 100 and 200, each 100 wide and high.
    v.xport = 100 + 100 * k, v.wport = 100, v.hport = 100;
  }
  // A frame beforehand creates the application surface, so that its setup adds no viewports to the
  // ones counted.
  Frames(1);
  LogEvents();
  GLFake_Clear();
  Frames(1);
  // ports span 100..300 and 0..100 of a 400 x 200 surface: scale 2 both ways; the first
  // viewports are the window's and the surface's own
  const Lines viewports = Filter(m_Log, "glViewport(");
  ASSERT_GE(viewports.size(), 4u);
  // Port 0 at 100 lands at 100 x 2 = 200, and port 1 at 200 x 2 = 400. The left edge of the span,
  // 100, is not subtracted, so the second port ends up beyond the 400-wide surface.
  EXPECT_EQ(viewports[2], "glViewport(200, 0, 200, 200)");
  EXPECT_EQ(viewports[3], "glViewport(400, 0, 200, 200)");
}

TEST_F(RoomDraw, ATargetLeftSetAfterPostDrawStopsTheFrameBeforeTheCopyAndTheGUIPass) {
  ASSERT_TRUE(Load(kEveryDrawEvent));
  Run_Start();
  LogEvents();
  // Replaces the handler LogEvents set for this event, so the name appears once. It sets a target
  // and never resets it, which leaves the surface stack unbalanced when post-draw ends.
  On("Object_obj_Draw_77", [this](CInstance*) {
    m_Log.push_back("Draw_77 view 0");
    Surface_SetTarget(0, Surface_Create(16, 16, -1));
  });
  g_VMErrorQuiet = true;
  Room_DrawFrame();
  EXPECT_TRUE(g_VMErrorSeen);
  // No 74 and no 75: the frame stopped before the GUI pass. Draw_0 ran too but does not match the
  // prefix.
  EXPECT_EQ(Filter(m_Log, "Draw_7"), (Lines{"Draw_76 view 0", "Draw_72 view 0", "Draw_73 view 0", "Draw_77 view 0"}));
  // Stopping early must still leave the pass flag and 3D mode off, or the next frame would begin
  // in the wrong state.
  EXPECT_FALSE(g_InGUIPass);
  EXPECT_FALSE(GR_Get3DMode());
  // Removes the target the handler left, so teardown starts from an empty stack.
  Surface_ResetTarget();
}

TEST_F(RoomDraw, TheApplicationSurfaceKeepsItsSizeOffAndOnAndAResizeWaitsForTheNextFrame) {
  ASSERT_TRUE(Load(kEveryDrawEvent));
  // Set before the start on purpose: entering the room changes the window to 640 x 480, and the
  // surface must still be made at the 300 x 150 asked for here.
  g_AppSurfaceWidth = 300, g_AppSurfaceHeight = 150;
  Run_Start();
  EXPECT_EQ(GR_GetWindowWidth(), 640) << "entering the room fits the window to it";
  EXPECT_EQ(GR_GetWindowHeight(), 480);
  Room_DrawFrame();
  ASSERT_TRUE(Surface_Exists(g_ApplicationSurface));
  EXPECT_EQ(Surface_Find(g_ApplicationSurface)->width, 300);
  EXPECT_EQ(Window_GetWidth(), 300) << "the window size reported follows the new surface";

  // The switch only records the wish. The surface is given up in the next draw, and from then on
  // the size follows the window, 640.
  AppSurface_SetEnabled(false);
  Room_DrawFrame();
  EXPECT_EQ(g_ApplicationSurface, kApplicationSurfaceNone);
  EXPECT_EQ(g_AppSurfaceWidth, 640);
  // By now the current size is 640. If a second switch-off saved it again, the 300 x 150 would be
  // lost and the surface would come back at the window's size.
  AppSurface_SetEnabled(false);  // switched off twice: the size remembered stays
  AppSurface_SetEnabled(true);
  Room_DrawFrame();
  ASSERT_TRUE(Surface_Exists(g_ApplicationSurface));
  EXPECT_EQ(g_AppSurfaceWidth, 300);
  EXPECT_EQ(Surface_Find(g_ApplicationSurface)->height, 150);

  // Pending flag, width and height. The surface is still 300 wide on the next line, since the
  // request is carried out at the start of drawing and then cleared.
  g_AppSurfaceResize = {true, 120, 60};
  EXPECT_EQ(Surface_Find(g_ApplicationSurface)->width, 300);
  Room_DrawFrame();
  EXPECT_FALSE(g_AppSurfaceResize.pending);
  EXPECT_EQ(g_AppSurfaceWidth, 120);
  EXPECT_EQ(Surface_Find(g_ApplicationSurface)->height, 60);
}

TEST_F(RoomDraw, TheGUITransformFollowsTheGUISizeTheBarsAndMaximiseMode) {
  struct Case {
    const char* what;
    GUISettings gui;
    bool keepAspect;
    int32_t surfaceW, surfaceH;
    GUITransform expected;
    // The point is mapped back from window to GUI, so this checks the inverse matrix as well as
    // the scales and offsets.
    float windowX, windowY, guiX, guiY;  // a window point and where it lands in the GUI
  };
  GUISettings sized;
  sized.width = 200, sized.height = 100;
  GUISettings maximised;
  maximised.maximise = true, maximised.xscale = 2, maximised.yscale = 3;
  // Same scales as the maximised case, so only the offsets differ between the two rows.
  GUISettings offset = maximised;
  offset.xoffset = 10, offset.yoffset = 20;
  GUISettings zero;
  zero.width = 0;
  // Without bars or offsets the translation is minus half the window, -200 and -100. With bars, a
  // 100 x 100 surface fills 200 x 200 starting at x 100: scale 2, offset -200 + 100 = -100, and x
  // 150 maps to (150 - 100) / 2 = 25. With offsets 10 and 20, the point 30, 60 maps to (30 - 10) /
  // 2 = 10 and (60 - 20) / 3 = 13.33.
  const Case cases[] = {
      {"as large as the surface", GUISettings(), false, 400, 200, {1, 1, -200, -100}, 30, 40, 30, 40},
      {"a GUI half the surface", sized, false, 400, 200, {2, 2, -200, -100}, 30, 40, 15, 20},
      {"bars: the surface's rectangle", GUISettings(), true, 100, 100, {2, 2, -100, -100}, 150, 40, 25, 20},
      {"maximise with the offsets unset", maximised, false, 400, 200, {2, 3, -200, -100}, 30, 60, 15, 20},
      {"maximise with offsets", offset, false, 400, 200, {2, 3, -190, -80}, 30, 60, 10, 13.333333f},
      {"a zero GUI width maps at scale 1", zero, false, 400, 200, {1, 1, -200, -100}, 30, 40, 30, 40},
  };
  g_ApplicationSurface = 0;  // a surface exists
  for (const Case& c : cases) {
    g_GUISettings = c.gui;
    g_GLDevice.keepAspectFlag = c.keepAspect;
    g_AppSurfaceWidth = c.surfaceW, g_AppSurfaceHeight = c.surfaceH;
    Matrix44 view, inverse;
    const GUITransform t = GUI_ComputeTransform(&view, &inverse);
    EXPECT_EQ(t.scaleX, c.expected.scaleX) << c.what;
    EXPECT_EQ(t.scaleY, c.expected.scaleY) << c.what;
    EXPECT_EQ(t.offsetX, c.expected.offsetX) << c.what;
    EXPECT_EQ(t.offsetY, c.expected.offsetY) << c.what;
    // MapWindowToGUI reads the stored transform, so the inverse has to be set before a point is
    // mapped.
    GUI_SetTransform(inverse.m);
    float gx, gy;
    MapWindowToGUI(c.windowX, c.windowY, &gx, &gy);
    EXPECT_FLOAT_EQ(gx, c.guiX) << c.what;
    EXPECT_FLOAT_EQ(gy, c.guiY) << c.what;
  }
  // Id 0 never named a surface made here, so it is withdrawn before teardown. The GUI transform is
  // put back as well, because the fixture does not reset it.
  g_ApplicationSurface = kApplicationSurfaceNone;
  g_GLDevice.keepAspectFlag = false;
  GUI_SetTransform(kIdentityMatrix.m);
}

TEST_F(RoomDraw, KeepAspectLetterboxesOnlyAPictureOfAnotherAspect) {
  struct Case {
    float sw, sh;
    LetterboxRect expected;
  };
  // The picture takes the smaller of the two scales and is centred. 100 x 100 could grow by 4
  // across and 2 down, so it becomes 200 x 200 with (400 - 200) / 2 = 100 on each side. 400 x 100
  // stays at scale 1 with 50 above and below. A width of 0 has no aspect and takes the whole
  // window.
  const Case cases[] = {
      {100, 100, {100, 0, 200, 200}},  // narrower: bars left and right
      {400, 100, {0, 50, 400, 100}},   // wider: bars above and below
      {800, 400, {0, 0, 400, 200}},    // the window's own aspect: no bars
      {0, 100, {0, 0, 400, 200}},      // no picture: the whole window
  };
  for (const Case& c : cases) {
    const LetterboxRect r = Window_Letterbox(c.sw, c.sh, kWindowW, kWindowH);
    EXPECT_EQ(r.x, c.expected.x) << c.sw << " x " << c.sh;
    EXPECT_EQ(r.y, c.expected.y) << c.sw << " x " << c.sh;
    EXPECT_EQ(r.width, c.expected.width) << c.sw << " x " << c.sh;
    EXPECT_EQ(r.height, c.expected.height) << c.sw << " x " << c.sh;
  }
}

TEST_F(RoomDraw, ARoomAsksForTheExtentOfItsVisiblePortsOrItsSize) {
  ASSERT_TRUE(Load(kEveryDrawEvent));
  Run_Start();
  CRoom* room = g_RunRoom;
  Room_UpdateWindowSize();
  EXPECT_EQ(GR_GetWindowWidth(), 640);
  EXPECT_EQ(GR_GetWindowHeight(), 480);
  TwoViews();
  // The extent reaches to the furthest right and bottom edges: 200 + 200 = 400 across, and 30 +
  // 200 = 230 down, past the first port's 200.
  room->views[1].yport = 30;
  Room_UpdateWindowSize();
  EXPECT_EQ(GR_GetWindowWidth(), 400);
  EXPECT_EQ(GR_GetWindowHeight(), 230);
  // Views are still enabled, so the room's own size is not used; with no visible port the size
  // falls to the minimum of 8 x 8.
  room->views[0].visible = room->views[1].visible = 0;
  Room_UpdateWindowSize();
  EXPECT_EQ(GR_GetWindowWidth(), 8);
  EXPECT_EQ(GR_GetWindowHeight(), 8);
}

// Two objects a level apart; each instance's draw event names itself.
const char kTwoDepths[] = R"(.game name=legacy format=1 speed=0
.object a depth=10
.event draw
.object b depth=-10
.event draw
.room rm width=40 height=40
.instance a x=0 y=0 id=100001
.instance b x=0 y=0 id=100002
)";

TEST_F(RoomDraw, WithoutLayersInstancesAndTilesMergeByDepthAndATurnedTileIsCulledByItsExtent) {
  ASSERT_TRUE(Load(kTwoDepths));
  Run_Start();
  CRoom* room = g_RunRoom;
  // The instances leave their layers before the layers are cleared, so none keeps the id of a
  // layer that is gone. With no layers left, drawing takes the path that merges instances and
  // tiles by depth.
  for (CInstance* i = room->firstActive; i; i = i->roomNext) Layer_RemoveInstance(room, i);
  Room_ClearLayers(room);
  ASSERT_EQ(room->layerCount, 0);
  BackgroundTable_Reset(1);
  // The table takes over the resource; Background_FreeAll at the end of the test releases it.
  auto* background = new CBackgroundResource();
  background->CreateColour(16, 16, 0xFF0000FF, true);
  BackgroundTable_Put(0, background, "bg");
  // depth, x, xscale, visible; the room (and so the view) is 40 x 40
  const struct {
    // Every row tests one rule of the merge. A mirrored tile at x 50 reaches left to 34, inside
    // the 40-wide view, although its origin lies outside; culling by origin alone would lose it.
    float depth, x, xscale;
    bool visible;
  } tiles[] = {{-20, 100, 1, true},   // outside the view: culled
               {0, 0, 1, true},       // between the instances
               {10, 0, 1, true},      // after the instance of the same depth
               {20, 0, 1, true},      // first of all
               {-20, 50, -1, true},   // mirrored: spans 34..50, inside
               {5, 0, 1, false}};     // invisible
  // The array is handed to the room, so it comes from the engine's allocator and not from new. The
  // count must match the six rows above.
  room->tiles = (CRoomTile*)MemoryManager::Alloc(sizeof(CRoomTile) * 6, "test", __LINE__, true);
  room->tileCount = room->tileCapacity = 6;
  for (int32_t k = 0; k < 6; ++k) {
    CRoomTile& t = room->tiles[k];
    t = CRoomTile{};
    t.x = tiles[k].x, t.y = 0, t.background = 0, t.width = t.height = 16, t.depth = tiles[k].depth;
    t.xscale = tiles[k].xscale, t.yscale = 1, t.blend = 0xFFFFFF, t.alpha = 1, t.visible = tiles[k].visible;
  }
  for (const char* name : {"Object_a_Draw_0", "Object_b_Draw_0"}) {
    const std::string event = name;
    On(name, [this, event](CInstance*) {
      // Tiles wait in the batch until something flushes it. Flushing here turns those queued
      // before this event into a draw call that is logged ahead of the event's name.
      FlushBatch();
      for (std::string& m : Filter(GLMarks(), "glDrawArrays(")) m_Log.push_back(m);
      m_Log.push_back(event);
    });
  }
  Frames(1);  // makes the application surface
  // Drops what the first frame logged, both the events and the GL calls.
  m_Log.clear();
  GLFake_Clear();
  Frames(1);
  const Lines drawn = Filter(GLMarks(), "glDrawArrays(");
  ASSERT_EQ(drawn.size(), 2u) << "the mirrored tile, flushed at the end of the merge, then the copy to the window";
  // The last tile is drawn after the final event, so no handler saw it. The second entry, the copy
  // to the window, is left out.
  m_Log.push_back(drawn[0]);
  // Deeper things come first, and each tile is 6 vertices. Depth 20 is drawn before a at 10; the
  // tiles at 10 and 0 follow a as one batch of 12; b at -10 comes next, and the mirrored tile at
  // -20 last. The invisible and the culled tile add nothing.
  EXPECT_EQ(m_Log, (Lines{"glDrawArrays(GL_TRIANGLES, 0, 6)", "Object_a_Draw_0", "glDrawArrays(GL_TRIANGLES, 0, 12)",
                          "Object_b_Draw_0", "glDrawArrays(GL_TRIANGLES, 0, 6)"}));
  Background_FreeAll();
}

// Two layers of instances; the far one is hidden.
const char kLayerScripts[] = R"(.game name=layerscripts format=2 speed=0
.object obj
.event draw
.event draw 72
.room rm width=640 height=480
.layer Near kind=instances depth=0
.instance obj x=0 y=0 id=100001
.instance obj x=0 y=0 id=100002
.layer Hidden kind=instances depth=100 visible=0
.instance obj x=0 y=0 id=100003
)";

// What the layer scripts and draw events saw: the current event record, in order.
Lines s_Seen;

// Reads the global record at the moment of the call. In a layer script the object field holds the
// layer's id; in an instance's draw event it holds the object index, here 0.
std::string EventRecord(const char* what) {
  const CurrentEvent& e = g_CurrentEvent;
  return std::string(what) + " " + std::to_string(e.object) + " " + std::to_string(e.type) + " " +
         std::to_string(e.number);
}
// These two stand in for game scripts. They ignore their arguments, since what matters is when
// they run and what the event record says then.
void BeginMethod(RValue&, CInstance*, CInstance*, int32_t, RValue*) { s_Seen.push_back(EventRecord("begin")); }
void EndMethod(RValue&, CInstance*, CInstance*, int32_t, RValue*) { s_Seen.push_back(EventRecord("end")); }

class LayerDraw : public RoomDraw {
 protected:
  // Methods as every layer's begin and end script; 100001 deactivated, at the tail.
  void Prepare() {
    ASSERT_TRUE(Load(kLayerScripts));
    Run_Start();
    // Hidden gets the scripts too, so its silence in the tests means that it was skipped and not
    // that it had nothing to run.
    for (CLayer* layer = g_RunRoom->firstLayer; layer; layer = layer->next) {
      // The braces set the kind to object, and the function object is stored next. Drawing can
      // then call it as a method, unlike the script index used in a later test.
      layer->scriptBegin = {{0}, 0, VALUE_OBJECT};
      layer->scriptBegin.obj = JS_NewBuiltinFunction(BeginMethod, 0, false);
      layer->scriptEnd = {{0}, 0, VALUE_OBJECT};
      layer->scriptEnd.obj = JS_NewBuiltinFunction(EndMethod, 0, false);
    }
    CInstance* off = InstanceMap_Find(100001);
    // The flag alone does not move the element. Repositioning puts it behind the active instances,
    // which is the order the draw loop relies on when it stops at the first deactivated one.
    off->flags |= INSTFLAG_DEACTIVATED;
    Layer_RepositionInstanceElement(g_RunRoom, off);
    for (const char* name : {"Object_obj_Draw_0", "Object_obj_Draw_72"})
      On(name, [](CInstance* self) { s_Seen.push_back(EventRecord("draw") + " by " + std::to_string(self->id)); });
    // Cleared last, so nothing seen while the game started is counted.
    s_Seen.clear();
  }
  CLayer* Near() { return Layer_FindByName(g_RunRoom, "Near"); }
};

TEST_F(LayerDraw, AVisibleLayerDrawsInsideItsScriptsAndStopsAtTheFirstDeactivatedInstance) {
  Prepare();
  Layer_DrawAll({0, 0, 640, 480});
  const std::string near = std::to_string(Near()->id);
  // 8 is the type of draw events and 0 the number of the plain one. Only 100002 draws: 100001 is
  // deactivated and 100003 sits on the hidden layer.
  EXPECT_EQ(s_Seen, (Lines{"begin " + near + " 8 0", "draw 0 8 0 by 100002", "end " + near + " 8 0"}))
      << "the hidden layer runs no script; the deactivated instance and what follows it are not drawn";
}

TEST_F(LayerDraw, DrawKindEventsRunTheLayerScriptsWithTheirOwnEventNumbers) {
  Prepare();
  // 72 is the begin-draw event. The scripts see that number too, so a script can tell which pass
  // it is running in.
  Room_PerformDrawEvent({0, 0, 640, 480}, EVENT_DRAW, EVENT_DRAW_BEGIN);
  const std::string near = std::to_string(Near()->id);
  EXPECT_EQ(s_Seen, (Lines{"begin " + near + " 8 72", "draw 0 8 72 by 100002", "end " + near + " 8 72"}));
}

TEST_F(LayerDraw, AScriptIndexRunsWithTheSharedInstanceOnTheLayerOnlyWhileItRuns) {
  Prepare();
  // A number in place of the method makes drawing treat it as a script index, which needs an
  // instance to run on.
  RValue_SetReal(&Near()->scriptBegin, 0);
  Layer_DrawAll({0, 0, 640, 480});
  ASSERT_NE(g_LayerScriptInstance, nullptr);
  // The instance stays allocated for later scripts but must be off the layer again; left on, it
  // would count as one of the layer's instances.
  EXPECT_FALSE(g_LayerScriptInstance->flags & INSTFLAG_ON_LAYER);
  EXPECT_EQ(g_LayerScriptInstance->layer, -1);
}

TEST_F(LayerDraw, TheForcedDepthReplacesEveryLayersOwn) {
  Prepare();
  // A depth of 300 is written straight into the layer, so a forced depth that was ignored would
  // show as 300 and not as some default.
  Near()->depth = 300;
  g_LayerForceDrawDepth = true;
  g_LayerForcedDepth = 500;
  float seen = 0;
  On("Object_obj_Draw_0", [&seen](CInstance*) { seen = GR_GetDrawDepth(); });
  Layer_DrawAll({0, 0, 640, 480});
  // Both are globals, so they are put back before the check; later tests must draw at their
  // layers' own depths.
  g_LayerForceDrawDepth = false;
  g_LayerForcedDepth = 0;
  EXPECT_EQ(seen, 500.0f);
}

// A 64 x 32 sprite on a page; the room is 640 x 480.
class LayerElements : public LayerDraw {
 protected:
  void Make() {
    Prepare();
    const int32_t page = TextureTable_AddTexture(CreateBlankTexture(128, 128, 1, 0, 6), 128, 128);
    // The helper makes a square 64 x 64 frame. The height is then cut to 32 in the sprite and in
    // the page entry's source, target and bounding sizes, which must agree for the drawn extent to
    // be right.
    CSprite* s = MakePageSprite(0, "spr", page, 1, 64);
    s->height = 32;
    s->pageEntries[0]->sourceHeight = s->pageEntries[0]->targetHeight = s->pageEntries[0]->boundingHeight = 32;
    // Leaves the batch empty, so Extent sees only what the test draws.
    ResetBatch();
  }
  // The extent of what the batch holds: min x, min y, max x, max y.
  static std::vector<float> Extent() {
    const VertexBatch& b = Batch_State();
    // The cast holds for textured draws that are still waiting in the batch. The solid fill uses
    // another vertex type and must not be measured with this.
    const auto* v = (const VertexTexColourPos*)b.buffer;
    // Starts inside out so that the first vertex replaces all four. An empty batch returns these
    // values unchanged and so matches no real rectangle.
    std::vector<float> e = {1e9f, 1e9f, -1e9f, -1e9f};
    for (int i = 0; i < b.count; ++i) {
      e[0] = std::min(e[0], v[i].x), e[1] = std::min(e[1], v[i].y);
      e[2] = std::max(e[2], v[i].x), e[3] = std::max(e[3], v[i].y);
    }
    return e;
  }
};

TEST_F(LayerElements, AStretchedBackgroundCoversTheRoomAtScalesTenAndFifteen) {
  Make();
  CLayerBackgroundData data;
  data.sprite = 0, data.stretch = true;
  CLayerBackgroundElement e;
  e.data = &data;
  Layer_DrawBackground({0, 0, 640, 480}, Near(), &e);
  // 640 / 64 = 10 across and 480 / 32 = 15 down.
  EXPECT_EQ(Extent(), (std::vector<float>{0, 0, 640, 480}));
  // The data is a local of the test, so it is detached before the element is destroyed.
  e.data = nullptr;
}

TEST_F(LayerElements, ABackgroundWithoutItsSpriteFillsTheTargetInItsColour) {
  Make();
  CLayerBackgroundData data;
  // Only sprite 0 was made, so 7 is missing and the background falls back to a plain fill.
  data.sprite = 7, data.blend = 0x123456, data.alpha = 0.5f;
  CLayerBackgroundElement e;
  e.data = &data;
  Matrix44 view;
  // Kept for the comparison at the end: the fill draws in its own coordinates and has to restore
  // the room's view for the layers after it.
  GetMatrix(MATRIX_VIEW, &view);
  GLFake_Clear();
  Layer_DrawBackground({0, 0, 640, 480}, Near(), &e);
  EXPECT_EQ(Filter(GLMarks(), "glDrawArrays("), (Lines{"glDrawArrays(GL_TRIANGLE_STRIP, 0, 4)"}));
  // The fill is drawn at once; its vertices stay in the batch's buffer.
  const auto* v = (const VertexPosColour*)Batch_State().buffer;
  // Alpha 0.5 times 255 is 127.5, cut to 127 = 0x7F, and sits above the 24-bit colour.
  EXPECT_EQ(v[0].colour, 0x7F123456u);
  // The last corner lies at 1, 1, not at the room's 640, 480: the fill covers the whole target
  // whatever the view shows.
  EXPECT_EQ(v[3].x, 1.0f);
  EXPECT_EQ(v[3].y, 1.0f);
  Matrix44 after;
  GetMatrix(MATRIX_VIEW, &after);
  EXPECT_EQ(memcmp(&view, &after, sizeof view), 0) << "the view matrix is put back";
  e.data = nullptr;
}

// Scripts may leave any float as a background's frame; it is reduced by the frame count
// before it becomes an int, so a frame past the int range picks the frame it counts to.
TEST_F(LayerElements, ABackgroundFrameFarOutsideTheIntRangeIsWrappedExactly) {
  Make();
  const int32_t page = TextureTable_AddTexture(CreateBlankTexture(128, 128, 1, 0, 6), 128, 128);
  // Three frames of 32 pixels on a 128-pixel page, so each frame starts 32 / 128 = 0.25 further
  // along in u.
  MakePageSprite(1, "three", page, 3, 32);
  CLayerBackgroundData data;
  data.sprite = 1;
  CLayerBackgroundElement e;
  e.data = &data;
  const struct {
    float index;
    float u;  // the left edge of the frame drawn
  } cases[] = {{5, 0.5f}, {3e9f, 0}, {-3e9f, 0}, {3000000256.0f, 0.25f}, {NAN, 0}, {INFINITY, 0}};
  for (const auto& c : cases) {
    ResetBatch();
    data.index = c.index;
    Layer_DrawBackground({0, 0, 32, 32}, Near(), &e);
    const VertexBatch& b = Batch_State();
    ASSERT_GT(b.count, 0) << c.index;
    // The smallest u of all vertices is the left edge; 1 is the right end of the page, so any
    // vertex can lower it.
    float u = 1;
    for (int i = 0; i < b.count; ++i) u = std::min(u, ((const VertexTexColourPos*)b.buffer)[i].u);
    EXPECT_EQ(u, c.u) << c.index;
  }
  e.data = nullptr;
}

TEST_F(LayerElements, ATileIsCulledWhereTheLayerOffsetPutsIt) {
  Make();
  CLayerTileElement t;
  t.visible = true, t.sprite = 0, t.x = 700, t.width = 16, t.height = 16;
  CLayer* layer = Near();
  // The tile spans 700 to 716, beyond the view's right edge at 640, so nothing reaches the batch.
  Layer_DrawTile({0, 0, 640, 480}, layer, &t);
  EXPECT_EQ(Batch_State().count, 0) << "at 700, right of the view";
  // With the layer moved by -100 the same tile spans 600 to 616 and is drawn. Culling has to add
  // the layer's offset before comparing, or the tile would stay hidden.
  layer->x = -100;
  Layer_DrawTile({0, 0, 640, 480}, layer, &t);
  EXPECT_EQ(Extent(), (std::vector<float>{600, 0, 616, 16}));
  layer->x = 0;
}

}  // namespace

}  // namespace room_draw_test
