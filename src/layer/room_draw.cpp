// Room drawing per frame: the application surface, the view passes, the GUI pass and the
// draw-kind events in layer order.
#include "layer/room_draw.h"

#include <algorithm>

#include "graphics/camera.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/gl_render_state.h"
#include "graphics/gl/gl_texture.h"
#include "graphics/gl_backend.h"
#include "graphics/graphics.h"
#include "graphics/gui_map.h"
#include "graphics/matrix.h"
#include "graphics/render_state.h"
#include "graphics/surface.h"
#include "graphics/vertex_batch.h"
#include "graphics/window_map.h"
#include "instance/instance.h"
#include "instance/object.h"
#include "layer/layer_draw.h"
#include "runner/event.h"
#include "runner/room.h"
#include "runner/run.h"
#include "sprite/background.h"
#include "sprite/sprite.h"
#include "texture/texture.h"
#include "value/game_header.h"
#include "value/profiler.h"
#include "vm/error.h"

// Draws a frame of the current room and performs its draw-kind events. Room_DrawFrame prepares the
// application surface, runs the pre-draw event, draws the views or the whole room through
// Room_DrawView, then returns to the window for post-draw, the surface copy, the GUI pass and the
// cursor. Events go through DrawEventPass, which walks the layers or, without layers, the room's
// instance list. Scripts run at many of these points and may switch rooms, so walks compare
// g_RunRoom with the room they started on. The current view, port scales and 3D flag are shared
// globals that the passes save and put back.
CGLTexture* g_ViewSurfaceTexture = nullptr;

namespace {
// Initialised at compile time, so a module that installs its hooks from a static initialiser
// cannot have them overwritten by a later initialisation here.
constinit LayerParticleHooks s_ParticleHooks;
}  // namespace

void Layer_SetParticleHooks(const LayerParticleHooks& hooks) { s_ParticleHooks = hooks; }
const LayerParticleHooks& Layer_ParticleHooks() { return s_ParticleHooks; }

namespace {

constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint32_t kWhite = 0xFFFFFF;
// Legacy draw depths: backgrounds behind everything, items at most this deep, foregrounds
// in front, and the depth left for what draws after them.
constexpr float kBackgroundDepth = 12000.0f;
// Items are clamped to this depth so that they stay in front of the backgrounds: an instance at
// depth 15000 is drawn at 11000, still nearer than 12000.
constexpr float kDeepestItem = 11000.0f;
constexpr float kForegroundDepth = -12000.0f;
constexpr float kAfterForegrounds = -13000.0f;
// A window smaller than this is not asked for.
constexpr int32_t kMinWindowSize = 8;
// Render states the copy to the window switches off on the GL layer: culling, depth test,
// lighting, fog, blending, alpha test, stencil test.
constexpr uint32_t kCopyStatesOff[] = {8, 1, 21, 13, 12, 5, 25};

// One masked compare checks three flags: visible must be set, destroyed and deactivated must both
// be clear.
bool Drawable(const CInstance* i) {
  return (i->flags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED | INSTFLAG_VISIBLE)) == INSTFLAG_VISIBLE;
}

void ClearWithWindowColour() {
  // Vertices still batched belong before the clear; without the flush they would be drawn on top
  // of it.
  FlushBatch();
  GL_Clear(Window_GetColour() | kOpaque, 0, CLEAR_COLOUR | CLEAR_DEPTH_STENCIL, 1.0f);
}

void StoreViewRect(const RoomViewRect& rect) {
  const int visible[4] = {rect.left, rect.top, rect.right, rect.bottom};
  int held[4];
  GR_GetVisibleRect(held);
  // The rectangle is set again only when it differs, with angle 0. A caller that passes
  // Room_CurrentViewRect() therefore leaves the held view as it is.
  if (!std::equal(visible, visible + 4, held))
    GR_SetCullRectFromView((float)rect.left, (float)rect.top, (float)(rect.right - rect.left),
                           (float)(rect.bottom - rect.top), 0.0f);
  GR_InvalidateCullRect();
}

