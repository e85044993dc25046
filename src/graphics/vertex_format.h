// Vertex formats: the layout of one vertex of a game-built vertex buffer, an ordered list of
// packed elements, each with a data type and a usage. The vertex batch takes a format id in
// place of a fixed stride and feeds one GL attribute per element.
// - Ids are 0x1000000 ORed with a counter that starts at 0 and is never reset, so an id is
//   never given twice in a run and never collides with a fixed stride.
// - An element's offset is the sum of the sizes of the elements before it; stride is the sum
//   of all sizes.
// The registry owns its formats; a format under construction belongs to the builder of the
// built-ins until vertex_format_end registers it. Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t kVertexFormatIdBit = 0x1000000;
constexpr int kVertexFormatMaxElements = 32;  // the element bits of one 32-bit mask

enum VertexUsage : int32_t {
  USAGE_POSITION = 1,
  USAGE_COLOUR = 2,
  USAGE_NORMAL = 3,
  USAGE_TEXCOORD = 4,
};

struct VertexElement {
  int32_t offset;
  int32_t type;  // 1..4 floats, 5 four normalised bytes (a colour), 6 four plain bytes
  int32_t usage;
  int32_t bit;  // 1 for the first element, doubling for each further one
};

// One element as GL reads it (built when a format is ended).
struct GLVertexAttrib {
  uint32_t glType;
  int32_t components;
  bool normalised;
  int32_t ordinal;  // among the earlier elements of the same usage
};

struct CVertexFormat {
  int32_t id = 0;  // 0 while the format is being built
  int32_t elementCount = 0;
  VertexElement* elements = nullptr;
  GLVertexAttrib* glAttributes = nullptr;
  int32_t elementMask = 0;
  int32_t stride = 0;
  int32_t usageMask = 0;

  void AddElement(int32_t type, int32_t usage, int32_t bit);
};

// Bytes of an element type; 0 outside 1..6.
int VertexFormat_TypeSize(int32_t type);

// Null when no format has the id. The last format found is cached; the one found is pinned for
// the running built-in.
CVertexFormat* VertexFormat_Find(int32_t id);
// Gives the format the next id and puts it in the registry, which then owns it.
void VertexFormat_Register(CVertexFormat* format);
// Takes the format out of the registry and frees it once no built-in may hold it.
void VertexFormat_Delete(CVertexFormat* format);
// Draws the batch, then frees every format, the one under construction too.
void VertexFormat_FreeAll();
// The GL description of each element of a finished format (freed with the format).
void VertexFormat_BuildGLDesc(CVertexFormat* format);
void VertexFormat_FreeGLDesc(CVertexFormat* format);
// The vertex_format_* built-ins.
void VertexFormat_RegisterBuiltins();
