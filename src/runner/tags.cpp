// The tag manager, the TAGS chunk reader and the tag built-ins.
#include "runner/tags.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/console.h"
#include "platform/hash_map.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "runner/asset.h"
#include "value/args.h"
#include "value/array.h"
#include "value/builtin_table.h"
#include "value/game_data.h"
#include "value/variables.h"
#include "vm/error.h"

namespace {

// A chunk of another version is logged and skipped without failing the load.
constexpr uint32_t kTagsVersion = 1;
constexpr uint32_t kHeadWords = 3;  // version, tag-name count, tagged-asset count
constexpr int32_t kTableBuckets = 128;
constexpr uint32_t kAssetIndexMask = 0xFFFFFF;
constexpr int kAssetKindShift = 24;

using NameSet = CRobinHoodMap<const char*, const char*, StringKeyTraits>;
using AssetMap = CRobinHoodMap<int32_t, AssetTagRecord*, IntKeyTraits>;

// Each tag text has one canonical pointer in names, and records refer to tags by that pointer.
// Texts read from the file are used in place; texts added by scripts are duplicated and owned by
// copies.
struct TagState {
  NameSet* names = nullptr;
  AssetMap* assets = nullptr;
  std::vector<char*> copies;  // names first interned by a script
};
TagState s_Tags;

// Packs the kind into the top 8 bits and the index into the low 24. Kind 3 with index 5 gives
// 0x03000005. Higher index bits are masked off, so callers reject negative indices first.
int32_t AssetKey(int32_t index, int32_t kind) {
  return (int32_t)(((uint32_t)kind << kAssetKindShift) | ((uint32_t)index & kAssetIndexMask));
}
// The shift is done unsigned, so a key with its top bit set still gives a kind from 0 to 255.
int32_t KindOf(int32_t key) { return (int32_t)((uint32_t)key >> kAssetKindShift); }
int32_t IndexOf(int32_t key) { return (int32_t)((uint32_t)key & kAssetIndexMask); }

// Creates whichever table is missing. Interned uses names without a null test, so this has to run
// before it, also after a Tags_Reset.
void EnsureTables() {
  if (!s_Tags.names) s_Tags.names = new NameSet(kTableBuckets);
  if (!s_Tags.assets) s_Tags.assets = new AssetMap(kTableBuckets);
}

// Looks the text up by content and returns the canonical pointer, or null for an unknown tag. That
// pointer is what makes the comparisons in HasTag work.
const char* Interned(const char* text) {
  const char** found = s_Tags.names->FindValue(text);
  return found ? *found : nullptr;
}

// Frees the pointer array and the record but not the tag texts, which belong to the game data or
// to s_Tags.copies.
void FreeRecord(AssetTagRecord* record) {
  if (!record) return;
  MemoryManager::Free(record->tags);
  delete record;
}

// Adds record under key, replacing (and freeing) one already there.
void PutRecord(int32_t key, AssetTagRecord* record) {
  if (AssetTagRecord** old = s_Tags.assets->FindValue(key)) FreeRecord(*old);
  s_Tags.assets->Insert(key, record);
}

// Compares pointers, not characters, so tag must come from Interned or TagManager_InternTags; an
// equal text at another address does not match.
bool HasTag(const AssetTagRecord* record, const char* tag) {
  for (uint32_t i = 0; i < record->count; ++i)
    if (record->tags[i] == tag) return true;
  return false;
}

bool HasAny(const AssetTagRecord* record, const char* const* tags, int32_t n) {
  for (int32_t k = 0; k < n; ++k)
    if (HasTag(record, tags[k])) return true;
  return false;
}

// The keys of the tagged assets carrying any of the known tags, in key order.
std::vector<int32_t> KeysCarrying(const char** tags, int32_t n, int32_t kind) {
  std::vector<int32_t> keys;
  if (!s_Tags.assets) return keys;
  // TagManager_InternTags rewrites its list, so it works on a copy and the caller's list stays as
  // it was.
  std::vector<const char*> known(tags, tags + n);
  int32_t count = TagManager_InternTags(known.data(), n, false);
  // When none of the tags is known, no record can carry one, and the walk over the table is
  // skipped.
  if (count == 0) return keys;
  const AssetMap& map = *s_Tags.assets;
  for (int32_t i = 0; i < map.Capacity(); ++i) {
    const AssetMap::Element& e = map.Elements()[i];
    // The loop walks the raw slots of the map; a hash of 0 or less marks a slot without a live
    // entry.
    if (e.hash <= 0 || (kind != kTagAnyKind && KindOf(e.key) != kind)) continue;
    if (HasAny(e.value, known.data(), count)) keys.push_back(e.key);
  }
  // Slot order depends on hashing, so sorting makes the result repeatable. For kinds below 128 the
  // order is by kind, then by index, because the kind sits in the high bits.
  std::sort(keys.begin(), keys.end());
  return keys;
}

// An asset entry: key, tag count, tag names. Names the list of names does not hold join it,
// so that every listed tag compares equal to its name by pointer.
bool ReadAssetEntry(uint32_t offset) {
  GameDataCursor c = GameDataCursor_Image(offset);
  int32_t key;
  uint32_t count;
  if (!GameDataCursor_Fits(c, offset, 8) || !GameDataCursor_I32(&c, &key) || !GameDataCursor_U32(&c, &count))
    return GameFile_Fail("a TAGS asset entry at %u lies outside the file", offset);
  // The list is checked before memory is allocated for it. The product is 64-bit: with count
  // 0x40000000, a 32-bit 4 * count would wrap to 0 and pass.
  if (!GameDataCursor_Fits(c, c.at, 4 * (uint64_t)count))
    return GameFile_Fail("the TAGS asset entry at %u lists %u tags past the end of the file", offset, count);
  AssetTagRecord* record = new AssetTagRecord;
  if (count > 0)
    record->tags = (const char**)MemoryManager::Alloc(sizeof(char*) * (uint64_t)count, __FILE__, __LINE__, true);
  record->capacity = count;
  for (uint32_t k = 0; k < count; ++k) {
    const char* name;
    uint32_t ref;
    // The record is not in the table yet, so a failure here has to free it before returning.
    if (!GameDataCursor_U32(&c, &ref) || !GameData_StringChecked(ref, &name)) return FreeRecord(record), false;
    if (!name) continue;
    const char* tag = Interned(name);
    // The second lookup fetches the pointer the table holds after the insert; it is null if the
    // name was not stored.
    if (!tag) s_Tags.names->Insert(name, name), tag = Interned(name);
    // A tag listed twice is kept once, so count can end below capacity.
    if (tag && !HasTag(record, tag)) record->tags[record->count++] = tag;
  }
  // The key is taken from the file as it stands, in the layout of AssetKey. A later entry with the
  // same key replaces the earlier one.
  PutRecord(key, record);
  return true;
}

}  // namespace

