// The texture stages (units 0..7): which of them is GL's active unit, the texture recorded
// as bound at each, and a dirty mark for a stage whose GL binding was changed behind the
// record (an upload binds its texture at the active unit); the draw binds a dirty stage's
// texture again. A stage outside 0..7 is ignored everywhere, without a message.
#pragma once

struct CGLTexture;

// Makes the stage's texture unit the active one (the unit already active is not sent
// again) and brings the sampler settings of the texture recorded there up to date.
void SetActiveStage(int stage);
int GL_GetActiveStage();  // -1 while no unit is known to be active on this context
// Makes the unit active without touching any texture's sampler settings.
void GL_ActivateUnit(int stage);
// A new context: no unit is known to be active and no stage holds a texture.
void GL_ResetStages();

CGLTexture* GL_GetStageTexture(int stage);
// Records the texture as bound at the stage and clears its dirty mark.
void GL_RecordStageTexture(int stage, CGLTexture* texture);
void MarkStageDirty(int stage);
void MarkCurrentStageDirty();  // the active stage, or 0 when none is known
bool GL_IsStageDirty(int stage);
// Every stage that records the texture forgets it and is marked dirty (its GL name is going).
void GL_ForgetTexture(const CGLTexture* texture);
