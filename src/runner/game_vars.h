// The built-in variables of the game and its play: debug mode, score, lives, health and their
// display, the game's names and folders, the cursor sprite, the frame rate and frame time,
// and the event being performed.
#pragma once

void GameVars_Register();
