/*
 * Makes playable sounds out of script buffers and runs the play queues built from them.
 * Audio_CreateBufferSound checks the request, copies the section into a mixer buffer and counts a
 * use of the script buffer, which Audio_FreeBufferSound gives back. Audio_QueueBufferSound makes
 * such a sound in the queue's format and appends it to the source of the queue's single voice,
 * taking a voice when there is none. Audio_ReleaseQueueBuffers frees the sections that have
 * played. In both tables the slot number plus a base is the id scripts see.
 */
#include "audio/buffer_sound.h"

#include <algorithm>
#include <cstring>

#include "audio/audio.h"
#include "audio/audio_events.h"
#include "audio/audio_state.h"
#include "audio/mixer/al.h"
#include "buffer/buffer_table.h"
#include "instance/object.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "value/args.h"
#include "vm/error.h"

namespace {

const char* const kTag = "Files/Sound/Audio_Main";
constexpr int kBufferSoundSlotsPerGrowth = 16;
constexpr int32_t kMinQueueRate = 1000, kMaxQueueRate = 48000;
constexpr float kQueuePriority = 10.0f;

bool ValidType(int type) { return type == kQueueFormatU8 || type == kQueueFormatS16; }
// The unsigned comparison also rejects negative numbers: -1 turns into 4294967295.
bool ValidChannels(int channels) { return (unsigned)channels <= (unsigned)kAudio3D; }

// A 3D sound is stored as mono, like audio_mono; only stereo gets a two-channel format.
ALenum MixerFormat(int type, int channels) {
  bool stereo = channels == kAudioStereo;
  if (type == kQueueFormatU8) return stereo ? AL_FORMAT_STEREO8 : AL_FORMAT_MONO8;
  return stereo ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
}

// The first empty slot of table, growing it by grow empty slots when there is none.
int TakeSlot(std::vector<CSound*>& table, int grow) {
  // With 16 full slots and a growth of 16, the table becomes 32 long and slot 16 is returned.
  auto empty = std::find(table.begin(), table.end(), nullptr);
  if (empty != table.end()) return (int)(empty - table.begin());
  int slot = (int)table.size();
  table.resize(table.size() + grow, nullptr);
  return slot;
}

// The index has 64 bits so that subtracting a base from a very low id can't overflow; whatever
// falls outside the table gives null. The pin goes with the deferred delete in RetireSlot.
CSound* Slot(const std::vector<CSound*>& table, int64_t index) {
  CSound* sound = index >= 0 && index < (int64_t)table.size() ? table[index] : nullptr;
  Builtin_Pin(sound);
  return sound;
}

// The record leaves its slot; its destructor deletes its mixer buffer.
void FreeSlot(std::vector<CSound*>& table, int slot) {
  delete table[slot];
  table[slot] = nullptr;
}

// The same for a record a script frees: a built-in may still hold it.
void RetireSlot(std::vector<CSound*>& table, int slot) {
  Builtin_DeferDelete(table[slot]);
  table[slot] = nullptr;
}

// Logs a pending mixer error under what; true when there was one.
bool MixerFailed(const char* what) { return Audio_CheckError(what) != AL_NO_ERROR; }

// The queue's voice while it still plays for the queue, else null.
CAudioVoice* QueueVoice(CSound* queue, int queueId) {
  // Voice records are reused for other sounds, so the stored pointer counts only while the voice
  // still carries this queue's id.
  CAudioVoice* voice = queue->queueVoice;
  return voice && voice->soundId == queueId ? voice : nullptr;
}

// A voice for the queue, its source set up for a plain, unpositioned play.
CAudioVoice* TakeQueueVoice(CSound* queue, int queueId) {
  CAudioVoice* voice = Audio_AllocVoice(queueId, kQueuePriority);
  if (!voice) return nullptr;
  // Each taking draws a new id, so a queue that lost its voice comes back under a different voice
  // id.
  voice->voiceId = g_Audio.nextVoiceId++;
  voice->soundId = queueId;
  voice->gain = 1.0f;
  // Cancels a fade left over from the voice's previous use.
  voice->fadeEndTime = 0;
  voice->loop = false;
  voice->priority = kQueuePriority;
  voice->listenerMask = g_Audio.defaultListenerMask;
  uint32_t source = Audio_SourceOf(voice);
  alSourcef(source, AL_MAX_DISTANCE, g_Audio.defaultMaxDistance);
  alSourcef(source, AL_GAIN, queue->gain);
  alSourcef(source, AL_PITCH, queue->pitch);
  // Relative to the listener, at the origin and without a distance model: the listener's movement
  // doesn't change how the queue sounds.
  alSourcei(source, AL_SOURCE_RELATIVE, 1);
  alSource3f(source, AL_POSITION, 0, 0, 0);
  alSource3f(source, AL_VELOCITY, 0, 0, 0);
  alSourcei(source, AL_DISTANCE_MODEL, AL_NONE);
  queue->queueVoice = voice;
  return voice;
}

}  // namespace

