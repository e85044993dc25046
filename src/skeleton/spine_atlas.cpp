// The texture-atlas text: blocks separated by blank lines, each a page line (its image name)
// with "key: value" lines, followed by its regions, each a name line and indented
// "key: value" lines (rotate, xy, size, orig, offset, index, split, pad).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "skeleton/spine.h"
#include "skeleton/spine_internal.h"

namespace {

// Sizes past these are refused rather than trusted.
constexpr int32_t kMaxAtlasText = 64 << 20;
// Also sets the range of any number read: ReadInt takes up to 16 times this, 1048576 either way,
// so a position plus a size cannot overflow an int32.
constexpr int32_t kMaxPageSide = 1 << 16;
// The longest entries, split and pad, have four values.
constexpr int32_t kMaxTuple = 4;

// Shared by all atlases. Install the hooks before creating an atlas, or its pages get no texture.
spHooks s_Hooks;
// The message of the last failure, cleared when spAtlas_create starts.
std::string s_Error;

// A view into the caller's text, not a copy, so it lasts only as long as that text.
struct Line {
  const char* begin;
  const char* end;
};

// A cursor over text that need not end in a zero. Peek lets a block reader look at a line and
// leave it for ReadAtlas when it belongs to something else.
class CAtlasReader {
 public:
  CAtlasReader(const char* text, int32_t length) : m_at(text), m_end(text + length) {}

  // The next line without its end, or false at the end of the text.
  bool Next(Line* line) {
    if (m_at >= m_end) return false;
    const char* start = m_at;
    while (m_at < m_end && *m_at != '\n') ++m_at;
    const char* stop = m_at;
    if (m_at < m_end) ++m_at;
    // Drops the carriage return of Windows line ends, which would otherwise stick to names and
    // values.
    if (stop > start && stop[-1] == '\r') --stop;
    *line = {start, stop};
    return true;
  }
  bool Peek(Line* line) {
    const char* keep = m_at;
    bool got = Next(line);
    m_at = keep;
    return got;
  }

