// The debugger's read commands.
#include "debugger/debug_read.h"

#include <malloc.h>

#include <cstring>
#include <memory>
#include <string>

#include "buffer/buffer.h"
#include "buffer/buffer_table.h"
#include "debugger/debug_reply.h"
#include "debugger/debug_server.h"
#include "debugger/debug_view.h"
#include "ds/ds_grid.h"
#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "ds/ds_priority.h"
#include "ds/ds_queue.h"
#include "ds/ds_stack.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/gl_texture.h"
#include "graphics/surface.h"
#include "graphics/vertex_batch.h"
#include "instance/instance.h"
#include "instance/instance_lists.h"
#include "instance/object.h"
#include "platform/console.h"
#include "platform/debug_messages.h"
#include "platform/debug_output.h"
#include "platform/memory.h"
#include "platform/memory_pools.h"
#include "runner/room_switch.h"
#include "runner/run.h"
#include "texture/texture.h"
#include "value/array.h"
#include "value/game_header.h"
#include "value/object.h"
#include "value/profiler.h"
#include "value/rvalue.h"
#include "vm/debug_eval.h"
#include "vm/debug_link.h"

namespace {

// Answers the debugger's commands by reading an argument block and appending words to a reply.
// Debug_ReadCommand wraps the block in an ArgReader and ReadCommand picks the handler; a batch
// runs that same dispatch repeatedly over one reader and one reply, so a handler must consume
// exactly its own arguments. List commands reserve a count word, stop when the arguments run out,
// and then fill in how many items were answered. Two handlers also change the game: DsSet stores a
// value, and Status switches the profiler and frame pacing. Frame times collect between status
// requests, which send and clear them.
constexpr uint32_t kStatusProfilerBit = 1;
// Inverted where it is used: flags of 0 turn pacing on and the profiler off, which is also what a
// missing flags word does, since it reads as 0.
constexpr uint32_t kStatusNoPacingBit = 2;

// Reads the debugger's arguments; past the end every read answers 0 and ok turns false.
struct ArgReader {
  const uint8_t* data;
  size_t length;
  size_t at = 0;
  bool ok = true;

