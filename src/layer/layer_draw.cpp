// Drawing the layers of the current room and their elements by kind, with the layers' draw
// depths, shaders and begin and end scripts.
#include "layer/layer_draw.h"

#include <algorithm>
#include <cmath>

#include "graphics/graphics.h"
#include "graphics/matrix.h"
#include "graphics/render_state.h"
#include "graphics/vertex_batch.h"
#include "instance/object.h"
#include "lang/js_call.h"
#include "layer/layer_sequence_draw.h"
#include "layer/room_draw.h"
#include "layer/tilemap.h"
#include "runner/event.h"
#include "sprite/sprite.h"
#include "value/args.h"
#include "value/builtin_table.h"
#include "value/game_header.h"
#include "value/variables.h"
#include "vm/call.h"
#include "vm/error.h"
#include "vm/script.h"

namespace {

// The flag of an instance made by a sequence's instance track, which draws it itself.
constexpr uint32_t kSequenceDrawn = 0x10000;
// What an instance element draws: visible, not destroyed, not deactivated, not drawn by a sequence.
constexpr uint32_t kDrawnFlags = INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED | INSTFLAG_VISIBLE | kSequenceDrawn;
constexpr uint32_t kFillRGB = 0xFFFFFF;
constexpr float kByteMax = 255.0f;

// Calls a registered built-in by name, as a script's call of it does; nothing when it is not registered.
void CallBuiltin(const char* name, int32_t argc, RValue* args) {
  int32_t id;
  if (!FunctionId_FromName(name, &id) || id >= FUNCID_SCRIPT_BASE) return;
  VMNativeCallee callee = VM_BuiltinCallee(id);
  if (!callee.routine) return;
  RValue result;
  RValue_SetReal(&result, 0);
  VM_CallNative(callee, &result, nullptr, nullptr, argc, args);
  RValue_Release(&result);
}

// A background's frame as scripts may leave it (any float), truncated and reduced by the
// frame count so that it fits an int; the sprite wraps it from there. NaN is frame 0.
int32_t BackgroundFrame(float index, int32_t frameCount) {
  if (!std::isfinite(index) || frameCount <= 0) return 0;
  return (int32_t)std::fmod(std::trunc((double)index), (double)frameCount);
}

// Sprite origin put aside for a background, which always draws from its top-left corner.
class OriginAside {
 public:
  explicit OriginAside(CSprite* s) : m_sprite(s), m_x(s->originX), m_y(s->originY) { s->originX = s->originY = 0; }
  ~OriginAside() { m_sprite->originX = m_x, m_sprite->originY = m_y; }
  OriginAside(const OriginAside&) = delete;
  OriginAside& operator=(const OriginAside&) = delete;

