// The vertex buffer built-ins: creation, begin and end, the two sets of element writers,
// submit, freeze, and the transfers from binary buffers. The checking writers look the
// element up in the format for every call and refuse what does not fit; the fast ones store
// at the write position in the order the script writes.
#include <algorithm>
#include <cstring>

#include "buffer/buffer_table.h"
#include "graphics/vertex_batch.h"
#include "graphics/vertex_buffer.h"
#include "graphics/vertex_format.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "texture/texture_handle.h"
#include "value/args.h"
#include "value/builtin_return.h"
#include "value/builtin_table.h"
#include "vm/arithmetic.h"
#include "vm/error.h"

namespace {

using Args = RValue*;

constexpr const char* kTag = "Files/Buffer/Buffer_Vertex";
constexpr uint32_t kCreateDefaultBytes = 32768;
constexpr uint32_t kCreateMinimumBytes = 256;
constexpr int kElementBytesMax = 16;  // four floats

// Room for need bytes: the block grows by half its size plus a stride, and at least to need;
// the growth is zero-filled. A block past 32 bits fails as an allocation does.
void Reserve(CVertexBuffer* vb, uint64_t need, int32_t stride) {
  if (need <= vb->capacity) return;
  uint64_t grown = (uint64_t)vb->capacity + vb->capacity / 2 + (uint64_t)std::max(stride, 0);
  grown = std::max(grown, need);
  if (grown > UINT32_MAX) MemoryManager::ReportFailure(grown);
  vb->data = (uint8_t*)MemoryManager::Realloc(vb->data, grown, kTag, __LINE__);
  memset(vb->data + vb->capacity, 0, (size_t)(grown - vb->capacity));
  vb->capacity = (uint32_t)grown;
}

// ---- element writers

enum WriterKind {
  W_POSITION,
  W_POSITION_3D,
  W_COLOUR,
  W_ARGB,
  W_TEXCOORD,
  W_NORMAL,
  W_FLOAT1,
  W_FLOAT2,
  W_FLOAT3,
  W_FLOAT4,
  W_UBYTE4,
};

struct WriterSpec {
  const char* name;  // in the out-of-order warning
  int32_t argc;
  int32_t usage;  // 0: an element of the type with any usage
  int32_t type;
};

constexpr WriterSpec kWriters[] = {
    {"vertex_position", 3, USAGE_POSITION, 2},  {"vertex_position_3d", 4, USAGE_POSITION, 3},
    {"vertex_colour", 3, USAGE_COLOUR, 5},      {"vertex_argb", 2, USAGE_COLOUR, 5},
    {"vertex_texcoord", 3, USAGE_TEXCOORD, 2},  {"vertex_normal", 4, USAGE_NORMAL, 3},
    {"vertex_float1", 2, 0, 1},                 {"vertex_float2", 3, 0, 2},
    {"vertex_float3", 4, 0, 3},                 {"vertex_float4", 5, 0, 4},
    {"vertex_ubyte4", 5, 0, 6},
};

uint32_t ColourWord(Args a) {
  float alpha = KXGF(a, 2) * 255.0f;
  uint32_t byte = !(alpha > 0.0f) ? 0u : alpha >= 255.0f ? 255u : (uint32_t)alpha;
  return byte << 24 | (KXGU32(a, 1) & 0xFFFFFF);
}

// a << 24 | r << 16 | g << 8 | b becomes the colour word a << 24 | b << 16 | g << 8 | r.
uint32_t ArgbWord(Args a) {
  uint32_t v = KXGU32(a, 1);
  return (v & 0xFF00FF00u) | (v & 0xFFu) << 16 | (v >> 16 & 0xFFu);
}

// The element's bytes from the arguments after the buffer index; their count.
template <WriterKind K>
int Encode(Args a, uint8_t* out) {
  if constexpr (K == W_COLOUR || K == W_ARGB) {
    uint32_t word = K == W_COLOUR ? ColourWord(a) : ArgbWord(a);
    memcpy(out, &word, sizeof word);
    return (int)sizeof word;
  } else if constexpr (K == W_UBYTE4) {
    for (int k = 0; k < 4; ++k) out[k] = (uint8_t)KXGU32(a, k + 1);
    return 4;
  } else {
    constexpr int n = kWriters[K].type;  // the float types are their own float counts
    float values[n];
    for (int k = 0; k < n; ++k) values[k] = KXGF(a, k + 1);
    memcpy(out, values, sizeof values);
    return (int)sizeof values;
  }
}

// The first element of the writer's usage and type not yet written in this vertex; null with
// the error raised when there is none.
const VertexElement* FreeElement(const WriterSpec& w, const CVertexFormat* format, int32_t writtenMask) {
  bool matched = false;
  for (int k = 0; k < format->elementCount; ++k) {
    const VertexElement& e = format->elements[k];
    if (e.type != w.type || (w.usage != 0 && e.usage != w.usage)) continue;
    if (!(writtenMask & e.bit)) return &e;
    matched = true;
  }
  VM_Error(matched ? "VERTEX BUILDER: element already written, must write the whole vertex first\n\n"
                   : "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
  return nullptr;
}

template <WriterKind K>
void F_CheckedWrite(RValue& result, CInstance*, CInstance*, int32_t argc, Args a) {
  constexpr const WriterSpec& w = kWriters[K];
  Return_Real(result, 0);
  if (argc != w.argc) return VM_Error("VERTEX BUILDER: Illegal argument count");
  CVertexBuffer* vb = VertexBuffer_Get(KXGId(a, 0));
  if (!vb || vb->frozen) return VM_Error("VERTEX BUILDER: Illegal vertex buffer specified.");
  if (vb->formatId == -1) return VM_Error("VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
  const CVertexFormat* format = VertexFormat_Find(vb->formatId);
  if (!format) return VM_Error("VERTEX BUILDER: vertex format invalid\n\n");
  // Made at every write, not only at a vertex's start: a switch of writer sets in mid-vertex
  // may have moved the position.
  Reserve(vb, (uint64_t)vb->writePos + format->stride, format->stride);
  const VertexElement* element = FreeElement(w, format, vb->writtenMask);
  if (!element) return;
  uint8_t bytes[kElementBytesMax];
  const int size = Encode<K>(a, bytes);
  if (w.usage != 0)
    for (uint32_t bit = 1; bit < (uint32_t)element->bit; bit <<= 1)
      if (!(vb->writtenMask & bit))
        g_pReleaseConsole->Output(
            "warning - %s - vertex buffer is being filled out of order, should be filled in same order as format "
            "declaration\n",
            w.name);
  memcpy(vb->data + vb->writePos + element->offset, bytes, (size_t)size);
  vb->writtenMask |= element->bit;
  if (vb->writtenMask == format->elementMask) {
    vb->writtenMask = 0;
    vb->writePos += (uint32_t)format->stride;
    ++vb->vertexCount;
  }
}

// One table read, one growth test and one store; a write to no buffer or outside
// begin..end is ignored.
template <WriterKind K>
void F_FastWrite(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  uint8_t bytes[kElementBytesMax];
  const int size = Encode<K>(a, bytes);
  CVertexBuffer* vb = VertexBuffer_Get(KXGId(a, 0));
  if (!vb || vb->formatId == -1) return;
  Reserve(vb, (uint64_t)vb->writePos + std::max(vb->stride, size), vb->stride);
  memcpy(vb->data + vb->writePos, bytes, (size_t)size);
  vb->writePos += (uint32_t)size;
  if (++vb->elementCounter >= vb->elementsPerVertex) {
    vb->elementCounter = 0;
    ++vb->vertexCount;
    // Elements of other sizes than the format's must not shift the vertices after them.
    vb->writePos = (uint32_t)((uint64_t)vb->vertexCount * (uint64_t)vb->stride);
  }
}

// ---- submit and freeze

bool KindFits(const CVertexBuffer* vb, int32_t kind) {
  // GL buffers are not drawn as fans.
  return kind >= PRIM_POINT_LIST && kind <= (vb->frozen ? PRIM_TRIANGLE_STRIP : PRIM_TRIANGLE_FAN);
}

void SubmitWith(CVertexBuffer* vb, int32_t kind, CGLTexture* texture) {
  if (VertexBuffer_Submit(vb, kind, texture)) return;
  VM_Error("vertex_submit: vertex format invalid");
}

void F_Submit(RValue& result, CInstance*, CInstance*, int32_t argc, Args a) {
  Return_Real(result, -1);
  if (argc != 3) return VM_Error("vertex_submit: Illegal argument count");
  CVertexBuffer* vb = VertexBuffer_Get(KXGId(a, 0));
  if (!vb) return VM_Error("vertex_submit: Illegal vertex buffer specified.");
  if (vb->endedFormatId == -1) return VM_Error("vertex_submit: Must finish with vertex_end() before submitting.");
  const int32_t kind = KXGI32(a, 1);
  if (!KindFits(vb, kind)) return VM_Error("vertex_submit: Primitive type error.");
  const TextureHandle handle = TextureHandle_Check(KXGPtrOrInt(a, 2));
  SubmitWith(vb, kind, TextureHandle_GetGPUTexture(handle));
}

void F_SubmitFast(RValue& result, CInstance*, CInstance*, int32_t, Args a) {
  Return_Real(result, -1);
  CVertexBuffer* vb = VertexBuffer_Get(KXGId(a, 0));
  const int32_t kind = KXGI32(a, 1);
  // A kind outside the six would leave the batch pending with nothing it can draw.
  if (!vb || kind < PRIM_POINT_LIST || kind > PRIM_TRIANGLE_FAN) return;
  SubmitWith(vb, kind, TextureHandle_GetGPUTexture(TextureHandle_Resolve(KXGPtrOrInt(a, 2))));
}

void F_Freeze(RValue& result, CInstance*, CInstance*, int32_t argc, Args a) {
  Return_Real(result, -1);
  if (argc != 1) return VM_Error("vertex_freeze: Illegal argument count");
  CVertexBuffer* vb = VertexBuffer_Get(KXGId(a, 0));
  if (!vb || vb->frozen) return VM_Error("vertex_freeze: Illegal vertex buffer specified.");
  if (vb->formatId != -1) return VM_Error("vertex_freeze: must end the vertex builder first");
  VertexBuffer_Freeze(vb);
}

void F_FreezeFast(RValue& result, CInstance*, CInstance*, int32_t, Args a) {
  Return_Real(result, -1);
  if (CVertexBuffer* vb = VertexBuffer_Get(KXGId(a, 0))) VertexBuffer_Freeze(vb);
}

// ---- creation, begin and end, queries

void F_Create(RValue& result, CInstance*, CInstance*, int32_t argc, Args) {
  Return_Real(result, -1);
  if (argc != 0) return VM_Error("vertex_create_buffer: Illegal argument count");
  Return_Real(result, VertexBuffer_Create(kCreateDefaultBytes));
}

void F_CreateExt(RValue& result, CInstance*, CInstance*, int32_t, Args a) {
  Return_Real(result, -1);
  int64_t bytes = std::max<int64_t>(KXGSize(a, 0), kCreateMinimumBytes);
  if (VM_SizeAllowed(nullptr, "vertex_create_buffer_ext", "vertex buffer", (uint64_t)bytes))
    Return_Real(result, VertexBuffer_Create((uint32_t)bytes));
}

void F_Delete(RValue& result, CInstance*, CInstance*, int32_t argc, Args a) {
  Return_Real(result, -1);
  if (argc != 1) return VM_Error("vertex_delete_buffer: Illegal argument count");
  if (!VertexBuffer_Delete(KXGId(a, 0))) VM_Error("vertex_delete_buffer: Invalid vertex buffer specified");
}

void F_Begin(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  CVertexBuffer* vb = VertexBuffer_Get(KXGId(a, 0));
  if (!vb || vb->frozen) return VM_Error("Illegal vertex buffer specified");
  const CVertexFormat* format = VertexFormat_Find(KXGId(a, 1));
  if (!format) return VM_Error("Illegal vertex format specified");
  vb->writtenMask = 0;
  vb->writePos = 0;
  vb->elementCounter = 0;
  vb->vertexCount = 0;
  vb->formatId = format->id;
  vb->stride = format->stride;
  vb->elementsPerVertex = format->elementCount;
  // The buffer starts again from empty: the vertices counted from now on are of the new
  // format, and read with an earlier format's stride they could run past the block.
  vb->endedFormatId = -1;
}

void F_End(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  CVertexBuffer* vb = VertexBuffer_Get(KXGId(a, 0));
  if (!vb || vb->frozen) return VM_Error("Illegal vertex buffer specified.");
  if (vb->writtenMask != 0) return VM_Error("Must finish writing vertex before end.");
  vb->endedFormatId = vb->formatId;
  vb->formatId = -1;
}

void F_GetNumber(RValue& result, CInstance*, CInstance*, int32_t argc, Args a) {
  Return_Real(result, 0);
  if (argc != 1) return VM_Error("vertex_get_number: Illegal argument count");
  const CVertexBuffer* vb = VertexBuffer_Get(KXGId(a, 0));
  if (!vb) return VM_Error("vertex_get_number: specified vertex buffer doesn't exists");
  Return_Real(result, vb->vertexCount);
}

void F_GetBufferSize(RValue& result, CInstance*, CInstance*, int32_t, Args a) {
  Return_Real(result, -1);
  const CVertexBuffer* vb = VertexBuffer_Get(KXGId(a, 0));
  if (!vb) return VM_Error("Vertex Buffer index is out of range");
  Return_Real(result, vb->capacity);
}

// ---- transfers from binary buffers

// The source buffer and the format after the checks both transfers make, the argument count
// first; false with the error raised. name prefixes the texts. The ext transfer's offset
// (whole, not wrapped to 32 bits) and vertex count are read with the rest before the source
// is looked up: reading a struct among them runs a script that may delete it.
struct TransferArgs {
  IBuffer* source;
  const CVertexFormat* format;
  int64_t offset = 0;
  int64_t count = 0;
};

bool TransferSources(Args a, int32_t argc, int32_t expected, const char* name, TransferArgs* t) {
  if (argc != expected) {
    VM_Error("%s: Illegal argument count", name);
    return false;
  }
  int32_t id = KXGId(a, 0), formatId = KXGId(a, 1);
  if (expected == 4) {
    t->offset = KXGIndex(a, 2);
    t->count = KXGIndex(a, 3);
  }
  t->source = Buffer_GetByIndex(id);
  if (!t->source) {
    VM_Error("%s: specified buffer doesn't exists", name);
    return false;
  }
  t->format = VertexFormat_Find(formatId);
  if (!t->format) {
    VM_Error("%s: specified vertex format doesn't exist", name);
    return false;
  }
  return true;
}

// A new ended buffer of the format holding bytes from the source's data at offset.
int32_t BufferHolding(const IBuffer* source, const CVertexFormat* format, uint32_t capacity, int32_t offset,
                      uint32_t bytes, int32_t vertexCount) {
  const int32_t id = VertexBuffer_Create(capacity);
  CVertexBuffer* vb = VertexBuffer_Get(id);
  if (bytes > 0) memcpy(vb->data, source->m_data + offset, bytes);
  vb->endedFormatId = format->id;
  vb->writePos = bytes;
  vb->vertexCount = vertexCount;
  vb->elementsPerVertex = format->elementCount;
  vb->stride = format->stride;
  return id;
}

void F_CreateFromBuffer(RValue& result, CInstance*, CInstance*, int32_t argc, Args a) {
  Return_Real(result, -1);
  TransferArgs t;
  if (!TransferSources(a, argc, 2, "vertex_create_buffer_from_buffer", &t)) return;
  const uint32_t used = (uint32_t)std::max(t.source->m_usedSize, 0);
  // An empty format holds no vertex.
  const int32_t count = t.format->stride > 0 ? (int32_t)(used / (uint32_t)t.format->stride) : 0;
  Return_Real(result, BufferHolding(t.source, t.format, std::max(used, kCreateMinimumBytes), 0, used, count));
}

void F_CreateFromBufferExt(RValue& result, CInstance*, CInstance*, int32_t argc, Args a) {
  Return_Real(result, -1);
  const char* name = "vertex_create_buffer_from_buffer_ext";
  TransferArgs t;
  if (!TransferSources(a, argc, 4, name, &t)) return;
  const int64_t offset = t.offset, count = t.count, used = t.source->m_usedSize;
  // Only bytes the source holds are read; the count is checked before it is multiplied.
  if (offset < 0 || count < 0 || offset > used || (t.format->stride > 0 && count > (used - offset) / t.format->stride))
    return VM_Error("%s: offset and vertex count pass the end of the buffer", name);
  const int64_t bytes = (int64_t)t.format->stride * count;
  Return_Real(result,
              BufferHolding(t.source, t.format, (uint32_t)bytes, (int32_t)offset, (uint32_t)bytes, (int32_t)count));
}

// Rows and routines of the writers, submit and freeze: the names SelectWriters rebinds.
struct WriterRow {
  BuiltinRow row;  // the checking routine
  BuiltinRoutine fast;
};

template <WriterKind K>
constexpr WriterRow Writer(const char* name) {
  return {{name, F_CheckedWrite<K>, kWriters[K].argc}, F_FastWrite<K>};
}

const WriterRow kWriterRows[] = {
    Writer<W_POSITION>("vertex_position"),
    Writer<W_POSITION_3D>("vertex_position_3d"),
    Writer<W_COLOUR>("vertex_colour"),
    Writer<W_COLOUR>("vertex_color"),
    Writer<W_ARGB>("vertex_argb"),
    Writer<W_TEXCOORD>("vertex_texcoord"),
    Writer<W_NORMAL>("vertex_normal"),
    Writer<W_FLOAT1>("vertex_float1"),
    Writer<W_FLOAT2>("vertex_float2"),
    Writer<W_FLOAT3>("vertex_float3"),
    Writer<W_FLOAT4>("vertex_float4"),
    Writer<W_UBYTE4>("vertex_ubyte4"),
    {{"vertex_submit", F_Submit, 3}, F_SubmitFast},
    {{"vertex_freeze", F_Freeze, 1}, F_FreezeFast},
};

}  // namespace

void VertexBuffer_SelectWriters(bool checked) {
  for (const WriterRow& w : kWriterRows) BuiltinTable_Replace(w.row.name, checked ? w.row.routine : w.fast);
}

void VertexBuffer_RegisterBuiltins() {
  static const BuiltinRow kFirst[] = {
      {"vertex_create_buffer", F_Create, 0},
      {"vertex_create_buffer_ext", F_CreateExt, 1},
      {"vertex_delete_buffer", F_Delete, 1},
      {"vertex_begin", F_Begin, 2},
      {"vertex_end", F_End, 1},
  };
  static const BuiltinRow kLast[] = {
      {"vertex_get_number", F_GetNumber, 1},
      {"vertex_get_buffer_size", F_GetBufferSize, 1},
      {"vertex_create_buffer_from_buffer", F_CreateFromBuffer, 2},
      {"vertex_create_buffer_from_buffer_ext", F_CreateFromBufferExt, 4},
  };
  BuiltinTable_AddRows(kFirst);
  for (const WriterRow& w : kWriterRows) BuiltinTable_AddRows(&w.row, 1);
  BuiltinTable_AddRows(kLast);
}
