// Cameras: a rectangle of the room (position, size, angle) turned into view and projection
// matrices, an optional followed instance and three script hooks; the one manager that
// holds every camera by id; and (camera_view.cpp) the 16-slot cache of built 2D cameras and
// the per-frame update of the current room's views.
//
// Invariants:
// - a camera's id is its slot index in the manager; a free slot is null;
// - the quick list (default camera, then the current room's eight view cameras) and the
//   last-index cache only ever point at live cameras: every destroy refreshes the list and
//   forgets the cache when it named the slot;
// - while a camera has a proxy, the proxy is a global root and marks the three hooks, so a
//   method stored as a hook lives as long as the camera;
// - the stored matrices are valid unless viewDirty is set; the getters never rebuild.
// Main thread only.
#pragma once

#include <cstdint>

#include "graphics/matrix.h"
#include "value/object.h"
#include "value/rvalue.h"

class CCamera;
class CInstance;
class IBuffer;
struct RoomView;

// Keeps a camera's method hooks alive across collections while the camera lives.
class Camera_GCProxy : public KXObjectBase {
 public:
  explicit Camera_GCProxy(CCamera* camera);
  ~Camera_GCProxy() override;  // a proxy freed first (every object freed at once) is forgotten
  bool GCMark(uint32_t* bitmap, int32_t capacity) override;

  CCamera* m_camera;  // cleared when the camera goes
};

// Followed targets: below this an object index, from it on an instance id.
constexpr int32_t kCameraTargetInstanceIds = 100000;
constexpr int32_t kCameraNoTarget = -1;

class CCamera {
 public:
  void Init();
  void Destroy();  // proxy and hooks released; the record itself stays

  void BuildViewProjection(float centreX, float centreY);
  void BuildPerspectiveViewProjection(float centreX, float centreY);
  void Rebuild();
  void Apply();
  // The part of the room the camera shows as x, y, width, height and angle (degrees), from
  // its matrices (Rebuild first when the view is dirty): for a perspective camera the room.
  void GetRoomRect(float out[5]) const;
  void Update();
  bool RunScript(RValue* hook);  // true when a hook ran
  bool RunBeginScript() { return RunScript(&beginScript); }
  bool RunEndScript() { return RunScript(&endScript); }

  int32_t GetID() const { return id; }
  // Plain field access: none marks the camera dirty.
  float GetViewX() const { return viewX; }
  void SetViewX(float v) { viewX = v; }
  float GetViewY() const { return viewY; }
  void SetViewY(float v) { viewY = v; }
  float GetViewWidth() const { return viewWidth; }
  void SetViewWidth(float v) { viewWidth = v; }
  float GetViewHeight() const { return viewHeight; }
  void SetViewHeight(float v) { viewHeight = v; }
  float GetViewAngle() const { return angle; }
  void SetViewAngle(float v) { angle = v; }
  float GetViewSpeedX() const { return speedX; }
  void SetViewSpeedX(float v) { speedX = v; }
  float GetViewSpeedY() const { return speedY; }
  void SetViewSpeedY(float v) { speedY = v; }
  float GetViewBorderX() const { return borderX; }
  void SetViewBorderX(float v) { borderX = v; }
  float GetViewBorderY() const { return borderY; }
  void SetViewBorderY(float v) { borderY = v; }
  int32_t GetTarget() const { return target; }
  void SetTarget(int32_t v) { target = v; }

  void MarkViewDirty() { viewDirty = true; }
  bool IsViewDirty() const { return viewDirty; }
  bool Is2D() const { return is2D; }
  bool IsOrthographic() const { return projection.m[11] == 0.0f; }

  void GetProjMatrix(Matrix44& out) const { out = projection; }
  void GetViewMatrix(Matrix44& out) const { out = view; }
  void GetInverseViewProj(Matrix44& out) const { out = inverseViewProjection; }
  void SetProjMatrix(const Matrix44& m);
  void SetViewMatrix(const Matrix44& m);
  bool UpdateIs2D();

  Vector3 GetPosition() const;

  // Raise "<built-in> :: invalid script reference" for a value that is no hook.
  void SetBeginScript(const RValue& value);
  void SetEndScript(const RValue& value);
  void SetUpdateScript(const RValue& value);
  RValue* GetBeginScript() { return &beginScript; }
  RValue* GetEndScript() { return &endScript; }
  RValue* GetUpdateScript() { return &updateScript; }

  // The matrices and the rectangle with its angle; nothing else.
  void CopyFrom(const CCamera& other);

  // One record of the saved-game block.
  void WriteToBuffer(IBuffer& buffer) const;
  void ReadFromBuffer(IBuffer& buffer);

  Camera_GCProxy* gcProxy;
  Matrix44 projection;
  Matrix44 view;
  Matrix44 viewProjection;
  Matrix44 inverseProjection;
  Matrix44 inverseView;
  Matrix44 inverseViewProjection;
  float viewX, viewY;
  float viewWidth, viewHeight;
  float speedX, speedY;  // negative: no limit
  float borderX, borderY;
  float angle;  // degrees
  int32_t target;
  int32_t id;  // -1 until placed
  RValue beginScript, endScript, updateScript;  // a script index (-1 none) or a method
  bool is2D;
  bool viewDirty;
  bool temporary;       // a room's copy, released at the room's end
  bool persistentRoom;  // the copy's room is persistent: the release keeps it

 private:
  void SetHook(RValue* hook, const RValue& value, const char* builtinName);
  void RecomputeProducts();
};

// The projection Apply sends to the device: y flipped unless a render target already flips it.
Matrix44 Camera_DeviceProjection(const CCamera& camera);

