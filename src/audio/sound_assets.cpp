/*
 * Turns the sound chunks of the game image into CSound records and gives them something to play.
 * Audio_Load makes the records and names, so it has to run before Audio_WAVs, which points each
 * record of one group at its audio bytes. Audio_PrepareSound then sets up a stream, Ogg bytes in
 * memory or an AL buffer, and skips records without data. AudioGroup_Load decides whether groups
 * count at all: while g_Audio.groups is empty, every sound is treated as group 0.
 */
#include <cstdlib>
#include <cstring>

#include "audio/audio_state.h"
#include "audio/mixer/al.h"
#include "audio/ogg_audio.h"
#include "platform/bytes.h"
#include "platform/console.h"
#include "value/game_data.h"

namespace {

// The last field read, the audio index at 0x20, ends at byte 36, so one range check of this size
// covers every read of an entry.
constexpr uint32_t kSondEntryBytes = 36;
constexpr uint32_t kSondName = 0x00, kSondKind = 0x04, kSondFile = 0x0C, kSondVolume = 0x14;
constexpr uint32_t kSondGroup = 0x1C, kSondAudioIndex = 0x20;
constexpr int32_t kKindNewBase = 100;  // kinds below it are the old layout's
constexpr int32_t kKindStreamed = 100, kKindCompressed = 102, kKindDecompressOnLoad = 103;  // 101 and 104 up: WAV

// The count and offset table of a chunk body; a count the chunk cannot hold is cut to what
// it holds, and logged.
uint32_t TableCount(const uint8_t* body, uint32_t length, const char* tag) {
  // A body of 12 bytes has room for (12 - 4) / 4 = 2 offsets, so a count of 5 is cut to 2. Callers
  // rely on this when they read body + 4 + 4 * i without a check of their own.
  if (length < 4) return 0;
  uint32_t count = Bytes_U32(body);
  uint32_t room = (length - 4) / 4;
  if (count > room) {
    g_pReleaseConsole->Output("%s: count %u does not fit the chunk, %u read\n", tag, count, room);
    count = room;
  }
  return count;
}

// A string of the image: null for offset 0 or a text that does not end inside it.
const char* ImageString(uint32_t offset) {
  if (offset == 0 || offset >= g_GameData.size) return nullptr;
  const uint8_t* text = g_GameData.base + offset;
  // The search stops at the end of the image. The result points into the image, so a caller that
  // keeps the text has to copy it.
  return memchr(text, 0, g_GameData.size - offset) ? (const char*)text : nullptr;
}

// Made with strdup, so the copy must be released with free, not delete.
char* Copy(const char* text) { return text ? strdup(text) : nullptr; }

// Sets alBuffer only on success; otherwise the record keeps the value it had and is marked
// undecodable.
void LoadWav(CSound* sound, const uint8_t* bytes, uint32_t length) {
  ALuint buffer = LoadWavToBuffer(bytes, (int)length);
  ALenum error = alGetError();
  sound->undecodable = buffer == 0 || error != AL_NO_ERROR;
  if (!sound->undecodable) {
    sound->alBuffer = buffer;
    return;
  }
  // Said once, where it is found, in every run: a play of it would otherwise fail without a word.
  g_pReleaseConsole->Output("Sound %s: its data cannot be decoded as WAV\n", sound->name ? sound->name : "<unnamed>");
}

}  // namespace

CSound::~CSound() {
  free(name);
  free(path);
  // The buffer points into the image that held the sound, which goes with the record.
  if (alBuffer != 0 && alBuffer != kNoMixerBuffer) alDeleteBuffers(1, &alBuffer);
}

// Kinds 1 to 99 and 100 set both streamFromFile and compressed, 102 sets compressed alone, and 103
// sets decompressOnLoad alone. Kinds 0, 101 and 104 leave all three clear, which makes the sound a
// WAV.
void Sound_ApplyKind(CSound* sound, int32_t kind) {
  bool streamed = kind < kKindNewBase ? kind > 0 : kind == kKindStreamed;
  sound->streamFromFile = streamed;
  sound->compressed = streamed || kind == kKindCompressed;
  sound->decompressOnLoad = kind == kKindDecompressOnLoad;
}

bool Audio_Load(const uint8_t* body, uint32_t length, uint8_t*) {
  g_pDebugConsole->Output("Audio_Load()\n");
  uint32_t count = TableCount(body, length, "SOND");
  // The vector holds bare pointers, so records past the new count must be deleted before the
  // resize drops them.
  for (size_t i = count; i < g_Audio.sounds.size(); ++i) delete g_Audio.sounds[i];
  g_Audio.sounds.resize(count, nullptr);
  for (char*& name : g_Audio.soundNames) free(name);
  g_Audio.soundNames.assign(count, nullptr);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t at = Bytes_U32(body + 4 + 4 * i);
    // A zero offset makes no record, but the slot remains, so sound indexes still match the table.
    if (at == 0) continue;
    if (!GameData_HasRange(at, kSondEntryBytes)) {
      g_pReleaseConsole->Output("Sound %u lies outside the file, skipped\n", i);
      continue;
    }
    const uint8_t* entry = g_GameData.base + at;
    CSound* sound = new CSound;
    sound->name = Copy(ImageString(Bytes_U32(entry + kSondFile)));
    memcpy(&sound->gain, entry + kSondVolume, 4);
    sound->pitch = 1.0f;
    sound->audioIndex = (int32_t)Bytes_U32(entry + kSondAudioIndex);
    sound->group = (int32_t)Bytes_U32(entry + kSondGroup);
    // Zero and kNoMixerBuffer both mean that there is no buffer to delete or to ask for its
    // length.
    sound->alBuffer = 0;
    // Not known yet; Audio_GetSoundLength works it out when first asked.
    sound->length = -1.0f;
    Sound_ApplyKind(sound, (int32_t)Bytes_U32(entry + kSondKind));
    delete g_Audio.sounds[i];  // no voice holds a record, only its id
    g_Audio.sounds[i] = sound;
    g_Audio.soundNames[i] = Copy(ImageString(Bytes_U32(entry + kSondName)));
  }
  return true;
}

