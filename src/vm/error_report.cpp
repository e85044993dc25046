// Error reports: the error console, the error display (dialog, log line, game end) and the
// report of an exception that nothing caught, which ends the process.
#include "vm/error_report.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lang/js_conversions.h"
#include "lang/js_exception.h"
#include "platform/host_hooks.h"
#include "platform/memory.h"
#include "platform/run_options.h"
#include "value/array.h"
#include "value/conversions.h"
#include "value/object.h"
#include "value/variables.h"
#include "vm/call.h"
#include "vm/debug_link.h"
#include "vm/error.h"

// Shows errors to the user and ends the game or the process. VM_ReportUnhandledException tries the
// installed hook first, then the script's handler; failing both, it gathers the report in a
// TErrStreamConsole and hands the text to VM_ShowError. That routine picks the debugger, the
// dialog or only the log, and tells back through s_DebuggerTookError whether the game may go on.
// g_ErrorEndedGame makes a game end happen once.
bool g_ErrorEndedGame = false;

namespace {

const char* const kTag = "Files/Code/VM_Exec";
constexpr int32_t kInitialCapacity = 102400;
constexpr int32_t kPieceBytes = 16384;

// The dialog's text: a rule, then every line ended by "\r\n" and tabs as 7 blanks.
std::string DialogText(const char* text) {
  std::string out = "\r\n" + std::string(43, '_') + "\r\n";
  for (const char* p = text; *p; ++p) {
    if (*p == '\r' || *p == '\n') {
      // "\r\n" or "\n\r" counts as one line end, while "\n\n" stays two. At the end of the text
      // p[1] is the terminating zero, so nothing is skipped.
      if ((p[1] == '\r' || p[1] == '\n') && p[1] != p[0]) ++p;
      out += "\r\n";
    } else if (*p == '\t') {
      out += "       ";
    } else {
      out += *p;
    }
  }
  // Text that already ends a line gets no second line end, and empty text ends with the rule's
  // own.
  if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) out += "\r\n";
  return out;
}

// True when the game must abort.
bool ErrorDialog(const char* text, bool allowIgnore) { return ShowErrorForm(DialogText(text).c_str(), allowIgnore); }

}  // namespace

void ErrorForm_Create() {}

TErrStreamConsole::TErrStreamConsole()
    : m_text((char*)MemoryManager::Alloc(kInitialCapacity, kTag, __LINE__, false)), m_capacity(kInitialCapacity), m_length(0) {
  // Makes the text a valid empty string before the first output.
  m_text[0] = 0;
}

TErrStreamConsole::~TErrStreamConsole() { MemoryManager::Free(m_text); }

void TErrStreamConsole::OutputV(const char* format, va_list args) {
  char piece[kPieceBytes];
  vsnprintf(piece, sizeof piece, format, args);
  // The length is measured because vsnprintf returns the uncut length, which can exceed what piece
  // holds.
  int32_t n = (int32_t)strlen(piece);
  // The 2 leaves room for the terminating zero and one spare byte. With capacity 102400, length
  // 102000 and a piece of 500, the sum 102502 makes the buffer grow to 500 + 102400 + 1024 =
  // 103924.
  if (m_length + n + 2 >= m_capacity) {
    m_capacity = n + m_capacity + 1024;
    m_text = (char*)MemoryManager::Realloc(m_text, (uint64_t)m_capacity, kTag, __LINE__);
  }
  memcpy(m_text + m_length, piece, (size_t)n + 1);
  m_length += n;
}

namespace {
bool s_DebuggerTookError = false;  // the last display waited in the debugger instead
}  // namespace

