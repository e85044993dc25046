/*
 * Turns WAV images into mixer buffers and plays them on small sets of sources, with streamed music
 * handed on to the OpenAL_ music functions. A loaded sound has one buffer shared by its sources,
 * so that plays of it can overlap. Music fades are set up by SetVolume in g_MusicFade and carried
 * out a step at a time by Tick, which also keeps the music stream fed and so has to run once per
 * game frame. Init comes first, and Quit takes things down in the reverse order, with the device
 * last.
 */
#include "audio/mixer/sound_hardware.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "audio/audio.h"
#include "audio/mixer/device.h"
#include "audio/mixer/music_stream.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/run_options.h"

MusicFade g_MusicFade;

namespace {

constexpr uint32_t kRiffHeaderBytes = 12;  // "RIFF", size, "WAVE"
constexpr uint32_t kChunkHeaderBytes = 8;  // tag, size
// Covers the fields up to the sample size, which is read from bytes 14 and 15 of the body.
constexpr uint32_t kFmtBytes = 16;
constexpr uint16_t kWavePcm = 1;
constexpr int kMusicNameBytes = 272;

struct LegacyState {
  char musicName[kMusicNameBytes] = {};
  bool initialised = false;
};
LegacyState s_Legacy;

bool Off() { return g_CmdOptions.noAudio; }

// The format must take the error code twice, once in hexadecimal and once in decimal.
void ReportAlError(const char* format) {
  ALenum error = alGetError();
  if (error != AL_NO_ERROR) g_pReleaseConsole->Output(format, error, error);
}

ALenum WavFormat(uint16_t channels, uint16_t bits) {
  if (channels == 1 && bits == 8) return AL_FORMAT_MONO8;
  if (channels == 1 && bits == 16) return AL_FORMAT_MONO16;
  if (channels == 2 && bits == 8) return AL_FORMAT_STEREO8;
  if (channels == 2 && bits == 16) return AL_FORMAT_STEREO16;
  return 0;
}

void RememberMusic(const char* name) {
  size_t length = std::min(strlen(name), sizeof s_Legacy.musicName - 1);
  memcpy(s_Legacy.musicName, name, length);
  s_Legacy.musicName[length] = 0;
}

}  // namespace

ALuint LoadWavToBuffer(const void* image, int length) {
  const uint8_t* bytes = (const uint8_t*)image;
  if (!bytes || length < (int)kRiffHeaderBytes) return 0;
  // The size stored at byte 4 is not read; length alone sets the limit of the walk.
  if (memcmp(bytes, "RIFF", 4) != 0 || memcmp(bytes + 8, "WAVE", 4) != 0) return 0;
  const uint32_t end = (uint32_t)length;
  bool haveFormat = false;
  uint16_t formatTag = 0, channels = 0, bits = 0;
  uint32_t rate = 0;
  // Every size is measured against what remains after its header, so no sum can pass the end.
  for (uint32_t at = kRiffHeaderBytes; end - at >= kChunkHeaderBytes;) {
    const uint8_t* header = bytes + at;
    const uint32_t size = Bytes_U32(header + 4);
    // With a 16-byte "fmt " chunk first, its header is at 12 and its body at 20, so the next
    // header is at 36 and a "data" body there starts at 44.
    at += kChunkHeaderBytes;
    if (size > end - at) return 0;
    const uint8_t* body = bytes + at;
    if (memcmp(header, "fmt ", 4) == 0) {
      if (size < kFmtBytes) return 0;
      formatTag = Bytes_U16(body);
      channels = Bytes_U16(body + 2);
      rate = Bytes_U32(body + 4);
      bits = Bytes_U16(body + 14);
      // Without a positive rate that fits the mixer's a source over it would never move on.
      if (formatTag != kWavePcm || rate == 0 || rate > INT32_MAX) return 0;
      haveFormat = true;
    } else if (memcmp(header, "data", 4) == 0) {
      // The samples cannot be described without the format, so a "data" chunk that comes before
      // "fmt " fails the image.
      if (!haveFormat) return 0;
      ALenum format = WavFormat(channels, bits);
      if (format == 0) return 0;
      ALuint buffer = 0;
      alGenBuffers(1, &buffer);
      if (alGetError() != AL_NO_ERROR || buffer == 0) return 0;
      alBufferData(buffer, format, body, (ALsizei)size, (ALsizei)rate);
      if (alGetError() == AL_NO_ERROR) return buffer;
      alDeleteBuffers(1, &buffer);
      return 0;
    }
    // Chunks with other tags are stepped over. at stays at or below end, which keeps the unsigned
    // end - at from wrapping.
    at += size;
    if (size & 1) at += std::min<uint32_t>(1, end - at);  // the pad byte, when the image has it
  }
  return 0;
}

int SoundHardware::Init() {
  if (Off()) return 0;
  s_Legacy.initialised = true;
  s_Legacy.musicName[0] = 0;
  int count = 0;
  MixerOpenDefaultDevice(&count, "");
  ReportAlError("AL Error : %08x(%d)\n");
  return 0;
}

void SoundHardware::Quit() {
  // Without an Init there is nothing to take down.
  if (!s_Legacy.initialised || Off()) return;
  OpenAL_ShutdownMusic();
  Audio_Shutdown();
  MixerCloseDefaultDevice();
}

