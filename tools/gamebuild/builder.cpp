// The game source reader and the game data file writer.
//
// Reading collects every directive first and assembles the code blocks afterwards, so code
// may name objects defined further down. Writing lays the chunks out in one buffer; string
// references are recorded as (position, string index) and filled in once the string chunk
// has placed the texts. Variable and function references are numbered here and their
// occurrence chains threaded through the operand words of the already written bytecode.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "assembler.h"
#include "gamebuild.h"
#include "skeleton/skeleton_scramble.h"
#include "vector_payload.h"

namespace gamebuild {
namespace {

constexpr int kBytecodeVersion = 17;
// A room's flags word above 0x1ffff says the entry carries a layer list.
constexpr uint32_t kRoomFlagLayers = 0x20000;
// And above 0x2ffff a sequence list too.
constexpr uint32_t kRoomFlagSequences = 0x30000;

struct EventDef {
  int type, subtype, code;
};
struct ObjectDef {
  std::string name, parentName;
  int sprite = -1, mask = -1, depth = 0, visible = 1, solid = 0, persistent = 0;
  std::vector<EventDef> events;
  std::vector<std::pair<size_t, std::string>> collisionEvents;  // event slot -> other object's name
  // Physics: shape 0 circle (points: centre, then radius as x), 1 box and 2 polygon; points in pixels.
  int physics = 0, sensor = 0, awake = 1, kinematic = 0, shape = 1, group = 0;
  double density = 0.5, restitution = 0.1, linearDamping = 0.1, angularDamping = 0.1, friction = 0.2;
  std::vector<double> points;  // x, y pairs
};
struct InstanceDef {
  std::string object;
  int x = 0, y = 0, id = 0, code = -1, preCode = -1;
  int line = 0;
};
// Entries of an assets layer: a tile (12 words) or a sprite or sequence (11 words, a name).
struct LayerAssetDef {
  std::string name;
  int index = -1, x = 0, y = 0, left = 0, top = 0, width = 0, height = 0, speedType = 0;
  double xscale = 1, yscale = 1, speed = 1, frame = 0, angle = 0;
  uint32_t colour = 0xFFFFFFFF;
};
// A room layer; type is the file's layer type (1 background, 2 instances, 3 assets, 4 tiles).
struct LayerDef {
  std::string name;
  int type = 2, id = 0, depth = 0, visible = 1;
  double x = 0, y = 0, hspeed = 0, vspeed = 0;
  // background
  int bgVisible = 1, foreground = 0, sprite = -1, htiled = 0, vtiled = 0, stretch = 0, speedType = 0;
  uint32_t colour = 0xFFFFFFFF;
  double index = 0, speed = 1;
  std::vector<size_t> instances;  // positions in the room's instance list
  std::vector<LayerAssetDef> tiles, sprites, sequences;
  int tileset = -1, width = 0, height = 0;
  std::vector<uint32_t> cells;
};
struct RoomDef {
  std::string name;
  int width = 640, height = 480, speed = 30, persistent = 0, code = -1;
  int flags = -1;  // -1: the sequence flag with a sequence list, the layer flag with layers, else 0
  int physics = 0;
  double gravityX = 0, gravityY = 10, scale = 0.1;
  std::vector<int> sequences;  // the room's sequence list
  bool sequenceList = false;
  std::vector<InstanceDef> instances;
  std::vector<LayerDef> layers;
};
struct MomentDef {
  int time, code;
};
struct TimeLineDef {
  std::string name;
  std::vector<MomentDef> moments;
};
// A path entry and its control points (x, y, speed).
struct PathDef {
  std::string name;
  int kind = 0, closed = 1, precision = 4;
  std::vector<std::array<float, 3>> points;
};
struct OptionsDef {
  bool given = false, oldLayout = false;
  int version = 2, audio = 0, cursor = 1, abortOnError = 0, unsetVariable = 0, keepNames = 0;
  int colour = 0xFFFFFF;
  std::vector<std::pair<std::string, std::string>> constants;
};
struct PendingCode {
  CodeUnit unit;
  std::vector<SourceLine> lines;
};
struct TexturePage {
  std::vector<uint8_t> png;
};
struct PageItem {
  int16_t f[11];
};
struct EmbeddedImageDef {
  std::string name;
  int pageItem = -1;  // -1: no entry
};
// A sprite entry: version -1 writes the legacy form, 0 and up the versioned form.
// An animation curve of one channel.
struct CurveDef {
  std::string name;
  int type = 0, iterations = 16;
  std::vector<double> points;  // x, value pairs
};

// Sequences. A key is one channel entry of a keyframe; its words follow the channel in the
// entry (a string key and a message key name texts instead).
struct SeqKeyDef {
  int channel = 0;
  std::vector<int32_t> words;
  std::vector<std::string> texts;  // string, message and moment keys
  std::string embed;               // real and colour keys: a .curve whose body follows the entry
};
struct SeqKeyframeDef {
  double frame = 0, length = 1;
  int stretch = 0, disabled = 0;
  std::vector<SeqKeyDef> channels;
};
struct SeqTrackDef {
  std::string className, prefix = "__", name;
  int param = 0, traits = 0, once = 0, interpolation = 1, link = -1, invisible = 0, disabled = 0;
  std::vector<std::string> curves;  // .curve definitions embedded in the track
  std::vector<SeqTrackDef> subs;
  std::vector<SeqKeyframeDef> keys;
};
struct SequenceDef {
  std::string name;
  int loop = 0, speedType = 0, originX = 0, originY = 0;
  double speed = 30, length = 0, volume = 1;
  std::vector<SeqKeyframeDef> messages, moments;
  std::vector<SeqTrackDef> tracks;
  std::vector<std::pair<int, std::string>> events;  // event index, function name
};

struct SpriteDef {
  bool empty = false;  // a zero entry offset
  std::string name;
  int width = 1, height = 1, originX = 0, originY = 0, left = 0, top = 0, right = 0, bottom = 0;
  int bboxMode = 0, collision = 0, version = -1, kind = 0, speedType = 0, masks = 0, skeletalVersion = 0;
  double speed = 30;
  std::vector<int> frames;                     // page item indices; -1 for a zero offset
  std::vector<std::pair<int, int>> maskPixels;  // set in every mask
  std::vector<int> sequenceOrigin;              // x, y: an embedded sequence (version 2 and up)
  std::vector<int> nineSlice;  // left, top, right, bottom, enabled, five modes (version 3 and up)
  VectorDef vector;            // kind 1: the payload (vector_payload.h)
  // Kind 2: the skeleton JSON and atlas texts (stored scrambled) and the page images.
  bool skeletalPayload = false;
  std::vector<uint8_t> skeletonJson, skeletonAtlas;
  std::vector<std::vector<uint8_t>> skeletonPages;
};
// A background entry; without a name the slot is empty. The tile-set block is written in
// new-format files, and in old-format ones from tile-set version 2 on.
struct BackgroundDef {
  bool empty = false;
  std::string name;
  int transparent = 0, smooth = 0, preload = 0;
  int pageItem = -1;  // -1: no page entry
  int tileSetVersion = 1;
  int tileWidth = 0, tileHeight = 0, borderX = 0, borderY = 0, columns = 0, framesPerTile = 1;
  long long frameTime = 0;
  std::vector<int> tileIds;  // tile count * frames per tile
};
// A sound: its bytes go to the main audio chunk when it is in the default group.
struct SoundDef {
  std::string name, file;
  int kind = 0, group = 0;
  float volume = 1.0f;
  std::vector<uint8_t> data;
};
// A font entry; without a name the slot is empty. sizeWord is the size as stored: an integer,
// or the bits of the negated float for a size with a fraction.
struct FontGlyphDef {
  int code, x, y, w, h, shift, offset;
  std::vector<std::pair<int, int>> kerning;
};
struct FontDef {
  bool empty = false;
  std::string name, display;
  uint32_t sizeWord = 12;
  int bold = 0, italic = 0, first = 32, last = 127, charset = 0, antialias = 0, ascender = 0;
  float scaleX = 1, scaleY = 1;
  int pageItem = -1;
  std::vector<FontGlyphDef> glyphs;
};
// A shader entry; without a name the slot's offset is 0. The GLSL texts go in as texts 3
// (vertex) and 4 (fragment); the others are absent.
struct ShaderDef {
  bool empty = false;
  std::string name, vertex, fragment;
  int kind = 1;
  std::vector<std::string> attributes;
};
// The localised texts: entry keys and, per language, a name, a region and one text per key.
struct LanguageDef {
  std::string name, region;
  std::vector<std::string> texts;
};
struct LangDef {
  bool given = false;
  std::vector<std::string> keys;
  std::vector<LanguageDef> languages;
};
// A tagged asset: a name, or KIND:INDEX; its key is found once every asset is known.
struct TaggedAssetDef {
  std::string asset;
  int line = 0;
  uint32_t key = 0;
  std::vector<std::string> tags;
};
struct TagsDef {
  bool given = false;
  int version = 1;
  std::vector<std::string> names;  // the listed names, then the unlisted tags of the assets
  std::vector<TaggedAssetDef> assets;
};
// Extension packages: a package of files, a file of functions. An empty package or file is
// written as an offset of 0; an empty text as a string offset of 0.
struct ExtFunctionDef {
  std::string name, external;
  int id = 0, kind = 11, returnKind = 2;
  std::vector<int> args;  // argument kinds: 1 text, 2 real
};
struct ExtFileDef {
  bool empty = false;
  std::string name, init, final;
  int kind = 1;
  std::vector<ExtFunctionDef> functions;
};
struct ExtPackageDef {
  bool empty = false;
  std::string name, second, third;
  std::vector<ExtFileDef> files;
};

struct TextureGroupDef {
  std::string name;
  std::vector<int> lists[5];  // textures, sprites, skeletal sprites, fonts, tile sets
};

struct Game {
  std::string name = "game", display, header = "GEN8";
  int format = 2, flags = 2, width = 0, height = 0;  // 0 x 0: the first room's size
  double speed = 60;
  int debugger = 0;  // 1: the header lets the runner start its debug server
  int debugPort = 6502;
  int steamAppId = 0;  // 0: the game has no Steam application id
  std::vector<ObjectDef> objects;
  std::vector<RoomDef> rooms;
  std::vector<std::pair<std::string, int>> scripts;
  std::vector<TimeLineDef> timelines;
  std::vector<PathDef> paths;
  OptionsDef options;
  std::vector<int> globCodes, endCodes;
  std::vector<std::string> order;
  bool orderGiven = false;  // an empty .order means an empty room order
  std::vector<PendingCode> codes;
  std::vector<TexturePage> textures;
  std::vector<PageItem> pageItems;
  std::vector<EmbeddedImageDef> embeddedImages;
  std::vector<TextureGroupDef> textureGroups;
  std::vector<SoundDef> sounds;
  std::vector<std::string> audioGroups;
  std::vector<CurveDef> curves;
  std::vector<SequenceDef> sequences;
  std::vector<SpriteDef> sprites;
  std::vector<BackgroundDef> backgrounds;
  std::vector<FontDef> fonts;
  std::vector<ShaderDef> shaders;
  std::vector<ExtPackageDef> extensions;
  LangDef lang;
  TagsDef tags;
  std::vector<std::string> strings;
  std::map<std::string, int> stringIndex;

  int Intern(const std::string& s) {
    auto it = stringIndex.find(s);
    if (it != stringIndex.end()) return it->second;
    strings.push_back(s);
    return stringIndex[s] = (int)strings.size() - 1;
  }
  int ObjectIndex(const std::string& n) const {
    for (size_t i = 0; i < objects.size(); ++i)
      if (objects[i].name == n) return (int)i;
    return -1;
  }
  int RoomIndex(const std::string& n) const {
    for (size_t i = 0; i < rooms.size(); ++i)
      if (rooms[i].name == n) return (int)i;
    return -1;
  }
};

// ------------------------------------------------------------------ reading

struct Directive {
  std::vector<std::string> words;           // positional, after the directive name
  std::map<std::string, std::string> keys;  // key=value
};

// A PNG's size from its header; false for bytes that are no PNG.
bool PngHeader(const std::vector<uint8_t>& p, int* width, int* height) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (p.size() < 24 || memcmp(p.data(), kSignature, 8) != 0 || memcmp(p.data() + 12, "IHDR", 4) != 0) return false;
  *width = (int)((uint32_t)p[16] << 24 | p[17] << 16 | p[18] << 8 | p[19]);
  *height = (int)((uint32_t)p[20] << 24 | p[21] << 16 | p[22] << 8 | p[23]);
  return true;
}

bool SplitDirective(const std::string& text, Directive* d, std::string* error) {
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == ';') break;
    if (c == ' ' || c == '\t' || c == '\r') { ++i; continue; }
    std::string word;
    bool keyed = false;  // an '=' outside quotes makes the word key=value
    while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r') {
      if (text[i] == '"') {
        size_t end = text.find('"', i + 1);
        if (end == std::string::npos) { *error = "unterminated text"; return false; }
        word += text.substr(i + 1, end - i - 1);
        i = end + 1;
      } else {
        if (text[i] == '=') keyed = true;
        word += text[i++];
      }
    }
    size_t eq = word.find('=');
    if (keyed)
      d->keys[word.substr(0, eq)] = word.substr(eq + 1);
    else
      d->words.push_back(word);
  }
  return true;
}

bool ToInt(const std::string& s, int* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  long v = strtol(s.c_str(), &end, 0);
  *out = (int)v;
  return *end == 0;
}

class Reader {
 public:
  Reader(Game* game, const std::string& baseDir) : m_game(game), m_baseDir(baseDir) {}

  bool Read(const std::string& source, std::string* error) {
    std::istringstream in(source);
    std::string text;
    for (m_line = 1; std::getline(in, text); ++m_line) {
      size_t first = text.find_first_not_of(" \t\r");
      if (first == std::string::npos || text[first] == ';') {
        if (m_code >= 0) m_game->codes[m_code].lines.push_back({m_line, text});
        continue;
      }
      if (text[first] == '.') {
        if (!Directive_(text.substr(first + 1))) return Fail(error);
      } else {
        if (m_code < 0) return Fail(error, "an instruction outside a code block");
        m_game->codes[m_code].lines.push_back({m_line, text});
      }
    }
    return Finish(error);
  }

 private:
  Game* m_game;
  std::string m_baseDir;
  int m_line = 0;
  int m_code = -1;  // the block that instruction lines go to
  std::string m_error;
  bool m_sawGame = false;
  std::vector<size_t> m_trackPath;  // the open track of each level in the last sequence

  bool Fail(std::string* error, const std::string& message = "") {
    *error = "line " + std::to_string(m_line) + ": " + (message.empty() ? m_error : message);
    return false;
  }
  bool Error(const std::string& message) {
    m_error = message;
    return false;
  }

  int NewCode(const std::string& name, int args = 0, int locals = -1) {
    PendingCode code;
    code.unit.name = name;
    code.unit.args = args;
    code.unit.locals = locals;
    m_game->codes.push_back(code);
    return m_code = (int)m_game->codes.size() - 1;
  }

  bool Key(const Directive& d, const char* key, int* out) {
    auto it = d.keys.find(key);
    if (it == d.keys.end()) return true;
    if (!ToInt(it->second, out)) return Error(std::string("bad number for ") + key);
    return true;
  }

