// The skeleton JSON reader: bones, slots, constraints, skins (the older object layout, name
// to slots, and the later array of skin records), attachments, events and animations, into
// skeleton data at the reader's scale. Any fault ends the read with an error text; whatever
// was built is freed.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/json_tokener.h"
#include "platform/json_value.h"
#include "skeleton/spine.h"
#include "skeleton/spine_internal.h"

namespace {

// Counts past these are refused rather than allocated.
constexpr int32_t kMaxItems = 1 << 16;  // bones, slots, vertices, keys of one timeline
// Upper bound on the bone count of one weighted vertex; ReadVertices refuses a larger count before
// it reads the bone entries.
constexpr int32_t kMaxBonesPerVertex = 64;
// In bytes: 64 << 20 is 67108864. Longer text is turned away before it reaches the parser.
constexpr int32_t kMaxText = 64 << 20;
// The clip polygon is split into triangles at every clip start, in time cubic in this.
constexpr int32_t kMaxClipVertices = 512;

// The read ends by throwing this; the reader's error text says why.
struct JsonFault {};

// One read of one skeleton. Read builds the skeleton data section by section, and a fault anywhere
// below it calls Fail, which throws past the intermediate steps back to Read. That works without
// leaks only because a new object is put into its owning list before the next call that can throw.
// Name look-ups go through maps filled while bones and slots are read, so a section may refer only
// to sections read before it. An instance serves a single read, since its maps and pending linked
// meshes are not cleared.
class CJsonRead {
 public:
  // The scale is taken once here, so changing it on the reader during a read has no effect on that
  // read.
  explicit CJsonRead(spSkeletonJson* json) : m_json(json), m_scale(json->scale) {}

  // Leaves the text on the reader and unwinds to Read. Being noreturn, it lets the callers use a
  // value right after checking it, with no return of their own on the failing path.
  [[noreturn]] void Fail(const std::string& message) {
    m_json->error = message;
    throw JsonFault{};
  }

  // ---- Typed member access ---------------------------------------------------------------

  static JsonValue* Get(JsonValue* object, const char* key) {
    // A value that is not an object has no members as far as the typed getters are concerned: they
    // give their fallback. Where a wrong type must be an error, RequireObject has to be called
    // first.
    return JsonValue_GetType(object) == JSON_TYPE_OBJECT ? JsonValue_ObjectGet(object, key) : nullptr;
  }
  static bool IsNumber(const JsonValue* v) {
    JsonType t = JsonValue_GetType(v);
    return t == JSON_TYPE_INT || t == JSON_TYPE_DOUBLE;
  }
  // A missing member gives the fallback, while a member of the wrong type ends the read, so a
  // typing mistake in the data is not hidden by a default.
  float Float(JsonValue* object, const char* key, float fallback) {
    JsonValue* v = Get(object, key);
    if (!v) return fallback;
    if (!IsNumber(v)) Fail(std::string("\"") + key + "\" is not a number");
    double d = JsonValue_GetDouble(v);
    // The limit is far below the largest float, about 3.4e38, so the narrowing below cannot
    // overflow.
    if (!std::isfinite(d) || fabs(d) > 1e30) Fail(std::string("\"") + key + "\" is out of range");
    return (float)d;
  }
  // A fraction is cut towards zero: 2.9 reads as 2 and -2.9 as -2.
  int32_t Int(JsonValue* object, const char* key, int32_t fallback) {
    JsonValue* v = Get(object, key);
    if (!v) return fallback;
    if (!IsNumber(v)) Fail(std::string("\"") + key + "\" is not a number");
    double d = JsonValue_GetDouble(v);
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    // The check has to come before the cast, which is undefined for values outside int32_t.
    if (!(d >= -2147483648.0 && d <= 2147483647.0)) Fail(std::string("\"") + key + "\" is out of range");
    return (int32_t)d;
  }
  bool Bool(JsonValue* object, const char* key, bool fallback) {
    JsonValue* v = Get(object, key);
    if (!v) return fallback;
    // Numbers are let through as well as true and false; JsonValue_GetBoolean turns them into a
    // flag.
    if (JsonValue_GetType(v) != JSON_TYPE_BOOLEAN && !IsNumber(v))
      Fail(std::string("\"") + key + "\" is not a boolean");
    return JsonValue_GetBoolean(v);
  }
  // A string member, or fallback (null: none) when absent or null.
  const char* String(JsonValue* object, const char* key, const char* fallback) {
    JsonValue* v = Get(object, key);
    // An explicit null counts as absent. An attachment key uses this to say that the slot shows
    // nothing.
    if (!v || JsonValue_GetType(v) == JSON_TYPE_NULL) return fallback;
    if (JsonValue_GetType(v) != JSON_TYPE_STRING) Fail(std::string("\"") + key + "\" is not a string");
    return JsonValue_GetString(v);
  }
  // Only an absent or null member fails here; an empty string passes as a value.
  const char* RequiredString(JsonValue* object, const char* key, const char* what) {
    const char* s = String(object, key, nullptr);
    if (!s) Fail(std::string(what) + " has no \"" + key + "\"");
    return s;
  }
  JsonValue* Array(JsonValue* object, const char* key) {
    JsonValue* v = Get(object, key);
    if (!v) return nullptr;
    if (JsonValue_GetType(v) != JSON_TYPE_ARRAY) Fail(std::string("\"") + key + "\" is not an array");
    // A coarse ceiling of 8 * 65536 = 524288 elements, applied before anything is reserved for
    // them. It is wider than kMaxItems because a vertex takes several numbers: 65536 vertices with
    // one bone each need 5 * 65536 = 327680. Callers that count records apply kMaxItems
    // themselves.
    if (JsonValue_ArrayLength(v) > kMaxItems * 8) Fail(std::string("\"") + key + "\" is too long");
    return v;
  }
  JsonValue* Object(JsonValue* object, const char* key) {
    JsonValue* v = Get(object, key);
    if (!v) return nullptr;
    if (JsonValue_GetType(v) != JSON_TYPE_OBJECT) Fail(std::string("\"") + key + "\" is not an object");
    return v;
  }
  void RequireObject(JsonValue* v, const char* what) {
    if (JsonValue_GetType(v) != JSON_TYPE_OBJECT) Fail(std::string(what) + " is not an object");
  }
  // Converts the whole list and multiplies each number by scale. Lists that mix positions with
  // counts, indices or weights must be read with scale 1 and have only their positions scaled
  // afterwards.
  std::vector<float> Floats(JsonValue* array, float scale) {
    std::vector<float> out;
    int32_t n = JsonValue_ArrayLength(array);
    out.reserve(n);
    for (int32_t i = 0; i < n; ++i) {
      JsonValue* v = JsonValue_ArrayGet(array, i);
      if (!IsNumber(v)) Fail("a vertex list holds a non-number");
      double d = JsonValue_GetDouble(v);
      if (!std::isfinite(d) || fabs(d) > 1e30) Fail("a vertex list holds a number out of range");
      out.push_back((float)d * scale);
    }
    return out;
  }
  static int32_t Members(JsonValue* object) {
    return JsonValue_GetType(object) == JSON_TYPE_OBJECT ? JsonValue_GetObject(object)->count : 0;
  }

