// Backgrounds: single images of the game file (legacy room backgrounds, the source of legacy
// tiles, tile sets of tile-map layers) and images built at run time, in one table by index.
//
// Invariants:
// - A file background draws through the file's page entry and owns neither a bitmap nor a
//   texture; a run-time background owns its bitmap, the texture made from it and a page entry
//   over that texture (ownsPageEntry), registered as a live texture handle while it exists.
// - A record with neither a page entry nor a valid texture draws nothing.
// - The table's slots and names run in parallel; a name is the slot's own copy, and an empty
//   slot has neither record nor name.
// Main thread only.
#pragma once

#include <cstdint>

struct TexturePageEntry;
class CBitmap32;
class IBitmap;
class TBitmap;

// How an image becomes a background's bitmap: the background colour removed (and the edges
// bled), the edges smoothed (with removeBack only), the image's own alpha kept.
struct BackgroundImageFlags {
  bool removeBack = false;
  bool smooth = false;
  bool preload = false;
  bool keepAlpha = false;
};

// Tile-set fields (files of the new format, tile-set version 2 and up); zero otherwise.
struct BackgroundTileSet {
  int32_t tileWidth = 0, tileHeight = 0;
  int32_t borderX = 0, borderY = 0;  // around each tile on the page
  int32_t columns = 0;               // tiles per row of the image
  int32_t framesPerTile = 0;
  int32_t tileCount = 0;
  int64_t frameTime = 0;  // microseconds a frame
  // tileCount * framesPerTile ids in the file image; frame f of tile t at t * framesPerTile + f.
  const int32_t* tileIds = nullptr;
};

class CBackgroundResource {
 public:
  int32_t width = 0;
  int32_t height = 0;
  bool transparent = false;
  bool smooth = false;
  bool preload = false;  // nothing on this platform
  int32_t textureId = -1;
  CBitmap32* bitmap = nullptr;
  TexturePageEntry* pageEntry = nullptr;
  bool ownsPageEntry = false;
  BackgroundTileSet tileSet;

  CBackgroundResource() = default;
  ~CBackgroundResource();
  CBackgroundResource(const CBackgroundResource&) = delete;
  CBackgroundResource& operator=(const CBackgroundResource&) = delete;

  // Releases the bitmap, an owned page entry and the texture; an empty record remains.
  void Clear();
  int32_t GetWidth() const { return width; }
  int32_t GetHeight() const { return height; }
  bool GetTransparent() const { return transparent; }
  bool GetSmooth() const { return smooth; }
  bool GetPreload() const { return preload; }
  // The page entry's handle when there is one, else the texture id.
  int64_t GetTexture() const;

  // Drawing: the page entry when there is one, else the texture; angles in degrees. Each does
  // nothing for a record that has neither.
  void Draw(float x, float y);
  void DrawExt(uint32_t colour, float x, float y, float xscale, float yscale, float angle, float alpha);
  // Nothing unless width, height and both sizes of the background are positive.
  void DrawStretched(uint32_t colour, float x, float y, float width, float height, float alpha);
  void DrawPart(uint32_t colour, float left, float top, float width, float height, float x, float y, float xscale,
                float yscale, float alpha);
  void DrawGeneral(uint32_t colour1, uint32_t colour2, uint32_t colour3, uint32_t colour4, float left, float top,
                   float width, float height, float x, float y, float xscale, float yscale, float angle, float alpha);
  // Only the texture form reads the view rectangle; the page form tiles the visible world.
  void DrawTiled(bool htiled, bool vtiled, uint32_t colour, float x, float y, float xscale, float yscale,
                 float viewLeft, float viewTop, float viewWidth, float viewHeight, float alpha);

