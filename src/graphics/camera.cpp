// Cameras and the camera manager: matrix builds, following, hooks, ids and the quick list.
#include "graphics/camera.h"

#include <cmath>
#include <cstring>

#include "graphics/gl/gl_device.h"
#include "graphics/graphics.h"
#include "instance/instance.h"
#include "instance/instance_lists.h"
#include "instance/object.h"
#include "lang/js_call.h"
#include "lang/js_conversions.h"
#include "platform/memory.h"
#include "platform/value_restore.h"
#include "runner/room.h"
#include "runner/run.h"
#include "value/args.h"
#include "value/game_header.h"
#include "value/gc.h"
#include "value/object_container.h"
#include "value/variables.h"
#include "vm/error.h"
#include "vm/script.h"

CCameraManager g_CameraManager;
int32_t g_DefaultCameraId = -1;

namespace {

const char* const kTag = "Files/Camera/Camera";

constexpr float kDegToRad = 0.017453292f;
constexpr float kTwoPi = 6.2831855f;
// The orthographic eye sits this far in front of the room plane; the far plane twice that.
constexpr float kOrthoEyeDistance = 16000.0f;
constexpr float kFarPlane = 32000.0f;
// Flags of an instance a camera will not follow.
constexpr uint32_t kUnfollowable = INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED;
// The scratch root that keeps the hook instance alive.
constexpr int32_t kCameraExtraRoot = 1;

void Inverse(Matrix44* out, const Matrix44& m) {
  *out = m;
  Matrix_Inverse(out);
}

// A float step: no limit when speed is negative; otherwise at most speed from old.
float LimitStep(float oldPos, float newPos, float speed) {
  if (speed < 0.0f || fabsf(newPos - oldPos) <= speed) return newPos;
  return newPos < oldPos ? oldPos - speed : oldPos + speed;
}

}  // namespace

// Moves a view's start along one axis just far enough to keep the target inside the borders;
// borders that meet or overlap centre the target instead. With oldPos 0, size 640, border 100 and
// target 600, 600 + 100 passes the view's end at 640, so the wanted position is 60; speed 5 makes
// this call return 5, a negative speed 60.
float Camera_FollowAxis(float oldPos, float target, float border, float size, float roomSize, float speed) {
  float pos = oldPos;
  if (2.0f * border >= size)
    pos = target - size * 0.5f;
  else if (oldPos > target - border)
    pos = target - border;
  else if (target + border > oldPos + size)
    pos = target + border - size;
  // The room's start is applied before its end, so the end wins when both cannot hold: a 640 view
  // in a 500 room goes to -140.
  pos = pos < 0.0f ? 0.0f : pos;
  // A view larger than the room ends at a negative position.
  if (roomSize >= 0.0f && pos + size > roomSize) pos = roomSize - size;
  // The speed limit comes last and so slows the room clamps too: a view that starts outside the
  // room may need several calls to get back in.
  return LimitStep(oldPos, pos, speed);
}

// Numbers from kCameraTargetInstanceIds up name one instance, lower ones an object. For an object
// the first instance in its list that is neither destroyed nor deactivated is followed, so the
// choice can change when that one goes.
CInstance* Camera_FindFollowTarget(int32_t target) {
  if (target < 0) return nullptr;
  if (target >= kCameraTargetInstanceIds) {
    CInstance* instance = InstanceMap_Find(target);
    return instance && !(instance->flags & kUnfollowable) ? instance : nullptr;
  }
  CObject* object = Object_Get(target);
  if (!object) return nullptr;
  for (ObjectInstanceNode* n = object->instances.head; n && n->instance; n = n->next)
    if (!(n->instance->flags & kUnfollowable)) return n->instance;
  return nullptr;
}

// --- the proxy --------------------------------------------------------------------------

