// Models: lists of 3D primitive and shape commands, kept in a table by id, saved to and
// loaded from a line-based text format, and drawn through recordings (one per texture the
// model was drawn with), which are made again when their texture changes.
//
// Text format: "100", the command count, then one line per command: the kind and ten values.
// Lines end at NUL, LF or CR. The format is outside input: a load checks every count and
// number and stops at the first malformed line, leaving the model empty.
// - Files are read from the save area, else the bundle, and written only into the save area.
// - The colour of the coloured vertex kinds is kept as an integer and written as a number.
// Nothing calls this from scripts. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/graphics_recorder.h"

enum ModelCommandKind : int32_t {
  MODEL_BEGIN = 0,  // v1 primitive kind
  MODEL_END = 1,
  MODEL_VERTEX = 2,                        // x, y, z
  MODEL_VERTEX_COLOUR = 3,                 // x, y, z, colour, alpha
  MODEL_VERTEX_TEXTURE = 4,                // x, y, z, u, v
  MODEL_VERTEX_TEXTURE_COLOUR = 5,         // x, y, z, u, v, colour, alpha
  MODEL_VERTEX_NORMAL = 6,                 // x, y, z, nx, ny, nz
  MODEL_VERTEX_NORMAL_COLOUR = 7,          // x, y, z, nx, ny, nz, colour, alpha
  MODEL_VERTEX_NORMAL_TEXTURE = 8,         // x, y, z, nx, ny, nz, u, v
  MODEL_VERTEX_NORMAL_TEXTURE_COLOUR = 9,  // x, y, z, nx, ny, nz, u, v, colour, alpha
  MODEL_BLOCK = 10,                        // x1, y1, z1, x2, y2, z2, hrepeat, vrepeat
  MODEL_CYLINDER = 11,                     // as the block, closed, steps
  MODEL_CONE = 12,                         // as the cylinder
  MODEL_ELLIPSOID = 13,                    // as the block, steps
  MODEL_WALL = 14,                         // as the block
  MODEL_FLOOR = 15,                        // as the block
  MODEL_KINDS
};

constexpr int kModelValues = 10;
constexpr int kModelFormatVersion = 100;

struct ModelCommand {
  int32_t kind = MODEL_END;
  float v[kModelValues] = {};
  uint32_t colour = 0;  // for the coloured vertex kinds, in place of their colour value
};

// A recording of the model for one texture handle, and the GL texture it was made with.
struct ModelRecording {
  GraphicsRecorder recorder;
  int64_t texture = -1;
  CGLTexture* glTexture = nullptr;
};

struct CModel3D {
  std::vector<ModelCommand> commands;
  std::vector<ModelRecording*> recordings;
};

// The index of the colour among the values of a coloured vertex kind; -1 for other kinds.
int ModelCommand_ColourIndex(int32_t kind);
// A command from its kind and ten values (the colour as a number); false for an unknown kind,
// a value that is not finite, or a colour outside 0..0xFFFFFFFF.
bool ModelCommand_Make(int32_t kind, const double (&values)[kModelValues], ModelCommand* out);

int32_t Model3D_Create();
void Model3D_Delete(int32_t id);
// Frees every command and recording.
void Model3D_Clear(int32_t id);
void Model3D_FreeAll();
// Null for an id that names no model.
CModel3D* Model3D_Get(int32_t id);
bool Model3D_AddCommand(int32_t id, const ModelCommand& command);

// The text of the format; buffer lines use the short number form.
std::string Model3D_ToText(const CModel3D& model, bool forBuffer);
// Clears the model, then reads the text; false (model empty) on a bad version, count or line.
bool Model3D_FromText(CModel3D* model, const char* text, int64_t length);
bool Model3D_LoadFile(int32_t id, const char* name);
bool Model3D_LoadBuffer(int32_t id, int32_t buffer);
bool Model3D_SaveFile(int32_t id, const char* name);
// Each line as a zero-ended string, then the buffer seeks to its start.
bool Model3D_SaveBuffer(int32_t id, int32_t buffer);

// Draws the model's recording for the texture at (x, y, z), made first when there is none or
// its texture went stale, and recoloured when it follows the draw colour and that changed.
void Model3D_Draw(int32_t id, int64_t texture, float x, float y, float z);
