// Vector payloads: the text directives into a VectorDef, and the VectorDef into bytes.
#include "vector_payload.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace gamebuild {
namespace {

// Top bit of the payload's first word, which says that a version word follows. The blob length
// shares the same word, so a 16-byte blob in version 5 is written as 0x80000010 and then 5.
constexpr uint32_t kLengthHasVersion = 0x80000000u;
constexpr int kFirstVersionWithWord = 5;  // version 4 is a plain length word

// Returns false every time, so a directive can set its message and leave in one statement.
bool Fail(std::string* error, const std::string& message) {
  *error = message;
  return false;
}

// Appends the comma-separated values of a key to out. A missing key counts as success and leaves
// out alone, so callers check the size afterwards when they need a fixed number of values.
template <typename T>
bool List(const std::map<std::string, std::string>& keys, const char* key, std::vector<T>* out) {
  auto it = keys.find(key);
  if (it == keys.end()) return true;
  std::istringstream list(it->second);
  std::string item;
  while (std::getline(list, item, ',')) {
    char* end = nullptr;
    if constexpr (std::is_floating_point_v<T>) {
      out->push_back((T)strtod(item.c_str(), &end));
    } else {
      // Base 0 lets the prefix choose the radix: 0x10 is 16 and 010 is 8.
      out->push_back((T)strtoll(item.c_str(), &end, 0));
    }
    // Rejects an empty item, as in "1,,2", and one with trailing characters, as in "12x". The bad
    // item is already in out by then, so the list must not be used after a failure.
    if (item.empty() || *end) return false;
  }
  return true;
}

// A missing key leaves *out as it was, which is how the defaults in the structs survive. Two or
// more values are an error.
bool Int(const std::map<std::string, std::string>& keys, const char* key, int* out) {
  std::vector<long long> v;
  if (!List(keys, key, &v) || v.size() > 1) return false;
  if (!v.empty()) *out = (int)v[0];
  return true;
}

// All n values or none: a shorter or longer list fails before out is touched, so a default matrix
// or bounds is never partly overwritten.
bool Fixed(const std::map<std::string, std::string>& keys, const char* key, float* out, size_t n) {
  std::vector<float> v;
  if (!List(keys, key, &v) || (!v.empty() && v.size() != n)) return false;
  for (size_t i = 0; i < v.size(); ++i) out[i] = v[i];
  return true;
}

// Parses through a 64-bit integer so that a full 32-bit value such as 0xFF00FF00 fits before it is
// narrowed.
bool Word(const std::string& text, uint32_t* out) {
  char* end = nullptr;
  *out = (uint32_t)strtoll(text.c_str(), &end, 0);
  return !text.empty() && !*end;
}

struct Writer {
  std::vector<uint8_t> b;
  void U32(uint32_t v) {
    // Lowest byte first whatever the host's byte order: 0x11223344 becomes 44 33 22 11.
    for (int i = 0; i < 4; ++i) b.push_back((uint8_t)(v >> (8 * i)));
  }
  void I32(int v) { U32((uint32_t)v); }
  void F32(float f) {
    uint32_t v;
    // Copies the bit pattern of the float; a cast would turn 1.5 into 1.
    memcpy(&v, &f, 4);
    U32(v);
  }
  void Bytes(const std::vector<uint8_t>& bytes) {
    b.insert(b.end(), bytes.begin(), bytes.end());
  }
  // Zero-fills to the next multiple of four, counted from the start of the payload. Five bytes
  // gain three zeros, eight gain none.
  void Pad() {
    while (b.size() % 4) b.push_back(0);
  }
  void Matrix(const float m[6]) {
    for (int i = 0; i < 6; ++i) F32(m[i]);
  }
};

// Writes the body of a kind 1 item, after its kind and id. Counts come ahead of the data they
// describe, and the version decides which fields exist at all.
void WriteShape(Writer& w, int version, const VectorItemDef& item) {
  for (int k : item.kept) w.I32(k);
  w.U32((uint32_t)item.groups.size());
  for (const VectorGroupDef& g : item.groups) {
    w.U32((uint32_t)g.fills.size()), w.U32((uint32_t)g.lines.size()), w.U32((uint32_t)g.subs.size());
    for (const VectorFillDef& f : g.fills) {
      // A type other than 1, 2 or 3 is written as this one word with nothing after it.
      w.I32(f.type);
      if (f.type == 1) {
        w.U32(f.colour);
      } else if (f.type == 2) {
        w.I32(f.gradientKind);
        // This word exists only from version 8; without a page key it carries the default -1.
        if (version >= 8) w.I32(f.page);
        w.Matrix(f.matrix);
        w.U32(0), w.U32(0), w.U32(0);
        w.U32((uint32_t)f.stops.size());
        for (auto [ratio, colour] : f.stops) w.U32(ratio), w.U32(colour);
      } else if (f.type == 3) {
        w.U32(f.flags), w.U32(f.bitmapId);
        w.Matrix(f.matrix);
        w.U32(0), w.U32(0), w.U32(0);
      }
    }
    for (uint32_t c : g.lines) w.U32(c);
    for (const VectorSubDef& s : g.subs) {
      w.I32(0), w.I32(s.fill), w.I32(s.line);
      // Counts are in pairs and triples, not elements: 8 floats in verts give 4, and 6 indices in
      // tris give 2. The divisions are exact because .vsub rejects incomplete pairs and triples.
      w.U32((uint32_t)(s.verts.size() / 2)), w.U32((uint32_t)(s.edges.size() / 2)), w.U32((uint32_t)(s.tris.size() / 3));
      w.U32((uint32_t)(s.lverts.size() / 2)), w.U32((uint32_t)(s.ltris.size() / 3));
      // These version tests must match the ones around the data below, or the counts would
      // announce lists that are not written.
      if (version >= 5) w.U32((uint32_t)(s.ffe.size() / 2)), w.U32((uint32_t)(s.ffo.size() / 2));
      if (version >= 6) w.U32((uint32_t)(s.lfe.size() / 2)), w.U32((uint32_t)(s.lfo.size() / 2));
      for (float v : s.verts) w.F32(v);
      for (int v : s.edges) w.I32(v);
      for (int v : s.tris) w.I32(v);
      for (float v : s.lverts) w.F32(v);
      for (int v : s.ltris) w.I32(v);
      if (version >= 5) {
        for (int v : s.ffe) w.I32(v);
        for (float v : s.ffo) w.F32(v);
      }
      if (version >= 6) {
        for (int v : s.lfe) w.I32(v);
        for (float v : s.lfo) w.F32(v);
      }
    }
  }
}

// Only the last item counts, so a .vbitmap after a .vshape ends that shape. The pointer goes into
// def->items and is invalid once another item is appended.
VectorItemDef* LastShape(VectorDef* def) {
  return def->items.empty() || def->items.back().kind != 1 ? nullptr : &def->items.back();
}

VectorGroupDef* LastGroup(VectorDef* def) {
  VectorItemDef* shape = LastShape(def);
  return shape && !shape->groups.empty() ? &shape->groups.back() : nullptr;
}

}  // namespace

