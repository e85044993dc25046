// The virtual-button table, its touch hit test, options.ini loading, the save-game block and
// the virtual_key_* built-ins.
#include "input/virtual_buttons.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "buffer/buffer.h"
#include "graphics/graphics.h"
#include "graphics/gui_map.h"
#include "graphics/matrix.h"
#include "graphics/vertex_batch.h"
#include "graphics/window_map.h"
#include "input/input_state.h"
#include "platform/ini_file.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "value/args.h"
#include "value/constants.h"
#include "value/conversions.h"
#include "vm/error.h"

namespace {

constexpr int32_t kMaskBits = 32;  // the hit mask: slots from 32 on set no bit
// One saved slot: two 16-bit words and ten 32-bit fields, 4 + 40 = 44 bytes. Keep it in step with
// the arrays in IO_WriteVirtualButtons and the offsets in IO_ReadVirtualButtons.
constexpr int32_t kSlotBytes = 2 * 2 + 10 * 4;
constexpr int32_t kBlockHeaderBytes = 2 * 4;

// Owns slots and texture, which IO_FreeVirtualButtons releases. previousMask holds the last
// update's hit bits, so that the next update can tell a new hit from a continued one.
struct {
  VirtualButton* slots = nullptr;
  int32_t count = 0;
  char* texture = nullptr;
  uint32_t previousMask = 0;
  TouchEntry touches[kTouchEntries] = {};
} s_VB;

bool InUse(const VirtualButton& b) { return (b.flags & VBUTTON_IN_USE) != 0; }
// Shifting a 32-bit value by 32 or more is undefined, so higher slots get 0, and
// IO_UpdateVirtualButtons skips them.
uint32_t SlotBit(int32_t i) { return i < kMaskBits ? 1u << i : 0u; }

// "VK_..." names a key constant, "MB_..." a mouse button (no key); anything else is the code
// of its first character, none for a blank.
int32_t KeyFromText(const char* text) {
  if (!text) return 0;
  // Key 0 sends IO_UpdateVirtualButtons to its mouse branch, so a mouse name must not fall through
  // to the code of its 'M'.
  if (strncmp(text, "MB_", 3) == 0) return 0;
  if (strncmp(text, "VK_", 3) == 0) {
    const RValue* value = Constant_Find(text);
    return value ? (int32_t)RValue_AsReal(value) & 0xff : 0;
  }
  // The unsigned type keeps isspace within its defined range for bytes above 127. "A" gives 65.
  unsigned char first = (unsigned char)text[0];
  return isspace(first) ? 0 : first;
}

int32_t ButtonFromText(const char* text) {
  if (!text || strncmp(text, "MB_", 3) != 0) return 0;
  const RValue* value = Constant_Find(text);
  return value ? (int32_t)RValue_AsReal(value) & 0xff : 0;
}

// Sets but never clears, so a button that is not hit leaves alone a flag already set by another
// source or by another slot with the same key.
void Flag(uint8_t* flag, bool on) {
  if (on) *flag = 1;
}

constexpr float kButtonDepth = 0.5f;
constexpr uint32_t kButtonColour = 0xffffffff;  // opaque white
constexpr int kVertsPerButton = 6;

// Draws in window pixels (an orthographic projection of the window, y downwards) and puts
// the matrices back on every way out.
class WindowDrawScope {
 public:
  // Saves the current matrices before replacing them. The eye is at z -16000 with planes at 1 and
  // 32000, so kButtonDepth lies 16000.5 in front of it, inside the range.
  WindowDrawScope(float w, float h) {
    for (int slot : {MATRIX_VIEW, MATRIX_PROJECTION, MATRIX_WORLD}) GetMatrix(slot, &m_Saved[slot]);
    Matrix44 view, projection;
    Matrix_LookAt(&view, {w / 2, h / 2, -16000.0f}, {w / 2, h / 2, 0.0f}, {0.0f, 1.0f, 0.0f});
    Matrix_Ortho(&projection, w, -h, 1.0f, 32000.0f);
    SetMatrices(&kIdentityMatrix, &view, &projection);
  }
  ~WindowDrawScope() {
    // The queued vertices must be drawn while the window matrices are still set, so the flush
    // comes before the restore.
    FlushBatch();
    SetMatrices(&m_Saved[MATRIX_WORLD], &m_Saved[MATRIX_VIEW], &m_Saved[MATRIX_PROJECTION]);
  }
  WindowDrawScope(const WindowDrawScope&) = delete;
  WindowDrawScope& operator=(const WindowDrawScope&) = delete;