  bool Directive_(const std::string& text) {
    Directive d;
    size_t space = text.find_first_of(" \t");
    std::string name = text.substr(0, space);
    if (!SplitDirective(space == std::string::npos ? "" : text.substr(space), &d, &m_error)) return false;
    m_code = -1;
    if (name == "game") return GameDirective(d);
    if (!m_sawGame) return Error("the source must begin with .game");
    if (name == "object") return ObjectDirective(d);
    if (name == "event") return EventDirective(d);
    if (name == "script") return ScriptDirective(d);
    if (name == "glob") return m_game->globCodes.push_back(NewCode("vll_GlobalScript_" + std::to_string(m_game->globCodes.size()))), true;
    if (name == "gameend") return m_game->endCodes.push_back(NewCode("vll_GameEnd_" + std::to_string(m_game->endCodes.size()))), true;
    if (name == "room") return RoomDirective(d);
    if (name == "roomcode") return RoomCode();
    if (name == "instance") return InstanceDirective(d);
    if (name == "layer") return LayerDirective(d);
    if (name == "tile" || name == "spriteelem" || name == "sequenceelem") return LayerAssetDirective(name, d);
    if (name == "cells") return CellsDirective(d);
    if (name == "instcode" || name == "instprecode") return InstanceCode(name == "instcode");
    if (name == "order") return m_game->order = d.words, m_game->orderGiven = true, true;
    if (name == "timeline") return TimeLineDirective(d);
    if (name == "moment") return MomentDirective(d);
    if (name == "path") return PathDirective(d);
    if (name == "point") return PointDirective(d);
    if (name == "options") return OptionsDirective(d);
    if (name == "constant") return ConstantDirective(d);
    if (name == "texture") return TextureDirective(d);
    if (name == "tpage") return PageItemDirective(d);
    if (name == "embedded") return EmbeddedImageDirective(d);
    if (name == "texgroup") return TextureGroupDirective(d);
    if (name == "sprite") return SpriteDirective(d);
    if (name == "curve") return CurveDirective(d);
    if (name == "sequence") return SequenceDirective(d);
    if (name == "track") return TrackDirective(d);
    if (name == "keyframe") return KeyframeDirective(d);
    if (VectorPayload_IsDirective(name)) {
      if (m_game->sprites.empty() || m_game->sprites.back().kind != 1) return Error("." + name + " outside a vector sprite");
      return VectorPayload_Directive(name, d.words, d.keys, &m_game->sprites.back().vector, ReadFileFor, this, &m_error);
    }
    if (name == "background") return BackgroundDirective(d);
    if (name == "sound") return SoundDirective(d);
    if (name == "audiogroup") return d.words.empty() ? Error(".audiogroup needs a name")
                                                     : (m_game->audioGroups.push_back(d.words[0]), true);
    if (name == "font") return FontDirective(d);
    if (name == "shader") return ShaderDirective(d);
    if (name == "extension") return ExtensionDirective(d);
    if (name == "extfile") return ExtFileDirective(d);
    if (name == "extfunction") return ExtFunctionDirective(d);
    if (name == "lang") return m_game->lang.given = true, m_game->lang.keys = d.words, true;
    if (name == "language") return LanguageDirective(d);
    if (name == "tags") return TagsDirective(d);
    if (name == "tagged") return TaggedDirective(d);
    return Error("unknown directive ." + name);
  }

  bool GameDirective(const Directive& d) {
    if (m_sawGame) return Error(".game given twice");
    m_sawGame = true;
    Game& g = *m_game;
    if (!d.keys.count("name")) return Error(".game needs name=");
    g.name = d.keys.at("name");
    g.display = d.keys.count("display") ? d.keys.at("display") : g.name;
    if (!Key(d, "format", &g.format) || !Key(d, "flags", &g.flags) || !Key(d, "steamapp", &g.steamAppId))
      return false;
    if (g.format != 1 && g.format != 2) return Error("format is 1 or 2");
    if (!Key(d, "debugger", &g.debugger) || !Key(d, "debugport", &g.debugPort)) return false;
    if (g.debugPort < 0 || g.debugPort > 65535) return Error("debugport is 0 to 65535");
    if (d.keys.count("speed")) {
      char* end = nullptr;
      g.speed = strtod(d.keys.at("speed").c_str(), &end);
      if (*end) return Error("bad speed");
    }
    if (d.keys.count("header")) {
      g.header = d.keys.at("header");
      if (g.header != "GEN8" && g.header != "GEN7" && g.header != "GENL") return Error("header is GEN8, GEN7 or GENL");
    }
    if (d.keys.count("window") && sscanf(d.keys.at("window").c_str(), "%dx%d", &g.width, &g.height) != 2)
      return Error("window=WxH");
    return true;
  }

  // .object NAME [parent= sprite= mask= depth= visible= solid= persistent=] and the physics keys
  // physics= sensor= awake= kinematic= shape= group= density= restitution= lineardamping=
  // angulardamping= friction= points=X,Y,...
  bool ObjectDirective(const Directive& d) {
    if (d.words.size() != 1) return Error(".object NAME");
    if (m_game->ObjectIndex(d.words[0]) >= 0) return Error("object " + d.words[0] + " defined twice");
    ObjectDef o;
    o.name = d.words[0];
    if (d.keys.count("parent")) o.parentName = d.keys.at("parent");
    if (!Key(d, "sprite", &o.sprite) || !Key(d, "mask", &o.mask) || !Key(d, "depth", &o.depth) ||
        !Key(d, "visible", &o.visible) || !Key(d, "solid", &o.solid) || !Key(d, "persistent", &o.persistent))
      return false;
    if (!Key(d, "physics", &o.physics) || !Key(d, "sensor", &o.sensor) || !Key(d, "awake", &o.awake) ||
        !Key(d, "kinematic", &o.kinematic) || !Key(d, "shape", &o.shape) || !Key(d, "group", &o.group) ||
        !KeyReal(d, "density", &o.density) || !KeyReal(d, "restitution", &o.restitution) ||
        !KeyReal(d, "lineardamping", &o.linearDamping) || !KeyReal(d, "angulardamping", &o.angularDamping) ||
        !KeyReal(d, "friction", &o.friction) || !RealList(d, "points", &o.points))
      return false;
    if (o.points.size() % 2) return Error("points=X,Y[,X,Y...]");
    m_game->objects.push_back(o);
    return true;
  }

  static bool OtherSubtype(const std::string& w, int* out) {
    static const std::map<std::string, int> kOther = {
        {"outside", 0},       {"boundary", 1},     {"gamestart", 2},     {"gameend", 3},       {"roomstart", 4},
        {"roomend", 5},       {"nolives", 6},      {"animationend", 7},  {"endofpath", 8},     {"nohealth", 9},
        {"closebutton", 30},  {"animationupdate", 58}, {"animationevent", 59}, {"async_image", 60}, {"async_sound", 61}, {"async_http", 62},
        {"async_dialog", 63}, {"async_iap", 66},   {"async_cloud", 67},  {"async_networking", 68},
        {"async_steam", 69},  {"async_social", 70}, {"async_push", 71},  {"async_saveload", 72},
        {"async_audio_recording", 73}, {"async_audio_playback", 74}, {"async_system", 75}};
    if (kOther.count(w)) return *out = kOther.at(w), true;
    int n;
    if (w.rfind("user", 0) == 0 && ToInt(w.substr(4), &n) && n >= 0 && n <= 15) return *out = 10 + n, true;
    return ToInt(w, out);
  }

  bool EventDirective(const Directive& d) {
    if (m_game->objects.empty()) return Error(".event outside an object");
    if (d.words.empty()) return Error(".event KIND [SUB]");
    ObjectDef& o = m_game->objects.back();
    const std::string& kind = d.words[0];
    std::string sub = d.words.size() > 1 ? d.words[1] : "";
    static const std::map<std::string, int> kSimple = {{"create", 0}, {"destroy", 1}, {"cleanup", 12}, {"precreate", 14}};
    static const std::map<std::string, int> kNumbered = {{"alarm", 2}, {"keyboard", 5}, {"mouse", 6}, {"other", 7},
                                                         {"draw", 8},  {"keypress", 9}, {"keyrelease", 10}, {"gesture", 13}};
    static const char* kTypeNames[] = {"Create", "Destroy", "Alarm", "Step", "Collision", "Keyboard", "Mouse", "Other",
                                       "Draw", "KeyPress", "KeyRelease", "", "CleanUp", "Gesture", "PreCreate"};
    int type = -1, subtype = 0;
    std::string collisionWith;
    if (kSimple.count(kind)) {
      type = kSimple.at(kind);
    } else if (kind == "step") {
      type = 3;
      subtype = sub.empty() ? 0 : sub == "begin" ? 1 : sub == "end" ? 2 : -1;
      if (subtype < 0) return Error("step [begin|end]");
    } else if (kind == "collision") {
      if (sub.empty()) return Error("collision OBJECT");
      type = 4;
      collisionWith = sub;
    } else if (kNumbered.count(kind)) {
      type = kNumbered.at(kind);
      bool keyEvent = type == 5 || type == 9 || type == 10;
      bool ok = keyEvent && (sub == "nokey" || sub == "anykey") ? (subtype = sub == "anykey", true)
                : type == 7 ? OtherSubtype(sub, &subtype)
                : (keyEvent && sub.size() == 1 && isalnum((unsigned char)sub[0]))
                    ? (subtype = toupper((unsigned char)sub[0]), true)
                    : (sub.empty() && type == 8) ? (subtype = 0, true) : ToInt(sub, &subtype);
      if (!ok || subtype < 0 || subtype > 255) return Error("bad event subtype " + sub);
    } else {
      return Error("unknown event kind " + kind);
    }
    for (const EventDef& e : o.events)
      if (e.type == type && e.subtype == subtype && collisionWith.empty())
        return Error("event " + kind + " given twice in " + o.name);
    std::string codeName = "vll_Object_" + o.name + "_" + kTypeNames[type] + "_" +
                           (collisionWith.empty() ? std::to_string(subtype) : collisionWith);
    if (!collisionWith.empty()) o.collisionEvents.push_back({o.events.size(), collisionWith});
    o.events.push_back({type, subtype, NewCode(codeName)});
    return true;
  }

  // .script NAME [args=N] [locals=N] [start=LABEL] [constructor=1]: calls enter at LABEL. Under
  // the object semantics flag a script entered at 0 also runs once while the game is prepared.
  // A constructor's entry carries its code index with the top bit set.
  bool ScriptDirective(const Directive& d) {
    if (d.words.size() != 1) return Error(".script NAME");
    for (auto& s : m_game->scripts)
      if (s.first == d.words[0]) return Error("script " + d.words[0] + " defined twice");
    int args = 0, locals = -1, constructor = 0;
    if (!Key(d, "args", &args) || !Key(d, "locals", &locals) || !Key(d, "constructor", &constructor)) return false;
    if (args < 0 || args > 0x1FFF) return Error("args out of range");
    uint32_t code = (uint32_t)NewCode("vll_Script_" + d.words[0], args, locals);
    m_game->scripts.push_back({d.words[0], (int)(constructor ? code | 0x80000000u : code)});
    if (d.keys.count("start")) m_game->codes.back().unit.startLabel = d.keys.at("start");
    return true;
  }

  // .room NAME [width= height= speed= persistent= flags= sequences=] [physics= gravityx= gravityy= scale=]
  bool RoomDirective(const Directive& d) {
    if (d.words.size() != 1) return Error(".room NAME");
    if (m_game->RoomIndex(d.words[0]) >= 0) return Error("room " + d.words[0] + " defined twice");
    RoomDef r;
    r.name = d.words[0];
    if (!Key(d, "width", &r.width) || !Key(d, "height", &r.height) || !Key(d, "speed", &r.speed) ||
        !Key(d, "persistent", &r.persistent) || !Key(d, "flags", &r.flags) || !IntList(d, "sequences", &r.sequences) ||
        !Key(d, "physics", &r.physics) || !KeyReal(d, "gravityx", &r.gravityX) || !KeyReal(d, "gravityy", &r.gravityY) ||
        !KeyReal(d, "scale", &r.scale))
      return false;
    r.sequenceList = d.keys.count("sequences") != 0;
    m_game->rooms.push_back(r);
    return true;
  }

  bool RoomCode() {
    if (m_game->rooms.empty()) return Error(".roomcode outside a room");
    RoomDef& r = m_game->rooms.back();
    if (r.code >= 0) return Error(".roomcode given twice");
    r.code = NewCode("vll_Room_" + r.name + "_Create");
    return true;
  }

  bool InstanceDirective(const Directive& d) {
    if (m_game->rooms.empty()) return Error(".instance outside a room");
    if (d.words.size() != 1) return Error(".instance OBJECT x=N y=N [id=N]");
    InstanceDef inst;
    inst.object = d.words[0];
    inst.line = m_line;
    if (!Key(d, "x", &inst.x) || !Key(d, "y", &inst.y) || !Key(d, "id", &inst.id)) return false;
    RoomDef& r = m_game->rooms.back();
    r.instances.push_back(inst);
    // Inside an instance layer the instance is also one of the layer's.
    if (!r.layers.empty() && r.layers.back().type == 2) r.layers.back().instances.push_back(r.instances.size() - 1);
    return true;
  }

  bool KeyReal(const Directive& d, const char* key, double* out) {
    auto it = d.keys.find(key);
    if (it == d.keys.end()) return true;
    char* end = nullptr;
    *out = strtod(it->second.c_str(), &end);
    if (it->second.empty() || *end) return Error(std::string("bad number for ") + key);
    return true;
  }

  bool KeyColour(const Directive& d, uint32_t* out) {
    auto it = d.keys.find("colour");
    if (it == d.keys.end()) return true;
    char* end = nullptr;
    *out = (uint32_t)strtoul(it->second.c_str(), &end, 0);
    if (it->second.empty() || *end) return Error("bad number for colour");
    return true;
  }

  // .layer NAME kind=instances|background|assets|tiles|N depth=N [id=N x= y= hspeed= vspeed=
  // visible=] and the kind's own keys; the entries that follow belong to it.
  bool LayerDirective(const Directive& d) {
    if (m_game->rooms.empty()) return Error(".layer outside a room");
    if (d.words.size() != 1) return Error(".layer NAME kind=KIND depth=N");
    LayerDef l;
    l.name = d.words[0];
    static const std::map<std::string, int> kKinds = {{"background", 1}, {"instances", 2}, {"assets", 3}, {"tiles", 4}};
    std::string kind = d.keys.count("kind") ? d.keys.at("kind") : "instances";
    if (kKinds.count(kind)) l.type = kKinds.at(kind);
    else if (!ToInt(kind, &l.type)) return Error("kind is instances, background, assets, tiles or a number");
    if (!Key(d, "id", &l.id) || !Key(d, "depth", &l.depth) || !Key(d, "visible", &l.visible) ||
        !KeyReal(d, "x", &l.x) || !KeyReal(d, "y", &l.y) || !KeyReal(d, "hspeed", &l.hspeed) ||
        !KeyReal(d, "vspeed", &l.vspeed) || !Key(d, "bgvisible", &l.bgVisible) || !Key(d, "foreground", &l.foreground) ||
        !Key(d, "sprite", &l.sprite) || !Key(d, "htiled", &l.htiled) || !Key(d, "vtiled", &l.vtiled) ||
        !Key(d, "stretch", &l.stretch) || !KeyColour(d, &l.colour) || !KeyReal(d, "index", &l.index) ||
        !KeyReal(d, "speed", &l.speed) || !Key(d, "speedtype", &l.speedType) || !Key(d, "tileset", &l.tileset) ||
        !Key(d, "width", &l.width) || !Key(d, "height", &l.height))
      return false;
    m_game->rooms.back().layers.push_back(l);
    return true;
  }

  LayerDef* CurrentLayer(int type) {
    if (m_game->rooms.empty() || m_game->rooms.back().layers.empty()) return nullptr;
    LayerDef& l = m_game->rooms.back().layers.back();
    return l.type == type ? &l : nullptr;
  }

