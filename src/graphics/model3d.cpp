/*
 * Keeps 3D models as editable command lists and draws them from recordings made on demand.
 * Commands arrive one at a time or from parsed text, and both routes discard the recordings made
 * so far. A draw looks for a recording that fits the texture handle and its current GL texture;
 * failing that, it replays the commands through the 3D primitives into a new recorder, then draws
 * the result. Saving turns the same commands back into text lines. The model table owns the
 * models, and each model owns its recordings through raw pointers, so both are freed by hand.
 */
#include "graphics/model3d.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "buffer/buffer_table.h"
#include "graphics/gl/gl_recorded_batch.h"
#include "graphics/graphics.h"
#include "graphics/primitive3d.h"
#include "graphics/shapes3d.h"
#include "graphics/vertex_batch.h"
#include "platform/byte_stream.h"
#include "platform/reach.h"
#include "platform/save_area.h"
#include "texture/texture_handle.h"

namespace {

// The recorded colour of a recording no vertex of which follows the draw colour.
constexpr uint32_t kFollowsNoDrawColour = 1;
// Room for one number of a command line: a float prints at most 39 digits before the point.
constexpr size_t kNumberText = 64;

// The index is the model id. A null entry is a deleted model whose id Model3D_Create may hand out
// again.
std::vector<CModel3D*> s_Models;

// Leaves the commands alone, so the next draw can record them again. Each batch is released before
// the struct that holds it is deleted.
void ReleaseRecordings(CModel3D* model) {
  for (ModelRecording* r : model->recordings) {
    GraphicsRecorder_ReleaseBatch(&r->recorder);
    delete r;
  }
  model->recordings.clear();
}

// ---- replay

// While alive, what the 3D primitives emit goes to the recording.
struct RecordingInto {
  explicit RecordingInto(GraphicsRecorder* recorder) {
    Prim3D_SetRecording(recorder);
    // The answer is dropped: draw colour use from before this recording must not count in what
    // Replay returns.
    Prim3D_TakeUsedDrawColour();
  }
  ~RecordingInto() { Prim3D_SetRecording(nullptr); }
};

// A stored float as a count or kind: clamped before the conversion, NaN to the lowest.
int ClampToInt(float value, int lowest, int highest) {
  // Written as a negated comparison because NaN fails every comparison and so lands here.
  // Converting NaN or an out-of-range float to int is undefined in C++.
  if (!(value >= (float)lowest)) return lowest;
  if (value >= (float)highest) return highest;
  return (int)value;
}

Shape3DBox BoxOf(const ModelCommand& c) {
  return {c.v[0], c.v[1], c.v[2], c.v[3], c.v[4], c.v[5], c.v[6], c.v[7]};
}

int StepsOf(float value) { return ClampToInt(value, kShape3DMinSteps, kShape3DMaxSteps); }

// Replays every command; true when some vertex or shape took the draw colour.
bool Replay(const CModel3D& model, int64_t texture) {
  bool shape = false;
  for (const ModelCommand& c : model.commands) {
    const float* v = c.v;
    if (c.kind >= MODEL_BLOCK) shape = true;
    switch (c.kind) {
      // Rounded first, so 2.6 becomes kind 3. Anything too large becomes one past the triangle fan
      // instead of wrapping onto a real kind.
      case MODEL_BEGIN: Prim3D_Begin(ClampToInt(roundf(v[0]), 0, PRIM_TRIANGLE_FAN + 1), texture); break;
      case MODEL_END: Prim3D_End(); break;
      case MODEL_VERTEX: Prim3D_Vertex(v[0], v[1], v[2], 0, 0, 0, 0, 0); break;
      case MODEL_VERTEX_COLOUR: Prim3D_VertexColour(v[0], v[1], v[2], 0, 0, 0, 0, 0, c.colour, v[4]); break;
      case MODEL_VERTEX_TEXTURE: Prim3D_Vertex(v[0], v[1], v[2], 0, 0, 0, v[3], v[4]); break;
      case MODEL_VERTEX_TEXTURE_COLOUR:
        Prim3D_VertexColour(v[0], v[1], v[2], 0, 0, 0, v[3], v[4], c.colour, v[6]);
        break;
      case MODEL_VERTEX_NORMAL: Prim3D_Vertex(v[0], v[1], v[2], v[3], v[4], v[5], 0, 0); break;
      case MODEL_VERTEX_NORMAL_COLOUR:
        Prim3D_VertexColour(v[0], v[1], v[2], v[3], v[4], v[5], 0, 0, c.colour, v[7]);
        break;
      case MODEL_VERTEX_NORMAL_TEXTURE: Prim3D_Vertex(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]); break;
      case MODEL_VERTEX_NORMAL_TEXTURE_COLOUR:
        Prim3D_VertexColour(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], c.colour, v[9]);
        break;
      case MODEL_BLOCK: Shape3D_Block(texture, BoxOf(c)); break;
      case MODEL_CYLINDER: Shape3D_Cylinder(texture, v[8] != 0, StepsOf(v[9]), BoxOf(c)); break;
      case MODEL_CONE: Shape3D_Cone(texture, v[8] != 0, StepsOf(v[9]), BoxOf(c)); break;
      case MODEL_ELLIPSOID: Shape3D_Ellipsoid(texture, StepsOf(v[8]), BoxOf(c)); break;
      case MODEL_WALL: Shape3D_Wall(texture, BoxOf(c)); break;
      case MODEL_FLOOR: Shape3D_Floor(texture, BoxOf(c)); break;
      default: break;
    }
  }
  // The primitives' flag is taken first, so it is read even when a shape already makes the answer
  // true.
  return Prim3D_TakeUsedDrawColour() || shape;
}

