// Maps saved in a form bound to the machine: an 80-digit machine header, then the Base64 of
// the map's JSON text and its zero byte. The header is a keyed hash of the machine
// identifier alone, so every game on the machine, and every release of a game whatever its
// name, reads the file back, and no file carries the plain hash of the machine's identifier.
// Files written before, whose header was keyed by the game's identity as well, still load
// on the machine that wrote them while the game keeps its identity; saving writes the
// machine's header.
//
// This is obfuscation, not protection: the body is plain JSON in Base64, readable and
// changeable by anyone; only the header ties a file to a machine.
#pragma once

#include <cstdint>
#include <string>

#include "value/builtin_table.h"

constexpr int32_t kSecureHeaderLength = 80;

// The header of this machine: 80 lower-case hexadecimal digits.
std::string DsMapSecure_MachineHeader();
// The header of files written before on this machine by the running game.
std::string DsMapSecure_GameKeyedHeader();

void DsMapSecure_SaveBuiltin(RValue& r, CInstance* self, CInstance* other, int32_t argc, RValue* a);
void DsMapSecure_SaveBufferBuiltin(RValue& r, CInstance* self, CInstance* other, int32_t argc, RValue* a);
void DsMapSecure_LoadBuiltin(RValue& r, CInstance* self, CInstance* other, int32_t argc, RValue* a);
void DsMapSecure_LoadBufferBuiltin(RValue& r, CInstance* self, CInstance* other, int32_t argc, RValue* a);
