#include "ds/ds.h"

#include "ds/ds_list.h"
#include "runner/game_builtins.h"

namespace {

void* ResultList(int32_t id) { return DsList_GetChecked(id); }
void AddToResultList(void* list, const RValue* value) { static_cast<CDS_List*>(list)->Add(value); }

}  // namespace

void DS_FreeAll() { DsList_FreeAll(); }

void DS_RegisterBuiltins() {
  Game_SetResultListHooks({ResultList, AddToResultList});
  DsList_RegisterBuiltins();
}