// The body is a run of 32-bit words: version, tag count, the tag name references, asset count,
// then the offsets of the asset entries. Names are interned first, so the entries find their tags
// already known. Earlier tags are dropped even when the chunk turns out to be unusable.
bool Tags_ReadChunk(const uint8_t* body, uint32_t length, uint8_t*) {
  Tags_Reset();
  EnsureTables();
  if (length < 4) return GameFile_Fail("chunk TAGS is too short for its version");
  uint32_t version = Bytes_U32(body);
  if (version != kTagsVersion) {
    g_pReleaseConsole->Output("unknown TAGS_VERSION:%d expected:%d\n", (int)version, (int)kTagsVersion);
    // Returning true lets loading go on with empty tag tables.
    return true;
  }
  // This check also keeps words - kHeadWords below from wrapping under zero.
  if (length < 4 * kHeadWords) return GameFile_Fail("chunk TAGS is too short for its counts");
  const uint32_t words = length / 4;
  uint32_t tagCount = Bytes_U32(body + 4);
  // A 40-byte chunk has 10 words; less the 3 head words, at most 7 names fit.
  if (tagCount > words - kHeadWords)
    return GameFile_Fail("chunk TAGS lists %u tag names, it has room for %u", tagCount, words - kHeadWords);
  for (uint32_t i = 0; i < tagCount; ++i) {
    const char* name;
    if (!GameData_StringChecked(Bytes_U32(body + 8 + 4 * i), &name)) return false;
    if (name && !Interned(name)) s_Tags.names->Insert(name, name);
  }
  // With 2 tags the names fill words 2 and 3, so the asset count is word 4, at byte 16.
  const uint32_t assetsAt = 2 + tagCount;  // the tagged-asset count follows the names
  uint32_t assetCount = Bytes_U32(body + 4 * assetsAt);
  // The tag count check above keeps this subtraction at zero or more. With 10 words and 2 tags, 10
  // - 4 - 1 leaves room for 5 offsets.
  if (assetCount > words - assetsAt - 1)
    return GameFile_Fail("chunk TAGS lists %u tagged assets, it has room for %u", assetCount, words - assetsAt - 1);
  for (uint32_t i = 0; i < assetCount; ++i) {
    uint32_t offset = Bytes_U32(body + 4 * (assetsAt + 1 + i));
    // An offset of 0 is an empty entry and is passed over; a bad entry fails the whole chunk.
    if (offset != 0 && !ReadAssetEntry(offset)) return false;
  }
  return true;
}

