/*
 * Loads, tracks and unloads the sound groups kept in separate files. AudioGroup_LoadFile reads and
 * checks a file, hands its sound chunk to Audio_WAVs and starts a worker that runs
 * Audio_PrepareGroup. AudioGroupList_Update later sees that the worker has ended, marks the group
 * Loaded and posts the event. Unloading only stops the voices and changes the state; the same
 * update frees buffers and image once the group is idle. AudioGroupList_ListSounds must run before
 * a load, because a group that counts no sounds is refused.
 */
#include "audio/audio_group.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/audio_events.h"
#include "audio/audio_state.h"
#include "audio/mixer/al.h"
#include "instance/object.h"
#include "platform/bytes.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/save_area.h"

namespace {

constexpr uint32_t kGroupChunkTag = 8, kGroupChunkLength = 12, kGroupChunkBody = 16;  // after the container header
constexpr size_t kGroupFileNameBytes = 128;
// Indexed by the state's number, so the order must match AudioGroupState.
const char* const kStateNames[] = {"Unloaded", "Loading...", "Loaded", "Unloading..."};

std::vector<CAudioGroup*>& Groups() { return g_Audio.groups; }

// Every change of state goes through here, so each one is logged once.
void SetState(CAudioGroup* group, int32_t state) {
  if (group->state == state) return;
  group->state = state;
  g_pReleaseConsole->Output("Audio group %d -> %s\n", group->index, kStateNames[state]);
}

int LoadThreadMain(CThread* thread) {
  // The argument is the group record itself, which therefore has to outlive the thread.
  Audio_PrepareGroup(((CAudioGroup*)thread->m_Argument)->index);
  return 0;
}

void FreeImage(CAudioGroup* group) {
  MemoryManager::Free(group->image);
  group->image = nullptr;
  group->imageSize = 0;
}

// A group record other than 0, or null.
CAudioGroup* LoadableGroup(int index) {
  // Index 0 gives null here, which makes both loading and unloading group 0 return false.
  return index >= 1 && index < AudioGroupList_Count() ? Groups()[index] : nullptr;
}

}  // namespace

void AudioGroupList_Create(int count) {
  AudioGroupList_Destroy();
  for (int i = 0; i < count; ++i) {
    CAudioGroup* group = new CAudioGroup;
    group->index = i;
    MutexInitNamed(&group->progressLock, "TermMutex");
    Groups().push_back(group);
  }
}

void AudioGroupList_Destroy() {
  for (CAudioGroup* group : Groups()) {
    // The worker has to end first: it still uses the lock, the image and the record released
    // below.
    StopWorkerThread(&group->thread);
    MutexDestroy(&group->progressLock);
    FreeImage(group);
    free(group->name);
    delete group;
  }
  Groups().clear();
}

int AudioGroupList_Count() { return (int)Groups().size(); }

CAudioGroup* AudioGroupList_Get(int index) {
  return index >= 0 && index < AudioGroupList_Count() ? Groups()[index] : nullptr;
}

void AudioGroup_SetName(CAudioGroup* group, const char* name) {
  free(group->name);
  group->name = name ? strdup(name) : nullptr;
}

void AudioGroupList_ListSounds() {
  if (Groups().empty()) return;
  for (CAudioGroup* group : Groups()) {
    // Starting from zero lets the lists be made again without counting a sound twice.
    group->soundCount = 0;
    group->soundsListed = 0;
    group->sounds.clear();
  }
  // Two passes: the first settles each group's count, the second fills the lists up to it. An
  // empty slot, or a sound whose group number has no record, is left out of both.
  for (CSound* sound : g_Audio.sounds)
    if (CAudioGroup* group = sound ? AudioGroupList_Get(sound->group) : nullptr) group->soundCount += 1;
  for (CSound* sound : g_Audio.sounds) {
    CAudioGroup* group = sound ? AudioGroupList_Get(sound->group) : nullptr;
    if (!group || group->soundsListed >= group->soundCount) continue;
    group->sounds.push_back(sound);
    group->soundsListed += 1;
  }
}