  // "RRGGBBAA" (alpha optional when hasAlpha is false) into a colour.
  void Color(JsonValue* object, const char* key, spColor* out, bool hasAlpha) {
    const char* text = String(object, key, nullptr);
    // An absent colour leaves out untouched, so the caller's earlier value acts as the default.
    if (!text) return;
    size_t want = hasAlpha ? 8 : 6;
    // Only a text that is too short is refused. Digits past the wanted 6 or 8 are ignored, so a
    // colour with alpha may be given where alpha is not used.
    if (strlen(text) < want) Fail(std::string("\"") + key + "\" is not a colour: " + text);
    float parts[4] = {1, 1, 1, 1};
    for (size_t i = 0; i < want / 2; ++i) {
      // Two digits and a terminator, so that strtol reads exactly one channel. The digit check is
      // needed because strtol by itself would accept a sign or leading blanks. For example
      // "FF8000" gives 255/255 = 1, 128/255 = about 0.502, and 0.
      char pair[3] = {text[i * 2], text[i * 2 + 1], 0};
      if (!isxdigit((unsigned char)pair[0]) || !isxdigit((unsigned char)pair[1]))
        Fail(std::string("\"") + key + "\" is not a colour: " + text);
      parts[i] = strtol(pair, nullptr, 16) / 255.0f;
    }
    out->r = parts[0], out->g = parts[1], out->b = parts[2];
    // Without alpha, the alpha already in out is kept.
    if (hasAlpha) out->a = parts[3];
  }

  // ---- The sections ----------------------------------------------------------------------

  spBoneData* BoneNamed(const char* name, const char* what) {
    // A null name is looked up as unknown, so callers can pass an optional string straight in and
    // a missing member ends as the error "(none)".
    auto found = name ? m_bones.find(name) : m_bones.end();
    if (found == m_bones.end()) Fail(std::string(what) + " names an unknown bone: " + (name ? name : "(none)"));
    return found->second;
  }
  spSlotData* SlotNamed(const char* name, const char* what) {
    // Works as BoneNamed does, null included, over the slots read so far.
    auto found = name ? m_slots.find(name) : m_slots.end();
    if (found == m_slots.end()) Fail(std::string(what) + " names an unknown slot: " + (name ? name : "(none)"));
    return found->second;
  }

  // Each record of the list under key, with its name, which no other record of the list has.
  template <typename Each>
  void ForEachNamed(JsonValue* root, const char* key, const char* what, Each each) {
    // The list itself is optional: without it, each is not called and the section stays empty. The
    // index handed to each is the record's place in the list, which bones and slots store as their
    // own index.
    JsonValue* list = Array(root, key);
    int32_t n = list ? JsonValue_ArrayLength(list) : 0;
    if (n > kMaxItems) Fail(std::string("too many ") + key);
    // Names must be unique because later sections refer to records by name; a second bone of the
    // same name would replace the first in the look-up map.
    std::unordered_set<std::string> names;
    for (int32_t i = 0; i < n; ++i) {
      JsonValue* map = JsonValue_ArrayGet(list, i);
      RequireObject(map, what);
      const char* name = RequiredString(map, "name", what);
      if (!names.insert(name).second) Fail(std::string("duplicate name in \"") + key + "\": " + name);
      each(map, i, name);
    }
  }

  void ReadHeader(JsonValue* root) {
    JsonValue* header = Object(root, "skeleton");
    // The header is optional, and so is each member of it.
    if (!header) return;
    const char* s;
    // The strings are assigned only when present, so an absent one leaves the data's initial value
    // alone.
    if ((s = String(header, "spine", nullptr))) m_data->version = s;
    if ((s = String(header, "hash", nullptr))) m_data->hash = s;
    if ((s = String(header, "images", nullptr))) m_data->imagesPath = s;
    if ((s = String(header, "audio", nullptr))) m_data->audioPath = s;
    m_data->x = Float(header, "x", 0);
    m_data->y = Float(header, "y", 0);
    m_data->width = Float(header, "width", 0);
    m_data->height = Float(header, "height", 0);
  }

  // The position in kNames is cast to the enumeration, so the order of the names must follow the
  // order of spTransformMode's values. An unknown name is reported through ok, since a static
  // function cannot call Fail.
  static spTransformMode TransformModeNamed(const char* name, bool* ok) {
    static const char* const kNames[] = {"normal", "onlyTranslation", "noRotationOrReflection", "noScale",
                                         "noScaleOrReflection"};
    for (int32_t i = 0; i < 5; ++i)
      if (!strcmp(name, kNames[i])) return (spTransformMode)i;
    *ok = false;
    return SP_TRANSFORMMODE_NORMAL;
  }

  void ReadBones(JsonValue* root) {
    ForEachNamed(root, "bones", "a bone", [&](JsonValue* map, int32_t i, const char* name) {
      spBoneData* parent = nullptr;
      if (const char* parentName = String(map, "parent", nullptr)) {
        // The look-up happens before this bone enters m_bones, so a bone cannot be its own parent
        // and parents come before their children in the list.
        parent = BoneNamed(parentName, "a bone's parent");  // always an earlier bone
      } else if (i > 0) {
        Fail(std::string("bone has no parent: ") + name);  // only the first bone is a root
      }
      spBoneData* bone = new spBoneData;
      // Equals the bone's position in m_data->bones; timelines and weighted vertices refer to
      // bones by this number.
      bone->index = i;
      bone->name = name;
      bone->parent = parent;
      // Owned by the skeleton data from here on, before the member reads below that may throw.
      m_data->bones.push_back(bone);
      m_bones[name] = bone;
      // Lengths and positions take the reader's scale; rotation, scale and shear are angles and
      // ratios and do not.
      bone->length = Float(map, "length", 0) * m_scale;
      bone->x = Float(map, "x", 0) * m_scale;
      bone->y = Float(map, "y", 0) * m_scale;
      bone->rotation = Float(map, "rotation", 0);
      bone->scaleX = Float(map, "scaleX", 1);
      bone->scaleY = Float(map, "scaleY", 1);
      bone->shearX = Float(map, "shearX", 0);
      bone->shearY = Float(map, "shearY", 0);
      bone->skinRequired = Bool(map, "skin", false);
      Color(map, "color", &bone->color, true);
      // the oldest form: two flags in place of the mode
      bool inheritRotation = Bool(map, "inheritRotation", true), inheritScale = Bool(map, "inheritScale", true);
      // The order of these three tests matters: with both flags off, the last one replaces what
      // the two before it set.
      if (!inheritRotation) bone->transformMode = SP_TRANSFORMMODE_NOROTATIONORREFLECTION;
      if (!inheritScale) bone->transformMode = SP_TRANSFORMMODE_NOSCALE;
      if (!inheritRotation && !inheritScale) bone->transformMode = SP_TRANSFORMMODE_ONLYTRANSLATION;
      // A named mode is read last and so wins over the older flags when a record has both.
      if (const char* mode = String(map, "transform", nullptr)) {
        bool ok = true;
        bone->transformMode = TransformModeNamed(mode, &ok);
        if (!ok) Fail(std::string("unknown transform mode: ") + mode);
      }
    });
  }

  void ReadSlots(JsonValue* root) {
    ForEachNamed(root, "slots", "a slot", [&](JsonValue* map, int32_t i, const char* name) {
      // Resolved before the slot is allocated, so an unknown bone fails with nothing to free.
      spBoneData* bone = BoneNamed(RequiredString(map, "bone", "a slot"), "a slot");
      spSlotData* slot = new spSlotData;
      slot->index = i;
      slot->name = name;
      slot->boneData = bone;
      m_data->slots.push_back(slot);
      m_slots[name] = slot;
      Color(map, "color", &slot->color, true);
      // The presence of the member is what turns two-colour tinting on. The preset black with
      // alpha 1 matters because Color is asked for three channels and leaves alpha as it was.
      if (Get(map, "dark")) {
        slot->hasDarkColor = true;
        slot->darkColor = {0, 0, 0, 1};
        Color(map, "dark", &slot->darkColor, false);
      }
      if (const char* attachment = String(map, "attachment", nullptr)) {
        slot->attachmentName = attachment;
        // Kept apart from the name so that a slot without an attachment can be told from one that
        // names one.
        slot->hasAttachmentName = true;
      }
      if (const char* blend = String(map, "blend", nullptr)) {
        // As with the transform modes, the position in this list is cast to spBlendMode, so the
        // two orders must agree.
        static const char* const kBlends[] = {"normal", "additive", "multiply", "screen"};
        int32_t mode = -1;
        for (int32_t b = 0; b < 4; ++b)
          if (!strcmp(blend, kBlends[b])) mode = b;
        if (mode < 0) Fail(std::string("unknown blend mode: ") + blend);
        slot->blendMode = (spBlendMode)mode;
      }
    });
  }

