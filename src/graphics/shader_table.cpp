// The game's shaders: the table read from the SHDR chunk, the requested and the applied
// shader, and the built-in uniform uploads made when a shader is applied.
// - A shader's index is its place among the chunk's non-zero entries; a shader that fails
//   to compile keeps it.
// - The change flag is set only while the requested shader differs from the applied one.
#include <cstring>
#include <vector>

#include "graphics/light_builtins.h"
#include "graphics/matrix.h"
#include "graphics/shader.h"
#include "graphics/vertex_batch.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "runner/asset.h"
#include "runner/game_file.h"

namespace {

constexpr uint32_t kWord = 4;
constexpr uint32_t kEntryFixedWords = 11;  // name, kind, eight texts, attribute count
constexpr uint32_t kExtensionFlag = 0x80000000u;
constexpr int32_t kBlobsVersion = 1;    // blobs 1-4 with their sizes
constexpr int32_t kMoreBlobsVersion = 2;  // and blobs 5 and 6
constexpr float kByteScale = 1.0f / 255.0f;

struct ShaderState {
  std::vector<CShader*> table;
  CShader* requested = nullptr;
  CShader* applied = nullptr;
  bool changed = false;
};

ShaderState s_Shaders;

void FreeShader(CShader* shader) {
  MemoryManager::Free(shader->errorText);
  MemoryManager::Free(shader->attributeNames);
  delete shader;
}

void ClearTable() {
  for (CShader*& shader : s_Shaders.table) FreeShader(shader), shader = nullptr;
  s_Shaders.table.clear();
  s_Shaders.requested = s_Shaders.applied = nullptr;
  s_Shaders.changed = false;
}

bool Outside(int index, const char* what) { return GameFile_Fail("shader %d: %s lies outside the file", index, what); }

bool ReadText(int index, GameDataCursor* c, const char** out) {
  uint32_t offset;
  return (GameDataCursor_U32(c, &offset) && GameData_StringChecked(offset, out)) || Outside(index, "a text");
}

// A program blob by offset: 0 names none; size bytes from it lie inside the image.
bool ReadBlob(int index, uint32_t offset, uint32_t size, const void** out) {
  if (offset == 0) return true;
  if (!GameData_HasRange(offset, size) || offset >= g_GameData.size) return Outside(index, "a program blob");
  *out = g_GameData.base + offset;
  return true;
}

// After the attribute names: a version, then pairs of blob offset and size, then two more blobs.
bool ReadExtension(int index, GameDataCursor c, CShader* s) {
  constexpr uint32_t kSizedBlobWords = 2 * kShaderSizedBlobs;
  constexpr uint32_t kMoreBlobWords = 3;  // blob 5, a word not read, blob 6
  int32_t version;
  if (!GameDataCursor_Fits(c, c.at, kWord) || !GameDataCursor_I32(&c, &version))
    return Outside(index, "the extension block");
  if (version < kBlobsVersion) return true;
  uint32_t sized[kSizedBlobWords];
  if (!GameDataCursor_Fits(c, c.at, kWord * kSizedBlobWords) ||
      !GameDataCursor_Words(&c, sized, kSizedBlobWords, "the extension block"))
    return Outside(index, "the extension block");
  for (uint32_t k = 0; k < (uint32_t)kShaderSizedBlobs; ++k) {
    s->blobSizes[k] = sized[2 * k + 1];
    if (!ReadBlob(index, sized[2 * k], s->blobSizes[k], &s->blobs[k])) return false;
  }
  if (version < kMoreBlobsVersion) return true;
  uint32_t more[kMoreBlobWords];
  if (!GameDataCursor_Fits(c, c.at, kWord * kMoreBlobWords) ||
      !GameDataCursor_Words(&c, more, kMoreBlobWords, "the extension block"))
    return Outside(index, "the extension block");
  return ReadBlob(index, more[0], 0, &s->blobs[4]) && ReadBlob(index, more[2], 0, &s->blobs[5]);
}

// Every word, text and blob of the entry is checked to lie inside the image.
bool ReadEntry(int index, GameDataCursor c, CShader* s) {
  if (!GameDataCursor_Fits(c, c.at, kWord * kEntryFixedWords)) return Outside(index, "the entry");
  if (!ReadText(index, &c, &s->name)) return false;
  uint32_t kind, n;
  GameDataCursor_U32(&c, &kind);
  s->kind = (int32_t)(kind & ~kExtensionFlag);
  for (uint32_t k = 0; k < (uint32_t)kShaderTexts; ++k)
    if (!ReadText(index, &c, &s->texts[k])) return false;
  GameDataCursor_U32(&c, &n);
  if (!GameDataCursor_Fits(c, c.at, (uint64_t)kWord * n)) return Outside(index, "the attribute names");
  s->attributeCount = (int32_t)n;
  if (n > 0)
    s->attributeNames = (const char**)MemoryManager::Alloc(sizeof(const char*) * (uint64_t)n, __FILE__, __LINE__, true);
  for (uint32_t k = 0; k < n; ++k)
    if (!ReadText(index, &c, &s->attributeNames[k])) return false;
  return (kind & kExtensionFlag) == 0 || ReadExtension(index, c, s);
}

void Compile(CShader* shader) {
  if (Shader_Load(shader) || shader->errorText) return;
  g_pReleaseConsole->Output("Invalid shader (is it marked as incompatible type for this target?) \"%s\":\n",
                            shader->name ? shader->name : "");
  shader->errorText = String_Duplicate("Invalid shader");
}

CShader* Add(CShader* shader) {
  shader->id = (int32_t)s_Shaders.table.size();
  s_Shaders.table.push_back(shader);
  return shader;
}

void SetUniformFloats(int uniform, int count, const float* values) {
  // A game shader may declare shorter light arrays than the system has lights.
  int capacity = Shader_UniformCapacity(uniform);
  Shader_SetUniformFloatArray(uniform, count < capacity ? count : capacity, values);
}

void UploadBuiltinUniforms(const CShader* shader) {
  Shader_SetUniformMatrixArray(shader->matricesUniform, MATRICES_MAX, Matrix_Slots());
  Batch_SetStage(shader->baseTextureStage);
  LightUniforms lights;
  Light_GetUniforms(&lights);
  float ambient[4];
  for (int c = 0; c < 4; ++c) ambient[c] = (float)((lights.ambient >> (8 * c)) & 0xFF) * kByteScale;
  SetUniformFloats(shader->ambientColourUniform, 4, ambient);
  SetUniformFloats(shader->lightsDirectionUniform, kLightUniformFloats, lights.direction);
  SetUniformFloats(shader->lightsColourUniform, kLightUniformFloats, lights.colour);
  SetUniformFloats(shader->lightsPosRangeUniform, kLightUniformFloats, lights.posRange);
  const int32_t lighting[4] = {lights.lighting ? 1 : 0, 0, 0, 0};
  Shader_SetUniformInt(shader->lightingEnabledUniform, 1, lighting);
}

void ResetTable() { ClearTable(); }

}  // namespace

