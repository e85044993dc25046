// The maps and asynchronous events the audio layer hands to scripts: the listener's data and
// information maps, the audio-system status event (kind 75), the play-queue (74) and
// recording (73) events.
//
// Maps are ds_maps. Until the asynchronous request list exists a posted event waits in a
// pending list, oldest first, for the request list to take it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ds/ds_map.h"

constexpr int32_t kAudioRecordingEventKind = 73;
constexpr int32_t kAudioPlaybackEventKind = 74;
constexpr int32_t kAudioSystemEventKind = 75;

// One key of a map: the text when it has one, else the number.
using AudioMapEntry = DsMapPair;

struct AudioPostedEvent {
  int32_t kind;
  int32_t bufferId;  // the buffer that travels with the event, or -1
  std::vector<std::pair<std::string, std::string>> texts;
  std::vector<std::pair<std::string, double>> numbers;
};

// A new ds_map holding the entries.
int AudioMap_Create(const AudioMapEntry* entries, int count);
// Queues an event of kind with a map of the entries (and a buffer deleted after it, or -1).
void Audio_PostAsyncEvent(int32_t kind, const AudioMapEntry* entries, int count, int32_t bufferId = -1);
// The events posted and not yet taken, oldest first; the list is emptied.
std::vector<AudioPostedEvent> Audio_TakePostedEvents();