Camera_GCProxy::Camera_GCProxy(CCamera* camera) : KXObjectBase(0, VALUE_UNSET), m_camera(camera) {
  ObjectTable_Register(this);
  m_generation = GC_CurrentGeneration();
  m_birthEpoch = GC_CurrentEpoch();
  GC_UpdateIndexRange(m_generation, m_tableIndex);
  m_objectKind = OBJECT_KIND_CONTAINER;
  // As a global root the proxy needs no other reference to stay alive; CCamera::Destroy takes it
  // off again.
  GlobalRoots_Add(this);
}

// Destroy clears m_camera first, so a proxy collected after its camera has gone touches nothing
// here.
Camera_GCProxy::~Camera_GCProxy() {
  if (m_camera) m_camera->gcProxy = nullptr;
}

// The hooks are stored in the camera, so the proxy marks them on its behalf. Once the camera is
// destroyed only the base marking is left.
bool Camera_GCProxy::GCMark(uint32_t* bitmap, int32_t capacity) {
  if (!KXObjectBase::GCMark(bitmap, capacity)) return false;
  if (m_camera) {
    GC_MarkRValue(&m_camera->beginScript);
    GC_MarkRValue(&m_camera->endScript);
    GC_MarkRValue(&m_camera->updateScript);
  }
  return true;
}

// --- one camera -------------------------------------------------------------------------

bool CheckScriptReference(const RValue& value, const char* name) {
  // Numbers pass by kind alone, without a check that such a script exists. This also lets -1
  // through, which RunScript takes as no hook.
  switch (RValue_Kind(&value)) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL: return true;
    case VALUE_OBJECT:
      if (value.obj && JS_IsFunctionObject(value.obj)) return true;
      break;
    default: break;
  }
  VM_Error("%s :: invalid script reference", name);
  return false;
}

void CCamera::Init() {
  gcProxy = nullptr;
  projection = view = inverseProjection = inverseView = kIdentityMatrix;
  // The products stay all zero, not identity, until RecomputeProducts first runs.
  viewProjection = inverseViewProjection = Matrix44{};
  viewX = viewY = viewWidth = viewHeight = 0.0f;
  speedX = speedY = borderX = borderY = 0.0f;
  angle = 0.0f;
  target = kCameraNoTarget;
  id = -1;
  RValue_SetReal(&beginScript, -1.0);
  RValue_SetReal(&endScript, -1.0);
  RValue_SetReal(&updateScript, -1.0);
  is2D = true;
  viewDirty = temporary = persistentRoom = false;
}

// May run twice on one camera: DestroyCamera calls it at once and again in the deferred free. The
// second run drops a hook, and a proxy, that SetHook stored in between.
void CCamera::Destroy() {
  if (gcProxy) {
    // The proxy can outlive the camera until the collector frees it, so its way back is cut before
    // anything else.
    gcProxy->m_camera = nullptr;
    GlobalRoots_Remove(gcProxy);  // the collector frees it
    gcProxy = nullptr;
  }
  RValue_Release(&beginScript);
  RValue_Release(&endScript);
  RValue_Release(&updateScript);
}

// True when the projection does not mix its axes or feed depth into w (p[11], which a perspective
// sets), and the view lets x and y add nothing to depth (v[2], v[6]). Scaling, translation and a
// turn within the room plane all pass.
bool CCamera::UpdateIs2D() {
  const float* p = projection.m;
  const float* v = view.m;
  // A NaN compares unequal to 0: it counts as a skew.
  is2D = p[1] == 0.0f && p[2] == 0.0f && p[4] == 0.0f && p[6] == 0.0f && p[8] == 0.0f && p[9] == 0.0f &&
         p[11] == 0.0f && v[2] == 0.0f && v[6] == 0.0f;
  return is2D;
}

// Both setters and both builders come here once view and projection are in place; called earlier,
// the products and is2D would describe a mix of old and new matrices.
void CCamera::RecomputeProducts() {
  Matrix_Multiply(&viewProjection, view, projection);
  Inverse(&inverseViewProjection, viewProjection);
  UpdateIs2D();
}