void VM_ShowError(const char* text, bool abort) {
  // Cleared before the early return, so that an earlier display's answer cannot keep the process
  // alive.
  s_DebuggerTookError = false;
  if (g_ErrorEndedGame) return;
  const VMRunnerLink& runner = VM_GetRunnerLink();
  abort = abort || (runner.abortOnError && runner.abortOnError());
  if (VM_DebuggerConnected()) {
    // The game holds in the debugger's pause loop with the error to show, then goes on.
    VM_SetDebuggerErrorText(DialogText(text).c_str());
    // An older step request must not stop the game again after the pause. The loop below also
    // drops a step asked for during the wait and keeps waiting until another answer comes or the
    // debugger disconnects.
    VM_ClearStep();
    const VMDebuggerLink& link = VM_GetDebuggerLink();
    if (link.pause) link.pause();
    while (link.waitWhilePaused && link.waitWhilePaused() == 1 && VM_DebuggerConnected()) VM_ClearStep();
    VM_SetDebuggerErrorText(nullptr);
    s_DebuggerTookError = true;
    // With a debugger the game goes on even if the caller or the game's option asked for the end.
    abort = false;
  } else if (!g_CmdOptions.headless && !g_CmdOptions.noErrors) {
    // The choice to ignore is offered only when the end is not already decided.
    bool aborts = ErrorDialog(text, !abort);
    abort = abort || aborts;
  }
  if (runner.resetInput) runner.resetInput();
  RValue_Release(&g_ErrorLast);
  RValue_InitString(&g_ErrorLast, text);
  g_ErrorOccurred = true;
  // Quiet mode drops only this log line; the stored text and the flag are set regardless.
  if (!g_VMErrorQuiet) g_pReleaseConsole->Output("ERROR!!! :: %s\n", text);
  if (abort) {
    // Set before the calls below, so that an error shown while the game is ending returns at the
    // top.
    g_ErrorEndedGame = true;
    Host_AfterAbort();
    if (runner.endGameOnError) runner.endGameOnError();
  }
}

namespace {

// An error struct is printed as its long message between two rules, then one trace entry per line.
// Other thrown values are printed as their string conversion.
void AppendReport(TErrStreamConsole* report, const RValue* thrown) {
  if (RValue_Kind(thrown) == VALUE_OBJECT && thrown->obj && thrown->obj->m_className &&
      strcmp(thrown->obj->m_className, "KXVLLException") == 0) {
    std::string rule(92, '#');
    RValue* longMessage = KXObjectBase_FindProperty(thrown->obj, "longMessage");
    report->Output("%s\n", rule.c_str());
    report->Output("%s", longMessage && RValue_Text(longMessage) ? RValue_Text(longMessage) : "");
    report->Output("%s\n", rule.c_str());
    RValue* trace = KXObjectBase_FindProperty(thrown->obj, "stacktrace");
    if (trace && RValue_Kind(trace) == VALUE_ARRAY && trace->arr) {
      for (int32_t i = 0; i < trace->arr->m_length; ++i) {
        const char* entry = RValue_Text(&trace->arr->m_items[i]);
        report->Output("%s\n", entry ? entry : "");
      }
    }
    return;
  }
  RValue text;
  RValue_SetUnset(&text);
  JS_ToString(&text, thrown);
  report->Output("%s\n", RValue_Text(&text) ? RValue_Text(&text) : "");
  // A text still unset received nothing from the conversion, so there is nothing to release.
  if (RValue_Kind(&text) != VALUE_UNSET) RValue_Release(&text);
}

}  // namespace

namespace {
VMUnhandledHook s_UnhandledHook = nullptr;
}  // namespace

void VM_SetUnhandledExceptionHook(VMUnhandledHook hook) { s_UnhandledHook = hook; }

void VM_ReportUnhandledException(const RValue* thrown) {
  // The hook replaces both the script handler and the report, and control goes back to the caller.
  if (s_UnhandledHook) {
    s_UnhandledHook(thrown);
    return;
  }
  RValue value;
  RValue_SetUndefined(&value);
  // A null thrown leaves the value undefined, which the handler or the report then receives.
  if (thrown) RValue_CopyShared(&value, thrown);
  if (RValue_IsCallable(&JS_UnhandledHandler)) {
    RValue result;
    RValue_SetReal(&result, 1.0);
    RValue handler = JS_UnhandledHandler;
    try {
      Method_Call((CInstance*)GlobalObject, (CInstance*)GlobalObject, &result, 1, &handler, &value);
    } catch (const KXVLLException&) {  // a failing handler ends the process as a report would
      RValue_SetReal(&result, 1.0);
    }
    // The handler's result becomes the exit status, so a returned 3 ends the process with 3; a
    // caught failure gives 1. Log lines for errors in this conversion are silenced.
    int32_t status;
    {
      VMErrorQuietScope quiet;
      status = RValue_AsI32(&result);
    }
    g_VMErrorQuiet = true;  // nothing more is reported on the way out
    fflush(stdout);
    exit(status);
  }
  TErrStreamConsole report;
  AppendReport(&report, &value);
  VM_ShowError(report.Text(), true);
  // The game was resumed from the debugger, so the process must not exit.
  if (s_DebuggerTookError) return;
  fflush(stdout);
  exit(1);
}
