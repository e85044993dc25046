// The skeleton of a skeletal sprite: the runtime's skeleton data and atlas, built from the
// sprite's payload in the game file or from a ".json" and ".atlas" file pair, with its atlas
// pages as texture-table entries.
//
// - Every instance of the sprite shares the skeleton data; only CSpineSpriteData::Free
//   releases the page textures (g_SpineReleasePageTextures is true only inside it).
// - The payload's texts are unscrambled into private copies: the game image is never written.
// - Files are read only from the save area or the bundle, never from a path an atlas names
//   as it stands.
#pragma once

#include <cstddef>
#include <cstdint>

class CInstance;
class CSpineInstance;
class CSprite;
struct spAtlas;
struct spSkeletonClipping;
struct spSkeletonData;
struct spSkeletonJson;

// Layouts of the skeletal payload, by its version word.
constexpr uint32_t SPINE_LAYOUT_ONE_PAGE_LAST = 1;  // 0 and 1: one embedded page image
constexpr uint32_t SPINE_LAYOUT_PAGES = 2;          // a count of page images

// The last loader error ("" at start), at most this many bytes with its terminator.
constexpr size_t kSpineErrorSize = 1024;

extern bool g_SpineReleasePageTextures;

class CSpineSpriteData {
 public:
  spSkeletonJson* json = nullptr;
  spSkeletonData* data = nullptr;
  spAtlas* atlas = nullptr;
  spSkeletonClipping* clipper = nullptr;  // made by drawing, on the first clipping attachment
  bool premultipliedAlpha = false;

  // Layout A: payload points after the three lengths and the page size; available counts the
  // bytes from there that belong to the entry. Texts and image must lie inside them.
  void LoadEmbedded(const uint8_t* payload, size_t available, uint32_t jsonLength, uint32_t atlasLength,
                    uint32_t textureLength, uint32_t width, uint32_t height);
  // Layout B: payload points after the page count; each page record is its width, height,
  // byte length and bytes.
  void LoadEmbeddedPages(const uint8_t* payload, size_t available, uint32_t jsonLength, uint32_t atlasLength,
                         uint32_t pageCount);
  // "folder/base.json": the atlas "folder/base.atlas" beside it; a name without a folder
  // is looked for at the top of the save area and the bundle.
  bool LoadFromJsonFile(const char* path);
  bool LoadFromFiles(const char* baseName, const char* folder);
  bool IsValid() const;
  void Free();

  int32_t CountAtlasPages() const;
  // Page n's texture id; the first page for n <= 0 or past the last; -1 without pages.
  int32_t GetPageTexture(int32_t n) const;
  void SetPremultipliedAlpha(bool on) { premultipliedAlpha = on; }

  // Drawing (skeleton_draw.cpp). Names may be null: the first animation, the default skin.
  // The sprite-drawing entry: the skeleton of g_CurrentSkeletonInstance when it has one.
  void Draw(uint32_t colour, float frame, float x, float y, float xscale, float yscale, float angle, float alpha);
  // With the owner's skeleton (its animation and skin changed to the names) or a temporary one.
  void DrawWithAnimation(const char* animation, const char* skin, uint32_t colour, CInstance* owner, float frame,
                         float x, float y, float xscale, float yscale, float angle, float alpha);
  void DrawAtTime(const char* animation, const char* skin, uint32_t colour, float seconds, float x, float y,
                  float xscale, float yscale, float angle, float alpha);
  // A temporary copy of another record, showing the attachments that record shows.
  void DrawFromInstance(const CSpineInstance* source, const char* animation, const char* skin, uint32_t colour,
                        float frame, float x, float y, float xscale, float yscale, float angle, float alpha);
  void DrawCollisionAt(const char* animation, const CSprite* sprite, float frame, float x, float y, float xscale,
                       float yscale, float angle);
  // Clears the list and appends the names of the slots whose attachment holds (px, py), the
  // topmost first (skeleton_bounds.cpp).
  void FindSlotsAt(CInstance* owner, const char* animation, const char* skin, int32_t listId, float frame, float x,
                   float y, float xscale, float yscale, float angle, float px, float py);

  // Names appended as strings to the ds_list, in data order; nothing without list or data.
  void ListAnimations(int32_t listId) const;
  void ListSkins(int32_t listId) const;
  void ListBones(int32_t listId) const;
  void ListSlots(int32_t listId) const;
  // Per slot a new map {"name", "bone", "attachment" (setup, or "(none)")}, its id appended.
  void ListSlotData(int32_t listId) const;
};

// The text of the last failed load, and the framed report of a sprite whose skeleton could
// not be built (the report becomes the last error).
const char* Spine_LastError();
void Spine_SetLastError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Spine_ReportSpriteError(const char* spriteName);
// Appends one slot's {"name", "bone", "attachment"} map to a list (the sprite's and an
// instance's slot lists share it).
void Spine_AddSlotMap(int32_t listId, const char* name, const char* bone, const char* attachment);