  // .tile x= y= sprite= left= top= width= height= xscale= yscale= colour=, and
  // .spriteelem / .sequenceelem NAME index= x= y= xscale= yscale= colour= speed= speedtype=
  // frame= angle=, inside an assets layer.
  bool LayerAssetDirective(const std::string& name, const Directive& d) {
    LayerDef* l = CurrentLayer(3);
    if (!l) return Error("." + name + " outside an assets layer");
    LayerAssetDef a;
    bool tile = name == "tile";
    if (!tile) {
      if (d.words.size() != 1) return Error("." + name + " NAME");
      a.name = d.words[0];
    }
    if (!Key(d, tile ? "sprite" : "index", &a.index) || !Key(d, "x", &a.x) || !Key(d, "y", &a.y) ||
        !Key(d, "left", &a.left) || !Key(d, "top", &a.top) || !Key(d, "width", &a.width) ||
        !Key(d, "height", &a.height) || !Key(d, "speedtype", &a.speedType) || !KeyReal(d, "xscale", &a.xscale) ||
        !KeyReal(d, "yscale", &a.yscale) || !KeyReal(d, "speed", &a.speed) || !KeyReal(d, "frame", &a.frame) ||
        !KeyReal(d, "angle", &a.angle) || !KeyColour(d, &a.colour))
      return false;
    (tile ? l->tiles : name == "spriteelem" ? l->sprites : l->sequences).push_back(a);
    return true;
  }

  // .cells N N ...: tile data words of a tiles layer, row after row.
  bool CellsDirective(const Directive& d) {
    LayerDef* l = CurrentLayer(4);
    if (!l) return Error(".cells outside a tiles layer");
    for (const std::string& w : d.words) {
      char* end = nullptr;
      unsigned long v = strtoul(w.c_str(), &end, 0);
      if (w.empty() || *end) return Error("bad cell " + w);
      l->cells.push_back((uint32_t)v);
    }
    return true;
  }

  bool InstanceCode(bool creation) {
    if (m_game->rooms.empty() || m_game->rooms.back().instances.empty()) return Error("instance code outside an instance");
    RoomDef& r = m_game->rooms.back();
    InstanceDef& inst = r.instances.back();
    int& slot = creation ? inst.code : inst.preCode;
    if (slot >= 0) return Error("instance code given twice");
    slot = NewCode("vll_RoomCC_" + r.name + "_" + std::to_string(r.instances.size() - 1) +
                   (creation ? "_Create" : "_PreCreate"));
    return true;
  }

  bool TimeLineDirective(const Directive& d) {
    if (d.words.size() != 1) return Error(".timeline NAME");
    for (auto& t : m_game->timelines)
      if (t.name == d.words[0]) return Error("timeline " + d.words[0] + " defined twice");
    m_game->timelines.push_back({d.words[0], {}});
    return true;
  }

  // The moment's code follows; the file keeps moments in the order given.
  bool MomentDirective(const Directive& d) {
    if (m_game->timelines.empty()) return Error(".moment outside a timeline");
    int time;
    if (d.words.size() != 1 || !ToInt(d.words[0], &time)) return Error(".moment TIME");
    TimeLineDef& t = m_game->timelines.back();
    int code = NewCode("vll_Timeline_" + t.name + "_" + std::to_string(time));
    t.moments.push_back({time, code});
    return true;
  }

  // .path NAME [kind=0|1] [closed=0|1] [precision=N], then its points.
  bool PathDirective(const Directive& d) {
    if (d.words.size() != 1) return Error(".path NAME [kind=0|1] [closed=0|1] [precision=N]");
    for (auto& p : m_game->paths)
      if (p.name == d.words[0]) return Error("path " + d.words[0] + " defined twice");
    PathDef p;
    p.name = d.words[0];
    m_game->paths.push_back(p);
    PathDef& added = m_game->paths.back();
    return Key(d, "kind", &added.kind) && Key(d, "closed", &added.closed) && Key(d, "precision", &added.precision);
  }

  // .point X Y [SPEED]: a control point of the last path; speed 100 when not given.
  bool PointDirective(const Directive& d) {
    if (m_game->paths.empty()) return Error(".point outside a path");
    if (d.words.size() < 2 || d.words.size() > 3) return Error(".point X Y [SPEED]");
    std::array<float, 3> point = {0, 0, 100};
    for (size_t i = 0; i < d.words.size(); ++i) {
      char* end = nullptr;
      point[i] = strtof(d.words[i].c_str(), &end);
      if (d.words[i].empty() || *end) return Error("bad number " + d.words[i]);
    }
    m_game->paths.back().points.push_back(point);
    return true;
  }

  // .options [layout=old] [version=N] [audio=0|1] [cursor=0|1] [colour=N] [abort=0|1]
  //          [unset=0|1] [keepnames=0|1]
  bool OptionsDirective(const Directive& d) {
    OptionsDef& o = m_game->options;
    o.given = true;
    if (d.keys.count("layout")) {
      const std::string& layout = d.keys.at("layout");
      if (layout != "old" && layout != "new") return Error("layout is old or new");
      o.oldLayout = layout == "old";
    }
    return Key(d, "version", &o.version) && Key(d, "audio", &o.audio) && Key(d, "cursor", &o.cursor) &&
           Key(d, "colour", &o.colour) && Key(d, "abort", &o.abortOnError) && Key(d, "unset", &o.unsetVariable) &&
           Key(d, "keepnames", &o.keepNames);
  }

  // .extension NAME [second=T] [third=T] [empty=1]
  bool ExtensionDirective(const Directive& d) {
    ExtPackageDef p;
    int empty = 0;
    if (!Key(d, "empty", &empty)) return false;
    p.empty = empty != 0;
    if (!d.words.empty()) p.name = d.words[0];
    if (d.keys.count("second")) p.second = d.keys.at("second");
    if (d.keys.count("third")) p.third = d.keys.at("third");
    m_game->extensions.push_back(p);
    return true;
  }

  // .extfile NAME [init=F] [final=F] [kind=N] [empty=1]
  bool ExtFileDirective(const Directive& d) {
    if (m_game->extensions.empty()) return Error(".extfile outside an .extension");
    ExtFileDef f;
    int empty = 0;
    if (!Key(d, "empty", &empty) || !Key(d, "kind", &f.kind)) return false;
    f.empty = empty != 0;
    if (!d.words.empty()) f.name = d.words[0];
    if (d.keys.count("init")) f.init = d.keys.at("init");
    if (d.keys.count("final")) f.final = d.keys.at("final");
    m_game->extensions.back().files.push_back(f);
    return true;
  }

  // .extfunction NAME id=N [external=SYMBOL] [kind=N] [return=1|2] [args=K,K,...]
  bool ExtFunctionDirective(const Directive& d) {
    if (m_game->extensions.empty() || m_game->extensions.back().files.empty()) return Error(".extfunction outside an .extfile");
    if (d.words.empty()) return Error(".extfunction needs a name");
    ExtFunctionDef f;
    f.name = d.words[0];
    f.external = d.keys.count("external") ? d.keys.at("external") : f.name;
    if (!Key(d, "id", &f.id) || !Key(d, "kind", &f.kind) || !Key(d, "return", &f.returnKind)) return false;
    if (d.keys.count("args")) {
      std::stringstream list(d.keys.at("args"));
      std::string item;
      while (std::getline(list, item, ',')) {
        int kind;
        if (!ToInt(item, &kind)) return Error("bad argument kind " + item);
        f.args.push_back(kind);
      }
    }
    m_game->extensions.back().files.back().functions.push_back(f);
    return true;
  }

  bool ConstantDirective(const Directive& d) {
    if (d.words.size() != 2) return Error(".constant NAME VALUE");
    m_game->options.given = true;
    m_game->options.constants.push_back({d.words[0], d.words[1]});
    return true;
  }

  bool TextureDirective(const Directive& d) {
    TexturePage page;
    if (d.keys.count("file") && !ReadFile(d.keys.at("file"), &page.png)) return false;
    m_game->textures.push_back(page);
    return true;
  }

  // .sound NAME file=F kind=N volume=V group=G (a group index or an .audiogroup name).
  bool SoundDirective(const Directive& d) {
    if (d.words.empty()) return Error(".sound needs a name");
    SoundDef sound;
    sound.name = d.words[0];
    if (!Key(d, "kind", &sound.kind)) return false;
    if (d.keys.count("volume")) sound.volume = strtof(d.keys.at("volume").c_str(), nullptr);
    if (d.keys.count("group")) {
      const std::string& g = d.keys.at("group");
      const std::vector<std::string>& groups = m_game->audioGroups;
      auto named = std::find(groups.begin(), groups.end(), g);
      if (named != groups.end()) sound.group = (int)(named - groups.begin());
      else if (!ToInt(g, &sound.group)) return Error("unknown audio group " + g);
    }
    if (d.keys.count("file")) {
      sound.file = d.keys.at("file");
      if (!ReadFile(sound.file, &sound.data)) return false;
      sound.file = sound.file.substr(sound.file.find_last_of('/') + 1);
    }
    m_game->sounds.push_back(sound);
    return true;
  }

  static bool ReadFileFor(void* reader, const std::string& path, std::vector<uint8_t>* out) {
    return static_cast<Reader*>(reader)->ReadFile(path, out);
  }

  bool ReadFile(std::string path, std::vector<uint8_t>* out) {
    if (!path.empty() && path[0] != '/' && !m_baseDir.empty()) path = m_baseDir + "/" + path;
    std::ifstream f(path, std::ios::binary);
    if (!f) return Error("cannot read " + path);
    out->assign(std::istreambuf_iterator<char>(f), {});
    return true;
  }

  // A PNG file as a texture page of its own; its size from the header.
  bool PngPage(const std::string& file, int* width, int* height) {
    TexturePage page;
    if (!ReadFile(file, &page.png)) return false;
    if (!PngHeader(page.png, width, height)) return Error(file + " is not a PNG image");
    m_game->textures.push_back(page);
    return true;
  }

  // strip=FILE count=N: N frames side by side in one image; files=A,B: one image per frame.
  // Each image is a texture page; the frames are page items on it.
  bool SpriteImages(const Directive& d, SpriteDef* s) {
    auto frame = [&](int x, int w, int h) {
      int16_t page = (int16_t)(m_game->textures.size() - 1);
      m_game->pageItems.push_back({{(int16_t)x, 0, (int16_t)w, (int16_t)h, 0, 0, (int16_t)w, (int16_t)h, (int16_t)w,
                                    (int16_t)h, page}});
      s->frames.push_back((int)m_game->pageItems.size() - 1);
      s->width = w, s->height = h;
    };
    if (d.keys.count("strip")) {
      int count = 1, w, h;
      if (!Key(d, "count", &count) || !PngPage(d.keys.at("strip"), &w, &h)) return false;
      if (count < 1 || w % count) return Error("the strip's width is not count frames wide");
      for (int i = 0; i < count; ++i) frame(i * (w / count), w / count, h);
    }
    if (d.keys.count("files")) {
      std::istringstream list(d.keys.at("files"));
      std::string file;
      int w, h;
      while (std::getline(list, file, ','))
        if (!PngPage(file, &w, &h)) return false;
        else frame(0, w, h);
    }
    return true;
  }

  // The stored pixels (x, y, w, h) on the page; where they sit in the untrimmed image (tx, ty)
  // and what they cover there (tw, th: w and h unless the page was scaled); the untrimmed
  // size (bw, bh: tw and th unless trimmed).
  bool PageItemDirective(const Directive& d) {
    int page = 0, x = 0, y = 0, w = 0, h = 0, tx = 0, ty = 0;
    if (!Key(d, "page", &page) || !Key(d, "x", &x) || !Key(d, "y", &y) || !Key(d, "w", &w) || !Key(d, "h", &h) ||
        !Key(d, "tx", &tx) || !Key(d, "ty", &ty))
      return false;
    int tw = w, th = h;
    if (!Key(d, "tw", &tw) || !Key(d, "th", &th)) return false;
    int bw = tw, bh = th;
    if (!Key(d, "bw", &bw) || !Key(d, "bh", &bh)) return false;
    PageItem item = {{(int16_t)x, (int16_t)y, (int16_t)w, (int16_t)h, (int16_t)tx, (int16_t)ty, (int16_t)tw,
                      (int16_t)th, (int16_t)bw, (int16_t)bh, (int16_t)page}};
    m_game->pageItems.push_back(item);
    return true;
  }

  // .embedded NAME [tpage=K]: the image named NAME is page item K (the K-th .tpage).
  bool EmbeddedImageDirective(const Directive& d) {
    if (d.words.size() != 1) return Error(".embedded NAME [tpage=K]");
    EmbeddedImageDef image;
    image.name = d.words[0];
    if (!Key(d, "tpage", &image.pageItem)) return false;
    m_game->embeddedImages.push_back(image);
    return true;
  }

  // .texgroup NAME [textures=0,1] [sprites=..] [skeletal=..] [fonts=..] [tilesets=..]
  bool TextureGroupDirective(const Directive& d) {
    if (d.words.size() != 1) return Error(".texgroup NAME [textures=A,B] [sprites=..] [skeletal=..] [fonts=..] [tilesets=..]");
    TextureGroupDef group;
    group.name = d.words[0];
    const char* keys[5] = {"textures", "sprites", "skeletal", "fonts", "tilesets"};
    for (int k = 0; k < 5; ++k)
      if (!IntList(d, keys[k], &group.lists[k])) return false;
    m_game->textureGroups.push_back(group);
    return true;
  }

  // key=A,B,C appended to *out; nothing when the key is absent.
  bool RealList(const Directive& d, const char* key, std::vector<double>* out) {
    auto it = d.keys.find(key);
    if (it == d.keys.end()) return true;
    const std::string& list = it->second;
    for (size_t at = 0; at <= list.size();) {
      size_t comma = list.find(',', at);
      if (comma == std::string::npos) comma = list.size();
      std::string item = list.substr(at, comma - at);
      char* end = nullptr;
      double v = strtod(item.c_str(), &end);
      if (item.empty() || *end) return Error(std::string("bad number in ") + key);
      out->push_back(v);
      at = comma + 1;
    }
    return true;
  }

  bool IntList(const Directive& d, const char* key, std::vector<int>* out) {
    auto it = d.keys.find(key);
    if (it == d.keys.end()) return true;
    std::istringstream list(it->second);
    std::string item;
    while (std::getline(list, item, ',')) {
      int value;
      if (!ToInt(item, &value)) return Error(std::string("bad number in ") + key);
      out->push_back(value);
    }
    return true;
  }

  // .curve NAME [type=T (0 linear, 1 Catmull-Rom, 2 Bezier)] [iterations=N] [points=X,V,X,V...]:
  // an animation curve of one channel named "curve", in the ACRV chunk.
  bool CurveDirective(const Directive& d) {
    if (d.words.size() != 1) return Error(".curve NAME [key=value ...]");
    CurveDef c;
    c.name = d.words[0];
    if (!Key(d, "type", &c.type) || !Key(d, "iterations", &c.iterations)) return false;
    if (!RealList(d, "points", &c.points)) return false;
    if (c.points.size() % 2) return Error("points=X,V[,X,V...]");
    m_game->curves.push_back(c);
    return true;
  }

  // .sequence NAME [loop=N] [speed=F] [speedtype=N] [length=F] [origin=X,Y] [volume=F]
  //   [events=INDEX:FUNCTION,...]: a sequence of the SEQN chunk; the .track and .keyframe
  //   directives after it fill it.
  bool SequenceDirective(const Directive& d) {
    if (d.words.size() != 1) return Error(".sequence NAME [key=value ...]");
    SequenceDef q;
    q.name = d.words[0];
    std::vector<int> origin;
    if (!Key(d, "loop", &q.loop) || !KeyReal(d, "speed", &q.speed) || !Key(d, "speedtype", &q.speedType) ||
        !KeyReal(d, "length", &q.length) || !IntList(d, "origin", &origin) || !KeyReal(d, "volume", &q.volume))
      return false;
    if (!origin.empty() && origin.size() != 2) return Error("origin=X,Y");
    if (origin.size() == 2) q.originX = origin[0], q.originY = origin[1];
    if (d.keys.count("events")) {
      std::istringstream list(d.keys.at("events"));
      std::string item;
      while (std::getline(list, item, ',')) {
        size_t colon = item.find(':');
        int index;
        if (colon == std::string::npos || !ToInt(item.substr(0, colon), &index)) return Error("events=INDEX:FUNCTION,...");
        q.events.push_back({index, item.substr(colon + 1)});
      }
    }
    m_game->sequences.push_back(q);
    m_trackPath.clear();
    return true;
  }