// The rectangle and viewDirty are left alone, here and in SetViewMatrix. A later Rebuild makes
// both matrices anew from the rectangle and replaces what was set.
void CCamera::SetProjMatrix(const Matrix44& m) {
  projection = m;
  Inverse(&inverseProjection, m);
  RecomputeProducts();
}

void CCamera::SetViewMatrix(const Matrix44& m) {
  view = m;
  Inverse(&inverseView, m);
  RecomputeProducts();
}

void CCamera::BuildViewProjection(float centreX, float centreY) {
  // Degrees to radians with the sign turned: angle 0 gives the up vector (0, 1, 0), angle 90 gives
  // (-1, 0, 0).
  float a = angle * -kDegToRad;
  Matrix_LookAt(&view, {centreX, centreY, -kOrthoEyeDistance}, {centreX, centreY, 0.0f}, {sinf(a), cosf(a), 0.0f});
  Inverse(&inverseView, view);
  // With the eye at -16000, a depth range of 0 to 32000 covers room depths from -16000 to 16000.
  Matrix_Ortho(&projection, viewWidth, viewHeight, 0.0f, kFarPlane);
  Inverse(&inverseProjection, projection);
  RecomputeProducts();
  viewDirty = false;
}

void CCamera::BuildPerspectiveViewProjection(float centreX, float centreY) {
  float a = angle * -kDegToRad;
  // One view width in front of the plane with a width-1 frustum at distance 1: the plane
  // shows exactly the view's rectangle.
  Matrix_LookAt(&view, {centreX, centreY, -viewWidth}, {centreX, centreY, 0.0f}, {sinf(a), cosf(a), 0.0f});
  Inverse(&inverseView, view);
  // For a 640 by 480 view the frustum is 1 by 0.75 at distance 1, hence 640 by 480 at the eye's
  // distance of 640. viewWidth must not be 0, as it is the divisor.
  Matrix_Perspective(&projection, 1.0f, -(viewHeight / viewWidth), 1.0f, kFarPlane);
  Inverse(&inverseProjection, projection);
  RecomputeProducts();
  viewDirty = false;
}

// viewX and viewY are the rectangle's corner while the builders take its centre, so angle turns
// the view about its middle. A view at 100 with width 640 has its centre at 420.
void CCamera::Rebuild() {
  float cx = viewX + viewWidth / 2, cy = viewY + viewHeight / 2;
  if (IsOrthographic())
    BuildViewProjection(cx, cy);
  else
    BuildPerspectiveViewProjection(cx, cy);
}

// Writes x, y, width, height and the turn in degrees. The orthographic case reads the matrices
// rather than viewX and its fellows, so matrices given to the setters count too. Otherwise the
// result is the whole room, or a unit square when there is none.
void CCamera::GetRoomRect(float out[5]) const {
  float x = 0.0f, y = 0.0f, w = 1.0f, h = 1.0f, turn = 0.0f;
  if (!IsOrthographic()) {
    if (g_RunRoom) w = (float)g_RunRoom->width, h = (float)g_RunRoom->height;
  } else {
    // The clip square's horizontal and vertical spans mapped back into the room.
    const float* m = inverseViewProjection.m;
    // Clip space runs from -1 to 1, hence the factor 2: an unturned view 640 wide has 320 in the
    // inverse, and twice that is 640 again.
    float hx = 2 * m[0], hy = 2 * m[1], hz = 2 * m[2];
    float vx = 2 * m[4], vy = 2 * m[5], vz = 2 * m[6];
    float hh = hx * hx + hy * hy + hz * hz, vv = vx * vx + vy * vy + vz * vz;
    w = hh > 0.0f ? sqrtf(hh) : 0.0f;
    h = vv > 0.0f ? sqrtf(vv) : 0.0f;
    // Row 3 of the inverse view is the eye, which sits over the view's centre; half the size leads
    // back to the corner.
    x = inverseView.m[12] - w / 2;
    y = inverseView.m[13] - h / 2;
    float c = h != 0.0f ? vy / h : 1.0f;
    // Rounding can push the quotient just past 1, where acosf would return NaN.
    c = c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c);
    float t = acosf(c);
    // acosf reaches only half a turn, so the sign of vx picks the other half: vx / h = -1 with vy
    // = 0 gives 90 degrees, turned into 270.
    if (h != 0.0f && vx / h < 0.0f) t = kTwoPi - t;
    turn = t / kTwoPi * 360.0f;
  }
  out[0] = x, out[1] = y, out[2] = w, out[3] = h, out[4] = turn;
}

