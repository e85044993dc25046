// Room drawing: the frame of the current room and the index of the view being drawn (0
// outside the view passes). Until the renderer draws rooms, a frame runs the draw events of
// the visible instances in drawing order (highest depth first), so a game's draw code runs,
// the GUI events in the GUI pass. Also the camera and GUI set-ups the surface stack calls.
#pragma once

#include <cstdint>

class CCamera;

extern int32_t g_RoomDrawView;
// True while the GUI draw events run.
extern bool g_InGUIPass;

void Room_DrawFrame();

// Points the camera (null: nothing) at the rectangle turned by angle degrees and applies it;
// a perspective or tilted camera keeps its own rectangle and gets matrices that show the
// rectangle at z = 0.
void Room_SetCameraView(CCamera* camera, float x, float y, float w, float h, float angle);
// The same for the default camera, which becomes the active one.
void Room_SetDefaultCameraView(float x, float y, float w, float h, float angle);
// The viewport and the 2D view of the GUI pass: the whole back buffer, one GUI unit a pixel.
void Room_SetGUIProjection();
