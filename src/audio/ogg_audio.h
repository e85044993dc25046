// The Ogg player in its least form: it has no decoding threads yet, so a streamed sound
// cannot start (PlaySound answers -1) and its channel calls do nothing.
#pragma once

struct CSound;

class COggAudio {
 public:
  void Init(int threads, int channels);
  void Shutdown();
  void Suspend();
  void Resume();
  // The channel of source index, or -1 when the sound cannot play.
  int PlaySound(int sourceIndex, CSound* sound, bool loop, int listenerMask, int syncGroup, float start);
  void StopChannel(int sourceIndex);
  void PauseChannel(int sourceIndex);
  void ResumeChannel(int sourceIndex);
  // Once per frame from the audio tick: the decoding threads' messages and ended channels.
  void Update();

  int channelCount = 0;
};
extern COggAudio g_OggAudio;
