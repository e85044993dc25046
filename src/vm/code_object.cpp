// Code objects, the code table and running a code object.
#include "vm/code_object.h"

#include "platform/memory.h"
#include "platform/run_options.h"
#include "value/error.h"
#include "value/variables.h"
#include "vm/exec.h"
#include "vm/vm_buffer.h"
#include "vm/vm_internal.h"

// One struct literal's names as last made at its call: the names held, and their ids in the
// names table of that generation.
struct CodeLiteral {
  uint32_t generation;
  int32_t count;
  RefCountedString** names;
  int32_t* ids;
};

// The literals of a code object by instruction index, each made at its first run.
struct CodeLiteralSites {
  int32_t count;
  CodeLiteral** literals;
};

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

const char* const kTag = "Files/Code/Code";

void Literal_Free(CodeLiteral* literal) {
  if (!literal) return;
  for (int32_t i = 0; i < literal->count; ++i) VM_ReleaseString(literal->names[i]);
  MemoryManager::Free(literal->names);
  MemoryManager::Free(literal->ids);
  MemoryManager::Free(literal);
}

void LiteralSites_Free(CodeLiteralSites* sites) {
  if (!sites) return;
  for (int32_t i = 0; i < sites->count; ++i) Literal_Free(sites->literals[i]);
  MemoryManager::Free(sites->literals);
  MemoryManager::Free(sites);
}

// Whether the literal kept was made from these names (argc entries, names and values by turns)
// in the names table as it stands.
bool Literal_Matches(const CodeLiteral* literal, const RValue* args, int32_t argc) {
  if (!literal || literal->count != argc / 2 || literal->generation != VariableNames_Generation()) return false;
  for (int32_t i = 0; i < literal->count; ++i)
    if (RValue_Kind(&args[2 * i]) != VALUE_STRING || args[2 * i].str != literal->names[i]) return false;
  return true;
}

// Fills the literal, made empty for argc arguments, with their names and ids; false when a name
// is no string or has no id (what it holds by then is freed with it).
bool Literal_Fill(CodeLiteral* literal, const RValue* args, int32_t argc) {
  for (int32_t count = argc / 2; literal->count < count; ++literal->count) {
    const RValue& name = args[2 * literal->count];
    if (RValue_Kind(&name) != VALUE_STRING || !name.str || !name.str->text) return false;
    int32_t id = VariableId_FindOrAdd(nullptr, name.str->text);
    if (id < 0) return false;
    ++name.str->refCount;
    literal->names[literal->count] = name.str;
    literal->ids[literal->count] = id;
  }
  return true;
}

}  // namespace

const int32_t* CCode_LiteralIds(const RValue* args, int32_t argc) {
  if (argc < 2) return nullptr;  // an empty literal, the common {}, leaves before any set-up
  const VMExec* e = g_VMCurrent;
  CCode* code = e ? e->code : nullptr;
  const VMBuffer* buffer = e ? e->buffer : nullptr;
  if (!code || !buffer || !buffer->pcMap || e->instrPos < 0 || e->instrPos >= buffer->length || e->instrPos % 4)
    return nullptr;
  int32_t index = buffer->pcMap[e->instrPos / 4];
  if (!code->m_literalSites) {
    int32_t count = buffer->pcMap[buffer->length / 4];  // the end's entry: the instruction count
    CodeLiteralSites* sites = (CodeLiteralSites*)MemoryManager::Alloc(sizeof(CodeLiteralSites), kTag, __LINE__, true);
    sites->count = count;
    sites->literals = (CodeLiteral**)MemoryManager::Alloc(sizeof(CodeLiteral*) * (uint64_t)count, kTag, __LINE__, true);
    code->m_literalSites = sites;
  }
  CodeLiteralSites* sites = code->m_literalSites;
  if (index < 0 || index >= sites->count) return nullptr;
  CodeLiteral*& literal = sites->literals[index];
  if (Literal_Matches(literal, args, argc)) return literal->ids;
  Literal_Free(literal);
  // kept before it is filled: one the names table refuses partway stays, and never matches
  int32_t count = argc / 2;
  literal = (CodeLiteral*)MemoryManager::Alloc(sizeof(CodeLiteral), kTag, __LINE__, true);
  literal->generation = VariableNames_Generation();
  literal->names = (RefCountedString**)MemoryManager::Alloc(sizeof(RefCountedString*) * (uint64_t)count, kTag, __LINE__, true);
  literal->ids = (int32_t*)MemoryManager::Alloc(sizeof(int32_t) * (uint64_t)count, kTag, __LINE__, true);
  return Literal_Fill(literal, args, argc) ? literal->ids : nullptr;
}

namespace {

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
  LiteralSites_Free(m_literalSites);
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
