// The texture table.
#pragma once

void Texture_Shutdown();
