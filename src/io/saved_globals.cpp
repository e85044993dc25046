// The global variables of a saved game: their count, each value, then the set-flag table.
#include "io/saved_globals.h"

#include "buffer/buffer.h"
#include "buffer/stored_value.h"
#include "platform/memory.h"
#include "value/conversions.h"
#include "value/error.h"
#include "value/object.h"
#include "value/variables.h"

namespace {

const char* const kSaveTag = "Files/Code/Variable_BuiltIn";

void WriteI32(IBuffer* buffer, int32_t v) {
  RValue r;
  RValue_SetInt32(&r, v);
  buffer->Write(BUFFER_S32, &r);
}

bool ReadI32(IBuffer* buffer, int32_t* out) {
  RValue r;
  // Set first so that the release below meets a valid value even when the read fails.
  RValue_SetUndefined(&r);
  bool ok = buffer->Read(BUFFER_S32, &r) == BUFFER_OK;
  *out = ok ? RValue_AsI32(&r) : 0;
  RValue_Release(&r);
  return ok;
}

// Null while there is no global object: saving then writes undefined and applying skips the value.
RValue* GlobalCell(int32_t i) { return GlobalObject ? KXObjectBase_GetCell(GlobalObject, VARID_NAMED_BASE + i) : nullptr; }

}  // namespace

// count rises only after a value has been read whole, so a read that fails on the fifth leaves
// four to release.
SavedGlobals::~SavedGlobals() {
  for (int32_t i = 0; i < count; ++i) RValue_Release(&values[i]);
  MemoryManager::Free(values);
  MemoryManager::Free(setFlags);
}

bool GlobalVars_Read(IBuffer* buffer, SavedGlobals* saved) {
  int32_t savedCount;
  if (!ReadI32(buffer, &savedCount)) return false;
  int32_t n = VariableNames_GlobalCount();
  // Values are stored by position, without names, so they can be matched to globals only when both
  // counts agree.
  if (savedCount != n) {
    VM_Error("Save game format has changed");
    return false;  // quiet mode: the values that follow are another game's
  }
  // Every stored value takes at least four bytes.
  if (n > (buffer->m_size - buffer->m_position) / 4) return false;
  saved->values = (RValue*)MemoryManager::Alloc(sizeof(RValue) * (uint64_t)(n > 0 ? n : 1), kSaveTag, __LINE__, true);
  for (; saved->count < n; ++saved->count) {
    RValue* v = &saved->values[saved->count];
    RValue_SetUndefined(v);
    if (!RValue_ReadFromBuffer(v, buffer)) return false;
  }
  int32_t m;
  if (!ReadI32(buffer, &m)) return false;
  // Each entry takes four bytes, so a count beyond what remains is damage.
  if (m < 0 || m > (buffer->m_size - buffer->m_position) / 4) return false;
  saved->setFlags = (uint8_t*)MemoryManager::Alloc((uint64_t)(m > 0 ? m : 1), kSaveTag, __LINE__, true);
  for (; saved->setFlagCount < m; ++saved->setFlagCount) {
    RValue r;
    RValue_SetUndefined(&r);
    if (buffer->Read(BUFFER_S32, &r) != BUFFER_OK) return false;
    saved->setFlags[saved->setFlagCount] = RValue_AsReal(&r) > 0.5 ? 1 : 0;
  }
  return true;
}

// Expects a record that GlobalVars_Read filled whole, since nothing is checked here. The
// assignments run with the global object pushed on the owner stack, and the pop must match that
// push. The table takes its saved length before the flags are set. The record stays unchanged, and
// its destructor still releases its values.
void GlobalVars_Apply(const SavedGlobals& saved) {
  OwnerStack_Push(GlobalObject);
  for (int32_t i = 0; i < saved.count; ++i)
    if (RValue* cell = GlobalCell(i)) RValue_Assign(cell, &saved.values[i]);
  OwnerStack_Pop(1);
  VariableSetFlags_Resize(saved.setFlagCount);
  for (int32_t i = 0; i < saved.setFlagCount; ++i) VariableSetFlags_SetAt(i, saved.setFlags[i] != 0);
}

bool GlobalVars_Save(IBuffer* buffer) {
  int32_t n = VariableNames_GlobalCount();
  WriteI32(buffer, n);
  RValue undefined;
  RValue_SetUndefined(&undefined);
  for (int32_t i = 0; i < n; ++i) {
    // A global without a cell is stored as undefined, not left out, so the values still number n
    // and the flag count follows where GlobalVars_Read looks for it.
    const RValue* cell = GlobalCell(i);
    if (!RValue_WriteToBufferAt(cell ? cell : &undefined, buffer, {nullptr, -1, VARID_NAMED_BASE + i})) return false;
  }
  int32_t m = VariableSetFlags_Length();
  WriteI32(buffer, m);
  for (int32_t i = 0; i < m; ++i) WriteI32(buffer, VariableSetFlags_GetAt(i) ? 1 : 0);
  return true;
}

bool GlobalVars_Load(IBuffer* buffer) {
  // Being local, the record frees what was read on either return, including a section that stopped
  // halfway.
  SavedGlobals saved;
  if (!GlobalVars_Read(buffer, &saved)) return false;
  GlobalVars_Apply(saved);
  return true;
}