// ---- text

// The lines of a text: each ends at NUL, LF or CR, and the breaks before one are skipped.
struct LineReader {
  // Both pointers lie in the caller's text, which needs no closing NUL, and the lines returned are
  // views into it. Runs of breaks count as one, so CR LF and the line feed plus NUL of a saved
  // buffer give no empty lines.
  const char* at;
  const char* end;

  // False when no line is left.
  bool Next(std::string_view* line) {
    while (at < end && (*at == '\0' || *at == '\n' || *at == '\r')) ++at;
    if (at >= end) return false;
    const char* start = at;
    while (at < end && *at != '\0' && *at != '\n' && *at != '\r') ++at;
    *line = std::string_view(start, (size_t)(at - start));
    return true;
  }
};

bool OnlySpaces(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return *p == '\0';
}

// A whole line holding one decimal integer in 0..INT_MAX.
bool ParseCount(std::string_view line, int* out) {
  // Copied because strtol needs a closing NUL, which a view into the text does not have.
  const std::string text(line);
  char* end = nullptr;
  errno = 0;
  const long value = strtol(text.c_str(), &end, 10);
  // errno catches what overflows long, and the INT_MAX test what fits a 64-bit long but not an
  // int. "12 " is accepted; "12.5" is not, as ".5" is left over.
  if (end == text.c_str() || errno != 0 || value < 0 || value > INT_MAX || !OnlySpaces(end)) return false;
  *out = (int)value;
  return true;
}

bool ParseCommand(std::string_view line, ModelCommand* out) {
  const std::string text(line);
  const char* p = text.c_str();
  char* end = nullptr;
  errno = 0;
  const long kind = strtol(p, &end, 10);
  // A blank after the kind: "2.5" is no kind.
  if (end == p || errno != 0 || kind < 0 || kind >= MODEL_KINDS || (*end != ' ' && *end != '\t')) return false;
  double values[kModelValues];
  for (double& value : values) {
    p = end;
    value = strtod(p, &end);
    // Nothing was converted, so the line has fewer than ten values.
    if (end == p) return false;
  }
  // An eleventh value fails OnlySpaces. strtod also reads "nan" and "inf", which ModelCommand_Make
  // then refuses.
  return OnlySpaces(end) && ModelCommand_Make((int32_t)kind, values, out);
}

void AppendLine(std::string* text, const ModelCommand& c, bool forBuffer) {
  char number[kNumberText];
  snprintf(number, sizeof number, "%d", c.kind);
  *text += number;
  const int colourAt = ModelCommand_ColourIndex(c.kind);
  for (int i = 0; i < kModelValues; ++i) {
    // The colour comes from its own field, since ModelCommand_Make leaves its place in v at 0. A
    // double holds every 32-bit colour exactly.
    const double value = i == colourAt ? (double)c.colour : (double)c.v[i];
    // Four decimals are kept, so 0.00001 is saved as 0.0000. The two forms differ only in padding,
    // which strtod skips on loading.
    snprintf(number, sizeof number, forBuffer ? " %.4f" : " %10.4f", value);
    *text += number;
  }
  *text += '\n';
}