// The draw-kind event performer shared by the plain and the pre-draw forms; clear first
// clears with the window colour before the first event and is answered.
class DrawEventPass {
 public:
  DrawEventPass(int32_t type, int32_t subtype, bool setDepth, bool clearFirst)
      : m_type(type), m_subtype(subtype), m_setDepth(setDepth), m_clearFirst(clearFirst) {}

  bool Run(const RoomViewRect& rect);

 private:
  bool FastExit(CRoom* room, int32_t n);
  void Perform(CInstance* i) {
    if (!Drawable(i) || !Object_HasEvent(i->objectDef, m_type, m_subtype)) return;
    // The clear waits until an instance is certain to get the event. While m_cleared is false no
    // event has run through this pass, and the caller can still clear for itself.
    if (m_clearFirst && !m_cleared) {
      ClearWithWindowColour();
      m_cleared = true;
    }
    Instance_PerformEventSafe(i, i, m_type, m_subtype);
  }
  // The layer's shader and begin script, the walk, then its end script and shader reset; a
  // script may destroy the layer, which then runs no end script.
  template <typename Walk>
  void InLayer(CRoom* room, CLayer* layer, Walk walk) {
    // The id and shader are copied because the begin script may destroy the layer. Before each
    // later use the layer is looked up by id and the pointer compared, so neither a destroyed
    // layer nor a new one under the same id is taken for it. The shader reset needs only the copy
    // and so always runs.
    const int32_t id = layer->id, shader = layer->shader;
    Layer_ApplyShader(shader);
    Layer_RunScript(id, layer->scriptBegin, m_type, m_subtype);
    if (Layer_FindById(room, id) == layer) walk();
    if (Layer_FindById(room, id) == layer) Layer_RunScript(id, layer->scriptEnd, m_type, m_subtype);
    Layer_ResetShader(shader);
  }
  void LayerDepth(const CLayer* layer) {
    if (m_setDepth) Layer_SetDrawDepth(layer);
  }
  void WalkLayer(CRoom* room, CLayer* layer) {
    InLayer(room, layer, [&] {
      // The depth is set after the begin script, so a draw depth set by that script does not carry
      // over to the instances.
      LayerDepth(layer);
      Layer_ForEachInstance(room, layer, [this](CInstance* i) { Perform(i); });
    });
  }

  int32_t m_type, m_subtype;
  bool m_setDepth, m_clearFirst;
  bool m_cleared = false;
};

bool DrawEventPass::Run(const RoomViewRect& rect) {
  // Stored before the room check, so the rectangle takes effect even when there is nothing to
  // perform.
  StoreViewRect(rect);
  CRoom* room = g_RunRoom;
  if (!room) return false;
  const int32_t n = Object_EventListCount(m_type, m_subtype);
  if (room->layerCount == 0) {
    if (n == 0) return false;
    // The link is read before the event runs, because the event may destroy the instance or move
    // it. The room is compared before the next instance is touched.
    for (CInstance *i = room->lastActive, *previous; i && g_RunRoom == room; i = previous) {
      previous = i->roomPrev;
      Perform(i);
    }
    return m_cleared;
  }
  // Fast exits, while no layer script can need the shared instance: nothing to walk when no
  // object has the event or none has a live instance; one object with one instance walks
  // that instance's layer only.
  if (!g_LayerScriptInstance && !FastExit(room, n)) return m_cleared;
  for (CLayer* layer = room->lastLayer; layer && g_RunRoom == room; layer = layer->previous)
    if (layer->visible) WalkLayer(room, layer);
  return m_cleared;
}

