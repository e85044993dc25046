// The built-ins every container kind with a table of its own shares, by kind: destroy, clear,
// copy, size, empty, write and read. A kind's class offers Clear, Copy, Size, Empty, Write and
// Read(text, legacy); its table is a CDsTable. Used on the main thread (no lock). Each reads
// its arguments before it looks a container up (ds/ds.h).
#pragma once

#include "ds/ds_table.h"
#include "value/args.h"

class CInstance;

// How a read built-in takes its optional legacy argument.
enum class DsLegacyFlag {
  INTEGER_ABOVE_ZERO,  // the int32 reader, set when > 0 (0.75 reads as 0)
  BOOLEAN,             // the boolean reader (a number counts above 0.5)
};

template <typename T, CDsTable<T>& Table>
struct DsFamily {
  using Args = RValue*;

  static void Create(RValue& r, CInstance*, CInstance*, int32_t, Args) { RValue_SetReal(&r, Table.Add(new T())); }

  // Unlike lists and maps, an emptied slot is a bad id.
  static void Destroy(RValue&, CInstance*, CInstance*, int32_t, Args a) {
    int32_t id = KXGId(a, 0);
    if (Table.GetChecked(id)) Table.Destroy(id);
  }

  static void Clear(RValue&, CInstance*, CInstance*, int32_t, Args a) {
    if (T* c = Table.GetChecked(KXGId(a, 0))) c->Clear();
  }

  // The destination is checked first, then the source.
  static void Copy(RValue&, CInstance*, CInstance*, int32_t, Args a) {
    int32_t destinationId = KXGId(a, 0), sourceId = KXGId(a, 1);
    T* destination = Table.GetChecked(destinationId);
    if (!destination) return;
    if (T* source = Table.GetChecked(sourceId)) destination->Copy(source);
  }

  static void Size(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
    if (T* c = Table.GetChecked(KXGId(a, 0))) RValue_SetReal(&r, c->Size());
  }

  static void Empty(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
    if (T* c = Table.GetChecked(KXGId(a, 0))) RValue_SetReal(&r, c->Empty() ? 1.0 : 0.0);
  }

  static void Write(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
    if (T* c = Table.GetChecked(KXGId(a, 0))) RValue_SetStringTaking(&r, c->Write());
  }

  template <DsLegacyFlag Flag>
  static void Read(RValue&, CInstance*, CInstance*, int32_t argc, Args a) {
    int32_t id = KXGId(a, 0);
    const char* text = KXGS(a, 1);
    bool legacy = false;
    if (argc >= 3) legacy = Flag == DsLegacyFlag::BOOLEAN ? KXGB(a, 2) : KXGI32(a, 2) > 0;
    if (T* c = Table.GetChecked(id)) c->Read(text, legacy);
  }
};
