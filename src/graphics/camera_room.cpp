// Where cameras come from besides scripts: one per room view at load, a temporary copy per
// live room, the hook instance of a running room, and the saved-game block of all cameras.
#include <cstring>
#include <initializer_list>

#include "buffer/buffer.h"
#include "graphics/camera.h"
#include "instance/instance.h"
#include "instance/object.h"
#include "runner/room.h"
#include "value/args.h"

namespace {

// Bytes of one saved camera after its id: six matrices, nine floats, the target, three
// hooks and two flags.
constexpr int32_t kSavedCameraBody = 6 * 16 * 4 + 9 * 4 + 4 + 3 * 4 + 2 * 4;
constexpr int32_t kSavedWord = 4;

void WriteI32(IBuffer& buffer, int32_t value) {
  RValue v;
  RValue_SetReal(&v, value);
  buffer.Write(BUFFER_S32, &v);
}

void WriteF32(IBuffer& buffer, float value) {
  RValue v;
  RValue_SetReal(&v, value);
  buffer.Write(BUFFER_F32, &v);
}

int32_t ReadI32(IBuffer& buffer) {
  RValue v;
  RValue_SetUndefined(&v);
  buffer.Read(BUFFER_S32, &v);
  return KXGI32(&v, 0);
}

float ReadF32(IBuffer& buffer) {
  RValue v;
  RValue_SetUndefined(&v);
  buffer.Read(BUFFER_F32, &v);
  return KXGF(&v, 0);
}

void WriteMatrix(IBuffer& buffer, const Matrix44& m) {
  for (float f : m.m) WriteF32(buffer, f);
}

void ReadMatrix(IBuffer& buffer, Matrix44* m) {
  for (float& f : m->m) f = ReadF32(buffer);
}

// A method hook cannot be saved: it comes back as no hook.
int32_t SavedHook(const RValue& hook) {
  return RValue_Kind(&hook) == VALUE_OBJECT ? -1 : KXGI32(const_cast<RValue*>(&hook), 0);
}

void SetHookNumber(RValue* hook, int32_t value) {
  RValue_Release(hook);
  RValue_SetReal(hook, value);
}

int64_t BytesLeft(const IBuffer& buffer) { return (int64_t)buffer.m_size - buffer.m_position; }

// Walks the block without keeping anything: the slot count fits the bytes left, every
// present camera's id lies in 0..kCameraSavedIdLimit-1 and its record is whole. The
// position comes back where it was.
bool CheckBlock(IBuffer& buffer) {
  int32_t start = buffer.m_position;
  bool ok = BytesLeft(buffer) >= kSavedWord;
  int32_t count = ok ? ReadI32(buffer) : -1;
  ok = count >= 0 && count <= BytesLeft(buffer) / kSavedWord;
  for (int32_t i = 0; ok && i < count; ++i) {
    if (BytesLeft(buffer) < kSavedWord) ok = false;
    else if (ReadI32(buffer) == 0) continue;
    else if (BytesLeft(buffer) < kSavedWord + kSavedCameraBody) ok = false;
    else {
      int32_t id = ReadI32(buffer);
      ok = id >= 0 && id < kCameraSavedIdLimit;
      buffer.m_position += kSavedCameraBody;
    }
  }
  buffer.m_position = start;
  return ok;
}

}  // namespace

// --- the saved record -------------------------------------------------------------------

void CCamera::WriteToBuffer(IBuffer& buffer) const {
  WriteI32(buffer, id);
  for (const Matrix44* m : {&projection, &view, &viewProjection, &inverseProjection, &inverseView, &inverseViewProjection})
    WriteMatrix(buffer, *m);
  for (float f : {viewX, viewY, viewWidth, viewHeight, speedX, speedY, borderX, borderY, angle}) WriteF32(buffer, f);
  WriteI32(buffer, target);
  for (const RValue* hook : {&beginScript, &endScript, &updateScript}) WriteI32(buffer, SavedHook(*hook));
  WriteI32(buffer, is2D);
  WriteI32(buffer, viewDirty);
}

void CCamera::ReadFromBuffer(IBuffer& buffer) {
  id = ReadI32(buffer);
  for (Matrix44* m : {&projection, &view, &viewProjection, &inverseProjection, &inverseView, &inverseViewProjection})
    ReadMatrix(buffer, m);
  for (float* f : {&viewX, &viewY, &viewWidth, &viewHeight, &speedX, &speedY, &borderX, &borderY, &angle})
    *f = ReadF32(buffer);
  target = ReadI32(buffer);
  for (RValue* hook : {&beginScript, &endScript, &updateScript}) SetHookNumber(hook, ReadI32(buffer));
  is2D = ReadI32(buffer) != 0;
  viewDirty = ReadI32(buffer) != 0;
}

// --- the manager's room and save paths --------------------------------------------------

CCamera* CCameraManager::CreateFromRoomView(const RoomView* v) {
  if (!v) return nullptr;
  CCamera* camera = CreateCamera();
  camera->viewX = v->xview, camera->viewY = v->yview;
  camera->viewWidth = v->wview, camera->viewHeight = v->hview;
  camera->speedX = (float)v->hspeed, camera->speedY = (float)v->vspeed;
  camera->borderX = (float)v->hborder, camera->borderY = (float)v->vborder;
  camera->angle = 0.0f;
  camera->target = v->object;
  camera->BuildViewProjection(v->xview + v->wview / 2, v->yview + v->hview / 2);
  return camera;
}

