// The Ogg player: whole decodes against sox's reference decode, the in-memory callbacks, and
// the decoding threads streaming to sources that the test mixes by hand. The thread tests are
// meant for the thread sanitizer build (RUNNER_TSAN) as well.
#include <gtest/gtest.h>

#include <cstring>

#include "audio/audio_fixture.h"
#include "audio/ogg_audio.h"
#include "audio/ogg_test_support.h"
#include "audio/sound.h"
#include "audio/voice.h"

namespace {

class OggAudioTest : public AudioTest {
 protected:
  OggScratch scratch;

  MixerBuffer* BufferRecord(ALuint name) {
    for (MixerBuffer* buffer = context->buffersHead; buffer; buffer = buffer->next)
      if (buffer->name == name) return buffer;
    return nullptr;
  }
  // One game sound of the kind over the Ogg bytes, loaded and prepared as a game's would be.
  CSound* LoadOgg(const std::vector<uint8_t>& ogg, int32_t kind) {
    uint32_t entry = image.Entry(std::string(ogg.begin(), ogg.end()));
    uint32_t s = image.Sound("snd_ogg", kind, 1.0f, 0, 0);
    Load({s}, {entry});
    return Audio_GetSound(0);
  }
  uint8_t Active(int sourceIndex) {
    OggThreadContext& c = g_OggAudio.contexts[sourceIndex % kOggThreadCount];
    MutexLock(&c.mutex);
    uint8_t active = c.channels[sourceIndex / kOggThreadCount].active;
    MutexUnlock(&c.mutex);
    return active;
  }
  ALint SourceState(int sourceIndex) { return SourceInt(g_Audio.sources[sourceIndex], AL_SOURCE_STATE); }
};

// One sound record over bytes that the test keeps.
struct LooseSound {
  CSound sound;
  explicit LooseSound(const std::vector<uint8_t>& bytes, const char* name = "loose.ogg") {
    sound.name = strdup(name);
    sound.oggData = bytes.data();
    sound.oggLength = (int32_t)bytes.size();
  }
  ~LooseSound() { sound.alBuffer = kNoMixerBuffer; }  // the test deletes what it made
};

TEST_F(OggAudioTest, DecompressOggMatchesTheReferenceDecode) {
  struct Case {
    int rate, channels;
  };
  const Case cases[] = {{22050, 1}, {44100, 1}, {48000, 1}, {22050, 2}, {44100, 2}, {48000, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
    std::string path = scratch.Path("tone.ogg");
    std::vector<uint8_t> ogg = SoxTone(path, c.rate, c.channels, 0.3);
    ASSERT_FALSE(ogg.empty()) << "sox could not write Ogg Vorbis";
    std::vector<int16_t> reference = SoxDecode(path);
    ASSERT_FALSE(reference.empty());
    LooseSound loose(ogg);
    ALuint buffer = DecompressOgg(&loose.sound);
    ASSERT_NE(buffer, 0u);
    MixerBuffer* record = BufferRecord(buffer);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->format, c.channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16);
    EXPECT_EQ(record->frequency, c.rate);
    ASSERT_EQ(record->size / (2 * c.channels), (int)reference.size() / c.channels) << "frame count";
    const int16_t* samples = (const int16_t*)record->data;
    int worst = 0;
    for (size_t i = 0; i < reference.size(); ++i) worst = std::max(worst, std::abs(samples[i] - reference[i]));
    EXPECT_LE(worst, 1);
    alBufferOwnsData(buffer);
    alDeleteBuffers(1, &buffer);
  }
}

TEST_F(OggAudioTest, InMemorySeekAndTell) {
  std::vector<uint8_t> bytes(100, 7);
  LooseSound loose(bytes);
  SOggChannel channel;
  channel.sound = &loose.sound;
  struct Case {
    int64_t offset;
    int whence, result;
    uint32_t position;
  };
  const Case cases[] = {{10, SEEK_SET, 0, 10},  {5, SEEK_CUR, 0, 15},  {0, SEEK_END, 0, 100}, {-30, SEEK_END, 0, 70},
                        {200, SEEK_SET, -1, 100}, {1, SEEK_END, -1, 100}, {3, 7, -1, 100}};
  for (const Case& c : cases) {
    EXPECT_EQ(OggMem_Seek(&channel, c.offset, c.whence), c.result) << c.offset << " " << c.whence;
    EXPECT_EQ(OggMem_Tell(&channel), (long)c.position);
  }
  uint8_t out[8];
  EXPECT_EQ(OggMem_Read(out, 1, sizeof out, &channel), 0u) << "nothing is read at the end";
  OggMem_Seek(&channel, 96, SEEK_SET);
  EXPECT_EQ(OggMem_Read(out, 1, sizeof out, &channel), 4u);
  EXPECT_EQ(OggMem_Close(&channel), 0);
}

TEST_F(OggAudioTest, DecompressOnLoadAndStreamInformation) {
  std::vector<uint8_t> ogg = SoxTone(scratch.Path("t.ogg"), 44100, 2, 0.5);
  ASSERT_FALSE(ogg.empty());
  CSound* sound = LoadOgg(ogg, 103);
  ASSERT_NE(sound->alBuffer, 0u);
  ASSERT_NE(sound->alBuffer, kNoMixerBuffer);
  EXPECT_EQ(BufferRecord(sound->alBuffer)->size, 4 * 22050);
  EXPECT_EQ(BufferRecord(sound->alBuffer)->ownsData & 1, 1u);
  sound->decompressOnLoad = false;
  sound->compressed = true;
  EXPECT_NEAR(Audio_GetSoundLength(0), 0.5f, 0.0001f) << "a compressed sound's length comes from its stream";
  EXPECT_EQ(sound->sampleRate, 44100);
  EXPECT_EQ(sound->channels, 2);
  EXPECT_EQ(sound->totalSamples, 22050);
}

TEST_F(OggAudioTest, TheFirstPlayOnSourceFiveCreatesThreadOne) {
  std::vector<uint8_t> ogg = SoxTone(scratch.Path("t.ogg"), 48000, 1, 1.0);
  CSound* sound = LoadOgg(ogg, 102);
  EXPECT_EQ(g_OggAudio.PlaySound(5, sound, true, 1, -1, 0.0f), 1);
  for (int t = 0; t < kOggThreadCount; ++t) EXPECT_EQ(g_OggAudio.contexts[t].created, t == 1);
  OggThreadContext& c = g_OggAudio.contexts[1];
  ASSERT_EQ(c.channels.size(), 32u);
  for (size_t k = 0; k < c.channels.size(); ++k) EXPECT_EQ(c.channels[k].sourceIndex, (int)(1 + 4 * k));
  EXPECT_TRUE(WaitUntil([&] { return SourceState(5) == AL_PLAYING; }));
  EXPECT_EQ(g_OggAudio.FindChannel(5, -1), &c.channels[1]);
  EXPECT_EQ(g_OggAudio.FindChannel(6, -1), nullptr) << "thread 2 was never used";
}

// The next game ("-exit", a restart) frees the sounds and the data they decode from: once the
// game-end stop returns no thread reads them, no voice is held, and a new play streams again.
TEST_F(OggAudioTest, TheGameEndStopLeavesNoThreadReadingTheSounds) {
  std::vector<uint8_t> ogg = SoxTone(scratch.Path("t.ogg"), 48000, 1, 2.0);
  LoadOgg(ogg, 102);
  int first = Audio_PlaySimple(0, 1, 1.0), second = Audio_PlaySimple(0, 1, 1.0);
  CAudioVoice* voices[2] = {Audio_FindVoice(first), Audio_FindVoice(second)};
  ASSERT_NE(voices[0], nullptr);
  ASSERT_NE(voices[1], nullptr);
  ASSERT_TRUE(WaitUntil([&] { return SourceState(voices[0]->sourceIndex) == AL_PLAYING; }));
  Block();  // a buffer played out: the threads refill while the game ends

  Audio_StopForGameEnd();
  for (int t = 0; t < kOggThreadCount; ++t) EXPECT_FALSE(g_OggAudio.contexts[t].created) << t;
  for (CAudioVoice* voice : voices) {
    EXPECT_FALSE(voice->active);
    EXPECT_NE(SourceState(voice->sourceIndex), AL_PLAYING);
    EXPECT_EQ(SourceInt(g_Audio.sources[voice->sourceIndex], AL_BUFFERS_QUEUED), 0);
  }
  // The next game's sound in place of the old one, whose record goes at once and whose bytes
  // move with the image.
  Audio_FreeSounds();
  std::vector<uint8_t> next = SoxTone(scratch.Path("u.ogg"), 48000, 1, 1.0);
  LoadOgg(next, 102);
  int voiceId = Audio_PlaySimple(0, 0, 1.0);
  ASSERT_NE(Audio_FindVoice(voiceId), nullptr);
  EXPECT_TRUE(WaitUntil([&] { return SourceState(Audio_FindVoice(voiceId)->sourceIndex) == AL_PLAYING; }));
}

TEST_F(OggAudioTest, ALoopedStreamShorterThanABlockWrapsInsideOneFill) {
  std::vector<uint8_t> ogg = SoxTone(scratch.Path("t.ogg"), 48000, 1, 0.05);  // 4,800 bytes of PCM
  CSound* sound = LoadOgg(ogg, 102);
  g_OggAudio.PlaySound(0, sound, true, 1, -1, 0.0f);
  ASSERT_TRUE(WaitUntil([&] { return SourceInt(g_Audio.sources[0], AL_BUFFERS_QUEUED) == kOggQueuedBlocks; }));
  SOggChannel& channel = g_OggAudio.contexts[0].channels[0];
  for (ALuint buffer : channel.alBuffers) {
    MixerBuffer* record = BufferRecord(buffer);
    EXPECT_EQ(record->size, kOggBlockBytes);
    const int16_t* pcm = (const int16_t*)record->data;
    EXPECT_EQ(memcmp(pcm, pcm + 2400, 2 * 2400), 0) << "the second lap repeats the first";
  }
}

TEST_F(OggAudioTest, AStreamQueuesItsLastPartialBufferEndsAndReleasesItsVoice) {
  std::vector<uint8_t> ogg = SoxTone(scratch.Path("t.ogg"), 48000, 1, 0.25);  // 24,000 bytes
  LoadOgg(ogg, 102);
  int voiceId = Audio_PlaySimple(0, 0, 1.0);
  CAudioVoice* voice = Audio_FindVoice(voiceId);
  ASSERT_NE(voice, nullptr);
  int s = voice->sourceIndex;
  ASSERT_TRUE(WaitUntil([&] { return SourceInt(g_Audio.sources[s], AL_BUFFERS_QUEUED) == 2; }));
  SOggChannel& channel = g_OggAudio.contexts[s % 4].channels[s / 4];
  EXPECT_EQ(BufferRecord(channel.alBuffers[0])->size + BufferRecord(channel.alBuffers[1])->size, 24000);
  EXPECT_TRUE(Audio_IsPlaying(voiceId));
  // The mixer plays the queue out; the thread sees the source stop and closes the channel.
  ASSERT_TRUE(WaitUntil([&] {
    Block();
    return Active(s) == 0;
  }));
  EXPECT_TRUE(voice->active) << "the voice waits for the next frame";
  Audio_Tick();
  EXPECT_FALSE(voice->active);
  EXPECT_FALSE(Audio_IsPlaying(voiceId));
  EXPECT_EQ(channel.state, kOggClosed);
}

// A decoding thread late by 60 ms of output from the moment a refill fell due leaves the stream
// playing: the block still queued outlasts it. The thread is held by suspending it; the test
// mixes by hand.
TEST_F(OggAudioTest, AStreamOutlastsADecodingThreadLateBy60Ms) {
  std::vector<uint8_t> ogg = SoxTone(scratch.Path("t.ogg"), 48000, 2, 2.0);  // 85 ms a block
  LoadOgg(ogg, 102);
  int s = Audio_FindVoice(Audio_PlaySimple(0, 0, 1.0))->sourceIndex;
  uint32_t source = g_Audio.sources[s];
  ASSERT_TRUE(WaitUntil([&] { return SourceInt(source, AL_BUFFERS_QUEUED) == kOggQueuedBlocks; }));
  g_OggAudio.Suspend();
  while (SourceInt(source, AL_BUFFERS_PROCESSED) == 0) Block();
  const int kLateFrames = 60 * 48;
  for (int mixed = 0; mixed < kLateFrames; mixed += 800) Block(800);
  EXPECT_EQ(SourceState(s), AL_PLAYING);
  EXPECT_LT(SourceInt(source, AL_BUFFERS_PROCESSED), SourceInt(source, AL_BUFFERS_QUEUED));
  g_OggAudio.Resume();
}

TEST_F(OggAudioTest, ASeekWhilePausedStaysPaused) {
  std::vector<uint8_t> ogg = SoxTone(scratch.Path("t.ogg"), 48000, 1, 2.0);
  LoadOgg(ogg, 102);
  int voiceId = Audio_PlaySimple(0, 1, 1.0);
  int s = Audio_FindVoice(voiceId)->sourceIndex;
  SOggChannel& channel = g_OggAudio.contexts[s % 4].channels[s / 4];
  // Play one buffer to its end so that the seek has something to reset.
  ASSERT_TRUE(WaitUntil([&] {
    if (SourceState(s) == AL_PLAYING) Block();
    return channel.buffersPlayed.load() > 0;
  }));
  Audio_PauseSound(voiceId);
  // A queue that ran dry under load is restarted and paused by the thread's next pass.
  ASSERT_TRUE(WaitUntil([&] { return SourceState(s) == AL_PAUSED; }));
  Audio_SetTrackPos(voiceId, 1.0f);
  ASSERT_TRUE(WaitUntil([&] { return channel.buffersPlayed.load() == 0 && SourceState(s) != AL_STOPPED; }));
  EXPECT_EQ(SourceState(s), AL_PAUSED);
  EXPECT_EQ(SourceInt(g_Audio.sources[s], AL_BUFFERS_QUEUED), kOggQueuedBlocks);
}

TEST_F(OggAudioTest, APauseInTheFrameOfThePlayHoldsAndAResumePlays) {
  std::vector<uint8_t> ogg = SoxTone(scratch.Path("t.ogg"), 48000, 1, 2.0);
  LoadOgg(ogg, 102);
  int voiceId = Audio_PlaySimple(0, 1, 1.0);
  int s = Audio_FindVoice(voiceId)->sourceIndex;
  Audio_PauseSound(voiceId);  // before the thread has started the source
  ASSERT_TRUE(WaitUntil([&] { return SourceState(s) == AL_PAUSED; }));
  for (int i = 0; i < 20; ++i) {
    Block();
    SleepMs(1);
  }
  EXPECT_EQ(SourceState(s), AL_PAUSED) << "the thread's later passes leave a paused stream paused";
  Audio_ResumeSound(voiceId);
  EXPECT_TRUE(WaitUntil([&] { return SourceState(s) == AL_PLAYING; }));
}

TEST_F(OggAudioTest, AStopAndAPlayInOneFrameRunOnlyThePlay) {
  std::vector<uint8_t> ogg = SoxTone(scratch.Path("t.ogg"), 48000, 1, 1.0);
  CSound* sound = LoadOgg(ogg, 102);
  g_OggAudio.PlaySound(4, sound, true, 1, -1, 0.0f);
  ASSERT_TRUE(WaitUntil([&] { return SourceState(4) == AL_PLAYING; }));
  g_OggAudio.StopChannel(4);
  g_OggAudio.PlaySound(4, sound, false, 1, -1, 0.0f);
  SOggChannel& channel = g_OggAudio.contexts[0].channels[1];
  ASSERT_TRUE(WaitUntil([&] {
    MutexLock(&g_OggAudio.contexts[0].mutex);
    bool taken = channel.command == 0;
    MutexUnlock(&g_OggAudio.contexts[0].mutex);
    return taken && SourceState(4) == AL_PLAYING;
  }));
  EXPECT_EQ(Active(4), 1) << "a stop that ran would have cleared the channel";
}

TEST_F(OggAudioTest, AStreamedSoundWithoutItsFileIsRefusedAndNamedOnce) {
  Load({image.Sound("snd_missing", 100, 1.0f, 0, 0), image.Sound("snd_gone", 100, 1.0f, 0, 0)}, {});
  ReleaseCapture log;
  EXPECT_EQ(Audio_PlaySimple(0, 0, 1.0), -1);
  EXPECT_EQ(Audio_PlaySimple(0, 0, 1.0), -1);
  EXPECT_EQ(log.text.find("can't find file for snd_missing.wav at "), 0u) << log.text;
  EXPECT_EQ(log.text.find("can't find", 1), std::string::npos) << "named once: " << log.text;
  for (CAudioVoice* voice : g_Audio.voices) EXPECT_FALSE(voice->active);

  // A file that vanishes after it was found: the thread cannot open it and lets the voice go.
  Audio_GetSound(1)->path = strdup(scratch.Path("gone.ogg").c_str());
  int voiceId = Audio_PlaySimple(1, 0, 1.0);
  CAudioVoice* voice = Audio_FindVoice(voiceId);
  ASSERT_NE(voice, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return Active(voice->sourceIndex) == 0; }));
  Audio_Tick();
  EXPECT_FALSE(Audio_IsPlaying(voiceId));
  EXPECT_NE(log.text.find("): Could not open Ogg file " + scratch.Path("gone.ogg")), std::string::npos) << log.text;
}

