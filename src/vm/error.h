// The interpreter's side of runtime errors: the report that VM_Error (value/error.h) throws,
// the error struct, the unhandled-exception end and the error display.
#pragma once

#include <string>

#include "value/error.h"
#include "value/rvalue.h"

// Builds the report of where the error happened and throws it (the error struct below).
[[noreturn]] void VM_ReportError(const char* message);

// The error struct of a runtime error: "message", "longMessage", "script", "line" and
// "stacktrace" (an array of texts, newest first), class "KXVLLException".
void KXVLLException_Build(RValue* out, const char* message, const char* longMessage, const char* script, int32_t line,
                          const char* const* entries, int32_t count);
// The message of a thrown value: a string's text or an error struct's "message"; null else.
const char* VM_ErrorMessageOf(const RValue* thrown);

// The last resort for an exception that nothing caught: the handler set with
// exception_unhandled_handler decides the exit status; without one the report is shown and
// the process ends with status 1. With a debugger connected the game waits in its pause
// loop instead and goes on once resumed: the one way it returns.
void VM_ReportUnhandledException(const RValue* thrown);
// Takes the report's place where the process must go on (the fuzz target): the runner goes
// on as after a debugger's pause, and the hook decides when the game ends. Null removes it.
using VMUnhandledHook = void (*)(const RValue* thrown);
void VM_SetUnhandledExceptionHook(VMUnhandledHook hook);
// The error display: the dialog (unless headless or "-noerrors"), the log line
// "ERROR!!! :: <text>", and the game end when abort (or the game's abort option) is set.
void VM_ShowError(const char* text, bool abort);
// Whether a display has ended the game.
extern bool g_ErrorEndedGame;
// Index of the running action of the current event (for the report's action number).
extern int32_t g_RunningAction;
// The shader whose compilation is reported (event type -1).
extern const char* g_ErrorShaderName;

// Where the game stands when an error is reported, for the report's first lines; the
// interpreter alone is in no event, object or room and reports these defaults.
struct VMErrorPlace {
  int32_t eventType = 0;  // an object event's type, or one of the pseudo types below
  int32_t eventNumber = 0;
  const char* eventName = "<undefined>";
  const char* ownerName = "<undefined>";  // the object, or the time line of a moment
  const char* roomName = "<undefined>";   // for room creation code
};
// Pseudo event types of the current event record besides the objects' event types.
constexpr int32_t EVENT_TYPE_TIMELINE = 100000;   // a time line's moment: the number is its step
constexpr int32_t EVENT_TYPE_SHADER = -1;         // shader compilation
constexpr int32_t EVENT_TYPE_ROOM_CREATION = -2;  // a room's creation code
constexpr int32_t EVENT_TYPE_DISPOSE = -3;        // the collector between frames: "dispose" methods

// What the interpreter's error reports and listings ask of the runner, in one record the
// runner installs at start-up (Event_InstallRunnerLink). A null entry gives the answer of an
// interpreter alone: no event, object or room, no game option, no string table, and an error
// that ends no game.
struct VMRunnerLink {
  VMErrorPlace (*errorPlace)() = nullptr;
  bool (*abortOnError)() = nullptr;       // the game's option: every error ends the game
  void (*endGameOnError)() = nullptr;     // an error that aborts ends the game with failure
  void (*resetInput)() = nullptr;         // an error display forgets the keys and buttons held
  std::string (*gameText)(uint32_t index) = nullptr;  // the game's string table; "" outside it
};
void VM_SetRunnerLink(const VMRunnerLink& link);
const VMRunnerLink& VM_GetRunnerLink();

// What scripts read as error_last and error_occurred: the report keeps the text of the
// last error (a string value, undefined before any) and sets the flag.
extern RValue g_ErrorLast;
extern bool g_ErrorOccurred;
