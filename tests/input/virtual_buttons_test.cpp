// Virtual buttons: options.ini loading, the virtual_key_* built-ins, the save-game block,
// hits through touch entries, and the triangles drawn for shown buttons.
#include "input/virtual_buttons.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "buffer/buffer.h"
#include "graphics/batch_fixture.h"
#include "graphics/fake_gl_fixture.h"
#include "graphics/gl/gl_builtin_programs.h"
#include "graphics/gl/gl_programs.h"
#include "graphics/graphics.h"
#include "graphics/gui_map.h"
#include "graphics/matrix.h"
#include "graphics/vertex_batch.h"
#include "graphics/vertex_format.h"
#include "input/event_copy.h"
#include "input/input_start.h"
#include "input/input_state.h"
#include "platform/ini_file.h"
#include "services/ruvo_builtins.h"
#include "value/builtin_call_support.h"
#include "value/builtin_table.h"
#include "value/constants.h"
#include "vm/error.h"

namespace {

// The built-ins, the input state and the GUI transform are all global, so teardown frees the
// tables and puts the identity transform back for the next test.
class VirtualButtons : public ::testing::Test {
 protected:
  void SetUp() override {
    Constant_RegisterBuiltins();
    Ruvo_RegisterBuiltins();
    g_InputState = IOFrameState();
    Input_ResetLive();
    IO_Init();
    IO_StartFrame();
  }
  void TearDown() override {
    IO_Shutdown();
    BuiltinTable_Free();
    Constant_FreeAll();
    GUI_SetTransform(kIdentityMatrix.m);
  }

  static double Call(const char* name, std::initializer_list<double> values) { return CallRealBuiltin(name, values); }

  static void Load(const char* text) {
    IniFile ini;
    ini.SetText(text);
    IO_LoadVirtualButtons(&ini);
  }