  // The bones go into out in the order listed, which matters to IK, where the first bone is solved
  // as the parent of the second. An absent list leaves out empty; whether that is allowed is up to
  // the caller.
  void ReadConstraintBones(JsonValue* map, std::vector<spBoneData*>* out, const char* what) {
    JsonValue* bones = Array(map, "bones");
    int32_t n = bones ? JsonValue_ArrayLength(bones) : 0;
    if (n > kMaxItems) Fail("too many constraint bones");
    for (int32_t i = 0; i < n; ++i) {
      JsonValue* v = JsonValue_ArrayGet(bones, i);
      if (JsonValue_GetType(v) != JSON_TYPE_STRING) Fail(std::string(what) + " bone is not a name");
      out->push_back(BoneNamed(JsonValue_GetString(v), what));
    }
  }

  // The members common to the three kinds of constraint. It may throw, so the constraint must
  // already be in its list in m_data.
  void ReadConstraintHead(JsonValue* map, spConstraintData* c, const char* name, const char* what) {
    c->name = name;
    c->order = Int(map, "order", 0);
    c->skinRequired = Bool(map, "skin", false);
    ReadConstraintBones(map, &c->bones, what);
  }

  void ReadConstraints(JsonValue* root) {
    ForEachNamed(root, "ik", "an IK constraint", [&](JsonValue* map, int32_t, const char* name) {
      spIkConstraintData* c = new spIkConstraintData;
      m_data->ikConstraints.push_back(c);
      ReadConstraintHead(map, c, name, "an IK constraint");
      // The solver takes one bone on its own or the first two as a chain, so no bones or a third
      // one would have no meaning.
      if (c->bones.empty() || c->bones.size() > 2) Fail("an IK constraint needs one or two bones");
      // A missing target arrives at BoneNamed as null and fails there.
      c->target = BoneNamed(String(map, "target", nullptr), "IK constraint target");
      c->mix = Float(map, "mix", 1);
      // Softness is a distance, so it scales like the bone lengths it is compared with.
      c->softness = Float(map, "softness", 0) * m_scale;
      // The sign is a factor on the bend angle in the two-bone solver, which selects the side the
      // joint goes to.
      c->bendDirection = Bool(map, "bendPositive", true) ? 1 : -1;
      c->compress = Bool(map, "compress", false);
      c->stretch = Bool(map, "stretch", false);
      c->uniform = Bool(map, "uniform", false);
    });
    ForEachNamed(root, "transform", "a transform constraint", [&](JsonValue* map, int32_t, const char* name) {
      spTransformConstraintData* c = new spTransformConstraintData;
      m_data->transformConstraints.push_back(c);
      ReadConstraintHead(map, c, name, "a transform constraint");
      c->target = BoneNamed(String(map, "target", nullptr), "transform constraint target");
      c->local = Bool(map, "local", false);
      c->relative = Bool(map, "relative", false);
      // The offsets default to 0, those for scale included, because the constraint adds them to
      // the target's values instead of multiplying by them.
      c->offsetRotation = Float(map, "rotation", 0);
      c->offsetX = Float(map, "x", 0) * m_scale;
      c->offsetY = Float(map, "y", 0) * m_scale;
      c->offsetScaleX = Float(map, "scaleX", 0);
      c->offsetScaleY = Float(map, "scaleY", 0);
      c->offsetShearY = Float(map, "shearY", 0);
      c->rotateMix = Float(map, "rotateMix", 1);
      c->translateMix = Float(map, "translateMix", 1);
      c->scaleMix = Float(map, "scaleMix", 1);
      c->shearMix = Float(map, "shearMix", 1);
    });
    ForEachNamed(root, "path", "a path constraint", [&](JsonValue* map, int32_t, const char* name) {
      spPathConstraintData* c = new spPathConstraintData;
      m_data->pathConstraints.push_back(c);
      ReadConstraintHead(map, c, name, "a path constraint");
      // A path constraint is aimed at a slot, not a bone, since the path is whatever attachment
      // the slot holds when the constraint is applied.
      c->target = SlotNamed(String(map, "target", nullptr), "path constraint target");
      // For these three modes a word that is not recognised selects the default, unlike the
      // transform and blend modes, where it ends the read.
      const char* s = String(map, "positionMode", "percent");
      c->positionMode = !strcmp(s, "fixed") ? SP_POSITION_MODE_FIXED : SP_POSITION_MODE_PERCENT;
      s = String(map, "spacingMode", "length");
      c->spacingMode = !strcmp(s, "fixed")     ? SP_SPACING_MODE_FIXED
                       : !strcmp(s, "percent") ? SP_SPACING_MODE_PERCENT
                                               : SP_SPACING_MODE_LENGTH;
      s = String(map, "rotateMode", "tangent");
      c->rotateMode = !strcmp(s, "chain")        ? SP_ROTATE_MODE_CHAIN
                      : !strcmp(s, "chainScale") ? SP_ROTATE_MODE_CHAIN_SCALE
                                                 : SP_ROTATE_MODE_TANGENT;
      c->offsetRotation = Float(map, "rotation", 0);
      c->position = Float(map, "position", 0);
      // Only a fixed position is a distance. A percent position is a fraction of the path's
      // length, 0.5 being the middle, and scaling it would move the bones along the path.
      if (c->positionMode == SP_POSITION_MODE_FIXED) c->position *= m_scale;
      c->spacing = Float(map, "spacing", 0);
      // Length and fixed spacing are distances and are scaled; percent spacing is a fraction of
      // the path's length. The timelines in ReadAnimation follow the same rule, and the two must
      // stay in step so that keyed and setup values share a unit.
      if (c->spacingMode == SP_SPACING_MODE_LENGTH || c->spacingMode == SP_SPACING_MODE_FIXED)
        c->spacing *= m_scale;
      c->rotateMix = Float(map, "rotateMix", 1);
      c->translateMix = Float(map, "translateMix", 1);
    });
  }

  // ---- Skins and attachments -------------------------------------------------------------

  struct LinkedMesh {
    // Not owned here: the mesh belongs to its skin, and this record only remembers the join still
    // to be made once the parent's skin can be looked up.
    spMeshAttachment* mesh;
    std::string skin, parent;
    int32_t slotIndex;
    // Whether the mesh follows the deform keys of its parent mesh or has its own.
    bool inheritDeform;
  };

  // Several names lead to one type. The weighted variants need no type of their own, because
  // ReadVertices tells weighted from unweighted data by its length.
  static bool TypeNamed(const char* name, spAttachmentType* type) {
    static const struct {
      const char* name;
      spAttachmentType type;
    } kTypes[] = {{"region", SP_ATTACHMENT_REGION},       {"boundingbox", SP_ATTACHMENT_BOUNDING_BOX},
                  {"mesh", SP_ATTACHMENT_MESH},           {"skinnedmesh", SP_ATTACHMENT_MESH},
                  {"weightedmesh", SP_ATTACHMENT_MESH},   {"linkedmesh", SP_ATTACHMENT_LINKED_MESH},
                  {"weightedlinkedmesh", SP_ATTACHMENT_LINKED_MESH},
                  {"path", SP_ATTACHMENT_PATH},           {"point", SP_ATTACHMENT_POINT},
                  {"clipping", SP_ATTACHMENT_CLIPPING}};
    for (const auto& t : kTypes)
      if (!strcmp(name, t.name)) {
        *type = t.type;
        return true;
      }
    return false;
  }

