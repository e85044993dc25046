#include "audio/audio_events.h"

namespace {

constexpr size_t kMaxPendingEvents = 256;  // the oldest are dropped while nothing takes them

std::vector<AudioPostedEvent>& Pending() {
  static std::vector<AudioPostedEvent>& pending = *new std::vector<AudioPostedEvent>;
  return pending;
}

}  // namespace

int AudioMap_Create(const AudioMapEntry* entries, int count) { return DsMap_CreateFromPairs(count, entries); }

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
