// The record/playback file: the frame copy written as one record per frame, or read back.
#include "input/input_recording.h"

#include <cstdio>
#include <cstring>

#include "input/input_state.h"
#include "platform/run_options.h"

namespace {

constexpr uint32_t kMaxCodePoint = 0x10FFFF;

// Recording and playback are never both true. Either can be true with a null file when opening
// failed, so readers and writers test the file too.
struct {
  bool recording = false;
  bool playback = false;
  bool ended = false;  // playback met the end of the file or a short record
  FILE* file = nullptr;
} s_Record;

// Field by field in record order; Move copies from or to the record.
template <bool kWrite>
struct RecordCursor {
  uint8_t* at;
  template <typename T>
  void Move(T* field, size_t bytes) {
    // Bytes are copied as they lie in memory, without conversion, so the record's byte order is
    // the machine's.
    if (kWrite)
      memcpy(at, field, bytes);
    else
      memcpy(field, at, bytes);
    at += bytes;
  }
};

// One walk serves both directions, so writing and reading cannot disagree on the layout. The order
// of the calls is the file format: moving one makes existing recordings unreadable.
template <bool kWrite>
void WalkRecord(IOFrameState& s, uint8_t* record) {
  RecordCursor<kWrite> c{record};
  // Eight bytes written as 0, and on reading stepped over into this local and dropped.
  int32_t reserved[2] = {0, 0};
  c.Move(&s.lastChar, 4);
  c.Move(s.typedText, sizeof s.typedText);
  c.Move(&s.lastKey, 4);
  c.Move(&s.currentKey, 4);
  c.Move(s.keyDown, sizeof s.keyDown);
  c.Move(s.keyReleased, sizeof s.keyReleased);
  c.Move(s.keyPressed, sizeof s.keyPressed);
  c.Move(s.mouseLastButton, sizeof s.mouseLastButton);
  c.Move(s.mouseCurrentButton, sizeof s.mouseCurrentButton);
  c.Move(s.mouseDown, sizeof s.mouseDown);
  c.Move(s.mouseReleased, sizeof s.mouseReleased);
  c.Move(s.mousePressed, sizeof s.mousePressed);
  c.Move(s.wheelUp, sizeof s.wheelUp);
  c.Move(s.wheelDown, sizeof s.wheelDown);
  c.Move(reserved, sizeof reserved);
  c.Move(&s.recordedX, 4);
  c.Move(&s.recordedY, 4);
}

// A recorded text ends by entry 1,024 at the latest and holds code points only.
void CleanText(int32_t* text) {
  // Compacts in place, as kept never passes i: 65, -3, 66, 0, 77 becomes 65, 66 and zeros to the
  // end.
  int kept = 0;
  for (int i = 0; i < kTypedTextChars && text[i] != 0; ++i)
    if (text[i] > 0 && (uint32_t)text[i] <= kMaxCodePoint) text[kept++] = text[i];
  memset(text + kept, 0, sizeof(int32_t) * (size_t)(kTypedTextEntries - kept));
}

}  // namespace

// 4 + 4100 + 4 + 4 + 768 + 80 + 90 + 20 + 8 + 8 = 5086. A field added to WalkRecord must be added
// to the constant as well, or the record buffers of that size are overrun.
static_assert(kIOFrameRecordSize == 5086, "the record holds the frame copy's fields back to back");

// Leaves the mode flags alone, so a playback run stays one after its file is closed.
void IO_CloseRecordFile() {
  if (s_Record.file) fclose(s_Record.file);
  s_Record.file = nullptr;
}

void IO_OpenRecordFile() {
  const CommandLineOptions& options = g_CmdOptions;
  s_Record.recording = options.recording && !options.playback;
  s_Record.playback = options.playback;
  s_Record.ended = false;
  IO_CloseRecordFile();
  if ((!s_Record.recording && !s_Record.playback) || !options.recordFile) return;
  // Recording empties an existing file of that name.
  s_Record.file = fopen(options.recordFile, s_Record.playback ? "rb" : "w+b");
  if (s_Record.file) setvbuf(s_Record.file, nullptr, _IONBF, 0);
}

bool IO_PlaybackOn() { return s_Record.playback; }

void IO_EncodeFrameRecord(uint8_t* out) {
  WalkRecord<true>(g_InputState, out);
}

bool IO_DecodeFrameRecord(const uint8_t* record, int32_t size) {
  if (size < kIOFrameRecordSize) return false;
  // Decoding goes into a copy of the current state, so fields without a place in the record keep
  // their values, and the live state is replaced after the text is cleaned.
  IOFrameState frame = g_InputState;
  WalkRecord<false>(frame, const_cast<uint8_t*>(record));
  CleanText(frame.typedText);
  g_InputState = frame;
  return true;
}

void IO_PlaybackReadFrame() {
  if (!s_Record.file || s_Record.ended) return;
  uint8_t record[kIOFrameRecordSize];
  size_t got = fread(record, 1, sizeof record, s_Record.file);
  // A tail of 5085 bytes or fewer is dropped and ends playback for good. Later frames then get no
  // new input.
  if (!IO_DecodeFrameRecord(record, (int32_t)got)) s_Record.ended = true;
}

void IO_RecordWriteFrame() {
  if (!s_Record.file || !s_Record.recording) return;
  uint8_t record[kIOFrameRecordSize];
  IO_EncodeFrameRecord(record);
  fwrite(record, 1, sizeof record, s_Record.file);
  // Flushed per frame so that a run that dies keeps the frames written so far.
  fflush(s_Record.file);
}

