#include "audio/sync_group.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "audio/audio.h"
#include "audio/audio_state.h"
#include "audio/ogg_audio.h"
#include "audio/sound.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "value/args.h"

namespace {

constexpr int kPassMilliseconds = 16;
constexpr int kGroupSlotsGrowth = 8;
constexpr float kAudibleGain = 0.01f;
constexpr int16_t kSampleMax = 32767;

// Closes a channel's decoder and marks it no longer in play. The state and length change under
// the group's lock: the debug overlay reads them from the main thread.
void CloseChannel(OggSyncGroup* group, SOggChannel* channel) {
  if (channel->state != kOggClosed) ov_clear(&channel->decoder);
  channel->buffersPlayed = 0;
  COggLock lock(group);
  channel->state = kOggClosed;
  channel->active = 0;
}

int BlockFrames(const OggSyncGroup* group) { return kSyncMixBytes / (group->frameChannels * 2); }

// Takes the oldest buffer, played out, off the group's source; its frames now count as played.
// Both under the mixer lock, so that the track position never sees the buffer in neither place.
ALuint UnqueuePlayed(OggSyncGroup* group) {
  CContextLock lock;
  ALuint buffer = 0;
  alSourceUnqueueBuffers(group->source, 1, &buffer);
  group->playedPosition += group->blockFrames;
  return buffer;
}

// The frame of the group's stream being heard: the buffers played out, those still queued
// but processed, and the offset in the current one; a group that does not loop goes no further
// than its end (the rest of its last block is silence).
int64_t HeardPosition(OggSyncGroup* group) {
  CContextLock lock;
  ALint processed = 0, offset = 0;
  alGetSourcei(group->source, AL_BUFFERS_PROCESSED, &processed);
  alGetSourcei(group->source, AL_SAMPLE_OFFSET, &offset);
  const int64_t heard = group->playedPosition + (int64_t)processed * group->blockFrames + offset;
  return group->loop ? heard : std::min(heard, group->endPosition.load());
}

// A group that does not loop has mixed every sound to its end.
bool MixedToEnd(const OggSyncGroup* group) { return !group->loop && group->mixedPosition >= group->endPosition; }

// The last block of a group that does not loop has played out: it stops at its end.
void FinishGroup(OggSyncGroup* group) {
  {
    CContextLock lock;
    Ogg_UnqueueAll(group->source);
    group->playedPosition = group->endPosition.load();
  }
  group->inPlay = 0;
  COggLock lock(group);
  if (!group->playRequest) group->playing = false;
}

// The play request: every sound opened at position 0, the first two blocks mixed and queued.
// False when a sound cannot be opened (the group then fails).
bool StartGroup(OggSyncGroup* group) {
  alSourceStop(group->source);
  Ogg_UnqueueAll(group->source);
  memset(group->mixBuffers[0], 0, kSyncMixBytes);
  memset(group->mixBuffers[1], 0, kSyncMixBytes);
  group->mixedPosition = 0;
  group->playedPosition = 0;
  group->endPosition = 0;
  group->inPlay = 0;
  for (int j = 0; j < group->channelCount; ++j)
    if (group->channels[j].sound) group->inPlay = j + 1;
  group->currentMixBuffer = 0;
  for (int j = 0; j < group->inPlay; ++j) {
    SOggChannel* channel = &group->channels[j];
    if (channel->state != kOggClosed) CloseChannel(group, channel);
    if (!channel->sound) continue;
    channel->lastGain = channel->sound->gain;
    if (!Ogg_OpenStream(group, channel)) {
      group->Message("failed to open stream file!");
      COggLock lock(group);
      group->failed = true;
      return false;
    }
    {
      COggLock lock(group);
      channel->active = 1;
      channel->state = kOggLooped;
      channel->streamLength = ov_pcm_total(&channel->decoder, -1);
    }
    channel->buffersPlayed = 0;
    channel->nextBlock = 0;
    if (j == 0) {
      group->frameChannels = channel->info->channels;
      group->format = channel->info->channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
      group->rate = (int32_t)channel->info->rate;
    } else if (channel->info->channels != group->frameChannels) {
      // Its samples would land on the wrong output channels.
      group->Message("Sync group sound %s has %d channels, the group's stream %d: left out of the mix\n",
                     channel->sound->name ? channel->sound->name : "", channel->info->channels,
                     group->frameChannels);
      CloseChannel(group, channel);
      continue;
    }
    group->endPosition = std::max(group->endPosition.load(), channel->streamLength);
    if (channel->sound->gain >= kAudibleGain && group->MixChannel(channel, group->loop) == 0)
      CloseChannel(group, channel);
  }
  if (group->inPlay == 0) return true;
  const int step = BlockFrames(group);
  group->blockFrames = step;
  alBufferData(group->alBuffers[0], group->format, group->mixBuffers[0], kSyncMixBytes, group->rate);
  group->mixedPosition += step;
  group->queuedPosition = group->mixedPosition.load();
  group->currentMixBuffer = 1;
  group->MixAll(group->inPlay, group->loop);
  alBufferData(group->alBuffers[1], group->format, group->mixBuffers[1], kSyncMixBytes, group->rate);
  group->mixedPosition += step;
  alSourceQueueBuffers(group->source, 2, group->alBuffers);
  group->queuedPosition = group->mixedPosition.load();
  alSourcePlay(group->source);
  alSourcef(group->source, AL_GAIN, 1.0f);
  group->currentMixBuffer = 0;
  return true;
}

// Every played-out buffer mixed anew at the common position and queued again.
void Refill(OggSyncGroup* group, ALint state) {
  ALint processed = 0;
  alGetSourcei(group->source, AL_BUFFERS_PROCESSED, &processed);
  const int step = BlockFrames(group);
  for (ALint i = 0; i < processed && !MixedToEnd(group); ++i) {
    ALuint buffer = UnqueuePlayed(group);
    group->queuedPosition = group->mixedPosition + step;
    int16_t* mix = group->mixBuffers[group->currentMixBuffer];
    memset(mix, 0, kSyncMixBytes);
    group->MixAll(group->inPlay, group->loop);
    alBufferData(buffer, group->format, mix, kSyncMixBytes, group->rate);
    group->currentMixBuffer ^= 1;
    group->mixedPosition = group->queuedPosition.load();
    alSourceQueueBuffers(group->source, 1, &buffer);
  }
  if (state == AL_STOPPED) {
    alSourcePlay(group->source);  // the thread was late: the queue ran dry
    group->fails += 1;
  }
}

void ShutDownThread(OggSyncGroup* group) {
  alSourceStop(group->source);
  Ogg_UnqueueAll(group->source);
  for (SOggChannel& channel : group->channels) CloseChannel(group, &channel);
}

// Frees what CreateSyncThread made; the record itself stays.
void FreeGroupParts(OggSyncGroup* group) {
  if (group->source) alDeleteSources(1, &group->source);
  if (group->alBuffers[0]) alDeleteBuffers(2, group->alBuffers);
  group->source = 0;
  group->alBuffers[0] = group->alBuffers[1] = 0;
  for (SOggChannel& channel : group->channels) channel.Free();
  group->channels.clear();
  group->snapshot.clear();
  group->channelCount = 0;
  free(group->mixBlock);
  group->mixBlock = nullptr;
  group->mixBuffers[0] = group->mixBuffers[1] = nullptr;
}

void CreateSyncThread(OggSyncGroup* group, int slot, int channelCount) {
  group->channelCount = channelCount;
  group->channels = std::vector<SOggChannel>((size_t)(channelCount > 0 ? channelCount : 0));
  group->groupIndex = slot;
  group->mixBlock = (uint8_t*)malloc(kSyncMixBlockBytes);
  bool made = group->mixBlock != nullptr;
  if (made) {
    uintptr_t aligned = ((uintptr_t)group->mixBlock + kSyncMixAlign - 1) & ~(uintptr_t)(kSyncMixAlign - 1);
    group->mixBuffers[0] = (int16_t*)aligned;
    group->mixBuffers[1] = (int16_t*)(aligned + kSyncMixBytes);
  }
  alGenSources(1, &group->source);
  alSourcef(group->source, AL_GAIN, 0.0f);
  alSourcei(group->source, AL_DISTANCE_MODEL, AL_NONE);
  alSourcei(group->source, AL_NONSPATIAL, 1);
  alGenBuffers(2, group->alBuffers);
  group->currentMixBuffer = 0;
  for (SOggChannel& channel : group->channels)
    if (made) made = channel.Init(0, -1);
  group->snapshot.assign(group->channels.size(), 0);
  MutexInitNamed(&group->mutex, "OggMutex");
  int error = 0;
  if (made) group->thread = StartWorkerThread(OggSyncThread_Main, group, "Ogg Sync Thread", &error);
  if (!group->thread) {
    g_pReleaseConsole->Output("Error %d creating ogg thread\n", error);
    MutexDestroy(&group->mutex);
    FreeGroupParts(group);
    return;
  }
  group->created = true;
}

// What the main thread asked for since the last pass, taken once.
struct Requests {
  bool failed = false, destroy = false, play = false, stop = false, pause = false, resume = false;
};

Requests TakeRequests(OggSyncGroup* group) {
  COggLock lock(group);
  Requests r{group->failed, group->destroyRequested, group->playRequest,
             group->stopRequest, group->pauseRequest, group->resumeRequest};
  group->playRequest = group->stopRequest = group->pauseRequest = group->resumeRequest = false;
  for (size_t k = 0; k < group->channels.size(); ++k) {
    SOggChannel& channel = group->channels[k];
    group->snapshot[k] = channel.command;
    channel.sound = channel.pendingSound;
    channel.seekMilliseconds = (int32_t)(channel.seekSeconds * 1000.0f);
    channel.command = 0;
  }
  return r;
}

enum class PassEnd { Sleep, NextAtOnce, Quit };

// One pass of the thread.
PassEnd RunPass(OggSyncGroup* group, CThread* thread) {
  Requests r = TakeRequests(group);
  if (r.failed || r.destroy || ThreadStopRequested(thread)) return PassEnd::Quit;
  ALint state = 0;
  alGetSourcei(group->source, AL_SOURCE_STATE, &state);
  if (r.play) {
    if (state == AL_PLAYING) {
      group->Message("OggSyncThread already playing, ignoring new play request\n");
      return PassEnd::NextAtOnce;  // the other requests of this pass are dropped
    }
    if (!StartGroup(group)) return PassEnd::NextAtOnce;  // the next pass sees failed and ends
    alGetSourcei(group->source, AL_SOURCE_STATE, &state);
  }
  if (r.stop) {
    // The position stays where the sound was stopped.
    CContextLock lock;
    int64_t heard = HeardPosition(group);
    alSourceStop(group->source);
    Ogg_UnqueueAll(group->source);
    group->playedPosition = heard;
    group->inPlay = 0;
    state = AL_STOPPED;
  }
  if (state == AL_STOPPED && group->inPlay > 0 && MixedToEnd(group))
    FinishGroup(group);
  else if (state == AL_PLAYING || (state == AL_STOPPED && group->inPlay > 0))
    Refill(group, state);
  if (r.pause && state == AL_PLAYING) alSourcePause(group->source);
  if (r.resume && state == AL_PAUSED) alSourcePlay(group->source);
  return PassEnd::Sleep;
}

// Sets requests on the group of the id, under its mutex.
template <typename F>
void Request(int id, F set) {
  OggSyncGroup* group = g_OggAudio.SyncGroup(id);
  if (!group || !group->created) return;  // without its thread the group has no mutex
  COggLock lock(group);
  set(group);
}

}  // namespace