TEST_F(OggAudioTest, AFileStreamedSoundPlaysFromItsFile) {
  std::string path = scratch.Path("music.ogg");
  ASSERT_FALSE(SoxTone(path, 44100, 2, 0.5).empty());
  uint32_t s = image.Sound("snd_file", 100, 1.0f, 0, 0);
  Load({s}, {});
  Audio_GetSound(0)->path = strdup(path.c_str());
  int voiceId = Audio_PlaySimple(0, 0, 1.0);
  int source = Audio_FindVoice(voiceId)->sourceIndex;
  ASSERT_TRUE(WaitUntil([&] { return SourceState(source) == AL_PLAYING; }));
  SOggChannel& channel = g_OggAudio.contexts[source % 4].channels[source / 4];
  EXPECT_EQ(BufferRecord(channel.alBuffers[0])->format, AL_FORMAT_STEREO16);
  EXPECT_EQ(BufferRecord(channel.alBuffers[0])->size, kOggBlockBytes);
}

TEST_F(OggAudioTest, APlayWhoseThreadCannotStartLeavesNoVoiceBusy) {
  std::vector<uint8_t> ogg = SoxTone(scratch.Path("t.ogg"), 48000, 1, 0.5);
  LoadOgg(ogg, 102);
  ReleaseCapture log;
  Threads_FailStartsForTest(1);
  int voiceId = Audio_PlaySimple(0, 0, 1.0);
  EXPECT_FALSE(Audio_IsPlaying(voiceId));
  EXPECT_NE(log.text.find("Error 11 creating ogg thread\n"), std::string::npos) << log.text;
  voiceId = Audio_PlaySimple(0, 0, 1.0);
  EXPECT_TRUE(Audio_IsPlaying(voiceId)) << "the next play makes the thread";
}