bool Audio_WAVs(const uint8_t* body, uint32_t length, const uint8_t* base, uint32_t baseLength, int group) {
  g_pDebugConsole->Output("Audio_WAVs()\n");
  uint32_t count = TableCount(body, length, "AUDO");
  for (size_t i = 0; i < g_Audio.sounds.size(); ++i) {
    CSound* sound = g_Audio.sounds[i];
    if (!sound) continue;
    // Without groups the record's own group number is overwritten, and only a call for group 0
    // attaches data.
    if (g_Audio.groups.empty()) {
      sound->group = 0;
      if (group != 0) continue;
    } else if (sound->group != group) {
      continue;
    }
    // Cleared first, so a record that fails a check below has no data instead of an old pointer.
    sound->data = nullptr;
    if (sound->audioIndex < 0 || (uint32_t)sound->audioIndex >= count) {
      g_pReleaseConsole->Output("Sound %zu: audio index %d is outside the table of %u\n", i, sound->audioIndex, count);
      continue;
    }
    uint32_t at = Bytes_U32(body + 4 + 4 * (uint32_t)sound->audioIndex);
    if (at == 0) continue;
    // The order keeps the unsigned subtractions from wrapping. With baseLength 1000 and at 900,
    // 100 bytes remain: 4 for the length word and at most 96 for the sound.
    if (at > baseLength || baseLength - at < 4 || Bytes_U32(base + at) > baseLength - at - 4) {
      g_pReleaseConsole->Output("Sound %zu: its audio data lies outside the file\n", i);
      continue;
    }
    sound->data = base + at;
  }
  return true;
}

bool AudioGroup_Load(const uint8_t* body, uint32_t length, uint8_t*) {
  g_pDebugConsole->Output("AudioGroup_Load()\n");
  uint32_t count = TableCount(body, length, "AGRP");
  // No list is created for an empty table, which leaves the game without groups.
  if (count == 0) return true;
  AudioGroupList_Create((int)count);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t at = Bytes_U32(body + 4 + 4 * i);
    // The table leads to a 4-byte word, which is itself the offset of the name; both steps are
    // checked.
    const char* name = GameData_HasRange(at, 4) ? ImageString(Bytes_U32(g_GameData.base + at)) : nullptr;
    if (at != 0 && !GameData_HasRange(at, 4)) g_pReleaseConsole->Output("Audio group %u lies outside the file\n", i);
    AudioGroup_SetName(AudioGroupList_Get((int)i), name ? name : "");
  }
  return true;
}

void Audio_PrepareAllSounds() {
  if (Audio_Off()) return;
  AudioGroupList_ListSounds();
  // Only group 0 is prepared here; sounds of other groups need a call with their own group number.
  for (CSound* sound : g_Audio.sounds)
    if (sound) Audio_PrepareSound(sound, 0);
}

void Audio_PrepareSound(CSound* sound, int group) {
  if (Audio_NoAudio() || !sound->data) return;
  if (g_Audio.groups.empty()) sound->group = 0;
  else if (sound->group != group) return;
  // Must come before the compressed test, because a streamed sound has that flag too. Its path is
  // dropped, so the file has to be found again.
  if (sound->streamFromFile) {
    free(sound->path);
    sound->path = nullptr;
    return;
  }
  uint32_t length = Bytes_U32(sound->data);
  const uint8_t* bytes = sound->data + 4;
  if (sound->decompressOnLoad) {
    // Set before the call below, which gets its input through the record.
    sound->oggData = bytes;
    sound->oggLength = (int32_t)length;
    sound->alBuffer = DecompressOgg(sound);  // which names a sound it cannot decode
    sound->undecodable = sound->alBuffer == 0;
    // Decoded samples lie outside the image, so the buffer has to own them. A WAV buffer points
    // into the image, and LoadWav makes no such call.
    if (!sound->undecodable) alBufferOwnsData(sound->alBuffer);
    return;
  }
  if (sound->compressed) {
    sound->oggData = bytes;
    sound->oggLength = (int32_t)length;
    return;
  }
  LoadWav(sound, bytes, length);
}

int Audio_FindSoundByName(const char* name) {
  if (!name) return -1;
  // Searched from the end, so of two sounds with the same name, say 3 and 7, the answer is 7.
  for (int i = (int)g_Audio.soundNames.size() - 1; i >= 0; --i)
    if (g_Audio.soundNames[i] && strcmp(g_Audio.soundNames[i], name) == 0) return i;
  return -1;
}

const char* Audio_SoundName(int index) {
  return index >= 0 && index < (int)g_Audio.soundNames.size() ? g_Audio.soundNames[index] : nullptr;
}

int Audio_SoundNameCount() { return (int)g_Audio.soundNames.size(); }

int Audio_SoundCount() { return (int)g_Audio.sounds.size(); }

void Audio_FreeSounds() {
  // Deleting a record also deletes its AL buffer, so the mixer must still be there if one is held.
  for (CSound* sound : g_Audio.sounds) delete sound;
  for (char* name : g_Audio.soundNames) free(name);
  g_Audio.sounds.clear();
  g_Audio.soundNames.clear();
  AudioGroupList_Destroy();
}