  // .track CLASS [NAME] [level=N (0 top level; N a sub-track of the last track of level N-1)]
  //   [prefix=XY (the two characters before the class name)] [param=ID] [traits=N] [once=1]
  //   [interp=0|1] [link=ID] [invisible=1] [disabled=1] [curves=CURVE,...]: a track of the
  //   last sequence; CLASS names the class without its prefix ("RealTrack", ...).
  bool TrackDirective(const Directive& d) {
    if (m_game->sequences.empty()) return Error(".track outside a sequence");
    if (d.words.empty() || d.words.size() > 2) return Error(".track CLASS [NAME] [key=value ...]");
    SeqTrackDef t;
    t.className = d.words[0];
    if (d.words.size() == 2) t.name = d.words[1];
    int level = 0;
    if (!Key(d, "level", &level) || !Key(d, "param", &t.param) || !Key(d, "traits", &t.traits) ||
        !Key(d, "once", &t.once) || !Key(d, "interp", &t.interpolation) || !Key(d, "link", &t.link) ||
        !Key(d, "invisible", &t.invisible) || !Key(d, "disabled", &t.disabled))
      return false;
    if (d.keys.count("prefix")) t.prefix = d.keys.at("prefix");
    if (t.prefix.size() != 2) return Error("prefix= takes two characters");
    if (d.keys.count("curves")) {
      std::istringstream list(d.keys.at("curves"));
      std::string item;
      while (std::getline(list, item, ',')) {
        if (CurveNamed(item) < 0) return Error("no .curve " + item);
        t.curves.push_back(item);
      }
    }
    if (level < 0 || (size_t)level > m_trackPath.size()) return Error("level= has no parent track");
    m_trackPath.resize((size_t)level);
    std::vector<SeqTrackDef>* list = &m_game->sequences.back().tracks;
    for (size_t k = 0; k < m_trackPath.size(); ++k) list = &(*list)[m_trackPath[k]].subs;
    list->push_back(t);
    m_trackPath.push_back(list->size() - 1);
    return true;
  }

  // .keyframe FRAME [length=L] [stretch=1] [disabled=1] [channel=C] and the key by the track's
  //   class: sprite=N (graphic); sound=N emitter=N mode=N (audio); value=F or colour=WORD with
  //   curve=SLOT or embed=CURVE (real, colour); value=0|1 (bool); text=T (string);
  //   sequence=N (sequence); image=N (sprite frames); object=N (instance).
  //   Before any .track of the sequence: message=A,B,... or moment=FUNCTION.
  //   A second .keyframe at the same frame adds a channel to it.
  bool KeyframeDirective(const Directive& d) {
    if (m_game->sequences.empty()) return Error(".keyframe outside a sequence");
    if (d.words.size() != 1) return Error(".keyframe FRAME [key=value ...]");
    SequenceDef& q = m_game->sequences.back();
    SeqKeyframeDef k;
    char* end = nullptr;
    k.frame = strtod(d.words[0].c_str(), &end);
    if (*end) return Error("bad frame");
    SeqKeyDef key;
    if (!KeyReal(d, "length", &k.length) || !Key(d, "stretch", &k.stretch) || !Key(d, "disabled", &k.disabled) ||
        !Key(d, "channel", &key.channel))
      return false;
    std::vector<SeqKeyframeDef>* list = nullptr;
    if (m_trackPath.empty()) {
      if (d.keys.count("message")) {
        std::istringstream texts(d.keys.at("message"));
        std::string text;
        while (std::getline(texts, text, ',')) key.texts.push_back(text);
        list = &q.messages;
      } else if (d.keys.count("moment")) {
        key.texts.push_back(d.keys.at("moment"));
        list = &q.moments;
      } else {
        return Error("a .keyframe before any .track takes message= or moment=");
      }
    } else {
      SeqTrackDef* t = &q.tracks[m_trackPath[0]];
      for (size_t i = 1; i < m_trackPath.size(); ++i) t = &t->subs[m_trackPath[i]];
      if (!TrackKey(d, t->className, &key)) return false;
      list = &t->keys;
    }
    if (!list->empty() && list->back().frame == k.frame) {
      list->back().channels.push_back(key);
      return true;
    }
    k.channels.push_back(key);
    list->push_back(k);
    return true;
  }

  bool TrackKey(const Directive& d, const std::string& className, SeqKeyDef* key) {
    auto word = [&](const char* name, int fallback) -> bool {
      int v = fallback;
      if (!Key(d, name, &v)) return false;
      key->words.push_back(v);
      return true;
    };
    if (className == "GraphicTrack") return word("sprite", -1);
    if (className == "AudioTrack") return word("sound", -1) && word("emitter", -1) && word("mode", 0);
    if (className == "SequenceTrack") return word("sequence", -1);
    if (className == "SpriteFramesTrack") return word("image", 0);
    if (className == "InstanceTrack") return word("object", -1);
    if (className == "BoolTrack") return word("value", 0);
    if (className == "StringTrack") {
      key->texts.push_back(d.keys.count("text") ? d.keys.at("text") : "");
      return true;
    }
    if (className == "RealTrack" || className == "ColourTrack") {
      int32_t value = 0;
      if (className == "RealTrack") {
        double real = 0;
        if (!KeyReal(d, "value", &real)) return false;
        float f = (float)real;
        memcpy(&value, &f, 4);
      } else {
        int colour = -1;
        if (!Key(d, "colour", &colour)) return false;
        value = colour;
      }
      int slot = -1;
      if (!Key(d, "curve", &slot)) return false;
      if (d.keys.count("embed")) {
        key->embed = d.keys.at("embed");
        if (CurveNamed(key->embed) < 0) return Error("no .curve " + key->embed);
      }
      key->words = {value, key->embed.empty() ? 0 : 1, slot};
      return true;
    }
    return Error("a keyframe of a " + className + " holds no keys");
  }

  int CurveNamed(const std::string& name) const {
    for (size_t i = 0; i < m_game->curves.size(); ++i)
      if (m_game->curves[i].name == name) return (int)i;
    return -1;
  }

  // .sprite [NAME] [w= h= ox= oy=] [bbox=MODE left= top= right= bottom=] [collision=K]
  //   [version=V (-1 legacy)] [kind=K] [speed= speedtype=] [frames=A,B (tpage items, -1 none)]
  //   [strip=FILE count=N | files=A.png,B.png] [masks=N] [pixel=X,Y ...] [skeletal=V]
  //   [sequence=X,Y (an embedded sequence with that origin)] [vector=V blob=FILE vpages=A,B
  //   (kind 1: the vector version, the shared JPEG block and the page items of its fills)]
  //   [nineslice=L,T,R,B,ENABLED,M1,M2,M3,M4,M5 (modes of the left, top, right and bottom edges
  //   and the centre)] [json=FILE atlas=FILE spages=A.png,B.bin (kind 2: the skeleton, its atlas
  //   and its page images; skeletal=0 or 1 takes the first page only)]. Without a name the slot
  //   is empty. Images set the size unless w= and h= are given.
  bool SpriteDirective(const Directive& d) {
    SpriteDef s;
    if (d.words.empty()) {
      s.empty = true;
      m_game->sprites.push_back(s);
      return true;
    }
    if (d.words.size() != 1) return Error(".sprite [NAME] [key=value ...]");
    s.name = d.words[0];
    if (!SpriteImages(d, &s)) return false;
    if (!Key(d, "w", &s.width) || !Key(d, "h", &s.height) || !Key(d, "ox", &s.originX) || !Key(d, "oy", &s.originY) ||
        !Key(d, "bbox", &s.bboxMode) || !Key(d, "left", &s.left) || !Key(d, "top", &s.top) ||
        !Key(d, "right", &s.right) || !Key(d, "bottom", &s.bottom) || !Key(d, "collision", &s.collision) ||
        !Key(d, "version", &s.version) || !Key(d, "kind", &s.kind) || !Key(d, "speedtype", &s.speedType) ||
        !Key(d, "masks", &s.masks) || !Key(d, "skeletal", &s.skeletalVersion) || !IntList(d, "frames", &s.frames) ||
        !IntList(d, "sequence", &s.sequenceOrigin) || !IntList(d, "nineslice", &s.nineSlice))
      return false;
    if (!Key(d, "vector", &s.vector.version) || !IntList(d, "vpages", &s.vector.pages) ||
        (d.keys.count("blob") && !ReadFile(d.keys.at("blob"), &s.vector.blob)))
      return false;
    if (!SkeletalPayload(d, &s)) return false;
    if (!s.sequenceOrigin.empty() && (s.sequenceOrigin.size() != 2 || s.version < 2))
      return Error("sequence=X,Y needs version=2 or more");
    if (!s.nineSlice.empty() && (s.nineSlice.size() != 10 || s.version < 3))
      return Error("nineslice=L,T,R,B,ENABLED,M1,M2,M3,M4,M5 needs version=3 or more");
    std::vector<int> pixel;
    if (!IntList(d, "pixel", &pixel)) return false;
    if (pixel.size() % 2) return Error("pixel=X,Y[,X,Y...]");
    for (size_t i = 0; i < pixel.size(); i += 2) {
      if (pixel[i] < 0 || pixel[i] >= s.width || pixel[i + 1] < 0 || pixel[i + 1] >= s.height)
        return Error("pixel outside the sprite");
      s.maskPixels.push_back({pixel[i], pixel[i + 1]});
    }
    if (d.keys.count("speed")) {
      char* end = nullptr;
      s.speed = strtod(d.keys.at("speed").c_str(), &end);
      if (*end) return Error("bad speed");
    }
    m_game->sprites.push_back(s);
    return true;
  }

  // json= and atlas= name the texts, spages= the page images (any bytes: a file that is no
  // image makes a page that does not decode).
  bool SkeletalPayload(const Directive& d, SpriteDef* s) {
    if (!d.keys.count("json")) return true;
    if (!d.keys.count("atlas")) return Error("json= needs atlas=");
    s->skeletalPayload = true;
    if (!ReadFile(d.keys.at("json"), &s->skeletonJson) || !ReadFile(d.keys.at("atlas"), &s->skeletonAtlas)) return false;
    if (d.keys.count("spages")) {
      std::istringstream list(d.keys.at("spages"));
      std::string file;
      while (std::getline(list, file, ',')) {
        s->skeletonPages.emplace_back();
        if (!ReadFile(file, &s->skeletonPages.back())) return false;
      }
    }
    if (s->skeletalVersion <= 1 && s->skeletonPages.size() != 1) return Error("skeletal=0 or 1 takes one page image");
    return true;
  }

  // .background [NAME] [file=A.png | tpage=K] [transparent= smooth= preload=] [tileset=V]
  //   [tilew= tileh= borderx= bordery= columns= frames=F frametime=US tiles=A,B,...]: the
  //   tiles list holds F ids per tile. Without a name the slot is empty.
  bool BackgroundDirective(const Directive& d) {
    BackgroundDef b;
    if (d.words.empty()) {
      b.empty = true;
      m_game->backgrounds.push_back(b);
      return true;
    }
    if (d.words.size() != 1) return Error(".background [NAME] [key=value ...]");
    b.name = d.words[0];
    if (d.keys.count("file")) {
      int w, h;
      if (!PngPage(d.keys.at("file"), &w, &h)) return false;
      int16_t page = (int16_t)(m_game->textures.size() - 1);
      m_game->pageItems.push_back(
          {{0, 0, (int16_t)w, (int16_t)h, 0, 0, (int16_t)w, (int16_t)h, (int16_t)w, (int16_t)h, page}});
      b.pageItem = (int)m_game->pageItems.size() - 1;
    }
    if (!Key(d, "tpage", &b.pageItem) || !Key(d, "transparent", &b.transparent) || !Key(d, "smooth", &b.smooth) ||
        !Key(d, "preload", &b.preload) || !Key(d, "tileset", &b.tileSetVersion) || !Key(d, "tilew", &b.tileWidth) ||
        !Key(d, "tileh", &b.tileHeight) || !Key(d, "borderx", &b.borderX) || !Key(d, "bordery", &b.borderY) ||
        !Key(d, "columns", &b.columns) || !Key(d, "frames", &b.framesPerTile) || !IntList(d, "tiles", &b.tileIds))
      return false;
    if (b.framesPerTile < 1 || b.tileIds.size() % (size_t)b.framesPerTile)
      return Error("tiles= must hold frames= ids for every tile");
    if (d.keys.count("frametime")) {
      char* end = nullptr;
      b.frameTime = strtoll(d.keys.at("frametime").c_str(), &end, 0);
      if (*end) return Error("bad frametime");
    }
    m_game->backgrounds.push_back(b);
    return true;
  }

  // .font [NAME] [display=TEXT] [size=N | size=F (a fraction: stored as -F)] [bold= italic=]
  //   [first= last= charset= aa=] [sx=F sy=F] [ascender=N] [file=A.png | tpage=K]
  //   glyphs=FILE | glyphs=CODE:X:Y:W:H:SHIFT:OFFSET[:OTHER:AMOUNT...],...
  //   A glyph file holds one glyph a line, its numbers separated by spaces. Without a name
  //   the slot is empty.
  bool FontDirective(const Directive& d) {
    FontDef f;
    if (d.words.empty()) {
      f.empty = true;
      m_game->fonts.push_back(f);
      return true;
    }
    if (d.words.size() != 1) return Error(".font [NAME] [key=value ...]");
    f.name = f.display = d.words[0];
    if (d.keys.count("display")) f.display = d.keys.at("display");
    if (d.keys.count("size")) {
      const std::string& text = d.keys.at("size");
      int size;
      if (ToInt(text, &size) && size >= 0) {
        f.sizeWord = (uint32_t)size;
      } else {
        char* end = nullptr;
        float value = -std::fabs(strtof(text.c_str(), &end));
        if (*end || text.empty()) return Error("bad size");
        memcpy(&f.sizeWord, &value, 4);
      }
    }
    if (d.keys.count("file")) {
      int w, h;
      if (!PngPage(d.keys.at("file"), &w, &h)) return false;
      int16_t page = (int16_t)(m_game->textures.size() - 1);
      m_game->pageItems.push_back(
          {{0, 0, (int16_t)w, (int16_t)h, 0, 0, (int16_t)w, (int16_t)h, (int16_t)w, (int16_t)h, page}});
      f.pageItem = (int)m_game->pageItems.size() - 1;
    }
    for (const char* key : {"sx", "sy"})
      if (d.keys.count(key)) {
        char* end = nullptr;
        float value = strtof(d.keys.at(key).c_str(), &end);
        if (*end) return Error(std::string("bad ") + key);
        (key[1] == 'x' ? f.scaleX : f.scaleY) = value;
      }
    if (!Key(d, "tpage", &f.pageItem) || !Key(d, "bold", &f.bold) || !Key(d, "italic", &f.italic) ||
        !Key(d, "first", &f.first) || !Key(d, "last", &f.last) || !Key(d, "charset", &f.charset) ||
        !Key(d, "aa", &f.antialias) || !Key(d, "ascender", &f.ascender))
      return false;
    if (d.keys.count("glyphs") && !FontGlyphs(d.keys.at("glyphs"), &f)) return false;
    m_game->fonts.push_back(f);
    return true;
  }