// --- the group's mixing -----------------------------------------------------------------

int OggSyncGroup::AddSound(CSound* sound, bool loopSound, int listenerMask, float start) {
  int index = soundsAdded++;
  if (index >= channelCount) {
    g_pReleaseConsole->Output("Too many sounds added to sync group, not adding this one.\n");
    return index;
  }
  COggLock lock(this);
  SOggChannel& channel = channels[index];
  channel.command = loopSound ? kOggPlay | kOggLoop : kOggPlay;
  channel.seekSeconds = start > 0 ? start : 0.0f;
  if (start > 0) channel.command |= kOggSeek;
  channel.listenerMask = listenerMask;
  channel.pendingSound = sound;
  channel.active = 1;
  channel.buffersPlayed = 0;
  return index;
}

void OggSyncGroup::MixAll(int count, bool loopSounds) {
  uint8_t active[kSyncMixBytes / sizeof(int16_t)];  // more than any channel count
  {
    COggLock lock(this);
    for (int i = 0; i < count; ++i) active[i] = channels[i].active;
  }
  const int64_t position = mixedPosition;
  for (int i = 0; i < count; ++i) {
    SOggChannel* channel = &channels[i];
    // A length of 0 or less has no position to wrap to.
    if (channel->state == kOggClosed || channel->streamLength <= 0 || !active[i]) continue;
    const int64_t p = loopSounds ? position % channel->streamLength : position;
    if (p >= channel->streamLength) {  // played once, to its end
      CloseChannel(this, channel);
      continue;
    }
    if (channel->lastGain < kAudibleGain && channel->sound->gain < kAudibleGain) continue;
    channel->buffersPlayed += 1;
    if (ov_pcm_tell(&channel->decoder) != p) ov_pcm_seek(&channel->decoder, p);
    if (MixChannel(channel, loopSounds) == 0) CloseChannel(this, channel);
  }
}

