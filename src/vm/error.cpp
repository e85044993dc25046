// The runtime error routine: formats the message, builds the report of where it happened
// (the running event, timeline moment or room creation code, and the script call stack)
// and throws it as a script exception whose value is the error struct.
#include "vm/error.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lang/js_call.h"
#include "lang/js_property.h"
#include "value/gc.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "value/array.h"
#include "value/object.h"
#include "vm/code_object.h"
#include "vm/debug_info.h"
#include "vm/error_report.h"
#include "vm/vm_internal.h"

// Builds and throws the exception for a runtime error. VM_ReportError walks the runs from
// g_VMCurrent outward, and the script frames inside each, turning code positions into names, lines
// and source text through Locate. Header adds where the game stands, as told by the link the
// runner installed, and KXVLLException_Build packs it all into the thrown struct. The walk must
// come before Header because it can still change the action number.
RValue g_ErrorLast = {{0}, 0, VALUE_UNDEFINED};
bool g_ErrorOccurred = false;
int32_t g_RunningAction = 0;

namespace {

// Linking the interpreter is what gives errors their report.
[[maybe_unused]] const bool s_ReporterInstalled = (VM_SetErrorReporter(VM_ReportError), true);

}  // namespace

namespace {

constexpr const char* kObjectPrefix = "vll_Object_";

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  // A piece holds at most 16383 characters, and this also bounds the header text that
  // VM_ReportError passes through here.
  char piece[16384];  // a longer piece is cut, as the error console cuts it
  va_list args;
  va_start(args, format);
  vsnprintf(piece, sizeof piece, format, args);
  va_end(args);
  return piece;
}

// The action number an object's code name ends with ("vll_Object_obj_Step_0" -> 0).
bool ActionFromName(const char* name, int32_t* action) {
  // On false, *action keeps its old value, so callers can pass their current number and ignore the
  // result.
  if (!name || strncmp(name, kObjectPrefix, strlen(kObjectPrefix)) != 0) return false;
  size_t n = strlen(name), k = n;
  while (k > 0 && name[k - 1] >= '0' && name[k - 1] <= '9') --k;
  // A name without trailing digits has no action number.
  if (k == n) return false;
  *action = (int32_t)strtol(name + k, nullptr, 10);
  return true;
}

struct Where {
  int32_t line = -1;
  std::string file;  // the "#line" name of that line, empty when none
  std::string text;  // the source line
  // True when the code has a position table, even if no entry matched and line stayed -1.
  bool lines = false;
};

Where Locate(CCode* code, int32_t position) {
  Where w;
  if (!code || !code->m_debugInfo) return w;
  w.lines = true;
  const DebugInfoEntry* entry = DebugInfo_FindEntry(code->m_debugInfo, position);
  char* file = nullptr;
  // The file name arrives as a new copy owned by this function, so it is freed below once w.file
  // holds the text.
  w.line = DebugInfo_GetLine(entry, CCode_GetSource(code), &file);
  if (file) w.file = file;
  MemoryManager::Free(file);
  // The line's text lives in a buffer shared between calls; copying it into w.text keeps it when
  // the next Locate overwrites that buffer.
  w.text = DebugInfo_GetSourceLine(entry, CCode_GetSource(code));
  return w;
}

// The result may point into file, so it is valid only while that string lives unchanged.
const char* NameOr(const std::string& file, const char* name) { return !file.empty() ? file.c_str() : name ? name : ""; }

VMRunnerLink s_Link;

std::string Header(const char* message, int32_t action) {
  char header[32768];
  // Without a runner the place has event type 0 and "<undefined>" names, which selects the object
  // layout in the default case.
  VMErrorPlace place = s_Link.errorPlace ? s_Link.errorPlace() : VMErrorPlace();
  switch (place.eventType) {
    case EVENT_TYPE_TIMELINE:
      snprintf(header, sizeof header, "%sERROR in\naction number %d\nat time step%d\nof time line %s:\n\n\n%s", "", action,
               place.eventNumber, place.ownerName, message);
      break;
    case EVENT_TYPE_SHADER:
      snprintf(header, sizeof header, "%s%s\n\n\n%s\n", "FATAL ERROR in Vertex Shader compilation\n\nShaderName: ",
               g_ErrorShaderName ? g_ErrorShaderName : "", message);
      break;
    case EVENT_TYPE_ROOM_CREATION:
      snprintf(header, sizeof header, "%sFATAL ERROR in Room Creation Code for room %s\n\n\n%s\n", "", place.roomName,
               message);
      break;
    default:
      snprintf(header, sizeof header, "%sERROR in\naction number %d\nof %s\nfor object %s:\n\n\n%s", "", action,
               place.eventName, place.ownerName, message);
      break;
  }
  return header;
}

}  // namespace

const char* g_ErrorShaderName = nullptr;

void VM_SetRunnerLink(const VMRunnerLink& link) { s_Link = link; }
const VMRunnerLink& VM_GetRunnerLink() { return s_Link; }

