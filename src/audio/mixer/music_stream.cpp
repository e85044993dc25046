/*
 * Streams a track through two queued buffers of one mixer source, decoding on the thread that
 * calls the update. Bytes go from the decoder into staging, then into the area of the buffer being
 * refilled, which is queued again. The update also decodes a little ahead, to spread the work of a
 * refill over several frames, and ends the track when the source has stopped and nothing could be
 * refilled. The source and buffers are made by the first play and kept between tracks until
 * shutdown. The state in s_Music has no lock, so these calls belong on one thread.
 */
#include "audio/mixer/music_stream.h"

#include <tremor/ivorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/mixer/al.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/save_area.h"

namespace {

constexpr int kMusicBuffers = 2;
constexpr int kMusicAreaBytes = 32768;
constexpr int kMusicPathBytes = 1024;
constexpr int64_t kFirstElapsedMs = 16;  // a frame's worth before the first update
constexpr int kDecodeAheadSlack = 128;
constexpr int kDecodeAheadGrain = 256;

struct MusicStream {
  int64_t lastUpdate = 0;  // ms
  int fill = 0;            // bytes decoded into staging and not yet uploaded
  bool playing = false;
  bool objectsMade = false;
  bool moreData = false;
  bool loop = false;
  bool fileOpen = false;
  float volume = 1.0f;
  OggVorbis_File file = {};
  vorbis_info* info = nullptr;
  ALuint buffers[kMusicBuffers] = {};
  ALuint source = 0;
  ALenum format = AL_FORMAT_STEREO16;
  uint8_t staging[kMusicAreaBytes] = {};
  uint8_t areas[kMusicBuffers][kMusicAreaBytes] = {};  // what each buffer plays from
};
MusicStream s_Music;

bool ReportError() {
  ALenum error = alGetError();
  if (error != AL_NO_ERROR) g_pReleaseConsole->Output("OpenAL error: %d\n", error);
  return error != AL_NO_ERROR;
}

// Decodes into staging until it holds target bytes or the stream ends (a looping stream goes
// back to its start); false after a decode error.
bool DecodeUntil(int target) {
  bool rewound = false;  // an empty stream must not loop for ever
  while (s_Music.fill < target) {
    int section = 0;
    // Asking for just the missing bytes keeps fill from passing target, and the callers keep
    // target within the 32768 bytes of staging.
    long got = ov_read(&s_Music.file, (char*)s_Music.staging + s_Music.fill, target - s_Music.fill, &section);
    if (got < 0) {
      g_pReleaseConsole->Output("ov_read error: %d\n", (int)got);
      return false;
    }
    if (got > 0) {
      s_Music.fill += (int)got;
      // Decoded data allows another rewind, so a loop shorter than target can repeat several times
      // within one fill.
      rewound = false;
      continue;
    }
    if (!s_Music.loop || rewound) {
      s_Music.moreData = false;
      break;
    }
    int result = ov_raw_seek(&s_Music.file, 0);
    if (result != 0) {
      g_pReleaseConsole->Output("ov_raw_seek error %d\n", result);
      s_Music.moreData = false;
      break;
    }
    rewound = true;
  }
  return true;
}

// Fills buffer index from the stream; false when nothing could be decoded into it.
bool Refill(int index) {
  // Bytes decoded ahead count towards the block: with 2816 already in staging, 29952 are left to
  // decode. The last block of a track may be shorter and is uploaded at its real size.
  if (!DecodeUntil(kMusicAreaBytes) || s_Music.fill == 0) return false;
  memcpy(s_Music.areas[index], s_Music.staging, s_Music.fill);
  alBufferData(s_Music.buffers[index], s_Music.format, s_Music.areas[index], s_Music.fill, (ALsizei)s_Music.info->rate);
  ReportError();
  s_Music.fill = 0;
  return true;
}

int BufferIndex(ALuint name) { return name == s_Music.buffers[1] ? 1 : 0; }

ALint SourceState() {
  // Preset, so that a query that writes nothing reads as stopped.
  ALint state = AL_STOPPED;
  alGetSourcei(s_Music.source, AL_SOURCE_STATE, &state);
  return state;
}

// The bundle's file for a music name, its extension made ".ogg"; false when it does not fit.
bool MusicPath(const char* name, char* path) {
  path[0] = 0;
  if (name[0] == '/' || name[0] == '\\') {
    if (strlen(name) >= kMusicPathBytes) return false;
    strcpy(path, name);
  } else {
    const char* folder = GetBundleFolder();
    if (strlen(folder) >= kMusicPathBytes) return false;
    strcpy(path, folder);
    if (!AppendLowercase(path, kMusicPathBytes, name)) return false;
  }
  size_t length = strlen(path);
  // The last four characters are overwritten in place, "theme.mp3" becoming "theme.ogg", so the
  // name needs a dot and a three-letter extension. The length test keeps the write inside path.
  if (length > 3) memcpy(path + length - 4, ".ogg", 4);
  return true;
}

}  // namespace