  // vertexCount vertices: unweighted (x, y each) when the list is exactly that long, else
  // weighted records (n, then n of bone, x, y, weight).
  void ReadVertices(JsonValue* map, spVertexAttachment* attachment, int32_t verticesLength) {
    // Counts floats of the resulting world vertices, two per vertex, whichever form the list has.
    attachment->worldVerticesLength = verticesLength;
    JsonValue* list = Array(map, "vertices");
    if (!list) Fail("an attachment has no \"vertices\"");
    // Read unscaled, because a weighted list also holds counts, bone indices and weights that the
    // scale must not touch.
    std::vector<float> values = Floats(list, 1);
    // Length alone tells the two forms apart. A weighted vertex takes at least 5 numbers (count,
    // bone, x, y, weight) against 2, so for 4 vertices an unweighted list has 8 numbers and a
    // weighted one 20 or more.
    if ((int32_t)values.size() == verticesLength) {
      for (float& v : values) v *= m_scale;
      attachment->vertices = std::move(values);
      return;
    }
    int32_t boneCount = (int32_t)m_data->bones.size();
    size_t at = 0;
    for (int32_t vertex = 0; vertex < verticesLength / 2; ++vertex) {
      if (at >= values.size()) Fail("weighted vertices end early");
      float countValue = values[at++];
      int32_t n = (int32_t)countValue;
      if (countValue != (float)n || n < 1 || n > kMaxBonesPerVertex || at + (size_t)n * 4 > values.size())
        Fail("bad weighted vertex");
      // In the weighted form, bones holds a count followed by that many bone indices per vertex,
      // while vertices holds x, y and weight per bone entry. A vertex with two bones adds 3
      // integers to the first and 6 floats to the second. ReadDeform relies on these three floats
      // per entry.
      attachment->bones.push_back(n);
      for (int32_t k = 0; k < n; ++k, at += 4) {
        int32_t bone = (int32_t)values[at];
        if (values[at] != (float)bone || bone < 0 || bone >= boneCount) Fail("a weighted vertex names no bone");
        attachment->bones.push_back(bone);
        attachment->vertices.push_back(values[at + 1] * m_scale);
        attachment->vertices.push_back(values[at + 2] * m_scale);
        attachment->vertices.push_back(values[at + 3]);
      }
    }
    // Both directions are checked: a list that ends early fails inside the loop, and one with
    // numbers left over fails here, so a wrong vertex count is not accepted.
    if (at != values.size()) Fail("weighted vertices run past their count");
  }

  int32_t VertexCount(JsonValue* map) {
    int32_t n = Int(map, "vertexCount", 0);
    // The upper limit also keeps the callers' multiplication by 2 well inside int32_t.
    if (n < 0 || n > kMaxItems) Fail("bad \"vertexCount\"");
    return n;
  }

  spAttachment* ReadAttachment(JsonValue* map, spSkin* skin, int32_t slotIndex, const char* key) {
    RequireObject(map, "an attachment");
    // The key in the skin names the attachment unless the record gives a name, and the name in
    // turn serves as the path unless one is given. With key "a" and name "b", the path is "b"; the
    // skin still files the attachment under "a".
    const char* name = String(map, "name", key);
    const char* path = String(map, "path", name);
    spAttachmentType type = SP_ATTACHMENT_REGION;
    const char* typeName = String(map, "type", "region");
    if (!TypeNamed(typeName, &type)) Fail(std::string("Unknown attachment type: ") + typeName);
    // The loader makes the object, and the switch below fills in its members. The casts there rely
    // on the loader returning an object of the type asked for.
    spAttachment* attachment =
        spAttachmentLoader_createAttachment(m_json->attachmentLoader, skin, type, name, path);
    if (!attachment) Fail(m_json->attachmentLoader->error);
    // owned here until the skin takes it
    struct Hold {
      spAttachment* a;
      ~Hold() { spAttachment_dispose(a); }
    } hold{attachment};
    switch (type) {
      case SP_ATTACHMENT_REGION: {
        spRegionAttachment* r = static_cast<spRegionAttachment*>(attachment);
        r->x = Float(map, "x", 0) * m_scale;
        r->y = Float(map, "y", 0) * m_scale;
        r->scaleX = Float(map, "scaleX", 1);
        r->scaleY = Float(map, "scaleY", 1);
        r->rotation = Float(map, "rotation", 0);
        r->width = Float(map, "width", 32) * m_scale;
        r->height = Float(map, "height", 32) * m_scale;
        Color(map, "color", &r->color, true);
        // Called after the position, scale, rotation and size are in place, since the corner
        // offsets are worked out from them.
        spRegionAttachment_updateOffset(r);
        break;
      }
      case SP_ATTACHMENT_MESH:
      case SP_ATTACHMENT_LINKED_MESH: {
        spMeshAttachment* m = static_cast<spMeshAttachment*>(attachment);
        Color(map, "color", &m->color, true);
        m->width = Float(map, "width", 32) * m_scale;
        m->height = Float(map, "height", 32) * m_scale;
        // A mesh that names a parent is treated as linked even when its type says plain mesh. Such
        // a record carries no geometry of its own, so the reading stops here and the join is left
        // to the end of ReadSkins.
        if (type == SP_ATTACHMENT_LINKED_MESH || Get(map, "parent")) {
          const char* parent = RequiredString(map, "parent", "a linked mesh");
          // "ffd" is the older name of the same flag. It is consulted only as the fallback for
          // "deform", and with neither present the mesh inherits.
          bool inherit = Bool(map, "deform", Bool(map, "ffd", true));
          m_linked.push_back({m, String(map, "skin", ""), parent, slotIndex, inherit});
          break;
        }
        JsonValue* uvs = Array(map, "uvs");
        if (!uvs) Fail("a mesh has no \"uvs\"");
        m->regionUVs = Floats(uvs, 1);
        // At most 131072 floats, which is 65536 vertices. The largest triangle index is then
        // 65535, which just fits the uint16_t it is stored in; raising kMaxItems would break that.
        if (m->regionUVs.size() % 2 || m->regionUVs.size() > (size_t)kMaxItems * 2) Fail("bad mesh \"uvs\"");
        // A mesh has no vertex count member; its texture coordinates, one pair per vertex, set how
        // many vertices the list must describe.
        ReadVertices(map, m, (int32_t)m->regionUVs.size());
        JsonValue* triangles = Array(map, "triangles");
        if (!triangles) Fail("a mesh has no \"triangles\"");
        int32_t vertexCount = (int32_t)m->regionUVs.size() / 2;
        std::vector<float> indices = Floats(triangles, 1);
        if (indices.size() % 3) Fail("mesh triangles are not whole");
        for (float index : indices) {
          // The list was read as floats, so a fractional index has to be refused explicitly.
          // Floats hold whole numbers exactly well past 65535, so nothing is lost for valid ones.
          if (index != floorf(index) || index < 0 || index >= vertexCount) Fail("a mesh triangle names no vertex");
          m->triangles.push_back((uint16_t)index);
        }
        int32_t hull = Int(map, "hull", 0);
        if (hull < 0 || hull > vertexCount) Fail("bad mesh \"hull\"");
        // Stored as a count of floats: a hull of 4 vertices becomes 8.
        m->hullLength = hull * 2;
        if (JsonValue* edges = Array(map, "edges")) {
          for (float e : Floats(edges, 1)) {
            // Edges index the flat list of x and y values, not the vertices, hence the limit of
            // twice the vertex count: with 4 vertices the values run from 0 to 7.
            if (e != floorf(e) || e < 0 || e >= vertexCount * 2) Fail("a mesh edge names no vertex");
            m->edges.push_back((int32_t)e);
          }
        }
        // Needs regionUVs, so it comes after they are read. Linked meshes leave the switch case
        // before this point.
        spMeshAttachment_updateUVs(m);
        break;
      }
      case SP_ATTACHMENT_BOUNDING_BOX: {
        spBoundingBoxAttachment* b = static_cast<spBoundingBoxAttachment*>(attachment);
        ReadVertices(map, b, VertexCount(map) * 2);
        Color(map, "color", &b->color, true);
        break;
      }
      case SP_ATTACHMENT_PATH: {
        spPathAttachment* p = static_cast<spPathAttachment*>(attachment);
        p->closed = Bool(map, "closed", false);
        p->constantSpeed = Bool(map, "constantSpeed", true);
        int32_t vertexCount = VertexCount(map);
        ReadVertices(map, p, vertexCount * 2);
        JsonValue* lengths = Array(map, "lengths");
        if (lengths) p->lengths = Floats(lengths, m_scale);
        // One length per three points, an anchor with its two handles: 12 vertices need 4 lengths.
        // Omitting the list therefore fails for a path of three or more vertices, even one with
        // constant speed.
        if ((int32_t)p->lengths.size() != vertexCount / 3) Fail("a path's \"lengths\" do not match its vertices");
        Color(map, "color", &p->color, true);
        break;
      }
      case SP_ATTACHMENT_POINT: {
        spPointAttachment* p = static_cast<spPointAttachment*>(attachment);
        p->x = Float(map, "x", 0) * m_scale;
        p->y = Float(map, "y", 0) * m_scale;
        p->rotation = Float(map, "rotation", 0);
        Color(map, "color", &p->color, true);
        break;
      }
      case SP_ATTACHMENT_CLIPPING: {
        spClippingAttachment* c = static_cast<spClippingAttachment*>(attachment);
        // Slots are read before skins, so the end slot can be resolved at once. Without the
        // member, endSlot keeps its initial value.
        if (const char* end = String(map, "end", nullptr)) c->endSlot = SlotNamed(end, "a clipping attachment's end");
        int32_t vertexCount = VertexCount(map);
        if (vertexCount > kMaxClipVertices) Fail("a clipping polygon has too many vertices");
        ReadVertices(map, c, vertexCount * 2);
        Color(map, "color", &c->color, true);
        break;
      }
    }
    // Disarms the holder once nothing further can throw, so that its destructor does not free the
    // attachment being returned.
    hold.a = nullptr;
    return attachment;
  }

