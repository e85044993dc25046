// The input record/playback file: one frame record per frame step written or read by
// IO_StartFrame.
//
// Invariants: the mode is fixed when the file is opened at start-up (playback wins over
// recording); playback applies whole records only, so the frame copy never holds half of one.
#pragma once

#include <cstdint>

// Bytes of one frame record: the fields of the frame copy in this order, little-endian.
constexpr int32_t kIOFrameRecordSize = 4 + 4 * 1025 + 4 + 4 + 3 * 256 + 2 * 4 * 10 + 3 * 30 + 2 * 10 + 2 * 4 + 2 * 4;

// Takes the mode and the path from the command line (the path as the user gave it) and opens
// the file, closing one left open.
void IO_OpenRecordFile();
void IO_CloseRecordFile();

bool IO_PlaybackOn();  // the run plays a recording (even one that could not be opened)
// Reads one whole record into the frame copy; nothing once the file has ended.
void IO_PlaybackReadFrame();
// Appends the frame copy as one record and flushes; nothing without a record file.
void IO_RecordWriteFrame();
// The record of the frame copy (kIOFrameRecordSize bytes), and its reverse: false, frame
// unchanged, for a record that holds fewer bytes.
void IO_EncodeFrameRecord(uint8_t* out);
bool IO_DecodeFrameRecord(const uint8_t* record, int32_t size);
