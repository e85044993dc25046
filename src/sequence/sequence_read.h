// The readers of tracks, key blocks and animation curves in the game data, and the ACRV chunk.
// Records carry no sizes, so each reader walks a cursor bounded by its chunk (or the image);
// any overrun, unknown class text or bad string offset fails the load with a message.
#pragma once

#include <cstdint>

#include "value/game_data.h"

class CAnimCurve;
class CSequence;
class CSequenceBaseTrack;

// One curve body; registered curves enter the animation-curve table.
bool AnimCurve_ReadBody(GameDataCursor* c, bool registered, CAnimCurve** out);
// One track record with its tags, curves, sub-tracks and keys.
bool SequenceTrack_Read(GameDataCursor* c, CSequenceBaseTrack** out);
// The key block of the track's type (none for types 8 to 11).
bool SequenceKeys_Read(CSequenceBaseTrack* track, GameDataCursor* c);

// One sequence entry (of the SEQN chunk or a sprite's embedded sequence); true without
// reading when either is null.
bool Sequence_Read(CSequence* sequence, GameDataCursor* c);

// The ACRV chunk: entry i becomes curve slot i.
bool AnimCurve_Load(const uint8_t* body, uint32_t length, uint8_t* base);
// The SEQN chunk: entry i becomes sequence i, made in the manager's table.
bool Sequence_Load(const uint8_t* body, uint32_t length, uint8_t* base);