// False when the fast exits have done all there is to do.
bool DrawEventPass::FastExit(CRoom* room, int32_t n) {
  // False does not mean failure: it tells Run to skip the full walk, either because no instance
  // can take the event or because the single instance has been handled here. Run still answers
  // m_cleared, which Perform may have set on the way.
  if (n == 0) return false;
  const int32_t* objects = Object_EventList(m_type, m_subtype);
  if (n == 1) {
    const CObject* object = Object_Get(objects[0]);
    const ObjectInstanceList* own = object ? &object->ownInstances : nullptr;
    if (!own || !own->head || !own->head->instance || (own->head->instance->flags & INSTFLAG_DESTROYED)) return false;
    if (own->count == 1) {
      CInstance* i = own->head->instance;
      CLayer* layer = Layer_FindById(room, i->layer);
      if (!layer || !layer->visible) return false;
      // The layer's shader and scripts still wrap the single instance, but no other layer's
      // scripts run on this path.
      InLayer(room, layer, [&] {
        // Tested inside the walk because the begin script may have hidden or destroyed the
        // instance. Perform tests again, but testing here first also keeps the draw depth
        // untouched when nothing will run.
        if (!Drawable(i) || !Object_HasEvent(i->objectDef, m_type, m_subtype)) return;
        LayerDepth(layer);
        Perform(i);
      });
      return false;
    }
  } else {
    bool live = false;
    for (int32_t k = 0; k < n && !live; ++k) {
      const CObject* object = Object_Get(objects[k]);
      const ObjectInstanceNode* head = object ? object->ownInstances.head : nullptr;
      live = head && head->instance && !(head->instance->flags & INSTFLAG_DESTROYED);
    }
    if (!live) return false;
  }
  // The full walk is needed, for example for one object with two instances, or for several objects
  // of which one has a live instance at the head of its list.
  return true;
}

// Called twice per view, once behind the items and once in front, each call taking only the
// records whose foreground flag matches. The draw depth is set even when no record matches.
void DrawBackgrounds(const CRoom* room, const RoomViewRect& rect, bool foreground) {
  GR_SetDrawDepth(foreground ? kForegroundDepth : kBackgroundDepth);
  for (const RoomBackground& b : room->backgrounds) {
    if (!b.visible || (b.foreground != 0) != foreground) continue;
    CBackgroundResource* resource = BackgroundTable_Get(b.index);
    if (!resource) continue;
    resource->DrawTiled(b.htiled, b.vtiled, (uint32_t)b.blend, b.x, b.y, b.xscale, b.yscale, (float)rect.left,
                        (float)rect.top, (float)(rect.right - rect.left), (float)(rect.bottom - rect.top), b.alpha);
  }
}

void DrawLegacyTile(const CRoomTile& t, const RoomViewRect& rect) {
  GR_SetDrawDepth(std::min(t.depth, kDeepestItem));
  CBackgroundResource* resource = BackgroundTable_Get(t.background);
  if (!resource) return;
  // A negative scale puts the far edge first: cull by the true extent.
  const float x2 = t.x + (float)t.width * t.xscale, y2 = t.y + (float)t.height * t.yscale;
  // With x 100, width 32 and xscale -2, x2 is 36 and the tile spans 36 to 100. Touching edges
  // count as overlap: a view whose left edge is 100 still draws it, one at 101 does not.
  if ((float)rect.right >= std::min(t.x, x2) && (float)rect.bottom >= std::min(t.y, y2) &&
      std::max(t.x, x2) >= (float)rect.left && std::max(t.y, y2) >= (float)rect.top)
    resource->DrawPart(t.blend, (float)t.left, (float)t.top, (float)t.width, (float)t.height, t.x, t.y, t.xscale,
                       t.yscale, t.alpha);
}

// Tests i itself first, so a caller moving on passes the previous link, not the instance just
// drawn.
CInstance* NextDrawable(CInstance* i) {
  while (i && !Drawable(i)) i = i->roomPrev;
  return i;
}

// Answers tileCount when no visible tile is left, which the caller reads as the end. The merge by
// depth relies on the tiles having been sorted beforehand by Room_DrawFrame.
int32_t NextVisibleTile(const CRoom* room, int32_t k) {
  while (k < room->tileCount && !room->tiles[k].visible) ++k;
  return k;
}

