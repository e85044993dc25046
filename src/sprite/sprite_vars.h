// The built-in variables of an instance's sprite: sprite_width, sprite_height, sprite_xoffset
// and sprite_yoffset.
#pragma once

void SpriteVars_Register();
