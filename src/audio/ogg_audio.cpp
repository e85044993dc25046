#include "audio/ogg_audio.h"

COggAudio g_OggAudio;

void COggAudio::Init(int, int channels) { channelCount = channels; }
void COggAudio::Shutdown() { channelCount = 0; }
void COggAudio::Suspend() {}
void COggAudio::Resume() {}
int COggAudio::PlaySound(int, CSound*, bool, int, int, float) { return -1; }
void COggAudio::StopChannel(int) {}
void COggAudio::PauseChannel(int) {}
void COggAudio::ResumeChannel(int) {}
void COggAudio::Update() {}
