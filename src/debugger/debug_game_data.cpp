// The game-data and debug-file packets.
#include "debugger/debug_game_data.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "buffer/buffer.h"
#include "debugger/debug_reply.h"
#include "debugger/debug_server.h"
#include "instance/object.h"
#include "platform/console.h"
#include "runner/load_game.h"
#include "runner/room.h"
#include "runner/timeline.h"
#include "value/builtin_table.h"
#include "value/variables.h"
#include "vm/breakpoints.h"
#include "vm/code_object.h"
#include "vm/script.h"

namespace {

// Builds two replies for the debugger: a tagged description of the game's code, objects, scripts,
// names, rooms and timelines, and the raw debug image as loaded. Debug_SendGameData writes a
// version and a platform word, then runs the section writers in a fixed order, all appending to
// one buffer that is sent once at the end. Records carry no lengths of their own, so a field added
// or dropped in a writer shifts everything the reader takes after it. Where entries can be
// skipped, the count is a reserved word filled in after the loop.
constexpr uint32_t kNone = 0xFFFFFFFFu;
// Limits the flags word of an object to these three bits; the other object flags stay out of the
// reply.
constexpr uint32_t kObjectFlagMask = OBJECT_SOLID | OBJECT_VISIBLE | OBJECT_PERSISTENT;

// u32 code index and u64 code address, or the u32 none alone.
void WriteCodeRef(IBuffer* reply, const CCode* code) {
  if (!code) {
    // No address follows the none value, so the reader must test this word before taking the next.
    // WriteEvents differs: there a missing code still sends an address, as 0.
    DebugReply_U32(reply, kNone);
    return;
  }
  DebugReply_U32(reply, (uint32_t)code->m_index);
  DebugReply_U64(reply, Breakpoints_CodeAddress(code->m_index, 0));
}

void WriteCodeList(IBuffer* reply) {
  DebugReply_U32(reply, GAMEDATA_CODE);
  const int32_t count = Code_EntryCount();
  DebugReply_U32(reply, (uint32_t)count);
  for (int32_t i = 0; i < count; ++i) {
    CodeEntryInfo entry;
    DebugReply_U32(reply, (uint32_t)i);
    // The count has already gone out, so an entry that cannot be read still gets its index, with a
    // null name.
    DebugReply_String(reply, Code_GetEntry(i, &entry) ? entry.name : nullptr);
  }
  g_pReleaseConsole->Output("%d code buffers added (%d)\n", count, reply->m_position);
}

// Writes the events of one type, sorted by subtype, because the map's cells come in hash order.
// The count goes out even when it is 0.
void WriteEvents(IBuffer* reply, const CObject* object, int32_t type) {
  std::vector<std::pair<int32_t, const CEvent*>> events;
  if (object->events) {
    const EventMap::Element* cells = object->events->Elements();
    // Capacity includes empty cells, and a positive hash marks one in use. The key holds the type
    // in its upper 32 bits and the subtype in its lower 32: 0x0000000300000002 is type 3, subtype
    // 2.
    for (int32_t i = 0; i < object->events->Capacity(); ++i)
      if (cells[i].hash > 0 && (int32_t)(cells[i].key >> 32) == type && cells[i].value)
        events.push_back({(int32_t)(uint32_t)cells[i].key, cells[i].value});
  }
  std::sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  DebugReply_U32(reply, (uint32_t)events.size());
  for (const auto& [subtype, event] : events) {
    DebugReply_U32(reply, (uint32_t)subtype);
    const CCode* code = event->code;
    DebugReply_U32(reply, code ? (uint32_t)code->m_index : kNone);
    DebugReply_U64(reply, code ? Breakpoints_CodeAddress(code->m_index, 0) : 0);
    DebugReply_String(reply, code ? code->m_name : nullptr);
  }
}

void WriteObjects(IBuffer* reply) {
  DebugReply_U32(reply, GAMEDATA_OBJECTS);
  const int32_t countAt = DebugReply_ReserveWord(reply);
  uint32_t written = 0;
  for (int32_t i = 0; i < Object_Count(); ++i) {
    const CObject* object = Object_Get(i);
    if (!object) continue;
    DebugReply_U32(reply, (uint32_t)i);
    DebugReply_U32(reply, object->flags & kObjectFlagMask);
    DebugReply_U32(reply, (uint32_t)object->spriteIndex);
    DebugReply_U32(reply, (uint32_t)object->maskIndex);
    DebugReply_U32(reply, (uint32_t)object->depth);
    DebugReply_U32(reply, (uint32_t)object->parentIndex);
    DebugReply_String(reply, object->name);
    // The type number is not sent; the reader knows it by position, so every type must write its
    // list, empty or not.
    for (int32_t type = 0; type < EVENT_TYPE_COUNT; ++type) WriteEvents(reply, object, type);
    ++written;
  }
  DebugReply_Fill(reply, countAt, written);
}

void WriteScripts(IBuffer* reply) {
  DebugReply_U32(reply, GAMEDATA_SCRIPTS);
  const int32_t countAt = DebugReply_ReserveWord(reply);
  uint32_t written = 0;
  for (int32_t i = 0; i < Script_Count(); ++i) {
    const CScript* script = Script_GetByIndex(i);
    if (!script) continue;
    const CCode* code = script->m_code;
    if (!code) {
      // A script without code sends this word and then its name, with neither of the two
      // addresses.
      DebugReply_U32(reply, kNone);
    } else {
      const uint64_t address = Breakpoints_CodeAddress(code->m_index, 0);
      // The flag bit is cleared only in the index sent; the address above is made from the full
      // index.
      DebugReply_U32(reply, (uint32_t)code->m_index & ~CODE_INDEX_FLAG);
      DebugReply_U64(reply, address);
      // Address of the script's first instruction within its code: a start offset of 16 gives
      // address + 16. Going through uint32_t keeps the widening free of sign extension.
      DebugReply_U64(reply, address + (uint64_t)(uint32_t)code->m_startOffset);
    }
    DebugReply_String(reply, script->m_name);
    ++written;
  }
  DebugReply_Fill(reply, countAt, written);
}

void WriteNames(IBuffer* reply) {
  DebugReply_U32(reply, GAMEDATA_NAMES);
  const int32_t builtins = BuiltinTable_Count();
  DebugReply_U32(reply, (uint32_t)builtins);
  for (int32_t id = 0; id < builtins; ++id) {
    BuiltinRecord* record = nullptr;
    BuiltinRoutine routine = nullptr;
    int32_t argCount = 0;
    BuiltinTable_Get(id, &record, &routine, &argCount);
    // Builtins are sent without their id, so a missing record must still write a null name or the
    // later names would move to wrong ids.
    DebugReply_String(reply, record ? record->name : nullptr);
  }
  const int32_t countAt = DebugReply_ReserveWord(reply);
  uint32_t named = 0;
  for (int32_t i = 0; i < VariableNames_NamedCount(); ++i) {
    const char* name = VariableNames_NameAt(i);
    if (!name) continue;
    // Unnamed variables are skipped, so position says nothing here and each name travels with its
    // variable id.
    DebugReply_U32(reply, (uint32_t)VariableId_OfNamed(i));
    DebugReply_String(reply, name);
    ++named;
  }
  DebugReply_Fill(reply, countAt, named);
  // The local names of all records form one flat list under a single total: records with 2, 0 and
  // 3 names give 5. The loop below must visit the same records in the same order.
  uint32_t locals = 0;
  for (int32_t r = 0; r < CodeLocals_Count(); ++r) locals += CodeLocals_NameCount(r);
  DebugReply_U32(reply, locals);
  for (int32_t r = 0; r < CodeLocals_Count(); ++r)
    for (uint32_t k = 0; k < CodeLocals_NameCount(r); ++k) {
      const char* name = CodeLocals_Name(r, k);
      DebugReply_String(reply, name && name[0] ? name : nullptr, kGameDataNameLimit);
    }
}

void WriteRooms(IBuffer* reply) {
  DebugReply_U32(reply, GAMEDATA_ROOMS);
  const int32_t count = Room_Count();
  DebugReply_U32(reply, (uint32_t)count);
  int32_t instanceName = 0;  // the debug information names them in order across the rooms
  for (int32_t i = 0; i < count; ++i) {
    const CRoom* room = Room_GetTemplate(i);
    DebugReply_String(reply, Room_GetName(i));
    // A room without a template still sends its name, the none value and an instance count of 0,
    // which keeps the room count above true.
    WriteCodeRef(reply, room ? room->creationCode : nullptr);
    const int32_t countAt = DebugReply_ReserveWord(reply);
    uint32_t written = 0;
    for (int32_t k = 0; room && k < room->instanceRecordCount; ++k) {
      const RoomInstanceRecord& record = room->instanceRecords[k];
      const CCode* code = CodeTable_Get(record.creationCode);
      // Skipping comes before instanceName moves on, so only records with code use up a name. If a
      // room's three records are code, none, code, they take names 0 and 1, and the next room
      // starts at 2.
      if (!code) continue;
      DebugReply_U32(reply, (uint32_t)code->m_index);
      DebugReply_U64(reply, Breakpoints_CodeAddress(code->m_index, 0));
      DebugReply_String(reply, DebugInfo_InstanceCodeName(instanceName++));
      DebugReply_U32(reply, (uint32_t)record.id);
      ++written;
    }
    DebugReply_Fill(reply, countAt, written);
  }
}

// An event attached to the action wins over a script; an action with neither, or with an unknown
// script, has no code.
const CCode* MomentCode(TimeLineAction action) {
  if (const CEvent* event = TimeLineAction_Event(action)) return event->code;
  if (!TimeLineAction_IsScript(action)) return nullptr;
  const CScript* script = Script_GetByIndex(TimeLineAction_Script(action));
  return script ? script->m_code : nullptr;
}

void WriteTimelines(IBuffer* reply) {
  DebugReply_U32(reply, GAMEDATA_TIMELINES);
  const int32_t count = TimeLine_Count();
  DebugReply_U32(reply, (uint32_t)count);
  for (int32_t i = 0; i < count; ++i) {
    const CTimeLine* timeline = TimeLine_Get(i);
    // A missing timeline keeps its place in the list, with a placeholder name and 0 moments.
    DebugReply_String(reply, timeline ? TimeLine_GetName(i) : "<undefined>");
    const int32_t moments = timeline ? TimeLine_GetMomentCount(timeline) : 0;
    DebugReply_U32(reply, (uint32_t)moments);
    for (int32_t m = 0; m < moments; ++m) {
      DebugReply_U32(reply, (uint32_t)TimeLine_GetMomentTime(timeline, m));
      const CCode* code = MomentCode(TimeLine_GetMomentAction(timeline, m));
      DebugReply_U32(reply, code ? (uint32_t)code->m_index : kNone);
      DebugReply_U64(reply, code ? Breakpoints_CodeAddress(code->m_index, 0) : 0);
    }
  }
}

}  // namespace

void Debug_SendGameData(kxSocket* client, IBuffer* reply) {
  DebugReply_Begin(reply, DEBUG_CMD_GAME_DATA);
  DebugReply_U32(reply, GAMEDATA_VERSION);
  DebugReply_U32(reply, kGameDataVersion);
  DebugReply_U32(reply, kGameDataPlatform);
  WriteCodeList(reply);
  WriteObjects(reply);
  WriteScripts(reply);
  WriteNames(reply);
  WriteRooms(reply);
  WriteTimelines(reply);
  DebugReply_Send(client, reply);
}

void Debug_SendKXDebug(kxSocket* client, IBuffer* reply) {
  uint32_t size = 0;
  const uint8_t* image = Loader_GetDebugImage(&size);
  DebugReply_Begin(reply, -1);
  // Without an image the body is a single zero word, so the debugger still gets an answer.
  if (image && size > 0)
    DebugReply_Bytes(reply, image, (int32_t)size);
  else
    DebugReply_U32(reply, 0);
  g_pReleaseConsole->Output("Debug_SendKXDebug: packet size %d\n", reply->m_position);
  DebugReply_Send(client, reply);
}
