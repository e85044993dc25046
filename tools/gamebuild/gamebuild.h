// The game-file builder: turns a small text description of a game into a game data file
// (and, on request, its debug-information file). The tests use it directly; the
// `gamebuild` command is a thin shell around it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace gamebuild {

// Ways to damage an otherwise valid file, for the loader's negative tests.
enum class Damage {
  None,
  ContainerLength,     // the container's length word is one byte off
  UnknownTag,          // an extra chunk with a tag nobody reads
  ZeroLengthChunk,     // the header chunk is written with length 0 (and no body)
  TruncatedChunk,      // the last chunk claims more bytes than the file holds
  OffsetOutOfRange,    // the first code entry offset points past the end of the file
  ShortVariables,      // a variable chunk of 16 bytes
  UnknownFunction,     // the first function reference names no function
  TextureBeforePages,  // texture chunk ahead of the texture-page chunk
  RoomOrderUnknown,    // the room order starts with a room past the last one
  RoomAtFileStart,     // the first room's entry offset is 0, the start of the file
  // An added sprite of one frame (legacy form, no masks) is damaged:
  SpriteOutsideFile,      // its entry offset points past the end of the file
  SpriteFramesPastChunk,  // its frame count runs past the chunk
  SpriteUnknownPage,      // its frame names its own entry, not a texture page item
  // An added path of two points is damaged:
  PathOutsideFile,     // its entry offset points past the end of the file
  PathPointsPastFile,  // its point count runs past the end of the file
  PathWithoutName,     // its name offset is 0
  // The game's extension packages (the source must have a package with a file and a function):
  ExtnOffsetPastFile,      // the first package offset points past the end of the file
  ExtnStringUnterminated,  // a later EXTN chunk names a package by a text without its zero
  ExtnHugeFunctionId,      // the first function's id is 2^31
  ExtnCountPastChunk,      // the first file's function count is larger than the chunk
};

struct Output {
  std::vector<uint8_t> game;
  std::vector<uint8_t> debug;  // the ".kxdebug" image
  // Files that go beside the game: audio group files and the files of streamed sounds.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  // Each vector sprite's payload under the sprite's name: what a ".kxs" file holds.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> vectorPayloads;
};

// Builds a game from its source text. `baseDir` resolves file names in the source (textures).
// On failure returns false with "line N: message" in *error.
bool Build(const std::string& source, const std::string& baseDir, Damage damage, Output* out, std::string* error);

// Assembles one expression's code (instruction lines, ending in ret.v) into the block the
// debugger sends for a watch or a breakpoint condition, with its variable, function and
// string tables. False with "line N: message" in *error.
bool BuildExpression(const std::string& text, std::vector<uint8_t>* block, std::string* error);

// "container-length", "unknown-tag", ... -> Damage; false for an unknown name.
bool ParseDamage(const std::string& name, Damage* out);

}  // namespace gamebuild