// The reduced forms for rooms of instances and no tiles: depth set only in 3D mode.
void DrawInstancesAndParticles(CRoom* room, bool withParticles) {
  const LayerParticleHooks& particles = s_ParticleHooks;
  // Without particles d starts at kParticleDepthNone, below the presence threshold, so the loop
  // reduces to a plain walk over the instances.
  double d = withParticles ? particles.maxDepth() : kParticleDepthNone;
  for (CInstance* i = NextDrawable(room->lastActive); i || d > kParticleDepthPresent;) {
    // The strict comparison lets an instance go before particles at its own depth: with instances
    // at 100 and 50 and a system at 50, the order is instance 100, instance 50, particles.
    if (d > kParticleDepthPresent && (!i || d > i->depth)) {
      if (GR_Get3DMode()) GR_SetDrawDepth(std::min((float)d, kDeepestItem));
      particles.drawAtDepth(d);
      // The answer must be lower than d, or the loop would never end.
      d = particles.nextDepthBelow(d);
      continue;
    }
    CInstance* previous = i->roomPrev;
    if (GR_Get3DMode()) GR_SetDrawDepth(std::min(i->depth, kDeepestItem));
    Room_DrawInstance(i);
    i = NextDrawable(previous);
  }
}

}  // namespace

RoomViewRect Room_CurrentViewRect() {
  int v[4];
  GR_GetVisibleRect(v);
  return {v[0], v[1], v[2], v[3]};
}

void Room_PerformDrawEvent(const RoomViewRect& rect, int32_t type, int32_t subtype) {
  DrawEventPass(type, subtype, true, false).Run(rect);
}

bool Room_PerformPreDrawEvent(const RoomViewRect& rect, int32_t type, int32_t subtype, bool clearFirst) {
  return DrawEventPass(type, subtype, false, clearFirst).Run(rect);
}

bool Room_DrawInstance(CInstance* i) {
  // An object with a draw event takes over its drawing entirely: its sprite is not drawn as well,
  // and the answer is true whatever the event did.
  if (Object_HasEvent(i->objectDef, EVENT_DRAW, EVENT_DRAW_NORMAL)) {
    Instance_PerformEventSafe(i, i, EVENT_DRAW, EVENT_DRAW_NORMAL);
    return true;
  }
  const CSprite* sprite = SpriteTable_Get(i->spriteIndex);
  if (!sprite) return false;
  if (i->flags & INSTFLAG_UNTRANSFORMED)
    sprite->DrawInstanceUntransformed(i);
  else
    sprite->DrawInstance(i);
  return true;
}

void Room_DrawLegacyByDepth(const RoomViewRect& rect) {
  CRoom* room = g_RunRoom;
  if (!room) return;
  // Three sources are merged: the instance list, the sorted tiles and the particle depths. Each
  // step draws the deepest head among them and advances only that source.
  CInstance* i = NextDrawable(room->lastActive);
  int32_t k = NextVisibleTile(room, 0);
  const LayerParticleHooks& systems = s_ParticleHooks;
  double d = systems.maxDepth();
  for (;;) {
    const CRoomTile* t = k < room->tileCount ? &room->tiles[k] : nullptr;
    const bool particles = d > kParticleDepthPresent;
    if (!i && !t && !particles) break;
    // Ties are settled by these comparisons. With all three at depth 100, d > 100 fails and the
    // instance goes first; with no more instances at 100, d >= 100 holds against the tile, so the
    // particles follow and the tile comes last.
    if (particles && (!i || d > i->depth) && (!t || d >= t->depth)) {
      GR_SetDrawDepth(std::min((float)d, kDeepestItem));
      systems.drawAtDepth(d);
      d = systems.nextDepthBelow(d);
    } else if (i && (!t || i->depth >= t->depth)) {
      CInstance* previous = i->roomPrev;
      GR_SetDrawDepth(std::min(i->depth, kDeepestItem));
      Room_DrawInstance(i);
      i = NextDrawable(previous);
    } else {
      // Here t cannot be null: with neither tile nor instance left, only particles could have kept
      // the loop going, and they would have taken the first branch.
      DrawLegacyTile(*t, rect);
      k = NextVisibleTile(room, k + 1);
    }
  }
  FlushBatch();
}

