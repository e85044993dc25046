// The game data file: the container walk, the chunk pre-pass and the chunk dispatcher, over
// the game image (value/game_data.h).
#pragma once

#include <cstdint>

#include "value/game_data.h"

// How names in the bytecode become ids. The loader uses the variable and function tables;
// tests may put their own in place.
struct GameFileNames {
  void (*initVariables)(int32_t globalCount, int32_t instanceCount);
  int32_t (*registerVariable)(const char* name, int32_t kind, int32_t index);  // < 0: unknown
  int32_t (*findOrAppendVariable)(const char* name);                          // old layout
  bool (*functionId)(const char* name, int32_t* id);
  bool (*isValidCallId)(int32_t id);  // a call operand after the fix-ups
};
void GameFile_SetNames(const GameFileNames* names);  // null restores the tables

// A chunk reader: the chunk's body and length, and the image it lies in.
using ChunkReader = bool (*)(const uint8_t* body, uint32_t length, uint8_t* base);
// The reader of a chunk that a module above the loader reads (sprites, backgrounds, textures,
// fonts, shaders, sequences, extensions), what empties its table before each load and what
// checks it once every chunk is read (either may be null); installed at start-up.
void GameFile_InstallReader(const char* tag, ChunkReader reader, void (*reset)(), bool (*check)() = nullptr);

// Registers the built-ins once the header is read (which of them exist follows its format and
// flags), before any code is read; installed at start-up with the readers above. Without it
// the header registers nothing.
void GameFile_InstallBuiltinRegistrar(void (*registrar)());

// The passes. Both answer false on a load failure, after logging its message; a variable or
// function name the code uses that names nothing is a runtime error instead (VM_Error), which
// the start reports as an unhandled exception.
bool PrePassGameData(uint8_t* image, uint32_t size);
bool ProcessChunks(uint8_t* image, uint32_t size);
// Forgets the image and frees what the passes made (the texture map, the code blob list);
// the header's texts that point into the image go back to their defaults.
void GameData_Reset();

// Code blobs: the byte ranges of the image that the CODE table names.
bool CodeBlobs_Contains(uint32_t offset, uint32_t length);
void CodeBlobs_Free();
// Tests: false patches each chain alone, as written, the reference for the batches.
void CodeFixups_BatchChains(bool batches);

// Chunk readers of this module (the pre-pass parts and the dispatcher's readers).
bool Header_PrePass(const uint8_t* body, uint32_t length);
bool ReadGEN8(const uint8_t* body, uint32_t length);
bool Code_PrePass(const uint8_t* body, uint32_t length);
bool Strings_PrePass(const uint8_t* body, uint32_t length);
bool VARI_Load(const uint8_t* body, uint32_t length, uint8_t* base);
bool Code_ReadChunk(const uint8_t* body, uint32_t length, uint8_t* base);
bool Func_ReadChunk(const uint8_t* body, uint32_t length, uint8_t* base);
bool Code_ValidateAll();  // opcodes, string indices, branch targets and call ids of every blob
bool GlobalInit_ReadChunk(const uint8_t* body, uint32_t length, uint8_t* base);
bool GameEnd_ReadChunk(const uint8_t* body, uint32_t length, uint8_t* base);
