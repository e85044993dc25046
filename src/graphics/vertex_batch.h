// The one CPU vertex batch through which all immediate drawing goes. A caller asks
// AllocBatchVerts for room for n vertices of a primitive kind, texture and layout key,
// writes them, and the batch keeps collecting while the three stay the same; FlushBatch draws
// everything with one glDrawArrays from client memory.
// - key 16, 24 and 36 name the three fixed layouts (and are their strides); a key with bit 24
//   set is a vertex-format id; any other key draws with the 36-byte attributes.
// - Pending render states and a pending program change reach GL only inside FlushBatch,
//   after the pending vertices are drawn: every vertex draws with the states of its time.
// - Successive triangle strips are joined by degenerate vertices: joinStart is the first of
//   them while the join is pending (0 when none); 2 slots after an even count and 3 after an
//   odd one keep every strip's winding.
// - The buffer only grows, to a power of two in bytes, and lives for the whole run.
// Main thread only.
#pragma once

#include <cstdint>

struct CGLTexture;

enum PrimitiveKind : int {
  PRIM_POINT_LIST = 1,
  PRIM_LINE_LIST = 2,
  PRIM_LINE_STRIP = 3,
  PRIM_TRIANGLE_LIST = 4,
  PRIM_TRIANGLE_STRIP = 5,
  PRIM_TRIANGLE_FAN = 6,
};

// The fixed layouts. The colour word is a<<24 | b<<16 | g<<8 | r: bytes r, g, b, a in memory.
struct VertexPosColour {
  float x, y, z;
  uint32_t colour;
};

struct VertexTexColourPos {
  float u, v;
  uint32_t colour;
  float x, y, z;
};

struct VertexPosNormalColourTex {
  float x, y, z;
  float nx, ny, nz;
  uint32_t colour;
  float u, v;
};

constexpr int kKeyPosColour = (int)sizeof(VertexPosColour);
constexpr int kKeyTexColourPos = (int)sizeof(VertexTexColourPos);
constexpr int kKeyPosNormalColourTex = (int)sizeof(VertexPosNormalColourTex);
static_assert(kKeyPosColour == 16 && kKeyTexColourPos == 24 && kKeyPosNormalColourTex == 36);

constexpr int kMaxBatchVerts = 0x4000;
constexpr int kMaxBatchBytes = 0x90000;

struct VertexBatch {
  int primitive = -1;  // -1: nothing pending
  CGLTexture* texture = nullptr;
  int key = 0;
  int stride = 0;
  uint8_t* buffer = nullptr;
  int64_t byteCapacity = 0;
  int vertexCapacity = 0;
  int count = 0;
  int joinStart = 0;
  int batchStage = 0;
  int drawCalls = 0;  // flushes of a pending batch this frame
};

// Room for n vertices of the key's stride. The caller writes all n before the next batch
// call. May flush.
void* AllocBatchVerts(int primitive, CGLTexture* texture, int key, int n);
// Draws and empties the batch, then applies pending render states and a pending program.
void FlushBatch();
// Gives back the last n vertices of the latest reservation.
void FreeBatchVerts(int n);
// Empties the batch without drawing (end of frame, after a flush).
void ResetBatch();
int GetMaxBatchVerts();
int GetMaxBatchBytes();
const VertexBatch& Batch_State();
void Batch_ResetDrawCalls();
// The texture is being deleted: the batch draws what it holds and forgets it.
void Batch_ForgetTexture(const CGLTexture* texture);
// The stage at which the batch texture is bound.
void Batch_SetStage(int stage);
// Frees the buffer (the device goes).
void Batch_Free();

// Stride of a layout key: the fixed key itself, the format's stride, 36 for any other key.
// An unknown format id gives 0.
int Batch_KeyStride(int key);
bool Batch_IsFormatKey(int key);
