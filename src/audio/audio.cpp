/*
 * Keeps the pool of OpenAL sources and voices in g_Audio, and resolves ids to sounds and voices by
 * the range each id lies in. Audio_InstallRunnerHooks gives the runner its entry points:
 * preparation opens the device, makes the sources if there are none and then prepares the sounds,
 * while game end stops playback and decoding but keeps the pool. Audio_SetChannelCount and
 * Audio_Shutdown share one teardown, which the first follows with a new pool. Order matters in it:
 * voices stop before their sources are deleted, and the voices are freed last.
 */
#include "audio/audio.h"

#include "audio/audio_events.h"
#include "audio/audio_state.h"
#include "audio/audio_stream.h"
#include "audio/buffer_sound.h"
#include "audio/mixer/al.h"
#include "audio/ogg_audio.h"
#include "audio/voice.h"
#include "instance/object.h"
#include "platform/console.h"
#include "platform/run_options.h"
#include "runner/audio_hooks.h"
#include "value/game_data.h"

bool g_AudioEnabled = false;
// Never destroyed: the process ends with audio still running, and what the state holds stays
// reachable to the end.
AudioState& g_Audio = *new AudioState;

namespace {

constexpr int kOggDecodeThreads = 4;
constexpr int kMinChannels = 2;

void LogError(const char* what) {
  ALenum error = alGetError();
  if (error != AL_NO_ERROR) g_pReleaseConsole->Output("OpenAL error: %d (%s)\n", error, what);
}

// Hard-stops every voice, detaches and deletes the sources, frees the voices.
void FreeSourcesAndVoices() {
  // OpenAL rejects a change of buffer on a playing source, so the stops come before the detaching
  // below.
  for (CAudioVoice* voice : g_Audio.voices) Audio_StopVoice(voice, true);
  g_OggAudio.Shutdown();
  for (uint32_t source : g_Audio.sources) alSourcei(source, AL_BUFFER, 0);
  if (!g_Audio.sources.empty()) alDeleteSources((ALsizei)g_Audio.sources.size(), g_Audio.sources.data());
  // An empty list is what tells Audio_Init to build a new pool.
  g_Audio.sources.clear();
  for (CAudioVoice* voice : g_Audio.voices) delete voice;
  g_Audio.voices.clear();
}

}  // namespace

bool Audio_NoAudio() { return g_CmdOptions.noAudio; }
bool Audio_Off() { return g_CmdOptions.noAudio || !g_AudioEnabled; }
void Audio_ReportError(const char* format) {
  ALenum error = alGetError();
  if (error != AL_NO_ERROR) g_pReleaseConsole->Output(format, error);
}

bool Audio_IsQueueId(int id) { return id >= kQueueIdBase && id - kQueueIdBase < (int)g_Audio.queues.size(); }

void Audio_PostSystemStatus() {
  const AudioMapEntry entries[] = {{"event_type", 0, "audio_system_status"}, {"status", 0, "available"}};
  Audio_PostAsyncEvent(EVENT_OTHER_ASYNC_SYSTEM, entries, (int)std::size(entries));
}

void Audio_Init() {
  // Runs even under "-noaudio"; the flag is then forced off, so code that tests only
  // g_AudioEnabled stays quiet as well.
  g_Audio.hardware.Init();
  if (Audio_NoAudio()) {
    g_AudioEnabled = false;
    return;
  }
  if (!g_AudioEnabled) return;
  Audio_CreateListener();
  // A game played after another in the same run ("-exit") keeps the pool the first one made.
  if (g_Audio.sources.empty()) Audio_CreateSources(g_Audio.voiceLimit + 1);
  alDistanceModel(AL_INVERSE_DISTANCE);
  const ALfloat orientation[6] = {0, 0, 1, 0, 1, 0};  // "at", then "up"
  alListener3f(AL_POSITION, 0, 0, 0);
  alListenerfv(AL_ORIENTATION, orientation);
  LogError("Audio_Init");
}

// Expects the old pool to be gone, since assign overwrites the source names without deleting them.
// The decoder is set up with the same count.
void Audio_CreateSources(int count) {
  g_Audio.sourceCount = count;
  g_Audio.sources.assign(count, 0);
  alGenSources(count, g_Audio.sources.data());
  ALenum error = alGetError();
  if (error != AL_NO_ERROR) g_pReleaseConsole->Output("Error creating audio sources %d\n", error);
  g_OggAudio.Init(kOggDecodeThreads, count);
  g_Audio.voiceLimit = count;
  LogError("Audio_CreateSources");
}

void Audio_SetChannelCount(int count) {
  if (!g_AudioEnabled || Audio_NoAudio()) return;
  // Not a rounding to a multiple of four: 7 gives 10.
  int n = count < kMinChannels ? kMinChannels : count;
  // Adds the remainder instead of rounding: 5 gives 6, 6 gives 8 and 8 stays 8. A request of 0 was
  // raised to 2 above and so ends as 4.
  n += n % 4;
  // Compared after the adjustment, so asking for 7 twice rebuilds once, and sounds already playing
  // are not cut off the second time.
  if (n == g_Audio.sourceCount) return;
  g_pReleaseConsole->Output("Audio setting channel count to %d\n", n);
  FreeSourcesAndVoices();
  Audio_CreateSources(n);
}

