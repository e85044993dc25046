// Asynchronous buffer saves and loads. A call outside a group is one request named
// "default"; between a group's begin and end, calls only collect entries (saves or loads,
// never both) that end as one request named after the group. Requests ride on the
// asynchronous request list; its stage writes or reads every file of a request at once and
// raises one Save-Load event whose map holds "id", "status" (0 once any file failed) and
// "error". A pending load holds a count on its buffer, so buffer_delete refuses it.
#pragma once

#include <cstdint>

class HTTP_REQ_CONTEXT;
struct BufferAsyncEntry;

// Takes the entry list (newest first) off the pending lists; the request id, or -1 with
// the error raised for a load group mixing bundle and save-area files.
int32_t BufferAsync_CreateRequest(bool save, BufferAsyncEntry* entries, const char* group);
void BufferAsync_Process(HTTP_REQ_CONTEXT* request);
int BufferAsync_Complete(HTTP_REQ_CONTEXT* request, void* userData, int* outMap);
// Writes the files of every save request still on the list, without their events: a game
// that saves and quits in one frame keeps its save (the end of a run, before the list goes).
void BufferAsync_WritePendingSaves();
// Drops the pending entries, the open group and the kept options (the end of a run, before
// the buffers the pending loads hold are freed).
void BufferAsync_Reset();

// The five asynchronous rows, entered between the buffer module's file and content rows.
void BufferAsync_AddRows();