 private:
  CSprite* m_sprite;
  int32_t m_x, m_y;
};

// The whole render target in the background's colour: identity matrices, culling off.
void FillTarget(const CLayerBackgroundData& d) {
  Matrix44 saved[3];
  const int slots[3] = {MATRIX_WORLD, MATRIX_VIEW, MATRIX_PROJECTION};
  for (int k = 0; k < 3; ++k) {
    GetMatrix(slots[k], &saved[k]);
    SetMatrix(slots[k], kIdentityMatrix);
  }
  g_RenderStateManager.PushStates();
  GR_SetCulling(false);
  const float alpha = std::clamp(std::trunc(d.alpha * kByteMax), 0.0f, kByteMax);
  const uint32_t colour = ((uint32_t)d.blend & kFillRGB) | ((uint32_t)alpha << 24);
  // At z 0: under the identity projection a layer's depth would lie outside the clip volume.
  auto* v = (VertexPosColour*)AllocBatchVerts(PRIM_TRIANGLE_STRIP, nullptr, kKeyPosColour, 4);
  v[0] = {-1, -1, 0, colour};
  v[1] = {1, -1, 0, colour};
  v[2] = {-1, 1, 0, colour};
  v[3] = {1, 1, 0, colour};
  FlushBatch();
  for (int k = 0; k < 3; ++k) SetMatrix(slots[k], saved[k]);
  g_RenderStateManager.PopStates();
}

void DrawElement(const RoomViewRect& rect, const CLayer* layer, const CLayerElement* e) {
  switch (e->kind) {
    case LAYER_ELEMENT_BACKGROUND:
      return Layer_DrawBackground(rect, layer, static_cast<const CLayerBackgroundElement*>(e));
    case LAYER_ELEMENT_INSTANCE:
      Layer_DrawInstanceElement(static_cast<const CLayerInstanceElement*>(e));
      return;
    case LAYER_ELEMENT_SPRITE:
      return Layer_DrawSprite(layer, static_cast<const CLayerSpriteElement*>(e));
    case LAYER_ELEMENT_TILEMAP:
      return Tilemap_Draw(rect, layer, static_cast<const CLayerTilemapElement*>(e), 0, 0, 0);
    case LAYER_ELEMENT_PARTICLE:
      return Layer_ParticleHooks().drawSystem(static_cast<const CLayerParticleElement*>(e)->systemIndex);
    case LAYER_ELEMENT_TILE:
      return Layer_DrawTile(rect, layer, static_cast<const CLayerTileElement*>(e));
    case LAYER_ELEMENT_SEQUENCE:
      return Layer_DrawSequence(rect, layer, static_cast<const CLayerSequenceElement*>(e));
    default:
      return;
  }
}

bool DeactivatedInstance(const CLayerElement* e) {
  if (e->kind != LAYER_ELEMENT_INSTANCE) return false;
  const CInstance* i = static_cast<const CLayerInstanceElement*>(e)->instance;
  return i && (i->flags & INSTFLAG_DEACTIVATED);
}

}  // namespace

void Layer_RunScript(int32_t layerId, const RValue& script, int32_t type, int32_t number) {
  RValue value = script;
  const bool method = RValue_Kind(&value) == VALUE_OBJECT;
  const int32_t index = method ? -1 : KXGI32(&value, 0);
  if (!method && index == -1) return;
  EventScope event(layerId, type, number, false);
  RValue result;
  RValue_SetUndefined(&result);
  CInstance* self = nullptr;
  // A script error is reported as a draw event's is, and the drawing carries on.
  try {
    if (method) {
      // An unbound function has no self of its own: it runs on the global object.
      JS_Call(GlobalObject, &result, &value, 0, nullptr);
    } else if (g_GameHeader.flags & kHeaderFlagObjectSemantics) {
      CInstance* global = KXObjectBase_AsSelf(GlobalObject);
      Script_RunByIndex(index, global, global, 0, &result, nullptr);
    } else {
      Layer_EnsureScriptInstance();
      self = g_LayerScriptInstance;
      self->flags |= INSTFLAG_ON_LAYER;
      self->layer = layerId;
      Script_RunByIndex(index, self, self, 0, &result, nullptr);
    }
  } catch (const KXVLLException& e) {
    VM_ReportUnhandledException(&e.Value());
  }
  // The script may have left the room, and the instance with it.
  if (self && g_LayerScriptInstance == self) {
    self->flags &= ~INSTFLAG_ON_LAYER;
    self->layer = -1;
  }
  RValue_Release(&result);
}

void Layer_ApplyShader(int32_t shader) {
  if (shader == -1) return;
  RValue arg;
  RValue_SetReal(&arg, shader);
  CallBuiltin("shader_set", 1, &arg);
}

void Layer_ResetShader(int32_t shader) {
  if (shader != -1) CallBuiltin("shader_reset", 0, nullptr);
}

void Layer_SetDrawDepth(const CLayer* layer) {
  // Only new-format games have layers, so the setter's mode condition always passes.
  GR_SetDrawDepth(g_LayerForceDrawDepth ? g_LayerForcedDepth : (float)layer->depth);
}