// The rebuild must come first, since GetRoomRect reads the inverse matrices it refreshes.
void CCamera::Apply() {
  if (viewDirty) Rebuild();
  float r[5];
  GetRoomRect(r);
  GR_SetViewRect(r[0], r[1], r[2], r[3], r[4]);
  GR_SetCullRectFromView(r[0], r[1], r[2], r[3], r[4]);
  SetMatrix(MATRIX_VIEW, view);
  SetMatrix(MATRIX_PROJECTION, Camera_DeviceProjection(*this));
}

Matrix44 Camera_DeviceProjection(const CCamera& camera) {
  // Works on a copy, so the camera's own projection keeps its sign however often it is applied.
  Matrix44 p = camera.projection;
  if (g_GLDevice.yFlip == -1) return p;
  // projection x diag(1, -1, 1, 1): y grows downwards on the back buffer.
  for (int row = 0; row < 4; ++row) p.m[row * 4 + 1] = -p.m[row * 4 + 1];
  return p;
}

void CCamera::Update() {
  // A hook that is set replaces following altogether, even when RunScript found no instance to run
  // it on.
  if (RunScript(&updateScript)) {
    if (viewDirty) Rebuild();
    return;
  }
  CInstance* followed = Camera_FindFollowTarget(target);
  if (!followed) {
    if (viewDirty) Rebuild();
    return;
  }
  if (followed->flags & INSTFLAG_BBOX_DIRTY) CInstance_UpdateBBox(followed, true);
  // Without a room, -1 switches off the clamp to the room's end in Camera_FollowAxis; the clamp at
  // 0 still applies.
  const float roomWidth = g_RunRoom ? (float)g_RunRoom->width : -1.0f;
  const float roomHeight = g_RunRoom ? (float)g_RunRoom->height : -1.0f;
  // Flooring the target keeps the view still while the instance moves within one unit: 12.2 and
  // 12.9 both count as 12.
  viewX = Camera_FollowAxis(viewX, floorf(followed->x), borderX, viewWidth, roomWidth, speedX);
  viewY = Camera_FollowAxis(viewY, floorf(followed->y), borderY, viewHeight, roomHeight, speedY);
  Rebuild();
}

// Returns whether a hook is set, not whether it ran; the script's own result is released unread.
bool CCamera::RunScript(RValue* hook) {
  if (!hook) return false;
  ValueRestore eventObject(g_CurrentEvent.object, id);  // the camera's id while its hook runs
  RValue result;
  RValue_SetUndefined(&result);
  CInstance* hookInstance = g_CameraManager.scriptInstance;
  if (RValue_Kind(hook) == VALUE_OBJECT) {
    // Without a room there is no hook instance to run the method on.
    if (hookInstance) JS_Call(hookInstance, &result, hook, 0, nullptr);
  } else {
    int32_t index = KXGI32(hook, 0);
    if (index == -1) return false;
    // With object semantics a numbered script runs on the global object, which needs no hook
    // instance; a method above uses the hook instance in either case.
    CInstance* self = (g_GameHeader.flags & kHeaderFlagObjectSemantics) ? KXObjectBase_AsSelf(GlobalObject) : hookInstance;
    if (self) Script_RunByIndex(index, self, self, 0, &result, nullptr);
  }
  RValue_Release(&result);
  return true;
}

