/*
 * Builds vertex formats for scripts and keeps them in a chained hash table behind a one-entry
 * lookup cache. The built-ins grow one format at a time in a shared builder; ending it files the
 * format under a new id, derives its GL attribute description and empties the builder. Later
 * lookups go by id. Deleting through the built-in and freeing everything both flush the vertex
 * batch before a format goes away.
 */
#include "graphics/vertex_format.h"

#include "graphics/gl/gl_functions.h"
#include "graphics/vertex_batch.h"
#include "platform/memory.h"
#include "value/args.h"
#include "value/builtin_return.h"
#include "value/builtin_table.h"
#include "vm/error.h"

namespace {

// A power of two, so that Bucket can mask the id instead of dividing.
constexpr int kBuckets = 128;

struct FormatEntry {
  CVertexFormat* format;
  FormatEntry* next;
};

struct FormatRegistry {
  FormatEntry* buckets[kBuckets] = {};
  int count = 0;
  CVertexFormat* cached = nullptr;
  // Means something only while cached is not null.
  int32_t cachedId = 0;
  // Survives VertexFormat_FreeAll, so ids handed out before it are not given again.
  int32_t counter = 0;
};

FormatRegistry s_Formats;

// The format under construction (null when none) and the bit its next element gets; 0 once
// 32 elements have used every bit of the mask.
struct FormatBuilder {
  CVertexFormat* format = nullptr;
  uint32_t nextBit = 0;
};

FormatBuilder s_Builder;

// The mask keeps the low seven bits, so the format id bit plays no part and successive ids spread
// evenly: 0x1000081 lands in bucket 1, as 0x1000001 does.
FormatEntry** Bucket(int32_t id) { return &s_Formats.buckets[id & (kBuckets - 1)]; }

// The struct has no destructor, so both arrays must go before it. The caller has already taken the
// format out of the registry or the builder.
void DestroyFormat(CVertexFormat* format) {
  VertexFormat_FreeGLDesc(format);
  MemoryManager::Free(format->elements);
  delete format;
}

}  // namespace

int VertexFormat_TypeSize(int32_t type) {
  static const int kSizes[] = {0, 4, 8, 12, 16, 4, 4};
  return type >= 1 && type <= 6 ? kSizes[type] : 0;
}

// The offset is the stride before this element is added. A 3D position, a colour and a texture
// coordinate get offsets 0, 12 and 16 and leave a stride of 24 and a mask of 7. The array may move
// at each call, so pointers to earlier elements do not outlast it.
void CVertexFormat::AddElement(int32_t type, int32_t usage, int32_t bit) {
  elements = (VertexElement*)MemoryManager::Realloc(elements, sizeof(VertexElement) * (uint64_t)(elementCount + 1),
                                                    "Files/Graphics/VertexFormat", __LINE__);
  elements[elementCount++] = {stride, type, usage, bit};
  elementMask |= bit;
  stride += VertexFormat_TypeSize(type);
  usageMask |= 1 << (usage & 31);
}

CVertexFormat* VertexFormat_Find(int32_t id) {
  // A null cache entry never answers here; the bucket is walked again. A hit pins the format just
  // as a walk does, so both paths give the caller the same hold on it.
  if (s_Formats.cached && s_Formats.cachedId == id) {
    Builtin_Pin(s_Formats.cached);
    return s_Formats.cached;
  }
  CVertexFormat* found = nullptr;
  for (FormatEntry* e = *Bucket(id); e; e = e->next)
    if (e->format->id == id) {
      found = e->format;
      break;
    }
  s_Formats.cached = found;
  s_Formats.cachedId = id;
  Builtin_Pin(found);
  return found;
}

void VertexFormat_Register(CVertexFormat* format) {
  format->id = kVertexFormatIdBit | s_Formats.counter++;
  FormatEntry** tail = Bucket(format->id);
  while (*tail) tail = &(*tail)->next;
  *tail = new FormatEntry{format, nullptr};
  ++s_Formats.count;
  // A cached miss for this id would hide the new format.
  s_Formats.cached = nullptr;
}

void VertexFormat_Delete(CVertexFormat* format) {
  if (!format) return;
  // The cache would otherwise go on answering for an id whose entry is gone.
  if (s_Formats.cached == format) s_Formats.cached = nullptr;
  for (FormatEntry** link = Bucket(format->id); *link; link = &(*link)->next)
    if ((*link)->format == format) {
      FormatEntry* entry = *link;
      *link = entry->next;
      delete entry;
      --s_Formats.count;
      break;
    }
  Builtin_DeferFree(format, [](void* p) { DestroyFormat((CVertexFormat*)p); });  // a built-in may still hold it
}

void VertexFormat_FreeAll() {
  // Pending vertices may name a format by id, so they are drawn while the formats still exist.
  FlushBatch();
  for (int b = kBuckets - 1; b >= 0; --b) {
    while (FormatEntry* entry = s_Formats.buckets[b]) {
      s_Formats.buckets[b] = entry->next;
      // Destroyed at once, with no deferral as in VertexFormat_Delete, so no running built-in may
      // still hold a format.
      DestroyFormat(entry->format);
      delete entry;
    }
  }
  s_Formats.count = 0;
  s_Formats.cached = nullptr;
  // A format begun and never ended.
  if (s_Builder.format) DestroyFormat(s_Builder.format);
  FormatBuilder fresh;
  s_Builder = fresh;
}