  // slot name -> attachment name -> attachment record
  void ReadSkinAttachments(JsonValue* slots, spSkin* skin) {
    if (!slots) return;
    RequireObject(slots, "a skin's attachments");
    for (LinkHashEntry* s = JsonValue_GetObject(slots)->head; s; s = s->next) {
      spSlotData* slot = SlotNamed((const char*)s->key, "a skin");
      JsonValue* attachments = (JsonValue*)s->value;
      RequireObject(attachments, "a skin slot");
      for (LinkHashEntry* a = JsonValue_GetObject(attachments)->head; a; a = a->next) {
        const char* key = (const char*)a->key;
        spAttachment* attachment = ReadAttachment((JsonValue*)a->value, skin, slot->index, key);
        // Follows the read directly, so the attachment goes from the holder to the skin with no
        // failing step between. It is filed under the slot's index and the key, the same pair that
        // deform timelines and linked meshes look up.
        spSkin_setAttachment(skin, slot->index, key, attachment);
      }
    }
  }

  spSkin* AddSkin(const char* name) {
    // The look-up covers the skins already in m_data, so both layouts of the section get the same
    // duplicate check.
    if (spSkeletonData_findSkin(m_data, name)) Fail(std::string("duplicate skin: ") + name);
    spSkin* skin = spSkin_create(name);
    // The skin is owned by the skeleton data before its attachments are read, so a fault halfway
    // through frees those already added along with it.
    m_data->skins.push_back(skin);
    // Remembered separately because linked meshes that name no skin look for their parent here.
    if (!strcmp(name, "default")) m_data->defaultSkin = skin;
    return skin;
  }

  void ReadSkins(JsonValue* root) {
    JsonValue* skins = Get(root, "skins");
    JsonType type = JsonValue_GetType(skins);
    // The older layout maps a skin's name directly to its slots and has no place for bones or
    // constraints; only the array layout below reads those.
    if (type == JSON_TYPE_OBJECT) {
      for (LinkHashEntry* e = JsonValue_GetObject(skins)->head; e; e = e->next) {
        spSkin* skin = AddSkin((const char*)e->key);
        ReadSkinAttachments((JsonValue*)e->value, skin);
      }
    } else if (type == JSON_TYPE_ARRAY) {
      for (int32_t i = 0, n = JsonValue_ArrayLength(skins); i < n; ++i) {
        JsonValue* map = JsonValue_ArrayGet(skins, i);
        RequireObject(map, "a skin");
        spSkin* skin = AddSkin(RequiredString(map, "name", "a skin"));
        ReadConstraintBones(map, &skin->bones, "skin");
        ReadSkinConstraints(map, skin);
        ReadSkinAttachments(Object(map, "attachments"), skin);
      }
    } else if (skins) {
      Fail("\"skins\" is neither an object nor an array");
    }
    // linked meshes once every skin exists
    for (const LinkedMesh& link : m_linked) {
      // Waiting until this point lets a mesh link to a parent in a skin that comes later in the
      // text. A link that names no skin uses the default one, and fails if the skeleton has none.
      spSkin* skin = link.skin.empty() ? m_data->defaultSkin : spSkeletonData_findSkin(m_data, link.skin.c_str());
      if (!skin) Fail("Skin not found: " + link.skin);
      // The parent is searched for in the linked mesh's own slot, so a mesh cannot link to one
      // filed under another slot.
      spAttachment* parent = spSkin_getAttachment(skin, link.slotIndex, link.parent.c_str());
      if (!parent || parent->type != SP_ATTACHMENT_MESH) Fail("Parent mesh not found: " + link.parent);
      spMeshAttachment* parentMesh = static_cast<spMeshAttachment*>(parent);
      if (parentMesh->parentMesh) parentMesh = parentMesh->parentMesh;
      spMeshAttachment_setParentMesh(link.mesh, parentMesh);
      link.mesh->id = parentMesh->id;
      link.mesh->deformAttachment = link.inheritDeform ? parentMesh : link.mesh;
    }
  }

  template <typename T>
  void ReadSkinConstraintList(JsonValue* map, const char* key, std::vector<T*>* out, const std::vector<T*>& all) {
    JsonValue* array = Array(map, key);
    for (int32_t i = 0, n = array ? JsonValue_ArrayLength(array) : 0; i < n; ++i) {
      JsonValue* v = JsonValue_ArrayGet(array, i);
      if (JsonValue_GetType(v) != JSON_TYPE_STRING) Fail("a skin's constraint is not a name");
      // An unknown name throws inside ConstraintIndex, so the index used here is always inside the
      // list.
      out->push_back(all[ConstraintIndex(all, JsonValue_GetString(v))]);
    }
  }

  void ReadSkinConstraints(JsonValue* map, spSkin* skin) {
    // The names are resolved against the constraints of the whole skeleton, which is why
    // ReadConstraints has to run before ReadSkins.
    ReadSkinConstraintList(map, "ik", &skin->ikConstraints, m_data->ikConstraints);
    ReadSkinConstraintList(map, "transform", &skin->transformConstraints, m_data->transformConstraints);
    ReadSkinConstraintList(map, "path", &skin->pathConstraints, m_data->pathConstraints);
  }

  void ReadEvents(JsonValue* root) {
    JsonValue* events = Object(root, "events");
    if (!events) return;
    for (LinkHashEntry* e = JsonValue_GetObject(events)->head; e; e = e->next) {
      JsonValue* map = (JsonValue*)e->value;
      RequireObject(map, "an event");
      spEventData* event = new spEventData;
      m_data->events.push_back(event);
      event->name = (const char*)e->key;
      // These values are also the defaults for the event's keys: ReadAnimation passes them as
      // fallbacks for members a key leaves out.
      event->intValue = Int(map, "int", 0);
      event->floatValue = Float(map, "float", 0);
      event->stringValue = String(map, "string", "");
      event->audioPath = String(map, "audio", "");
      event->volume = Float(map, "volume", 1);
      event->balance = Float(map, "balance", 0);
    }
  }