void Room_DrawView(const RoomViewRect& rect) {
  ProfileScope profile(PROFILE_STAGE, PROFILE_DRAW_THE_ROOM);
  StoreViewRect(rect);
  CRoom* room = g_RunRoom;
  if (!room) return;
  // Depth and stencil are cleared even without a room colour when 3D mode is on or the room clears
  // its display buffer. With a colour such as 0x102030 shown, the clear value is 0xFF102030.
  int flags = (GR_Get3DMode() || room->clearDisplayBuffer) ? CLEAR_DEPTH_STENCIL : 0;
  uint32_t colour = 0;
  if (room->showColour) {
    flags |= CLEAR_COLOUR;
    colour = room->colour | kOpaque;
  }
  // Any clear here takes depth and stencil with it.
  if (flags) {
    FlushBatch();
    GL_Clear(colour, 0, flags | CLEAR_DEPTH_STENCIL, 1.0f);
  }
  Room_PerformDrawEvent(rect, EVENT_DRAW, EVENT_DRAW_BEGIN);
  // The draw begin event may have switched rooms. The old room's content is then skipped, while
  // the draw end event below runs on whichever room is current.
  if (g_RunRoom == room && room->layerCount > 0) {
    Layer_DrawAll(rect);
  } else if (g_RunRoom == room) {
    DrawBackgrounds(room, rect, false);
    const double p = s_ParticleHooks.maxDepth();
    // A room with no active instances also takes the full merge, which copes with an empty
    // instance list and still draws the particles. The reduced form is for rooms with instances
    // and no tiles.
    if (room->tileCount > 0 || room->activeCount == 0)
      Room_DrawLegacyByDepth(rect);
    else
      DrawInstancesAndParticles(room, p > kParticleDepthNone);
    DrawBackgrounds(room, rect, true);
    GR_SetDrawDepth(kAfterForegrounds);
  }
  Room_PerformDrawEvent(rect, EVENT_DRAW, EVENT_DRAW_END);
}