  // .shader [NAME vertex=FILE fragment=FILE [attributes=A,B] [kind=N]]: GLSL texts from files;
  // without a name the slot is empty.
  bool ShaderDirective(const Directive& d) {
    ShaderDef sh;
    if (d.words.empty()) {
      sh.empty = true;
      m_game->shaders.push_back(sh);
      return true;
    }
    if (d.words.size() != 1) return Error(".shader [NAME vertex=FILE fragment=FILE [attributes=A,B] [kind=N]]");
    sh.name = d.words[0];
    for (auto [key, text] : {std::pair{"vertex", &sh.vertex}, std::pair{"fragment", &sh.fragment}}) {
      if (!d.keys.count(key)) continue;
      std::vector<uint8_t> bytes;
      if (!ReadFile(d.keys.at(key), &bytes)) return false;
      text->assign(bytes.begin(), bytes.end());
    }
    if (d.keys.count("attributes")) {
      std::istringstream list(d.keys.at("attributes"));
      for (std::string a; std::getline(list, a, ',');) sh.attributes.push_back(a);
    }
    if (!Key(d, "kind", &sh.kind)) return false;
    m_game->shaders.push_back(sh);
    return true;
  }

  // .language NAME REGION [TEXT ...]: one text per key of .lang ("" for no region).
  bool LanguageDirective(const Directive& d) {
    LangDef& lang = m_game->lang;
    if (!lang.given) return Error(".language before .lang");
    if (d.words.size() != 2 + lang.keys.size()) return Error(".language NAME REGION and one text per key");
    lang.languages.push_back({d.words[0], d.words[1], std::vector<std::string>(d.words.begin() + 2, d.words.end())});
    return true;
  }

  // .tags [version=N] [NAME ...]: the tag names of the project.
  bool TagsDirective(const Directive& d) {
    TagsDef& tags = m_game->tags;
    tags.given = true;
    tags.names.insert(tags.names.end(), d.words.begin(), d.words.end());
    return Key(d, "version", &tags.version);
  }

  // .tagged ASSET TAG ...: ASSET is an asset's name or KIND:INDEX.
  bool TaggedDirective(const Directive& d) {
    if (!m_game->tags.given) return Error(".tagged before .tags");
    if (d.words.empty()) return Error(".tagged ASSET [TAG ...]");
    m_game->tags.assets.push_back({d.words[0], m_line, 0, std::vector<std::string>(d.words.begin() + 1, d.words.end())});
    return true;
  }

  // The key of a tagged asset: (kind << 24) | index, the kinds tried in the runner's order.
  bool AssetKey(const std::string& asset, uint32_t* key) {
    Game& g = *m_game;
    int kind, index;
    if (sscanf(asset.c_str(), "%d:%d", &kind, &index) == 2) return *key = ((uint32_t)kind << 24) | ((uint32_t)index & 0xFFFFFF), true;
    auto find = [&](auto& list, auto nameOf) {
      for (size_t i = 0; i < list.size(); ++i)
        if (nameOf(list[i]) == asset) return (int)i;
      return -1;
    };
    auto named = [](auto& x) { return x.name; };
    std::vector<std::pair<int, int>> tries = {
        {0, g.ObjectIndex(asset)}, {1, find(g.sprites, named)}, {2, find(g.sounds, named)},
        {4, find(g.backgrounds, named)}, {5, find(g.paths, named)}, {7, find(g.fonts, named)},
        {8, find(g.timelines, named)}, {6, find(g.scripts, [](auto& s) { return s.first; })},
        {3, g.RoomIndex(asset)}, {10, find(g.shaders, named)}};
    for (auto [k, i] : tries)
      if (i >= 0) return *key = ((uint32_t)k << 24) | (uint32_t)i, true;
    return false;
  }

  bool FontGlyphs(const std::string& spec, FontDef* f) {
    std::vector<std::string> rows;
    if (spec.find(':') != std::string::npos) {
      std::istringstream list(spec);
      std::string item;
      while (std::getline(list, item, ',')) {
        for (char& c : item)
          if (c == ':') c = ' ';
        rows.push_back(item);
      }
    } else {
      std::vector<uint8_t> bytes;
      if (!ReadFile(spec, &bytes)) return false;
      std::istringstream lines(std::string(bytes.begin(), bytes.end()));
      std::string line;
      while (std::getline(lines, line))
        if (line.find_first_not_of(" \t\r") != std::string::npos) rows.push_back(line);
    }
    for (const std::string& row : rows) {
      std::istringstream in(row);
      std::vector<int> v;
      std::string word;
      while (in >> word) {
        int n;
        if (!ToInt(word, &n)) return Error("bad number in a glyph: " + row);
        v.push_back(n);
      }
      if (v.size() < 7 || (v.size() - 7) % 2) return Error("a glyph is CODE X Y W H SHIFT OFFSET [OTHER AMOUNT ...]");
      FontGlyphDef g{v[0], v[1], v[2], v[3], v[4], v[5], v[6], {}};
      for (size_t i = 7; i < v.size(); i += 2) g.kerning.push_back({v[i], v[i + 1]});
      f->glyphs.push_back(g);
    }
    return true;
  }

  bool Finish(std::string* error) {
    Game& g = *m_game;
    if (!m_sawGame) return Fail(error, "the source must begin with .game");
    for (ObjectDef& o : g.objects) {
      if (!o.parentName.empty() && g.ObjectIndex(o.parentName) < 0) return Fail(error, "unknown parent " + o.parentName);
      for (auto& [slot, other] : o.collisionEvents) {
        int index = g.ObjectIndex(other);
        if (index < 0) return Fail(error, "unknown object " + other + " in a collision event");
        for (size_t i = 0; i < o.events.size(); ++i)
          if (i != slot && o.events[i].type == 4 && o.events[i].subtype == index)
            return Fail(error, "collision with " + other + " given twice");
        o.events[slot].subtype = index;
      }
    }
    std::set<int> ids;
    int nextId = 100000;
    for (RoomDef& r : g.rooms)
      for (InstanceDef& inst : r.instances) {
        m_line = inst.line;
        if (g.ObjectIndex(inst.object) < 0) return Fail(error, "unknown object " + inst.object);
        if (inst.id == 0) inst.id = ++nextId;
        if (!ids.insert(inst.id).second) return Fail(error, "instance id " + std::to_string(inst.id) + " used twice");
        nextId = std::max(nextId, inst.id);
      }
    // Layers without an id= take the next after every id given, in source order.
    int nextLayerId = 0;
    for (RoomDef& r : g.rooms)
      for (LayerDef& l : r.layers) nextLayerId = std::max(nextLayerId, l.id);
    for (RoomDef& r : g.rooms)
      for (LayerDef& l : r.layers)
        if (l.id == 0) l.id = ++nextLayerId;
    for (const std::string& room : g.order)
      if (g.RoomIndex(room) < 0) return Fail(error, "unknown room " + room + " in .order");
    for (TaggedAssetDef& a : g.tags.assets) {
      m_line = a.line;
      if (!AssetKey(a.asset, &a.key)) return Fail(error, "unknown asset " + a.asset + " in .tagged");
      for (const std::string& tag : a.tags)
        if (std::find(g.tags.names.begin(), g.tags.names.end(), tag) == g.tags.names.end()) g.tags.names.push_back(tag);
    }
    AsmNames names;
    names.internString = [&g](const std::string& s) { return g.Intern(s); };
    names.objectIndex = [&g](const std::string& n, int* index) { return (*index = g.ObjectIndex(n)) >= 0; };
    for (PendingCode& code : g.codes)
      if (!Assemble(code.lines, names, &code.unit, error)) return false;
    return true;
  }
};

// ------------------------------------------------------------------ writing

class Image {
 public:
  std::vector<uint8_t> b;
  std::vector<std::pair<size_t, int>> stringRefs;

  size_t Pos() const { return b.size(); }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back((uint8_t)(v >> (8 * i)));
  }
  void I32(int32_t v) { U32((uint32_t)v); }
  void F32(float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    U32(v);
  }
  void I16(int16_t v) {
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)((uint16_t)v >> 8));
  }
  void Bytes(const std::vector<uint8_t>& bytes) { b.insert(b.end(), bytes.begin(), bytes.end()); }
  void Align4() {
    while (b.size() % 4) b.push_back(0);
  }
  void Str(int index) {
    stringRefs.push_back({Pos(), index});
    U32(0);
  }
  void Patch(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = (uint8_t)(v >> (8 * i));
  }
  uint32_t Read(size_t at) const {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= (uint32_t)b[at + i] << (8 * i);
    return v;
  }
  size_t BeginChunk(const char* tag) {
    size_t start = Pos();
    b.insert(b.end(), tag, tag + 4);
    U32(0);
    return start;
  }
  void EndChunk(size_t start) {
    Align4();
    Patch(start + 4, (uint32_t)(Pos() - start - 8));
  }
  // A count and a table of entry offsets; returns the position of the first slot.
  size_t Table(size_t count) {
    U32((uint32_t)count);
    size_t slots = Pos();
    for (size_t i = 0; i < count; ++i) U32(0);
    return slots;
  }
  void SetSlot(size_t slots, size_t i) { Patch(slots + 4 * i, (uint32_t)Pos()); }
};

struct VarKey {
  std::string name;
  int kind, index;
  bool operator<(const VarKey& o) const { return std::tie(name, kind, index) < std::tie(o.name, o.kind, o.index); }
};

class Writer {
 public:
  Writer(Game* game, Damage damage) : m_g(*game), m_damage(damage) {}

  void Write(Output* out) {
    Game& g = m_g;
    if (m_damage == Damage::TextureBeforePages && g.textures.empty()) {
      g.textures.push_back({});
      g.pageItems.push_back({{0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 0}});
    }
    if (SpriteDamage()) {
      // A sprite of one frame for the knob to damage.
      if (g.pageItems.empty()) g.pageItems.push_back({{0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 0}});
      SpriteDef s;
      s.name = "__damaged";
      s.frames = {0};
      g.sprites.push_back(s);
    }
    if (PathDamage()) g.paths.push_back({"__damaged", 0, 0, 4, {{0, 0, 100}, {10, 0, 100}}});
    for (auto& code : g.codes) g.Intern(code.unit.name);
    m_img.b.insert(m_img.b.end(), {'F', 'O', 'R', 'M'});
    m_img.U32(0);
    Header();
    if (m_damage == Damage::UnknownTag) {
      size_t c = m_img.BeginChunk("ZZZZ");
      m_img.U32(0);
      m_img.EndChunk(c);
    }
    Scripts();
    CodeList("GLOB", g.globCodes);
    CodeList("GMEN", g.endCodes);
    if (g.options.given) Options();
    if (!g.extensions.empty()) Extensions();  // before FUNC, whose names may be its functions
    if (!g.curves.empty()) Curves();  // before the sprites and sequences, whose keys name curve slots
    if (!g.sprites.empty()) Sprites();
    if (!g.sequences.empty()) Sequences();  // after the scripts their events name, before the rooms that list them
    out->vectorPayloads = std::move(m_vectorPayloads);
    if (!g.backgrounds.empty()) Backgrounds();
    if (!g.fonts.empty()) Fonts();
    if (!g.shaders.empty()) Shaders();
    Objects();
    if (!g.timelines.empty()) TimeLines();
    if (!g.paths.empty()) Paths();
    Rooms();
    if (m_damage == Damage::TextureBeforePages) Textures();
    if (!g.pageItems.empty()) PageItems();
    PatchPageItemRefs();
    if (!g.embeddedImages.empty()) EmbeddedImages();
    if (!g.textureGroups.empty()) TextureGroups();
    if (!g.audioGroups.empty()) AudioGroups();
    if (!g.sounds.empty()) Sounds(out);
    if (g.lang.given) Languages();
    if (g.tags.given) Tags();
    Code();
    Variables();
    Functions();
    Strings();
    if (m_damage != Damage::TextureBeforePages && !g.textures.empty()) Textures();
    m_img.Patch(4, (uint32_t)(m_img.Pos() - 8));
    ApplyLateDamage();
    out->game = std::move(m_img.b);
    out->debug = DebugFile();
  }

 private:
  Game& m_g;
  Damage m_damage;
  Image m_img;
  std::vector<uint32_t> m_blobStart;  // absolute position of each code unit's bytecode
  size_t m_codeSlots = 0;
  size_t m_lastChunk = 0;
  std::vector<uint32_t> m_stringText;  // absolute position of each string's text
  std::vector<uint32_t> m_pageItemAt;  // absolute position of each page item
  std::vector<std::pair<std::string, std::vector<uint8_t>>> m_vectorPayloads;
  std::vector<std::pair<size_t, int>> m_spriteFrames;  // frame slot -> page item, patched after TPAG
  std::vector<std::pair<size_t, int>> m_backgroundPages;  // page slot -> page item, patched after TPAG
  std::vector<std::pair<size_t, int>> m_fontPages;        // page slot -> page item, patched after TPAG
  size_t m_spriteSlots = 0;
  size_t m_lastSpriteAt = 0;  // the last sprite entry, which the sprite knobs damage
  size_t m_pathSlots = 0;
  size_t m_extnSlots = 0, m_extnFileAt = 0, m_extnFunctionAt = 0;  // the first file and function written
  size_t m_lastPathAt = 0;  // the last path entry, which the path knobs damage

  bool PathDamage() const {
    return m_damage == Damage::PathOutsideFile || m_damage == Damage::PathPointsPastFile ||
           m_damage == Damage::PathWithoutName;
  }

  bool SpriteDamage() const {
    return m_damage == Damage::SpriteOutsideFile || m_damage == Damage::SpriteFramesPastChunk ||
           m_damage == Damage::SpriteUnknownPage;
  }

  size_t Begin(const char* tag) { return m_lastChunk = m_img.BeginChunk(tag); }

  void Header() {
    Game& g = m_g;
    size_t c = Begin(g.header.c_str());
    if (m_damage == Damage::ZeroLengthChunk) return;  // EndChunk not called: length stays 0
    Image& im = m_img;
    im.U32((g.debugger ? 0u : 1u) | (kBytecodeVersion << 8));  // debug byte 0: the debugger may start
    im.U32(0);
    im.Str(g.Intern("Default"));
    int lastId = 100000;
    for (auto& r : g.rooms)
      for (auto& inst : r.instances) lastId = std::max(lastId, inst.id);
    im.I32(lastId);
    im.I32(10000000);
    im.U32(0);  // game id
    for (int i = 0; i < 4; ++i) im.U32(0);
    im.Str(g.Intern(g.name));
    im.U32((uint32_t)g.format);
    for (int i = 0; i < 3; ++i) im.U32(0);
    std::vector<int> order;
    if (!g.orderGiven)
      for (size_t i = 0; i < g.rooms.size(); ++i) order.push_back((int)i);
    else
      for (auto& n : g.order) order.push_back(g.RoomIndex(n));
    // Unless given, the window has the first room's size, as the runner fits it on room entry.
    const RoomDef* first = order.empty() ? nullptr : &g.rooms[(size_t)order[0]];
    const bool fit = g.width <= 0 || g.height <= 0;
    if (m_damage == Damage::RoomOrderUnknown) order.insert(order.begin(), (int)g.rooms.size());
    im.I32(!fit ? g.width : first ? first->width : 800);
    im.I32(!fit ? g.height : first ? first->height : 480);
    im.U32((uint32_t)g.flags);
    for (int i = 18; i < 25; ++i) im.U32(0);
    im.Str(g.Intern(g.display));
    im.U32(0), im.U32(0);                    // words 26-27
    im.U32(0xFFFFFFFF), im.U32(0xFFFFFFFF);  // function-use mask
    im.U32((uint32_t)g.steamAppId);
    im.U32((uint32_t)g.debugPort);
    im.U32((uint32_t)order.size());
    for (int r : order) im.I32(r);
    for (int i = 0; i < 10; ++i) im.U32(0);
    im.F32((float)g.speed);
    im.EndChunk(c);
  }