CCamera* CCameraManager::CloneCamera(int32_t id) {
  CCamera* source = FindCamera(id);
  if (!source) return nullptr;
  CCamera* copy = CreateCamera();
  copy->viewX = source->viewX, copy->viewY = source->viewY;
  copy->viewWidth = source->viewWidth, copy->viewHeight = source->viewHeight;
  copy->speedX = source->speedX, copy->speedY = source->speedY;
  copy->borderX = source->borderX, copy->borderY = source->borderY;
  copy->angle = source->angle;
  copy->target = source->target;
  // Through the setters: a method hook gets the copy's own proxy.
  copy->SetBeginScript(source->beginScript);
  copy->SetEndScript(source->endScript);
  copy->SetUpdateScript(source->updateScript);
  copy->SetViewMatrix(source->view);
  copy->SetProjMatrix(source->projection);
  copy->temporary = true;
  copy->persistentRoom = source->persistentRoom;
  return copy;
}

void CCameraManager::CreateScriptInstance() {
  if (!scriptInstance) SetScriptInstance(CInstance_New(0, Object_InternalIndex(), false, 0.0f, 0.0f));
  RefreshQuickList();
}

void CCameraManager::ReleaseRoomCameras() {
  // On no list and in no map, the instance goes now: left to the collector it could
  // outlive its object's definition.
  CInstance* hookInstance = scriptInstance;
  SetScriptInstance(nullptr);
  delete hookInstance;
  for (int32_t i = searchStart > 0 ? searchStart : 0; slots && i < capacity; ++i) {
    CCamera* camera = slots[i];
    if (camera && camera->temporary && !camera->persistentRoom) DestroyCamera(camera->id);
  }
  memset(quickList, 0, sizeof quickList);
}

void CCameraManager::AddCamera(CCamera* camera, int32_t index) {
  if (index == -1) {
    Place(camera);
    return;
  }
  if (!slots) Grow(capacity);
  if (index >= capacity) Grow(capacity * 2 > index ? capacity * 2 : index + 16);
  if (slots[index]) DestroyCamera(slots[index]->id);
  slots[index] = camera;
  camera->id = index;
}

bool CCameraManager::WriteToBuffer(IBuffer& buffer) {
  WriteI32(buffer, capacity);
  for (int32_t i = 0; i < capacity; ++i) {
    CCamera* camera = slots ? slots[i] : nullptr;
    WriteI32(buffer, camera != nullptr);
    if (camera) camera->WriteToBuffer(buffer);
  }
  return true;
}

bool CCameraManager::ReadFromBuffer(IBuffer& buffer) {
  if (!CheckBlock(buffer)) return false;
  DestroyAll();
  int32_t count = ReadI32(buffer);
  for (int32_t i = 0; i < count; ++i) {
    if (ReadI32(buffer) == 0) continue;
    auto* camera = new CCamera();
    camera->Init();
    camera->ReadFromBuffer(buffer);
    // The check walked the block; a read that still strays (an aligned buffer) stops here.
    if (camera->id < 0 || camera->id >= kCameraSavedIdLimit) {
      camera->Destroy();
      delete camera;
      return false;
    }
    AddCamera(camera, camera->id);
  }
  return true;
}

// --- the runner core's calls ------------------------------------------------------------

void Camera_CreateDefault() { g_DefaultCameraId = g_CameraManager.CreateCamera()->GetID(); }

namespace {

void GameLoading() {
  g_CameraManager.Clear();
  Camera_CreateDefault();
  CameraCache_Reset();
  g_PortScaleX = g_PortScaleY = 1.0f;
}

int32_t FromView(const RoomView* view) { return g_CameraManager.CreateFromRoomView(view)->GetID(); }

// Cameras made from now on are placed above the rooms' own.
void ViewsRead() { g_CameraManager.searchStart = g_CameraManager.lastIndex; }

int32_t Clone(int32_t cameraId) {
  CCamera* copy = g_CameraManager.CloneCamera(cameraId);
  return copy ? copy->GetID() : -1;
}

void RoomStart() { g_CameraManager.CreateScriptInstance(); }

void Keep(int32_t cameraId) {
  if (CCamera* camera = g_CameraManager.FindCamera(cameraId)) camera->temporary = false;
}

bool ViewRect(int32_t cameraId, float out[5]) {
  CCamera* camera = g_CameraManager.FindCamera(cameraId);
  if (!camera) return false;
  if (camera->IsViewDirty()) camera->Rebuild();
  camera->GetRoomRect(out);
  out[4] = -out[4];  // the matrices turn the room the opposite way to the view's angle
  return true;
}

void RoomEnd(const CRoom* room) {
  for (const RoomView& view : room->views)
    if (CCamera* camera = g_CameraManager.FindCamera(view.cameraId)) camera->persistentRoom = room->persistent != 0;
  g_CameraManager.ReleaseRoomCameras();
}

}  // namespace

void Camera_InstallRoomHooks() {
  RoomCameraHooks hooks;
  hooks.gameLoading = GameLoading;
  hooks.fromView = FromView;
  hooks.viewsRead = ViewsRead;
  hooks.clone = Clone;
  hooks.roomStart = RoomStart;
  hooks.roomEnd = RoomEnd;
  hooks.keep = Keep;
  hooks.viewRect = ViewRect;
  Room_SetCameraHooks(hooks);
}
