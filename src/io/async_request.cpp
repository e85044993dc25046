// The asynchronous request list, its lock, event posting and the stage's walk.
#include "io/async_request.h"

#include <cstring>
#include <iterator>

#include "buffer/buffer_table.h"
#include "ds/ds.h"
#include "ds/ds_map.h"
#include "instance/object.h"
#include "platform/assert.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "platform/threads.h"
#include "runner/event_passes.h"
#include "runner/run.h"

const char* const kAsyncRequestTag = "Files/IO/LoadSaveFOpen";

namespace {

CMutex s_HttpMutex = {PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP};

struct RequestList {
  HTTP_REQ_CONTEXT* head = nullptr;
  int32_t nextId = 0;
  uint64_t pass = 0;      // passes of the stage so far
  uint64_t removals = 0;  // records taken off the list so far
};
RequestList s_List;  // under HttpMutex

// What a posted event carries to its completion and clean-up.
struct PostedEvent {
  int32_t mapId;
  int32_t eventNumber;
  int32_t bufferId;  // freed with the map; -1 when none
};

int CompletePosted(HTTP_REQ_CONTEXT*, void* userData, int* outMap) {
  const PostedEvent* event = static_cast<const PostedEvent*>(userData);
  *outMap = event->mapId;
  return event->eventNumber;
}

// The stage has usually destroyed the map already; the destroy then finds an empty slot.
void CleanupPosted(HTTP_REQ_CONTEXT* request) {
  PostedEvent* event = static_cast<PostedEvent*>(request->m_userData);
  if (event) DsMap_Destroy(event->mapId);
  if (event && event->bufferId >= 0) Buffer_Free(event->bufferId);
  delete event;
  request->m_userData = nullptr;
}

void Unlink(HTTP_REQ_CONTEXT* request) {
  for (HTTP_REQ_CONTEXT** at = &s_List.head; *at; at = &(*at)->m_next)
    if (*at == request) {
      *at = request->m_next;
      request->m_next = nullptr;
      ++s_List.removals;
      return;
    }
}

// async_load and the map live exactly as long as one event, whichever way the event ends.
class AsyncLoadScope {
 public:
  AsyncLoadScope() { g_CurrentEvent.asyncLoad = -1; }
  ~AsyncLoadScope() {
    if (g_CurrentEvent.asyncLoad >= 0) DsMap_Destroy(g_CurrentEvent.asyncLoad);
    g_CurrentEvent.asyncLoad = -1;
  }
  AsyncLoadScope(const AsyncLoadScope&) = delete;
  AsyncLoadScope& operator=(const AsyncLoadScope&) = delete;
};

// A finished record: unlinked, completed, its event raised, then cleaned up and deleted even
// when the event's script throws.
void Finish(HTTP_REQ_CONTEXT* request) {
  Unlink(request);
  struct Disposal {
    HTTP_REQ_CONTEXT* request;
    ~Disposal() {
      if (request->m_cleanup) request->m_cleanup(request);
      delete request;
    }
  } disposal{request};
  AsyncLoadScope scope;
  if (!request->m_completion) return;
  Async_DispatchEvent(request->m_completion(request, request->m_userData, &g_CurrentEvent.asyncLoad));
}

void Progress(HTTP_REQ_CONTEXT* request) {
  AsyncLoadScope scope;
  const DsMapPair pairs[] = {{"id", (double)request->m_id, nullptr},
                             {"status", 1, nullptr},
                             {"url", 0, request->m_url ? request->m_url : ""},
                             {"contentLength", (double)request->m_contentLength, nullptr},
                             {"sizeDownloaded", (double)request->m_length, nullptr}};
  g_CurrentEvent.asyncLoad = DsMap_CreateFromPairs((int32_t)std::size(pairs), pairs);
  Async_DispatchEvent(EVENT_OTHER_ASYNC_HTTP);
}

}  // namespace

void HttpMutex_Lock() { MutexLock(&s_HttpMutex); }
void HttpMutex_Unlock() { MutexUnlock(&s_HttpMutex); }