  void Scripts() {
    size_t c = Begin("SCPT");
    size_t slots = m_img.Table(m_g.scripts.size());
    for (size_t i = 0; i < m_g.scripts.size(); ++i) {
      m_img.SetSlot(slots, i);
      m_img.Str(m_g.Intern(m_g.scripts[i].first));
      m_img.U32((uint32_t)m_g.scripts[i].second);
    }
    m_img.EndChunk(c);
  }

  void CodeList(const char* tag, const std::vector<int>& codes) {
    size_t c = Begin(tag);
    m_img.U32((uint32_t)codes.size());
    for (int code : codes) m_img.U32((uint32_t)code);
    m_img.EndChunk(c);
  }

  void Objects() {
    size_t c = Begin("OBJT");
    size_t slots = m_img.Table(m_g.objects.size());
    for (size_t i = 0; i < m_g.objects.size(); ++i) {
      const ObjectDef& o = m_g.objects[i];
      m_img.SetSlot(slots, i);
      Image& im = m_img;
      im.Str(m_g.Intern(o.name));
      im.I32(o.sprite), im.U32(o.visible), im.U32(o.solid), im.I32(o.depth), im.U32(o.persistent);
      im.I32(o.parentName.empty() ? -1 : m_g.ObjectIndex(o.parentName));
      im.I32(o.mask);
      im.U32((uint32_t)o.physics), im.U32((uint32_t)o.sensor), im.I32(o.shape);
      im.F32((float)o.density), im.F32((float)o.restitution), im.I32(o.group);
      im.F32((float)o.linearDamping), im.F32((float)o.angularDamping);
      im.U32((uint32_t)(o.points.size() / 2));
      im.F32((float)o.friction), im.U32((uint32_t)o.awake), im.U32((uint32_t)o.kinematic);
      for (double v : o.points) im.F32((float)v);
      EventTable(o);
    }
    m_img.EndChunk(c);
  }

  // An event entry: subtype, one action whose code index sits at offset 32.
  void EventEntry(int subtype, int code) {
    m_img.U32((uint32_t)subtype);
    m_img.U32(1);
    size_t actionSlot = m_img.Pos();
    m_img.U32(0);
    m_img.Patch(actionSlot, (uint32_t)m_img.Pos());
    for (int w = 0; w < 8; ++w) m_img.U32(0);  // action fields the runner does not read
    m_img.U32((uint32_t)code);
  }

  void TimeLines() {
    size_t c = Begin("TMLN");
    size_t slots = m_img.Table(m_g.timelines.size());
    for (size_t i = 0; i < m_g.timelines.size(); ++i) {
      const TimeLineDef& t = m_g.timelines[i];
      m_img.SetSlot(slots, i);
      m_img.Str(m_g.Intern(t.name));
      m_img.U32((uint32_t)t.moments.size());
      size_t pairs = m_img.Pos();
      for (size_t k = 0; k < t.moments.size(); ++k) m_img.I32(t.moments[k].time), m_img.U32(0);
      for (size_t k = 0; k < t.moments.size(); ++k) {
        m_img.Patch(pairs + 8 * k + 4, (uint32_t)m_img.Pos());
        EventEntry(0, t.moments[k].code);
      }
    }
    m_img.EndChunk(c);
  }

  void Paths() {
    size_t c = Begin("PATH");
    m_pathSlots = m_img.Table(m_g.paths.size());
    for (size_t i = 0; i < m_g.paths.size(); ++i) {
      const PathDef& p = m_g.paths[i];
      m_img.SetSlot(m_pathSlots, i);
      m_lastPathAt = m_img.Pos();
      m_img.Str(m_g.Intern(p.name));
      m_img.I32(p.kind), m_img.I32(p.closed), m_img.I32(p.precision);
      m_img.U32((uint32_t)p.points.size());
      for (auto& point : p.points) m_img.F32(point[0]), m_img.F32(point[1]), m_img.F32(point[2]);
    }
    m_img.EndChunk(c);
  }

  void Options() {
    const OptionsDef& o = m_g.options;
    size_t c = Begin("OPTN");
    Image& im = m_img;
    if (o.oldLayout) {
      uint32_t words[35] = {};
      words[2] = (uint32_t)o.audio, words[4] = (uint32_t)o.cursor, words[8] = (uint32_t)o.colour;
      words[32] = (uint32_t)o.abortOnError, words[33] = (uint32_t)o.unsetVariable;
      for (uint32_t w : words) im.U32(w);
    } else {
      uint64_t flags = ((uint64_t)(o.audio != 0) << 2) | ((uint64_t)(o.cursor != 0) << 4) |
                       ((uint64_t)(o.abortOnError != 0) << 21) | ((uint64_t)(o.unsetVariable != 0) << 22) |
                       ((uint64_t)(o.keepNames != 0) << 28);
      im.U32(0x80000000u), im.U32((uint32_t)o.version), im.U32((uint32_t)flags), im.U32((uint32_t)(flags >> 32));
      im.U32(0), im.U32((uint32_t)o.colour);
      for (int w = 6; w < 15; ++w) im.U32(0);
    }
    im.U32((uint32_t)o.constants.size());
    for (auto& [name, value] : o.constants) im.Str(m_g.Intern(name)), im.Str(m_g.Intern(value));
    im.EndChunk(c);
  }

  void EventTable(const ObjectDef& o) {
    constexpr int kTypes = 15;
    size_t typeSlots = m_img.Table(kTypes);
    for (int t = 0; t < kTypes; ++t) {
      std::vector<const EventDef*> events;
      for (const EventDef& e : o.events)
        if (e.type == t) events.push_back(&e);
      m_img.SetSlot(typeSlots, (size_t)t);
      size_t eventSlots = m_img.Table(events.size());
      for (size_t i = 0; i < events.size(); ++i) {
        m_img.SetSlot(eventSlots, i);
        EventEntry(events[i]->subtype, events[i]->code);
      }
    }
  }

  void Rooms() {
    size_t c = Begin("ROOM");
    size_t slots = m_img.Table(m_g.rooms.size());
    for (size_t i = 0; i < m_g.rooms.size(); ++i) {
      if (m_damage == Damage::RoomAtFileStart && i == 0) continue;  // the slot keeps its 0
      m_img.SetSlot(slots, i);
      Room(m_g.rooms[i]);
    }
    m_img.EndChunk(c);
  }

  void Room(const RoomDef& r) {
    Image& im = m_img;
    size_t entry = im.Pos();
    im.Str(m_g.Intern(r.name));
    im.U32(0);  // no caption
    im.I32(r.width), im.I32(r.height), im.I32(r.speed), im.U32(r.persistent);
    uint32_t flags = r.flags >= 0        ? (uint32_t)r.flags
                     : r.sequenceList    ? kRoomFlagSequences
                     : r.layers.empty()  ? 0
                                         : kRoomFlagLayers;
    im.U32(0xC0C0C0), im.U32(1), im.I32(r.code), im.U32(flags);
    for (int w = 0x28; w < 0x4C; w += 4) im.U32(w == 0x38 ? (uint32_t)r.physics : 0);
    im.F32((float)r.gravityX), im.F32((float)r.gravityY);
    im.F32((float)r.scale);  // metres per pixel
    im.U32(0), im.U32(0);
    // Eight background slots, eight view slots, the instances, no tiles.
    im.Patch(entry + 0x28, (uint32_t)im.Pos());
    size_t bg = im.Table(8);
    for (int k = 0; k < 8; ++k) {
      im.SetSlot(bg, k);
      im.U32(0), im.U32(0), im.I32(-1), im.I32(0), im.I32(0), im.U32(1), im.U32(1), im.I32(0), im.I32(0), im.U32(0);
    }
    im.Patch(entry + 0x2C, (uint32_t)im.Pos());
    size_t views = im.Table(8);
    for (int k = 0; k < 8; ++k) {
      im.SetSlot(views, k);
      im.U32(0);
      for (int v : {0, 0, r.width, r.height, 0, 0, r.width, r.height, 32, 32, -1, -1, -1}) im.I32(v);
    }
    im.Patch(entry + 0x30, (uint32_t)im.Pos());
    size_t insts = im.Table(r.instances.size());
    for (size_t k = 0; k < r.instances.size(); ++k) {
      const InstanceDef& inst = r.instances[k];
      im.SetSlot(insts, k);
      im.I32(inst.x), im.I32(inst.y), im.I32(m_g.ObjectIndex(inst.object)), im.I32(inst.id), im.I32(inst.code);
      im.F32(1), im.F32(1), im.F32(1), im.I32(0), im.U32(0xFFFFFFFF), im.F32(0), im.I32(inst.preCode);
    }
    im.Patch(entry + 0x34, (uint32_t)im.Pos());
    im.U32(0);
    if (!r.layers.empty()) {
      im.Patch(entry + 0x58, (uint32_t)im.Pos());
      Layers(r);
    }
    if (r.sequenceList) {
      im.Patch(entry + 0x5C, (uint32_t)im.Pos());
      im.I32((int32_t)r.sequences.size());
      for (int index : r.sequences) im.I32(index);
    }
  }

  void AssetList(const std::vector<LayerAssetDef>& assets, bool tiles) {
    Image& im = m_img;
    size_t slots = im.Table(assets.size());
    for (size_t k = 0; k < assets.size(); ++k) {
      const LayerAssetDef& a = assets[k];
      im.SetSlot(slots, k);
      if (tiles) {
        for (int v : {a.x, a.y, a.index, a.left, a.top, a.width, a.height, 0, 0}) im.I32(v);
        im.F32((float)a.xscale), im.F32((float)a.yscale), im.U32(a.colour);
        continue;
      }
      im.Str(m_g.Intern(a.name));
      im.I32(a.index), im.I32(a.x), im.I32(a.y), im.F32((float)a.xscale), im.F32((float)a.yscale), im.U32(a.colour);
      im.F32((float)a.speed), im.I32(a.speedType), im.F32((float)a.frame), im.F32((float)a.angle);
    }
  }

  void Layers(const RoomDef& r) {
    Image& im = m_img;
    size_t slots = im.Table(r.layers.size());
    for (size_t i = 0; i < r.layers.size(); ++i) {
      const LayerDef& l = r.layers[i];
      im.SetSlot(slots, i);
      size_t at = im.Pos();
      im.Str(m_g.Intern(l.name));
      im.I32(l.id), im.U32((uint32_t)l.type), im.I32(l.depth);
      im.F32((float)l.x), im.F32((float)l.y), im.F32((float)l.hspeed), im.F32((float)l.vspeed), im.U32(l.visible);
      if (l.type == 1) {
        im.U32(l.bgVisible), im.U32(l.foreground), im.I32(l.sprite), im.U32(l.htiled), im.U32(l.vtiled), im.U32(l.stretch);
        im.U32(l.colour), im.F32((float)l.index), im.F32((float)l.speed), im.I32(l.speedType);
      } else if (l.type == 2) {
        im.U32((uint32_t)l.instances.size());
        for (size_t k : l.instances) im.I32(r.instances[k].id);
      } else if (l.type == 3) {
        im.U32(0), im.U32(0), im.U32(0);
        const std::vector<LayerAssetDef>* lists[] = {&l.tiles, &l.sprites, &l.sequences};
        for (int k = 0; k < 3; ++k) {
          if (lists[k]->empty()) continue;
          im.Patch(at + 36 + 4 * (size_t)k, (uint32_t)im.Pos());
          AssetList(*lists[k], k == 0);
        }
      } else if (l.type == 4) {
        im.I32(l.tileset), im.I32(l.width), im.I32(l.height);
        uint64_t n = l.width > 0 && l.height > 0 ? (uint64_t)l.width * (uint64_t)l.height : 0;
        for (uint64_t k = 0; k < n; ++k) im.U32(k < l.cells.size() ? l.cells[k] : 0);
      }
    }
  }

  void Curves() {
    Image& im = m_img;
    size_t c = Begin("ACRV");
    im.U32(0);
    size_t slots = im.Table(m_g.curves.size());
    for (size_t i = 0; i < m_g.curves.size(); ++i) {
      im.SetSlot(slots, i);
      im.Str(m_g.Intern(m_g.curves[i].name));
      CurveBody(m_g.curves[i]);
    }
    m_img.EndChunk(c);
  }

  // A word the reader skips and one channel named "curve".
  void CurveBody(const CurveDef& curve) {
    Image& im = m_img;
    im.U32(0), im.I32(1);
    im.Str(m_g.Intern("curve"));
    im.I32(curve.type), im.I32(curve.iterations), im.I32((int32_t)(curve.points.size() / 2));
    for (size_t p = 0; p + 1 < curve.points.size(); p += 2)
      im.F32((float)curve.points[p]), im.F32((float)curve.points[p + 1]), im.F32(0), im.F32(0), im.F32(0), im.F32(0);
  }

  const CurveDef& CurveNamed(const std::string& name) const {
    for (const CurveDef& c : m_g.curves)
      if (c.name == name) return c;
    return m_g.curves.front();  // the reader checked every name
  }

  void Sequences() {
    Image& im = m_img;
    size_t c = Begin("SEQN");
    im.U32(0);
    size_t slots = im.Table(m_g.sequences.size());
    for (size_t i = 0; i < m_g.sequences.size(); ++i) {
      im.SetSlot(slots, i);
      WriteSequence(m_g.sequences[i]);
    }
    im.EndChunk(c);
  }

  void WriteSequence(const SequenceDef& q) {
    Image& im = m_img;
    OptionalStr(q.name);
    im.I32(q.loop), im.F32((float)q.speed), im.I32(q.speedType), im.F32((float)q.length);
    im.I32(q.originX), im.I32(q.originY), im.F32((float)q.volume);
    EventKeyframes(q.messages, true);
    // The reader puts each track at the front of the list: written last to first, they list
    // in source order.
    im.I32((int32_t)q.tracks.size());
    for (auto t = q.tracks.rbegin(); t != q.tracks.rend(); ++t) WriteTrack(*t);
    im.I32((int32_t)q.events.size());
    for (const auto& [index, function] : q.events) im.I32(index), OptionalStr(function);
    EventKeyframes(q.moments, false);
  }

  void KeyframeHeader(const SeqKeyframeDef& k) {
    m_img.F32((float)k.frame), m_img.F32((float)k.length), m_img.I32(k.stretch), m_img.I32(k.disabled);
    m_img.I32((int32_t)k.channels.size());
  }

  void EventKeyframes(const std::vector<SeqKeyframeDef>& keyframes, bool messages) {
    Image& im = m_img;
    im.I32((int32_t)keyframes.size());
    for (const SeqKeyframeDef& k : keyframes) {
      KeyframeHeader(k);
      for (const SeqKeyDef& key : k.channels) {
        im.I32(key.channel);
        if (messages) {
          im.I32((int32_t)key.texts.size());
          for (const std::string& text : key.texts) OptionalStr(text);
        } else {
          im.U32(0);
          OptionalStr(key.texts.empty() ? "" : key.texts[0]);
        }
      }
    }
  }

  static bool HasKeyBlock(const std::string& className) {
    for (const char* none : {"ClipMaskTrack", "ClipMask_Mask", "ClipMask_Subject", "GroupTrack"})
      if (className == none) return false;
    return true;
  }

