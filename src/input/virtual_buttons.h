// Virtual buttons: rectangles in GUI coordinates that act as a key or a mouse button of
// device 0 while a touch lands on them; the touch table that a platform's touch input fills
// (nothing fills it on Linux); their save-game block and the virtual_key_* built-ins.
//
// Invariants: the table has kVirtualButtonSlots slots from IO_Init to IO_Shutdown and
// 0 <= count <= kVirtualButtonSlots; slot i has id i. A slot drives a key only for a key in
// 1..255 and a button only for a button in 1..3: any other value drives nothing.
#pragma once

#include <cstdint>

#include "value/builtin_table.h"

class IBuffer;
class IniFile;

constexpr int32_t kVirtualButtonSlots = 128;
constexpr int32_t kTouchEntries = 128;
constexpr int32_t kVirtualButtonBlockTag = 852;  // first word of the save-game block
constexpr int16_t VBUTTON_IN_USE = 0x1;           // hit-tested
constexpr int16_t VBUTTON_VISIBLE = 0x2;          // drawn

struct VirtualButton {
  int16_t flags;
  int16_t id;
  int32_t x1, y1, x2, y2, w, h, u, v;
  int32_t key;     // 1..255, or 0 for a mouse button
  int32_t button;  // 1..3 when key is 0
};

struct TouchEntry {
  int32_t state;  // below 0: began since the last update
  int32_t x, y;   // window pixels
  int32_t unused[2];
};

void IO_AllocVirtualButtons();  // all slots free, count = slots
void IO_FreeVirtualButtons();
void IO_ClearTouches();
TouchEntry* IO_GetTouches();  // kTouchEntries entries

VirtualButton* IO_GetVirtualButton(int32_t index);  // null outside 0..count-1 or without a table
int32_t IO_VirtualButtonCount();
const char* IO_VirtualButtonTexture();  // options.ini's TEXTURE, or null

// The "IO_VIRTUAL_BUTTONS" section and its "IO_BUTTON_%d" sections, once per game load.
void IO_LoadVirtualButtons(IniFile* ini);
// Hit-tests the new touches against the slots in use and ORs the key or button flags in.
void IO_UpdateVirtualButtons();
void IO_DrawVirtualButtons();
void IO_WriteVirtualButtons(IBuffer* buffer);
// False, table unchanged, unless the block starts with the tag, holds a count 0..slots and
// all of its slots.
bool IO_ReadVirtualButtons(IBuffer* buffer);
VirtualButton* IO_VirtualButtonFindFree();
void IO_DeleteAllVirtualButtons();

void F_VirtualKeyAdd(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_VirtualKeyDelete(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_VirtualKeyShow(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_VirtualKeyHide(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