void OpenAL_PlayMP3(const char* name, bool loop) {
  if (!name) return;
  g_pReleaseConsole->Output("OpenAL_PlayMP3: %s\n", name);
  // The old track stops before the new path and file are tried, so a failed start leaves silence.
  OpenAL_StopMusic();
  char path[kMusicPathBytes];
  if (!MusicPath(name, path)) return;
  if (!s_Music.objectsMade) {
    alGenBuffers(kMusicBuffers, s_Music.buffers);
    alGenSources(1, &s_Music.source);
    alSourcef(s_Music.source, AL_GAIN, s_Music.volume);
    s_Music.objectsMade = !ReportError();
    if (!s_Music.objectsMade) return;
  }
  FILE* file = fopen(path, "rb");
  int result = file ? ov_open(file, &s_Music.file, nullptr, 0) : OV_EREAD;
  if (result != 0) {
    // A successful ov_open hands the file to the decoder, and ov_clear closes it; after a failure
    // it is still ours to close.
    if (file) fclose(file);
    g_pReleaseConsole->Output("Could not open Ogg stream: Error %d\n", result);
    return;
  }
  s_Music.fileOpen = true;
  s_Music.info = ov_info(&s_Music.file, -1);
  // fileOpen is already set, so the stop also closes the decoder.
  if (!s_Music.info || s_Music.info->channels < 1 || s_Music.info->channels > 2 || s_Music.info->rate < 1) return OpenAL_StopMusic();
  s_Music.format = s_Music.info->channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
  s_Music.fill = 0;
  s_Music.lastUpdate = 0;
  s_Music.loop = loop;
  s_Music.moreData = true;
  // A track of 20000 bytes that does not loop fills the first buffer; the second gets nothing and
  // stays out of the queue.
  for (int i = 0; i < kMusicBuffers; ++i)
    if (Refill(i)) alSourceQueueBuffers(s_Music.source, 1, &s_Music.buffers[i]);
  alSourcePlay(s_Music.source);
  ReportError();
  s_Music.playing = true;
  g_pReleaseConsole->Output("playing %s\n", path);
}

void OpenAL_UpdateMusic() {
  if (!s_Music.playing) return;
  int64_t now = GetTimeMicros() / 1000;
  int64_t elapsed = s_Music.lastUpdate ? now - s_Music.lastUpdate : kFirstElapsedMs;
  // Stored before the pause test, so that time spent paused does not count as elapsed after a
  // resume.
  s_Music.lastUpdate = now;
  if (SourceState() == AL_PAUSED) return;

  // Decode what the next frame will play, so that a refill has less to do.
  const vorbis_info* info = s_Music.info;
  // At 16 ms, 44100 Hz and stereo this is 2822 + 128 = 2950 bytes, cut below to 2816, a multiple
  // of the grain; what staging already holds is then added to make the target.
  int64_t ahead = (int64_t)((double)elapsed * info->rate * info->channels * 2 * 0.001) + kDecodeAheadSlack;
  ahead = ahead / kDecodeAheadGrain * kDecodeAheadGrain + s_Music.fill;
  if (!DecodeUntil((int)std::clamp<int64_t>(ahead, 0, kMusicAreaBytes))) return;

  ALint processed = 0;
  alGetSourcei(s_Music.source, AL_BUFFERS_PROCESSED, &processed);
  bool refilled = false;
  for (; processed > 0; --processed) {
    ALuint name = 0;
    alSourceUnqueueBuffers(s_Music.source, 1, &name);
    if (ReportError()) break;
    // A buffer that got no data stays out of the queue, which therefore runs dry at the end of the
    // track.
    if (!Refill(BufferIndex(name))) continue;
    alSourceQueueBuffers(s_Music.source, 1, &name);
    refilled = !ReportError() || refilled;
  }
  // A stopped source has played out its queue. With fresh buffers queued the update merely came
  // late and playback starts again; without them the track is over.
  if (SourceState() != AL_STOPPED) return;
  if (refilled) alSourcePlay(s_Music.source);
  else OpenAL_StopMusic();
}

void OpenAL_PauseMusic() {
  if (s_Music.playing) alSourcePause(s_Music.source);
}

void OpenAL_ResumeMusic() {
  if (s_Music.playing && SourceState() == AL_PAUSED) alSourcePlay(s_Music.source);
}

void OpenAL_StopMusic() {
  if (s_Music.objectsMade) {
    // Stopping marks the queued buffers as processed, and a source gives back processed buffers
    // only.
    alSourceStop(s_Music.source);
    ALint queued = 0;
    alGetSourcei(s_Music.source, AL_BUFFERS_QUEUED, &queued);
    for (; queued > 0; --queued) {
      ALuint name = 0;
      alSourceUnqueueBuffers(s_Music.source, 1, &name);
      if (ReportError()) break;
    }
  }
  if (s_Music.fileOpen) ov_clear(&s_Music.file);
  s_Music.fileOpen = false;
  s_Music.info = nullptr;
  // Drops what was decoded ahead, or the next track would begin with the end of this one.
  s_Music.fill = 0;
  s_Music.playing = false;
}

void OpenAL_ShutdownMusic() {
  OpenAL_StopMusic();
  if (!s_Music.objectsMade) return;
  alDeleteSources(1, &s_Music.source);
  alDeleteBuffers(kMusicBuffers, s_Music.buffers);
  s_Music.objectsMade = false;
}

void OpenAL_SetMusicVolume(float volume) {
  // Kept even without a source, since the first play gives the stored volume to the source it
  // makes.
  s_Music.volume = volume;
  if (s_Music.objectsMade) alSourcef(s_Music.source, AL_GAIN, volume);
}

bool OpenAL_IsMusicPlaying() { return s_Music.playing; }