int OggSyncGroup::MixChannel(SOggChannel* channel, bool loopSound) {
  int bytes = channel->Decode(this, loopSound);
  float g1 = channel->sound->gain;
  if (bytes >= 2) {
    const float g0 = channel->lastGain;
    const int m = bytes / 2;
    const int16_t* in = (const int16_t*)channel->blocks[channel->nextBlock];
    int16_t* out = mixBuffers[currentMixBuffer];
    for (int i = 0; i < m; ++i) {
      float v = (float)in[i] * (g0 + (g1 - g0) * (float)i / (float)m) + (float)out[i];
      out[i] = v <= -32768.0f ? -kSampleMax : v >= 32767.0f ? kSampleMax : (int16_t)v;
    }
  }
  if (bytes > 0) channel->lastGain = g1;
  channel->NextBlock();
  return bytes;
}

int OggSyncThread_Main(CThread* thread) {
  OggSyncGroup* group = (OggSyncGroup*)thread->m_Argument;
  ThreadRaiseToRealTime();  // as the decoding threads: a late block is a gap in the group
  // The stop is looked at while suspended too: a destroy must never wait on a resume.
  while (!ThreadStopRequested(thread)) {
    int64_t start = GetTimeMicros();
    PassEnd end = Ogg_Suspended() ? PassEnd::Sleep : RunPass(group, thread);
    if (end == PassEnd::Quit) break;
    if (end == PassEnd::NextAtOnce) continue;
    int elapsed = (int)((GetTimeMicros() - start) / 1000);
    if (elapsed < kPassMilliseconds) SleepMs(kPassMilliseconds - elapsed);
  }
  ShutDownThread(group);
  return 0;
}