 private:
  const char* m_at;
  const char* m_end;
};

Line Trim(Line line) {
  while (line.begin < line.end && (*line.begin == ' ' || *line.begin == '\t')) ++line.begin;
  while (line.end > line.begin && (line.end[-1] == ' ' || line.end[-1] == '\t')) --line.end;
  return line;
}

bool IsBlank(Line line) { return Trim(line).begin == Trim(line).end; }
// Indentation is what separates a region's entries from the name line of the next region.
bool IsIndented(Line line) { return line.begin < line.end && (*line.begin == ' ' || *line.begin == '\t'); }
std::string Text(Line line) { return std::string(line.begin, line.end); }

// "key: a, b, c" into the key and up to kMaxTuple trimmed values; false without a colon.
bool SplitEntry(Line line, std::string* key, std::string values[kMaxTuple], int32_t* count) {
  // Splits at the first colon, so later colons stay in the values. "size: 64, 32" gives the key
  // size, values 64 and 32 and count 2. With a colon there is at least one value, perhaps empty,
  // so callers may read values[0]; strings past count are left from earlier lines.
  line = Trim(line);
  const char* colon = (const char*)memchr(line.begin, ':', line.end - line.begin);
  if (!colon) return false;
  *key = Text(Trim({line.begin, colon}));
  *count = 0;
  const char* at = colon + 1;
  while (*count < kMaxTuple) {
    const char* comma = (const char*)memchr(at, ',', line.end - at);
    const char* stop = comma ? comma : line.end;
    values[(*count)++] = Text(Trim({at, stop}));
    if (!comma) break;
    at = comma + 1;
  }
  return true;
}

// Returns false so that a reader can record the message and give up in one statement.
bool Fail(const std::string& message) {
  s_Error = message;
  return false;
}

bool ReadInt(const std::string& text, int32_t* out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long value = strtol(text.c_str(), &end, 10);
  // Refuses trailing characters such as "12px", numbers strtol reports as out of range, and those
  // past the limit. out is written only on success.
  if (*end || errno || value < -kMaxPageSide * 16 || value > kMaxPageSide * 16) return false;
  *out = (int32_t)value;
  return true;
}

bool ReadInts(const std::string& key, const std::string values[], int32_t count, int32_t want, int32_t* out) {
  // Too few values is an error; extra ones are ignored.
  if (count < want) return Fail("Atlas: \"" + key + "\" needs " + std::to_string(want) + " values");
  for (int32_t i = 0; i < want; ++i)
    if (!ReadInt(values[i], &out[i])) return Fail("Atlas: bad number in \"" + key + "\": " + values[i]);
  return true;
}

// The index of name in a table of names, 0 (the unknown entry) when absent.
template <size_t N>
int32_t IndexNamed(const char* const (&names)[N], const std::string& name) {
  // The match is exact, including case.
  for (size_t i = 0; i < N; ++i)
    if (name == names[i]) return (int32_t)i;
  return 0;
}

// A name's position is cast straight to the enum, so this table and the one below must keep the
// order of spAtlasFormat and spAtlasFilter.
const char* const kFormatNames[] = {"Unknown", "Alpha", "Intensity", "LuminanceAlpha", "RGB565",
                                    "RGBA4444", "RGB888", "RGBA8888"};
const char* const kFilterNames[] = {"Unknown", "Nearest", "Linear", "MipMap", "MipMapNearestNearest",
                                    "MipMapLinearNearest", "MipMapNearestLinear", "MipMapLinearLinear"};

spAtlasFormat FormatNamed(const std::string& name) { return (spAtlasFormat)IndexNamed(kFormatNames, name); }
spAtlasFilter FilterNamed(const std::string& name) { return (spAtlasFilter)IndexNamed(kFilterNames, name); }

void CreateTexture(spAtlasPage* page, const std::string& dir) {
  // Without a hook the page keeps textureCreated unset, and spAtlasPage_dispose then makes no
  // matching dispose call.
  if (!s_Hooks.createTexture) return;
  std::string path = dir;
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  path += page->name;
  s_Hooks.createTexture(page, path.c_str());
  page->textureCreated = true;
}

// The page's "key: value" lines after its name; the texture is made once they are read.
bool ReadPage(CAtlasReader* reader, spAtlasPage* page, const std::string& dir) {
  Line line;
  std::string key, values[kMaxTuple];
  int32_t count = 0;
  // An unindented line without a colon is the first region's name. It is only peeked at, so
  // ReadAtlas still gets to read it.
  while (reader->Peek(&line) && !IsBlank(line) && !IsIndented(line) && SplitEntry(line, &key, values, &count)) {
    reader->Next(&line);
    if (key == "size") {
      int32_t size[2];
      if (!ReadInts(key, values, count, 2, size)) return false;
      if (size[0] <= 0 || size[1] <= 0 || size[0] > kMaxPageSide || size[1] > kMaxPageSide)
        return Fail("Atlas: bad page size for " + page->name);
      page->width = size[0];
      page->height = size[1];
    } else if (key == "format") {
      page->format = FormatNamed(values[0]);
    } else if (key == "filter") {
      page->minFilter = FilterNamed(values[0]);
      // One filter name serves for both directions.
      page->magFilter = count > 1 ? FilterNamed(values[1]) : page->minFilter;
    } else if (key == "repeat") {
      const std::string& r = values[0];
      // "x" repeats across only, "y" down only and "xy" both ways.
      page->uWrap = r.find('x') != std::string::npos ? SP_ATLAS_REPEAT : SP_ATLAS_CLAMPTOEDGE;
      page->vWrap = r.find('y') != std::string::npos ? SP_ATLAS_REPEAT : SP_ATLAS_CLAMPTOEDGE;
      if (r == "none") page->uWrap = page->vWrap = SP_ATLAS_CLAMPTOEDGE;
    }
    // other keys (pma, scale) carry nothing the runtime uses
  }
  CreateTexture(page, dir);
  // Checked after the hook has run, so a page without a size line still passes if the hook fills
  // in its size. Regions divide by these sides, so neither may be 0.
  if (page->width <= 0 || page->height <= 0 || page->width > kMaxPageSide || page->height > kMaxPageSide)
    return Fail("Atlas: page " + page->name + " has no size");
  return true;
}

bool ReadRegion(CAtlasReader* reader, spAtlasRegion* region) {
  Line line;
  std::string key, values[kMaxTuple];
  int32_t count = 0;
  bool haveSize = false, haveOrig = false;
  // A blank line or the next unindented name ends the region and is left unread for ReadAtlas.
  while (reader->Peek(&line) && IsIndented(line) && !IsBlank(line)) {
    reader->Next(&line);
    // Unlike among the page's lines, a missing colon here is an error, since an indented line can
    // be nothing but an entry.
    if (!SplitEntry(line, &key, values, &count)) return Fail("Atlas: expected \"key: value\": " + Text(Trim(line)));
    int32_t v[kMaxTuple];
    if (key == "rotate") {
      if (values[0] == "true") region->degrees = 90;
      else if (values[0] == "false") region->degrees = 0;
      else if (!ReadInt(values[0], &region->degrees)) return Fail("Atlas: bad rotate: " + values[0]);
      // Only upright and quarter-turned regions are taken, because the packed rectangle below is
      // found by swapping sides.
      if (region->degrees != 0 && region->degrees != 90) return Fail("Atlas: unsupported rotate: " + values[0]);
      region->rotate = region->degrees == 90;
    } else if (key == "xy") {
      if (!ReadInts(key, values, count, 2, v)) return false;
      region->x = v[0];
      region->y = v[1];
    } else if (key == "size") {
      if (!ReadInts(key, values, count, 2, v)) return false;
      region->width = v[0];
      region->height = v[1];
      haveSize = true;
    } else if (key == "orig") {
      if (!ReadInts(key, values, count, 2, v)) return false;
      region->originalWidth = v[0];
      region->originalHeight = v[1];
      haveOrig = true;
    } else if (key == "offset") {
      if (!ReadInts(key, values, count, 2, v)) return false;
      region->offsetX = v[0];
      region->offsetY = v[1];
    } else if (key == "index") {
      if (!ReadInts(key, values, count, 1, v)) return false;
      region->index = v[0];
    } else if (key == "split" || key == "pad") {
      if (!ReadInts(key, values, count, 4, v)) return false;
      (key == "split" ? region->splits : region->pads).assign(v, v + 4);
    }
  }
  if (!haveSize) return Fail("Atlas: region " + region->name + " has no size");
  // Without an orig line nothing was trimmed away, so the original size is the packed one before
  // turning.
  if (!haveOrig) {
    region->originalWidth = region->width;
    region->originalHeight = region->height;
  }
  const spAtlasPage* page = region->page;
  // the packed rectangle, turned when the region is stored rotated
  int32_t packedW = region->rotate ? region->height : region->width;
  // A 20 by 50 region stored rotated takes up 50 across and 20 down on the page.
  int32_t packedH = region->rotate ? region->width : region->height;
  if (region->x < 0 || region->y < 0 || region->width < 0 || region->height < 0 ||
      region->x + packedW > page->width || region->y + packedH > page->height)
    return Fail("Atlas: region " + region->name + " lies outside its page");
  if (region->originalWidth <= 0 || region->originalHeight <= 0)
    return Fail("Atlas: region " + region->name + " has no original size");
  // Texture coordinates are fractions of the page: x = 64 and a packed width of 64 on a page 256
  // wide give u = 0.25 and u2 = 0.5.
  region->u = (float)region->x / page->width;
  region->v = (float)region->y / page->height;
  region->u2 = (float)(region->x + packedW) / page->width;
  region->v2 = (float)(region->y + packedH) / page->height;
  return true;
}

bool ReadAtlas(spAtlas* atlas, const char* text, int32_t length, const std::string& dir) {
  CAtlasReader reader(text, length);
  spAtlasPage* page = nullptr;
  // Each tail points at the link to fill next, so pages and regions keep the order of the text.
  // Both are linked in before their entries are read, so after a failure spAtlas_dispose finds and
  // frees the half-read ones too.
  spAtlasPage** pageTail = &atlas->pages;
  spAtlasRegion** regionTail = &atlas->regions;
  Line line;
  while (reader.Next(&line)) {
    if (IsBlank(line)) {
      // The next line with text then starts a new page; repeated blank lines do no harm.
      page = nullptr;
      continue;
    }
    if (!page) {
      page = new spAtlasPage;
      page->atlas = atlas;
      page->name = Text(Trim(line));
      *pageTail = page;
      pageTail = &page->next;
      if (!ReadPage(&reader, page, dir)) return false;
      continue;
    }
    // ReadRegion takes a region's indented lines itself, so one that turns up here has no region
    // name above it.
    if (IsIndented(line)) return Fail("Atlas: an entry outside any region: " + Text(Trim(line)));
    spAtlasRegion* region = new spAtlasRegion;
    region->name = Text(Trim(line));
    region->page = page;
    *regionTail = region;
    regionTail = &region->next;
    if (!ReadRegion(&reader, region)) return false;
  }
  if (!atlas->pages) return Fail("Atlas: no page");
  return true;
}

}  // namespace

