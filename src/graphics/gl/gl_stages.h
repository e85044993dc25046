// The texture stages (units 0..7) and which of them is GL's active unit. A stage outside
// 0..7 is ignored everywhere, without a message.
#pragma once

// Makes the stage's texture unit the active one; the unit already active is not sent again.
void SetActiveStage(int stage);
int GL_GetActiveStage();  // -1 while no unit is known to be active on this context
// A new context: no unit is known to be active.
void GL_ResetStages();