void VM_ReportError(const char* message) {
  VMExec* r = g_VMCurrent;
  // The running action is a zero-based index, shown from 1. A number found in a "#line" name
  // replaces it as it stands, without adding 1.
  int32_t action = g_RunningAction + 1;
  Where here;
  if (r) {
    // A wrong marker means the distances to the other frames cannot be followed, so the process
    // stops instead of building a report from them.
    if (r->frame && r->frame->marker != VM_FRAME_MARKER) {
      g_pReleaseConsole->Output("FATAL: script call frame is corrupt\n");
      abort();
    }
    here = Locate(r->code, r->instrPos);
    if (!here.file.empty()) ActionFromName(here.file.c_str(), &action);
  }
  std::vector<std::string> entries;
  // Entries run from newest to oldest: for each run its own position first, then its script
  // callers.
  for (VMExec* e = r; e; e = e->older) {
    Where w = e == r ? here : Locate(e->code, e->instrPos);
    entries.push_back(Format("%s (line %d)", NameOr(w.file, VM_CodeName(e->code)), w.line));
    VMCallFrame* f = e->frame;
    for (int32_t d = e->depth; f && d > 0; --d) {
      if (f->marker != VM_FRAME_MARKER) abort();
      // The return position may already have an entry for the next statement. For a call at 20
      // that returns to 28, searching from 27 still finds the call's entry.
      Where c = Locate(f->callerCode, f->returnPc - 1);  // the call instruction's own line
      if (c.lines) {
        entries.push_back(Format("%s (line %d) - %s", NameOr(c.file, VM_CodeName(f->callerCode)), c.line, c.text.c_str()));
        // Each matching caller overwrites the number, so the outermost one decides the action in
        // the header.
        ActionFromName(c.file.c_str(), &action);
      } else {
        entries.push_back(Format("%s", VM_CodeName(f->callerCode) ? VM_CodeName(f->callerCode) : ""));
      }
      f = f->callerFrameDistance < 0 ? nullptr : (VMCallFrame*)e->At(f->callerFrameDistance);
    }
  }
  std::string header = Header(message ? message : "", action);
  std::string longMessage = Format("%s\n", header.c_str());
  if (r) {
    if (here.lines)
      longMessage += Format(" at %s (line %d) - %s\n", NameOr(here.file, VM_CodeName(r->code)), here.line, here.text.c_str());
    else
      longMessage += Format("at %s\n", VM_CodeName(r->code) ? VM_CodeName(r->code) : "");
  }
  // The "#line" name comes first, then the code unit's name, then "unknown" when there is no run
  // or no name.
  const char* script = !here.file.empty() ? here.file.c_str() : r && VM_CodeName(r->code) ? VM_CodeName(r->code) : "unknown";
  std::vector<const char*> texts;
  // These pointers borrow the characters of entries, which must not change until
  // KXVLLException_Build has used them.
  for (const std::string& s : entries) texts.push_back(s.c_str());
  RValue value;
  KXVLLException_Build(&value, message ? message : "", longMessage.c_str(), script, here.lines ? here.line : 0, texts.data(),
                       (int32_t)texts.size());
  KXVLLException error(value);
  // Nothing after the throw would run, so the local value is given back first.
  RValue_Release(&value);
  throw error;
}

namespace {

// Returns the "longMessage" of self, or "" when self is null or that property is missing or has no
// text.
void ErrorToString(RValue& result, CInstance* self, CInstance*, int32_t, RValue*) {
  KXObjectBase* o = (KXObjectBase*)self;
  RValue* text = o ? KXObjectBase_FindProperty(o, "longMessage") : nullptr;
  RValue_Release(&result);
  RValue_InitString(&result, text && RValue_Text(text) ? RValue_Text(text) : "");
}

// A new prototype per error value, as the error values are independent of each other.
KXObjectBase* NewErrorPrototype() {
  KXObjectBase* p = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_PLAIN, false);
  // The brackets keep this name different from the error struct's own class name, which the
  // unhandled-exception report compares exactly.
  p->m_className = "[[KXVLLException]]";
  p->m_flags |= OBJFLAG_EXTENSIBLE;
  JS_SetDefaultHooks(p);
  KXObjectBase_AddObject(p, "toString", JS_NewBuiltinFunction(ErrorToString, 0, false), 6);
  return p;
}

}  // namespace

void KXVLLException_Build(RValue* out, const char* message, const char* longMessage, const char* script, int32_t line,
                          const char* const* entries, int32_t count) {
  KXObjectBase* o = JS_NewPlainObject();
  o->m_className = "KXVLLException";
  o->m_prototype = NewErrorPrototype();
  // The prototype is stored straight into the field, so the collector has to be told of the new
  // reference.
  GC_WriteBarrier(o, o->m_prototype);
  KXObjectBase_AddString(o, "message", message, 0);
  KXObjectBase_AddString(o, "longMessage", longMessage, 0);
  KXObjectBase_AddString(o, "script", script, 0);
  KXObjectBase_AddReal(o, "line", line, 0);
  RefDynamicArrayOfRValue* trace = RefArray_New();
  // The length is set first so that the items written below exist.
  RefArray_SetLength(trace, count);
  for (int32_t i = 0; i < count; ++i) RValue_InitString(&trace->m_items[i], entries[i]);
  RValue stack;
  RValue_SetArray(&stack, trace);
  KXObjectBase_AddRValue(o, "stacktrace", &stack, 0);
  RValue_Release(&stack);
  *out = JS_ObjectValue(o);
}

// Objects are judged by having a "message" property, not by class, so a struct thrown by a script
// can supply one too.
const char* VM_ErrorMessageOf(const RValue* thrown) {
  if (RValue_Kind(thrown) == VALUE_STRING) return RValue_Text(thrown);
  if (RValue_Kind(thrown) != VALUE_OBJECT || !thrown->obj) return nullptr;
  RValue* message = KXObjectBase_FindProperty(thrown->obj, "message");
  return message ? RValue_Text(message) : nullptr;
}

