/*
 * Keeps one shared record of GL's active texture unit and of each stage's texture and dirty mark.
 * Only the two activating functions reach GL; the rest read or edit the record, so a caller
 * activates the unit, binds in GL and then records.
 */
#include "graphics/gl/gl_stages.h"

#include "graphics/gl/gl_functions.h"
#include "graphics/gl/gl_texture.h"
#include "graphics/render_state.h"

namespace {

struct Stages {
  int active = -1;
  CGLTexture* bound[kSamplerStages] = {};
  bool dirty[kSamplerStages] = {};
};

Stages s_Stages;

bool Valid(int stage) { return stage >= 0 && stage < kSamplerStages; }

}  // namespace

void GL_ActivateUnit(int stage) {
  if (!Valid(stage) || stage == s_Stages.active) return;
  g_GL.ActiveTexture(GL_TEXTURE0 + stage);
  s_Stages.active = stage;
}

void SetActiveStage(int stage) {
  if (!Valid(stage)) return;
  GL_ActivateUnit(stage);
  // Works on the active unit's texture, so the unit must be switched first.
  ApplySamplerToBoundTexture();
}

int GL_GetActiveStage() { return s_Stages.active; }

void GL_ResetStages() {
  Stages fresh;
  s_Stages = fresh;
}

CGLTexture* GL_GetStageTexture(int stage) { return Valid(stage) ? s_Stages.bound[stage] : nullptr; }

void GL_RecordStageTexture(int stage, CGLTexture* texture) {
  if (!Valid(stage)) return;
  s_Stages.bound[stage] = texture;
  s_Stages.dirty[stage] = false;
}

void MarkStageDirty(int stage) {
  if (Valid(stage)) s_Stages.dirty[stage] = true;
}

void MarkCurrentStageDirty() { MarkStageDirty(s_Stages.active < 0 ? 0 : s_Stages.active); }

bool GL_IsStageDirty(int stage) { return Valid(stage) && s_Stages.dirty[stage]; }

void GL_ForgetTexture(const CGLTexture* texture) {
  for (int k = 0; k < kSamplerStages; ++k)
    if (s_Stages.bound[k] == texture) {
      s_Stages.bound[k] = nullptr;
      // The mark makes BindTexture bind again even where its target would match the record.
      s_Stages.dirty[k] = true;
    }
}
