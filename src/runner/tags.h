// Asset tags: the set of known tag names and the tag list of every tagged asset, filled from
// the TAGS chunk and changed by scripts.
//
// Invariants: a tag is its interned text pointer and tags are compared by pointer, never by
// text; every pointer in an asset's list is in the name set. Interned names from the chunk
// point into the game image; names first added by a script are heap copies owned here. An
// asset is keyed (kind << 24) | (index & 0xFFFFFF). No operation raises an error: unknown
// tags are ignored and untagged assets answer false or nothing.
#pragma once

#include <cstdint>

struct AssetTagRecord {
  uint32_t count = 0;
  uint32_t capacity = 0;
  const char** tags = nullptr;
};

constexpr int32_t kTagAnyKind = -1;

// Fresh tables from the chunk; a version other than 1 is logged and leaves them empty.
// Counts, offsets and string references that do not fit the chunk and the image fail the load.
bool Tags_ReadChunk(const uint8_t* body, uint32_t length, uint8_t* base);
// Empties both tables and frees what scripts added (each load, and shutdown).
void Tags_Reset();

// Replaces each text of the list in place by its interned pointer, dropping unknown names;
// with create, a non-empty unknown name is copied and interned. Answers how many entries are
// kept at the front.
int32_t TagManager_InternTags(const char** list, int32_t n, bool create);
// The indices of the tagged assets of that kind (any with kTagAnyKind) carrying at least one
// of the tags, by kind and index. A new block (MemoryManager) in *ids, or null when none.
int32_t TagManager_GetAssetIds(const char** tags, int32_t n, int32_t kind, int32_t** ids);
// The names of the tagged assets carrying at least one of the tags (unnamed ones skipped),
// by kind and index; a new block of pointers to the names in *names, or null when none.
int32_t TagManager_GetAssets(const char** tags, int32_t n, const char*** names);
AssetTagRecord* TagManager_FindAsset(int32_t index, int32_t kind);
bool TagManager_AddTags(int32_t index, int32_t kind, const char** tags, int32_t n);
bool TagManager_RemoveTags(int32_t index, int32_t kind, const char** tags, int32_t n);
// With all: the asset has every known tag (true when none is known); else any of them.
bool TagManager_HasTags(int32_t index, int32_t kind, const char** tags, int32_t n, bool all);
// Empties the asset's list but keeps its record; false when it has none.
bool TagManager_ClearTags(int32_t index, int32_t kind);

// The eight tag built-ins, entered by the resource registrar at their place.
void Tags_AddBuiltinRows();