namespace {

// Made lazily at the surface size, made again when lost, freed when switched off; a pending
// resize acts here. The window size reported follows a newly made surface.
void PrepareAppSurface() {
  if (g_AppSurfaceEnabled) {
    // While the surface is switched off its size globals follow the window, so the first frame
    // after switching on takes the saved size back, if one was saved.
    if (!g_AppSurfaceInUse && g_AppSurfaceSavedWidth >= 0)
      g_AppSurfaceWidth = g_AppSurfaceSavedWidth, g_AppSurfaceHeight = g_AppSurfaceSavedHeight;
    if ((g_ApplicationSurface < 0 || !Surface_Exists(g_ApplicationSurface)) && g_GLDevice.deviceExists) {
      const int32_t w = g_AppSurfaceWidth, h = g_AppSurfaceHeight;
      const int32_t id = Surface_Create(w, h, -1);
      g_ApplicationSurface = id >= 0 ? id : kApplicationSurfaceNone;
      Window_SetGameSize(w, h);
    }
    if (g_AppSurfaceResize.pending && Surface_Exists(g_ApplicationSurface)) {
      // The request is copied and its pending mark dropped before the attempt, so a failed resize
      // is not tried again each frame. The size globals change only on success.
      const AppSurfaceResize resize = g_AppSurfaceResize;
      g_AppSurfaceResize.pending = false;
      if (Surface_Resize(g_ApplicationSurface, resize.width, resize.height))
        g_AppSurfaceWidth = resize.width, g_AppSurfaceHeight = resize.height;
    }
  } else {
    g_AppSurfaceWidth = GR_GetWindowWidth();
    g_AppSurfaceHeight = GR_GetWindowHeight();
    if (Surface_Exists(g_ApplicationSurface)) Surface_Free(g_ApplicationSurface, true);
    g_ApplicationSurface = kApplicationSurfaceNone;
  }
  // Latched once per frame: a script that flips g_AppSurfaceEnabled during drawing does not change
  // which path the rest of this frame takes.
  g_AppSurfaceInUse = g_AppSurfaceEnabled;
}

// The whole window as the view: viewport, view rectangle and matrices.
RoomViewRect ViewWholeWindow(bool throughDefaultCamera) {
  const int W = GR_GetWindowWidth(), H = GR_GetWindowHeight();
  GR_SetViewport(0, 0, W, H);
  if (throughDefaultCamera)
    Camera_SetDefaultView(0, 0, (float)W, (float)H, 0);
  else
    GR_SetViewMatrices(0, 0, (float)W, (float)H, 0);
  return {0, 0, W, H};
}

int32_t Truncated(float v) { return (int32_t)v; }

// The view passes: each visible view drawn to its port, or into its own surface.
void DrawViews(CRoom* room, bool newFormat) {
  if (room->clearWindow) ClearWithWindowColour();
  for (int32_t i = 0; i < kRoomViews && g_RunRoom == room; ++i) {
    g_CurrentView = i;
    const RoomView& v = room->views[i];
    if (!v.visible) continue;
    // Kept so that a port scale changed while this view is drawn is put back before the next view
    // works out its port.
    const float scaleX = g_PortScaleX, scaleY = g_PortScaleY;
    g_ViewSurfaceTexture = nullptr;
    bool ownSurface = false;
    if (v.surfaceId != -1 && Surface_Exists(v.surfaceId)) {
      FlushBatch();
      if (newFormat) g_CameraManager.SetActiveCamera(v.cameraId);
      ownSurface = Surface_SetTarget(0, v.surfaceId);
      // When the surface cannot be made the target, the view falls back to its port. A view on its
      // own surface fills that surface and ignores both port and port scale.
      if (ownSurface) {
        g_ViewSurfaceTexture = TextureTable_GetGPUTexture(Surface_GetTexture(v.surfaceId));
        GR_SetViewport(0, 0, Surface_GetWidth(v.surfaceId), Surface_GetHeight(v.surfaceId));
      }
    }
    // Each product is cut toward zero: at scale 1.5 a port x of 100 becomes 150 and a width of 321
    // becomes 481, not 482.
    if (!ownSurface)
      GR_SetViewport(Truncated((float)v.xport * scaleX), Truncated((float)v.yport * scaleY),
                     Truncated((float)v.wport * scaleX), Truncated((float)v.hport * scaleY));
    if (newFormat) {
      g_CameraManager.SetActiveCamera(v.cameraId);
      if (CCamera* camera = g_CameraManager.GetActiveCamera()) {
        // The begin script runs before Apply, so what it changes on the camera already counts for
        // this view.
        camera->RunBeginScript();
        camera->Apply();
      }
    } else {
      GR_SetViewMatrices(v.xview, v.yview, v.wview, v.hview, v.angle);
    }
    Room_DrawView(Room_CurrentViewRect());
    if (ownSurface) {
      g_ViewSurfaceTexture = nullptr;
      Surface_ResetTarget();
    }
    g_PortScaleX = scaleX, g_PortScaleY = scaleY;
    if (newFormat) {
      // Made active again because scripts run during the view may have chosen another camera; the
      // end script belongs to this view's own.
      g_CameraManager.SetActiveCamera(v.cameraId);
      if (CCamera* camera = g_CameraManager.GetActiveCamera()) camera->RunEndScript();
      g_CameraManager.SetActiveCamera(-1);
    }
  }
  FlushBatch();
}

void DrawWholeRoom(CRoom* room, bool newFormat) {
  g_CurrentView = 0;
  FlushBatch();
  // These globals hold the window size when the application surface is off, so this viewport fits
  // either target. The whole room is stretched over it.
  GR_SetViewport(0, 0, g_AppSurfaceWidth, g_AppSurfaceHeight);
  if (newFormat)
    Camera_SetDefaultView(0, 0, (float)room->width, (float)room->height, 0);
  else
    GR_SetViewMatrices(0, 0, (float)room->width, (float)room->height, 0);
  Room_DrawView(Room_CurrentViewRect());
}

void DrawCursor() {
  CSprite* sprite = SpriteTable_Get(g_RunState.cursorSprite);
  if (!sprite) return;
  const float W = (float)GR_GetWindowWidth(), H = (float)GR_GetWindowHeight();
  Matrix44 view = kIdentityMatrix;
  // Moves the origin from the window's corner to its centre: in a window 640 wide, mouse x 320
  // lands at 0 and x 0 at -320.
  view.m[12] = -W / 2, view.m[13] = -H / 2, view.m[14] = 16000.0f;
  SetMatrix(MATRIX_VIEW, view);
  // The cursor is drawn wherever the mouse is: no view culls it.
  const bool noCull = g_NoCull;
  g_NoCull = true;
  sprite->Draw(kWhite, (float)g_CursorFrame, (float)Window_GetMouseX(), (float)Window_GetMouseY(), 1, 1, 0, 1);
  g_NoCull = noCull;
}

// The pass's 3D-mode flag: the raw flag changed and put back, without the state change.
class Raw3DFlag {
 public:
  // The flag is captured on construction and there is no destructor to put it back, so each path
  // that clears it must call Restore itself.
  Raw3DFlag() : m_saved(GR_Get3DMode()) {}
  void Clear() { GR_Set3DModeFlag(false); }
  void Restore() { GR_Set3DModeFlag(m_saved); }
  bool Saved() const { return m_saved; }