void spHooks_install(const spHooks& hooks) { s_Hooks = hooks; }

// Returns a buffer the caller frees with delete[], or null with length 0 when the file cannot be
// opened, measured or fully read, or is over the size limit.
char* _spReadFile(const char* path, int32_t* length) {
  *length = 0;
  FILE* file = fopen(path, "rb");
  if (!file) return nullptr;
  char* bytes = nullptr;
  // Stays negative if seeking or measuring fails, which skips the read below.
  long size = -1;
  if (fseek(file, 0, SEEK_END) == 0) size = ftell(file);
  if (size >= 0 && size <= kMaxAtlasText && fseek(file, 0, SEEK_SET) == 0) {
    bytes = new char[size + 1];
    if (fread(bytes, 1, (size_t)size, file) == (size_t)size) {
      bytes[size] = 0;  // so that a JSON text may be read in place
      *length = (int32_t)size;
    } else {
      delete[] bytes;
      bytes = nullptr;
    }
  }
  fclose(file);
  return bytes;
}

// A readFile hook must return memory from new[], since spAtlas_createFromFile releases it with
// delete[].
char* Spine_ReadWholeFile(const char* path, int32_t* length) {
  return s_Hooks.readFile ? s_Hooks.readFile(path, length) : _spReadFile(path, length);
}