void VertexFormat_BuildGLDesc(CVertexFormat* format) {
  // Lets a format be described again without leaking the earlier array; one with no elements ends
  // up with a null description.
  VertexFormat_FreeGLDesc(format);
  if (format->elementCount <= 0) return;
  format->glAttributes = (GLVertexAttrib*)MemoryManager::Alloc(
      sizeof(GLVertexAttrib) * (uint64_t)format->elementCount, "Files/Graphics/VertexFormat", __LINE__, true);
  for (int k = 0; k < format->elementCount; ++k) {
    int type = format->elements[k].type;
    GLVertexAttrib& a = format->glAttributes[k];
    bool bytes = type == 5 || type == 6;
    a.glType = bytes ? GL_UNSIGNED_BYTE : GL_FLOAT;
    // Types 1 to 3 are their own component counts; 4, 5 and 6 all have four.
    a.components = type >= 1 && type <= 3 ? type : 4;
    a.normalised = type == 5;
    a.ordinal = 0;
    // For usages position, texcoord, texcoord the ordinals are 0, 0 and 1, which tells the two
    // texture coordinates apart.
    for (int j = 0; j < k; ++j) a.ordinal += format->elements[j].usage == format->elements[k].usage;
  }
}

void VertexFormat_FreeGLDesc(CVertexFormat* format) {
  if (!format) return;
  MemoryManager::Free(format->glAttributes);
  format->glAttributes = nullptr;
}

namespace {

using Args = RValue*;

void F_Begin(RValue& result, CInstance*, CInstance*, int32_t argc, Args) {
  Return_Real(result, -1);
  if (argc != 0) return VM_Error("vertex_format_begin(): Illegal argument count");
  if (s_Builder.format) return VM_Error("vertex_format_begin(): Can't start a new format, still creating another one.");
  s_Builder.format = new CVertexFormat;
  s_Builder.nextBit = 1;
}

void F_End(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  CVertexFormat* format = s_Builder.format;
  if (!format) return VM_Error("vertex_format_end(): Can't end format, you haven't started one yet.");
  VertexFormat_Register(format);
  VertexFormat_BuildGLDesc(format);
  FormatBuilder fresh;
  // The registry owns the format now; a pointer left in the builder would make
  // VertexFormat_FreeAll destroy it twice.
  s_Builder = fresh;
  Return_Real(result, format->id);
}

void F_Delete(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  // Comes before the lookup and removal, so that vertices batched with this format are drawn while
  // it can still be found. An id that names no format then deletes nothing.
  FlushBatch();
  VertexFormat_Delete(VertexFormat_Find(KXGId(args, 0)));
}

// Adds an element to the format under construction; with none begun or no element bit
// left, the error is raised with the routine's name and nothing is added.
void AddElement(const char* routine, int32_t type, int32_t usage) {
  if (!s_Builder.format) return VM_Error("%s(): haven't started a new format.", routine);
  if (s_Builder.nextBit == 0) return VM_Error("%s(): Too many elements", routine);
  s_Builder.format->AddElement(type, usage, (int32_t)s_Builder.nextBit);
  // The 32nd element takes bit 0x80000000, and this shift then gives 0, which refuses a 33rd.
  s_Builder.nextBit <<= 1;
}

void F_AddPosition(RValue&, CInstance*, CInstance*, int32_t, Args) {
  AddElement("vertex_format_add_position", 2, USAGE_POSITION);
}

void F_AddPosition3D(RValue&, CInstance*, CInstance*, int32_t, Args) {
  AddElement("vertex_format_add_position_3d", 3, USAGE_POSITION);
}

void F_AddColour(RValue&, CInstance*, CInstance*, int32_t, Args) {
  AddElement("vertex_format_add_colour", 5, USAGE_COLOUR);
}

void F_AddNormal(RValue&, CInstance*, CInstance*, int32_t, Args) {
  AddElement("vertex_format_add_normal", 3, USAGE_NORMAL);
}

void F_AddTexcoord(RValue&, CInstance*, CInstance*, int32_t, Args) {
  AddElement("vertex_format_add_textcoord", 2, USAGE_TEXCOORD);
}

// Its own checks first, then the builder's, as for the fixed adders.
void F_AddCustom(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  int32_t type = KXGI32(args, 0), usage = KXGI32(args, 1);
  if (type < 1 || type > 6) return VM_Error("vertex_format_add_custom(): illegal types");
  if (usage < 1 || usage > 14) return VM_Error("vertex_format_add_custom(): illegal usage");
  // Usages 5 and 6 read as texture coordinates.
  if (usage == 5 || usage == 6) usage = USAGE_TEXCOORD;
  AddElement("vertex_format_add_custom", type, usage);
}

// The two spellings of colour and of texcoord share a routine each.
const BuiltinRow kRows[] = {
    {"vertex_format_begin", F_Begin, 0},
    {"vertex_format_delete", F_Delete, 1},
    {"vertex_format_end", F_End, 0},
    {"vertex_format_add_position", F_AddPosition, 0},
    {"vertex_format_add_position_3d", F_AddPosition3D, 0},
    {"vertex_format_add_colour", F_AddColour, 0},
    {"vertex_format_add_color", F_AddColour, 0},
    {"vertex_format_add_normal", F_AddNormal, 0},
    {"vertex_format_add_textcoord", F_AddTexcoord, 0},
    {"vertex_format_add_texcoord", F_AddTexcoord, 0},
    {"vertex_format_add_custom", F_AddCustom, 2},
};

}  // namespace

void VertexFormat_RegisterBuiltins() { BuiltinTable_AddRows(kRows); }
