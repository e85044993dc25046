// Code objects, the code table and running a code object.
#include "vm/code_object.h"

#include "platform/memory.h"
#include "platform/run_options.h"
#include "value/error.h"
#include "vm/exec.h"
#include "vm/vm_buffer.h"

namespace {

CCode* s_AllCodes = nullptr;
int32_t s_AllCount = 0;

struct {
  CCode** entries = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
} s_Table;

void BuildFromEntry(CCode* code, uint32_t i, uint32_t indexArgument) {
  CodeEntryRecord entry;
  if (!Code_ReadEntry(i, &entry)) return;
  code->m_name = entry.name;

  VMBuffer* buffer = new VMBuffer();
  buffer->bytecode = entry.bytes;
  buffer->length = entry.length;
  if (entry.hasWords) {
    buffer->localsWord = entry.localsWord;
    buffer->argsWord = entry.argsWord;
  }
  code->m_code = buffer;
  code->m_source = entry.source;

  code->m_localCount = entry.localCount;
  code->m_startOffset = entry.startOffset;
  code->m_argCount = entry.argumentWord & 0x1FFF;
  code->m_flags = (indexArgument & CODE_INDEX_FLAG) | (uint32_t)(entry.argumentWord >> 13);

  if (const uint32_t* record = entry.debugRecord) {
    VMBuffer* debug = new VMBuffer();
    debug->length = (int32_t)(record[0] * 4);
    debug->bytecode = (uint8_t*)(record + 1);
    code->m_debugInfo = debug;
  }
}

// Installed before main: events and the other holders below the interpreter free their code
// objects through it.
[[maybe_unused]] const bool s_DeleterSet = (Code_SetDeleter([](CCode* code) { delete code; }), true);

}  // namespace

CCode::CCode(uint32_t index, int32_t kindArgument) {
  uint32_t i = index & ~CODE_INDEX_FLAG;
  m_index = (int32_t)i;
  const CodeSource& source = Code_Source();
  if (source.native && (int32_t)i < source.nativeCount) {
    m_nativeEntry = &source.native[i];
    m_name = m_nativeEntry->name;
    m_source = "";
  } else if ((int32_t)i < Code_EntryCount()) {
    try {
      BuildFromEntry(this, i, index);
    } catch (...) {
      delete m_code;  // a constructor that throws gets no destructor: free what the reader made
      throw;
    }
  } else {
    m_source = "";
  }
  m_sourceCopy = m_source;
  m_kind = kindArgument + 1;
  m_next = s_AllCodes;
  if (m_next) m_next->m_prev = this;
  s_AllCodes = this;
  ++s_AllCount;
}

// Linked both ways, so that a game of tens of thousands of code objects frees them in linear time.
CCode::~CCode() {
  (m_prev ? m_prev->m_next : s_AllCodes) = m_next;
  if (m_next) m_next->m_prev = m_prev;
  --s_AllCount;
  delete m_code;
  if (m_debugInfo) {
    m_debugInfo->bytecode = nullptr;  // the record belongs to the debug-information file
    delete m_debugInfo;
  }
  RValue_Release(&m_constant);
}

CCode* Code_FirstObject() { return s_AllCodes; }
int32_t Code_ObjectCount() { return s_AllCount; }

int32_t CodeTable_Add(int32_t codeIndex, int32_t kindArgument) {
  if (s_Table.count == s_Table.capacity) {
    int32_t capacity = s_Table.capacity == 0 ? Code_EntryCount() : (3 * s_Table.capacity + 1) / 2;
    if (capacity > s_Table.capacity)
      s_Table.entries = (CCode**)CodeMain_Realloc(s_Table.entries, sizeof(CCode*) * (uint64_t)capacity);
    if (!s_Table.entries || capacity <= s_Table.count) return 0;
    s_Table.capacity = capacity;
  }
  bool haveCode = Code_EntryCount() > 0 || Code_Source().native;
  CCode* code = codeIndex == -1 || !haveCode ? nullptr : new CCode((uint32_t)codeIndex, kindArgument);
  s_Table.entries[s_Table.count] = code;
  return s_Table.count++;
}

CCode* CodeTable_Get(int32_t position) {
  return position >= 0 && position < s_Table.count ? s_Table.entries[position] : nullptr;
}

void CodeTable_Free() {
  for (int32_t i = 0; i < s_Table.count; ++i) delete s_Table.entries[i];
  MemoryManager::Free(s_Table.entries);
  s_Table.entries = nullptr;
  s_Table.count = s_Table.capacity = 0;
}

bool CCode_Run(CInstance* self, CInstance* other, CCode* code, RValue* result, int32_t flag) {
  if (g_CmdOptions.oldExec) return true;  // "-oldexec" switches code execution off
  g_VMErrorSeen = false;
  if (code->m_kind == 1 || code->m_kind == 2) {
    if (code->m_nativeEntry) {
      code->m_nativeEntry->routine(self, other, result, 0, nullptr);
    } else if (code->m_code && code->m_code->length > 0) {
      VM_Execute(code, self, other, result, nullptr, g_CurrentArgCount, g_CurrentArgs, flag, nullptr);
    }
  } else if (code->m_kind == 3) {
    RValue_Assign(result, &code->m_constant);
  }
  return true;
}

bool CCode_RunEvent(CInstance* self, CInstance* other, CCode* code, RValue* result, int32_t flag) {
  return CCode_Run(self, other, code, result, flag);
}

bool CCode_PlanEventRuns(CCode* code, VMRunPlan* plan) {
  if (!code || g_CmdOptions.oldExec || (code->m_kind != 1 && code->m_kind != 2) || code->m_nativeEntry) return false;
  if (!code->m_code || code->m_code->length <= 0) return false;
  return VM_PlanRun(code, 0, plan);
}

void CCode_RunPlannedEvent(const VMRunPlan& plan, CInstance* self, CInstance* other, RValue* result) {
  if (g_CurrentArgCount > 0) {  // the running script's arguments are the event's too: no plan for those
    CCode_RunEvent(self, other, plan.code, result, 0);
    return;
  }
  g_VMErrorSeen = false;
  VM_ExecutePlanned(plan, self, other, result);
}

bool CCode_RunScript(CInstance* self, CInstance* other, CCode* code, RValue* result, int32_t flag) {
  return CCode_Run(self, other, code, result, flag);
}

const char* CCode_GetSource(const CCode* code) { return code->m_source; }