 private:
  Matrix44 m_Saved[3];
};

// Script handles are id + 1 and must name a slot below the count; null after the error.
VirtualButton* SlotOfHandle(RValue* args) {
  int32_t handle = KXGId(args, 0);
  // Handle 1 is slot 0. Testing for 1 first keeps the subtraction from overflowing. A deleted slot
  // still resolves, as its flags are not looked at.
  VirtualButton* slot = handle >= 1 ? IO_GetVirtualButton(handle - 1) : nullptr;
  if (!slot) VM_Error("Illegal virtual key handle");
  return slot;
}

}  // namespace

void IO_AllocVirtualButtons() {
  IO_FreeVirtualButtons();
  s_VB.slots = (VirtualButton*)MemoryManager::Alloc(sizeof(VirtualButton) * kVirtualButtonSlots,
                                                     "Files/IO/IO_Main", __LINE__, true);
  for (int32_t i = 0; i < kVirtualButtonSlots; ++i) s_VB.slots[i].id = (int16_t)i;
  s_VB.count = kVirtualButtonSlots;
  s_VB.previousMask = 0;
}

// The pointers are nulled because IO_AllocVirtualButtons calls this before it allocates; stale
// ones would be freed twice.
void IO_FreeVirtualButtons() {
  MemoryManager::Free(s_VB.slots);
  MemoryManager::Free(s_VB.texture);
  s_VB.slots = nullptr;
  s_VB.texture = nullptr;
  s_VB.count = 0;
}

void IO_ClearTouches() { memset(s_VB.touches, 0, sizeof s_VB.touches); }
TouchEntry* IO_GetTouches() { return s_VB.touches; }

VirtualButton* IO_GetVirtualButton(int32_t index) {
  return s_VB.slots && index >= 0 && index < s_VB.count ? &s_VB.slots[index] : nullptr;
}

int32_t IO_VirtualButtonCount() { return s_VB.slots ? s_VB.count : 0; }
const char* IO_VirtualButtonTexture() { return s_VB.texture; }

void IO_LoadVirtualButtons(IniFile* ini) {
  if (!ini || !s_VB.slots) return;
  int32_t buttons = ini->ReadInt("IO_VIRTUAL_BUTTONS", "NUM_BUTTONS", 0);
  const char* texture = ini->ReadString("IO_VIRTUAL_BUTTONS", "TEXTURE", nullptr);
  MemoryManager::Free(s_VB.texture);
  s_VB.texture = texture ? String_Duplicate(texture) : nullptr;
  for (int32_t i = 0; i < buttons; ++i) {
    // i numbers the ini section, not the slot: the button goes to the lowest free slot. Once the
    // table is full, the remaining sections have no effect.
    VirtualButton* slot = IO_VirtualButtonFindFree();
    if (!slot) continue;
    char section[32];
    snprintf(section, sizeof section, "IO_BUTTON_%d", (int)i);
    slot->x1 = ini->ReadInt(section, "X", 0);
    slot->y1 = ini->ReadInt(section, "Y", 0);
    slot->w = ini->ReadInt(section, "W", 0);
    slot->h = ini->ReadInt(section, "H", 0);
    slot->u = ini->ReadInt(section, "U", 0);
    slot->v = ini->ReadInt(section, "V", 0);
    // The 64-bit sum avoids signed overflow. X 10 and W 20 give x2 30, which the hit test
    // excludes.
    slot->x2 = (int32_t)((int64_t)slot->x1 + slot->w);
    slot->y2 = (int32_t)((int64_t)slot->y1 + slot->h);
    slot->key = KeyFromText(ini->ReadString(section, "KEY", nullptr));
    slot->button = ButtonFromText(ini->ReadString(section, "BUTTON", nullptr));
    // This claims the slot, so the next IO_VirtualButtonFindFree moves on. The visible bit stays
    // clear until F_VirtualKeyShow sets it.
    slot->flags = VBUTTON_IN_USE;
  }
}