bool AudioGroup_LoadFile(int index) {
  CAudioGroup* group = LoadableGroup(index);
  // Only an Unloaded group may load, so a second request during a load can't replace the image the
  // worker is using.
  if (!group || group->soundCount <= 0 || group->state != kGroupUnloaded) return false;
  char name[kGroupFileNameBytes];
  snprintf(name, sizeof name, "audiogroup%d.dat", index);
  int size = 0;
  uint8_t* image = (uint8_t*)LoadSave_ReadBundleFile(name, &size);
  if (!image) {
    g_pReleaseConsole->Output("Failed to load %s\n", name);
    return false;
  }
  uint32_t length = (uint32_t)size;
  // The size test comes first because the tag and length reads need those 16 bytes to exist.
  if (length < kGroupChunkBody || memcmp(image + kGroupChunkTag, "AUDO", 4) != 0 ||
      Bytes_U32(image + kGroupChunkLength) == 0) {
    g_pReleaseConsole->Output("Format error loading %s\n", name);
    MemoryManager::Free(image);
    return false;
  }
  // The chunk's own length may claim more than the file holds: the table is read inside both.
  uint32_t chunk = Bytes_U32(image + kGroupChunkLength);
  // A file of 1016 bytes has room for a body of 1000: a chunk claiming 5000 is cut to 1000, one
  // claiming 600 keeps 600.
  uint32_t bodyLength = chunk < length - kGroupChunkBody ? chunk : length - kGroupChunkBody;
  group->image = image;
  group->imageSize = length;
  SetState(group, kGroupLoading);
  group->soundsPrepared = 0;
  // Must come before the thread starts, since the worker goes through these same sounds.
  Audio_WAVs(image + kGroupChunkBody, bodyLength, image, length, index);
  group->thread = StartWorkerThread(LoadThreadMain, group, "Audio group load thread");
  if (!group->thread) {
    // Reported Loaded with nothing prepared, the group would play silence for good.
    g_pReleaseConsole->Output("Could not start the loader thread of audio group %d\n", index);
    SetState(group, kGroupUnloaded);
    FreeImage(group);
    return false;
  }
  return true;
}

bool AudioGroupList_Unload(int index) {
  CAudioGroup* group = LoadableGroup(index);
  if (!group || group->state != kGroupLoaded) return false;
  // AudioGroupList_IsLoaded answers false from here on, although the memory is still held.
  SetState(group, kGroupUnloading);
  AudioGroup_StopAll(index);
  return true;
}

bool AudioGroupList_IsLoaded(int index) {
  if (index == 0) return true;
  CAudioGroup* group = AudioGroupList_Get(index);
  return group && group->state == kGroupLoaded;
}

double AudioGroupList_GetProgress(int index) {
  if (index == 0) return 100.0;
  CAudioGroup* group = AudioGroupList_Get(index);
  if (!group) return 0.0;
  if (group->state == kGroupLoaded) return 100.0;
  // An unloaded or unloading group reports 0; only a running load has a figure to read.
  if (group->state != kGroupLoading || !group->thread) return 0.0;
  // The worker may be writing the figure at this moment.
  MutexLock(&group->progressLock);
  int32_t progress = group->progress;
  MutexUnlock(&group->progressLock);
  return progress;
}

const char* AudioGroupList_GetName(int index) {
  CAudioGroup* group = AudioGroupList_Get(index);
  return group && group->name ? group->name : "<undefined>";
}

void AudioGroupList_Update() {
  for (int i = 1; i < AudioGroupList_Count(); ++i) {
    CAudioGroup* group = Groups()[i];
    // A cleared m_Running means that the worker's function is done, so joining it below doesn't
    // hold up the frame.
    if (group->state == kGroupLoading && group->thread && !group->thread->m_Running.load()) {
      SetState(group, kGroupLoaded);
      StopWorkerThread(&group->thread);
      // Posted after the change of state, so a script that handles the event finds the group
      // loaded.
      const AudioMapEntry entries[] = {{"type", 0, "audiogroup_load"}, {"group_id", (double)i, nullptr}};
      Audio_PostAsyncEvent(EVENT_OTHER_ASYNC_AUDIO_GROUP_LOAD, entries, (int)std::size(entries));
    } else if (group->state == kGroupUnloading && AudioGroup_IsIdle(i)) {
      for (CSound* sound : group->sounds) {
        if (sound->alBuffer != kNoMixerBuffer && alIsBuffer(sound->alBuffer)) alDeleteBuffers(1, &sound->alBuffer);
        // Clearing the handle keeps a later pass from deleting the same buffer again.
        sound->alBuffer = kNoMixerBuffer;
      }
      FreeImage(group);
      SetState(group, kGroupUnloaded);
    }
  }
}

void Audio_PrepareGroup(int index) {
  CAudioGroup* group = AudioGroupList_Get(index);
  // Walks the whole sound table and not the group's list, so sounds are prepared even when no
  // group record exists; only the progress is skipped then.
  for (CSound* sound : g_Audio.sounds) {
    if (!sound || sound->group != index) continue;
    Audio_PrepareSound(sound, index);
    if (!group || group->soundCount <= 0) continue;
    group->soundsPrepared += 1;
    MutexLock(&group->progressLock);
    // Whole percent, rounded down: with three sounds it goes 33, 66, 100.
    group->progress = group->soundsPrepared * 100 / group->soundCount;
    MutexUnlock(&group->progressLock);
  }
}
