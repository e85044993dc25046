/*
 * Turns pairs of GLSL texts into linked GL programs, keeps them in a growing table and switches
 * between them. Programs_Add and Programs_Relink both go through Link, which compiles the two
 * stages, links them and then fills the record with locations, sampler stages and the uniform
 * table. s_Programs holds the table along with the current and pending indices and the program GL
 * has in use. A switch takes two steps: Program_SetPending notes the index and
 * Program_ApplyPending makes it current. Across a change of context, Programs_DeleteGL runs on the
 * old one and Programs_Relink on the new.
 */
#include "graphics/gl/gl_programs.h"

#include <cstring>

#include "graphics/vertex_batch.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/strings.h"

namespace {

constexpr int kInfoLogFallback = 1024;  // when the driver reports no log length
constexpr int kUniformNameMax = 128;
constexpr int kColourOrdinalMax = 16;   // in_Colour0 .. in_Colour16
constexpr const char* kTag = "Files/Graphics_API/CommonOpenGL/ShaderManagerM";

// The position in programs is the index callers hold, so entries are appended and not moved. inUse
// means something only while inUseKnown is true; 0 is a real value there (no program), which is
// why the flag is separate.
struct ProgramTable {
  CShaderProgram** programs = nullptr;
  int count = 0;
  int current = -1;
  int pending = -1;
  bool pendingFlag = false;
  bool inUseKnown = false;
  int32_t inUse = 0;
};

ProgramTable s_Programs;

// The text is duplicated, so CompileShader and Link can free their own log right after the call.
void SetError(char** error, const char* text) {
  if (!error) return;
  g_pReleaseConsole->Output("Copying error %s\n", text);
  *error = String_Duplicate(text);
}

// The driver's log of a shader or a program, in a block the caller frees.
template <typename GetLength, typename GetLog>
char* ReadInfoLog(GLuint object, GetLength getLength, GetLog getLog) {
  GLint length = 0;
  getLength(object, GL_INFO_LOG_LENGTH, &length);
  // A length of 1 is just the terminator, so it counts as no length at all.
  if (length <= 1) length = kInfoLogFallback;
  // One byte more than the length passed to the driver, which leaves room for the terminator
  // written at log[length].
  char* log = (char*)MemoryManager::Alloc((uint64_t)length + 1, kTag, __LINE__, true);
  getLog(object, length, nullptr, log);
  log[length] = 0;
  return log;
}

// Returns 0 on every failure and has then already deleted the shader, so the caller owns an object
// only when the result is not 0.
GLuint CompileShader(GLenum kind, const char* text, char** error) {
  GLuint shader = g_GL.CreateShader(kind);
  if (!shader) {
    SetError(error, "Could not create GL shader object\n");
    return 0;
  }
  // With null lengths GL reads the text up to its terminating zero.
  g_GL.ShaderSource(shader, 1, &text, nullptr);
  g_GL.CompileShader(shader);
  GLint status = GL_FALSE;
  g_GL.GetShaderiv(shader, GL_COMPILE_STATUS, &status);
  if (status) return shader;
  char* log = ReadInfoLog(shader, g_GL.GetShaderiv, g_GL.GetShaderInfoLog);
  g_pReleaseConsole->Output("Error compiling shader:\n%s\n", log);
  g_pReleaseConsole->Output("\n%s\n", text);
  SetError(error, log);
  MemoryManager::Free(log);
  g_GL.DeleteShader(shader);
  return 0;
}

// GL answers -1 for a name the linked program does not use. That value is stored as it is, and the
// setters below skip it.
int32_t UniformLocation(const CShaderProgram* p, const char* name) {
  return g_GL.GetUniformLocation((GLuint)p->program, name);
}

// Counts the values in one column, so a matrix gives its row count. Vectors of four and 4x4
// matrices take the default.
int UniformTypeComponents(GLenum type) {
  switch (type) {
    case GL_INT:
    case GL_FLOAT:
    case GL_BOOL: return 1;
    case GL_FLOAT_VEC2:
    case GL_INT_VEC2:
    case GL_BOOL_VEC2:
    case GL_FLOAT_MAT2: return 2;
    case GL_FLOAT_VEC3:
    case GL_INT_VEC3:
    case GL_BOOL_VEC3:
    case GL_FLOAT_MAT3: return 3;
    default: return 4;
  }
}

int UniformTypeColumns(GLenum type) {
  switch (type) {
    case GL_FLOAT_MAT2: return 2;
    case GL_FLOAT_MAT3: return 3;
    case GL_FLOAT_MAT4: return 4;
    default: return 1;
  }
}

// The names go before the arrays that hold them. The counts must return to 0 as well, because
// ReadUniforms uses them as the append position when it fills the tables again.
void FreeUniformTables(CShaderProgram* p) {
  for (int k = 0; k < p->samplerCount; ++k) MemoryManager::Free(p->samplers[k].name);
  for (int k = 0; k < p->uniformCount; ++k) MemoryManager::Free(p->uniforms[k].name);
  MemoryManager::Free(p->samplers);
  MemoryManager::Free(p->uniforms);
  p->samplers = nullptr;
  p->uniforms = nullptr;
  p->samplerCount = p->uniformCount = 0;
}

struct ActiveUniform {
  char name[kUniformNameMax];
  GLint size;
  GLenum type;
};

// GL cuts a longer name to 127 characters and a terminator, so a name beyond that is stored
// shortened.
ActiveUniform ReadActiveUniform(const CShaderProgram* p, int index) {
  ActiveUniform u = {};
  GLsizei length = 0;
  g_GL.GetActiveUniform((GLuint)p->program, (GLuint)index, kUniformNameMax, &length, &u.size, &u.type, u.name);
  u.name[kUniformNameMax - 1] = 0;
  return u;
}

// The sampler table (the base texture always at stage 0) and the table of every other uniform.
void ReadUniforms(CShaderProgram* p) {
  FreeUniformTables(p);
  // glUniform1i writes to the program in use, so this one must be in use before addSampler assigns
  // the stages.
  UseProgram(p->program);
  GLint active = 0;
  g_GL.GetProgramiv((GLuint)p->program, GL_ACTIVE_UNIFORMS, &active);
  // A first pass counts, so that each table is allocated once at its final size; later passes fill
  // them. Cube samplers are counted in neither table, and the filling passes must skip the same
  // types or they would run past the end.
  int samplers = 0, others = 0, base = -1;
  for (int k = 0; k < active; ++k) {
    ActiveUniform u = ReadActiveUniform(p, k);
    if (u.type == GL_SAMPLER_2D) {
      ++samplers;
      if (strcmp(u.name, "vl_BaseTexture") == 0) base = k;
    } else if (u.type != GL_SAMPLER_CUBE) {
      ++others;
    }
  }
  p->samplers = (ShaderSampler*)MemoryManager::Alloc(sizeof(ShaderSampler) * (uint64_t)samplers, kTag, __LINE__, true);
  p->uniforms = (ShaderUniform*)MemoryManager::Alloc(sizeof(ShaderUniform) * (uint64_t)others, kTag, __LINE__, true);
  // Entry and stage are the same number: the base texture first, then the rest in order.
  auto addSampler = [p](const ActiveUniform& u) {
    // With active uniforms s_A, vl_BaseTexture and s_B in that order, base is 1: vl_BaseTexture
    // gets entry and stage 0, s_A gets 1 and s_B gets 2. Without a base texture, s_A would get
    // stage 0.
    ShaderSampler& s = p->samplers[p->samplerCount];
    s.name = String_Duplicate(u.name);
    s.location = UniformLocation(p, u.name);
    // The old count becomes the stage and the count then moves on, which keeps entry and stage
    // equal.
    s.stage = p->samplerCount++;
    g_GL.Uniform1i(s.location, s.stage);
  };
  if (base >= 0) addSampler(ReadActiveUniform(p, base));
  for (int k = 0; k < active; ++k) {
    // The base texture is already in entry 0; adding it again would overrun the table by one.
    if (k == base) continue;
    ActiveUniform u = ReadActiveUniform(p, k);
    if (u.type == GL_SAMPLER_2D) addSampler(u);
  }
  for (int k = 0; k < active; ++k) {
    ActiveUniform u = ReadActiveUniform(p, k);
    if (u.type == GL_SAMPLER_2D || u.type == GL_SAMPLER_CUBE) continue;
    ShaderUniform& entry = p->uniforms[p->uniformCount++];
    entry = ShaderUniform{};
    entry.name = String_Duplicate(u.name);
    entry.location = UniformLocation(p, u.name);
    entry.type = u.type;
    entry.components = UniformTypeComponents(u.type);
    entry.columns = UniformTypeColumns(u.type);
    // Values in one array element: a 3x3 matrix has 3 components x 3 columns = 9. The array length
    // is kept apart in arraySize.
    entry.size = entry.components * entry.columns;
    entry.arraySize = u.size;
  }
  // Leaves no program in use, whichever was in use before. Programs_Relink therefore selects the
  // current program again after its loop.
  UseProgram(0);
}

// "in_Colour" or "in_Color", alone or followed by 0..16.
bool IsColourName(const char* name) {
  const char* rest = nullptr;
  if (strncmp(name, "in_Colour", 9) == 0)
    rest = name + 9;
  else if (strncmp(name, "in_Color", 8) == 0)
    rest = name + 8;
  if (!rest) return false;
  if (!*rest) return true;
  int value = 0, digits = 0;
  // Stopping after three digits keeps value small however long the name is. For "in_Colour16"
  // value ends as 16 and passes; 17 is over the limit, and "1000" leaves a digit unread, so the
  // end test refuses it.
  for (; *rest >= '0' && *rest <= '9' && digits < 3; ++rest, ++digits) value = value * 10 + (*rest - '0');
  // rest now stands behind the digits, so rest[-digits] is the first of them. "0" passes because
  // it is a single digit, while "07" is refused.
  bool leadingZero = digits > 1 && rest[-digits] == '0';
  return !*rest && digits > 0 && !leadingZero && value <= kColourOrdinalMax;
}

// Any name that is not a position, colour or normal counts as a texture coordinate, so an unknown
// attribute is not reported here.
int AttribClassOf(const char* name) {
  if (strcmp(name, "in_Position") == 0) return ATTRIB_POSITION;
  if (IsColourName(name)) return ATTRIB_COLOUR;
  if (strcmp(name, "in_Normal") == 0) return ATTRIB_NORMAL;
  return ATTRIB_TEXCOORD;
}

// Fills three parallel arrays, one entry for each declared name in the caller's order. They
// replace those of an earlier call.
void BindAttributes(CShaderProgram* p, int count, const char* const* names) {
  MemoryManager::Free(p->attribLocs);
  MemoryManager::Free(p->attribClasses);
  MemoryManager::Free(p->attribOrdinals);
  uint64_t bytes = sizeof(int32_t) * (uint64_t)count;
  p->attribLocs = (int32_t*)MemoryManager::Alloc(bytes, kTag, __LINE__, true);
  p->attribClasses = (int32_t*)MemoryManager::Alloc(bytes, kTag, __LINE__, true);
  p->attribOrdinals = (int32_t*)MemoryManager::Alloc(bytes, kTag, __LINE__, true);
  p->attribCount = count;
  for (int k = 0; k < count; ++k) {
    // strcmp and strncmp need a real string, so a null entry becomes an empty one.
    const char* name = names[k] ? names[k] : "";
    p->attribLocs[k] = g_GL.GetAttribLocation((GLuint)p->program, name);
    p->attribClasses[k] = AttribClassOf(name);
    int ordinal = 0;
    // The ordinal is the number of earlier names of the same class. For in_Position, in_Colour0,
    // in_Colour1, in_TextureCoord the ordinals are 0, 0, 1, 0. The class of entry k must be set
    // before this loop compares against it.
    for (int j = 0; j < k; ++j) ordinal += p->attribClasses[j] == p->attribClasses[k];
    p->attribOrdinals[k] = ordinal;
  }
}

// These depend on the GL program object, so Link reads them again after each successful link. A
// name the program lacks gives -1.
void ReadLocations(CShaderProgram* p) {
  GLuint program = (GLuint)p->program;
  p->posLoc = g_GL.GetAttribLocation(program, "in_Position");
  p->normalLoc = g_GL.GetAttribLocation(program, "in_Normal");
  p->texcoordLoc = g_GL.GetAttribLocation(program, "in_TextureCoord");
  p->colourLoc = g_GL.GetAttribLocation(program, "in_Colour");
  p->matricesLoc = UniformLocation(p, "vl_Matrices");
  p->baseTextureLoc = UniformLocation(p, "vl_BaseTexture");
  p->lightingEnabledLoc = UniformLocation(p, "vl_LightingEnabled");
  GLStateUniforms& s = p->state;
  s.vsFogEnabledLoc = UniformLocation(p, "vl_VS_FogEnabled");
  s.fogStartLoc = UniformLocation(p, "vl_FogStart");
  s.rcpFogRangeLoc = UniformLocation(p, "vl_RcpFogRange");
  s.psFogEnabledLoc = UniformLocation(p, "vl_PS_FogEnabled");
  s.fogColourLoc = UniformLocation(p, "vl_FogColour");
  s.alphaTestEnabledLoc = UniformLocation(p, "vl_AlphaTestEnabled");
  s.alphaRefValueLoc = UniformLocation(p, "vl_AlphaRefValue");
  s.ambientLoc = UniformLocation(p, "u_LightEnv.ambientcol");
  s.dirDirLoc = UniformLocation(p, "u_LightEnv.m_dirLights_dir");
  s.dirColLoc = UniformLocation(p, "u_LightEnv.m_dirLights_diffusecol");
  s.pointPosRangeLoc = UniformLocation(p, "u_LightEnv.m_pointLights_posrange");
  s.pointColLoc = UniformLocation(p, "u_LightEnv.m_pointLights_diffusecol");
}

// The fragment stage is compiled only if the vertex stage succeeded, so error receives one log at
// most. fragmentFailed gets 1 just for a fragment compile failure; a failed vertex stage or a
// failed link gives 0.
bool Link(CShaderProgram* p, char** error, int* fragmentFailed, int attribCount, const char* const* attribNames) {
  int failedStage = 0;
  bool linked = false;
  GLuint vertex = CompileShader(GL_VERTEX_SHADER, p->vertexText, error);
  GLuint fragment = vertex ? CompileShader(GL_FRAGMENT_SHADER, p->fragmentText, error) : 0;
  // Each object enters the record as soon as it exists, not after success, so that Destroy in
  // Programs_Add can release whatever a failed link left.
  if (vertex) p->vertexShader = (int32_t)vertex;
  if (fragment) p->fragmentShader = (int32_t)fragment;
  if (vertex && !fragment) failedStage = 1;
  if (vertex && fragment) {
    GLuint program = g_GL.CreateProgram();
    if (!program) {
      SetError(error, "Could not create GL program object\n");
    } else {
      p->program = (int32_t)program;
      g_GL.AttachShader(program, vertex);
      g_GL.AttachShader(program, fragment);
      g_GL.LinkProgram(program);
      GLint status = GL_FALSE;
      g_GL.GetProgramiv(program, GL_LINK_STATUS, &status);
      linked = status != 0;
      if (!linked) {
        char* log = ReadInfoLog(program, g_GL.GetProgramiv, g_GL.GetProgramInfoLog);
        g_pReleaseConsole->Output("Error linking program:\n%s\n", log);
        SetError(error, log);
        MemoryManager::Free(log);
      }
    }
  }
  if (fragmentFailed) *fragmentFailed = failedStage;
  if (!linked) return false;
  // Locations are known only after a successful link, so these reads have to follow the status
  // check.
  ReadLocations(p);
  ReadUniforms(p);
  if (attribCount > 0 && attribNames) BindAttributes(p, attribCount, attribNames);
  return true;
}

// Setting the names to -1 marks the record as not linked, which is what Programs_Relink looks for,
// and keeps a second call from deleting anything twice.
void DeleteGLObjects(CShaderProgram* p) {
  if (p->program != -1) g_GL.DeleteProgram((GLuint)p->program);
  if (p->vertexShader != -1) g_GL.DeleteShader((GLuint)p->vertexShader);
  if (p->fragmentShader != -1) g_GL.DeleteShader((GLuint)p->fragmentShader);
  p->program = p->vertexShader = p->fragmentShader = -1;
}

// Frees the record and everything it owns, so a pointer from Programs_Get is dead afterwards.
void Destroy(CShaderProgram* p) {
  DeleteGLObjects(p);
  MemoryManager::Free(p->vertexText);
  MemoryManager::Free(p->fragmentText);
  FreeUniformTables(p);
  MemoryManager::Free(p->attribLocs);
  MemoryManager::Free(p->attribClasses);
  MemoryManager::Free(p->attribOrdinals);
  delete p;
}

bool Empty(const char* text) { return !text || !*text; }

bool Linked(const CShaderProgram* p) { return p && p->program != -1; }

}  // namespace