  bool Has(size_t n) {
    // Compares with what remains, so a length taken from the arguments is never added to at before
    // it is known to fit. A failure sticks, which lets callers read several fields and test ok
    // once.
    if (!ok || length - at < n) ok = false;
    return ok;
  }
  uint32_t U32() {
    if (!Has(4)) return 0;
    uint32_t v;
    // Copied rather than cast, because a text of odd length can leave at on an unaligned byte.
    memcpy(&v, data + at, 4);
    at += 4;
    return v;
  }
  int32_t S32() { return (int32_t)U32(); }
  uint64_t U64() {
    // The low word comes first and is read in its own statement, since the two operands of | have
    // no fixed order of evaluation. Words 1 and 2 give 0x0000000200000001.
    const uint64_t low = U32();
    return low | (uint64_t)U32() << 32;
  }
  double F64() {
    if (!Has(8)) return 0.0;
    double v;
    memcpy(&v, data + at, 8);
    at += 8;
    return v;
  }
  // A u32 length and that many bytes, as text (up to its first NUL).
  bool Text(std::string* text) {
    const uint32_t n = U32();
    // If the length itself was missing, n is 0, but ok is already false and Has still refuses.
    if (!Has(n)) return false;
    const char* bytes = reinterpret_cast<const char*>(data + at);
    text->assign(bytes, strnlen(bytes, n));
    // Moves past all n bytes even when the text ended sooner: a length of 8 holding "ab" and six
    // zeros yields "ab" and advances 8.
    at += n;
    return true;
  }
};

// Newer games use times and count, older ones sum and summed; newFormat picks the pair both when
// recording and when sending.
struct FrameTimes {
  float times[kDebugFrameTimeSlots] = {};
  int32_t count = 0;
  int64_t sum = 0;  // older games: the running sum and count
  int32_t summed = 0;
};
FrameTimes s_Frames;

void WriteF32(IBuffer* reply, float value) {
  // Sends the bit pattern, not a converted number: 1.0f goes out as 0x3F800000.
  uint32_t bits;
  memcpy(&bits, &value, 4);
  DebugReply_U32(reply, bits);
}

void WriteU16(IBuffer* reply, uint16_t value) {
  // Low byte first: 0x1234 is sent as 34 12.
  const uint8_t bytes[2] = {(uint8_t)value, (uint8_t)(value >> 8)};
  DebugReply_Bytes(reply, bytes, 2);
}

// From the allocator's counts, which do not wrap at 2 GiB; the debugger's own buffers are
// not counted as the game's, and the free elements the pools hold count as free.
void WriteMemory(IBuffer* reply) {
  const struct mallinfo2 info = mallinfo2();
  const uint64_t spare = RValueCell_BytesInUse() + MemoryManager::PoolFreeBytes();
  const uint64_t own = (uint64_t)reply->m_size + Debug_OutputCapacity();
  // Large blocks that malloc maps separately are counted in hblkhd and not in uordblks, so both
  // are needed.
  const uint64_t held = (uint64_t)info.hblkhd + info.uordblks;
  // The values are unsigned, so the test must come before the subtraction. With 100 held, 30 spare
  // and 20 own, 50 are in use; with 40 held the result is 0 instead of a wrapped huge number.
  const uint64_t inUse = held > spare + own ? held - spare - own : 0;
  // The amount in use has a 32-bit field and is clipped at its maximum; the free amount below is
  // sent in full as 64 bits.
  DebugReply_U32(reply, (uint32_t)(inUse > UINT32_MAX ? UINT32_MAX : inUse));
  DebugReply_U64(reply, (uint64_t)info.fordblks + spare);
}

void Status(IBuffer* reply, ArgReader& in) {
  const uint32_t echoed = in.U32();
  const uint32_t flags = in.U32();
  DebugReply_U32(reply, Debug_IsPaused() ? 1 : 0);
  DebugReply_U32(reply, echoed);
  if (g_GameHeader.newFormat) {
    DebugReply_U32(reply, (uint32_t)s_Frames.count);
    for (int32_t i = 0; i < s_Frames.count; ++i) WriteF32(reply, s_Frames.times[i]);
    DebugReply_U32(reply, (uint32_t)g_FramesLastSecond);
    // Only the count is reset. Old times stay in the slots but are not sent again, as only slots
    // below count are read.
    s_Frames.count = 0;
  } else {
    // Integer mean since the last status: 33000 over 2 frames gives 16500. The test avoids a
    // division by zero when no frame has passed.
    DebugReply_U32(reply, (uint32_t)(s_Frames.summed > 0 ? (int32_t)(s_Frames.sum / s_Frames.summed) : 0));
    s_Frames.sum = 0;
    s_Frames.summed = 0;
  }
  WriteMemory(reply);
  if (g_GameHeader.newFormat) {
    bool overflowed = false;
    const std::vector<DebugMessage> messages = Debug_TakeMessages(&overflowed);
    WriteU16(reply, (uint16_t)messages.size());
    for (const DebugMessage& m : messages) {
      WriteU16(reply, (uint16_t)m.type);
      DebugReply_String(reply, m.text.c_str());
    }
  }
  DebugReply_String(reply, Debug_TakeOutput().c_str());
  // Set before the profiler's words are written below, so they come from the profiler in the state
  // just asked for.
  Profiler_SetEnabled(&g_Profiler, (flags & kStatusProfilerBit) != 0);
  g_FrameSleepEnabled = (flags & kStatusNoPacingBit) == 0;
  std::vector<uint32_t> words;
  Profiler_WriteForDebugger(&g_Profiler, &words);
  for (uint32_t word : words) DebugReply_U32(reply, word);
}

void Instances(IBuffer* reply, ArgReader& in) {
  const uint32_t n = in.U32();
  const int32_t at = DebugReply_ReserveWord(reply);
  uint32_t answered = 0;
  for (; answered < n; ++answered) {
    const int32_t id = in.S32();
    // Tested before anything is written for the item, so the reply holds whole records only and
    // answered matches them.
    if (!in.ok) break;
    DebugReply_U32(reply, (uint32_t)id);
    CInstance* instance = InstanceMap_Find(id);
    // An instance marked destroyed can still be found in the map; it is answered like a missing
    // one, with its id and 0.
    if (instance && !(instance->flags & INSTFLAG_DESTROYED)) {
      DebugReply_U32(reply, 1);
      DebugView_WriteInstance(reply, instance);
    } else {
      DebugReply_U32(reply, 0);
    }
  }
  DebugReply_Fill(reply, at, answered);
}

// Watches run in the paused call's frame; with none, on a blank instance of their own.
void Watches(IBuffer* reply, ArgReader& in) {
  const uint32_t n = in.U32();
  const int32_t at = DebugReply_ReserveWord(reply);
  // Owns an instance made here and deletes it on return. fallback only points, because the global
  // self it may refer to is not ours to delete.
  std::unique_ptr<CInstance> blank;
  CInstance* fallback = nullptr;
  VMDebugCall call;
  if (!VM_DebugCurrent(&call)) {
    if (g_GameHeader.flags & kHeaderFlagObjectSemantics) {
      fallback = Run_GlobalSelf();
    } else {
      blank.reset(CInstance_New(0, Object_InternalIndex(), false, 0.0f, 0.0f));
      fallback = blank.get();
    }
  }
  uint32_t answered = 0;
  while (answered < n) {
    const uint32_t id = in.U32();
    if (!in.ok) break;
    RValue value;
    size_t used = 0;
    // Gets all remaining arguments, because a watch's length is known only once it has been
    // parsed; used reports how far it went.
    Debug_EvaluateWatch(in.data + in.at, in.length - in.at, &used, fallback, &value);
    DebugReply_U32(reply, id);
    DebugView_WriteValue(reply, &value);
    RValue_Release(&value);
    // Counted before the stop below, since this watch's id and value are already in the reply.
    ++answered;
    if (used == 0) break;  // a block not received whole: where the next watch starts is unknown
    in.at += used;
  }
  DebugReply_Fill(reply, at, answered);
}

void State(IBuffer* reply, ArgReader& in) {
  const uint32_t flags = in.U32();
  const bool paused = Debug_IsPaused();
  DebugReply_U32(reply, paused ? 1 : 0);
  // The word above tells the debugger which of the two layouts follows; the memory figures are
  // part of the paused one only.
  if (paused) {
    WriteMemory(reply);
    DebugView_WriteState(reply, flags);
  } else {
    DebugView_WriteShortState(reply, flags);
  }
}

void Structs(IBuffer* reply, ArgReader& in) {
  const uint32_t n = in.U32();
  const int32_t at = DebugReply_ReserveWord(reply);
  uint32_t answered = 0;
  for (; answered < n; ++answered) {
    const uint64_t handle = in.U64();
    if (!in.ok) break;
    DebugReply_U64(reply, handle);
    KXObjectBase* object = DebugView_Follow(handle);
    // Arrays are refused here with a 0, like a handle that leads nowhere; the Arrays command
    // answers for them.
    if (object && object->m_objectKind != OBJECT_KIND_ARRAY) {
      DebugReply_U32(reply, 1);
      DebugView_WriteStructMembers(reply, object);
    } else {
      DebugReply_U32(reply, 0);
    }
  }
  DebugReply_Fill(reply, at, answered);
}

void Arrays(IBuffer* reply, ArgReader& in) {
  const uint32_t n = in.U32();
  const int32_t at = DebugReply_ReserveWord(reply);
  uint32_t answered = 0;
  for (; answered < n; ++answered) {
    const uint64_t handle = in.U64();
    in.S32();  // the debugger's view of the array, unused
    if (!in.ok) break;
    DebugReply_U64(reply, handle);
    KXObjectBase* object = DebugView_Follow(handle);
    RefDynamicArrayOfRValue* array =
        object && object->m_objectKind == OBJECT_KIND_ARRAY ? static_cast<RefDynamicArrayOfRValue*>(object) : nullptr;
    // A handle that leads nowhere, an object of another kind and an array without storage all read
    // as length 0, so the loop below never touches a null pointer.
    const int32_t length = array && array->m_items ? array->m_length : 0;
    // An array of 3 sends the words 3, 0, 3 and then its 3 values.
    DebugReply_U32(reply, (uint32_t)length);
    DebugReply_U32(reply, 0);
    DebugReply_U32(reply, (uint32_t)length);
    for (int32_t i = 0; i < length; ++i) DebugView_WriteValue(reply, &array->m_items[i]);
  }
  DebugReply_Fill(reply, at, answered);
}

void DsView(IBuffer* reply, ArgReader& in) {
  const uint32_t n = in.U32();
  const int32_t at = DebugReply_ReserveWord(reply);
  uint32_t answered = 0;
  for (; answered < n; ++answered) {
    const uint32_t kind = in.U32();
    const int32_t id = in.S32();
    const int32_t start = in.S32();
    if (!in.ok) break;
    DebugReply_U32(reply, kind);
    DebugReply_U32(reply, (uint32_t)id);
    // Clipped before the cast, or a start of -5 would be echoed as 4294967291.
    DebugReply_U32(reply, (uint32_t)(start < 0 ? 0 : start));
    DebugView_WriteDs(reply, kind, id, start);
  }
  DebugReply_Fill(reply, at, answered);
}

void BufferPages(IBuffer* reply, ArgReader& in) {
  const int32_t n = in.S32();
  const int32_t at = DebugReply_ReserveWord(reply);
  uint32_t answered = 0;
  // answered advances in the loop header, so the continue for a missing buffer still counts it,
  // while the break does not. A negative n answers nothing.
  for (int32_t i = 0; i < n; ++i, ++answered) {
    const int32_t id = in.S32();
    const uint32_t page = in.U32();
    if (!in.ok) break;
    DebugReply_U32(reply, (uint32_t)id);
    IBuffer* buffer = Buffer_GetByIndex(id);
    // The reply is a buffer as well; refusing it avoids copying it into itself while it is being
    // written.
    if (!buffer || buffer == reply) {
      DebugReply_U32(reply, kDebugViewMissing);
      continue;
    }
    const int64_t size = buffer->m_size;
    int64_t offset = (int64_t)page * kDebugBufferPage;
    // A page past the end falls back to the last one that holds data. In a buffer of two and a
    // half pages, page 7 becomes offset two pages with half a page left; an empty buffer gives
    // offset 0 and count 0.
    if (offset >= size) offset = size > 0 ? (size - 1) / kDebugBufferPage * kDebugBufferPage : 0;
    const int64_t left = size - offset;
    const int32_t count = (int32_t)(left < 0 ? 0 : left < kDebugBufferPage ? left : kDebugBufferPage);
    DebugReply_U32(reply, (uint32_t)size);
    DebugReply_U32(reply, (uint32_t)buffer->m_kind);
    DebugReply_U32(reply, (uint32_t)buffer->m_alignment);
    DebugReply_U32(reply, (uint32_t)buffer->m_position);
    DebugReply_U32(reply, (uint32_t)offset);
    DebugReply_U32(reply, (uint32_t)count);
    DebugReply_Bytes(reply, buffer->m_data + offset, count);
  }
  DebugReply_Fill(reply, at, answered);
}

// The cell of an edit, or null when the structure or the position does not exist.
RValue* EditCell(uint32_t kind, int32_t id, int32_t index, int32_t second, DS_GCProxy** proxy) {
  switch (kind) {
    case DEBUG_DS_LIST:
      if (CDS_List* list = DsList_Get(id)) return *proxy = list->m_proxy, list->GetPtr(index);
      return nullptr;
    case DEBUG_DS_MAP: {
      CDS_Map* map = DsMap_GetById(id);
      if (!map || index < 0) return nullptr;
      const RValue* key = map->FindFirst();
      // A map has no positions, so index counts steps of the FindFirst and FindNext walk, and the
      // cost grows with it.
      for (int32_t i = 0; i < index && key; ++i) key = map->FindNext(key);
      // The walk yields keys, so the entry holding the value has to be looked up once more.
      DsMapEntry* entry = key ? map->Find(key) : nullptr;
      return entry ? (*proxy = map->m_proxy, &entry->value) : nullptr;
    }
    case DEBUG_DS_STACK:
      // Index 0 is the top of the stack; for the queue below it is the head.
      if (CDS_Stack* stack = g_DsStacks.Get(id)) return *proxy = stack->m_proxy, stack->FromTop(index);
      return nullptr;
    case DEBUG_DS_QUEUE:
      if (CDS_Queue* queue = g_DsQueues.Get(id)) return *proxy = queue->m_proxy, queue->FromHead(index);
      return nullptr;
    case DEBUG_DS_GRID: {
      CDS_Grid* grid = g_DsGrids.Get(id);
      if (!grid || !grid->Contains(index, second)) return nullptr;
      *proxy = grid->m_proxy;
      return grid->Cell(index, second);
    }
    default: return nullptr;
  }
}

void DsSet(IBuffer* reply, ArgReader& in) {
  const uint32_t kind = in.U32();
  const int32_t id = in.S32();
  const int32_t index = in.S32();
  const int32_t second = in.S32();
  const uint32_t valueKind = in.U32();
  RValue value;
  RValue_SetUndefined(&value);
  if (valueKind == kDebugValueString) {
    std::string text;
    // On failure the value stays undefined and in.ok is false, so nothing is stored.
    if (in.Text(&text)) RValue_SetString(&value, text.c_str());
  } else {
    RValue_SetReal(&value, in.F64());
  }
  bool set = false;
  if (in.ok) {
    DsMutexHold hold;  // maps are edited under it; the other kinds do not mind
    DS_GCProxy* proxy = nullptr;
    if (kind == DEBUG_DS_PRIORITY) {  // its values are indexed: the queue stores them itself
      CDS_Priority* queue = g_DsPriorities.Get(id);
      set = queue && queue->SetValueAt(index, &value);
    } else if (RValue* cell = EditCell(kind, id, index, second, &proxy)) {
      // The old contents are let go first, because the store then writes over the cell.
      RValue_Release(cell);
      DsValue_Store(cell, &value, proxy);
      set = true;
    }
  }
  // Runs whether the value was stored or refused, so a string made above is released on every
  // path.
  RValue_Release(&value);
  DebugReply_U32(reply, set ? 1 : 0);
}

// The RGBA bytes of a surface or a texture, or null; *texture, *surface, *width and *height
// say what was read. GL belongs to the main thread: the "Debugger Thread" reads nothing.
uint8_t* ReadPixels(int32_t id, uint32_t kind, int32_t* texture, int32_t* surface, int32_t* width, int32_t* height) {
  if (!g_GLDevice.deviceExists || Debug_OnThread()) return nullptr;
  if (kind == kDebugPixelsSurface) {
    const CSurface* found = Surface_Find(id);
    if (!found) return nullptr;
    *texture = found->texture, *surface = id, *width = found->width, *height = found->height;
    return Surface_ReadPixels(id, 0, 0, found->width, found->height);
  }
  // Any kind other than a surface is taken as a texture id; such a reply carries -1 as its
  // surface.
  const CGLTexture* gpu = TextureTable_GetGPUTexture(id);
  if (!gpu) return nullptr;
  *texture = id, *surface = -1, *width = gpu->width, *height = gpu->height;
  // The caller owns the returned block and frees it with MemoryManager::Free.
  return ReadTexturePixels(gpu, 0, 0, gpu->width, gpu->height);
}

void Pixels(IBuffer* reply, ArgReader& in) {
  const int32_t n = in.S32();
  const int32_t at = DebugReply_ReserveWord(reply);
  // Draws still waiting in the batch must reach GL first, or the pixels read would lack them. The
  // conditions match those in ReadPixels, so the debugger's thread makes no GL call here either.
  if (n > 0 && g_GLDevice.deviceExists && !Debug_OnThread()) FlushBatch();
  uint32_t answered = 0;
  for (int32_t i = 0; i < n; ++i, ++answered) {
    const int32_t id = in.S32();
    const uint32_t kind = in.U32();
    if (!in.ok) break;
    int32_t texture = -1, surface = -1, width = 0, height = 0;
    uint8_t* pixels = ReadPixels(id, kind, &texture, &surface, &width, &height);
    // Computed in 64 bits because 32768 x 32768 x 4 is 4294967296, which an int32_t cannot hold;
    // that size is refused below.
    const int64_t bytes = (int64_t)width * height * 4;
    if (!pixels || bytes > INT32_MAX) {
      // Also reached with pixels in hand when the picture is too large, so the block must be freed
      // before moving on.
      MemoryManager::Free(pixels);
      // The requested id is not echoed; a failed item is this one word, and the debugger matches
      // answers to requests by position.
      DebugReply_U32(reply, (uint32_t)-1);
      continue;
    }
    DebugReply_U32(reply, (uint32_t)texture);
    DebugReply_U32(reply, (uint32_t)surface);
    DebugReply_U32(reply, (uint32_t)width);
    DebugReply_U32(reply, (uint32_t)height);
    DebugReply_U32(reply, (uint32_t)bytes);
    DebugReply_Bytes(reply, pixels, (int32_t)bytes);
    MemoryManager::Free(pixels);
  }
  DebugReply_Fill(reply, at, answered);
}

// Declared ahead because Batch and ReadCommand call each other.
void ReadCommand(uint32_t command, IBuffer* reply, ArgReader& in);

void Batch(IBuffer* reply, ArgReader& in) {
  const int32_t n = in.S32();
  const int32_t at = DebugReply_ReserveWord(reply);
  uint32_t answered = 0;
  for (int32_t i = 0; i < n; ++i, ++answered) {
    const uint32_t command = in.U32();
    // Refusing a nested batch keeps the recursion one level deep. Commands already answered stay
    // in the reply and are counted.
    if (!in.ok || command == DEBUG_CMD_BATCH) break;  // a batch inside a batch is refused
    DebugReply_U32(reply, command);
    // Shares the reader, so the next command starts where this one stopped. If this one ran out of
    // arguments, it still counts and the next round ends the batch.
    ReadCommand(command, reply, in);
  }
  DebugReply_Fill(reply, at, answered);
}

void ReadCommand(uint32_t command, IBuffer* reply, ArgReader& in) {
  switch (command) {
    case DEBUG_CMD_STATUS: Status(reply, in); return;
    case DEBUG_CMD_INSTANCES: Instances(reply, in); return;
    case DEBUG_CMD_STRUCTS: Structs(reply, in); return;
    case DEBUG_CMD_WATCHES: Watches(reply, in); return;
    case DEBUG_CMD_STATE: State(reply, in); return;
    case DEBUG_CMD_ARRAYS: Arrays(reply, in); return;
    case DEBUG_CMD_DS_VIEW: DsView(reply, in); return;
    case DEBUG_CMD_PING: DebugReply_U32(reply, kDebugViewMissing); return;
    case DEBUG_CMD_BUFFER_PAGES: BufferPages(reply, in); return;
    case DEBUG_CMD_DS_SET: DsSet(reply, in); return;
    case DEBUG_CMD_PIXELS: Pixels(reply, in); return;
    case DEBUG_CMD_BATCH: Batch(reply, in); return;
    // An unknown command consumes no arguments and adds nothing to the reply.
    default: g_pReleaseConsole->Output("Debug_ReadCommand: unknown command %d\n", (int)command); return;
  }
}

}  // namespace

// Only appends to the reply; beginning and sending it are left to the caller. args is read in
// place and must stay valid during the call.
void Debug_ReadCommand(uint32_t command, IBuffer* reply, const uint8_t* args, size_t length) {
  ArgReader in{args, length};
  ReadCommand(command, reply, in);
}

void Debug_RecordFrameTime(int64_t micros) {
  if (g_GameHeader.newFormat) {
    // Once the slots are full, further frames are dropped until a status request or a reset
    // empties them. A float holds whole microseconds exactly up to 16777216, about 16.8 seconds.
    if (s_Frames.count < kDebugFrameTimeSlots) s_Frames.times[s_Frames.count++] = (float)micros;
  } else {
    s_Frames.sum += micros;
    ++s_Frames.summed;
  }
}

// Clears both forms at once, so it does not depend on newFormat.
void Debug_ResetFrameTimes() { s_Frames = FrameTimes(); }
