// Code objects: the bytecode of one code entry of the game data with its name, argument and
// local counts and flags; the code table that rooms index; running a code object.
//
// Invariants: a code object's bytecode lies inside the loaded game image (its entry is read
// through Code_ReadEntry); every live code object is on the list of all code objects.
#pragma once

#include <cstdint>

#include "value/code.h"
#include "value/rvalue.h"

struct VMBuffer;
struct CodeLiteralSites;
struct VMRunPlan;
class CInstance;
class KXObjectBase;

class CCode {
 public:
  CCode(uint32_t index, int32_t kindArgument);
  virtual ~CCode();
  CCode(const CCode&) = delete;  // a copy would unlink the original's neighbours
  CCode& operator=(const CCode&) = delete;

  CCode* m_next = nullptr;  // the list of all code objects, newest first
  CCode* m_prev = nullptr;
  int32_t m_kind = 1;
  const char* m_source = nullptr;
  RValue m_constant = {{0}, 0, VALUE_REAL};
  VMBuffer* m_code = nullptr;
  VMBuffer* m_debugInfo = nullptr;
  const char* m_sourceCopy = nullptr;
  const char* m_name = nullptr;
  int32_t m_index = 0;
  const NativeCodeEntry* m_nativeEntry = nullptr;
  int32_t m_startOffset = 0;
  int32_t m_localCount = 0;
  int32_t m_argCount = 0;
  uint32_t m_flags = 0;
  KXObjectBase* m_methodPrototype = nullptr;
  CodeLiteralSites* m_literalSites = nullptr;  // the member ids of its struct literals, by call
};

CCode* Code_FirstObject();  // the newest code object
int32_t Code_ObjectCount();

int32_t CodeTable_Add(int32_t codeIndex, int32_t kindArgument);
CCode* CodeTable_Get(int32_t position);
void CodeTable_Free();  // deletes the table's code objects

bool CCode_Run(CInstance* self, CInstance* other, CCode* code, RValue* result, int32_t flag);
bool CCode_RunEvent(CInstance* self, CInstance* other, CCode* code, RValue* result, int32_t flag);
// Runs of code as an event, planned once for many (an event for a list of instances): false
// when the code is not bytecode the interpreter runs, for which CCode_RunEvent is the way.
bool CCode_PlanEventRuns(CCode* code, VMRunPlan* plan);
// CCode_RunEvent(self, other, plan.code, result, 0), by the plan.
void CCode_RunPlannedEvent(const VMRunPlan& plan, CInstance* self, CInstance* other, RValue* result);
bool CCode_RunScript(CInstance* self, CInstance* other, CCode* code, RValue* result, int32_t flag);
const char* CCode_GetSource(const CCode* code);

// The member ids of a struct literal's names (args holds argc entries, a name and its value by
// turns) made by the running code's call instruction: found by name once per call instruction
// of a code object, and again only when the names differ (the kept names are held, so an equal
// pointer is the same text) or the names table changed. Null when no running call can be told
// or a name is no string: the caller finds the ids by name.
const int32_t* CCode_LiteralIds(const RValue* args, int32_t argc);