void Layer_DrawAll(const RoomViewRect& rect) {
  CRoom* room = g_RunRoom;
  if (!room) return;
  for (CLayer* layer = room->lastLayer; layer && g_RunRoom == room; layer = layer->previous) {
    if (!layer->visible) continue;
    Layer_SetDrawDepth(layer);
    const int32_t id = layer->id, shader = layer->shader;
    Layer_ApplyShader(shader);
    Layer_RunScript(id, layer->scriptBegin, EVENT_DRAW, EVENT_DRAW_NORMAL);
    for (CLayerElement *e = layer->elements.first, *next; e; e = next) {
      if (DeactivatedInstance(e)) break;
      next = e->next;
      if (e->kind != LAYER_ELEMENT_INSTANCE) {
        DrawElement(rect, layer, e);
        continue;
      }
      const int32_t nextId = next ? next->id : -1;
      if (!Layer_DrawInstanceElement(static_cast<const CLayerInstanceElement*>(e))) continue;
      // A draw event may have left the room or destroyed the layer or the next element.
      if (g_RunRoom != room) return;
      if (Layer_FindById(room, id) != layer) break;
      CLayerElement** found = next ? room->elementMap.FindValue(nextId) : nullptr;
      if (next && (!found || *found != next)) break;
    }
    if (Layer_FindById(room, id) == layer) Layer_RunScript(id, layer->scriptEnd, EVENT_DRAW, EVENT_DRAW_NORMAL);
    Layer_ResetShader(shader);
  }
  FlushBatch();
}

bool Layer_DrawInstanceElement(const CLayerInstanceElement* element) {
  CInstance* i = element->instance;
  if (!i || (i->flags & kDrawnFlags) != INSTFLAG_VISIBLE || !i->objectDef) return false;
  return Room_DrawInstance(i);
}

void Layer_DrawSprite(const CLayer* layer, const CLayerSpriteElement* e) {
  const CSprite* sprite = SpriteTable_Get(e->sprite);
  if (!sprite) return;
  sprite->Draw((uint32_t)e->blend, e->index, e->x + layer->x, e->y + layer->y, e->xscale, e->yscale, e->angle, e->alpha);
}

void Layer_DrawBackground(const RoomViewRect& rect, const CLayer* layer, const CLayerBackgroundElement* element) {
  const CLayerBackgroundData* d = element->data;
  if (!d || !d->visible) return;
  CSprite* sprite = SpriteTable_Get(d->sprite);
  if (!sprite) return FillTarget(*d);
  float xscale = d->xscale, yscale = d->yscale;
  if (d->stretch && g_RunRoom) {
    xscale = (float)g_RunRoom->width / (float)sprite->width;
    yscale = (float)g_RunRoom->height / (float)sprite->height;
  }
  OriginAside aside(sprite);
  sprite->DrawTiled(BackgroundFrame(d->index, sprite->frameCount), d->htiled, d->vtiled, (uint32_t)d->blend, layer->x, layer->y, xscale, yscale,
                    (float)rect.left, (float)rect.top, (float)(rect.right - rect.left), (float)(rect.bottom - rect.top),
                    d->alpha);
}

void Layer_DrawTile(const RoomViewRect& rect, const CLayer* layer, const CLayerTileElement* t) {
  if (!t->visible) return;
  const CSprite* sprite = SpriteTable_Get(t->sprite);
  if (!sprite) return;
  const float x0 = t->x + layer->x, y0 = t->y + layer->y;
  const float x1 = x0 + (float)t->width * t->xscale, y1 = y0 + (float)t->height * t->yscale;
  if ((float)rect.right >= std::min(x0, x1) && (float)rect.bottom >= std::min(y0, y1) &&
      std::max(x0, x1) >= (float)rect.left && std::max(y0, y1) >= (float)rect.top)
    sprite->DrawPart(0, (uint32_t)t->blend, (float)t->left, (float)t->top, (float)t->width, (float)t->height, x0, y0,
                     t->xscale, t->yscale, t->alpha);
}