int Programs_Add(const char* vertexText, const char* fragmentText, char** error, int* fragmentFailed,
                 int attribCount, const char* const* attribNames) {
  // This return leaves error and fragmentFailed untouched, so a caller that reads them must have
  // set them beforehand.
  if (Empty(vertexText) || Empty(fragmentText)) return -1;
  CShaderProgram* p = new CShaderProgram;
  p->vertexText = String_Duplicate(vertexText);
  p->fragmentText = String_Duplicate(fragmentText);
  // The record joins the table only after it has linked, so a failure uses up no index.
  if (!Link(p, error, fragmentFailed, attribCount, attribNames)) {
    Destroy(p);
    return -1;
  }
  ProgramTable& t = s_Programs;
  // Growing the array may move the pointers but not the records, so a CShaderProgram pointer stays
  // valid when later programs are added.
  t.programs = (CShaderProgram**)MemoryManager::Realloc(t.programs, sizeof(CShaderProgram*) * (uint64_t)(t.count + 1),
                                                        kTag, __LINE__);
  t.programs[t.count] = p;
  return t.count++;
}

// Index -1 gives null, and Programs_Relink and Program_ApplyPending rely on that for the built-in
// programs.
CShaderProgram* Programs_Get(int index) {
  return index >= 0 && index < s_Programs.count ? s_Programs.programs[index] : nullptr;
}

