// Layer begin and end scripts: storing them, the collector proxy that keeps object values
// alive while their layer lives, and the instance that layer scripts run by index use.
#include "graphics/camera.h"
#include "instance/instance.h"
#include "instance/object.h"
#include "layer/layer.h"
#include "layer/layer_internal.h"
#include "value/args.h"
#include "value/gc.h"
#include "value/object_container.h"
#include "value/variables.h"

CInstance* g_LayerScriptInstance = nullptr;

namespace {

// A method, or a number or bool that names a script (0 or more), needs the script instance.
bool NeedsScriptInstance(const RValue* value) {
  if (RValue_Kind(value) == VALUE_OBJECT) return true;  // only methods pass the check
  return KXGI32(const_cast<RValue*>(value), 0) >= 0;
}

void Store(CLayer* layer, RValue* slot, const RValue* value, const char* builtinName) {
  if (!layer || !CheckScriptReference(*value, builtinName)) return;
  if (RValue_Kind(value) == VALUE_OBJECT && !layer->proxy) layer->proxy = new Layer_GCProxy(layer);
  {
    OwnerStackScope owner(layer->proxy);
    RValue_Assign(slot, value);
  }
  if (NeedsScriptInstance(slot)) Layer_EnsureScriptInstance();
}

}  // namespace

Layer_GCProxy::Layer_GCProxy(CLayer* layer) : KXObjectBase(0, VALUE_UNSET), m_layer(layer) {
  KXObjectBase_Enlist(this, GC_CurrentGeneration());
  m_objectKind = OBJECT_KIND_CONTAINER;
  GlobalRoots_Add(this);
}

Layer_GCProxy::~Layer_GCProxy() {
  if (m_layer) m_layer->proxy = nullptr;
}

bool Layer_GCProxy::GCMark(uint32_t* bitmap, int32_t capacity) {
  if (!KXObjectBase::GCMark(bitmap, capacity)) return false;
  if (m_layer) {
    GC_MarkRValue(&m_layer->scriptBegin);
    GC_MarkRValue(&m_layer->scriptEnd);
  }
  return true;
}

void Layer_DetachProxy(CLayer* layer) {
  if (!layer->proxy) return;
  layer->proxy->m_layer = nullptr;
  GlobalRoots_Remove(layer->proxy);  // the collector frees it
  layer->proxy = nullptr;
}

void Layer_SetBeginScript(CLayer* layer, const RValue* value) {
  Store(layer, layer ? &layer->scriptBegin : nullptr, value, "layer_script_begin");
}

void Layer_SetEndScript(CLayer* layer, const RValue* value) {
  Store(layer, layer ? &layer->scriptEnd : nullptr, value, "layer_script_end");
}

void Layer_EnsureScriptInstance() {
  if (g_LayerScriptInstance) return;
  g_LayerScriptInstance = CInstance_New(0, Object_InternalIndex(), false, 0.0f, 0.0f);
  GlobalRoots_Add(g_LayerScriptInstance);
}

// Deleted now, as the runner's other scratch instances are: left to the collector it could
// outlive its object's definition.
void Layer_DropScriptInstance() {
  CInstance* instance = g_LayerScriptInstance;
  if (!instance) return;
  g_LayerScriptInstance = nullptr;
  GlobalRoots_Remove(instance);
  delete instance;
}
