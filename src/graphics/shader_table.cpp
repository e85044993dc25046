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

// Reads one entry; every word, text and blob is checked to lie inside the image.
struct EntryReader {
  uint32_t at;
  int index;

  bool Fail(const char* what) const { return GameFile_Fail("shader %d: %s lies outside the file", index, what); }
  bool Words(uint64_t first, uint64_t count) const {
    uint64_t start = at + kWord * first, bytes = kWord * count;
    return start <= g_GameData.size && bytes <= g_GameData.size - start;
  }
  uint32_t Word(uint64_t n) const { return GameData_U32(at + kWord * n); }
  bool Text(uint64_t n, const char** out) const { return GameData_StringChecked(Word(n), out) || Fail("a text"); }
  bool Blob(uint64_t offsetWord, uint32_t size, const void** out) const {
    uint32_t offset = Word(offsetWord);
    if (offset == 0) return true;
    if (!GameData_HasRange(offset, size) || offset >= g_GameData.size) return Fail("a program blob");
    *out = g_GameData.base + offset;
    return true;
  }
};

bool ReadExtension(const EntryReader& r, uint32_t n, CShader* s) {
  if (!r.Words(11 + n, 1)) return r.Fail("the extension block");
  int32_t version = (int32_t)r.Word(11 + n);
  if (version < kBlobsVersion) return true;
  if (!r.Words(12 + n, 8)) return r.Fail("the extension block");
  for (uint32_t k = 0; k < (uint32_t)kShaderSizedBlobs; ++k) {
    s->blobSizes[k] = r.Word(13 + n + 2 * k);
    if (!r.Blob(12 + n + 2 * k, s->blobSizes[k], &s->blobs[k])) return false;
  }
  if (version < kMoreBlobsVersion) return true;
  if (!r.Words(20 + n, 3)) return r.Fail("the extension block");
  return r.Blob(20 + n, 0, &s->blobs[4]) && r.Blob(22 + n, 0, &s->blobs[5]);
}

bool ReadEntry(const EntryReader& r, CShader* s) {
  if (!r.Words(0, kEntryFixedWords)) return r.Fail("the entry");
  if (!r.Text(0, &s->name)) return false;
  uint32_t kind = r.Word(1);
  s->kind = (int32_t)(kind & ~kExtensionFlag);
  for (uint32_t k = 0; k < (uint32_t)kShaderTexts; ++k)
    if (!r.Text(2 + k, &s->texts[k])) return false;
  uint32_t n = r.Word(10);
  if (!r.Words(11, n)) return r.Fail("the attribute names");
  s->attributeCount = (int32_t)n;
  if (n > 0)
    s->attributeNames = (const char**)MemoryManager::Alloc(sizeof(const char*) * (uint64_t)n, __FILE__, __LINE__, true);
  for (uint32_t k = 0; k < n; ++k)
    if (!r.Text(11 + (uint64_t)k, &s->attributeNames[k])) return false;
  return (kind & kExtensionFlag) == 0 || ReadExtension(r, n, s);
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
  uint32_t count;
  const uint8_t* offsets;
  if (!GameData_Table(body, length, "SHDR", &count, &offsets)) return false;
  for (uint32_t k = 0; k < count; ++k) {
    uint32_t at;
    memcpy(&at, offsets + kWord * k, kWord);
    if (at == 0) continue;
    CShader* shader = Add(new CShader);
    if (!ReadEntry({at, shader->id}, shader)) return false;
    Compile(shader);
  }
  return true;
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
