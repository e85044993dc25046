// Assets by name and by kind across every resource table. The runner's own tables (objects,
// paths, scripts, timelines, rooms) are searched directly; the tables of modules above the
// runner (sprites, backgrounds, fonts, shaders, sequences, animation curves) join when their
// module installs them at start-up, sounds through the audio hooks.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

enum AssetKind : int32_t {
  ASSET_OBJECT = 0,
  ASSET_SPRITE = 1,
  ASSET_SOUND = 2,
  ASSET_ROOM = 3,
  ASSET_BACKGROUND = 4,
  ASSET_PATH = 5,
  ASSET_SCRIPT = 6,
  ASSET_FONT = 7,
  ASSET_TIMELINE = 8,
  ASSET_SHADER = 10,
  ASSET_SEQUENCE = 11,
  ASSET_ANIMCURVE = 12,
  ASSET_KIND_COUNT = 13,
};

struct AssetTable {
  int32_t (*find)(const char* name) = nullptr;   // the index of that name, -1 when none
  const char* (*name)(int32_t index) = nullptr;  // null when the table holds no such index
  int32_t (*count)() = nullptr;                  // the slots: every index of the table is below it
};
void Asset_InstallTable(AssetKind kind, const AssetTable& table);
const AssetTable& Asset_Table(AssetKind kind);  // the runner's own, else the installed one

// The index of the first asset of that name among objects, sprites, sounds, backgrounds,
// paths, fonts, timelines, scripts, rooms, shaders, sequences and animation curves, with
// its kind in *kind; -1 (and kind -1) when none.
int32_t Asset_FindByName(const char* name, int32_t* kind);
// The name of the asset of that kind and index; null when there is none.
const char* Asset_GetName(int32_t index, int32_t kind);
// The slots of the table of that kind, empty ones included (0 for an unknown kind).
int32_t Asset_SlotCount(int32_t kind);
// An asset index of that name, else the value of the constant of exactly that name (case
// kept). Without either, out is the real -1 and the answer false.
bool Asset_Evaluate(const char* text, RValue* out);

// Defines the script language's global "resource" object: every existing asset's name with
// its index. The loader calls it once the game's resources exist.
void JS_BuildResourceObject();