 private:
  bool m_saved;
};

}  // namespace

void AppSurface_DrawToWindow(int32_t surface, float x, float y, float width, float height, bool keepAspect,
                             bool resetStates) {
  FlushBatch();
  // A surface without a texture draws nothing and leaves the render states untouched, because this
  // check comes before they are changed.
  if (!TextureTable_GetGPUTexture(Surface_GetTexture(surface))) return;
  const float sw = (float)Surface_GetWidth(surface), sh = (float)Surface_GetHeight(surface);
  if (resetStates)
    for (uint32_t state : kCopyStatesOff) GL_ApplyRenderState(state, 0);
  LetterboxRect r;
  r.width = width, r.height = height;
  if (keepAspect) r = Window_Letterbox(sw, sh, width, height);
  Surface_DrawStretched(surface, kWhite, x + r.x, y + r.y, r.width, r.height, 1.0f);
  // The copy must leave the batch while the states are still off. They were switched directly on
  // the GL layer, past the state manager, so the manager then has to send all of its own again.
  FlushBatch();
  if (resetStates) g_RenderStateManager.ForceApplyAll();
}

void Room_DrawFrame() {
  ProfileScope profile(PROFILE_STAGE, PROFILE_DRAW_ROOM);
  CRoom* room = g_RunRoom;
  if (!room) return;
  const bool newFormat = g_GameHeader.newFormat;
  PrepareAppSurface();
  Raw3DFlag mode3D;
  if (newFormat) mode3D.Clear();
  const RoomViewRect window = ViewWholeWindow(newFormat);
  g_PortScaleX = g_PortScaleY = 1.0f;
  const bool clearFirst = room->clearDisplayBuffer && g_AppSurfaceInUse;
  const bool cleared = Room_PerformPreDrawEvent(window, EVENT_DRAW, EVENT_DRAW_PRE, clearFirst);
  if (newFormat) mode3D.Restore();
  // A room change in the pre-draw event ends the frame here, before any surface target has been
  // pushed.
  if (g_RunRoom != room) return;
  const bool onSurface = g_AppSurfaceInUse && Surface_Exists(g_ApplicationSurface) &&
                         Surface_SetTarget(0, g_ApplicationSurface);
  View_UpdateFollowing();
  // Rooms without layers merge tiles by depth and need them in order; this comes after the
  // pre-draw event, so changes made there are included.
  if (room->layerCount == 0) room->SortTilesByDepth();
  g_ViewSurfaceTexture = nullptr;
  if (room->viewsEnabled)
    DrawViews(room, newFormat);
  else
    DrawWholeRoom(room, newFormat);
  if (onSurface) Surface_ResetTarget();

  Raw3DFlag postDraw;
  postDraw.Clear();
  ViewWholeWindow(false);
  const float scaleX = g_PortScaleX, scaleY = g_PortScaleY;
  g_PortScaleX = g_PortScaleY = 1.0f;
  // When no instance took the pre-draw event the clear has not happened yet, so it is done here,
  // before post-draw and the surface copy.
  if (clearFirst && !cleared) ClearWithWindowColour();
  Room_PerformDrawEvent(window, EVENT_DRAW, EVENT_DRAW_POST);
  // The frame has already popped its own target, so a depth other than zero here comes from
  // targets that scripts left set.
  if (Surface_GetStackDepth() != 0) {
    g_CurrentView = 0;
    VM_Error("Unbalanced surface stack. You MUST use surface_reset_target() for each set.");
    return;
  }
  g_PortScaleX = scaleX, g_PortScaleY = scaleY;
  if (newFormat) GR_SetDrawDepth(0);
  if (g_AppSurfaceDraw && g_AppSurfaceInUse)
    AppSurface_DrawToWindow(g_ApplicationSurface, 0, 0, (float)GR_GetWindowWidth(), (float)GR_GetWindowHeight(),
                            g_GLDevice.keepAspectFlag, true);
  // The raw flag is put back before the real mode change, so GR_Set3DMode(false) starts from the
  // mode the views left.
  postDraw.Restore();
  const bool perspective = GR_GetPerspectiveFlag();
  GR_Set3DMode(false);
  if (!newFormat) GR_SetDrawDepth(0);
  g_InGUIPass = true;
  GUI_BeginPass();
  // The view rectangle is read anew for each subtype, so a GUI view changed by one event applies
  // to the next.
  for (int32_t subtype : {EVENT_DRAW_GUI_BEGIN, EVENT_DRAW_GUI, EVENT_DRAW_GUI_END})
    Room_PerformDrawEvent(Room_CurrentViewRect(), EVENT_DRAW, subtype);
  g_InGUIPass = false;
  DrawCursor();
  // Restores the mode captured at the start of the frame, not the one the views left behind.
  GR_Set3DMode(mode3D.Saved());
  GR_SetPerspectiveFlag(perspective);
  g_CurrentView = 0;
}

