// Getters and setters of the current room's eight legacy backgrounds and eight views, and of
// an instance's layer. Index i selects record i for 0..7 and record 0 otherwise. Without a
// current room getters give -1 (the background sizes 0) and setters store nothing.
#include "layer/layer_vars.h"

#include "graphics/camera.h"
#include "graphics/graphics.h"
#include "instance/instance.h"
#include "layer/layer.h"
#include "runner/room.h"
#include "sprite/background.h"
#include "value/builtin_var_support.h"

namespace {

// Answers the built-in variables for room backgrounds, views and an instance's layer. The macros
// below generate a getter and setter pair per record field, which finds its record through
// Background or View and treats a null record as "no current room". Handwritten functions cover
// values that are not plain fields: resource sizes, the room-wide view switch, the view being
// drawn and the instance's layer. Setters that change what a view shows also mark the cached
// visible area stale. LayerVars_Register ties the functions to their names, so it has to run
// before a script can reach them.
RoomBackground* Background(int32_t index) {
  return g_RunRoom ? &g_RunRoom->backgrounds[BV_Index(index, kRoomBackgrounds)] : nullptr;
}
RoomView* View(int32_t index) { return g_RunRoom ? &g_RunRoom->views[BV_Index(index, kRoomViews)] : nullptr; }

// Answers 0 both without a current room and when the background's index names no resource, so
// callers need no check of their own.
int32_t BackgroundSize(int32_t index, bool width) {
  RoomBackground* b = Background(index);
  CBackgroundResource* resource = b ? BackgroundTable_Get(b->index) : nullptr;
  if (!resource) return 0;
  return width ? resource->width : resource->height;
}

// One getter and setter per record field: FIELD_FLAG for byte flags, FIELD_INT for rounded
// int32 fields, FIELD_FLOAT for float fields; GEOMETRY marks the view's visible area stale.
#define GETTER(var, record, field)                                     \
  bool GV_##var(CInstance*, int32_t index, RValue* result) {             \
    auto* r = record(index);                                             \
    return BV_SetReal(result, r ? (double)r->field : -1.0);              \
  }
// The value is converted before the record is looked up, so conversion happens even with no room
// to store into. The after step also runs unconditionally, and the setter returns true either way.
#define SETTER(var, record, field, convert, after) \
  bool SV_##var(CInstance*, int32_t index, RValue* value) { \
    auto v = convert(value);                                 \
    if (auto* r = record(index)) r->field = v;               \
    after;                                                   \
    return true;                                             \
  }
// Narrowing to float loses precision a script can see on reading back: 16777217 is stored as
// 16777216.
#define AS_FLOAT(value) (float)BV_Real(value)
// Flags are stored as exactly 0 or 1, so a getter reads back 1 whatever true value was written.
#define AS_FLAG(value) (uint8_t)(BV_FlagValue(value) ? 1 : 0)
#define FIELD_FLAG(var, record, field) GETTER(var, record, field) SETTER(var, record, field, AS_FLAG, )
#define FIELD_INT(var, record, field) GETTER(var, record, field) SETTER(var, record, field, BV_RoundValue, )
#define FIELD_FLOAT(var, record, field) GETTER(var, record, field) SETTER(var, record, field, AS_FLOAT, )
// The invalidation follows the store, so the next use of the visible area is worked out from the
// new value.
#define GEOMETRY_INT(var, field) GETTER(var, View, field) SETTER(var, View, field, BV_RoundValue, GR_InvalidateCullRect())
#define GEOMETRY_FLOAT(var, field) GETTER(var, View, field) SETTER(var, View, field, AS_FLOAT, GR_InvalidateCullRect())

FIELD_FLAG(background_visible, Background, visible)
FIELD_FLAG(background_foreground, Background, foreground)
FIELD_INT(background_index, Background, index)
FIELD_FLOAT(background_x, Background, x)
FIELD_FLOAT(background_y, Background, y)
FIELD_FLAG(background_htiled, Background, htiled)
FIELD_FLAG(background_vtiled, Background, vtiled)
FIELD_FLOAT(background_xscale, Background, xscale)
FIELD_FLOAT(background_yscale, Background, yscale)
FIELD_FLOAT(background_hspeed, Background, hspeed)
FIELD_FLOAT(background_vspeed, Background, vspeed)
FIELD_INT(background_blend, Background, blend)
FIELD_FLOAT(background_alpha, Background, alpha)

bool GV_background_width(CInstance*, int32_t index, RValue* result) {
  return BV_SetReal(result, BackgroundSize(index, true));
}
bool GV_background_height(CInstance*, int32_t index, RValue* result) {
  return BV_SetReal(result, BackgroundSize(index, false));
}

