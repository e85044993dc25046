// The events waiting on the asynchronous request list, taken off it in posting order: each
// record's completion is asked for its event number and map, the map read into texts and
// numbers (with the bytes of the buffer its "buffer_id" or "buffer" names, read before the clean-up),
// and every record then deleted with its map.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "buffer/buffer_table.h"
#include "ds/ds.h"
#include "ds/ds_map.h"
#include "io/async_request.h"
#include "value/conversions.h"

struct PostedEventSeen {
  int number;
  std::map<std::string, std::string> texts;
  std::map<std::string, double> numbers;
  std::vector<uint8_t> buffer;  // the used bytes of the buffer named by "buffer_id" or "buffer"
};

inline std::vector<PostedEventSeen> TakePostedEvents() {
  std::vector<PostedEventSeen> seen;
  {
    HttpMutexHold httpHold;
    DsMutexHold dsHold;
    for (HTTP_REQ_CONTEXT* r = AsyncRequest_Head(); r; r = r->m_next) {
      if (r->m_state != ASYNC_STATE_DONE || !r->m_completion) continue;
      int mapId = -1;
      PostedEventSeen event{r->m_completion(r, r->m_userData, &mapId), {}, {}, {}};
      if (CDS_Map* map = DsMap_GetById(mapId))
        map->ForEach([&](const DsMapEntry& entry) {
          std::string key = RValue_Text(&entry.key) ? RValue_Text(&entry.key) : "";
          if (const char* text = RValue_Text(&entry.value))
            event.texts[key] = text;
          else
            event.numbers[key] = RValue_AsReal(&entry.value);
        });
      auto named = event.numbers.find("buffer_id");
      if (named == event.numbers.end()) named = event.numbers.find("buffer");  // network data events
      if (IBuffer* b = named != event.numbers.end() ? Buffer_GetByIndex((int32_t)named->second) : nullptr)
        event.buffer.assign(b->m_data, b->m_data + b->m_usedSize);
      seen.push_back(std::move(event));
    }
  }
  AsyncRequest_FreeAll();
  return seen;
}