  void WriteTrack(const SeqTrackDef& t) {
    Image& im = m_img;
    im.Str(m_g.Intern(t.prefix + t.className));
    OptionalStr(t.name);
    im.I32(t.param), im.I32(t.traits), im.I32(t.once);
    im.I32((t.link >= 0 ? 1 : 0) + (t.invisible ? 1 : 0) + (t.disabled ? 1 : 0));
    im.I32((int32_t)t.curves.size()), im.I32((int32_t)t.subs.size());
    if (t.link >= 0) im.I32(0), im.I32(t.link);
    if (t.invisible) im.I32(1);
    if (t.disabled) im.I32(2);
    for (const std::string& curve : t.curves) {
      im.Str(m_g.Intern("VLAnimCurve"));
      CurveBody(CurveNamed(curve));
    }
    for (auto sub = t.subs.rbegin(); sub != t.subs.rend(); ++sub) WriteTrack(*sub);
    if (!HasKeyBlock(t.className)) return;
    im.Align4();
    const bool curveKeys = t.className == "RealTrack" || t.className == "ColourTrack";
    if (curveKeys) im.I32(t.interpolation);
    im.I32((int32_t)t.keys.size());
    for (const SeqKeyframeDef& k : t.keys) {
      KeyframeHeader(k);
      for (const SeqKeyDef& key : k.channels) {
        im.I32(key.channel);
        if (t.className == "StringTrack") {
          OptionalStr(key.texts.empty() ? "" : key.texts[0]);
          continue;
        }
        for (int32_t w : key.words) im.I32(w);
        if (curveKeys && !key.embed.empty()) CurveBody(CurveNamed(key.embed));
      }
    }
  }

  // Legacy entries keep their frame count in the header; versioned ones (and legacy ones of
  // no frames) carry a count word in new-format files, and no frames at all in old ones.
  void Sprites() {
    Image& im = m_img;
    size_t c = Begin("SPRT");
    m_spriteSlots = im.Table(m_g.sprites.size());
    bool newFormat = m_g.format > 1;
    for (size_t i = 0; i < m_g.sprites.size(); ++i) {
      const SpriteDef& s = m_g.sprites[i];
      if (s.empty) continue;
      im.SetSlot(m_spriteSlots, i);
      m_lastSpriteAt = im.Pos();
      im.Str(m_g.Intern(s.name));
      im.I32(s.width), im.I32(s.height), im.I32(s.left), im.I32(s.right), im.I32(s.bottom), im.I32(s.top);
      im.U32(1), im.U32(0), im.U32(1), im.I32(s.bboxMode), im.I32(s.collision), im.I32(s.originX), im.I32(s.originY);
      bool legacy = s.version < 0;
      size_t sequenceSlot = 0, nineSliceSlot = 0;
      im.I32(legacy ? (int32_t)s.frames.size() : -1);
      if (!legacy) {
        im.I32(s.version), im.I32(s.kind);
        if (newFormat) {
          im.F32((float)s.speed), im.I32(s.speedType);
          if (s.version >= 2) sequenceSlot = im.Pos(), im.U32(0);
          if (s.version >= 3) nineSliceSlot = im.Pos(), im.U32(0);
        }
      }
      int kind = legacy ? 0 : s.kind;
      if (kind == 1) {
        im.I32(s.vector.version);
        if (s.vector.version >= 8) {
          im.U32((uint32_t)s.vector.pages.size());
          for (int p : s.vector.pages) m_spriteFrames.push_back({im.Pos(), p}), im.U32(0);
        }
        std::vector<uint8_t> payload = VectorPayload_Write(s.vector);
        im.Bytes(payload);
        m_vectorPayloads.push_back({s.name, std::move(payload)});
      } else if (kind == 2) {
        im.U32((uint32_t)s.skeletalVersion);
        if (s.skeletalPayload) WriteSkeletalPayload(s);
      } else if (kind == 0) {
        bool countWord = newFormat && (!legacy || s.frames.empty());
        if (countWord) im.U32((uint32_t)s.frames.size());
        if (newFormat || legacy)
          for (int f : s.frames) m_spriteFrames.push_back({im.Pos(), f}), im.U32(0);
        WriteMasks(s);
      }
      im.Align4();
      if (sequenceSlot && !s.sequenceOrigin.empty()) {
        im.Patch(sequenceSlot, (uint32_t)im.Pos());
        WriteEmbeddedSequence(s);
      }
      if (nineSliceSlot && !s.nineSlice.empty()) {
        im.Patch(nineSliceSlot, (uint32_t)im.Pos());
        for (int word : s.nineSlice) im.I32(word);
      }
    }
    im.EndChunk(c);
  }

  // The lengths and page words of the layout, the scrambled texts, then the page images: one
  // after its size in the header (versions 0 and 1), or records of size, length and bytes.
  void WriteSkeletalPayload(const SpriteDef& s) {
    Image& im = m_img;
    // A page that is no PNG is given the size 0 x 0.
    auto size = [](const std::vector<uint8_t>& p, bool height) {
      int w = 0, h = 0;
      PngHeader(p, &w, &h);
      return (uint32_t)(height ? h : w);
    };
    im.U32((uint32_t)s.skeletonJson.size()), im.U32((uint32_t)s.skeletonAtlas.size());
    const bool onePage = s.skeletalVersion <= 1;
    if (onePage) {
      const std::vector<uint8_t>& page = s.skeletonPages[0];
      im.U32((uint32_t)page.size()), im.U32(size(page, false)), im.U32(size(page, true));
    } else {
      im.U32((uint32_t)s.skeletonPages.size());
    }
    for (const std::vector<uint8_t>* text : {&s.skeletonJson, &s.skeletonAtlas}) {
      std::vector<uint8_t> scrambled(text->size());
      SpineText_Scramble(text->data(), scrambled.data(), text->size());
      im.Bytes(scrambled);
    }
    for (const std::vector<uint8_t>& page : s.skeletonPages) {
      if (!onePage) im.U32(size(page, false)), im.U32(size(page, true)), im.U32((uint32_t)page.size());
      im.Bytes(page);
    }
  }

  // A word the reader skips, then a sequence entry with the sprite's name and no tracks.
  void WriteEmbeddedSequence(const SpriteDef& s) {
    Image& im = m_img;
    im.U32(0);
    im.Str(m_g.Intern(s.name));
    im.I32(0), im.F32(1.0f), im.I32(1), im.F32((float)s.frames.size());  // loop, speed, speed type, length
    im.I32(s.sequenceOrigin[0]), im.I32(s.sequenceOrigin[1]), im.F32(1.0f);
    for (int k = 0; k < 4; ++k) im.I32(0);  // no messages, tracks, event functions or moments
  }

  void WriteMasks(const SpriteDef& s) {
    size_t rowBytes = ((size_t)s.width + 7) / 8;
    std::vector<uint8_t> mask(rowBytes * (size_t)s.height);
    for (auto [x, y] : s.maskPixels) mask[(size_t)y * rowBytes + (size_t)x / 8] |= (uint8_t)(0x80 >> (x & 7));
    m_img.U32((uint32_t)s.masks);
    for (int m = 0; m < s.masks; ++m) m_img.Bytes(mask);
  }

  void PatchPageItemRefs() {
    for (const auto& list : {m_spriteFrames, m_backgroundPages, m_fontPages})
      for (auto [at, item] : list)
        m_img.Patch(at, item >= 0 && (size_t)item < m_pageItemAt.size() ? m_pageItemAt[(size_t)item] : 0);
  }

  void Backgrounds() {
    Image& im = m_img;
    size_t c = Begin("BGND");
    size_t slots = im.Table(m_g.backgrounds.size());
    for (size_t i = 0; i < m_g.backgrounds.size(); ++i) {
      const BackgroundDef& b = m_g.backgrounds[i];
      if (b.empty) continue;
      im.SetSlot(slots, i);
      im.Str(m_g.Intern(b.name));
      im.U32((uint32_t)b.transparent), im.U32((uint32_t)b.smooth), im.U32((uint32_t)b.preload);
      m_backgroundPages.push_back({im.Pos(), b.pageItem});
      im.U32(0);
      im.I32(b.tileSetVersion);
      if (m_g.format < 2 && b.tileSetVersion < 2) continue;
      for (int v : {b.tileWidth, b.tileHeight, b.borderX, b.borderY, b.columns, b.framesPerTile})
        im.I32(v);
      im.U32((uint32_t)(b.tileIds.size() / (size_t)b.framesPerTile));
      im.U32(0);  // not read
      im.U32((uint32_t)b.frameTime), im.U32((uint32_t)((unsigned long long)b.frameTime >> 32));
      for (int id : b.tileIds) im.I32(id);
    }
    im.EndChunk(c);
  }

  // Each entry: its twelve words and glyph offsets, then the glyphs with their kerning pairs.
  void Fonts() {
    Image& im = m_img;
    size_t c = Begin("FONT");
    size_t slots = im.Table(m_g.fonts.size());
    for (size_t i = 0; i < m_g.fonts.size(); ++i) {
      const FontDef& f = m_g.fonts[i];
      if (f.empty) continue;
      im.SetSlot(slots, i);
      im.Str(m_g.Intern(f.name));
      im.Str(m_g.Intern(f.display));
      im.U32(f.sizeWord), im.I32(f.bold), im.I32(f.italic);
      uint32_t styles = ((uint32_t)f.first & 0xFFFF) | ((uint32_t)f.charset & 0xFF) << 16;
      if (f.antialias) styles |= (uint32_t)(f.antialias + 1) << 24;
      im.U32(styles), im.I32(f.last);
      m_fontPages.push_back({im.Pos(), f.pageItem});
      im.U32(0);
      im.F32(f.scaleX), im.F32(f.scaleY), im.I32(f.ascender);
      im.U32((uint32_t)f.glyphs.size());
      size_t glyphSlots = im.Pos();
      for (size_t k = 0; k < f.glyphs.size(); ++k) im.U32(0);
      for (size_t k = 0; k < f.glyphs.size(); ++k) {
        const FontGlyphDef& g = f.glyphs[k];
        im.Patch(glyphSlots + 4 * k, (uint32_t)im.Pos());
        for (int v : {g.code, g.x, g.y, g.w, g.h, g.shift, g.offset, (int)g.kerning.size()}) im.I16((int16_t)v);
        for (auto [other, amount] : g.kerning) im.I16((int16_t)other), im.I16((int16_t)amount);
      }
      im.Align4();
    }
    im.EndChunk(c);
  }

  // A string reference, 0 for an empty text.
  void OptionalStr(const std::string& text) {
    if (text.empty())
      m_img.U32(0);
    else
      m_img.Str(m_g.Intern(text));
  }

  // The package table; a package: name, two more texts, its file table; a file: its name, the
  // final and init names, its kind and function table; a function: name, id, kind, return
  // kind, external name, argument count and kinds.
  void Extensions() {
    size_t c = Begin("EXTN");
    m_extnSlots = m_img.Table(m_g.extensions.size());
    for (size_t i = 0; i < m_g.extensions.size(); ++i) {
      const ExtPackageDef& p = m_g.extensions[i];
      if (p.empty) continue;
      m_img.SetSlot(m_extnSlots, i);
      OptionalStr(p.name), OptionalStr(p.second), OptionalStr(p.third);
      size_t files = m_img.Table(p.files.size());
      for (size_t k = 0; k < p.files.size(); ++k) {
        const ExtFileDef& f = p.files[k];
        if (f.empty) continue;
        m_img.SetSlot(files, k);
        if (!m_extnFileAt) m_extnFileAt = m_img.Pos();
        OptionalStr(f.name), OptionalStr(f.final), OptionalStr(f.init);
        m_img.I32(f.kind);
        size_t functions = m_img.Table(f.functions.size());
        for (size_t n = 0; n < f.functions.size(); ++n) {
          const ExtFunctionDef& fn = f.functions[n];
          m_img.SetSlot(functions, n);
          if (!m_extnFunctionAt) m_extnFunctionAt = m_img.Pos();
          OptionalStr(fn.name);
          m_img.I32(fn.id), m_img.I32(fn.kind), m_img.I32(fn.returnKind);
          OptionalStr(fn.external);
          m_img.U32((uint32_t)fn.args.size());
          for (int kind : fn.args) m_img.I32(kind);
        }
      }
    }
    m_img.EndChunk(c);
  }

  // An EXTN chunk appended at the end of the file, which the reader takes in place of the
  // first: one package whose name runs to the end of the file without a terminating zero.
  void AppendUnterminatedExtension() {
    size_t c = m_img.BeginChunk("EXTN");
    m_img.U32(1);
    m_img.U32((uint32_t)m_img.Pos() + 4);
    size_t name = m_img.Pos();
    m_img.U32(0);
    for (int k = 0; k < 3; ++k) m_img.U32(0);  // second and third texts, no files
    m_img.Patch(name, (uint32_t)m_img.Pos());
    for (char ch : std::string("abcd")) m_img.b.push_back((uint8_t)ch);
    m_img.EndChunk(c);
    m_img.Patch(4, (uint32_t)(m_img.Pos() - 8));
  }

  // Each entry: name, kind, eight text offsets (3 the vertex, 4 the fragment text), the
  // attribute count and names; no extension block.
  void Shaders() {
    Image& im = m_img;
    size_t c = Begin("SHDR");
    size_t slots = im.Table(m_g.shaders.size());
    for (size_t i = 0; i < m_g.shaders.size(); ++i) {
      const ShaderDef& sh = m_g.shaders[i];
      if (sh.empty) continue;
      im.SetSlot(slots, i);
      im.Str(m_g.Intern(sh.name));
      im.I32(sh.kind);
      for (int t = 1; t <= 8; ++t) {
        const std::string& text = t == 3 ? sh.vertex : sh.fragment;
        if ((t == 3 || t == 4) && !text.empty())
          im.Str(m_g.Intern(text));
        else
          im.U32(0);
      }
      im.U32((uint32_t)sh.attributes.size());
      for (const std::string& a : sh.attributes) im.Str(m_g.Intern(a));
    }
    im.EndChunk(c);
  }

  // Word 0 (not read), the language and entry counts, the keys, then per language its name,
  // region and texts.
  void Languages() {
    const LangDef& lang = m_g.lang;
    size_t c = Begin("LANG");
    m_img.U32(1);
    m_img.U32((uint32_t)lang.languages.size()), m_img.U32((uint32_t)lang.keys.size());
    for (const std::string& key : lang.keys) m_img.Str(m_g.Intern(key));
    for (const LanguageDef& l : lang.languages) {
      m_img.Str(m_g.Intern(l.name)), m_img.Str(m_g.Intern(l.region));
      for (const std::string& text : l.texts) m_img.Str(m_g.Intern(text));
    }
    m_img.EndChunk(c);
  }

  // The version, the tag names, then the table of asset entries (key, count, tag names); a
  // tag names the same string in both lists.
  void Tags() {
    const TagsDef& tags = m_g.tags;
    size_t c = Begin("TAGS");
    m_img.U32((uint32_t)tags.version);
    m_img.U32((uint32_t)tags.names.size());
    for (const std::string& name : tags.names) m_img.Str(m_g.Intern(name));
    size_t slots = m_img.Table(tags.assets.size());
    for (size_t i = 0; i < tags.assets.size(); ++i) {
      const TaggedAssetDef& a = tags.assets[i];
      m_img.SetSlot(slots, i);
      m_img.U32(a.key), m_img.U32((uint32_t)a.tags.size());
      for (const std::string& tag : a.tags) m_img.Str(m_g.Intern(tag));
    }
    m_img.EndChunk(c);
  }

  void PageItems() {
    size_t c = Begin("TPAG");
    size_t slots = m_img.Table(m_g.pageItems.size());
    for (size_t i = 0; i < m_g.pageItems.size(); ++i) {
      m_img.SetSlot(slots, i);
      m_pageItemAt.push_back((uint32_t)m_img.Pos());
      for (int16_t f : m_g.pageItems[i].f) m_img.I16(f);
      m_img.Align4();
    }
    m_img.EndChunk(c);
  }

  void EmbeddedImages() {
    size_t c = Begin("EMBI");
    m_img.U32(1);
    m_img.U32((uint32_t)m_g.embeddedImages.size());
    for (const EmbeddedImageDef& image : m_g.embeddedImages) {
      m_img.Str(m_g.Intern(image.name));
      bool known = image.pageItem >= 0 && (size_t)image.pageItem < m_pageItemAt.size();
      m_img.U32(known ? m_pageItemAt[(size_t)image.pageItem] : 0);
    }
    m_img.EndChunk(c);
  }