// --- the player's groups on the main thread -----------------------------------------------

int COggAudio::CreateSyncGroup(bool loop) {
  OggSyncGroup* group = new OggSyncGroup;
  group->loop = loop;
  int slot = -1;
  for (int i = 0; i < syncGroupHighMark && slot < 0; ++i)
    if (!syncGroups[i]) slot = i;
  if (slot < 0) {
    slot = syncGroupHighMark++;
    if (slot >= (int)syncGroups.size()) syncGroups.resize(syncGroups.size() + kGroupSlotsGrowth, nullptr);
  }
  syncGroups[slot] = group;
  CreateSyncThread(group, slot, threadCount > 0 ? sourceCount / threadCount : 0);
  return slot;
}

void COggAudio::DestroySyncGroup(int id) {
  OggSyncGroup* group = SyncGroup(id);
  if (!group) return;
  if (group->created) {
    {
      COggLock lock(group);
      group->destroyRequested = true;
    }
    StopWorkerThread(&group->thread);
    {
      COggLock lock(group);
      if (group->messagePending) g_pReleaseConsole->Output("%s", group->message);
      group->message[0] = 0;
      group->messagePending = false;
    }
    MutexDestroy(&group->mutex);
    FreeGroupParts(group);
  }
  Builtin_DeferDelete(group);  // a built-in may still hold it
  syncGroups[id] = nullptr;
}