  // Places a touch in window pixels and marks its entry as fresh with state -1. The next
  // IO_StartFrame sets the state back to 0, so a finger that stays down has to be placed again
  // before every frame.
  static void Touch(int entry, int x, int y) {
    TouchEntry& t = IO_GetTouches()[entry];
    t.state = -1;
    t.x = x;
    t.y = y;
  }
};

TEST_F(VirtualButtons, OptionsIniSections) {
  // The rows cover the forms KEY can take. A single letter gives its code, a VK_ name gives the
  // constant's value (VK_ENTER is 13), and any other word gives its first letter, so Move is 77
  // for 'M'. A blank, an unknown VK_ name or a mouse button name gives 0.
  Load("[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=6\nTEXTURE=pad\n"
       "[IO_BUTTON_0]\nX=10\nY=20\nW=30\nH=40\nU=5\nV=6\nKEY=A\n"
       "[IO_BUTTON_1]\nKEY=MB_LEFT\nBUTTON=MB_LEFT\n"
       "[IO_BUTTON_2]\nKEY=VK_ENTER\n"
       "[IO_BUTTON_3]\nKEY= \n"
       "[IO_BUTTON_4]\nKEY=Move\nBUTTON=MB_ANY\n"
       "[IO_BUTTON_5]\nKEY=VK_NOSUCHKEY\n");
  const VirtualButton* b0 = IO_GetVirtualButton(0);
  EXPECT_EQ(b0->key, 65);
  // The far corner is worked out from position and size: 10 + 30 = 40 and 20 + 40 = 60.
  EXPECT_EQ(b0->x2, 40);
  EXPECT_EQ(b0->y2, 60);
  EXPECT_EQ(b0->u, 5);
  EXPECT_EQ(b0->flags, VBUTTON_IN_USE);
  const VirtualButton* b1 = IO_GetVirtualButton(1);
  EXPECT_EQ(b1->key, 0);
  EXPECT_EQ(b1->button, 1);
  EXPECT_EQ(b1->flags, VBUTTON_IN_USE);
  const int keys[] = {13, 0, 77, 0};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(IO_GetVirtualButton(2 + i)->key, keys[i]) << i;
  EXPECT_EQ(IO_GetVirtualButton(4)->button, 255);  // mb_any keeps its low byte and drives nothing
  EXPECT_STREQ(IO_VirtualButtonTexture(), "pad");
  // Six buttons fill slots 0 to 5, so the seventh stays free.
  EXPECT_EQ(IO_GetVirtualButton(6)->flags, 0);
}

TEST_F(VirtualButtons, BuiltinsTakeFreeSlotsAndRefuseBadHandles) {
  // A handle is the slot's index plus one, so the first free slot gives 1 and 0 is never a handle.
  EXPECT_EQ(Call("virtual_key_add", {1, 2, 3, 4, 65}), 1);
  const VirtualButton* first = IO_GetVirtualButton(0);
  EXPECT_EQ(first->x2, 4);
  EXPECT_EQ(first->y2, 6);
  EXPECT_EQ(first->flags, VBUTTON_IN_USE);
  Call("virtual_key_show", {1});
  EXPECT_EQ(first->flags, VBUTTON_IN_USE | VBUTTON_VISIBLE);
  Call("virtual_key_hide", {1});
  EXPECT_EQ(first->flags, VBUTTON_IN_USE);
  // Slots 1 to 127 fill up in order with handles 2 to 128. After that the table is full, and
  // adding returns -1 instead of raising an error.
  for (int i = 1; i < kVirtualButtonSlots; ++i) EXPECT_EQ(Call("virtual_key_add", {0, 0, 1, 1, 66}), i + 1);
  EXPECT_EQ(Call("virtual_key_add", {0, 0, 1, 1, 66}), -1);
  // Handle 5 is slot 4. It is the only free slot now, so the next add must return the same handle
  // again.
  Call("virtual_key_delete", {5});
  EXPECT_EQ(Call("virtual_key_add", {0, 0, 1, 1, 67}), 5);
  // These lie just outside the valid range 1..128 on either side. The built-in must throw for each
  // one, so getting past the call counts as a failure.
  for (double handle : {0.0, -1.0, 129.0}) {
    try {
      Call("virtual_key_show", {handle});
      ADD_FAILURE() << "no error for " << handle;
    } catch (const KXVLLException& e) {
      EXPECT_STREQ(VM_ErrorMessageOf(&e.Value()), "Illegal virtual key handle") << handle;
    }
  }
  IO_DeleteAllVirtualButtons();
  EXPECT_EQ(Call("virtual_key_add", {0, 0, 1, 1, 67}), 1);
}

TEST_F(VirtualButtons, SaveBlockRoundTripsAndRefusesBadBlocks) {
  Call("virtual_key_add", {10, 20, 30, 40, 65});
  Call("virtual_key_show", {1});
  Buffer_Standard saved(1, BUFFER_GROW, 1);
  IO_WriteVirtualButtons(&saved);
  // Every slot is written, used or not: an 8-byte header and 128 records of 44 bytes make 8 +
  // 5,632 = 5,640.
  EXPECT_EQ(saved.m_usedSize, 5640);
  int32_t head[2];
  memcpy(head, saved.m_data, sizeof head);
  EXPECT_EQ(head[0], 852);
  EXPECT_EQ(head[1], 128);

  IO_DeleteAllVirtualButtons();
  // Writing left the position at the end of the block, so it has to be rewound before the read.
  saved.m_position = 0;
  ASSERT_TRUE(IO_ReadVirtualButtons(&saved));
  const VirtualButton* b = IO_GetVirtualButton(0);
  EXPECT_EQ(b->flags, VBUTTON_IN_USE | VBUTTON_VISIBLE);
  EXPECT_EQ(b->x2, 40);
  EXPECT_EQ(b->key, 65);
  EXPECT_EQ(IO_VirtualButtonCount(), 128);

  // A wrong tag, a count outside 0..128 or a short block: false, nothing changed.
  struct Bad {
    // The last number is the length of the whole block, header included. Each row breaks a single
    // rule: the block for 129 slots really holds 129 records, so only its count is wrong, while
    // the last row promises two records and brings one.
    int32_t tag, count, bytes;
  } bad[] = {{851, 1, 52}, {852, -1, 8}, {852, 129, 8 + 44 * 129}, {852, 2, 8 + 44}};
  for (const Bad& c : bad) {
    Buffer_Standard block(1, BUFFER_GROW, 1);
    int32_t header[2] = {c.tag, c.count};
    block.WriteBlock(header, sizeof header, 1);
    std::string zeros((size_t)(c.bytes - 8), '\0');
    block.WriteBlock(zeros.data(), 1, (int32_t)zeros.size());
    block.m_position = 0;
    EXPECT_FALSE(IO_ReadVirtualButtons(&block)) << c.tag << " " << c.count;
    // A refused read puts the position back where it started, so the caller can still read the
    // block some other way. The records are zeros, so a slot loaded by mistake would have lost key
    // 65.
    EXPECT_EQ(block.m_position, 0);
    EXPECT_EQ(IO_VirtualButtonCount(), 128);
    EXPECT_EQ(IO_GetVirtualButton(0)->key, 65);
  }
  // A block of one slot whose stored id is not its index: the slot keeps id 0 (handle 1).
  Buffer_Standard small(1, BUFFER_GROW, 1);
  int32_t header[2] = {852, 1};
  small.WriteBlock(header, sizeof header, 1);
  small.WriteBlock(saved.m_data + 8, 44, 1);
  int16_t wrongId = 77;
  // The first record starts after the 8-byte header and its id sits two bytes in, hence offset 10.
  memcpy(small.m_data + 10, &wrongId, sizeof wrongId);
  small.m_position = 0;
  IO_DeleteAllVirtualButtons();
  ASSERT_TRUE(IO_ReadVirtualButtons(&small));
  EXPECT_EQ(IO_VirtualButtonCount(), 1);
  EXPECT_EQ(IO_GetVirtualButton(0)->id, 0);
  // Deleting through handle 1 and getting 1 back shows that the slot goes by its index and not by
  // the stored 77. The table now has one slot, so the add would find no room if the delete had
  // missed.
  Call("virtual_key_delete", {1});
  EXPECT_EQ(Call("virtual_key_add", {0, 0, 1, 1, 67}), 1);
}

TEST_F(VirtualButtons, TouchesDriveKeysAndButtonsThroughTheGuiTransform) {
  Load("[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=3\n"
       "[IO_BUTTON_0]\nX=10\nY=10\nW=20\nH=20\nKEY=A\n"
       "[IO_BUTTON_1]\nX=100\nY=10\nW=20\nH=20\nKEY=MB_LEFT\nBUTTON=MB_RIGHT\n"
       "[IO_BUTTON_2]\nX=200\nY=10\nW=20\nH=20\nKEY=MB_LEFT\nBUTTON=MB_ANY\n");
  // The GUI is half the window's scale: window (40, 30) is GUI (20, 15).
  Matrix44 half = kIdentityMatrix;
  // Elements 0 and 5 of the matrix are the x and y scales.
  half.m[0] = half.m[5] = 0.5f;
  GUI_SetTransform(half.m);
  Touch(0, 40, 30);
  // Window (210, 30) becomes GUI (105, 15), inside button 1, and (410, 30) becomes (205, 15),
  // inside button 2.
  Touch(1, 210, 30);
  Touch(2, 410, 30);
  IO_StartFrame();
  // A virtual button's first frame counts as pressed only. It counts as down from the second frame
  // on, when it is no longer pressed.
  EXPECT_TRUE(IO_KeyPressed('A'));
  EXPECT_FALSE(IO_KeyDown('A'));
  // Button 1 has MB_LEFT as its key, which reads as 0, so only its BUTTON setting acts and presses
  // button 2, the right one.
  EXPECT_TRUE(IO_MouseButtonPressed(2, 0));
  for (int b = 1; b <= 3; ++b) EXPECT_FALSE(IO_MouseButtonPressed(b, 0) && b != 2) << b;
  EXPECT_EQ(IO_GetTouches()[0].state, 0);

  Touch(0, 41, 31);
  // The touch on button 2 is not placed again, which makes no difference because that button
  // drives nothing.
  Touch(1, 211, 31);
  IO_StartFrame();  // still on them: held
  EXPECT_TRUE(IO_KeyDown('A'));
  EXPECT_FALSE(IO_KeyPressed('A'));
  EXPECT_TRUE(IO_MouseButtonDown(2, 0));

  IO_StartFrame();  // no touch: let go
  EXPECT_TRUE(IO_KeyReleased('A'));
  EXPECT_TRUE(IO_MouseButtonReleased(2, 0));
  EXPECT_FALSE(IO_KeyDown('A'));

  // Slots from 32 on set no bit: a touch on them changes nothing.
  IO_DeleteAllVirtualButtons();
  // The first 39 buttons are parked at x = 1000, so the touch at (5, 5) can hit only the fortieth,
  // in slot 39.
  for (int i = 0; i < 40; ++i) Call("virtual_key_add", {i < 39 ? 1000.0 : 0.0, 0, 10, 10, 66});
  GUI_SetTransform(kIdentityMatrix.m);
  Touch(0, 5, 5);
  IO_StartFrame();
  EXPECT_FALSE(IO_KeyPressed('B'));
}

class VirtualButtonDrawing : public FakeGLTest {
 protected:
  void SetUp() override {
    FakeGLTest::SetUp();
    BatchPrograms_Free();
    g_GLDevice.deviceExists = true;
    CreateBuiltinPrograms();
    IO_Init();
    // The corner positions expected below all rest on this window size.
    GR_SetWindowSize(640, 480);
  }
  void TearDown() override {
    IO_Shutdown();
    BatchPrograms_Free();
    FakeGLTest::TearDown();
  }
};

TEST_F(VirtualButtonDrawing, AShownButtonIsTwoWhiteTrianglesAtHalfDepth) {
  IO_DrawVirtualButtons();
  EXPECT_TRUE(GLFake_Calls("glDrawArrays").empty());  // nothing shown: nothing drawn
  // Finding a free slot does not claim it; writing the in-use flag does. The assignment copies the
  // slot's own id back in, because the id has to go on matching the index. 50 and 80 are the far
  // corner, 40 and 60 the size.
  VirtualButton* b = IO_VirtualButtonFindFree();
  *b = {VBUTTON_IN_USE | VBUTTON_VISIBLE, b->id, 10, 20, 50, 80, 40, 60, 0, 0, 65, 0};
  Matrix44 before;
  GetMatrix(MATRIX_PROJECTION, &before);
  // Clears the call log so that just the next draw is counted.
  GLFake_Clear();
  IO_DrawVirtualButtons();
  EXPECT_EQ(GLFake_Calls("glDrawArrays"), GLLog{"glDrawArrays(GL_TRIANGLES, 0, 6)"});
  const auto* v = (const VertexTexColourPos*)Batch_State().buffer;
  // The triangles share the diagonal from top left to bottom right: top left, top right, bottom
  // right, then bottom right, bottom left, top left.
  const float corners[6][2] = {{10, 20}, {50, 20}, {50, 80}, {50, 80}, {10, 80}, {10, 20}};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(v[k].x, corners[k][0]) << k;
    EXPECT_EQ(v[k].y, corners[k][1]) << k;
    EXPECT_EQ(v[k].z, 0.5f) << k;
    EXPECT_EQ(v[k].colour, 0xffffffffu) << k;
    EXPECT_EQ(v[k].u, 0.0f) << k;
  }
  Matrix44 after;
  GetMatrix(MATRIX_PROJECTION, &after);
  EXPECT_EQ(memcmp(&before, &after, sizeof before), 0);  // the overlay put the matrices back
}