void CCamera::SetHook(RValue* hook, const RValue& value, const char* builtinName) {
  if (!CheckScriptReference(value, builtinName)) return;  // quiet mode: the old hook stays
  // Numbers hold nothing to mark, so the proxy is made with the first function object and then
  // serves all three hooks.
  if (RValue_Kind(&value) == VALUE_OBJECT && !gcProxy) gcProxy = new Camera_GCProxy(this);
  // The proxy is the owner on the stack during the assignment, or null while the camera has none.
  // Push and pop must stay paired.
  OwnerStack_Push(gcProxy);
  RValue_Assign(hook, &value);
  OwnerStack_Pop(1);
}

void CCamera::SetBeginScript(const RValue& value) { SetHook(&beginScript, value, "camera_set_begin_script"); }
void CCamera::SetEndScript(const RValue& value) { SetHook(&endScript, value, "camera_set_end_script"); }
void CCamera::SetUpdateScript(const RValue& value) { SetHook(&updateScript, value, "camera_set_update_script"); }

Vector3 CCamera::GetPosition() const { return {inverseView.m[12], inverseView.m[13], inverseView.m[14]}; }

// Only the matrices, the rectangle and the angle are taken; id, hooks, target, speeds and borders
// stay this camera's own.
void CCamera::CopyFrom(const CCamera& other) {
  projection = other.projection;
  view = other.view;
  viewProjection = other.viewProjection;
  inverseProjection = other.inverseProjection;
  inverseView = other.inverseView;
  inverseViewProjection = other.inverseViewProjection;
  viewX = other.viewX, viewY = other.viewY;
  viewWidth = other.viewWidth, viewHeight = other.viewHeight;
  angle = other.angle;
}

// --- the manager ------------------------------------------------------------------------

CCameraManager::CCameraManager() = default;

CCameraManager::~CCameraManager() {
  FreeAll();
  active = nullptr;
  lastIndex = -1;
  MemoryManager::Free(slots);
  slots = nullptr;
}

// Deletes at once, without the deferral DestroyCamera uses, so no camera pointer may be kept
// across it. Resetting active and lastIndex is left to the callers.
void CCameraManager::FreeAll() {
  for (int32_t i = 0; slots && i < capacity; ++i) {
    if (!slots[i]) continue;
    slots[i]->Destroy();
    delete slots[i];
    slots[i] = nullptr;
  }
  memset(quickList, 0, sizeof quickList);
}

void CCameraManager::DestroyAll() {
  FreeAll();
  active = nullptr;
  lastIndex = -1;
}

void CCameraManager::Clear() {
  DestroyAll();
  SetScriptInstance(nullptr);
}

// The instance is kept alive as a collector root while it is set; once forgotten the
// collector frees it.
void CCameraManager::SetScriptInstance(CInstance* instance) {
  scriptInstance = instance;
  GC_SetExtraRoot(kCameraExtraRoot, instance);
}

// New slots are empty. The table is made on first need: the manager is a static.
void CCameraManager::Grow(int32_t newCapacity) {
  auto* grown = (CCamera**)MemoryManager::Alloc(sizeof(CCamera*) * (uint64_t)newCapacity, kTag, __LINE__, true);
  if (slots) memcpy(grown, slots, sizeof(CCamera*) * (size_t)capacity);
  MemoryManager::Free(slots);
  slots = grown;
  capacity = newCapacity;
}

void CCameraManager::Place(CCamera* camera) {
  // capacity must be above 0 before the table exists, because the doubling below would otherwise
  // add no slot.
  if (!slots) Grow(capacity);
  int32_t slot = -1;
  for (int32_t i = searchStart > 0 ? searchStart : 0; i < capacity; ++i) {
    if (!slots[i]) {
      slot = i;
      break;
    }
  }
  // When no slot is free, the first new one is taken: a full table of 32 grows to 64 and the
  // camera gets slot 32.
  if (slot < 0) {
    slot = capacity;
    Grow(capacity * 2);
  }
  slots[slot] = camera;
  // A camera's id is its slot number, a rule Validate checks; a freed slot's id can therefore be
  // given out again.
  camera->id = slot;
  lastIndex = slot;
}