  // ---- Animations ------------------------------------------------------------------------

  void ReadCurve(JsonValue* key, spCurve* curve) {
    JsonValue* v = Get(key, "curve");
    // A key without a curve keeps the initial state of its spCurve.
    if (!v) return;
    JsonType type = JsonValue_GetType(v);
    if (type == JSON_TYPE_STRING) {
      // Only this one name changes anything; any other string leaves the curve as it was.
      if (!strcmp(JsonValue_GetString(v), "stepped")) curve->type = SP_CURVE_STEPPED;
      return;
    }
    if (type == JSON_TYPE_ARRAY) {  // the older form: [cx1, cy1, cx2, cy2]
      std::vector<float> c = Floats(v, 1);
      if (c.size() != 4) Fail("a curve needs four values");
      *curve = {SP_CURVE_BEZIER, c[0], c[1], c[2], c[3]};
      return;
    }
    // The four control values are spread over the key itself, and the later ones may be left out.
    // A key with "curve" 0.25 and "c3" 0.75 gives 0.25, 0, 0.75, 1.
    if (IsNumber(v)) {  // the later form: curve, c2, c3, c4
      *curve = {SP_CURVE_BEZIER, Float(key, "curve", 0), Float(key, "c2", 0), Float(key, "c3", 1),
                Float(key, "c4", 1)};
      return;
    }
    Fail("a curve is neither a name, a number nor a list");
  }

  // Keys of an array timeline: per key its time, the values valueOf gives, and its curve.
  template <typename ValueOf>
  spTimeline* ReadKeys(spAnimation* animation, JsonValue* keys, spTimelineType type, int32_t target,
                       int32_t values, ValueOf valueOf) {
    // Validates the list, then gives the timeline to the animation before reading a key, so a
    // fault in a key does not leak it. An empty list is allowed and yields a timeline without
    // keys.
    if (JsonValue_GetType(keys) != JSON_TYPE_ARRAY) Fail("a timeline is not a list of keys");
    int32_t n = JsonValue_ArrayLength(keys);
    if (n > kMaxItems) Fail("a timeline has too many keys");
    spTimeline* timeline = new spTimeline;
    animation->timelines.push_back(timeline);
    timeline->type = type;
    timeline->target = target;
    timeline->values = values;
    timeline->curves.resize(n);
    // One buffer reused for the keys in turn, so valueOf has to write all of its elements; a
    // skipped one would carry over the previous key's value.
    std::vector<float> row(values);
    for (int32_t k = 0; k < n; ++k) {
      JsonValue* key = JsonValue_ArrayGet(keys, k);
      RequireObject(key, "a key");
      float time = Float(key, "time", 0);
      // Keys lie flat in frames, each as its time followed by its values, so key k starts at k *
      // (1 + values). With two values per key, the times sit at 0, 3, 6. Times may repeat but not
      // go back.
      if (time < 0 || (k > 0 && time < timeline->frames[(k - 1) * (1 + values)])) Fail("keys out of order");
      timeline->frames.push_back(time);
      valueOf(key, k, row.data());
      timeline->frames.insert(timeline->frames.end(), row.begin(), row.end());
      ReadCurve(key, &timeline->curves[k]);
      // The duration grows to the latest key time over all timelines read for the animation.
      if (time > animation->duration) animation->duration = time;
    }
    return timeline;
  }

  // Starts from opaque white because Color leaves its output alone when the member is absent. A
  // colour key without a colour thus becomes 1, 1, 1, 1.
  void ReadColorKey(JsonValue* key, const char* name, spColor* out, bool alpha) {
    *out = {1, 1, 1, 1};
    Color(key, name, out, alpha);
  }

