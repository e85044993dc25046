// Maps saved in a form bound to the machine: an 80-digit machine header, then the Base64 of
// the map's JSON text and its zero byte. The header is a keyed hash of the machine
// identifier under the game's identity, so the same machine reads the file back and no
// file carries a fingerprint of the machine that other programs could match.
//
// This is obfuscation, not protection: the body is plain JSON in Base64, readable and
// changeable by anyone; only the header ties a file to a machine.
#pragma once

#include <cstdint>
#include <string>

#include "value/builtin_table.h"

constexpr int32_t kSecureHeaderLength = 80;

// The header of this machine for the running game: 80 lower-case hexadecimal digits.
std::string DsMapSecure_MachineHeader();

void DsMapSecure_SaveBuiltin(RValue& r, CInstance* self, CInstance* other, int32_t argc, RValue* a);
void DsMapSecure_SaveBufferBuiltin(RValue& r, CInstance* self, CInstance* other, int32_t argc, RValue* a);
void DsMapSecure_LoadBuiltin(RValue& r, CInstance* self, CInstance* other, int32_t argc, RValue* a);
void DsMapSecure_LoadBufferBuiltin(RValue& r, CInstance* self, CInstance* other, int32_t argc, RValue* a);
