#include "graphics/vertex_format.h"

#include "graphics/gl/gl_functions.h"
#include "graphics/vertex_batch.h"
#include "platform/memory.h"

namespace {

constexpr int kBuckets = 128;

struct FormatEntry {
  CVertexFormat* format;
  FormatEntry* next;
};

struct FormatRegistry {
  FormatEntry* buckets[kBuckets] = {};
  int count = 0;
  CVertexFormat* cached = nullptr;
  int32_t cachedId = 0;
  int32_t counter = 0;
};

FormatRegistry s_Formats;

FormatEntry** Bucket(int32_t id) { return &s_Formats.buckets[id & (kBuckets - 1)]; }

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

void CVertexFormat::AddElement(int32_t type, int32_t usage, int32_t bit) {
  elements = (VertexElement*)MemoryManager::Realloc(elements, sizeof(VertexElement) * (uint64_t)(elementCount + 1),
                                                    "Files/Graphics/VertexFormat", __LINE__);
  elements[elementCount++] = {stride, type, usage, bit};
  elementMask |= bit;
  stride += VertexFormat_TypeSize(type);
  usageMask |= 1 << (usage & 31);
}

CVertexFormat* VertexFormat_Find(int32_t id) {
  if (s_Formats.cached && s_Formats.cachedId == id) return s_Formats.cached;
  CVertexFormat* found = nullptr;
  for (FormatEntry* e = *Bucket(id); e; e = e->next)
    if (e->format->id == id) {
      found = e->format;
      break;
    }
  s_Formats.cached = found;
  s_Formats.cachedId = id;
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
  if (s_Formats.cached == format) s_Formats.cached = nullptr;
  for (FormatEntry** link = Bucket(format->id); *link; link = &(*link)->next)
    if ((*link)->format == format) {
      FormatEntry* entry = *link;
      *link = entry->next;
      delete entry;
      --s_Formats.count;
      break;
    }
  DestroyFormat(format);
}

void VertexFormat_FreeAll() {
  FlushBatch();
  for (int b = kBuckets - 1; b >= 0; --b) {
    while (FormatEntry* entry = s_Formats.buckets[b]) {
      s_Formats.buckets[b] = entry->next;
      DestroyFormat(entry->format);
      delete entry;
    }
  }
  s_Formats.count = 0;
  s_Formats.cached = nullptr;
}

void VertexFormat_BuildGLDesc(CVertexFormat* format) {
  VertexFormat_FreeGLDesc(format);
  if (format->elementCount <= 0) return;
  format->glAttributes = (GLVertexAttrib*)MemoryManager::Alloc(
      sizeof(GLVertexAttrib) * (uint64_t)format->elementCount, "Files/Graphics/VertexFormat", __LINE__, true);
  for (int k = 0; k < format->elementCount; ++k) {
    int type = format->elements[k].type;
    GLVertexAttrib& a = format->glAttributes[k];
    bool bytes = type == 5 || type == 6;
    a.glType = bytes ? GL_UNSIGNED_BYTE : GL_FLOAT;
    a.components = type >= 1 && type <= 3 ? type : 4;
    a.normalised = type == 5;
    a.ordinal = 0;
    for (int j = 0; j < k; ++j) a.ordinal += format->elements[j].usage == format->elements[k].usage;
  }
}

void VertexFormat_FreeGLDesc(CVertexFormat* format) {
  if (!format) return;
  MemoryManager::Free(format->glAttributes);
  format->glAttributes = nullptr;
}