// The names here have to be kept in step with the branches of VectorPayload_Directive.
bool VectorPayload_IsDirective(const std::string& name) {
  static const char* kNames[] = {"vshape", "vstyles", "vsolid", "vgradient", "vbitfill", "vfillother", "vline",
                                 "vsub",   "vbitmap", "vitem",  "vtimeline", "vframe",   "vobject",    "vmask"};
  for (const char* n : kNames)
    if (name == n) return true;
  return false;
}

// Directives depend on their order, since groups, fills, subshapes and objects attach to the last
// shape, group or frame in def. New entries are built in a local and appended once their keys have
// parsed, so a failed line adds none.
bool VectorPayload_Directive(const std::string& name, const std::vector<std::string>& words,
                             const std::map<std::string, std::string>& keys, VectorDef* def, FileReader read,
                             void* context, std::string* error) {
  auto word = [&](size_t i, uint32_t* out) { return i < words.size() && Word(words[i], out); };
  // .vshape ID is the same as .vitem 1 ID; only the position of the id differs.
  if (name == "vshape" || name == "vitem") {
    VectorItemDef item;
    uint32_t kind = 1;
    if (name == "vitem" && !word(0, &kind)) return Fail(error, ".vitem KIND ID");
    if (!word(name == "vitem" ? 1 : 0, &item.id)) return Fail(error, "." + name + " needs an id");
    item.kind = (int)kind;
    std::vector<int> kept;
    if (!List(keys, "kept", &kept) || (!kept.empty() && kept.size() != 4)) return Fail(error, "kept=A,B,C,D");
    for (size_t i = 0; i < kept.size(); ++i) item.kept[i] = kept[i];
    def->items.push_back(item);
    return true;
  }
  if (name == "vstyles") {
    VectorItemDef* shape = LastShape(def);
    if (!shape) return Fail(error, ".vstyles outside a .vshape");
    shape->groups.emplace_back();
    return true;
  }
  if (name == "vsolid" || name == "vgradient" || name == "vbitfill" || name == "vfillother" || name == "vline") {
    VectorGroupDef* g = LastGroup(def);
    if (!g) return Fail(error, "." + name + " outside a .vstyles");
    VectorFillDef f;
    uint32_t value;
    if (!word(0, &value)) return Fail(error, "." + name + " needs a value");
    // Line colours go into their own list, so they take up no position among the fills.
    if (name == "vline") return g->lines.push_back(value), true;
    if (name == "vsolid") f.type = 1, f.colour = value;
    if (name == "vfillother") f.type = (int)value;
    if (name == "vgradient" || name == "vbitfill") {
      if (!Fixed(keys, "matrix", f.matrix, 6)) return Fail(error, "matrix=a,c,tx,b,d,ty");
    }
    if (name == "vgradient") {
      f.type = 2, f.gradientKind = (int)value;
      if (!Int(keys, "page", &f.page)) return Fail(error, "bad page");
      auto it = keys.find("stops");
      if (it != keys.end()) {
        std::istringstream list(it->second);
        std::string stop;
        while (std::getline(list, stop, ',')) {
          const size_t colon = stop.find(':');
          uint32_t ratio, colour;
          // Each stop is split at its first colon: 0:0xFF becomes ratio 0 and colour 255. An empty
          // half fails in Word.
          if (colon == std::string::npos || !Word(stop.substr(0, colon), &ratio) || !Word(stop.substr(colon + 1), &colour))
            return Fail(error, "stops=RATIO:COLOUR,...");
          f.stops.push_back({ratio, colour});
        }
      }
    }
    if (name == "vbitfill") {
      int flags = 0;
      if (!Int(keys, "flags", &flags)) return Fail(error, "bad flags");
      f.type = 3, f.bitmapId = value, f.flags = (uint32_t)flags;
    }
    g->fills.push_back(f);
    return true;
  }
  if (name == "vsub") {
    VectorGroupDef* g = LastGroup(def);
    if (!g) return Fail(error, ".vsub outside a .vstyles");
    VectorSubDef s;
    int padVerts = 0, padLines = 0;
    if (!Int(keys, "fill", &s.fill) || !Int(keys, "line", &s.line) || !List(keys, "verts", &s.verts) ||
        !List(keys, "tris", &s.tris) || !List(keys, "edges", &s.edges) || !List(keys, "lverts", &s.lverts) ||
        !List(keys, "ltris", &s.ltris) || !List(keys, "ffe", &s.ffe) || !List(keys, "ffo", &s.ffo) ||
        !List(keys, "lfe", &s.lfe) || !List(keys, "lfo", &s.lfo) || !Int(keys, "padverts", &padVerts) ||
        !Int(keys, "padlverts", &padLines))
      return Fail(error, "bad .vsub list");
    // Checked before padding, because the counts in WriteShape rely on whole pairs and triples.
    if (s.verts.size() % 2 || s.lverts.size() % 2 || s.ffo.size() % 2 || s.lfo.size() % 2 || s.edges.size() % 2 ||
        s.ffe.size() % 2 || s.lfe.size() % 2 || s.tris.size() % 3 || s.ltris.size() % 3)
      return Fail(error, ".vsub lists of whole pairs and triples");
    // resize fills with zeros: three vertices with padverts=4 grow from 6 floats to 8. A list that
    // is already longer is not cut.
    if ((int)s.verts.size() < 2 * padVerts) s.verts.resize(2 * (size_t)padVerts);
    if ((int)s.lverts.size() < 2 * padLines) s.lverts.resize(2 * (size_t)padLines);
    g->subs.push_back(s);
    return true;
  }
  if (name == "vbitmap") {
    VectorItemDef item;
    item.kind = 2;
    if (!word(0, &item.id)) return Fail(error, ".vbitmap ID type=T");
    if (!Int(keys, "type", &item.type) || !Int(keys, "w", &item.width) || !Int(keys, "h", &item.height) ||
        !Int(keys, "page", &item.page))
      return Fail(error, "bad .vbitmap number");
    const char* files[3] = {"b1", "b2", "b3"};
    for (int k = 0; k < 3; ++k) {
      auto it = keys.find(files[k]);
      if (it != keys.end() && !read(context, it->second, &item.blocks[k])) return Fail(error, "cannot read " + it->second);
    }
    std::vector<uint32_t> words32, palette;
    std::vector<int> bytes;
    if (!List(keys, "words", &words32) || !List(keys, "bytes", &bytes) || !List(keys, "palette", &palette))
      return Fail(error, "bad .vbitmap list");
    // Words and then bytes are appended to whatever the first block already holds, each word
    // lowest byte first as in Writer::U32.
    for (uint32_t v : words32)
      for (int i = 0; i < 4; ++i) item.blocks[0].push_back((uint8_t)(v >> (8 * i)));
    for (int v : bytes) item.blocks[0].push_back((uint8_t)v);
    for (uint32_t v : palette)
      for (int i = 0; i < 4; ++i) item.blocks[2].push_back((uint8_t)(v >> (8 * i)));
    def->items.push_back(item);
    return true;
  }
  if (name == "vtimeline") {
    std::vector<int> mask;
    if (!Fixed(keys, "bounds", def->bounds, 4) || !List(keys, "mask", &mask) || (!mask.empty() && mask.size() != 2) ||
        !Int(keys, "t0", &def->t0))
      return Fail(error, ".vtimeline [bounds=l,r,t,b] [mask=W,H]");
    if (!mask.empty()) def->maskWidth = (uint32_t)mask[0], def->maskHeight = (uint32_t)mask[1];
    return true;
  }
  if (name == "vframe") {
    VectorFrameDef f;
    if (!Fixed(keys, "bounds", f.bounds, 4)) return Fail(error, ".vframe [bounds=l,r,t,b]");
    def->frames.push_back(f);
    return true;
  }
  if (name == "vobject") {
    if (def->frames.empty()) return Fail(error, ".vobject outside a .vframe");
    VectorObjectDef o;
    std::vector<int> mul, add;
    if (!Int(keys, "item", &o.item) || !Int(keys, "depth", &o.depth) || !Int(keys, "clip", &o.clip) ||
        !Int(keys, "present", &o.present) || !List(keys, "mul", &mul) || !List(keys, "add", &add) ||
        (!mul.empty() && mul.size() != 4) || (!add.empty() && add.size() != 4) || !Fixed(keys, "matrix", o.matrix, 6))
      return Fail(error, "bad .vobject");
    // Without the key the four defaults of 256 stay in place.
    for (size_t i = 0; i < mul.size(); ++i) o.mul[i] = mul[i];
    for (size_t i = 0; i < add.size(); ++i) o.add[i] = add[i];
    def->frames.back().objects.push_back(o);
    return true;
  }
  if (name == "vmask") {
    std::vector<int> runs;
    if (!List(keys, "runs", &runs)) return Fail(error, ".vmask runs=B,B,..");
    std::vector<uint8_t> bytes;
    for (int r : runs) bytes.push_back((uint8_t)r);
    def->masks.push_back(bytes);
    return true;
  }
  return Fail(error, "unknown directive ." + name);
}