// Builds a mask of the slots hit by new touches and XORs it with the previous one. If slot 2 is
// hit after an empty mask, mask and changed are both 4: pressed. With no new touch there next
// time, mask is 0 and changed is 4: released. A bit in both masks means held.
void IO_UpdateVirtualButtons() {
  if (!s_VB.slots) return;
  uint32_t mask = 0;
  for (TouchEntry& touch : s_VB.touches) {
    if (touch.state >= 0) continue;
    // Consumes the touch, even when the table has no slots, so that it is tested in one update.
    touch.state = 0;
    if (s_VB.count < 1) continue;
    float gx = 0.0f, gy = 0.0f;
    MapWindowToGUI((float)touch.x, (float)touch.y, &gx, &gy);
    int32_t x = (int32_t)gx, y = (int32_t)gy;
    for (int32_t i = 0; i < s_VB.count; ++i) {
      const VirtualButton& b = s_VB.slots[i];
      // Left and top edges count as inside, right and bottom as outside, so adjoining buttons do
      // not share an edge. A zero or negative size is never hit; overlapping buttons are all hit.
      if (InUse(b) && b.x1 <= x && x < b.x2 && b.y1 <= y && y < b.y2) mask |= SlotBit(i);
    }
  }
  uint32_t changed = s_VB.previousMask ^ mask;
  IOFrameState& s = g_InputState;
  for (int32_t i = 0; i < s_VB.count; ++i) {
    const VirtualButton& b = s_VB.slots[i];
    uint32_t bit = SlotBit(i);
    if (!InUse(b) || !bit) continue;
    bool newlyHit = (mask & changed & bit) != 0, held = (mask & ~changed & bit) != 0;
    bool letGo = (changed & ~mask & bit) != 0;
    // A nonzero key takes precedence over the button. The range tests guard the array indexes,
    // since scripts and save blocks can store any value.
    if (b.key >= 1 && b.key < kKeyCodes) {
      Flag(&s.keyPressed[b.key], newlyHit);
      Flag(&s.keyDown[b.key], held);
      Flag(&s.keyReleased[b.key], letGo);
    } else if (b.key == 0 && b.button >= 1 && b.button <= kMouseButtons) {
      Flag(&s.mousePressed[0][b.button - 1], newlyHit);
      Flag(&s.mouseDown[0][b.button - 1], held);
      Flag(&s.mouseReleased[0][b.button - 1], letGo);
    }
  }
  s_VB.previousMask = mask;
}

void IO_DrawVirtualButtons() {
  int32_t visible = 0;
  // The vertex block is sized from this count, so the drawing loop must apply the same visibility
  // test or it would write more or fewer vertices than were allocated.
  for (int32_t i = 0; i < IO_VirtualButtonCount(); ++i) visible += (s_VB.slots[i].flags & VBUTTON_VISIBLE) != 0;
  if (visible == 0) return;
  float w = (float)GR_GetWindowWidth(), h = (float)GR_GetWindowHeight();
  if (w <= 0.0f || h <= 0.0f) return;
  // An unset GUI size is the window's (so is 0, which would divide by zero).
  float gw = g_GUISettings.width > 0 ? (float)g_GUISettings.width : w;
  float gh = g_GUISettings.height > 0 ? (float)g_GUISettings.height : h;
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  Window_GetAppSurfaceRect(&left, &top, &right, &bottom);
  float ox = (float)left, oy = (float)top;
  WindowDrawScope scope(w, h);
  auto* v = (VertexTexColourPos*)AllocBatchVerts(PRIM_TRIANGLE_LIST, nullptr, kKeyTexColourPos, kVertsPerButton * visible);
  for (int32_t i = 0; i < IO_VirtualButtonCount(); ++i) {
    const VirtualButton& b = s_VB.slots[i];
    if (!(b.flags & VBUTTON_VISIBLE)) continue;
    // Scales GUI coordinates into the application surface, taking the right and bottom margins as
    // equal to the left and top ones. With gw 500, w 1000 and ox 100, x 250 becomes 0.5 * 800 +
    // 100 = 500.
    float x1 = b.x1 / gw * (w - 2 * ox) + ox, y1 = b.y1 / gh * (h - 2 * oy) + oy;
    float x2 = b.x2 / gw * (w - 2 * ox) + ox, y2 = b.y2 / gh * (h - 2 * oy) + oy;
    const float corners[kVertsPerButton][2] = {{x1, y1}, {x2, y1}, {x2, y2}, {x2, y2}, {x1, y2}, {x1, y1}};
    for (const auto& c : corners) *v++ = {0.0f, 0.0f, kButtonColour, c[0], c[1], kButtonDepth};
  }
}