void COggAudio::DestroySyncGroups() {
  for (int id = 0; id < (int)syncGroups.size(); ++id) DestroySyncGroup(id);
  syncGroups.clear();
  syncGroupHighMark = 0;
}

OggSyncGroup* COggAudio::SyncGroup(int id) {
  OggSyncGroup* group = id >= 0 && id < (int)syncGroups.size() ? syncGroups[id] : nullptr;
  Builtin_Pin(group);
  return group;
}

void COggAudio::UpdateSyncGroups() {
  for (int id = 0; id < (int)syncGroups.size(); ++id) {
    OggSyncGroup* group = syncGroups[id];
    if (!group || !group->created) continue;
    group->Flush(group->groupIndex);
    bool failed;
    {
      COggLock lock(group);
      failed = group->failed;
    }
    if (failed) DestroySyncGroup(id);
  }
}

// --- the built-ins' back ends -------------------------------------------------------------

int Audio_CreateSyncGroup(bool loop) {
  if (Audio_Off()) return -1;
  int id = g_OggAudio.CreateSyncGroup(loop);
  Audio_CheckError("Audio_CreateSyncGroup");
  return id;
}

void Audio_DestroySyncGroup(int id) {
  if (!Audio_Off()) g_OggAudio.DestroySyncGroup(id);
}

int Audio_PlayInSyncGroup(int id, int soundId) {
  if (Audio_Off()) return -1;
  CSound* sound = Audio_GetSound(soundId);
  if (!sound) {
    g_pReleaseConsole->Output("Error: no sound exists for soundid %d\n", soundId);
    return -1;
  }
  if (!Sound_IsStreamed(sound)) {
    g_pReleaseConsole->Output("Error: cannot play uncompressed sounds in a sync group\n");
    return -1;
  }
  if (!AudioGroupList_IsLoaded(sound->group)) {
    const char* name = soundId >= 0 && soundId < Audio_SoundCount() ? Audio_SoundName(soundId) : nullptr;
    g_pReleaseConsole->Output("%s: Audio Group %d is not loaded\n", name ? name : "<undefined>", sound->group);
    return -1;
  }
  if (!Ogg_Decodable(sound)) return -1;  // which finds a stream's file
  return g_OggAudio.PlaySound(-1, sound, false, 1, id, 0.0f);
}

void Audio_StartSyncGroup(int id) {
  Request(id, [](OggSyncGroup* g) {
    if (g->soundsAdded <= 0) return;
    g->playRequest = true;
    g->playing = true;
  });
}

void Audio_StopSyncGroup(int id) {
  Request(id, [](OggSyncGroup* g) {
    g->stopRequest = true;
    g->playing = false;
  });
}

void Audio_PauseSyncGroup(int id) {
  Request(id, [](OggSyncGroup* g) { g->pauseRequest = true; });
}

void Audio_ResumeSyncGroup(int id) {
  Request(id, [](OggSyncGroup* g) { g->resumeRequest = true; });
}

float Audio_GetSyncGroupTrackPos(int id) {
  OggSyncGroup* group = g_OggAudio.SyncGroup(id);
  if (!group) return -1.0f;
  if (!group->created) return 0.0f;
  CSound* first;
  {
    COggLock lock(group);
    first = group->channels.empty() ? nullptr : group->channels[0].pendingSound;
  }
  int rate = first ? first->sampleRate : 44100;
  if (first && rate < 1) {
    if (first->streamFromFile) Ogg_FindStreamFile(first);
    g_OggAudio.GetSoundInfo(first);
    rate = first->sampleRate;
  }
  if (rate < 1) return 0.0f;  // a stream that cannot be read has no time scale
  return (float)((double)HeardPosition(group) / (double)rate);
}

bool Audio_SyncGroupIsPlaying(int id) {
  if (Audio_Off()) return false;
  OggSyncGroup* group = g_OggAudio.SyncGroup(id);
  if (!group || !group->created) return false;
  COggLock lock(group);
  return group->playing;
}