TEST_F(OggAudioTest, SixChannelsAreRefusedNeverDecodedAsStereo) {
  std::vector<uint8_t> ogg = SoxTone(scratch.Path("six.ogg"), 48000, 6, 0.1);
  ASSERT_FALSE(ogg.empty());
  ReleaseCapture log;
  LooseSound loose(ogg);
  EXPECT_EQ(DecompressOgg(&loose.sound), 0u);
  EXPECT_NE(log.text.find("refused (6 channels"), std::string::npos) << log.text;

  log.text.clear();
  LoadOgg(ogg, 102);
  EXPECT_EQ(Audio_PlaySimple(0, 0, 1.0), -1) << "refused before a voice or a decoding thread is given it";
  EXPECT_EQ(Audio_PlaySimple(0, 0, 1.0), -1);
  EXPECT_EQ(Audio_GetSoundLength(0), -1.0f) << "no length is taken from a refused stream";
  EXPECT_EQ(log.text, "Ogg stream snd_ogg.wav refused (6 channels, 4800 frames): only 1 or 2 channels can play\n");
}

// A last page that claims 2^40 frames: the size is computed in 64 bits and refused, never
// wrapped into a small buffer that the decode would overrun or a huge allocation.
TEST_F(OggAudioTest, ALengthBeyondOneBufferIsRefused) {
  std::vector<uint8_t> ogg = WithLastGranule(SoxTone(scratch.Path("t.ogg"), 22050, 1, 0.9, "whitenoise"), 1LL << 40);
  ReleaseCapture log;
  LooseSound loose(ogg);
  EXPECT_EQ(DecompressOgg(&loose.sound), 0u);
  EXPECT_NE(log.text.find("refused (1 channels, 1099511627776 frames): it is too long for one buffer"),
            std::string::npos)
      << log.text;
}