// A hook is a number, int32, int64, bool or a method; anything else raises
// "<name> :: invalid script reference" and answers false (in quiet mode the error returns).
bool CheckScriptReference(const RValue& value, const char* name);

// One axis of following: the target kept inside the border band (centred when the band is
// at least the view's size), clamped to the room (a view larger than the room ends at a
// negative position; roomSize < 0: no room), then at most speed from the old position
// (negative: no limit).
float Camera_FollowAxis(float oldPos, float target, float border, float size, float roomSize, float speed);
// What a camera or a legacy view follows: below kCameraTargetInstanceIds the first live
// instance of the object or its descendants (the walk ends at an entry without one), else
// the instance of that id while live; null when none.
CInstance* Camera_FindFollowTarget(int32_t target);

// Entries of the quick list: the default camera, then the views' cameras.
constexpr int32_t kCameraQuickListSize = 1 + 8;

class CCameraManager {
 public:
  CCameraManager();
  ~CCameraManager();
  CCameraManager(const CCameraManager&) = delete;
  CCameraManager& operator=(const CCameraManager&) = delete;

  void Clear();  // every camera freed; capacity and searchStart stay
  // What these answer is pinned for the running call (value/args.h).
  CCamera* CreateCamera();
  CCamera* FindCamera(int32_t id);  // null for -1 and for an id no camera has
  int32_t FindIndex(int32_t id);    // slot or -1
  CCamera* GetActiveCamera() const { return active; }
  void SetActiveCamera(int32_t id) { active = FindCamera(id); }
  void DestroyCamera(int32_t id);
  void RefreshQuickList();

  // Room cameras.
  CCamera* CreateFromRoomView(const RoomView* view);
  CCamera* CloneCamera(int32_t id);
  void CreateScriptInstance();
  void ReleaseRoomCameras();
  // Index -1 places as CreateCamera does; else the slot (grown to hold it) takes the record,
  // replacing a camera there.
  void AddCamera(CCamera* camera, int32_t index);

  // The saved-game block of every camera. The reader checks the whole block first: a count
  // or id out of range, or a block shorter than it claims, answers false and changes nothing.
  bool WriteToBuffer(IBuffer& buffer);
  bool ReadFromBuffer(IBuffer& buffer);

  // Checks the slots, ids, cache and quick list against the invariants above: answers the
  // number of faults (tests).
  int32_t Validate() const;

  CCamera* active = nullptr;
  CInstance* scriptInstance = nullptr;  // self and other of the hooks while a room runs
  CCamera** slots = nullptr;
  CCamera* quickList[kCameraQuickListSize] = {};
  int32_t capacity = 1;
  int32_t searchStart = 0;
  int32_t lastIndex = -1;

 private:
  void Place(CCamera* camera);
  void Grow(int32_t newCapacity);
  int32_t ScanFor(int32_t id);  // slot by scan, recorded in lastIndex
  CCamera* Lookup(int32_t id);  // cache then scan, no quick list; pinned as FindCamera
  void FreeAll();
  void DestroyAll();  // every camera freed, active and the cache forgotten
  void SetScriptInstance(CInstance* instance);
};

extern CCameraManager g_CameraManager;
// The default camera's id (camera_get_default), -1 when none.
extern int32_t g_DefaultCameraId;

// --- the 2D camera cache, setting a camera to a rectangle, the views per frame ----------
// A slot is empty while lastUsed is -1; slots fill on demand and are replaced least recently
// used first (ties: the lowest), never emptied while a game runs.
constexpr int32_t kCameraCacheSlots = 16;
struct CameraCacheSlot {
  CCamera camera;
  int32_t lastUsed = -1;  // the frame that last built or found it
};
// The first slot whose rectangle and angle lie within the math epsilon; it is stamped with
// the current frame. Null when none.
CCamera* CameraCache_Find(float x, float y, float w, float h, float angle);
// Into the first empty slot, else the least recently used one; nothing when every slot was
// used after the current frame (a frame counter that went back).
void CameraCache_Store(const CCamera& camera);
void CameraCache_Reset();                               // every slot empty: a new game
const CameraCacheSlot* CameraCache_GetSlot(int32_t slot);  // null outside 0..15

// Points the camera (null: nothing) at the rectangle turned by angle degrees and applies it.
// A 2D camera takes matrices built before for the same rectangle from the cache; a
// perspective or tilted one keeps its own rectangle and gets matrices that show the
// rectangle at z = 0.
void Camera_SetViewFromRect(CCamera* camera, float x, float y, float w, float h, float angle);
// The same for the default camera, which becomes the active one.
void Camera_SetDefaultView(float x, float y, float w, float h, float angle);

// Scale from view-port units to application-surface pixels, set by View_UpdateFollowing.
extern float g_PortScaleX, g_PortScaleY;
// The view being drawn (0 outside the view passes); view_current reads it. The room's drawing
// (layer/room_draw.cpp) sets it and the GUI pass flag.
extern int32_t g_CurrentView;
// True while the three GUI events run.
extern bool g_InGUIPass;
// Before the view passes of a frame: the views' cameras updated (new format) or the legacy
// views moved after their objects, the visible views registered in window-view slots 0..7,
// and the port scales from the extent of the visible ports.
void View_UpdateFollowing();

// Ids a saved game may hold: 0 <= id < this.
constexpr int32_t kCameraSavedIdLimit = 65536;

// Enters the 47 camera and view built-ins into the built-in table.
void Camera_RegisterBuiltins();
// The default camera of a newly loaded game.
void Camera_CreateDefault();
// Hands the runner core the camera paths of its ROOM reader, room copies, room start and
// end, and game load.
void Camera_InstallRoomHooks();