int Programs_Count() { return s_Programs.count; }

void Programs_Relink() {
  ProgramTable& t = s_Programs;
  for (int k = 0; k < t.count; ++k)
    if (t.programs[k]->program == -1) Link(t.programs[k], nullptr, nullptr, 0, nullptr);
  CShaderProgram* current = Programs_Get(t.current);
  if (Linked(current))
    UseProgram(current->program);
  else if (!current)
    t.current = -1;
  // A change still waiting is dropped: with current 2 and pending 5, pending goes back to 2.
  if (t.current != t.pending) {
    t.pending = t.current;
    t.pendingFlag = false;
  }
}

void Programs_DeleteGL() {
  // GL only marks a program for deletion while it is in use, so it is released first. This also
  // keeps inUse from naming a deleted program.
  UseProgram(0);
  for (int k = 0; k < s_Programs.count; ++k) DeleteGLObjects(s_Programs.programs[k]);
}

void Programs_FreeAll() {
  for (int k = 0; k < s_Programs.count; ++k) Destroy(s_Programs.programs[k]);
  MemoryManager::Free(s_Programs.programs);
  ProgramTable fresh;
  // The defaults also clear inUseKnown, so the next UseProgram call reaches GL.
  s_Programs = fresh;
}

void Program_SetPending(int index) {
  ProgramTable& t = s_Programs;
  if (index == t.pending) return;
  // Going back to the current program cancels a change. With current 2, setting 5 raises the flag,
  // and setting 2 before the flush lowers it again.
  t.pendingFlag = index != t.current;
  t.pending = index;
}

