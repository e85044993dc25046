// The maps and asynchronous events the audio layer hands to scripts: the listener's data and
// information maps, the audio-system status event and the play-queue events, each a ds_map
// posted to the asynchronous request list.
#pragma once

#include <cstdint>

#include "ds/ds_map.h"

// One key of a map: the text when it has one, else the number.
using AudioMapEntry = DsMapPair;

// A new ds_map holding the entries.
int AudioMap_Create(const AudioMapEntry* entries, int count);
// Posts asynchronous event kind (an EVENT_OTHER_ASYNC_ number) with a map of the entries.
void Audio_PostAsyncEvent(int32_t kind, const AudioMapEntry* entries, int count);
