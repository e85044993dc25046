// The texture stages (units 0..7): which of them is GL's active unit, the texture recorded
// as bound at each, and a dirty mark for a stage whose GL binding was changed behind the
// record (an upload binds its texture at the active unit). A stage outside 0..7 is ignored
// everywhere, without a message.
#pragma once

struct GRTexture;

// Makes the stage's texture unit the active one; the unit already active is not sent again.
void SetActiveStage(int stage);
int GL_GetActiveStage();  // -1 while no unit is known to be active on this context
// A new context: no unit is known to be active and no stage holds a texture.
void GL_ResetStages();

// Binds the texture at the stage and records it there; null binds no texture. The texture
// already recorded at a clean stage is not sent again unless forced.
void BindTexture(int stage, GRTexture* texture, bool force = false);
GRTexture* GL_GetStageTexture(int stage);
void MarkStageDirty(int stage);
void MarkCurrentStageDirty();
bool GL_IsStageDirty(int stage);
void GL_ClearStageDirty(int stage);
// Every stage that records the texture forgets it and is marked dirty (it is being deleted).
void GL_ForgetTexture(const GRTexture* texture);
