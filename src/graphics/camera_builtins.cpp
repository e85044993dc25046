// The camera and view built-ins. The camera_* routines answer -1 unless they say otherwise,
// and do nothing more for an id no camera has; the view_* routines forward to the built-in
// variable of the same name for the view given, which decides what an index out of range does.
#include <cstdio>

#include "graphics/camera.h"
#include "graphics/matrix_builtins.h"
#include "value/args.h"
#include "value/array.h"
#include "value/builtin_table.h"
#include "value/builtin_vars.h"
#include "vm/error.h"

namespace {

using Args = RValue*;

// ReadMatrix takes an array of exactly this length, one number for each element of a Matrix44.
constexpr int32_t kMatrixEntries = 16;

// The -1 every camera routine starts from; false (after the error) on a wrong count.
bool Start(RValue& result, const char* name, int32_t argc, int32_t wanted) {
  // Dropping what the result held comes before the number is written. From here on the result is a
  // plain number that owns nothing, so a later SetNumber can overwrite it without another release.
  RValue_Release(&result);
  RValue_SetReal(&result, -1.0);
  if (argc == wanted) return true;
  // In quiet mode VM_Error returns, so the false below is what keeps the caller from reading
  // arguments that were not passed.
  VM_Error("%s() - wrong number of arguments", name);
  return false;
}

// The camera named by argument 0 of a routine of wanted arguments, or null.
CCamera* Camera(RValue& result, const char* name, int32_t argc, Args args, int32_t wanted) {
  // The count is settled before argument 0 is touched. On null the result already holds -1, so a
  // caller can simply return, whether the count was wrong or the id unknown.
  if (!Start(result, name, argc, wanted)) return nullptr;
  return g_CameraManager.FindCamera(KXGId(args, 0));
}

// Expects a result that has already been released or holds a plain number, because nothing is
// released here.
void SetNumber(RValue& result, double value) { RValue_SetReal(&result, value); }

// Argument 1 as 16 numbers in array order (the script's array is row-major).
bool ReadMatrix(const char* name, Args args, Matrix44* out) {
  // Argument 1 is read without looking at a count, so this must run after Camera has accepted two
  // arguments. Both callers ensure that by testing the camera first in the same condition.
  const RValue& v = args[1];
  // The kind alone is not enough: a value of array kind with a null array pointer is turned away
  // as well, before the length is read through it.
  if (RValue_Kind(&v) != VALUE_ARRAY || !v.arr) {
    VM_Error("%s() - array invalid (has it been created properly?)", name);
    return false;
  }
  if (v.arr->m_length != kMatrixEntries) {
    VM_Error("%s() - must be 16 entries in array", name);
    return false;
  }
  // Entries are converted one at a time, so out can be partly written when one of them raises.
  // Callers therefore pass a local matrix and touch the camera after success. Indexes map straight
  // across: array entry 11 lands in m[11], the element IsOrthographic compares with zero in a
  // projection.
  for (int32_t i = 0; i < kMatrixEntries; ++i) out->m[i] = KXGF(v.arr->m_items, i);
  return true;
}

void F_CameraCreate(RValue& result, CInstance*, CInstance*, int32_t argc, Args) {
  // There is no id argument to look up, so Camera is not used and the -1 is set here.
  RValue_Release(&result);
  RValue_SetReal(&result, -1.0);
  if (argc != 0) {
    VM_Error("camera_create() - doesn't take any arguments");
    return;
  }
  SetNumber(result, g_CameraManager.CreateCamera()->GetID());
}

void F_CameraCreateView(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  RValue_Release(&result);
  RValue_SetReal(&result, -1.0);
  // Four is a minimum, not an exact count, which is why this routine does not go through Start.
  // Arguments after the tenth are ignored.
  if (argc < 4) {
    VM_Error("camera_create_view() - must have at least 4 arguments");
    return;
  }
  // every argument read before the camera is made: one that raises leaves none behind
  const float x = KXGF(args, 0), y = KXGF(args, 1), width = KXGF(args, 2), height = KXGF(args, 3);
  // Each optional argument has its own count test, so a call may stop at any point of the list.
  // With six arguments the angle and target are taken from the call, both speeds become -1 (no
  // limit) and both borders 0.
  const float angle = argc > 4 ? KXGF(args, 4) : 0.0f;
  const int32_t target = argc > 5 ? KXGId(args, 5) : kCameraNoTarget;
  const float speedX = argc > 6 ? KXGF(args, 6) : -1.0f, speedY = argc > 7 ? KXGF(args, 7) : -1.0f;
  const float borderX = argc > 8 ? KXGF(args, 8) : 0.0f, borderY = argc > 9 ? KXGF(args, 9) : 0.0f;
  CCamera* camera = g_CameraManager.CreateCamera();
  camera->viewX = x, camera->viewY = y;
  camera->viewWidth = width, camera->viewHeight = height;
  camera->angle = angle;
  camera->target = target;
  camera->speedX = speedX, camera->speedY = speedY;
  camera->borderX = borderX, camera->borderY = borderY;
  // The fields were assigned directly and nothing marked the camera dirty, so without this call
  // the stored matrices would not match the rectangle and no later dirty check would notice.
  camera->Rebuild();
  SetNumber(result, camera->GetID());
}

void F_CameraDestroy(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  CCamera* camera = Camera(result, "camera_destroy", argc, args, 1);
  if (!camera) return;
  // The manager hands out active as a bare pointer, and camera_get_active reads the id through it.
  // It has to be cleared while the camera still exists, or it would point at a freed one.
  if (g_CameraManager.active == camera) g_CameraManager.active = nullptr;
  g_CameraManager.DestroyCamera(camera->GetID());
}

void F_CameraApply(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  if (CCamera* camera = Camera(result, "camera_apply", argc, args, 1)) camera->Apply();
}

void F_CameraGetActive(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  CCamera* active = g_CameraManager.GetActiveCamera();
  RValue_Release(&result);
  // The -1 here stands for no active camera; the argument count is not looked at.
  SetNumber(result, active ? active->GetID() : -1);
}

void F_CameraGetDefault(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  // The id is looked up instead of being returned directly, so a default whose camera has since
  // been destroyed answers -1 and not a stale id.
  CCamera* camera = g_CameraManager.FindCamera(g_DefaultCameraId);
  RValue_Release(&result);
  SetNumber(result, camera ? camera->GetID() : -1);
}

void F_CameraSetDefault(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  int32_t id = KXGId(args, 0);
  // An id that no camera has leaves the previous default in place.
  if (g_CameraManager.FindCamera(id)) g_DefaultCameraId = id;
}

void F_CameraSetViewMat(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  CCamera* camera = Camera(result, "camera_set_view_mat", argc, args, 2);
  Matrix44 m;
  if (!camera || !ReadMatrix("camera_set_view_mat", args, &m)) return;
  // A pending rectangle change is settled first. If camera_set_view_size had just marked the
  // camera dirty and the flag were still set afterwards, the next camera_get_view_mat would
  // rebuild from the rectangle and lose the matrix given here.
  if (camera->IsViewDirty()) camera->Rebuild();
  camera->SetViewMatrix(m);
}

void F_CameraSetProjMat(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  CCamera* camera = Camera(result, "camera_set_proj_mat", argc, args, 2);
  Matrix44 m;
  if (!camera || !ReadMatrix("camera_set_proj_mat", args, &m)) return;
  // Same order as for the view matrix: a rebuild left pending would later replace this projection,
  // and the stored view it is combined with has to be current.
  if (camera->IsViewDirty()) camera->Rebuild();
  camera->SetProjMatrix(m);
}

void F_CameraSetUpdateScript(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  // The value is handed over as it came, number or method; checking it is left to the setter,
  // which raises for a value that is no hook. The result stays -1 either way. The begin and end
  // routines work the same way.
  if (CCamera* camera = Camera(result, "camera_set_update_script", argc, args, 2)) camera->SetUpdateScript(args[1]);
}

void F_CameraSetBeginScript(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  if (CCamera* camera = Camera(result, "camera_set_begin_script", argc, args, 2)) camera->SetBeginScript(args[1]);
}

void F_CameraSetEndScript(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  if (CCamera* camera = Camera(result, "camera_set_end_script", argc, args, 2)) camera->SetEndScript(args[1]);
}

void F_CameraSetViewPos(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  CCamera* camera = Camera(result, "camera_set_view_pos", argc, args, 3);
  if (!camera) return;
  // both read before either is set, here and below: a throw from the second leaves the view whole
  float first = KXGF(args, 1), second = KXGF(args, 2);
  camera->SetViewX(first);
  camera->SetViewY(second);
  // The setters are plain stores, so the mark is what makes the change reach the matrices. The
  // rebuild waits until something needs them, which lets a position change followed by a size
  // change share one rebuild.
  camera->MarkViewDirty();
}

void F_CameraSetViewSize(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  CCamera* camera = Camera(result, "camera_set_view_size", argc, args, 3);
  if (!camera) return;
  float first = KXGF(args, 1), second = KXGF(args, 2);
  camera->SetViewWidth(first);
  camera->SetViewHeight(second);
  camera->MarkViewDirty();
}

void F_CameraSetViewSpeed(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  CCamera* camera = Camera(result, "camera_set_view_speed", argc, args, 3);
  if (!camera) return;
  // Speed limits how far following may move the camera in one step and is no part of the
  // rectangle, so the matrices stay valid and the camera is not marked dirty. The border routine
  // below leaves the mark out for the same reason.
  float first = KXGF(args, 1), second = KXGF(args, 2);
  camera->SetViewSpeedX(first);
  camera->SetViewSpeedY(second);
}

void F_CameraSetViewBorder(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  CCamera* camera = Camera(result, "camera_set_view_border", argc, args, 3);
  if (!camera) return;
  float first = KXGF(args, 1), second = KXGF(args, 2);
  camera->SetViewBorderX(first);
  camera->SetViewBorderY(second);
}

void F_CameraSetViewAngle(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  CCamera* camera = Camera(result, "camera_set_view_angle", argc, args, 2);
  if (!camera) return;
  // The argument is converted before the store, so one that raises leaves both the angle and the
  // dirty flag as they were.
  camera->SetViewAngle(KXGF(args, 1));
  camera->MarkViewDirty();
}

void F_CameraSetViewTarget(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  // One number covers both kinds of target: 99999 is still taken as an object index, 100000 as an
  // instance id, and -1 means no target.
  if (CCamera* camera = Camera(result, "camera_set_view_target", argc, args, 2)) camera->SetTarget(KXGId(args, 1));
}

void F_CameraGetViewMat(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  CCamera* camera = Camera(result, "camera_get_view_mat", argc, args, 1);
  if (!camera) return;
  // The matrix is read straight from the field, which does not rebuild by itself. This check is
  // what makes a position set just before show up in the answer.
  if (camera->IsViewDirty()) camera->Rebuild();
  Matrix_ReturnArray(result, camera->view);
}

// The matrix Apply sends: y flipped for the back buffer.
void F_CameraGetProjMat(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  CCamera* camera = Camera(result, "camera_get_proj_mat", argc, args, 1);
  if (!camera) return;
  if (camera->IsViewDirty()) camera->Rebuild();
  // The answer depends on the render target in use at the time of the call, and its y direction
  // can differ from the projection stored in the camera.
  Matrix_ReturnArray(result, Camera_DeviceProjection(*camera));
}

// Replaces the -1 from Camera with the hook itself, either a script index or a method. A hook that
// was never set to a script also reads as -1, so the caller cannot tell it from an unknown camera.
void ReturnHook(RValue& result, const RValue* hook) {
  RValue_Release(&result);
  RValue_CopyShared(&result, hook);
}

void F_CameraGetUpdateScript(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  if (CCamera* camera = Camera(result, "camera_get_update_script", argc, args, 1)) ReturnHook(result, camera->GetUpdateScript());
}

void F_CameraGetBeginScript(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  if (CCamera* camera = Camera(result, "camera_get_begin_script", argc, args, 1)) ReturnHook(result, camera->GetBeginScript());
}

void F_CameraGetEndScript(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  if (CCamera* camera = Camera(result, "camera_get_end_script", argc, args, 1)) ReturnHook(result, camera->GetEndScript());
}

// The one-argument getters of a number.
template <float (CCamera::*Field)() const>
void GetField(RValue& result, const char* name, int32_t argc, Args args) {
  // The getter is a template argument, fixed at compile time. Its float is widened to double on
  // return, so a field set to 0.1 comes back as about 0.100000001.
  if (CCamera* camera = Camera(result, name, argc, args, 1)) SetNumber(result, (camera->*Field)());
}

// The built-in table needs a separate function for each name, all with the same signature. The
// macro makes that thin function and supplies the script name, which GetField needs for its error
// message.
#define CAMERA_FIELD_GETTER(routine, name, getter) \
  void routine(RValue& r, CInstance*, CInstance*, int32_t argc, Args a) { GetField<&CCamera::getter>(r, name, argc, a); }
// These read the rectangle and follow settings, which are current even while the camera is dirty,
// so unlike the matrix getters they need no rebuild.
CAMERA_FIELD_GETTER(F_CameraGetViewX, "camera_get_view_x", GetViewX)
CAMERA_FIELD_GETTER(F_CameraGetViewY, "camera_get_view_y", GetViewY)
CAMERA_FIELD_GETTER(F_CameraGetViewWidth, "camera_get_view_width", GetViewWidth)
CAMERA_FIELD_GETTER(F_CameraGetViewHeight, "camera_get_view_height", GetViewHeight)
CAMERA_FIELD_GETTER(F_CameraGetViewSpeedX, "camera_get_view_speed_x", GetViewSpeedX)
CAMERA_FIELD_GETTER(F_CameraGetViewSpeedY, "camera_get_view_speed_y", GetViewSpeedY)
CAMERA_FIELD_GETTER(F_CameraGetViewBorderX, "camera_get_view_border_x", GetViewBorderX)
CAMERA_FIELD_GETTER(F_CameraGetViewBorderY, "camera_get_view_border_y", GetViewBorderY)
CAMERA_FIELD_GETTER(F_CameraGetViewAngle, "camera_get_view_angle", GetViewAngle)
#undef CAMERA_FIELD_GETTER

void F_CameraGetViewTarget(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  // Written out by hand because the target is an int32_t, while GetField accepts getters that
  // return float.
  if (CCamera* camera = Camera(result, "camera_get_view_target", argc, args, 1)) SetNumber(result, camera->GetTarget());
}

// --- views ------------------------------------------------------------------------------

// The view variables by name, found once at registration.
enum ViewVar { VIEW_CAMERA, VIEW_VISIBLE, VIEW_XPORT, VIEW_YPORT, VIEW_WPORT, VIEW_HPORT, VIEW_SURFACE_ID, VIEW_VAR_COUNT };
// Indexed by ViewVar, so the order must follow the enum exactly; swapping two names would make the
// routines read and write the wrong variable.
const char* const kViewVarNames[VIEW_VAR_COUNT] = {"view_camera", "view_visible", "view_xport",     "view_yport",
                                                   "view_wport",  "view_hport",   "view_surface_id"};
// -1 means not looked up yet. A variable added to the enum needs its own -1 here, since a missing
// initialiser would be 0 and pass for an id already found.
int32_t s_ViewVarIds[VIEW_VAR_COUNT] = {-1, -1, -1, -1, -1, -1, -1};

const BuiltinVariableRecord* ViewVariable(ViewVar var) {
  // The lookup by name happens on first use and the id is kept for later calls. While the id is
  // still negative, each call tries again.
  if (s_ViewVarIds[var] < 0) s_ViewVarIds[var] = BuiltinVar_Find(kViewVarNames[var]);
  return BuiltinVar_Get(s_ViewVarIds[var]);
}

template <ViewVar Var>
void F_ViewGet(RValue& result, CInstance* self, CInstance*, int32_t, Args args) {
  const BuiltinVariableRecord* record = ViewVariable(Var);
  // Without a record or a getter the result is left exactly as it came in, which is why the
  // release stands after this test.
  if (!record || !record->getter) return;
  RValue_Release(&result);
  record->getter(self, KXGI32(args, 0), &result);
}

template <ViewVar Var>
void F_ViewSet(RValue&, CInstance* self, CInstance*, int32_t, Args args) {
  const BuiltinVariableRecord* record = ViewVariable(Var);
  // A variable that has no setter is left alone, without an error.
  if (!record || !record->setter) return;
  RValue value;
  // The value goes to the setter as a real whatever the variable holds: view_set_camera(2, 5)
  // calls the setter of view_camera with index 2 and the value 5.0.
  RValue_SetReal(&value, KXGR(args, 1));
  record->setter(self, KXGI32(args, 0), &value);
}

// The number in each row agrees with the count its routine checks or the arguments it reads; for
// camera_create_view it is the minimum of four. The camera names must also match the strings the
// routines pass to their error messages, because nothing ties the two together.
const BuiltinRow kCameraBuiltins[] = {
    {"camera_create", F_CameraCreate, 0},
    {"camera_create_view", F_CameraCreateView, 4},
    {"camera_destroy", F_CameraDestroy, 1},
    {"camera_apply", F_CameraApply, 1},
    {"camera_get_active", F_CameraGetActive, 0},
    {"camera_get_default", F_CameraGetDefault, 0},
    {"camera_set_default", F_CameraSetDefault, 1},
    {"camera_set_view_mat", F_CameraSetViewMat, 2},
    {"camera_set_proj_mat", F_CameraSetProjMat, 2},
    {"camera_set_update_script", F_CameraSetUpdateScript, 2},
    {"camera_set_begin_script", F_CameraSetBeginScript, 2},
    {"camera_set_end_script", F_CameraSetEndScript, 2},
    {"camera_set_view_pos", F_CameraSetViewPos, 3},
    {"camera_set_view_size", F_CameraSetViewSize, 3},
    {"camera_set_view_speed", F_CameraSetViewSpeed, 3},
    {"camera_set_view_border", F_CameraSetViewBorder, 3},
    {"camera_set_view_angle", F_CameraSetViewAngle, 2},
    {"camera_set_view_target", F_CameraSetViewTarget, 2},
    {"camera_get_view_mat", F_CameraGetViewMat, 1},
    {"camera_get_proj_mat", F_CameraGetProjMat, 1},
    {"camera_get_update_script", F_CameraGetUpdateScript, 1},
    {"camera_get_begin_script", F_CameraGetBeginScript, 1},
    {"camera_get_end_script", F_CameraGetEndScript, 1},
    {"camera_get_view_x", F_CameraGetViewX, 1},
    {"camera_get_view_y", F_CameraGetViewY, 1},
    {"camera_get_view_width", F_CameraGetViewWidth, 1},
    {"camera_get_view_height", F_CameraGetViewHeight, 1},
    {"camera_get_view_speed_x", F_CameraGetViewSpeedX, 1},
    {"camera_get_view_speed_y", F_CameraGetViewSpeedY, 1},
    {"camera_get_view_border_x", F_CameraGetViewBorderX, 1},
    {"camera_get_view_border_y", F_CameraGetViewBorderY, 1},
    {"camera_get_view_angle", F_CameraGetViewAngle, 1},
    {"camera_get_view_target", F_CameraGetViewTarget, 1},
    {"view_get_camera", F_ViewGet<VIEW_CAMERA>, 1},
    {"view_get_visible", F_ViewGet<VIEW_VISIBLE>, 1},
    {"view_get_xport", F_ViewGet<VIEW_XPORT>, 1},
    {"view_get_yport", F_ViewGet<VIEW_YPORT>, 1},
    {"view_get_wport", F_ViewGet<VIEW_WPORT>, 1},
    {"view_get_hport", F_ViewGet<VIEW_HPORT>, 1},
    {"view_get_surface_id", F_ViewGet<VIEW_SURFACE_ID>, 1},
    {"view_set_camera", F_ViewSet<VIEW_CAMERA>, 2},
    {"view_set_visible", F_ViewSet<VIEW_VISIBLE>, 2},
    {"view_set_xport", F_ViewSet<VIEW_XPORT>, 2},
    {"view_set_yport", F_ViewSet<VIEW_YPORT>, 2},
    {"view_set_wport", F_ViewSet<VIEW_WPORT>, 2},
    {"view_set_hport", F_ViewSet<VIEW_HPORT>, 2},
    {"view_set_surface_id", F_ViewSet<VIEW_SURFACE_ID>, 2},
};

}  // namespace

// Has to run before scripts can reach these routines by name, as they are local to this source and
// the table is the way to them.
void Camera_RegisterBuiltins() {
  BuiltinTable_AddRows(kCameraBuiltins);
}
