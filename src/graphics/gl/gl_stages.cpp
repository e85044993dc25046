#include "graphics/gl/gl_stages.h"

#include "graphics/gl/gl_functions.h"
#include "graphics/graphics.h"
#include "graphics/render_state.h"

namespace {

struct Stages {
  int active = -1;
  GRTexture* bound[kSamplerStages] = {};
  bool dirty[kSamplerStages] = {};
};

Stages s_Stages;

bool Valid(int stage) { return stage >= 0 && stage < kSamplerStages; }

}  // namespace

void SetActiveStage(int stage) {
  if (!Valid(stage) || stage == s_Stages.active) return;
  g_GL.ActiveTexture(GL_TEXTURE0 + stage);
  s_Stages.active = stage;
}

int GL_GetActiveStage() { return s_Stages.active; }

void GL_ResetStages() {
  Stages fresh;
  s_Stages = fresh;
}

void BindTexture(int stage, GRTexture* texture, bool force) {
  if (!Valid(stage)) return;
  if (!force && !s_Stages.dirty[stage] && s_Stages.bound[stage] == texture) return;
  SetActiveStage(stage);
  g_GL.BindTexture(GL_TEXTURE_2D, texture ? texture->glId : 0);
  s_Stages.bound[stage] = texture;
  s_Stages.dirty[stage] = false;
}

GRTexture* GL_GetStageTexture(int stage) { return Valid(stage) ? s_Stages.bound[stage] : nullptr; }

void MarkStageDirty(int stage) {
  if (Valid(stage)) s_Stages.dirty[stage] = true;
}

void MarkCurrentStageDirty() { MarkStageDirty(s_Stages.active < 0 ? 0 : s_Stages.active); }

bool GL_IsStageDirty(int stage) { return Valid(stage) && s_Stages.dirty[stage]; }

void GL_ClearStageDirty(int stage) {
  if (Valid(stage)) s_Stages.dirty[stage] = false;
}

void GL_ForgetTexture(const GRTexture* texture) {
  for (int k = 0; k < kSamplerStages; ++k)
    if (s_Stages.bound[k] == texture) {
      s_Stages.bound[k] = nullptr;
      s_Stages.dirty[k] = true;
    }
}