void Audio_Shutdown() {
  if (!g_AudioEnabled) return;
  Audio_StopAllRecorders();
  if (!Audio_NoAudio()) FreeSourcesAndVoices();
  for (CAudioEmitter* emitter : g_Audio.emitters)
    if (emitter) emitter->voices.clear();
  Audio_FreeSounds();
  Audio_FreeBufferSoundsAndQueues();
  Audio_FreeStreams();
}

void Audio_StopForGameEnd() {
  Audio_StopAll(true);
  // Every decoding thread reads the game's sounds and data, which the next game ("-exit", a
  // restart) replaces: each group's and each voice's thread ends here, closing what it plays,
  // and the voices' threads start again with the next play.
  g_OggAudio.DestroySyncGroups();
  g_OggAudio.StopDecoding();
  // Released only after the decoding threads have ended, so none is still working for a streamed
  // voice as it goes.
  for (CAudioVoice* voice : g_Audio.voices)
    if (voice->active && voice->streamed) Audio_ReleaseVoice(voice);
}

void Audio_Suspend() {
  g_pReleaseConsole->Output("Suspending Audio...\n");
  g_Audio.suspended = true;
  g_OggAudio.Suspend();
  g_pReleaseConsole->Output("Audio Suspended\n");
}

void Audio_Resume() {
  // Without an earlier Audio_Suspend this does nothing, so a stray resume does not reach the
  // decoder.
  if (!g_Audio.suspended) return;
  g_Audio.suspended = false;
  g_OggAudio.Resume();
}

CSound* Audio_GetSound(int id) {
  // The index is 64-bit because subtracting a base from a very negative id would overflow an int.
  // An index outside the table gives null, which lets the search go on to the next range: 200003
  // is index 100003 among the buffer sounds, normally past the end, then index 3 among the queues.
  auto slot = [](const std::vector<CSound*>& table, int64_t index) -> CSound* {
    return index >= 0 && index < (int64_t)table.size() ? table[index] : nullptr;
  };
  if (id >= 0 && id < (int)g_Audio.sounds.size()) return g_Audio.sounds[id];
  if (CSound* s = slot(g_Audio.bufferSounds, (int64_t)id - kBufferSoundIdBase)) return s;
  if (CSound* s = slot(g_Audio.queues, (int64_t)id - kQueueIdBase)) return s;
  CSound* stream = slot(g_Audio.streams, (int64_t)id - kStreamIdBase);
  return stream && !stream->destroyed ? stream : nullptr;
}

CAudioVoice* Audio_FindVoice(int voiceId) {
  for (CAudioVoice* voice : g_Audio.voices)
    if (voice->active && voice->stopping == 0 && voice->voiceId == voiceId) return voice;
  return nullptr;
}

bool Audio_Exists(int id) {
  if (Audio_NoAudio()) return false;
  if (Audio_IsVoiceId(id) && Audio_VoiceIsPlaying(Audio_FindVoice(id))) return true;
  // Every play-queue and stream id counts, made or not, except a stream already destroyed.
  if (id >= kStreamIdBase && id < kVoiceIdBase) {
    size_t slot = (size_t)(id - kStreamIdBase);
    return slot >= g_Audio.streams.size() || !g_Audio.streams[slot] || !g_Audio.streams[slot]->destroyed;
  }
  // Stream ids have returned above, so this is 200000 to 299999. A buffer sound's id falls through
  // to the sound table, whose range it normally exceeds.
  if (id >= kQueueIdBase && id < kVoiceIdBase) return true;
  return id >= 0 && id < (int)g_Audio.sounds.size() && g_Audio.sounds[id];
}

int Audio_GetType(int id) {
  CSound* sound = Audio_NoAudio() ? nullptr : Audio_GetSound(id);
  return sound ? (sound->streamFromFile ? 1 : 0) : -1;
}

const char* Audio_GetName(int id) {
  const char* kUndefined = "<undefined>";
  if (Audio_Off()) return kUndefined;
  if (Audio_IsVoiceId(id)) {
    CAudioVoice* voice = Audio_FindVoice(id);
    if (!voice) return kUndefined;
    id = voice->soundId;
  }
  const char* name = id >= 0 && id < (int)g_Audio.sounds.size() ? Audio_SoundName(id) : nullptr;
  return name ? name : kUndefined;
}

int Audio_CheckError(const char* what) {
  ALenum error = alGetError();
  if (error == AL_NO_ERROR) return 0;
  if (what) g_pReleaseConsole->Output("OpenAL error: %d (%s)\n", error, what);
  else g_pReleaseConsole->Output("OpenAL error: %d\n", error);
  return error;
}

void Audio_InstallRunnerHooks() {
  RunnerAudioHooks hooks;
  hooks.readSounds = Audio_Load;
  // Adapts the runner's call by adding the game data's size, read when the hook runs and not at
  // installation, and a fixed 0.
  hooks.readAudio = [](const uint8_t* body, uint32_t length, uint8_t* base) {
    return Audio_WAVs(body, length, base, g_GameData.size, 0);
  };
  hooks.readGroups = AudioGroup_Load;
  hooks.findSound = Audio_FindSoundByName;
  hooks.soundName = [](int32_t index) { return Audio_SoundName(index); };
  hooks.soundCount = [] { return (int32_t)Audio_SoundNameCount(); };
  hooks.prepare = [] {
    Audio_Init();
    Audio_PrepareAllSounds();
  };
  hooks.stopAll = Audio_StopForGameEnd;
  hooks.tick = Audio_Tick;
  hooks.postSystemStatus = Audio_PostSystemStatus;
  Runner_SetAudioHooks(hooks);
}