int Audio_CreateBufferSound(int bufferId, int type, int rate, int offset, int length, int channels) {
  // All checks on the arguments come before the first allocation, so these early returns have
  // nothing to undo.
  if (!ValidType(type)) {
    VM_Error("audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)");
    return -1;
  }
  IBuffer* buffer = Buffer_GetByIndex(bufferId);
  if (!buffer) {
    g_pReleaseConsole->Output("audio_create_buffer_sound: Invalid buffer id: %d\n", bufferId);
    return -1;
  }
  int64_t used = buffer->m_usedSize;
  if (used == 0) {
    g_pReleaseConsole->Output("audio_create_buffer_sound: not queueing data, buffer %d is empty\n", bufferId);
    return -1;
  }
  // Out-of-range rates are adjusted, not refused: 200 becomes 1000 and 96000 becomes 48000.
  rate = std::clamp(rate, kMinQueueRate, kMaxQueueRate);
  if (!ValidChannels(channels)) {
    VM_Error("audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d");
    return -1;
  }
  offset = std::max(offset, 0);
  // With 1000 bytes used, offset 400 and length 700 would end at 1100 and are refused. The sum is
  // made in 64 bits so it can't wrap, and an offset past the end fails even with length 0.
  if (length < 0 || (int64_t)offset + length > used) {
    g_pReleaseConsole->Output(
        "audio_create_buffer_sound: not enough data in buffer to create sound with offset %d length %d", offset,
        length);
    return -1;
  }
  ALenum format = MixerFormat(type, channels);
  int32_t frameBytes = FormatChannels(format) * FormatBytesPerSample(format);
  // Length 0 means everything from the offset on: 1000 bytes used and offset 400 give 600.
  int64_t bytes = length != 0 ? length : used - offset;
  // Drops a partial last frame: 16-bit stereo has frames of 4 bytes, so 602 bytes become 600.
  bytes -= bytes % frameBytes;

  int slot = TakeSlot(g_Audio.bufferSounds, kBufferSoundSlotsPerGrowth);
  CSound* sound = new CSound;
  // Stored before the mixer buffer is made, so that FreeSlot can undo either failure below.
  g_Audio.bufferSounds[slot] = sound;
  alGenBuffers(1, &sound->alBuffer);
  // Without a mixer context no buffer is made, and none could take the copy.
  if (MixerFailed("Audio_CreateBufferSound(1)") || sound->alBuffer == kNoMixerBuffer) {
    FreeSlot(g_Audio.bufferSounds, slot);
    return -1;
  }
  // The mixer plays its own copy, so the script may change its buffer while the sound plays.
  void* copy = MemoryManager::Alloc((uint64_t)bytes, kTag, __LINE__, false);
  if (copy) memcpy(copy, buffer->m_data + offset, (size_t)bytes);
  alBufferData(sound->alBuffer, format, copy, (ALsizei)bytes, rate);
  if (MixerFailed("Audio_CreateBufferSound(2)")) {
    // The copy still belongs to this function here; freeing the slot alone would leak it.
    MemoryManager::Free(copy);
    FreeSlot(g_Audio.bufferSounds, slot);
    g_pReleaseConsole->Output(
        "audio_create_buffer_sound: can't create buffer from this data - please check the parameters");
    return -1;
  }
  // Ownership of the copy passes to the mixer buffer, so nothing after this may free it.
  alBufferOwnsData(sound->alBuffer);
  sound->channels = channels == kAudioStereo ? 2 : 1;
  int32_t sampleBytes = type == kQueueFormatU8 ? 1 : 2;
  // In seconds: 88200 bytes of 16-bit mono at 44100 give 88200 / (44100 * 1 * 2) = 1.
  sound->length = (float)((double)bytes / ((double)rate * sound->channels * sampleBytes));
  sound->sampleRate = rate;
  sound->bufferId = bufferId;
  sound->bufferSerial = buffer->m_serial;
  // Counted only on success; Audio_FreeBufferSound drops it again.
  Buffer_AddUse(buffer);
  return kBufferSoundIdBase + slot;
}

bool Audio_FreeBufferSound(int id) {
  int64_t slot = (int64_t)id - kBufferSoundIdBase;
  CSound* sound = Slot(g_Audio.bufferSounds, slot);
  if (!sound) return false;
  // Voices stop before the record goes, since their sources may still be playing its mixer buffer.
  for (CAudioVoice* voice : g_Audio.voices)
    if (voice->soundId == id) Audio_StopVoice(voice, true);
  // A buffer freed meanwhile took the use with it; another one may have its id by now.
  IBuffer* buffer = Buffer_GetByIndex(sound->bufferId);
  if (buffer && buffer->m_serial == sound->bufferSerial) Buffer_DropUse(buffer);
  RetireSlot(g_Audio.bufferSounds, (int)slot);
  return true;
}

