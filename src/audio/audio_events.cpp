#include "audio/audio_events.h"

#include "ds/ds.h"
#include "ds/ds_map.h"

namespace {

constexpr size_t kMaxPendingEvents = 256;  // the oldest are dropped while nothing takes them

std::vector<AudioPostedEvent>& Pending() {
  static std::vector<AudioPostedEvent>& pending = *new std::vector<AudioPostedEvent>;
  return pending;
}

}  // namespace

int AudioMap_Create(const AudioMapEntry* entries, int count) {
  const int32_t id = DsMap_Create();
  DsMutexHold hold;
  CDS_Map* map = DsMap_GetById(id);
  if (!map) return -1;
  for (int i = 0; i < count; ++i) DsMap_AddPair(map, entries[i].key, entries[i].text, entries[i].number);
  return id;
}

void Audio_PostAsyncEvent(int32_t kind, const AudioMapEntry* entries, int count, int32_t bufferId) {
  AudioPostedEvent event{kind, bufferId, {}, {}};
  for (int i = 0; i < count; ++i) {
    if (entries[i].text)
      event.texts.emplace_back(entries[i].key, entries[i].text);
    else
      event.numbers.emplace_back(entries[i].key, entries[i].number);
  }
  std::vector<AudioPostedEvent>& pending = Pending();
  if (pending.size() == kMaxPendingEvents) pending.erase(pending.begin());
  pending.push_back(std::move(event));
}

std::vector<AudioPostedEvent> Audio_TakePostedEvents() {
  std::vector<AudioPostedEvent> taken;
  taken.swap(Pending());
  return taken;
}