LegacySound* SoundHardware::Load(const void* image, int length) {
  if (Off()) return nullptr;
  ALuint buffer = LoadWavToBuffer(image, length);
  if (buffer == 0) {
    g_pReleaseConsole->Output("error on loading sfx\n");
    return nullptr;
  }
  ReportAlError("AL error on load %08x(%d)\n");
  LegacySound* sound = new LegacySound;
  sound->buffer = buffer;
  alGenSources(kLegacySources, sound->sources);
  // The sources share one buffer whose samples stay in the caller's image, so the image has to
  // outlive the sound.
  for (ALuint source : sound->sources) alSourcei(source, AL_BUFFER, (ALint)buffer);
  ReportAlError("AL Error : %08x(%d)\n");
  return sound;
}

void SoundHardware::Play(LegacySound* sound, bool loop) {
  if (Off() || !sound) return;
  // The sources are taken in turn, 0, 1, 2, 3 and 0 again, so a fifth play takes over the source
  // of the first, even if it is still sounding.
  ALuint source = sound->sources[sound->next];
  sound->next = (sound->next + 1) % kLegacySources;
  // The gain is worked out at the start of a play; a later change of the master volume reaches the
  // next play, not this one.
  alSourcef(source, AL_GAIN, sound->volume * masterVolume);
  alSourcei(source, AL_LOOPING, loop ? 1 : 0);
  alSourcePlay(source);
  ReportAlError("AL Error : %08x(%d)\n");
}

void SoundHardware::Stop(LegacySound* sound) {
  if (Off() || !sound) return;
  for (ALuint source : sound->sources) alSourceStop(source);
  ReportAlError("AL Error : %08x(%d)\n");
}

void SoundHardware::Pause(LegacySound* sound) {
  // Playing also answers false for a null sound, which covers that case here.
  if (Off() || !Playing(sound)) return;
  for (ALuint source : sound->sources) alSourcePause(source);
  ReportAlError("AL Error : %08x(%d)\n");
}

void SoundHardware::Resume(LegacySound* sound) {
  if (Off() || !sound) return;
  for (ALuint source : sound->sources) alSourcePlay(source);
  ReportAlError("AL Error : %08x(%d)\n");
}

bool SoundHardware::Playing(LegacySound* sound) {
  if (Off() || !sound) return false;
  for (ALuint source : sound->sources) {
    ALint state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING) return true;
  }
  return false;
}

void SoundHardware::SetVolume(LegacySound* sound, float target, int milliseconds) {
  if (Off() || !sound) return;
  int fps = (int)GameClock_GetFps(&g_GameClock);
  // At 60 frames a second a tick is 1000 / 60 = 16 ms, so 500 ms gives 31 ticks. The inner limits
  // prevent a division by zero at 0 or above 1000 frames a second, and the outer one makes a fade
  // of 0 ms a single tick.
  int ticks = std::max(1, milliseconds / std::max(1, 1000 / std::max(1, fps)));
  // kLegacyMusic is a marker and not an object, so it must be told apart before anything is read
  // through the pointer.
  if (sound == kLegacyMusic) {
    g_MusicFade.step = (target - g_MusicFade.volume) / (float)ticks;
    g_MusicFade.ticksLeft = ticks;
  } else {
    sound->fadeStep = (target - sound->volume) / (float)ticks;
    sound->fadeTicks = ticks;
  }
}

void SoundHardware::PlayMP3(const char* name, bool loop) {
  if (Off() || !name) return;
  if (OpenAL_IsMusicPlaying()) OpenAL_StopMusic();
  RememberMusic(name);
  OpenAL_PlayMP3(name, loop);
}

void SoundHardware::PlayMIDI(const char* name, bool loop) {
  if (Off() || !name) return;
  char mp3[kMusicNameBytes];
  size_t length = std::min(strlen(name), sizeof mp3 - 1);
  memcpy(mp3, name, length);
  mp3[length] = 0;
  // "theme.mid" becomes "theme.mp3" here, and the music player then opens "theme.ogg".
  if (length >= 3) memcpy(mp3 + length - 3, "mp3", 3);
  PlayMP3(mp3, loop);
}

void SoundHardware::StopMusic() {
  if (Off()) return;
  s_Legacy.musicName[0] = 0;
  OpenAL_StopMusic();
}

void SoundHardware::PauseMusic() {
  if (!Off()) OpenAL_PauseMusic();
}

void SoundHardware::ResumeMusic() {
  if (!Off()) OpenAL_ResumeMusic();
}

bool SoundHardware::PlayingMP3() { return !Off() && OpenAL_IsMusicPlaying(); }

void SoundHardware::Tick() {
  if (Off()) return;
  Audio_CheckError("SoundHardware::Tick");
  OpenAL_UpdateMusic();
  // A fade from 1 to 0 over 31 ticks adds about -0.032 per tick. The count ends it, not a
  // comparison with the target, so rounding cannot keep it running.
  if (g_MusicFade.ticksLeft > 0) {
    g_MusicFade.volume += g_MusicFade.step;
    g_MusicFade.ticksLeft -= 1;
    OpenAL_SetMusicVolume(g_MusicFade.volume);
  }
}
