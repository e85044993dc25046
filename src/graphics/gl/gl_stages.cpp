#include "graphics/gl/gl_stages.h"

#include "graphics/gl/gl_functions.h"
#include "graphics/render_state.h"

namespace {
int s_ActiveStage = -1;
}  // namespace

void SetActiveStage(int stage) {
  if (stage < 0 || stage >= kSamplerStages || stage == s_ActiveStage) return;
  g_GL.ActiveTexture(GL_TEXTURE0 + stage);
  s_ActiveStage = stage;
}

int GL_GetActiveStage() { return s_ActiveStage; }

void GL_ResetStages() { s_ActiveStage = -1; }