// Tells three states apart: 1 for views on, 0 for views off, -1 for no room. The index is ignored
// because the switch belongs to the whole room.
bool GV_view_enabled(CInstance*, int32_t, RValue* result) {
  return BV_SetReal(result, g_RunRoom ? (g_RunRoom->viewsEnabled ? 1 : 0) : -1);
}
bool SV_view_enabled(CInstance*, int32_t, RValue* value) {
  uint8_t on = AS_FLAG(value);
  if (g_RunRoom) g_RunRoom->viewsEnabled = on;
  return true;
}
// Reads the drawing code's global, not a record: inside a view pass it is the index of the view
// being drawn.
bool GV_view_current(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, g_RunRoom ? g_CurrentView : -1); }

FIELD_FLAG(view_visible, View, visible)
GEOMETRY_FLOAT(view_xview, xview)
GEOMETRY_FLOAT(view_yview, yview)
GEOMETRY_FLOAT(view_wview, wview)
GEOMETRY_FLOAT(view_hview, hview)
GEOMETRY_INT(view_xport, xport)
GEOMETRY_INT(view_yport, yport)
GEOMETRY_INT(view_wport, wport)
GEOMETRY_INT(view_hport, hport)
GEOMETRY_FLOAT(view_angle, angle)
FIELD_INT(view_hborder, View, hborder)
FIELD_INT(view_vborder, View, vborder)
FIELD_INT(view_hspeed, View, hspeed)
FIELD_INT(view_vspeed, View, vspeed)
FIELD_INT(view_object, View, object)
FIELD_INT(view_surface_id, View, surfaceId)
FIELD_INT(view_camera, View, cameraId)

// Layers the runner made for a depth are not the script's to see. A null self (compiled code
// that reads an instance variable as a global) reads undefined and writes nothing.
bool GV_layer(CInstance* self, int32_t, RValue* result) {
  if (!self) return BV_SetUndefined(result);
  // The stored layer id counts only while INSTFLAG_ON_LAYER is set; without the flag the lookup is
  // skipped and the answer is -1, whatever number the field holds.
  const CLayer* layer = (self->flags & INSTFLAG_ON_LAYER) ? Layer_FindById(g_RunRoom, self->layer) : nullptr;
  return BV_SetReal(result, layer && !layer->managed ? self->layer : -1);
}
bool SV_layer(CInstance* self, int32_t, RValue* value) {
  if (!self) return true;
  // The instance leaves its old layer first, while self->layer still holds the old id.
  Layer_RemoveInstance(g_RunRoom, self);
  // The id is stored even when the room has no such layer; the instance is then added to none. A
  // managed layer's id is accepted here, although GV_layer answers -1 for it.
  self->layer = BV_TruncValue(value);
  if (CLayer* layer = Layer_FindById(g_RunRoom, self->layer)) Layer_AddInstance(g_RunRoom, layer, self);
  return true;
}

}  // namespace

void LayerVars_Register() {
  // The sizes and view_current are read-only rows because no setter exists for them. The array is
  // local, so BuiltinVar_BindRows must take what it needs from it before returning.
  const BuiltinVarRow rows[] = {
      BUILTIN_ROW_RW(background_visible), BUILTIN_ROW_RW(background_foreground), BUILTIN_ROW_RW(background_index),
      BUILTIN_ROW_RW(background_x),       BUILTIN_ROW_RW(background_y),          BUILTIN_ROW_RO(background_width),
      BUILTIN_ROW_RO(background_height),  BUILTIN_ROW_RW(background_htiled),     BUILTIN_ROW_RW(background_vtiled),
      BUILTIN_ROW_RW(background_xscale),  BUILTIN_ROW_RW(background_yscale),     BUILTIN_ROW_RW(background_hspeed),
      BUILTIN_ROW_RW(background_vspeed),  BUILTIN_ROW_RW(background_blend),      BUILTIN_ROW_RW(background_alpha),
      BUILTIN_ROW_RW(view_enabled),       BUILTIN_ROW_RO(view_current),          BUILTIN_ROW_RW(view_visible),
      BUILTIN_ROW_RW(view_xview),         BUILTIN_ROW_RW(view_yview),            BUILTIN_ROW_RW(view_wview),
      BUILTIN_ROW_RW(view_hview),         BUILTIN_ROW_RW(view_xport),            BUILTIN_ROW_RW(view_yport),
      BUILTIN_ROW_RW(view_wport),         BUILTIN_ROW_RW(view_hport),            BUILTIN_ROW_RW(view_angle),
      BUILTIN_ROW_RW(view_hborder),       BUILTIN_ROW_RW(view_vborder),          BUILTIN_ROW_RW(view_hspeed),
      BUILTIN_ROW_RW(view_vspeed),        BUILTIN_ROW_RW(view_object),           BUILTIN_ROW_RW(view_surface_id),
      BUILTIN_ROW_RW(view_camera),        BUILTIN_ROW_RW(layer)};
  BuiltinVar_BindRows(rows);
}
