/*
 * Packs key and value entries into a ds_map and posts it as an asynchronous event.
 */
#include "audio/audio_events.h"

#include "io/async_request.h"

int AudioMap_Create(const AudioMapEntry* entries, int count) { return DsMap_CreateFromPairs(count, entries); }

void Audio_PostAsyncEvent(int32_t kind, const AudioMapEntry* entries, int count) {
  PostAsyncEvent(AudioMap_Create(entries, count), kind);
}
