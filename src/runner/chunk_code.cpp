// The code, string, variable and function chunks and their fix-ups.
//
// The pre-pass records the CODE table and checks every entry, so that the code blobs (the
// byte ranges the entries name) are known before VARI and FUNC patch anything: a use in
// an occurrence chain is patched only when its words lie inside one blob, and a chain may
// not be longer than the code could hold. After every chunk has been read, one walk over
// each blob checks instruction lengths, string indices, branch targets and call ids.
#include <algorithm>
#include <cstring>

#include "platform/console.h"
#include "platform/memory.h"
#include "runner/game_file.h"
#include "runner/game_header.h"

#include "value/builtin_table.h"
#include "value/variables.h"
#include "vm/opcodes.h"

namespace {

struct Blob {
  uint32_t start, end;
};

Blob* s_Blobs = nullptr;
uint32_t s_BlobCount = 0;
uint64_t s_CodeBytes = 0;
uint32_t s_CodeBodyStart = 0, s_CodeBodyEnd = 0;  // the CODE chunk body: every blob lies inside

bool ValidCallId(int32_t id) {
  return id >= 0 && (id >= 100000 || id < BuiltinTable_Count());
}
const GameFileNames kTableNames = {VariableNames_Init, VariableNames_Register, VariableId_FindOrAppend,
                                   FunctionId_FromName, ValidCallId};

const GameFileNames* s_Names = &kTableNames;

uint32_t U32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
void SetU32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

int32_t SignExtend(uint32_t value, int bits) {
  uint32_t sign = 1u << (bits - 1);
  value &= (sign << 1) - 1;
  return (int32_t)((value ^ sign) - sign);
}

// Walks a chain of `count` uses from `first`; `patchAt` is the word that holds the distance
// and receives the id, at `first + patchOffset`.
bool PatchChain(uint32_t first, uint32_t count, uint32_t patchOffset, int distanceBits, bool wholeWord, int32_t id,
                const char* name) {
  if (count > s_CodeBytes / 4) return GameFile_Fail("%s: %u uses, more than the code could hold", name, count);
  uint32_t p = first;
  for (uint32_t i = 0; i < count; ++i) {
    if (!CodeBlobs_Contains(p, patchOffset + 4))
      return GameFile_Fail("%s: use %u at %u lies outside the code", name, i, p);
    uint8_t* word = g_GameData.base + p + patchOffset;
    uint32_t w = U32(word);
    int64_t next = (int64_t)p + (wholeWord ? (int32_t)w : SignExtend(w, distanceBits));
    SetU32(word, wholeWord ? (uint32_t)id : (w & 0xF8000000u) | ((uint32_t)id & 0x07FFFFFFu));
    if (i + 1 < count) {
      if (next < 0 || next >= g_GameData.size) return GameFile_Fail("%s: the chain leaves the file", name);
      p = (uint32_t)next;
    }
  }
  return true;
}

// Fix-ups write into blobs, so a blob must hold nothing but bytecode: it lies inside the
// CODE chunk, and neither the table nor an entry record may overlap it (checked after all
// blobs are known).
bool AddBlob(uint32_t start, uint32_t length, uint32_t index) {
  if (!GameData_HasRange(start, length)) return GameFile_Fail("code entry %u: its bytecode lies outside the file", index);
  if (start < s_CodeBodyStart || start + length > s_CodeBodyEnd)
    return GameFile_Fail("code entry %u: its bytecode lies outside the code chunk", index);
  s_Blobs[s_BlobCount++] = {start, start + length};
  s_CodeBytes += length;
  return true;
}

// The bytecode of entry i: start and length; false for an empty slot.
bool EntryCode(uint32_t i, uint32_t* start, uint32_t* length, uint32_t* entryStart) {
  uint32_t e = U32(g_GameData.codeTable + 4 * i);
  if (e == 0) return false;
  *length = GameData_U32(e + 4);
  if (g_GameData.newBytecode) {
    *start = (uint32_t)((int64_t)e + 12 + (int32_t)GameData_U32(e + 12));
    *entryStart = GameData_U32(e + 16);
  } else {
    *start = e + 8;
    *entryStart = 0;
  }
  return true;
}

bool CheckEntry(uint32_t i) {
  uint32_t e = U32(g_GameData.codeTable + 4 * i);
  if (e == 0) return true;
  bool newLayout = g_GameData.newBytecode;
  if (!GameData_HasRange(e, newLayout ? 20 : 8)) return GameFile_Fail("code entry %u at %u lies outside the file", i, e);
  const char* name;
  if (!GameData_String(GameData_U32(e), &name)) return false;
  uint32_t length = GameData_U32(e + 4);
  if (!newLayout) return AddBlob(e + 8, length, i);
  int64_t start = (int64_t)e + 12 + (int32_t)GameData_U32(e + 12);
  if (start < 0 || start > g_GameData.size) return GameFile_Fail("code entry %u: its bytecode lies outside the file", i);
  if (GameData_U32(e + 16) > length) return GameFile_Fail("code entry %u starts past its bytecode", i);
  return AddBlob((uint32_t)start, length, i);
}

// Sorted, with touching or shared ranges merged: a lookup is one binary search, and the
// usual file, whose bytecode lies back to back, has one range.
void MergeBlobs() {
  std::sort(s_Blobs, s_Blobs + s_BlobCount, [](const Blob& a, const Blob& b) { return a.start < b.start; });
  uint32_t n = 0;
  for (uint32_t i = 0; i < s_BlobCount; ++i) {
    if (n > 0 && s_Blobs[i].start <= s_Blobs[n - 1].end)
      s_Blobs[n - 1].end = std::max(s_Blobs[n - 1].end, s_Blobs[i].end);
    else
      s_Blobs[n++] = s_Blobs[i];
  }
  s_BlobCount = n;
}

bool OverlapsBlob(uint32_t offset, uint32_t length) {
  uint32_t lo = 0, hi = s_BlobCount;
  while (lo < hi) {  // the first blob ending after offset
    uint32_t mid = (lo + hi) / 2;
    if (s_Blobs[mid].end <= offset) lo = mid + 1; else hi = mid;
  }
  return lo < s_BlobCount && s_Blobs[lo].start < offset + length && length > 0;
}

bool CheckRecordsOutsideBlobs(uint32_t count) {
  if (OverlapsBlob(s_CodeBodyStart, 4 + 4 * count)) return GameFile_Fail("bytecode overlaps the code table");
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t e = U32(g_GameData.codeTable + 4 * i);
    if (e != 0 && OverlapsBlob(e, g_GameData.newBytecode ? 20 : 8))
      return GameFile_Fail("code entry %u: bytecode overlaps its record", i);
  }
  return true;
}

