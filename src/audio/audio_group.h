// Audio groups: group 0 lives in the game data file and is always loaded; every other group's
// audio bytes are in "audiogroup<n>.dat" in the bundle folder, read whole by audio_group_load on
// the main thread and prepared sound by sound on a loader thread of the group's own.
//
// What stays true:
// - Only the main thread writes a group's state; the loader thread writes the sounds of its
//   own group and the progress, which is guarded by the group's progress lock.
// - A group is Loaded only after its loader thread has ended and been joined; the file image
//   stays while the group is Loading, Loaded or Unloading, since its sounds point into it.
// - Unloading waits until no voice plays a sound of the group, then frees buffers and image.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/threads.h"

struct CSound;

enum AudioGroupState : int32_t { kGroupUnloaded = 0, kGroupLoading = 1, kGroupLoaded = 2, kGroupUnloading = 3 };

struct CAudioGroup {
  int32_t state = kGroupUnloaded;
  int32_t index = 0;
  int32_t soundCount = 0;      // sounds whose group is this one
  int32_t soundsListed = 0;
  int32_t soundsPrepared = 0;  // in the current load
  int32_t progress = 0;        // percent; under progressLock
  uint8_t* image = nullptr;    // the group file, a memory-manager block
  uint32_t imageSize = 0;
  char* name = nullptr;
  CThread* thread = nullptr;  // the loader thread while it runs or waits to be joined
  CMutex progressLock;
  std::vector<CSound*> sounds;  // exactly soundCount entries once made
};

void AudioGroupList_Create(int count);
// Frees every group, waiting for a loader thread that still runs (it uses the record).
void AudioGroupList_Destroy();
int AudioGroupList_Count();
CAudioGroup* AudioGroupList_Get(int index);
void AudioGroup_SetName(CAudioGroup* group, const char* name);
// Counts every sound in its group and gives each group its sound list.
void AudioGroupList_ListSounds();

bool AudioGroup_LoadFile(int index);
bool AudioGroupList_Unload(int index);
bool AudioGroupList_IsLoaded(int index);
double AudioGroupList_GetProgress(int index);
const char* AudioGroupList_GetName(int index);
// Once per frame from the audio tick: ended loader threads, idle unloading groups.
void AudioGroupList_Update();
// The loader thread's work: every sound of the group made playable.
void Audio_PrepareGroup(int index);