void Program_ApplyPending() {
  ProgramTable& t = s_Programs;
  if (!t.pendingFlag) return;
  CShaderProgram* p = Programs_Get(t.pending);
  // An index outside the table, -1 included, makes current -1, and no glUseProgram is sent from
  // here.
  t.current = p ? t.pending : -1;
  if (Linked(p)) UseProgram(p->program);
  t.pendingFlag = false;
}

bool Program_IsPending() { return s_Programs.pendingFlag; }
int Program_GetCurrent() { return s_Programs.current; }

// The mirror holds only if every program change goes through here; a direct glUseProgram elsewhere
// would let a needed call be skipped.
void UseProgram(int32_t program) {
  if (s_Programs.inUseKnown && s_Programs.inUse == program) return;
  g_GL.UseProgram((GLuint)program);
  s_Programs.inUse = program;
  s_Programs.inUseKnown = true;
}

void Program_ResetInUse() { s_Programs.inUseKnown = false; }

// count is in vectors, not floats: components 3 with count 2 reads 6 values. A width outside 1 to
// 4 is ignored.
void SetUniformFloats(int32_t location, int components, int count, const float* values) {
  if (location == -1 || !values) return;
  switch (components) {
    case 1: g_GL.Uniform1fv(location, count, values); break;
    case 2: g_GL.Uniform2fv(location, count, values); break;
    case 3: g_GL.Uniform3fv(location, count, values); break;
    case 4: g_GL.Uniform4fv(location, count, values); break;
    default: break;
  }
}

void SetUniformInts(int32_t location, int components, int count, const int32_t* values) {
  if (location == -1 || !values) return;
  // Vertices waiting in the batch belong to the old value, so they are drawn before it changes.
  // The test above comes first so that an ignored call costs no flush.
  FlushBatch();
  switch (components) {
    case 1: g_GL.Uniform1iv(location, count, values); break;
    case 2: g_GL.Uniform2iv(location, count, values); break;
    case 3: g_GL.Uniform3iv(location, count, values); break;
    case 4: g_GL.Uniform4iv(location, count, values); break;
    default: break;
  }
}

void SetUniformMatrices(int32_t location, int size, int count, const float* values) {
  if (location == -1 || !values) return;
  FlushBatch();
  switch (size) {
    // GL_FALSE means no transposition: the values must already be in GL's column-major order, size
    // x size floats for each matrix.
    case 2: g_GL.UniformMatrix2fv(location, count, GL_FALSE, values); break;
    case 3: g_GL.UniformMatrix3fv(location, count, GL_FALSE, values); break;
    case 4: g_GL.UniformMatrix4fv(location, count, GL_FALSE, values); break;
    default: break;
  }
}