void spColor_clamp(spColor* color) {
  // A NaN fails both comparisons and passes through unchanged.
  auto clamp = [](float v) { return v < 0 ? 0.0f : v > 1 ? 1.0f : v; };
  color->r = clamp(color->r);
  color->g = clamp(color->g);
  color->b = clamp(color->b);
  color->a = clamp(color->a);
}

void spColor_setFromFloats(spColor* color, float r, float g, float b, float a) {
  *color = {r, g, b, a};
  spColor_clamp(color);
}

spAtlas* spAtlas_create(const char* text, int32_t length, const char* dir, void* rendererObject) {
  s_Error.clear();
  if (!text || length < 0 || length > kMaxAtlasText) {
    s_Error = "Atlas: no text or text too long";
    return nullptr;
  }
  spAtlas* atlas = new spAtlas;
  // Set before parsing, so a createTexture hook can already reach it through page->atlas.
  atlas->rendererObject = rendererObject;
  if (!ReadAtlas(atlas, text, length, dir ? dir : "")) {
    // Disposing also runs disposeTexture for pages whose texture was made before the failure. The
    // error message survives for spAtlas_getError.
    spAtlas_dispose(atlas);
    return nullptr;
  }
  return atlas;
}

spAtlas* spAtlas_createFromFile(const char* path, void* rendererObject) {
  int32_t length = 0;
  char* text = Spine_ReadWholeFile(path, &length);
  if (!text) {
    s_Error = std::string("Atlas: cannot read ") + path;
    return nullptr;
  }
  // Page images are looked up beside the atlas file: "art/hero.atlas" gives "art", and a bare file
  // name gives an empty folder.
  std::string dir = path;
  size_t cut = dir.find_last_of("/\\");
  dir = cut == std::string::npos ? std::string() : dir.substr(0, cut);
  spAtlas* atlas = spAtlas_create(text, length, dir.c_str(), rendererObject);
  // The text can go at once, as the atlas holds its own copies of the names.
  delete[] text;
  return atlas;
}

void spAtlas_dispose(spAtlas* atlas) {
  if (!atlas) return;
  for (spAtlasPage* page = atlas->pages; page;) {
    // The link is read first because the page is gone after the call. The atlas itself is deleted
    // last, so a disposeTexture hook can still use page->atlas.
    spAtlasPage* next = page->next;
    spAtlasPage_dispose(page);
    page = next;
  }
  for (spAtlasRegion* region = atlas->regions; region;) {
    spAtlasRegion* next = region->next;
    delete region;
    region = next;
  }
  delete atlas;
}

spAtlasRegion* spAtlas_findRegion(const spAtlas* atlas, const char* name) {
  if (!atlas || !name) return nullptr;
  // A linear search in text order; where names repeat, as with indexed frames, the first is
  // returned.
  for (spAtlasRegion* region = atlas->regions; region; region = region->next)
    if (region->name == name) return region;
  return nullptr;
}

// The pointer is into s_Error and may dangle once a later call changes the message, so copy it to
// keep it. It is empty when nothing has failed.
const char* spAtlas_getError() { return s_Error.c_str(); }

// The page points at the atlas but is not linked into its list, so spAtlas_dispose will not free
// it unless the caller links it.
spAtlasPage* spAtlasPage_create(spAtlas* atlas, const char* name) {
  spAtlasPage* page = new spAtlasPage;
  page->atlas = atlas;
  page->name = name ? name : "";
  return page;
}

void spAtlasPage_dispose(spAtlasPage* page) {
  if (!page) return;
  // The hook runs before the delete, while the page can still be read.
  if (page->textureCreated && s_Hooks.disposeTexture) s_Hooks.disposeTexture(page);
  delete page;
}

// The region belongs to no list and no page until the caller sets that up.
spAtlasRegion* spAtlasRegion_create() { return new spAtlasRegion; }
