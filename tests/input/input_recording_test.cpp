// The 5,086-byte frame record: field offsets, and what a played-back record may not bring in.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "input/input_recording.h"
#include "input/input_state.h"

namespace {

// Several words sit at offsets that are not multiples of four, such as 5070 and 5078, so the bytes
// are copied out instead of being read through a cast pointer. The caller must keep offset + 4
// within the record.
int32_t WordAt(const std::vector<uint8_t>& record, size_t offset) {
  int32_t v;
  memcpy(&v, record.data() + offset, 4);
  return v;
}

// The offsets follow from the sizes: 4 + 1,025 * 4 = 4104 ends the text, three key tables of 256
// bytes run from 4112 to 4880, and each table of 10 devices by 3 buttons takes 30 bytes.
TEST(FrameRecord, FieldsSitAtTheirOffsetsAndReadBack) {
  g_InputState = IOFrameState();
  g_InputState.lastChar = 'q';
  g_InputState.typedText[0] = 0x1F600;
  g_InputState.lastKey = 65;
  g_InputState.currentKey = 66;
  g_InputState.keyDown[67] = g_InputState.keyReleased[68] = g_InputState.keyPressed[69] = 1;
  g_InputState.mouseLastButton[9] = 3;
  g_InputState.mouseCurrentButton[1] = 2;
  g_InputState.mouseDown[2][1] = g_InputState.mouseReleased[9][2] = g_InputState.mousePressed[0][0] = 1;
  g_InputState.wheelUp[4] = g_InputState.wheelDown[5] = 1;
  g_InputState.recordedX = 123;
  g_InputState.recordedY = 456;
  g_InputState.deviceX[0] = 77;  // not in the record
  std::vector<uint8_t> record(kIOFrameRecordSize);
  IO_EncodeFrameRecord(record.data());
  EXPECT_EQ(WordAt(record, 0), 'q');
  EXPECT_EQ(WordAt(record, 4), 0x1F600);
  EXPECT_EQ(WordAt(record, 4104), 65);
  EXPECT_EQ(WordAt(record, 4108), 66);
  EXPECT_EQ(record[4112 + 67], 1);
  EXPECT_EQ(record[4368 + 68], 1);
  EXPECT_EQ(record[4624 + 69], 1);
  EXPECT_EQ(WordAt(record, 4880 + 36), 3);
  EXPECT_EQ(WordAt(record, 4920 + 4), 2);
  EXPECT_EQ(record[4960 + 2 * 3 + 1], 1);
  EXPECT_EQ(record[4990 + 9 * 3 + 2], 1);
  EXPECT_EQ(record[5020], 1);
  EXPECT_EQ(record[5050 + 4], 1);
  EXPECT_EQ(record[5060 + 5], 1);
  EXPECT_EQ(WordAt(record, 5070), 0);
  EXPECT_EQ(WordAt(record, 5078), 123);
  EXPECT_EQ(WordAt(record, 5082), 456);

  // The decode leaves deviceX as it was, so this copy gets the same 5 before the whole structs are
  // compared byte for byte.
  IOFrameState written = g_InputState;
  g_InputState = IOFrameState();
  g_InputState.deviceX[0] = 5;
  ASSERT_TRUE(IO_DecodeFrameRecord(record.data(), kIOFrameRecordSize));
  EXPECT_EQ(g_InputState.mouseDown[2][1], 1);
  EXPECT_EQ(g_InputState.recordedY, 456);
  EXPECT_EQ(g_InputState.deviceX[0], 5);  // playback never moves the pointer
  written.deviceX[0] = 5;
  EXPECT_EQ(memcmp(&written, &g_InputState, sizeof written), 0);
  g_InputState = IOFrameState();
}

TEST(FrameRecord, AShortRecordChangesNothingAndTheTextIsCleaned) {
  std::vector<uint8_t> record(kIOFrameRecordSize, 0);
  g_InputState = IOFrameState();
  g_InputState.keyDown[65] = 1;
  // The record is all zeros, so a decode that wrote anything before checking the length would have
  // cleared key 65.
  EXPECT_FALSE(IO_DecodeFrameRecord(record.data(), kIOFrameRecordSize - 1));
  EXPECT_EQ(g_InputState.keyDown[65], 1);

  // No end within 1,025 entries, code points out of range, a negative one.
  const int32_t text[] = {'a', -23, 0x110000, 'b', 0x10FFFF};
  for (int i = 0; i < 1025; ++i) {
    int32_t v = i < 5 ? text[i] : 'z';
    memcpy(record.data() + 4 + 4 * i, &v, 4);
  }
  ASSERT_TRUE(IO_DecodeFrameRecord(record.data(), kIOFrameRecordSize));
  // Only the first 1,024 entries can hold text. Two of them are dropped as invalid and three are
  // kept, which leaves 1,024 - 5 = 1,019 of the 'z' entries, and the terminator lands at index
  // 1022.
  std::string want = "ab\xF4\x8F\xBF\xBF" + std::string(1019, 'z');
  EXPECT_EQ(std::string(IO_GetKeyboardString()), want);
  EXPECT_EQ(g_InputState.typedText[1022], 0);
  EXPECT_EQ(g_InputState.typedText[1024], 0);
  g_InputState = IOFrameState();
}

}  // namespace
