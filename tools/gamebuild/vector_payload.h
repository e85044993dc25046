// Vector sprite payloads from their text description: the directives that follow a
// `.sprite NAME version=1 kind=1 vector=V` line build one VectorDef, written after the vector
// version (and, from version 8, the sprite's page-entry list) in the sprite entry.
//
//   .vshape ID [kept=A,B,C,D]          a shape item; what follows up to the next item is its
//   .vstyles                           a style group of the current shape
//   .vsolid COLOUR                     fill styles of the group, in order
//   .vgradient KIND [page=K] [matrix=a,c,tx,b,d,ty] stops=RATIO:COLOUR,...
//   .vbitfill ID [flags=F] [matrix=...]
//   .vfillother TYPE                   a fill style of another type (one word)
//   .vline COLOUR                      line colours of the group
//   .vsub [fill=I] [line=J] [verts=x,y,..] [tris=a,b,c,..] [edges=a,b,..] [lverts=..]
//         [ltris=..] [ffe=a,b,..] [ffo=x,y,..] [lfe=..] [lfo=..] [padverts=N] [padlverts=N]
//                                      a subshape; pad* append (0, 0) vertices up to N
//   .vbitmap ID type=T [w= h=] [page=K] [b1=FILE] [b2=FILE] [b3=FILE] [words=W,W,..]
//         [bytes=B,B,..]               an inline bitmap: its blocks from files, or block 1
//                                      as colour words or bytes, block 3 as palette=W,W,..
//   .vitem KIND ID                     an item of another kind
//   .vtimeline [bounds=l,r,t,b] [mask=W,H] [t0=N]   (values as stored: twentieths)
//   .vframe [bounds=l,r,t,b]
//   .vobject item=I depth=D [clip=C] [present=P] [mul=r,g,b,a] [add=r,g,b,a] [matrix=..]
//   .vmask runs=B,B,..                 one run-length mask
// A blob=FILE key on the sprite line gives the shared JPEG block; vpages=A,B the page items
// of the page-entry list (version 8 and up).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace gamebuild {

struct VectorFillDef {
  int type = 1;
  uint32_t colour = 0;
  int gradientKind = 0, page = -1;
  float matrix[6] = {1, 0, 0, 0, 1, 0};
  std::vector<std::pair<uint32_t, uint32_t>> stops;
  uint32_t flags = 0, bitmapId = 0;
};
struct VectorSubDef {
  int fill = -1, line = -1;
  std::vector<float> verts, lverts, ffo, lfo;
  std::vector<int> edges, tris, ltris, ffe, lfe;
};
struct VectorGroupDef {
  std::vector<VectorFillDef> fills;
  std::vector<uint32_t> lines;
  std::vector<VectorSubDef> subs;
};
struct VectorItemDef {
  int kind = 1;
  uint32_t id = 0;
  int kept[4] = {};
  std::vector<VectorGroupDef> groups;
  int type = 0, width = 0, height = 0, page = -1;
  std::vector<uint8_t> blocks[3];
};
struct VectorObjectDef {
  int present = 1, item = 0, depth = 0, clip = 0;
  int mul[4] = {256, 256, 256, 256}, add[4] = {};
  float matrix[6] = {1, 0, 0, 0, 1, 0};
};
struct VectorFrameDef {
  float bounds[4] = {};
  std::vector<VectorObjectDef> objects;
};
struct VectorDef {
  int version = 4;
  std::vector<uint8_t> blob;
  std::vector<int> pages;  // page items of the page-entry list
  std::vector<VectorItemDef> items;
  int t0 = 0;
  float bounds[4] = {};
  uint32_t maskWidth = 0, maskHeight = 0;
  std::vector<VectorFrameDef> frames;
  std::vector<std::vector<uint8_t>> masks;
};

using FileReader = bool (*)(void* context, const std::string& path, std::vector<uint8_t>* out);

// One of the directives above (name without its dot) into the definition; false with a
// message for a directive that does not fit.
bool VectorPayload_Directive(const std::string& name, const std::vector<std::string>& words,
                             const std::map<std::string, std::string>& keys, VectorDef* def, FileReader read,
                             void* context, std::string* error);
bool VectorPayload_IsDirective(const std::string& name);
// The payload's bytes (the blob length word onwards).
std::vector<uint8_t> VectorPayload_Write(const VectorDef& def);

}  // namespace gamebuild