// A GUI of its own size maps onto the application surface's place in the window.
TEST_F(VirtualButtonDrawing, CornersMapThroughTheGUISizeOntoTheApplicationSurfacesPlace) {
  VirtualButton* b = IO_VirtualButtonFindFree();
  *b = {VBUTTON_IN_USE | VBUTTON_VISIBLE, b->id, 10, 20, 50, 80, 40, 60, 0, 0, 65, 0};
  struct Case {
    int32_t guiW, guiH, surfaceW, surfaceH;
    float x1, y1, x2, y2;
  };
  // 640 x 480 window; a 640 x 240 surface kept in aspect stands 120 pixels down.
  for (Case c : {Case{320, 240, 0, 0, 20, 40, 100, 160}, Case{0, -1, 0, 0, 10, 20, 50, 80},
                 Case{-1, -1, 640, 240, 10, 20 * 240.0f / 480 + 120, 50, 80 * 240.0f / 480 + 120}}) {
    // A 320 x 240 GUI in a 640 x 480 window doubles every coordinate. A width or height of 0 or
    // below means the GUI has no size of its own. In the last case y is halved (240 / 480) and
    // moved down by 120, so 20 becomes 130 and 80 becomes 160.
    g_GUISettings.width = c.guiW;
    g_GUISettings.height = c.guiH;
    // These globals are saved here and put back right after the draw, before the checks, so they
    // are restored whether or not a check fails.
    bool keep = g_GLDevice.keepAspectFlag, inUse = g_AppSurfaceInUse;
    int32_t aw = g_AppSurfaceWidth, ah = g_AppSurfaceHeight;
    g_GLDevice.keepAspectFlag = g_AppSurfaceInUse = c.surfaceW > 0;
    g_AppSurfaceWidth = c.surfaceW;
    g_AppSurfaceHeight = c.surfaceH;
    GLFake_Clear();
    IO_DrawVirtualButtons();
    g_GLDevice.keepAspectFlag = keep;
    g_AppSurfaceInUse = inUse;
    g_AppSurfaceWidth = aw;
    g_AppSurfaceHeight = ah;
    const auto* v = (const VertexTexColourPos*)Batch_State().buffer;
    // Vertices 0 and 2 are the top left and bottom right corners, which together fix the whole
    // rectangle.
    EXPECT_FLOAT_EQ(v[0].x, c.x1) << c.guiW;
    EXPECT_FLOAT_EQ(v[0].y, c.y1) << c.guiW;
    EXPECT_FLOAT_EQ(v[2].x, c.x2) << c.guiW;
    EXPECT_FLOAT_EQ(v[2].y, c.y2) << c.guiW;
  }
  g_GUISettings = GUISettings{};
}

}  // namespace