void Room_UpdateWindowSize() {
  const CRoom* room = g_RunRoom;
  if (!room) return;
  int32_t w = room->width, h = room->height;
  if (room->viewsEnabled) {
    // In 64 bits: a port's far edge can pass what an int32 holds.
    int64_t w64 = kMinWindowSize, h64 = kMinWindowSize;
    // The window must reach the farthest right and bottom edges of the visible ports: a 640x480
    // port at 0,0 and a 320x240 port at 640,0 ask for 960x480. The minimum size applies only on
    // this path.
    for (const RoomView& v : room->views) {
      if (!v.visible) continue;
      w64 = std::max(w64, (int64_t)v.xport + v.wport);
      h64 = std::max(h64, (int64_t)v.yport + v.hport);
    }
    w = (int32_t)std::min<int64_t>(w64, INT32_MAX);
    h = (int32_t)std::min<int64_t>(h64, INT32_MAX);
  }
  const int displayW = Window_Services().displayWidth(), displayH = Window_Services().displayHeight();
  // A display size of zero or less sets no limit; otherwise the window is held to the display in
  // each direction separately, so its proportions may change.
  if (displayW > 0) w = std::min(w, displayW);
  if (displayH > 0) h = std::min(h, displayH);
  if (w != Window_GetWidth() || h != Window_GetHeight()) GR_UpdateWindowSize(w, h);
}
