#include "texture/texture.h"

void Texture_Shutdown() {}
