// Room drawing per frame: the application surface (made, resized, freed), the pre-draw
// event, one pass per visible view of the current room (or one over the whole room when
// views are off), the post-draw event, the check that scripts balanced their surface
// targets, the copy of the application surface to the window with keep-aspect bars, the GUI
// pass and the cursor sprite; the routines that perform draw-kind events on the room's
// instances in layer order; and the window size a room asks for.
//
// Invariants: the application surface target pushed by a frame is popped by it before the
// post-draw event; after a frame g_CurrentView is 0 and g_InGUIPass false, and the 3D-mode
// flag is as the frame found it, except after the unbalanced-surface error, which leaves
// the flag cleared and skips the copy, the GUI pass and the cursor. Main thread only.
#pragma once

#include <cstdint>

struct CGLTexture;
class CInstance;

// Subtypes of the draw-kind events (event type 8).
constexpr int32_t EVENT_DRAW_NORMAL = 0;
constexpr int32_t EVENT_DRAW_GUI = 64;
constexpr int32_t EVENT_DRAW_BEGIN = 72;
constexpr int32_t EVENT_DRAW_END = 73;
constexpr int32_t EVENT_DRAW_GUI_BEGIN = 74;
constexpr int32_t EVENT_DRAW_GUI_END = 75;
constexpr int32_t EVENT_DRAW_PRE = 76;
constexpr int32_t EVENT_DRAW_POST = 77;

// A view rectangle in world units.
struct RoomViewRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Depths of the particle systems that draw by depth, for a room without layers: at or below
// kParticleDepthPresent none is left; kParticleDepthNone is the answer when none exists.
constexpr double kParticleDepthNone = -1e9;
constexpr double kParticleDepthPresent = -1e8;

// What drawing asks of the particle module above the layers: the system of a particle element
// drawn, and for a room without layers the systems that draw by depth, the highest depth, the
// next one below a depth and those at one drawn. The particle module installs the table
// before main beside its systems; without it no system exists, nothing draws and every depth
// answered is kParticleDepthNone.
struct LayerParticleHooks {
  void (*drawSystem)(int32_t index) = [](int32_t) {};
  double (*maxDepth)() = [] { return kParticleDepthNone; };
  double (*nextDepthBelow)(double depth) = [](double) { return kParticleDepthNone; };
  void (*drawAtDepth)(double depth) = [](double) {};
};
void Layer_SetParticleHooks(const LayerParticleHooks& hooks);
const LayerParticleHooks& Layer_ParticleHooks();

// Set while the current view is drawn into a surface of its own.
extern CGLTexture* g_ViewSurfaceTexture;

void Room_DrawFrame();
// One pass over the current room: clear, draw begin, the layers (or the legacy content),
// draw end.
void Room_DrawView(const RoomViewRect& rect);
// Performs a draw-kind event on every drawable instance that has it: in layer order (deepest
// layer first) in a room with layers, in drawing order otherwise.
void Room_PerformDrawEvent(const RoomViewRect& rect, int32_t type, int32_t subtype);
// The same without setting the draw depth; with clearFirst the current target is cleared
// with the window colour once, just before the first event runs. True when it cleared.
bool Room_PerformPreDrawEvent(const RoomViewRect& rect, int32_t type, int32_t subtype, bool clearFirst);
// Rooms without layers: instances, legacy tiles and particle systems drawn by depth, merged
// from the highest depth down (at one depth: instance, particles, tile).
void Room_DrawLegacyByDepth(const RoomViewRect& rect);
// An instance's draw event when its object has one, else its sprite. False when it has
// neither: then nothing ran and nothing changed.
bool Room_DrawInstance(CInstance* instance);
// Resizes the window to what the current room asks for: its visible ports, or its size.
void Room_UpdateWindowSize();
// Copies a surface stretched into the window rectangle, letterboxed with keepAspect; with
// resetStates culling, depth, lighting, fog, blending and the alpha and stencil tests are off
// for the copy and every render state is sent again after it.
void AppSurface_DrawToWindow(int32_t surface, float x, float y, float width, float height, bool keepAspect,
                             bool resetStates);

// The view rectangle the renderer holds now (the visible rectangle of the last view set).
RoomViewRect Room_CurrentViewRect();