int Audio_CreatePlayQueue(int type, int rate, int channels) {
  if (!ValidChannels(channels)) {
    VM_Error("audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d");
    return -1;
  }
  if (!ValidType(type)) {
    VM_Error("audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)");
    return -1;
  }
  // A new queue holds neither a mixer buffer nor a voice; the first queued section brings the
  // voice.
  int slot = TakeSlot(g_Audio.queues, 1);
  CSound* queue = new CSound;
  queue->channels = 1;
  queue->length = 0.0f;
  queue->sampleRate = std::clamp(rate, kMinQueueRate, kMaxQueueRate);
  queue->queueFormat = type;
  // The layout for the sections is kept here; the channels field above stays 1 whatever was asked
  // for.
  queue->queueChannels = channels;
  queue->isQueue = true;
  g_Audio.queues[slot] = queue;
  int id = kQueueIdBase + slot;
  g_pReleaseConsole->Output("create queue %d\n", id);
  return id;
}

int Audio_QueueBufferSound(int queueId, int bufferId, int offset, int length) {
  if (Audio_Off()) return -1;
  CSound* queue = Slot(g_Audio.queues, (int64_t)queueId - kQueueIdBase);
  if (!queue) {
    g_pReleaseConsole->Output("audio_queue_buffer_sound : Invalid queue id: %d\n", queueId);
    return -1;
  }
  int soundId =
      Audio_CreateBufferSound(bufferId, queue->queueFormat, queue->sampleRate, offset, length, queue->queueChannels);
  // A failed creation returns -1, which lies below the base and so ends as a null sound.
  CSound* sound = soundId >= kBufferSoundIdBase ? Audio_GetSound(soundId) : nullptr;
  if (!sound) {
    g_pReleaseConsole->Output("audio_queue_buffer_sound : Invalid buffer sound id: %d\n", soundId);
    return -1;
  }
  CAudioVoice* voice = QueueVoice(queue, queueId);
  // Happens for the first section, and again when the voice has since passed to another sound.
  if (!voice) voice = TakeQueueVoice(queue, queueId);
  if (!voice) {
    // Every voice is busy with a more important sound: the section has nowhere to go.
    Audio_FreeBufferSound(soundId);
    return -1;
  }
  uint32_t source = Audio_SourceOf(voice);
  if (sound->alBuffer != 0) {
    alSourceQueueBuffers(source, 1, &sound->alBuffer);
    // Reading the error also clears it, so the second test below reports only what came after.
    if (alGetError() != AL_NO_ERROR) g_pReleaseConsole->Output("audio_queue_buffer_sound : OpenAL Error queueing buffer\n");
    // A looping source doesn't report its buffers as processed, and the sections would never be
    // released.
    alSourcei(source, AL_LOOPING, 0);
  }
  if (alGetError() != AL_NO_ERROR) g_pReleaseConsole->Output("audio_queue_buffer_sound : OpenAL Error playing queued sound\n");
  // The voice's id, not the section's: it stays the same for as long as the queue keeps its voice.
  return voice->voiceId;
}

bool Audio_FreePlayQueue(int id) {
  int64_t slot = (int64_t)id - kQueueIdBase;
  CSound* queue = Slot(g_Audio.queues, slot);
  if (!queue) return false;
  if (CAudioVoice* voice = QueueVoice(queue, id)) {
    uint32_t source = Audio_SourceOf(voice);
    {
      // Stopped at once: no block of the queue is mixed between the two calls.
      CContextLock lock;
      // Stopping turns all queued buffers into processed ones, but has no effect on a source that
      // was never started, hence the play first.
      alSourcePlay(source);
      alSourceStop(source);
    }
    // Has to precede the stop, while the voice still has its source and the queue's id. It frees
    // each section and posts an event with queue_shutdown set to 1.
    Audio_ReleaseQueueBuffers(voice, id, true);
    Audio_StopVoice(voice, true);
  }
  RetireSlot(g_Audio.queues, (int)slot);
  return true;
}

// Deletes the records at once. Unlike the two frees above, it stops no voices, posts no events and
// gives back no buffer uses.
void Audio_FreeBufferSoundsAndQueues() {
  for (int i = 0; i < (int)g_Audio.bufferSounds.size(); ++i)
    if (g_Audio.bufferSounds[i]) FreeSlot(g_Audio.bufferSounds, i);
  for (int i = 0; i < (int)g_Audio.queues.size(); ++i)
    if (g_Audio.queues[i]) FreeSlot(g_Audio.queues, i);
  g_Audio.bufferSounds.clear();
  g_Audio.queues.clear();
}