HTTP_REQ_CONTEXT::HTTP_REQ_CONTEXT(const char* url, int32_t dataSize, AsyncCompletion completion,
                                   AsyncCleanup cleanup, void* userData, bool append)
    : m_userData(userData), m_completion(completion), m_cleanup(cleanup) {
  HttpMutexHold httpHold;
  DsMutexHold dsHold;
  if (dataSize > 0) {
    m_data = static_cast<uint8_t*>(MemoryManager::Alloc((uint64_t)dataSize, kAsyncRequestTag, __LINE__, true));
    memset(m_data, kAsyncDataFill, (size_t)dataSize);
  }
  m_capacity = dataSize > 0 ? dataSize : 0;
  HTTP_REQ_CONTEXT** at = &s_List.head;
  if (append)
    while (*at) at = &(*at)->m_next;
  m_next = *at;
  *at = this;
  m_url = url ? String_Duplicate(url) : nullptr;
  m_id = s_List.nextId++;
  m_headerMap = DsMap_Create();
}

HTTP_REQ_CONTEXT::~HTTP_REQ_CONTEXT() {
  HttpMutexHold hold;
  MemoryManager::Free(m_data);
  MemoryManager::Free(m_url);
  if (m_headerMap >= 0) DsMap_Destroy(m_headerMap);
}

void HTTP_REQ_CONTEXT::ParseHeaders(char* headerText) {
  if (!headerText) return;
  DsMutexHold hold;
  CDS_Map* map = DsMap_GetById(m_headerMap);
  if (!map) return;
  char* save = nullptr;
  for (char* line = strtok_r(headerText, "\r\n", &save); line; line = strtok_r(nullptr, "\r\n", &save)) {
    char* colon = strstr(line, ": ");
    if (!colon) continue;
    *colon = '\0';
    DsMap_AddPair(map, line, colon + 2, 0);
  }
}

void PostAsyncEvent(int32_t mapId, int32_t eventNumber) { PostAsyncEventWithBuffer(mapId, -1, eventNumber); }

void PostAsyncEventWithBuffer(int32_t mapId, int32_t bufferId, int32_t eventNumber) {
  HttpMutexHold hold;  // the record is finished before the stage can see it
  HTTP_REQ_CONTEXT* request = new HTTP_REQ_CONTEXT(nullptr, 0, CompletePosted, CleanupPosted,
                                                   new PostedEvent{mapId, eventNumber, bufferId}, true);
  request->m_state = ASYNC_STATE_DONE;
}

int32_t AsyncRequest_NextId() {
  HttpMutexHold hold;
  return s_List.nextId;
}

int32_t AsyncRequest_TakeId() {
  HttpMutexHold hold;
  return s_List.nextId++;
}

HTTP_REQ_CONTEXT* AsyncRequest_Head() { return s_List.head; }

void AsyncRequest_ProcessList() {
  HttpMutexHold httpHold;
  DsMutexHold dsHold;
  const uint64_t pass = ++s_List.pass;
  for (HTTP_REQ_CONTEXT *request = s_List.head, *next; request; request = next) {
    next = request->m_next;
    if (request->m_stagePass == pass) continue;
    request->m_stagePass = pass;
    if (!request->m_active) continue;
    if (request->m_perFrame) request->m_perFrame(request);
    if (request->m_state == ASYNC_STATE_DONE) {
      const uint64_t removals = s_List.removals;
      Finish(request);
      // When the event took other records off the list, the next one may be gone: walk
      // again from the head, past the records this pass has visited.
      if (s_List.removals != removals + 1) next = s_List.head;
    } else if (request->m_state == ASYNC_STATE_PROGRESS && request->m_completion) {
      Progress(request);
    }
  }
}

void AsyncRequest_FreeAll() {
  HttpMutexHold hold;
  while (HTTP_REQ_CONTEXT* request = s_List.head) {
    s_List.head = request->m_next;
    ++s_List.removals;
    if (request->m_cleanup) request->m_cleanup(request);
    delete request;
  }
}