// The records are freed while the map can still be walked, and the script copies go after the
// tables that point at them. The fresh TagState nulls both table pointers, so the function can run
// again and EnsureTables can rebuild. Tag pointers taken from script copies are invalid
// afterwards.
void Tags_Reset() {
  if (s_Tags.assets) {
    for (int32_t i = 0; i < s_Tags.assets->Capacity(); ++i)
      if (s_Tags.assets->Elements()[i].hash > 0) FreeRecord(s_Tags.assets->Elements()[i].value);
  }
  delete s_Tags.assets;
  delete s_Tags.names;
  for (char* copy : s_Tags.copies) MemoryManager::Free(copy);
  s_Tags = TagState();
}

// Replaces the texts in list by their canonical pointers, packed to the front, and returns how
// many remain. If only "a" and "c" are known, {"a", "b", "c"} without create returns 2 with "a"
// and "c" in the first two places. Entries past the returned count are leftovers. Repeated tags
// are kept, so callers that need unique ones filter them.
int32_t TagManager_InternTags(const char** list, int32_t n, bool create) {
  EnsureTables();
  int32_t kept = 0;
  for (int32_t i = 0; i < n; ++i) {
    const char* text = list[i];
    if (!text) continue;
    const char* tag = Interned(text);
    // An empty string is not added as a new tag, even with create set.
    if (!tag && create && text[0]) {
      // The text comes from the caller and may not outlive the call, so the table gets its own
      // duplicate, freed by Tags_Reset.
      char* copy = String_Duplicate(text);
      s_Tags.names->Insert(copy, copy);
      s_Tags.copies.push_back(copy);
      tag = copy;
    }
    if (tag) list[kept++] = tag;
  }
  return kept;
}

// Hands the caller an array to free, or null with a count of 0. The kind is stripped from the ids,
// so with kTagAnyKind assets of two kinds that share an index yield the same id twice.
int32_t TagManager_GetAssetIds(const char** tags, int32_t n, int32_t kind, int32_t** ids) {
  std::vector<int32_t> keys = KeysCarrying(tags, n, kind);
  *ids = nullptr;
  if (keys.empty()) return 0;
  *ids = (int32_t*)MemoryManager::Alloc(sizeof(int32_t) * keys.size(), __FILE__, __LINE__, false);
  for (size_t i = 0; i < keys.size(); ++i) (*ids)[i] = IndexOf(keys[i]);
  return (int32_t)keys.size();
}

int32_t TagManager_GetAssets(const char** tags, int32_t n, const char*** names) {
  std::vector<int32_t> keys = KeysCarrying(tags, n, kTagAnyKind);
  *names = nullptr;
  int32_t count = 0;
  for (int32_t key : keys) {
    const char* name = Asset_GetName(IndexOf(key), KindOf(key));
    if (!name) continue;
    // Allocated at the first asset that has a name, with room for all the keys. Nameless assets
    // are skipped, so fewer entries may be used, and names stays null if none has one.
    if (!*names) *names = (const char**)MemoryManager::Alloc(sizeof(char*) * keys.size(), __FILE__, __LINE__, false);
    (*names)[count++] = name;
  }
  return count;
}