  void AudioGroups() {
    size_t c = Begin("AGRP");
    size_t slots = m_img.Table(m_g.audioGroups.size());
    for (size_t i = 0; i < m_g.audioGroups.size(); ++i) {
      m_img.SetSlot(slots, i);
      m_img.Str(m_g.Intern(m_g.audioGroups[i]));
    }
    m_img.EndChunk(c);
  }

  // SOND entries of 36 bytes, then AUDO with the default group's bytes; every other group's
  // bytes go to "audiogroup<n>.dat", whose AUDO offsets count from the start of that file. A
  // sound's audio index is its place in its group's table. A sound streamed from a file (kind
  // 100) has an empty entry, and its file is written beside the game under its file name.
  void Sounds(Output* out) {
    size_t c = Begin("SOND");
    size_t slots = m_img.Table(m_g.sounds.size());
    std::map<int, std::vector<const SoundDef*>> groups;
    for (size_t i = 0; i < m_g.sounds.size(); ++i) {
      const SoundDef& s = m_g.sounds[i];
      std::vector<const SoundDef*>& entries = groups[s.group];
      m_img.SetSlot(slots, i);
      m_img.Str(m_g.Intern(s.name));
      m_img.I32(s.kind);
      m_img.U32(0);
      m_img.Str(m_g.Intern(s.file));
      m_img.U32(0);
      m_img.F32(s.volume);
      m_img.U32(0);
      m_img.I32(s.group);
      m_img.I32((int32_t)entries.size());
      entries.push_back(&s);
      if (s.kind == kKindStreamed) out->files.push_back({Lowered(s.file), s.data});
    }
    m_img.EndChunk(c);
    c = Begin("AUDO");
    AudioEntries(&m_img, groups[0]);
    m_img.EndChunk(c);
    for (const auto& [group, entries] : groups) {
      if (group == 0) continue;
      Image file;
      file.b = {'F', 'O', 'R', 'M'};
      file.U32(0);
      size_t chunk = file.BeginChunk("AUDO");
      AudioEntries(&file, entries);
      file.EndChunk(chunk);
      file.Patch(4, (uint32_t)(file.Pos() - 8));
      out->files.push_back({"audiogroup" + std::to_string(group) + ".dat", std::move(file.b)});
    }
  }

  static constexpr int kKindStreamed = 100;

  static std::string Lowered(std::string name) {
    for (char& ch : name) ch = (char)tolower((unsigned char)ch);
    return name;
  }

  // An AUDO body: the table, then each entry's length and bytes (none for a streamed sound).
  static void AudioEntries(Image* img, const std::vector<const SoundDef*>& entries) {
    size_t slots = img->Table(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i]->kind == kKindStreamed) continue;
      img->Align4();
      img->SetSlot(slots, i);
      img->U32((uint32_t)entries[i]->data.size());
      img->Bytes(entries[i]->data);
    }
  }

  // Each group: its name and the offsets of its five lists, then the lists.
  void TextureGroups() {
    size_t c = Begin("TGIN");
    m_img.I32(1);
    size_t slots = m_img.Table(m_g.textureGroups.size());
    for (size_t i = 0; i < m_g.textureGroups.size(); ++i) {
      const TextureGroupDef& group = m_g.textureGroups[i];
      m_img.SetSlot(slots, i);
      m_img.Str(m_g.Intern(group.name));
      size_t listSlots = m_img.Pos();
      for (int k = 0; k < 5; ++k) m_img.U32(0);
      for (int k = 0; k < 5; ++k) {
        m_img.Patch(listSlots + 4 * k, (uint32_t)m_img.Pos());
        m_img.I32((int32_t)group.lists[k].size());
        for (int v : group.lists[k]) m_img.I32(v);
      }
    }
    m_img.EndChunk(c);
  }

  void Textures() {
    size_t c = Begin("TXTR");
    size_t slots = m_img.Table(m_g.textures.size());
    std::vector<size_t> dataSlots;
    for (size_t i = 0; i < m_g.textures.size(); ++i) {
      m_img.SetSlot(slots, i);
      m_img.U32(0);
      if (m_g.format > 1) m_img.U32(0);
      dataSlots.push_back(m_img.Pos());
      m_img.U32(0);
    }
    for (size_t i = 0; i < m_g.textures.size(); ++i) {
      if (m_g.textures[i].png.empty()) continue;
      m_img.Align4();
      m_img.Patch(dataSlots[i], (uint32_t)m_img.Pos());
      m_img.Bytes(m_g.textures[i].png);
    }
    m_img.EndChunk(c);
  }

  // Bytecode first, then the 20-byte entries that point back at it.
  void Code() {
    size_t c = Begin("CODE");
    m_codeSlots = m_img.Table(m_g.codes.size());
    for (auto& code : m_g.codes) {
      m_img.Align4();
      m_blobStart.push_back((uint32_t)m_img.Pos());
      m_img.Bytes(code.unit.bytes);
    }
    for (size_t i = 0; i < m_g.codes.size(); ++i) {
      const CodeUnit& u = m_g.codes[i].unit;
      m_img.SetSlot(m_codeSlots, i);
      m_img.Str(m_g.Intern(u.name));
      m_img.U32((uint32_t)u.bytes.size());
      m_img.b.push_back((uint8_t)u.locals), m_img.b.push_back((uint8_t)(u.locals >> 8));
      m_img.b.push_back((uint8_t)u.args), m_img.b.push_back((uint8_t)((u.args >> 8) & 0x1F));
      m_img.I32((int32_t)((int64_t)m_blobStart[i] - (int64_t)(m_img.Pos())));
      m_img.U32(u.startOffset);
    }
    m_img.EndChunk(c);
  }

  void Variables() {
    size_t c = Begin("VARI");
    std::map<VarKey, std::vector<uint32_t>> uses;  // -> absolute instruction positions
    std::vector<VarKey> order;
    std::map<std::string, int> named;  // one index space for instance and global names
    int maxLocals = 0;
    for (size_t ci = 0; ci < m_g.codes.size(); ++ci) {
      const CodeUnit& u = m_g.codes[ci].unit;
      maxLocals = std::max(maxLocals, u.locals);
      for (const VarUse& use : u.varUses) {
        int index = use.kind == kVarBuiltin ? -6 : use.kind == kVarLocal ? use.localIndex : 0;
        if (use.kind == kVarInstance || use.kind == kVarGlobal) {
          if (!named.count(use.name)) named[use.name] = (int)named.size();
          index = named[use.name];
        }
        VarKey key{use.name, use.kind, index};
        if (!uses.count(key)) order.push_back(key);
        uses[key].push_back(m_blobStart[ci] + use.instructionPos);
      }
    }
    if (m_damage == Damage::ShortVariables) {
      for (int i = 0; i < 4; ++i) m_img.U32(0);
      m_img.EndChunk(c);
      return;
    }
    m_img.U32((uint32_t)named.size()), m_img.U32((uint32_t)named.size()), m_img.U32((uint32_t)maxLocals);
    for (const VarKey& key : order) {
      const std::vector<uint32_t>& at = uses[key];
      m_img.Str(m_g.Intern(key.name));
      m_img.I32(key.kind), m_img.I32(key.index), m_img.U32((uint32_t)at.size()), m_img.U32(at[0]);
      for (size_t k = 0; k < at.size(); ++k) {
        uint32_t distance = k + 1 < at.size() ? at[k + 1] - at[k] : 0;
        uint32_t word = m_img.Read(at[k] + 4);
        m_img.Patch(at[k] + 4, (word & 0xF0000000u) | (distance & 0x0FFFFFFFu));
      }
    }
    for (int i = 0; i < 5; ++i) m_img.U32(0);  // a zero name ends the list
    m_img.EndChunk(c);
  }

  void Functions() {
    size_t c = Begin("FUNC");
    std::map<std::string, std::vector<uint32_t>> uses;
    std::vector<std::string> order;
    for (size_t ci = 0; ci < m_g.codes.size(); ++ci)
      for (const FuncUse& use : m_g.codes[ci].unit.funcUses) {
        if (!uses.count(use.name)) order.push_back(use.name);
        uses[use.name].push_back(m_blobStart[ci] + use.operandPos);
      }
    if (m_damage == Damage::UnknownFunction && order.empty()) order.push_back(""), uses[""];
    m_img.U32((uint32_t)order.size());
    for (size_t i = 0; i < order.size(); ++i) {
      const std::vector<uint32_t>& at = uses[order[i]];
      bool damaged = m_damage == Damage::UnknownFunction && i == 0;
      m_img.Str(m_g.Intern(damaged ? "__no_such_function__" : order[i]));
      m_img.U32((uint32_t)at.size());
      m_img.U32(at.empty() ? 0 : at[0]);
      for (size_t k = 0; k < at.size(); ++k)
        m_img.Patch(at[k], k + 1 < at.size() ? at[k + 1] - at[k] : 0);
    }
    m_img.U32((uint32_t)m_g.codes.size());
    for (const auto& code : m_g.codes) {
      const CodeUnit& u = code.unit;
      m_img.U32((uint32_t)u.localNames.size());
      m_img.Str(m_g.Intern(u.name));
      for (size_t k = 0; k < u.localNames.size(); ++k) {
        m_img.U32((uint32_t)k);
        m_img.Str(m_g.Intern(u.localNames[k]));
      }
    }
    m_img.EndChunk(c);
  }

  void Strings() {
    size_t c = Begin("STRG");
    size_t slots = m_img.Table(m_g.strings.size());
    for (size_t i = 0; i < m_g.strings.size(); ++i) {
      m_img.Align4();
      m_img.SetSlot(slots, i);
      m_img.U32((uint32_t)m_g.strings[i].size());
      m_stringText.push_back((uint32_t)m_img.Pos());
      m_img.b.insert(m_img.b.end(), m_g.strings[i].begin(), m_g.strings[i].end());
      m_img.b.push_back(0);
    }
    m_img.EndChunk(c);
    for (auto& [pos, index] : m_img.stringRefs) m_img.Patch(pos, m_stringText[(size_t)index]);
  }

  void ApplyLateDamage() {
    Image& im = m_img;
    switch (m_damage) {
      case Damage::ExtnOffsetPastFile: im.Patch(m_extnSlots, (uint32_t)im.Pos() + 64); break;
      case Damage::ExtnStringUnterminated: AppendUnterminatedExtension(); break;
      case Damage::ExtnHugeFunctionId: im.Patch(m_extnFunctionAt + 4, 0x80000000u); break;
      case Damage::ExtnCountPastChunk: im.Patch(m_extnFileAt + 16, 0x10000000u); break;
      case Damage::ContainerLength: im.Patch(4, im.Read(4) + 1); break;
      case Damage::TruncatedChunk: im.Patch(m_lastChunk + 4, im.Read(m_lastChunk + 4) + 16); break;
      case Damage::OffsetOutOfRange: im.Patch(m_codeSlots, (uint32_t)im.Pos() + 64); break;
      case Damage::SpriteOutsideFile: im.Patch(m_spriteSlots + 4 * (m_g.sprites.size() - 1), (uint32_t)im.Pos() + 64); break;
      case Damage::SpriteFramesPastChunk: im.Patch(m_lastSpriteAt + 56, 0x10000000); break;
      case Damage::SpriteUnknownPage: im.Patch(m_lastSpriteAt + 60, (uint32_t)m_lastSpriteAt); break;
      case Damage::PathOutsideFile: im.Patch(m_pathSlots + 4 * (m_g.paths.size() - 1), (uint32_t)im.Pos() + 64); break;
      case Damage::PathPointsPastFile: im.Patch(m_lastPathAt + 16, 0x10000000); break;
      case Damage::PathWithoutName: im.Patch(m_lastPathAt, 0); break;
      default: break;
    }
  }

  // Line positions, placed-instance creation code and every code unit's source text.
  std::vector<uint8_t> DebugFile() {
    Image d;
    d.b.insert(d.b.end(), {'F', 'O', 'R', 'M'});
    d.U32(0);
    std::vector<std::string> texts;
    auto text = [&](const std::string& s) {
      texts.push_back(s);
      d.stringRefs.push_back({d.Pos(), (int)texts.size() - 1});
      d.U32(0);
    };
    size_t n = m_g.codes.size();
    size_t c = d.BeginChunk("DBGI");
    d.U32((uint32_t)n);
    for (size_t i = 0; i < n; ++i) d.I32((int32_t)i);
    size_t slots = d.Table(n);
    for (size_t i = 0; i < n; ++i) {
      d.SetSlot(slots, i);
      const auto& positions = m_g.codes[i].unit.positions;
      d.U32((uint32_t)positions.size() * 2);
      for (auto& [code, source] : positions) d.U32(code), d.U32(source);
    }
    d.EndChunk(c);
    std::vector<int> instanceCodes;
    for (auto& r : m_g.rooms)
      for (auto& inst : r.instances)
        if (inst.code >= 0) instanceCodes.push_back(inst.code);
    for (const char* tag : {"INST", "SCPT"}) {
      bool inst = tag[0] == 'I';
      size_t count = inst ? instanceCodes.size() : n;
      c = d.BeginChunk(tag);
      size_t table = d.Table(count);
      for (size_t i = 0; i < count; ++i) {
        d.SetSlot(table, i);
        text(m_g.codes[inst ? (size_t)instanceCodes[i] : i].unit.source);
      }
      d.EndChunk(c);
    }
    c = d.BeginChunk("STRG");  // the texts, in a chunk of their own that the runner skips
    for (auto& [pos, index] : d.stringRefs) {
      d.Align4();
      d.U32((uint32_t)texts[(size_t)index].size());
      d.Patch(pos, (uint32_t)d.Pos());
      d.b.insert(d.b.end(), texts[(size_t)index].begin(), texts[(size_t)index].end());
      d.b.push_back(0);
    }
    d.EndChunk(c);
    d.Patch(4, (uint32_t)(d.Pos() - 8));
    return d.b;
  }
};

}  // namespace

bool Build(const std::string& source, const std::string& baseDir, Damage damage, Output* out, std::string* error) {
  Game game;
  Reader reader(&game, baseDir);
  if (!reader.Read(source, error)) return false;
  if (game.rooms.empty()) {
    *error = "the game has no room";
    return false;
  }
  Writer writer(&game, damage);
  writer.Write(out);
  return true;
}

bool ParseDamage(const std::string& name, Damage* out) {
  static const std::map<std::string, Damage> kNames = {
      {"none", Damage::None},
      {"container-length", Damage::ContainerLength},
      {"unknown-tag", Damage::UnknownTag},
      {"zero-length-chunk", Damage::ZeroLengthChunk},
      {"truncated-chunk", Damage::TruncatedChunk},
      {"offset-out-of-range", Damage::OffsetOutOfRange},
      {"short-variables", Damage::ShortVariables},
      {"unknown-function", Damage::UnknownFunction},
      {"texture-before-pages", Damage::TextureBeforePages},
      {"room-order-unknown", Damage::RoomOrderUnknown},
      {"room-at-file-start", Damage::RoomAtFileStart},
      {"sprite-outside-file", Damage::SpriteOutsideFile},
      {"sprite-frames-past-chunk", Damage::SpriteFramesPastChunk},
      {"sprite-unknown-page", Damage::SpriteUnknownPage},
      {"path-outside-file", Damage::PathOutsideFile},
      {"path-points-past-file", Damage::PathPointsPastFile},
      {"path-without-name", Damage::PathWithoutName},
      {"extn-offset-past-file", Damage::ExtnOffsetPastFile},
      {"extn-string-unterminated", Damage::ExtnStringUnterminated},
      {"extn-huge-function-id", Damage::ExtnHugeFunctionId},
      {"extn-count-past-chunk", Damage::ExtnCountPastChunk}};
  auto it = kNames.find(name);
  if (it == kNames.end()) return false;
  *out = it->second;
  return true;
}

}  // namespace gamebuild