// The header and command lines of the text, each with its line feed.
std::vector<std::string> Lines(const CModel3D& model, bool forBuffer) {
  std::vector<std::string> lines;
  lines.reserve(model.commands.size() + 2);
  lines.push_back(std::to_string(kModelFormatVersion) + "\n");
  lines.push_back(std::to_string(model.commands.size()) + "\n");
  for (const ModelCommand& c : model.commands) {
    lines.emplace_back();
    AppendLine(&lines.back(), c, forBuffer);
  }
  return lines;
}

}  // namespace

// Alpha sits right after the colour: for MODEL_VERTEX_NORMAL_COLOUR the colour is value 6 and
// Replay takes alpha from v[7].
int ModelCommand_ColourIndex(int32_t kind) {
  switch (kind) {
    case MODEL_VERTEX_COLOUR: return 3;
    case MODEL_VERTEX_TEXTURE_COLOUR: return 5;
    case MODEL_VERTEX_NORMAL_COLOUR: return 6;
    case MODEL_VERTEX_NORMAL_TEXTURE_COLOUR: return 8;
    default: return -1;
  }
}

bool ModelCommand_Make(int32_t kind, const double (&values)[kModelValues], ModelCommand* out) {
  if (kind < 0 || kind >= MODEL_KINDS) return false;
  ModelCommand c;
  c.kind = kind;
  const int colourAt = ModelCommand_ColourIndex(kind);
  for (int i = 0; i < kModelValues; ++i) {
    if (i == colourAt) {
      // Also refuses NaN. The colour stays out of the float array because a float cannot hold
      // every 32-bit value: 4294967295 would round to 4294967296. A fraction is cut off, so 255.7
      // gives 255.
      if (!(values[i] >= 0.0 && values[i] <= (double)UINT32_MAX)) return false;
      c.colour = (uint32_t)values[i];
    } else {
      c.v[i] = (float)values[i];
      if (!std::isfinite(c.v[i])) return false;
    }
  }
  *out = c;
  return true;
}

int32_t Model3D_Create() {
  for (size_t i = 0; i < s_Models.size(); ++i)
    if (!s_Models[i]) {
      // The lowest free id is reused, so an id kept after a delete may later name a different
      // model.
      s_Models[i] = new CModel3D;
      return (int32_t)i;
    }
  s_Models.push_back(new CModel3D);
  return (int32_t)s_Models.size() - 1;
}

CModel3D* Model3D_Get(int32_t id) {
  return id >= 0 && (size_t)id < s_Models.size() ? s_Models[(size_t)id] : nullptr;
}

void Model3D_Delete(int32_t id) {
  CModel3D* model = Model3D_Get(id);
  if (!model) return;
  ReleaseRecordings(model);
  delete model;
  // The slot is emptied, not erased, so the ids of later models do not shift.
  s_Models[(size_t)id] = nullptr;
}

void Model3D_Clear(int32_t id) {
  if (CModel3D* model = Model3D_Get(id)) {
    model->commands.clear();
    ReleaseRecordings(model);
  }
}

void Model3D_FreeAll() {
  Reach_Note(REACH_MODELS_FREED);
  for (size_t i = 0; i < s_Models.size(); ++i) Model3D_Delete((int32_t)i);
  // Only here does the table shrink; the next model created gets id 0.
  s_Models.clear();
}

bool Model3D_AddCommand(int32_t id, const ModelCommand& command) {
  CModel3D* model = Model3D_Get(id);
  if (!model || command.kind < 0 || command.kind >= MODEL_KINDS) return false;
  model->commands.push_back(command);
  // A recording made before would not show the new command.
  ReleaseRecordings(model);
  return true;
}

std::string Model3D_ToText(const CModel3D& model, bool forBuffer) {
  std::string text;
  for (const std::string& line : Lines(model, forBuffer)) text += line;
  return text;
}