uint8_t RemapOldOpcode(uint8_t old) {
  if (old == 0 || old == 31) return old;
  if (old <= 16) return old + 4;
  if (old <= 22) return 21;
  return old - 1;
}

bool RemapBlob(uint32_t start, uint32_t length) {
  for (uint32_t pc = 0; pc + 4 <= length;) {
    uint8_t* p = g_GameData.base + start + pc;
    uint32_t w = U32(p);
    uint32_t op = RemapOldOpcode((uint8_t)((w >> 24) & 0x1F));
    uint32_t out = (w & ~0x1F000000u) | (op << 24);
    if (op == 21) out = (out & ~0xFF00u) | ((((w >> 24) - 16) & 0xFF) << 8);
    SetU32(p, out);
    pc += 4 + ((w & VM_WORD_HAS_OPERAND) ? (uint32_t)VM_OperandSize((int)VM_Type1(w)) : 0);
  }
  return true;
}

bool ValidateBlob(uint32_t index, uint32_t start, uint32_t length, uint8_t* starts) {
  const uint8_t* code = g_GameData.base + start;
  if (length % 4) return GameFile_Fail("code entry %u: its bytecode is not whole words", index);
  memset(starts, 0, length / 4 + 1);
  uint32_t pc = 0;
  for (; pc < length;) {
    uint32_t w = U32(code + pc);
    uint32_t size = VM_InstructionLength(w);
    if (size > length - pc) return GameFile_Fail("code entry %u: the instruction at %u runs past its bytecode", index, pc);
    starts[pc / 4] = 1;
    pc += size;
  }
  starts[length / 4] = 1;  // a branch may leave the code by targeting its end
  for (pc = 0; pc < length;) {
    uint32_t w = U32(code + pc);
    uint32_t opcode = w >> 24, type1 = (w >> 16) & 15;
    if (opcode == 0xC0 && type1 == 6 && U32(code + pc + 4) >= g_GameData.stringCount)
      return GameFile_Fail("code entry %u: the text at %u names string %u of %u", index, pc, U32(code + pc + 4),
                           g_GameData.stringCount);
    if (opcode >= 0xB6 && opcode <= 0xBB && opcode != 0xB9) {
      int64_t target = (int64_t)pc + 4 * (int64_t)SignExtend(w, 23);
      if (target < 0 || target > length || !starts[target / 4])
        return GameFile_Fail("code entry %u: the branch at %u leads to %lld", index, pc, (long long)target);
    }
    if (opcode == 0xD9 && type1 == 2 && !s_Names->isValidCallId((int32_t)U32(code + pc + 4)))
      return GameFile_Fail("code entry %u: the call at %u names function id %d", index, pc, (int32_t)U32(code + pc + 4));
    pc += VM_InstructionLength(w);
  }
  return true;
}

}  // namespace

