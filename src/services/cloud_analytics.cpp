/*
 * Script calls for cloud saves and analytics pass through here to the platform's hooks, and
 * replies are turned into maps for the script's event. The hooks are called without arguments, so
 * what a script supplies is only checked or read. The save and synchronise calls answer with
 * AsyncRequest_NextId, taken after the hook has run. CloudFuncAsync works from the request alone:
 * it splits the reply into description and data, and the status decides which texts enter the map.
 */
#include "services/cloud_analytics.h"

#include <string>

#include "ds/ds.h"
#include "ds/ds_map.h"
#include "io/async_request.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/save_area.h"
#include "services/service_hooks.h"
#include "value/args.h"
#include "value/builtin_table.h"
#include "value/error.h"

namespace {

void LogOpenFailure(const char* what) { g_pReleaseConsole->Output("ERROR!!! :: Failed to open file: %s\n", what); }

// (text or file name, description): two arguments, at least one a string.
void CheckSaveArguments(int32_t argc, RValue* args) {
  if (argc != 2) return VM_Error("Illegal argument count");
  if (RValue_Kind(&args[0]) != VALUE_STRING && RValue_Kind(&args[1]) != VALUE_STRING) VM_Error("Illegal argument type");
}

// The platform's cloud-save hook makes no request here.
void F_CloudFileSave(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // Stands as the answer on each early return below, so a script sees 0 when the file cannot be
  // read.
  RValue_SetReal(&result, 0);
  CheckSaveArguments(argc, args);
  std::string name = KXGS(args, 0);
  KXGS(args, 1);
  char path[kLoadSavePathSize];
  // The two failures log different texts: the script's own name when no path can be made from it,
  // the resolved path when reading fails.
  if (!LoadSave_ReadPath(name.c_str(), path, sizeof path)) return LogOpenFailure(name.c_str());
  int size = 0;
  // Read only to prove that the file can be opened; the contents go nowhere and are freed at the
  // end.
  void* text = LoadSave_ReadFile(path, &size);
  if (!text) return LogOpenFailure(path);
  Services_Hooks().cloudSave();
  RValue_SetReal(&result, AsyncRequest_NextId());
  MemoryManager::Free(text);
}

void F_CloudStringSave(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, 0);
  CheckSaveArguments(argc, args);
  KXGS(args, 0);
  KXGS(args, 1);
  Services_Hooks().cloudSave();
  RValue_SetReal(&result, AsyncRequest_NextId());
}

void F_CloudSynchronise(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  Services_Hooks().cloudSynchronise();
  RValue_SetReal(&result, AsyncRequest_NextId());
}

void F_AnalyticsEvent(RValue&, CInstance*, CInstance*, int32_t, RValue* args) {
  KXGS(args, 0);
  Services_Hooks().analyticsEvent();
}

// (name, key1, value1, ...): whole pairs only, each a string and a real; a trailing single
// argument is ignored.
void F_AnalyticsEventExt(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  KXGS(args, 0);
  bool malformed = false;
  // Needs both halves of a pair: with argc 4, the pair at 1 and 2 is checked and the lone argument
  // at 3 is not.
  for (int32_t i = 1; i + 1 < argc; i += 2)
    if (RValue_Kind(&args[i]) != VALUE_STRING || RValue_Kind(&args[i + 1]) != VALUE_REAL) malformed = true;
  // Raised once after the loop, however many pairs are bad, and before the hook, so a malformed
  // event is not passed on.
  if (malformed) return VM_Error("malformed analytics parameter must be string, number pair");
  Services_Hooks().analyticsEvent();
}

const BuiltinRow kCloudBuiltins[] = {
    {"cloud_file_save", F_CloudFileSave, 2},
    {"cloud_string_save", F_CloudStringSave, 2},
    {"cloud_synchronise", F_CloudSynchronise, 1},
};

// The -1 admits any number of arguments, which is why the extended handler goes by argc.
const BuiltinRow kAnalyticsBuiltins[] = {
    {"analytics_event", F_AnalyticsEvent, 1},
    {"analytics_event_ext", F_AnalyticsEventExt, -1},
};

}  // namespace

int CloudFuncAsync(HTTP_REQ_CONTEXT* request, void*, int* outMap) {
  const char* buffer = request->m_data ? (const char*)request->m_data : "";
  int32_t size = request->m_data ? request->m_length : 0;
  // Clamped to 0..size so that both parts stay inside the buffer: with size 10, a split of -1
  // gives 0, 4 stays 4 and 25 gives 10.
  int32_t offset = request->m_splitOffset < 0 ? 0 : request->m_splitOffset > size ? size : request->m_splitOffset;
  // The precision limits the print to size bytes, so the buffer needs no NUL.
  g_pReleaseConsole->Output("CloudFuncAsync. nDownloadBufferSize: %d. nDownloadOffset: %d. Buffer: %.*s.\n", size,
                            offset, size, buffer);
  std::string description(buffer, (size_t)offset);
  // Decided before the cut at the first NUL: data that starts with a NUL counts as present and
  // gives an empty text, not a missing one.
  bool hasData = size > offset;
  std::string data = hasData ? std::string(buffer + offset, (size_t)(size - offset)) : std::string();
  description = description.c_str();  // each text ends at its first NUL
  data = data.c_str();
  const int32_t status = request->m_status;
  // The data is the error text for a negative status and the result for 0; a positive status, such
  // as 1, passes on neither. The description is left out only for negative ones. These pointers
  // refer to the local strings, which must not change before the map is built.
  const char* errorText = status < 0 && hasData ? data.c_str() : nullptr;
  const char* resultText = status == 0 && hasData ? data.c_str() : nullptr;
  const char* descriptionText = status >= 0 ? description.c_str() : nullptr;
  const DsMapPair pairs[] = {
      {"id", (double)request->m_id, nullptr},   {"errorString", 0, errorText},
      {"resultString", 0, resultText},          {"status", (double)status, nullptr},
      {"description", 0, descriptionText},
  };
  // Held until the return, so the map is created under the data structures' lock.
  DsMutexHold hold;
  *outMap = DsMap_CreateFromPairs((int32_t)(sizeof pairs / sizeof *pairs), pairs);
  return kCloudEventKind;
}

void CloudAnalytics_AddCloudBuiltins() { BuiltinTable_AddRows(kCloudBuiltins); }
void CloudAnalytics_AddAnalyticsBuiltins() { BuiltinTable_AddRows(kAnalyticsBuiltins); }