bool Model3D_FromText(CModel3D* model, const char* text, int64_t length) {
  model->commands.clear();
  ReleaseRecordings(model);
  if (!text || length <= 0) return false;
  LineReader reader{text, text + length};
  std::string_view line;
  int version = 0, count = 0;
  if (!reader.Next(&line) || !ParseCount(line, &version) || version != kModelFormatVersion) return false;
  if (!reader.Next(&line) || !ParseCount(line, &count)) return false;
  // Filled separately and moved in only once every line has parsed, so a failure midway leaves the
  // model empty. No room is reserved from the count: a huge one simply fails at the first line
  // that is not there. Lines beyond the count are not read.
  std::vector<ModelCommand> commands;
  for (int i = 0; i < count; ++i) {
    ModelCommand c;
    if (!reader.Next(&line) || !ParseCommand(line, &c)) return false;
    commands.push_back(c);
  }
  model->commands = std::move(commands);
  return true;
}

bool Model3D_LoadFile(int32_t id, const char* name) {
  CModel3D* model = Model3D_Get(id);
  if (!model) return false;
  CByteStream stream;
  if (name) stream.LoadFile(name, 0);
  const bool loaded = Model3D_FromText(model, (const char*)stream.GetBuffer(), stream.GetSize());
  // Freed only after parsing, which reads straight from the stream's memory. The model keeps
  // copies of the numbers, no pointers into it.
  stream.FreeData();
  return loaded;
}

bool Model3D_LoadBuffer(int32_t id, int32_t buffer) {
  CModel3D* model = Model3D_Get(id);
  if (!model) return false;
  const IBuffer* b = Buffer_GetByIndex(buffer);
  if (!b) {
    // A missing buffer empties the model too, as any other failed load does.
    Model3D_Clear(id);
    return false;
  }
  return Model3D_FromText(model, (const char*)b->m_data, b->m_usedSize);
}

bool Model3D_SaveFile(int32_t id, const char* name) {
  const CModel3D* model = Model3D_Get(id);
  if (!model || !name) return false;
  const std::string text = Model3D_ToText(*model, false);
  if (text.size() > (size_t)INT_MAX) return false;
  return LoadSave_ReplaceFile(name, text.data(), (int)text.size());
}

bool Model3D_SaveBuffer(int32_t id, int32_t buffer) {
  const CModel3D* model = Model3D_Get(id);
  IBuffer* b = Buffer_GetByIndex(buffer);
  if (!model || !b) return false;
  bool written = true;
  for (const std::string& line : Lines(*model, true))
    if (b->WriteString(line.c_str()) != BUFFER_OK) {
      written = false;
      break;
    }
  // Done after a failed write as well; the lines written before it stay in the buffer.
  b->Seek(BUFFER_SEEK_START, 0);
  return written;
}

void Model3D_Draw(int32_t id, int64_t texture, float x, float y, float z) {
  CModel3D* model = Model3D_Get(id);
  if (!model) return;
  CGLTexture* glTexture = TextureHandle_GetGPUTexture(TextureHandle_Resolve(texture));
  ModelRecording* recording = nullptr;
  // Stale recordings of this handle are dropped on the way, so a model holds at most one per
  // handle. Those of other handles are left for their own draws.
  for (auto it = model->recordings.begin(); it != model->recordings.end();) {
    ModelRecording* r = *it;
    if (r->texture != texture) {
      ++it;
    } else if (r->glTexture == glTexture) {
      recording = r;
      break;
    } else {  // its texture was freed or made again
      GraphicsRecorder_ReleaseBatch(&r->recorder);
      delete r;
      it = model->recordings.erase(it);
    }
  }
  // Bit 0 is cleared so that no draw colour can equal the marker 1: 0x0000FF becomes 0x0000FE.
  const uint32_t drawColour = g_DrawColour & ~1u;
  if (recording) {
    if (recording->recorder.colour != drawColour) recording->recorder.SetColour(drawColour);
  } else {
    recording = new ModelRecording;
    recording->texture = texture;
    recording->glTexture = glTexture;
    recording->recorder.colour = drawColour;
    model->recordings.push_back(recording);
    bool followsDrawColour;
    {
      // The inner block ends the redirection before the batch is drawn; otherwise later primitives
      // would still go into this recording.
      RecordingInto into(&recording->recorder);
      followsDrawColour = Replay(*model, texture);
    }
    if (!followsDrawColour) recording->recorder.colour = kFollowsNoDrawColour;
    recording->recorder.Compact();
    recording->recorder.batch.texture = glTexture;
  }
  // The position is given at draw time and is not part of the recording, so moving a model needs
  // no replay.
  RecordedBatch_Draw(&recording->recorder.batch, x, y, z);
}