  void ReadAnimation(const char* name, JsonValue* map) {
    RequireObject(map, "an animation");
    spAnimation* animation = new spAnimation;
    // Owned by the skeleton data before its timelines are read, like the other records.
    m_data->animations.push_back(animation);
    animation->name = name;

    if (JsonValue* slots = Object(map, "slots")) {
      for (LinkHashEntry* s = JsonValue_GetObject(slots)->head; s; s = s->next) {
        int32_t slot = SlotNamed((const char*)s->key, "an animation")->index;
        JsonValue* timelines = (JsonValue*)s->value;
        RequireObject(timelines, "a slot's timelines");
        for (LinkHashEntry* t = JsonValue_GetObject(timelines)->head; t; t = t->next) {
          std::string kind = (const char*)t->key;
          JsonValue* keys = (JsonValue*)t->value;
          if (kind == "attachment") {
            // Names do not fit in the rows of floats, so the timeline has no values and the names
            // are gathered in a second pass over the same keys. ReadKeys has by then checked that
            // each key is an object.
            spTimeline* timeline = ReadKeys(animation, keys, SP_TIMELINE_ATTACHMENT, slot, 0, [](auto, auto, auto) {});
            for (int32_t k = 0; k < timeline->KeyCount(); ++k) {
              const char* attachment = String(JsonValue_ArrayGet(keys, k), "name", nullptr);
              timeline->attachmentNames.push_back(attachment ? attachment : "");
              // Tells a key that clears the slot's attachment from one that shows an attachment.
              timeline->hasAttachmentName.push_back(attachment != nullptr);
            }
          } else if (kind == "color") {
            ReadKeys(animation, keys, SP_TIMELINE_COLOR, slot, 4, [&](JsonValue* key, int32_t, float* out) {
              spColor c;
              ReadColorKey(key, "color", &c, true);
              out[0] = c.r, out[1] = c.g, out[2] = c.b, out[3] = c.a;
            });
          } else if (kind == "twoColor") {
            // Seven values: the light colour with its alpha, then the dark colour without one.
            ReadKeys(animation, keys, SP_TIMELINE_TWOCOLOR, slot, 7, [&](JsonValue* key, int32_t, float* out) {
              spColor light, dark;
              ReadColorKey(key, "light", &light, true);
              ReadColorKey(key, "dark", &dark, false);
              out[0] = light.r, out[1] = light.g, out[2] = light.b, out[3] = light.a;
              out[4] = dark.r, out[5] = dark.g, out[6] = dark.b;
            });
          } else {
            Fail("Invalid timeline type for a slot: " + kind);
          }
        }
      }
    }

    if (JsonValue* bones = Object(map, "bones")) {
      for (LinkHashEntry* b = JsonValue_GetObject(bones)->head; b; b = b->next) {
        int32_t bone = BoneNamed((const char*)b->key, "an animation")->index;
        JsonValue* timelines = (JsonValue*)b->value;
        RequireObject(timelines, "a bone's timelines");
        for (LinkHashEntry* t = JsonValue_GetObject(timelines)->head; t; t = t->next) {
          std::string kind = (const char*)t->key;
          JsonValue* keys = (JsonValue*)t->value;
          if (kind == "rotate") {
            ReadKeys(animation, keys, SP_TIMELINE_ROTATE, bone, 1, [&](JsonValue* key, int32_t, float* out) {
              out[0] = Float(key, "angle", 0);
            });
          } else if (kind == "translate" || kind == "scale" || kind == "shear") {
            spTimelineType type = kind == "translate" ? SP_TIMELINE_TRANSLATE
                                  : kind == "scale"   ? SP_TIMELINE_SCALE
                                                      : SP_TIMELINE_SHEAR;
            // A left-out axis must be neutral: 1 for scale, 0 for translation and shear.
            float fallback = type == SP_TIMELINE_SCALE ? 1.0f : 0.0f;
            // Only translations are distances, so only they take the reader's scale.
            float scale = type == SP_TIMELINE_TRANSLATE ? m_scale : 1.0f;
            ReadKeys(animation, keys, type, bone, 2, [&](JsonValue* key, int32_t, float* out) {
              out[0] = Float(key, "x", fallback) * scale;
              out[1] = Float(key, "y", fallback) * scale;
            });
          } else {
            Fail("Invalid timeline type for a bone: " + kind);
          }
        }
      }
    }

    if (JsonValue* ik = Object(map, "ik")) {
      for (LinkHashEntry* e = JsonValue_GetObject(ik)->head; e; e = e->next) {
        int32_t index = ConstraintIndex(m_data->ikConstraints, (const char*)e->key);
        ReadKeys(animation, (JsonValue*)e->value, SP_TIMELINE_IKCONSTRAINT, index, 5,
                 [&](JsonValue* key, int32_t, float* out) {
                   out[0] = Float(key, "mix", 1);
                   out[1] = Float(key, "softness", 0) * m_scale;
                   // The flags share a row of floats with the numbers, so the direction is stored
                   // as 1 or -1 and the switches as 1 or 0.
                   out[2] = Bool(key, "bendPositive", true) ? 1.0f : -1.0f;
                   out[3] = Bool(key, "compress", false) ? 1.0f : 0.0f;
                   out[4] = Bool(key, "stretch", false) ? 1.0f : 0.0f;
                 });
      }
    }

    if (JsonValue* transform = Object(map, "transform")) {
      for (LinkHashEntry* e = JsonValue_GetObject(transform)->head; e; e = e->next) {
        int32_t index = ConstraintIndex(m_data->transformConstraints, (const char*)e->key);
        ReadKeys(animation, (JsonValue*)e->value, SP_TIMELINE_TRANSFORMCONSTRAINT, index, 4,
                 [&](JsonValue* key, int32_t, float* out) {
                   out[0] = Float(key, "rotateMix", 1);
                   out[1] = Float(key, "translateMix", 1);
                   out[2] = Float(key, "scaleMix", 1);
                   out[3] = Float(key, "shearMix", 1);
                 });
      }
    }

    if (JsonValue* paths = Object(map, "path")) {
      for (LinkHashEntry* e = JsonValue_GetObject(paths)->head; e; e = e->next) {
        int32_t index = ConstraintIndex(m_data->pathConstraints, (const char*)e->key);
        // The constraint's modes decide whether the keyed values are distances, so its data is
        // needed while the keys are read.
        const spPathConstraintData* data = m_data->pathConstraints[index];
        JsonValue* timelines = (JsonValue*)e->value;
        RequireObject(timelines, "a path constraint's timelines");
        for (LinkHashEntry* t = JsonValue_GetObject(timelines)->head; t; t = t->next) {
          std::string kind = (const char*)t->key;
          JsonValue* keys = (JsonValue*)t->value;
          if (kind == "position" || kind == "spacing") {
            bool position = kind == "position";
            // The same choice as in ReadConstraints: a fixed position, or length or fixed spacing,
            // is a distance and is scaled, while a percentage is left alone.
            float scale = (position ? data->positionMode == SP_POSITION_MODE_FIXED
                                    : data->spacingMode == SP_SPACING_MODE_LENGTH ||
                                          data->spacingMode == SP_SPACING_MODE_FIXED)
                              ? m_scale
                              : 1.0f;
            // Position and spacing differ only in their type and in the member that holds the
            // value, which has the timeline's own name.
            ReadKeys(animation, keys,
                     position ? SP_TIMELINE_PATHCONSTRAINTPOSITION : SP_TIMELINE_PATHCONSTRAINTSPACING, index, 1,
                     [&](JsonValue* key, int32_t, float* out) { out[0] = Float(key, kind.c_str(), 0) * scale; });
          } else if (kind == "mix") {
            ReadKeys(animation, keys, SP_TIMELINE_PATHCONSTRAINTMIX, index, 2,
                     [&](JsonValue* key, int32_t, float* out) {
                       out[0] = Float(key, "rotateMix", 1);
                       out[1] = Float(key, "translateMix", 1);
                     });
          } else {
            Fail("Invalid timeline type for a path constraint: " + kind);
          }
        }
      }
    }

    JsonValue* deform = Object(map, "deform");
    // The older name of the section, looked at only when the newer one is absent.
    if (!deform) deform = Object(map, "ffd");
    if (deform) ReadDeform(animation, deform);

    JsonValue* drawOrder = Get(map, "drawOrder");
    // Both spellings are accepted; the one with the capital letter wins when both are there.
    if (!drawOrder) drawOrder = Get(map, "draworder");
    if (drawOrder) ReadDrawOrder(animation, drawOrder);

    if (JsonValue* events = Get(map, "events")) {
      spTimeline* timeline = ReadKeys(animation, events, SP_TIMELINE_EVENT, 0, 0, [](auto, auto, auto) {});
      for (int32_t k = 0; k < timeline->KeyCount(); ++k) {
        JsonValue* key = JsonValue_ArrayGet(events, k);
        const char* eventName = RequiredString(key, "name", "an event key");
        spEventData* data = spSkeletonData_findEvent(m_data, eventName);
        if (!data) Fail(std::string("Event not found: ") + eventName);
        spEvent* event = new spEvent;
        // Given to the timeline before its members are read, since a member of the wrong type
        // throws.
        timeline->events.push_back(event);
        event->data = data;
        // An event timeline has no values, so frames holds only times and k indexes it directly.
        event->time = timeline->frames[k];
        // Members a key omits take the values set for the event in the skeleton, which is why
        // ReadEvents must run first.
        event->intValue = Int(key, "int", data->intValue);
        event->floatValue = Float(key, "float", data->floatValue);
        event->stringValue = String(key, "string", data->stringValue.c_str());
        event->volume = Float(key, "volume", data->volume);
        event->balance = Float(key, "balance", data->balance);
      }
    }
  }