bool Shader_LoadChunk(const uint8_t* body, uint32_t length, uint8_t*) {
  ClearTable();
  GameDataTable table;
  if (!GameData_OpenTable(body, length, "SHDR", &table)) return false;
  // Entries lie anywhere in the image.
  return GameData_ForEachEntry(table, GameDataCursor_Image(0), [](uint32_t, GameDataCursor entry) {
    if (entry.at == 0) return true;
    CShader* shader = Add(new CShader);
    if (!ReadEntry(shader->id, entry, shader)) return false;
    Compile(shader);
    return true;
  });
}

void Shader_FreeAll() { ClearTable(); }

void Shader_Init() {
  GameFile_InstallReader("SHDR", Shader_LoadChunk, ResetTable);
  Asset_InstallTable(ASSET_SHADER,
                     {Shader_FindByName, [](int32_t i) { return Shader_Exists(i) ? Shader_GetName(i) : nullptr; },
                      [] { return (int32_t)Shader_Count(); }});
}

int Shader_Count() { return (int)s_Shaders.table.size(); }

CShader* Shader_Get(int index) { return index >= 0 && index < Shader_Count() ? s_Shaders.table[(size_t)index] : nullptr; }

bool Shader_Exists(int index) { return Shader_Get(index) != nullptr; }

int Shader_FindByName(const char* name) {
  if (!name) return -1;
  for (const CShader* shader : s_Shaders.table)
    if (shader && shader->name && strcmp(shader->name, name) == 0) return shader->id;
  return -1;
}

const char* Shader_GetName(int index) {
  const CShader* shader = Shader_Get(index);
  return shader && shader->name ? shader->name : "<undefined>";
}

CShader* Shader_GetRequested() { return s_Shaders.requested; }
CShader* Shader_GetApplied() { return s_Shaders.applied; }

void Shader_SetRequested(CShader* shader) {
  if (shader == s_Shaders.requested) return;
  s_Shaders.changed = shader != s_Shaders.applied;
  s_Shaders.requested = shader;
}

bool Shader_IsChangePending() { return s_Shaders.changed; }

void Shader_Apply() {
  FlushBatch();
  s_Shaders.changed = false;
  s_Shaders.applied = s_Shaders.requested;
  Shader_Select(s_Shaders.applied);
  // The program becomes current at a flush; the uploads below go to it.
  FlushBatch();
  if (!s_Shaders.applied) {
    Batch_SetStage(0);
    return;
  }
  UploadBuiltinUniforms(s_Shaders.applied);
}

void Shader_SetByIndex(int index) {
  if (index == -1) {
    Shader_SetRequested(nullptr);
  } else {
    CShader* shader = Shader_Get(index);
    if (!shader) return;
    Shader_SetRequested(shader);
  }
  if (s_Shaders.requested != s_Shaders.applied) Shader_Apply();
}

void Shader_Reset() {
  FlushBatch();
  Shader_SetRequested(nullptr);
  if (s_Shaders.applied) Shader_Apply();
}