CCamera* CCameraManager::CreateCamera() {
  auto* camera = new CCamera();
  camera->Init();
  Place(camera);
  Builtin_Pin(camera);  // its maker may run code of the game (a conversion) before it is done
  return camera;
}

// Searches the whole table and remembers the hit in lastIndex, so asking for the same id again
// skips the search.
int32_t CCameraManager::ScanFor(int32_t id) {
  for (int32_t i = 0; slots && i < capacity; ++i) {
    if (slots[i] && slots[i]->id == id) {
      lastIndex = i;
      return i;
    }
  }
  return -1;
}

namespace {
CCamera* Pinned(CCamera* camera) {
  if (camera) Builtin_Pin(camera);
  return camera;
}
}  // namespace

CCamera* CCameraManager::Lookup(int32_t id) {
  if (id == -1) return nullptr;
  // lastIndex is only a hint: the slot may have been emptied or refilled, so its id is compared
  // again.
  if (lastIndex != -1 && slots[lastIndex] && slots[lastIndex]->id == id) return Pinned(slots[lastIndex]);
  int32_t slot = ScanFor(id);
  return slot < 0 ? nullptr : Pinned(slots[slot]);
}

// Tries the last hit, then the quick list, and searches the table only when both miss. Unlike
// Lookup it trusts the quick list, which is why RefreshQuickList uses Lookup to fill it.
CCamera* CCameraManager::FindCamera(int32_t id) {
  if (lastIndex != -1 && slots[lastIndex] && slots[lastIndex]->id == id) return Pinned(slots[lastIndex]);
  for (CCamera* camera : quickList)
    if (camera && camera->id == id) return Pinned(camera);
  if (id == -1) return nullptr;
  int32_t slot = ScanFor(id);
  return slot < 0 ? nullptr : Pinned(slots[slot]);
}

int32_t CCameraManager::FindIndex(int32_t id) { return FindCamera(id) ? id : -1; }

void CCameraManager::DestroyCamera(int32_t id) {
  if (id == -1) return;
  int32_t slot = lastIndex != -1 && slots[lastIndex] && slots[lastIndex]->id == id ? lastIndex : ScanFor(id);
  if (slot < 0) return;
  CCamera* camera = slots[slot];
  // Clears active and the quick list before the camera goes, since both hold bare pointers.
  if (active == camera) active = nullptr;
  for (CCamera*& entry : quickList)
    if (entry == camera) entry = nullptr;
  camera->Destroy();
  // a built-in may still hold it (and store a script in it: released again when it goes)
  Builtin_DeferFree(camera, [](void* p) {
    ((CCamera*)p)->Destroy();
    delete (CCamera*)p;
  });
  slots[slot] = nullptr;
  if (lastIndex == slot) lastIndex = -1;
  // Must follow the emptying of the slot; done earlier, a view that still names this id would put
  // the camera back in the list.
  RefreshQuickList();
}

// Entry 0 is the default camera and entry 1 + v that of room view v, null where the id finds none.
// Without a room the list stays as it was.
void CCameraManager::RefreshQuickList() {
  if (!g_RunRoom) return;
  quickList[0] = Lookup(g_DefaultCameraId);
  for (int32_t v = 0; v < kRoomViews; ++v) quickList[1 + v] = Lookup(g_RunRoom->views[v].cameraId);
}

// Counts broken rules and changes nothing: ids that differ from their slots, quick-list entries or
// an active camera no longer in the table, and lastIndex out of range. 0 means consistent.
int32_t CCameraManager::Validate() const {
  int32_t faults = 0;
  for (int32_t i = 0; slots && i < capacity; ++i) faults += slots[i] && slots[i]->id != i;
  auto live = [&](const CCamera* c) { return c && c->id >= 0 && c->id < capacity && slots[c->id] == c; };
  for (const CCamera* entry : quickList) faults += entry && !live(entry);
  faults += lastIndex < -1 || lastIndex >= capacity;
  faults += active && !live(active);
  return faults;
}