TEST_F(OggAudioTest, TenSourcesStreamOnSourcesEightAndNine) {
  Audio_SetChannelCount(7);
  ASSERT_EQ(g_Audio.sources.size(), 10u);
  std::vector<uint8_t> ogg = SoxTone(scratch.Path("t.ogg"), 48000, 1, 1.0);
  CSound* sound = LoadOgg(ogg, 102);
  EXPECT_EQ(g_OggAudio.PlaySound(8, sound, true, 1, -1, 0.0f), 2);
  EXPECT_EQ(g_OggAudio.PlaySound(9, sound, true, 1, -1, 0.0f), 2);
  EXPECT_TRUE(WaitUntil([&] { return SourceState(8) == AL_PLAYING && SourceState(9) == AL_PLAYING; }));
  EXPECT_EQ(g_OggAudio.contexts[0].channels.size(), 3u);
  EXPECT_EQ(g_OggAudio.contexts[1].channels.size(), 3u);
  EXPECT_EQ(g_OggAudio.PlaySound(7, sound, true, 1, -1, 0.0f), 1);
  EXPECT_EQ(g_OggAudio.contexts[3].channels.size(), 2u);
}

// Every prefix and many one-bit changes of a valid file: the decoder reads only the sound's
// bytes (the address sanitizer watches the callbacks), and a short decode is logged.
TEST_F(OggAudioTest, TruncatedAndDamagedFilesNeverReadOutsideTheirBytes) {
  std::vector<uint8_t> ogg = SoxTone(scratch.Path("t.ogg"), 22050, 1, 0.9, "whitenoise");
  ASSERT_FALSE(ogg.empty());
  ReleaseCapture log;
  int decoded = 0;
  auto decode = [&](const std::vector<uint8_t>& bytes) {
    // A copy of exactly that size, so any read beyond it is a heap overflow.
    std::vector<uint8_t> exact(bytes);
    exact.shrink_to_fit();
    LooseSound loose(exact);
    ALuint buffer = DecompressOgg(&loose.sound);
    if (buffer == 0) return;
    ++decoded;
    alBufferOwnsData(buffer);
    alDeleteBuffers(1, &buffer);
  };
  for (size_t n = 1; n < ogg.size(); ++n) decode(std::vector<uint8_t>(ogg.begin(), ogg.begin() + (long)n));
  for (size_t at = 0; at < ogg.size(); at += 5) {
    std::vector<uint8_t> damaged = ogg;
    damaged[at] ^= (uint8_t)(1u << (at % 8));
    decode(damaged);
  }
  EXPECT_GT(decoded, 0);
  bool shortDecode = log.text.find("ov_read error: ") != std::string::npos ||
                     log.text.find("Ogg unexpected decompressed size: ") != std::string::npos;
  EXPECT_TRUE(shortDecode);
}

}  // namespace