void GameFile_SetNames(const GameFileNames* names) { s_Names = names ? names : &kTableNames; }
const GameFileNames& GameFile_Names() { return *s_Names; }

bool CodeBlobs_Contains(uint32_t offset, uint32_t length) {
  uint32_t lo = 0, hi = s_BlobCount;
  while (lo < hi) {  // the first blob starting after offset
    uint32_t mid = (lo + hi) / 2;
    if (s_Blobs[mid].start <= offset) lo = mid + 1; else hi = mid;
  }
  if (lo == 0) return false;
  const Blob& b = s_Blobs[lo - 1];
  return offset < b.end && length <= b.end - offset;
}

void CodeBlobs_Free() {
  MemoryManager::Free(s_Blobs);
  s_Blobs = nullptr;
  s_BlobCount = 0;
  s_CodeBytes = 0;
}

bool Code_PrePass(const uint8_t* body, uint32_t length) {
  uint32_t count;
  const uint8_t* offsets;
  if (!GameData_Table(body, length, "CODE", &count, &offsets)) return false;
  if (g_GameData.codePresent) return GameFile_Fail("the file holds two code chunks");
  g_GameData.codePresent = true;
  g_GameData.codeCount = count;
  g_GameData.codeTable = offsets;
  s_CodeBodyStart = GameData_OffsetOf(body);
  s_CodeBodyEnd = s_CodeBodyStart + length;
  s_Blobs = (Blob*)MemoryManager::Alloc((uint64_t)(count ? count : 1) * sizeof(Blob), "Files/Code/Code_Load.cpp", __LINE__, false);
  for (uint32_t i = 0; i < count; ++i)
    if (!CheckEntry(i)) return false;
  MergeBlobs();
  return CheckRecordsOutsideBlobs(count);
}

bool Strings_PrePass(const uint8_t* body, uint32_t length) {
  uint32_t count;
  const uint8_t* offsets;
  if (!GameData_Table(body, length, "STRG", &count, &offsets)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t s = U32(offsets + 4 * i);
    if (!GameData_HasRange(s, 4)) return GameFile_Fail("string %u at %u lies outside the file", i, s);
    uint32_t textLength = GameData_U32(s);
    if (!GameData_HasRange(s + 4, textLength) || s + 4 + textLength >= g_GameData.size ||
        g_GameData.base[s + 4 + textLength] != 0)
      return GameFile_Fail("string %u at %u does not end inside the file", i, s);
  }
  g_GameData.stringCount = count;
  g_GameData.stringTable = offsets;
  return true;
}

bool VARI_Load(const uint8_t* body, uint32_t length, uint8_t*) {
  const GameFileNames& names = *s_Names;
  if (length <= 31) {
    names.initVariables(0, 0);
    return GameFile_Fail("the variable chunk holds only %u bytes", length);
  }
  if (!g_GameData.newBytecode) {
    for (uint32_t p = 0; p + 12 <= length; p += 12) {
      const char* name;
      if (!GameData_String(U32(body + p), &name)) return false;
      int32_t id = name ? names.findOrAppendVariable(name) : -1;
      if (id < 0) return GameFile_Fail("Error on load\nUnable to find variable %s\n", name ? name : "");
      if (!PatchChain(U32(body + p + 8), U32(body + p + 4), 4, 29, false, id, name)) return false;
    }
    return true;
  }
  int32_t globals = (int32_t)U32(body), instances = (int32_t)U32(body + 4), locals = (int32_t)U32(body + 8);
  if (instances == 0) instances = 2;
  int32_t room = (int32_t)((length - 12) / 20) + 2;
  if (globals < 0 || instances < 0 || locals < 0 || globals > room || instances > room)
    return GameFile_Fail("the variable chunk counts %d globals and %d instance variables in %u bytes", globals, instances, length);
  names.initVariables(globals, instances);
  g_GameData.globalVariableCount = globals;
  g_GameData.instanceVariableCount = instances;
  g_GameData.localVariableCount = locals;
  g_pDebugConsole->Output("got %d global variables\n", globals);
  g_pDebugConsole->Output("got %d instance variables\n", instances);
  g_pDebugConsole->Output("got %d local variables\n", locals);
  bool objects = (g_GameHeader.flags & kHeaderFlagObjectSemantics) != 0;
  if (objects) names.registerVariable("arguments", -1, 10000000);
  int32_t names_ = globals > instances ? globals : instances;
  for (uint32_t p = 12; p + 20 <= length && U32(body + p) != 0; p += 20) {
    const char* name;
    if (!GameData_String(U32(body + p), &name)) return false;
    int32_t kind = (int32_t)U32(body + p + 4), index = (int32_t)U32(body + p + 8);
    bool named = kind == -1 || kind == -5 || kind == -16;
    if (index != -6 && named && (index < 0 || index >= names_))
      return GameFile_Fail("variable %s has index %d of %d", name, index, names_);
    int32_t id;
    if (index == -6)
      id = objects && strcmp(name, "arguments") == 0 ? names.registerVariable(name, -1, 10000000)
                                                     : names.registerVariable(name, -6, -6);
    else
      id = names.registerVariable(name, kind, index);
    if (id < 0) return GameFile_Fail("Error on load\nUnable to find variable %s\n", name);
    if (!PatchChain(U32(body + p + 16), U32(body + p + 12), 4, 28, false, id, name)) return false;
  }
  return true;
}