AssetTagRecord* TagManager_FindAsset(int32_t index, int32_t kind) {
  // Without this test an index of -1 would be masked to 0xFFFFFF and looked up as a real asset.
  if (index < 0 || !s_Tags.assets) return nullptr;
  AssetTagRecord** found = s_Tags.assets->FindValue(AssetKey(index, kind));
  return found ? *found : nullptr;
}

// Returns true when at least one tag was new to the asset. The record is created before the tags
// are examined, so a call that adds nothing to an untagged asset returns false but leaves it an
// empty record.
bool TagManager_AddTags(int32_t index, int32_t kind, const char** tags, int32_t n) {
  if (index < 0) return false;
  EnsureTables();
  AssetTagRecord* record = TagManager_FindAsset(index, kind);
  if (!record) {
    record = new AssetTagRecord;
    PutRecord(AssetKey(index, kind), record);
    record = TagManager_FindAsset(index, kind);
    if (!record) return false;  // a key the table cannot hold
  }
  int32_t count = TagManager_InternTags(tags, n, true);
  // Collecting the new tags first filters repeats against the record and within the call, and
  // gives the exact size to grow to. A record with {a} given {a, b, b} gains just b.
  std::vector<const char*> added;
  for (int32_t i = 0; i < count; ++i)
    if (!HasTag(record, tags[i]) && std::find(added.begin(), added.end(), tags[i]) == added.end())
      added.push_back(tags[i]);
  if (added.empty()) return false;
  uint32_t needed = record->count + (uint32_t)added.size();
  // Space left over by earlier removals is reused. With count 3, capacity 4 and two new tags,
  // needed is 5 and the array grows to exactly that.
  if (needed > record->capacity) {
    record->tags = (const char**)MemoryManager::Realloc(record->tags, sizeof(char*) * (uint64_t)needed, __FILE__, __LINE__);
    record->capacity = needed;
  }
  for (const char* tag : added) record->tags[record->count++] = tag;
  return true;
}

bool TagManager_RemoveTags(int32_t index, int32_t kind, const char** tags, int32_t n) {
  if (index < 0) return false;
  AssetTagRecord* record = TagManager_FindAsset(index, kind);
  if (!record) return false;
  // Tags are looked up without being created: an unknown tag cannot be on the record, so it is
  // dropped.
  int32_t count = TagManager_InternTags(tags, n, false);
  bool removed = false;
  for (int32_t k = 0; k < count; ++k)
    for (uint32_t i = 0; i < record->count; ++i)
      if (record->tags[i] == tags[k]) {
        // The last tag fills the gap, so order is not kept: removing a from {a, b, c} leaves {c,
        // b}. Stopping after one match is enough because a record holds a tag once. Capacity is
        // unchanged.
        record->tags[i] = record->tags[--record->count];
        removed = true;
        break;
      }
  return removed;
}

bool TagManager_HasTags(int32_t index, int32_t kind, const char** tags, int32_t n, bool all) {
  const AssetTagRecord* record = TagManager_FindAsset(index, kind);
  if (!record) return false;
  int32_t count = TagManager_InternTags(tags, n, false);
  // With no tag left to test, "all of them" holds and "any of them" does not.
  if (count == 0) return all;
  if (record->count == 0) return false;
  for (int32_t k = 0; k < count; ++k) {
    bool has = HasTag(record, tags[k]);
    if (has && !all) return true;
    if (!has && all) return false;
  }
  // Reaching the end means no tag was missing when all is set, and none was found when it is not,
  // so all is the answer in both cases.
  return all;
}

// Keeps the record and its array for later additions. The result tells whether a record existed,
// so clearing one that is already empty still returns true.
bool TagManager_ClearTags(int32_t index, int32_t kind) {
  if (index < 0) return false;
  AssetTagRecord* record = TagManager_FindAsset(index, kind);
  if (!record) return false;
  record->count = 0;
  return true;
}

// --------------------------------------------------------------------------- built-ins