  template <typename T>
  int32_t ConstraintIndex(const std::vector<T*>& list, const char* name) {
    // A linear search that gives the position in the list, the number by which timelines refer to
    // constraints. Reaching the end means the name is unknown, and Fail does not return.
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i]->name == name) return (int32_t)i;
    Fail(std::string("Constraint not found: ") + name);
  }

  // skin -> slot -> attachment -> keys, each key's vertices kept with their offset, which
  // must leave them inside the attachment's vertex floats (weighted: per bone entry).
  void ReadDeform(spAnimation* animation, JsonValue* deform) {
    for (LinkHashEntry* s = JsonValue_GetObject(deform)->head; s; s = s->next) {
      spSkin* skin = spSkeletonData_findSkin(m_data, (const char*)s->key);
      if (!skin) Fail(std::string("Skin not found: ") + (const char*)s->key);
      JsonValue* slots = (JsonValue*)s->value;
      RequireObject(slots, "a deform skin");
      for (LinkHashEntry* sl = JsonValue_GetObject(slots)->head; sl; sl = sl->next) {
        int32_t slot = SlotNamed((const char*)sl->key, "a deform")->index;
        JsonValue* attachments = (JsonValue*)sl->value;
        RequireObject(attachments, "a deform slot");
        for (LinkHashEntry* a = JsonValue_GetObject(attachments)->head; a; a = a->next) {
          spAttachment* found = spSkin_getAttachment(skin, slot, (const char*)a->key);
          // Regions and points are refused before the cast below: they have no list of vertices to
          // deform.
          if (!found || found->type == SP_ATTACHMENT_REGION || found->type == SP_ATTACHMENT_POINT)
            Fail(std::string("Deform attachment not found: ") + (const char*)a->key);
          spVertexAttachment* attachment = static_cast<spVertexAttachment*>(found);
          bool weighted = !attachment->bones.empty();
          // The number of deformable floats. Weighted data keeps x, y and weight per bone entry,
          // and only x and y can move: 4 vertices with 2 bones each hold 24 floats, so the length
          // is 24 / 3 * 2 = 16. Unweighted data can move all its floats.
          int32_t length = weighted ? (int32_t)attachment->vertices.size() / 3 * 2 : attachment->worldVerticesLength;
          JsonValue* keys = (JsonValue*)a->value;
          spTimeline* timeline =
              ReadKeys(animation, keys, SP_TIMELINE_DEFORM, slot, 0, [](auto, auto, auto) {});
          timeline->attachment = attachment;
          for (int32_t k = 0; k < timeline->KeyCount(); ++k) {
            JsonValue* key = JsonValue_ArrayGet(keys, k);
            int32_t start = Int(key, "offset", 0);
            std::vector<float> values;
            if (JsonValue* vertices = Array(key, "vertices")) values = Floats(vertices, m_scale);
            // The start is checked first, so length - start cannot be negative. With a length of
            // 16 and an offset of 6, up to 10 values fit and an 11th fails.
            if (start < 0 || start > length || (int64_t)values.size() > length - start)
              Fail("deform vertices run past the attachment");
            // One entry per key goes into both lists, even for a key without vertices, so that key
            // k finds its offset and values at position k.
            timeline->deformOffsets.push_back(values.empty() ? 0 : start);
            timeline->deforms.push_back(std::move(values));
          }
        }
      }
    }
  }

  // Turns each key's moves into a full order, listing for each place the slot drawn there. With 4
  // slots and slot 1 moved by 2, place 3 gets slot 1 and the untouched slots are 0, 2, 3. Filling
  // the free places from the back gives 0, 2, 3, 1.
  void ReadDrawOrder(spAnimation* animation, JsonValue* keys) {
    spTimeline* timeline = ReadKeys(animation, keys, SP_TIMELINE_DRAWORDER, 0, 0, [](auto, auto, auto) {});
    int32_t slotCount = (int32_t)m_data->slots.size();
    for (int32_t k = 0; k < timeline->KeyCount(); ++k) {
      JsonValue* offsets = Array(JsonValue_ArrayGet(keys, k), "offsets");
      if (!offsets) {
        // A key without offsets gets an empty order, so the list still has one entry per key.
        timeline->drawOrders.emplace_back();
        continue;
      }
      // the named slots move by their offsets; the others keep their order in the gaps
      std::vector<int32_t> order(slotCount, -1), unchanged;
      // The next slot not dealt with yet. Slots below it are either in unchanged or already placed
      // in order.
      int32_t original = 0;
      for (int32_t i = 0, n = JsonValue_ArrayLength(offsets); i < n; ++i) {
        JsonValue* entry = JsonValue_ArrayGet(offsets, i);
        RequireObject(entry, "a draw order offset");
        int32_t slot = SlotNamed(String(entry, "slot", nullptr), "a draw order")->index;
        // Entries must come in rising slot order, as original only moves forward. A slot named
        // twice fails here too, because original has passed it after the first time.
        if (slot < original) Fail("draw order offsets out of order");
        while (original != slot) unchanged.push_back(original++);
        int32_t to = original + Int(entry, "offset", 0);
        // A place can be taken only once; otherwise one slot would be drawn over another's entry
        // and lost from the order.
        if (to < 0 || to >= slotCount || order[to] != -1) Fail("bad draw order offset");
        order[to] = original++;
      }
      while (original < slotCount) unchanged.push_back(original++);
      // Each moved slot took one place and is missing from unchanged, so the free places and the
      // slots left over are equal in number. Going through both from the back keeps the leftover
      // slots in their original order.
      size_t next = unchanged.size();
      for (int32_t i = slotCount - 1; i >= 0; --i)
        if (order[i] == -1) {
          if (next == 0) Fail("bad draw order offset");
          order[i] = unchanged[--next];
        }
      timeline->drawOrders.push_back(std::move(order));
    }
  }

  void ReadAnimations(JsonValue* root) {
    JsonValue* animations = Object(root, "animations");
    if (!animations) return;
    for (LinkHashEntry* e = JsonValue_GetObject(animations)->head; e; e = e->next)
      ReadAnimation((const char*)e->key, (JsonValue*)e->value);
  }

  // The order of the sections is a dependency chain: slots name bones, constraints name bones and
  // slots, skins name slots, bones and constraints, and animations name the rest. Moving a section
  // ahead of one it refers to makes valid names look unknown.
  spSkeletonData* Read(JsonValue* root) {
    m_data = new spSkeletonData;
    try {
      RequireObject(root, "the skeleton");
      ReadHeader(root);
      ReadBones(root);
      ReadSlots(root);
      ReadConstraints(root);
      ReadSkins(root);
      ReadEvents(root);
      ReadAnimations(root);
    } catch (const JsonFault&) {
      // every attachment made so far is in a skin already
      spSkeletonData_dispose(m_data);
      // The error text was already set by Fail, so null is enough to tell the caller.
      return nullptr;
    }
    return m_data;
  }

 private:
  // Borrowed from the caller; it supplies the attachment loader and receives the error text.
  spSkeletonJson* m_json;
  float m_scale;
  // Null until Read starts. On success it passes to the caller; on a fault Read disposes of it.
  spSkeletonData* m_data = nullptr;
  std::unordered_map<std::string, spBoneData*> m_bones;  // by name, for the look-ups of a read
  std::unordered_map<std::string, spSlotData*> m_slots;
  // Filled by ReadAttachment and worked through at the end of ReadSkins.
  std::vector<LinkedMesh> m_linked;
};

}  // namespace

// The loader stays the caller's: it must outlive the reader's use of it, and dispose leaves it
// alone unless ownsLoader is set.
spSkeletonJson* spSkeletonJson_createWithLoader(spAttachmentLoader* loader) {
  spSkeletonJson* json = new spSkeletonJson;
  json->attachmentLoader = loader;
  return json;
}

spSkeletonJson* spSkeletonJson_create(spAtlas* atlas) {
  spSkeletonJson* json = spSkeletonJson_createWithLoader(spAtlasAttachmentLoader_create(atlas));
  // The loader was made here and nobody else knows of it, so the reader has to free it.
  json->ownsLoader = true;
  return json;
}

void spSkeletonJson_dispose(spSkeletonJson* json) {
  if (!json) return;
  if (json->ownsLoader) spAttachmentLoader_dispose(json->attachmentLoader);
  delete json;
}

spSkeletonData* spSkeletonJson_readSkeletonData(spSkeletonJson* json, const char* text) {
  // Drops the text of an earlier failure, so that after a successful read the error is empty.
  json->error.clear();
  if (!text) {
    json->error = "no skeleton text";
    return nullptr;
  }
  // Looks at no more than one byte past the limit, which is enough to tell that the text is too
  // long without walking all of it.
  if (strnlen(text, (size_t)kMaxText + 1) > (size_t)kMaxText) {
    json->error = "the skeleton text is too long";
    return nullptr;
  }
  JsonParsed parsed = Json_Parse(text);
  JsonHold root(parsed.value);
  if (parsed.Failed() || !root.Get()) {
    json->error = "Invalid skeleton JSON (error " + std::to_string((int32_t)parsed.error) + ")";
    return nullptr;
  }
  // A fresh reading state per call, so bone and slot names from an earlier skeleton cannot be
  // found in this one.
  CJsonRead read(json);
  return read.Read(root.Get());
}

spSkeletonData* spSkeletonJson_readSkeletonDataFile(spSkeletonJson* json, const char* path) {
  int32_t length = 0;
  // The text comes with a terminating 0, which the reader depends on, as it takes no length. It
  // was allocated with new[] and so is released with delete[] below, whether or not the read
  // succeeded.
  char* text = Spine_ReadWholeFile(path, &length);
  if (!text) {
    // This path returns before the text reader runs, so it sets the error itself, replacing any
    // earlier one.
    json->error = std::string("Unable to read skeleton file: ") + path;
    return nullptr;
  }
  spSkeletonData* data = spSkeletonJson_readSkeletonData(json, text);
  delete[] text;
  return data;
}