bool Code_ReadChunk(const uint8_t*, uint32_t, uint8_t*) {
  if (g_GameData.newBytecode) return true;
  for (uint32_t i = 0; i < g_GameData.codeCount; ++i) {
    uint32_t start, length, entryStart;
    if (EntryCode(i, &start, &length, &entryStart)) RemapBlob(start, length);
  }
  return true;
}

namespace {

bool ResolveFunction(const uint8_t* entry, uint32_t patchOffset) {
  const char* name;
  if (!GameData_String(U32(entry), &name)) return false;
  int32_t id = -1;
  if (!name || !s_Names->functionId(name, &id) || id < 0)
    return GameFile_Fail("Error on load\nUnable to find function %s\n", name ? name : "");
  return PatchChain(U32(entry + 8), U32(entry + 4), patchOffset, 32, true, id, name);
}

// Code-locals block: a count of code entries, each {n, code name, n {index, name}}.
bool CheckCodeLocals(const uint8_t* block, uint32_t length) {
  if (length < 4) return GameFile_Fail("the function chunk ends before its code-locals block");
  uint32_t codes = U32(block), p = 4;
  for (uint32_t i = 0; i < codes; ++i) {
    if (length - p < 8) return GameFile_Fail("the code-locals block ends early");
    uint32_t n = U32(block + p);
    const char* name;
    if (!GameData_String(U32(block + p + 4), &name)) return false;
    p += 8;
    if (n > (length - p) / 8) return GameFile_Fail("the code-locals block ends early");
    for (uint32_t k = 0; k < n; ++k, p += 8)
      if (!GameData_String(U32(block + p + 4), &name)) return false;
  }
  return true;
}

}  // namespace

bool Func_ReadChunk(const uint8_t* body, uint32_t length, uint8_t*) {
  if (!g_GameData.newBytecode) {
    for (uint32_t p = 0; p + 12 <= length; p += 12)
      if (!ResolveFunction(body + p, 4)) return false;
    return true;
  }
  if (length < 4) return GameFile_Fail("the function chunk is too short for its count");
  uint32_t count = U32(body);
  if (count > (length - 4) / 12) return GameFile_Fail("the function chunk lists %u functions in %u bytes", count, length);
  for (uint32_t i = 0; i < count; ++i)
    if (!ResolveFunction(body + 4 + 12 * i, 0)) return false;
  uint32_t used = 4 + 12 * count;
  return CheckCodeLocals(body + used, length - used);
}

bool Code_ValidateAll() {
  uint32_t longest = 0;
  for (uint32_t i = 0; i < g_GameData.codeCount; ++i) {
    uint32_t start, length, entryStart;
    if (EntryCode(i, &start, &length, &entryStart) && length > longest) longest = length;
  }
  uint8_t* starts = (uint8_t*)MemoryManager::Alloc(longest / 4 + 1, "Files/Code/Code_Load.cpp", __LINE__, false);
  bool ok = true;
  uint32_t lastStart = UINT32_MAX;
  for (uint32_t i = 0; i < g_GameData.codeCount && ok; ++i) {
    uint32_t start, length, entryStart;
    if (!EntryCode(i, &start, &length, &entryStart) || start == lastStart) continue;  // shared bytecode: walked once
    lastStart = start;
    ok = ValidateBlob(i, start, length, starts);
  }
  MemoryManager::Free(starts);
  return ok;
}