  // Building. An image wider or higher than the GPU takes becomes a solid image clamped to
  // that size (logged).
  void CreateFromImage(IBitmap* image, const BackgroundImageFlags& flags);
  // The file from the save area, else the bundle, decoded by its first bytes. False when no
  // file was found (the record is unchanged) or it could not be decoded (the record is empty).
  bool LoadFromFile(const char* path, const BackgroundImageFlags& flags);
  // Encoded PNG, JPEG or GIF bytes; name is for the log line. False (the record empty) for
  // bytes that are none of them or do not decode.
  bool DecodeAndCreate(const char* name, const void* bytes, int size, const BackgroundImageFlags& flags);
  // width * height RGBA pixels (red first).
  bool CreateFromPixels(const void* pixels, int width, int height, const BackgroundImageFlags& flags);
  // A script colour 0x00BBGGRR; gradient kinds 0 horizontal, 1 vertical, 2 rectangle,
  // 3 ellipse, 4 double horizontal, 5 double vertical.
  void CreateColour(int32_t width, int32_t height, uint32_t colour, bool preload);
  void CreateGradient(int32_t width, int32_t height, uint32_t colour1, uint32_t colour2, int32_t kind, bool preload);

  // The texture from the bitmap (-1 without one), replacing the current texture.
  void RebuildTexture();
  // A file's page entry stays; otherwise an owned entry over the bitmap's texture (none
  // without a bitmap).
  void BuildPageEntry();
  // Copies size, flags and image, sharing a file page entry; tile-set fields are not copied.
  void Assign(const CBackgroundResource& source);
  // A bitmap read back from the page. A page stored scaled down by d keeps drawing at its
  // old size: the new entry's target and bounding sizes are d times the bitmap's. False when
  // a bitmap exists already or the page cannot be read.
  bool MakeBitmapFromTexture();
  // Alpha := min(alpha, the other bitmap's brightness); both need bitmaps (else logged).
  void SetAlphaFrom(const CBackgroundResource& other);
  // A new 24-bit copy of the bitmap that the caller deletes; null without one.
  TBitmap* GetBitmap24() const;

 private:
  void FreeOwnedEntry();
};

// The table, by resource index.
void BackgroundTable_Clear();  // every record and name; count 0
// The loader's side: an empty table of the given slot count, then each background it reads
// put into its slot (the name is copied).
void BackgroundTable_Reset(int32_t slots);
void BackgroundTable_Put(int32_t index, CBackgroundResource* record, const char* name);
// The BGND chunk replaces the table. Every offset and count is checked against the chunk;
// a damaged entry fails the load with a message.
bool Background_LoadChunk(const uint8_t* body, uint32_t length, uint8_t* base);
// After every chunk is read: each background's page entry must be one the TPAG chunk holds.
bool Background_CheckPageEntries();
// Once the texture pages exist: textures and owned entries of run-time backgrounds.
void Background_InitTextures();
int32_t BackgroundTable_Count();
bool BackgroundTable_Has(int32_t index);
CBackgroundResource* BackgroundTable_Get(int32_t index);  // null when there is none
const char* BackgroundTable_NameOf(int32_t index);        // "<undefined>" when there is none
int32_t BackgroundTable_IndexOf(const char* name);        // the lowest index of that name; -1
void Background_FreeAll();

// Run-time construction. New backgrounds are appended as "__newbackground<index>".
int32_t BackgroundTable_AddEmpty();
// -1 (nothing appended) when the file is in neither the save area nor the bundle or does not
// decode; removeBack also drops the image's own alpha. An http:// or https:// source appends
// an empty record and answers its index at once; the download fills it and posts event 60
// with the map {"filename", "id", "http_status", "status"}.
int32_t BackgroundTable_Add(const char* source, bool removeBack, bool smooth, bool preload);
// False for an index out of range or a file that is missing or does not decode; an empty
// slot gets a record first. A URL answers false and fills the record when it arrives.
bool BackgroundTable_Replace(int32_t index, const char* source, bool removeBack, bool smooth, bool preload);
// The image's own alpha, the background colour removed.
int32_t BackgroundTable_AddAlpha(const char* path, bool preload);
bool BackgroundTable_ReplaceAlpha(int32_t index, const char* path, bool preload);
bool BackgroundTable_Delete(int32_t index);  // false for an empty slot
// A run-time copy with a bitmap of its own; -1 for an empty slot.
int32_t BackgroundTable_Duplicate(int32_t index);
bool BackgroundTable_Assign(int32_t destination, int32_t source);
