// The resource family of built-ins: paths, scripts, timelines, object definitions, rooms and
// asset look-ups and tags, entered in one fixed order together with the rows that modules above the
// runner own (sprites, textures, fonts, sequences), so that every built-in keeps its id.
#pragma once

// The rows of other modules, each entered at its place in the family's order. Every source
// is installed by start-up; the registrar enters a missing one as nothing.
struct ResourceRowSources {
  void (*sprites)() = nullptr;    // the sprite rows ahead of the texture rows (they read the header)
  void (*textures)() = nullptr;   // the texture and texture-group rows, new-format data only
  void (*fonts)() = nullptr;      // the font rows after the texture rows
  void (*sequences)() = nullptr;  // sequences and animation curves, new-format data only
};

void Resource_RegisterBuiltins(const ResourceRowSources& sources);