// Order of the payload: blob, items, timeline values, frames, masks. def.pages is not written
// here.
std::vector<uint8_t> VectorPayload_Write(const VectorDef& def) {
  Writer w;
  if (def.version >= kFirstVersionWithWord)
    w.U32(kLengthHasVersion | (uint32_t)def.blob.size()), w.I32(def.version);
  else
    w.U32((uint32_t)def.blob.size());
  w.Bytes(def.blob);
  // The length word holds the unpadded size; the padding puts the item count on a four-byte
  // boundary.
  w.Pad();
  w.U32((uint32_t)def.items.size());
  for (const VectorItemDef& item : def.items) {
    // Items of kinds other than 1 and 2 consist of these two words alone.
    w.I32(item.kind), w.U32(item.id);
    if (item.kind == 1) {
      WriteShape(w, def.version, item);
    } else if (item.kind == 2) {
      w.I32(item.type), w.I32(item.width), w.I32(item.height);
      // From version 8 a page number takes the place of the inline blocks, so bytes loaded into
      // them are not written.
      if (def.version >= 8) {
        w.I32(item.page);
      } else {
        // All three sizes come first, then the blocks back to back with one padding at the end:
        // sizes 5, 0 and 6 give 11 bytes and one zero.
        for (const auto& block : item.blocks) w.U32((uint32_t)block.size());
        for (const auto& block : item.blocks) w.Bytes(block);
        w.Pad();
      }
    }
  }
  w.I32(def.t0);
  w.U32((uint32_t)def.frames.size());
  for (float b : def.bounds) w.F32(b);
  // The mask count is written here, ahead of the frames, while the masks themselves come last.
  w.U32((uint32_t)def.masks.size()), w.U32(def.maskWidth), w.U32(def.maskHeight);
  for (const VectorFrameDef& f : def.frames) {
    w.U32((uint32_t)f.objects.size());
    for (float b : f.bounds) w.F32(b);
    for (const VectorObjectDef& o : f.objects) {
      w.I32(o.present), w.I32(o.item), w.I32(o.depth), w.I32(o.clip);
      for (int m : o.mul) w.I32(m);
      for (int a : o.add) w.I32(a);
      for (int i = 0; i < 4; ++i) w.F32(0);
      w.Matrix(o.matrix);
      w.U32(0), w.U32(0), w.U32(0);
    }
  }
  for (const auto& mask : def.masks) {
    // Each mask has its unpadded size in front and is padded separately, so the next size word
    // starts aligned.
    w.U32((uint32_t)mask.size());
    w.Bytes(mask);
    w.Pad();
  }
  return w.b;
}

}  // namespace gamebuild