namespace {

using Args = RValue*;

// Releases what the result holds before overwriting it, which matters because the built-ins set a
// default first and the real answer later.
void SetReal(RValue& r, double d) {
  RValue_Release(&r);
  RValue_SetReal(&r, d);
}

// The texts of a tags argument: a string, or the strings of an array (other items skipped).
// Anything else is logged under the built-in's name and the argument's 1-based position.
bool TagList(RValue* arg, const char* name, int32_t position, std::vector<const char*>* out) {
  // The texts are collected as pointers, not copies, so the list is usable while the argument
  // still holds its strings.
  uint32_t kind = RValue_Kind(arg);
  if (kind == VALUE_STRING) {
    out->push_back(RValue_Text(arg));
    return true;
  }
  if (kind != VALUE_ARRAY) {
    g_pReleaseConsole->Output("%s: parameter %d should be string or array of strings\n", name, position);
    return false;
  }
  const RefDynamicArrayOfRValue* array = arg->arr;
  // An empty array is accepted even without an item block; a positive length with no items is
  // refused.
  if (!array || (array->m_length > 0 && !array->m_items)) {
    g_pReleaseConsole->Output("%s: array parameter %d invalid\n", name, position);
    return false;
  }
  for (int32_t i = 0; i < array->m_length; ++i)
    if (const char* text = RValue_Text(&array->m_items[i])) out->push_back(text);
  return true;
}

struct AssetArg {
  int32_t index = -1;
  int32_t kind = -1;
};

// The asset of a call: a name, or an index with the kind as the extra last argument
// (argc == named + 1). False after the error.
bool ReadAsset(Args args, int32_t argc, int32_t named, const char* errorName, AssetArg* out) {
  // A name brings its own kind, so an extra kind argument is ignored. An index needs one: for
  // asset_get_tags, named is 1 and argc must be 2.
  if (const char* text = RValue_Text(&args[0])) {
    out->index = Asset_FindByName(text, &out->kind);
    return true;
  }
  if (argc != named + 1) {
    VM_Error("%s() - asset type argument is required", errorName);
    return false;
  }
  out->index = KXGId(args, 0);
  out->kind = KXGI32(args, argc - 1);
  return true;
}

// Accepts either of two counts; a built-in with a fixed count passes the same number twice.
bool CountIs(int32_t argc, int32_t a, int32_t b, const char* errorName) {
  if (argc == a || argc == b) return true;
  VM_Error("%s() - wrong number of arguments", errorName);
  return false;
}

void ReturnTexts(RValue& r, const char* const* texts, int32_t n) {
  std::vector<RealOrString> items((size_t)n);
  for (int32_t i = 0; i < n; ++i) items[(size_t)i].text = texts[i];
  ReturnRealOrStringArray(r, n, items.data());
}

void F_TagGetAssetIds(RValue& r, CInstance*, CInstance*, int32_t argc, Args args) {
  // The empty array is set first, so a return after a bad argument still gives the script an
  // array.
  ReturnRealArray(r, 0, nullptr);
  std::vector<const char*> tags;
  if (!CountIs(argc, 2, 2, "tag_get_asset_ids") || !TagList(&args[0], "tag_get_asset_ids", 1, &tags)) return;
  int32_t* ids;
  int32_t n = TagManager_GetAssetIds(tags.data(), (int32_t)tags.size(), KXGI32(args, 1), &ids);
  // Script arrays hold reals, so the ids are widened to double, and the id array can be freed
  // before the result is built.
  std::vector<double> values(ids, ids + n);
  MemoryManager::Free(ids);
  ReturnRealArray(r, n, values.data());
}

void F_TagGetAssets(RValue& r, CInstance*, CInstance*, int32_t argc, Args args) {
  ReturnRealArray(r, 0, nullptr);
  std::vector<const char*> tags;
  if (!CountIs(argc, 1, 1, "tag_get_assets") || !TagList(&args[0], "tag_get_assets", 1, &tags)) return;
  const char** names;
  int32_t n = TagManager_GetAssets(tags.data(), (int32_t)tags.size(), &names);
  // Has to come before the free, as it reads the text pointers out of names.
  ReturnTexts(r, names, n);
  MemoryManager::Free(names);
}

void F_AssetGetTags(RValue& r, CInstance*, CInstance*, int32_t argc, Args args) {
  ReturnRealArray(r, 0, nullptr);
  AssetArg asset;
  if (!CountIs(argc, 1, 2, "asset_get_tags") || !ReadAsset(args, argc, 1, "asset_get_tags", &asset)) return;
  // An asset without a record keeps the empty array set at the top.
  if (const AssetTagRecord* record = TagManager_FindAsset(asset.index, asset.kind))
    ReturnTexts(r, record->tags, (int32_t)record->count);
}

// The four that take an asset and a tag list: (name, tags) or (index, tags, kind).
using TagOperation = bool (*)(const AssetArg& asset, const char** tags, int32_t n);
// Parses the arguments for the four built-ins and runs the one given as template argument. The
// result is 0 until the operation reports true, so a failed check also yields 0. The checks stop
// at the first failure and report once. errorName goes into the count and asset errors, listName
// into the messages about the tag list.
template <TagOperation Operation>
void TagChange(RValue& r, int32_t argc, Args args, const char* errorName, const char* listName) {
  SetReal(r, 0);
  AssetArg asset;
  std::vector<const char*> tags;
  if (!CountIs(argc, 2, 3, errorName) || !ReadAsset(args, argc, 2, errorName, &asset) ||
      !TagList(&args[1], listName, 2, &tags))
    return;
  SetReal(r, Operation(asset, tags.data(), (int32_t)tags.size()) ? 1 : 0);
}

// These give the manager functions the common signature TagChange expects; the last two differ
// just in the all flag.
bool Add(const AssetArg& a, const char** t, int32_t n) { return TagManager_AddTags(a.index, a.kind, t, n); }
bool Remove(const AssetArg& a, const char** t, int32_t n) { return TagManager_RemoveTags(a.index, a.kind, t, n); }
bool HasAll(const AssetArg& a, const char** t, int32_t n) { return TagManager_HasTags(a.index, a.kind, t, n, true); }
bool HasOne(const AssetArg& a, const char** t, int32_t n) { return TagManager_HasTags(a.index, a.kind, t, n, false); }

void F_AssetAddTags(RValue& r, CInstance*, CInstance*, int32_t argc, Args args) {
  TagChange<Add>(r, argc, args, "asset_add_tags", "asset_add_tags");
}
void F_AssetRemoveTags(RValue& r, CInstance*, CInstance*, int32_t argc, Args args) {
  TagChange<Remove>(r, argc, args, "asset_remove_tags", "asset_remove_tags");
}
void F_AssetHasTags(RValue& r, CInstance*, CInstance*, int32_t argc, Args args) {
  TagChange<HasAll>(r, argc, args, "asset_has_tag", "asset_has_tag");
}
void F_AssetHasAnyTag(RValue& r, CInstance*, CInstance*, int32_t argc, Args args) {
  TagChange<HasOne>(r, argc, args, "asset_has_any_tag", "asset_has_tag");
}

void F_AssetClearTags(RValue& r, CInstance*, CInstance*, int32_t argc, Args args) {
  SetReal(r, 0);
  AssetArg asset;
  // Accepts a name alone, or an index followed by its kind.
  if (!CountIs(argc, 1, 2, "asset_clear_tags") || !ReadAsset(args, argc, 1, "asset_clear_tags", &asset)) return;
  SetReal(r, TagManager_ClearTags(asset.index, asset.kind) ? 1 : 0);
}

const BuiltinRow kTagRows[] = {
    {"tag_get_asset_ids", F_TagGetAssetIds, 2},   {"tag_get_assets", F_TagGetAssets, 1},
    {"asset_get_tags", F_AssetGetTags, 1},        {"asset_add_tags", F_AssetAddTags, 2},
    {"asset_remove_tags", F_AssetRemoveTags, 2},  {"asset_has_tags", F_AssetHasTags, 2},
    {"asset_has_any_tag", F_AssetHasAnyTag, 2},   {"asset_clear_tags", F_AssetClearTags, 1},
};

}  // namespace

void Tags_AddBuiltinRows() { BuiltinTable_AddRows(kTagRows); }
