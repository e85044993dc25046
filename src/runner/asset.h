// Assets by name across every resource kind.
#pragma once

#include <cstdint>

// The index of the first asset of that name among objects, sprites, sounds, backgrounds,
// paths, fonts, timelines, scripts, rooms, shaders, sequences and animation curves, with
// its kind in *kind; -1 when none.
int32_t Asset_FindByName(const char* name, int32_t* kind);