// Free slots are written too, so a slot's place in the block is its index. A full table takes 8 +
// 128 * 44 = 5640 bytes.
void IO_WriteVirtualButtons(IBuffer* buffer) {
  int32_t count = IO_VirtualButtonCount();
  int32_t header[2] = {kVirtualButtonBlockTag, count};
  buffer->WriteBlock(header, sizeof header, 1);
  for (int32_t i = 0; i < count; ++i) {
    const VirtualButton& b = s_VB.slots[i];
    int16_t words[2] = {b.flags, b.id};
    int32_t fields[10] = {b.x1, b.y1, b.x2, b.y2, b.w, b.h, b.u, b.v, b.key, b.button};
    buffer->WriteBlock(words, sizeof words, 1);
    buffer->WriteBlock(fields, sizeof fields, 1);
  }
}

// Reads the whole block into a local buffer before touching the table, and puts the position back
// on failure.
bool IO_ReadVirtualButtons(IBuffer* buffer) {
  if (!s_VB.slots) return false;
  int32_t start = buffer->m_position;
  int32_t header[2] = {0, 0};
  uint8_t slots[kSlotBytes * kVirtualButtonSlots];
  // The order matters: the count is range-checked before it sizes the second read into the fixed
  // buffer.
  bool ok = buffer->ReadBlock(header, sizeof header, 1) == kBlockHeaderBytes && header[0] == kVirtualButtonBlockTag &&
            header[1] >= 0 && header[1] <= kVirtualButtonSlots;
  ok = ok && buffer->ReadBlock(slots, kSlotBytes, header[1]) == kSlotBytes * header[1];
  if (!ok) {
    buffer->m_position = start;
    return false;
  }
  s_VB.count = header[1];
  for (int32_t i = 0; i < s_VB.count; ++i) {
    const uint8_t* at = slots + kSlotBytes * i;
    VirtualButton& b = s_VB.slots[i];
    int32_t fields[10];
    memcpy(&b.flags, at, 2);
    b.id = (int16_t)i;  // the stored id is i in every block this table wrote; handles rely on it
    memcpy(fields, at + 4, sizeof fields);
    b.x1 = fields[0], b.y1 = fields[1], b.x2 = fields[2], b.y2 = fields[3], b.w = fields[4], b.h = fields[5];
    b.u = fields[6], b.v = fields[7], b.key = fields[8], b.button = fields[9];
  }
  return true;
}

// The lowest index wins. Free means that no flag bit is set, so a slot with just VBUTTON_VISIBLE
// is not handed out.
VirtualButton* IO_VirtualButtonFindFree() {
  for (int32_t i = 0; i < IO_VirtualButtonCount(); ++i)
    if (s_VB.slots[i].flags == 0) return &s_VB.slots[i];
  return nullptr;
}

void IO_DeleteAllVirtualButtons() {
  for (int32_t i = 0; i < IO_VirtualButtonCount(); ++i) s_VB.slots[i].flags = 0;
}

// Answers id + 1, so slot 0 gives 1, or -1 when the table is full. The fields without an argument
// are reset because a reused slot keeps its old values.
void F_VirtualKeyAdd(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  VirtualButton* slot = IO_VirtualButtonFindFree();
  if (!slot) {
    RValue_SetReal(&result, -1.0);
    return;
  }
  slot->x1 = KXGI32(args, 0);
  slot->y1 = KXGI32(args, 1);
  slot->w = KXGI32(args, 2);
  slot->h = KXGI32(args, 3);
  slot->key = KXGI32(args, 4);
  slot->x2 = (int32_t)((int64_t)slot->x1 + slot->w);
  slot->y2 = (int32_t)((int64_t)slot->y1 + slot->h);
  slot->u = slot->v = slot->button = 0;
  slot->flags = VBUTTON_IN_USE;
  RValue_SetReal(&result, slot->id + 1.0);
}

void F_VirtualKeyDelete(RValue&, CInstance*, CInstance*, int32_t, RValue* args) {
  if (VirtualButton* slot = SlotOfHandle(args)) slot->flags = 0;
}

void F_VirtualKeyShow(RValue&, CInstance*, CInstance*, int32_t, RValue* args) {
  if (VirtualButton* slot = SlotOfHandle(args)) slot->flags |= VBUTTON_VISIBLE;
}

void F_VirtualKeyHide(RValue&, CInstance*, CInstance*, int32_t, RValue* args) {
  // The in-use bit survives, so a hidden button still reacts to touches.
  if (VirtualButton* slot = SlotOfHandle(args)) slot->flags = (int16_t)(slot->flags & ~VBUTTON_VISIBLE);
}
