#include "vm/script.h"

// The script table is built by the interpreter step; until then there are no scripts.
void Script_FreeAll() {}
int32_t Script_FindByName(const char*) { return -1; }
bool Script_RunByIndex(int32_t, CInstance*, CInstance*, int32_t, RValue*, RValue*) { return false; }
