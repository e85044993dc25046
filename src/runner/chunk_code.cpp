// The code, string, variable and function chunks and their fix-ups.
//
// The pre-pass records the CODE table and checks every entry, so that the code blobs (the
// byte ranges the entries name) are known before VARI and FUNC patch anything: a use in
// an occurrence chain is patched only when its words lie inside one blob, and a chain may
// not be longer than the code could hold. After every chunk has been read, one walk over
// each blob checks opcodes, instruction lengths, string indices, branch targets and call ids.
//
// Chains are patched a batch at a time, walked in step so that their cache misses overlap,
// with every overwritten word logged. When a use lies outside the code, a step leaves the
// file or two uses share a word, the log undoes the batch and its chains are patched again
// one after the other, as written: the result and the first message never depend on the
// batching. A batch is patched before anything that could fail or read what it patches.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/console.h"
#include "platform/bytes.h"
#include "platform/memory.h"
#include "runner/game_file.h"
#include "value/game_header.h"

#include "value/builtin_table.h"
#include "value/late_binding.h"
#include "value/code.h"
#include "value/error.h"
#include "value/variables.h"
#include "vm/exec.h"
#include "vm/opcodes.h"
#include "vm/stack_check.h"
#include "vm/vm_buffer.h"

namespace {

struct Blob {
  uint32_t start, end;
};

Blob* s_Blobs = nullptr;  // sorted, merged where they touch
uint32_t s_BlobCount = 0;
uint64_t s_CodeBytes = 0;  // all blobs, shared ones counted each time
uint32_t s_LongestBlob = 0;
bool s_Batches = true;  // false in tests: each chain alone, the reference for the batches

bool ValidCallId(int32_t id) {
  return id >= 0 && (id >= 100000 || id < BuiltinTable_Count());
}
bool FunctionIdOrLateBound(const char* name, int32_t* id) {
  return FunctionId_FromName(name, id) || FunctionId_BindLate(name, id);
}
const GameFileNames kTableNames = {VariableNames_Init, VariableNames_Register, VariableId_FindOrAppend,
                                   FunctionIdOrLateBound, ValidCallId};

const GameFileNames* s_Names = &kTableNames;

void SetU32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

int32_t SignExtend(uint32_t value, int bits) {
  uint32_t sign = 1u << (bits - 1);
  value &= (sign << 1) - 1;
  return (int32_t)((value ^ sign) - sign);
}

// ---------------------------------------------------------------- the code table

// The bytecode of entry i: start and length; false for an empty slot.
bool EntryCode(uint32_t i, uint32_t* start, uint32_t* length) {
  uint32_t e = Bytes_U32(g_GameData.codeTable + 4 * i);
  if (e == 0) return false;
  *length = GameData_U32(e + 4);
  *start = g_GameData.newBytecode ? (uint32_t)((int64_t)e + 12 + (int32_t)GameData_U32(e + 12)) : e + 8;
  return true;
}

// Fix-ups write into blobs, so a blob must hold nothing but bytecode: it lies inside the
// CODE chunk, and neither the table nor an entry record may overlap it (checked after all
// blobs are known).
bool CheckEntry(uint32_t i) {
  uint32_t e = Bytes_U32(g_GameData.codeTable + 4 * i);
  if (e == 0) return true;
  bool newLayout = g_GameData.newBytecode;
  if (!GameData_HasRange(e, newLayout ? 20 : 8)) return GameFile_Fail("code entry %u at %u lies outside the file", i, e);
  const char* name;
  if (!GameData_String(GameData_U32(e), &name)) return false;
  uint32_t length = GameData_U32(e + 4);
  int64_t start = newLayout ? (int64_t)e + 12 + (int32_t)GameData_U32(e + 12) : (int64_t)e + 8;
  if (newLayout && (start < 0 || start > g_GameData.size))
    return GameFile_Fail("code entry %u: its bytecode lies outside the file", i);
  if (newLayout && GameData_U32(e + 16) > length) return GameFile_Fail("code entry %u starts past its bytecode", i);
  if (!GameData_HasRange((uint32_t)start, length)) return GameFile_Fail("code entry %u: its bytecode lies outside the file", i);
  if (start < g_GameData.codeBegin || start + length > g_GameData.codeEnd)
    return GameFile_Fail("code entry %u: its bytecode lies outside the code chunk", i);
  s_Blobs[s_BlobCount++] = {(uint32_t)start, (uint32_t)start + length};
  s_CodeBytes += length;
  s_LongestBlob = std::max(s_LongestBlob, length);
  return true;
}

// Sorted, with touching or shared ranges merged: a lookup is one binary search, and the
// usual file, whose bytecode lies back to back, has one range.
void MergeBlobs() {
  auto byStart = [](const Blob& a, const Blob& b) { return a.start < b.start; };
  if (!std::is_sorted(s_Blobs, s_Blobs + s_BlobCount, byStart)) std::sort(s_Blobs, s_Blobs + s_BlobCount, byStart);
  uint32_t n = 0;
  for (uint32_t i = 0; i < s_BlobCount; ++i) {
    if (n > 0 && s_Blobs[i].start <= s_Blobs[n - 1].end)
      s_Blobs[n - 1].end = std::max(s_Blobs[n - 1].end, s_Blobs[i].end);
    else
      s_Blobs[n++] = s_Blobs[i];
  }
  s_BlobCount = n;
}

// The first blob starting after offset.
uint32_t BlobAfter(uint32_t offset) {
  uint32_t lo = 0, hi = s_BlobCount;
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (s_Blobs[mid].start <= offset) lo = mid + 1; else hi = mid;
  }
  return lo;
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
  if (OverlapsBlob(g_GameData.codeBegin, 4 + 4 * count)) return GameFile_Fail("bytecode overlaps the code table");
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t e = Bytes_U32(g_GameData.codeTable + 4 * i);
    if (e != 0 && OverlapsBlob(e, g_GameData.newBytecode ? 20 : 8))
      return GameFile_Fail("code entry %u: bytecode overlaps its record", i);
  }
  return true;
}

// ---------------------------------------------------------------- chains

// Walks a chain of `count` uses from `first`; the word at `use + patchOffset` holds the
// distance to the next use and receives the id (its top bits kept unless it is a whole word).
bool PatchChain(uint32_t first, uint32_t count, uint32_t patchOffset, int distanceBits, bool wholeWord, int32_t id,
                const char* name) {
  if (count > s_CodeBytes / 4) return GameFile_Fail("%s: %u uses, more than the code could hold", name, count);
  uint32_t p = first;
  for (uint32_t i = 0; i < count; ++i) {
    if (!CodeBlobs_Contains(p, patchOffset + 4))
      return GameFile_Fail("%s: use %u at %u lies outside the code", name, i, p);
    uint8_t* word = g_GameData.base + p + patchOffset;
    uint32_t w = Bytes_U32(word);
    int64_t next = (int64_t)p + (wholeWord ? (int32_t)w : SignExtend(w, distanceBits));
    SetU32(word, wholeWord ? (uint32_t)id : (w & 0xF8000000u) | ((uint32_t)id & 0x07FFFFFFu));
    if (i + 1 < count) {
      if (next < 0 || next >= g_GameData.size) return GameFile_Fail("%s: the chain leaves the file", name);
      p = (uint32_t)next;
    }
  }
  return true;
}

struct ChainWalk {
  uint32_t first, count;
  int32_t id;
  const char* name;
};

constexpr uint32_t kBatchChains = 64;
constexpr uint32_t kBatchUses = 1u << 18;  // the undo log's length: longer chains go alone

struct ChainBatch {
  uint32_t patchOffset;
  int distanceBits;
  bool wholeWord;
  uint32_t n = 0, uses = 0;
  ChainWalk chains[kBatchChains] = {};
};

// The words a batch overwrote: kBatchUses offsets from the CODE body, then what each held.
uint32_t* s_UndoLog = nullptr;
// One bit per 4 bytes of the CODE body, set for every word a batch has patched during this
// load. A valid file patches each word once, so a set bit is a damaged file (or the words
// of a batch that was patched again chain by chain).
uint64_t* s_Claimed = nullptr;

// Sets the bit of code word `slot`; nonzero when it was set before.
inline uint64_t Claim(uint64_t* claimed, uint64_t slot) {
  uint64_t& bits = claimed[slot >> 6];
  const uint64_t was = (bits >> (slot & 63)) & 1;
  bits |= 1ull << (slot & 63);
  return was;
}

// Patches every chain of the batch in step, logging and claiming each word it overwrites;
// false, with *logged set, when a use lies outside the code, a step leaves the file or a word
// was claimed before. Which of them it was does not matter: a refused batch is patched again
// chain by chain, which finds the message. The distance's width is fixed for the walk, so
// that the step keeps all it needs in registers.
template <int kDistanceBits>
bool WalkBatch(const ChainBatch& batch, uint32_t chains, uint32_t* logged) {
  constexpr uint32_t keep = kDistanceBits == 32 ? 0 : 0xF8000000u;
  constexpr int shift = 32 - kDistanceBits;
  const uint32_t offset = batch.patchOffset, codeBegin = g_GameData.codeBegin;
  uint32_t* log = s_UndoLog;
  *logged = 0;
  // The words the blob of the last use found can patch, rel - low <= fits, rel counted from
  // the CODE body; none is known yet. Most uses lie in it and need no search.
  uint64_t low = 1ull << 63, fits = 0;
  auto inBlob = [&](uint64_t rel) {
    const uint64_t use = rel + codeBegin - offset;  // wide, so that no step wraps around into the code
    if (use >> 32 || !CodeBlobs_Contains((uint32_t)use, offset + 4)) return *logged = (uint32_t)(log - s_UndoLog), false;
    const Blob& blob = s_Blobs[BlobAfter((uint32_t)use) - 1];
    low = blob.start + offset - codeBegin, fits = blob.end - blob.start - offset - 4;
    return true;
  };
  // Each lane's next word, checked to lie in a blob before it is stored.
  uint64_t at[kBatchChains];
  uint32_t left[kBatchChains], id[kBatchChains], active = 0;
  for (uint32_t c = 0; c < chains; ++c) {
    const ChainWalk& w = batch.chains[c];
    if (w.count == 0) continue;
    const uint64_t rel = (uint64_t)w.first + offset - codeBegin;
    if (rel - low > fits && !inBlob(rel)) return false;
    at[active] = rel, left[active] = w.count, id[active++] = (uint32_t)w.id & ~keep;
  }
  uint8_t* const code = g_GameData.base + codeBegin;
  uint64_t* const claimed = s_Claimed;
  uint64_t clash = 0;
  while (active) {
    for (size_t a = 0; a < active;) {
      const uint64_t rel = at[a];
      const uint32_t w = Bytes_U32(code + rel);
      log[0] = (uint32_t)rel, log[kBatchUses] = w, ++log;
      clash |= Claim(claimed, rel >> 2);
      if (rel & 3) clash |= Claim(claimed, (rel >> 2) + 1);  // it straddles two
      SetU32(code + rel, (w & keep) | id[a]);
      const uint64_t next = rel + (int64_t)((int32_t)(w << shift) >> shift);
      if (--left[a] == 0) {
        --active;
        at[a] = at[active], left[a] = left[active], id[a] = id[active];
        continue;
      }
      if (next - low > fits && !inBlob(next)) return false;
      __builtin_prefetch(code + next, 1);  // read a round from now: its miss overlaps the others
      at[a++] = next;
    }
  }
  *logged = (uint32_t)(log - s_UndoLog);
  return clash == 0;
}

bool Batch_Flush(ChainBatch& batch) {
  uint32_t n = batch.n;
  batch.n = batch.uses = 0;
  if (n > 1 && s_Batches) {
    if (!s_UndoLog) {
      uint64_t slots = ((uint64_t)(g_GameData.codeEnd - g_GameData.codeBegin) / 4 + 2 + 63) / 64;
      s_UndoLog = (uint32_t*)MemoryManager::Alloc(2 * kBatchUses * sizeof(uint32_t), "Files/Code/Code_Load.cpp", __LINE__, false);
      s_Claimed = (uint64_t*)MemoryManager::Alloc(slots * 8, "Files/Code/Code_Load.cpp", __LINE__, true);
    }
    uint32_t logged;
    bool walked = batch.distanceBits == 32   ? WalkBatch<32>(batch, n, &logged)
                  : batch.distanceBits == 29 ? WalkBatch<29>(batch, n, &logged)
                                             : WalkBatch<28>(batch, n, &logged);
    if (walked) return true;
    // A damaged file: undo the batch and patch it again chain by chain, as written.
    uint8_t* const code = g_GameData.base + g_GameData.codeBegin;
    while (logged > 0) --logged, SetU32(code + s_UndoLog[logged], s_UndoLog[kBatchUses + logged]);
  }
  for (uint32_t c = 0; c < n; ++c) {
    const ChainWalk& w = batch.chains[c];
    if (!PatchChain(w.first, w.count, batch.patchOffset, batch.distanceBits, batch.wholeWord, w.id, w.name)) return false;
  }
  return true;
}

// A chain's name; the batch is patched first when the read could fail or see its patches.
bool Batch_Name(ChainBatch& batch, uint32_t offset, const char** name) {
  if (offset != 0 && !GameData_IsShortText(offset) && !Batch_Flush(batch)) return false;
  return GameData_String(offset, name);
}

// A name that is no variable or function ends the load, after the chains before it, with a
// runtime error: the start reports it as an unhandled exception.
bool Batch_Unknown(ChainBatch& batch, const char* kind, const char* name) {
  if (!Batch_Flush(batch)) return false;
  char message[kGameFileMessageBytes];
  snprintf(message, sizeof message, "Error on load\nUnable to find %s %s\n", kind, name ? name : "");
  VM_ErrorText(message);
  return GameFile_Fail("%s", message);  // quiet errors: the load fails as on any other error
}

// A chain longer than the log or than the code could hold (which fails) goes alone.
bool Batch_Add(ChainBatch& batch, uint32_t first, uint32_t count, int32_t id, const char* name) {
  bool alone = count > kBatchUses || count > s_CodeBytes / 4;
  if ((alone || count > kBatchUses - batch.uses) && !Batch_Flush(batch)) return false;
  if (alone) return PatchChain(first, count, batch.patchOffset, batch.distanceBits, batch.wholeWord, id, name);
  batch.chains[batch.n++] = {first, count, id, name};
  batch.uses += count;
  return batch.n < kBatchChains || Batch_Flush(batch);
}

ChainBatch VariableBatch() { return g_GameData.newBytecode ? ChainBatch{4, 28, false} : ChainBatch{4, 29, false}; }
ChainBatch FunctionBatch() { return g_GameData.newBytecode ? ChainBatch{0, 32, true} : ChainBatch{4, 32, true}; }

// ---------------------------------------------------------------- the walk

uint8_t RemapOldOpcode(uint8_t old) {
  if (old == 0 || old == 31) return old;
  if (old <= 16) return old + 4;
  if (old <= 22) return 21;
  return old - 1;
}

void RemapBlob(uint32_t start, uint32_t length) {
  for (uint32_t pc = 0; pc + 4 <= length;) {
    uint8_t* p = g_GameData.base + start + pc;
    uint32_t w = Bytes_U32(p);
    uint32_t op = RemapOldOpcode((uint8_t)((w >> 24) & 0x1F));
    uint32_t out = (w & ~0x1F000000u) | (op << 24);
    if (op == 21) out = (out & ~0xFF00u) | ((((w >> 24) - 16) & 0xFF) << 8);
    SetU32(p, out);
    pc += 4 + ((w & VM_WORD_HAS_OPERAND) ? (uint32_t)VM_OperandSize((int)VM_Type1(w)) : 0);
  }
}

// The checks an instruction asks for, by opcode and type1.
constexpr uint8_t kWalkNoInstruction = 0x10, kWalkText = 0x20, kWalkBranch = 0x40, kWalkCall = 0x80;

// popenv's leave form carries no branch offset.
bool IsPopenvLeave(uint32_t w) { return (w >> 24) == 0xBB && ((w >> 16) & 0xFF) == 0xF0; }

// What the walk and the checks need of an instruction word, by its top half (opcode, type2,
// type1), so that the step reads it without taking the word apart: the length in words,
// whether the instruction asks for a check (bytes, so that the step adds them as they are),
// and which.
struct StepTable {
  uint8_t words[65536], note[65536], checks[65536];
};

const StepTable& Steps() {
  static const struct Table : StepTable {
    Table() {
      for (uint32_t opcode = 0; opcode < 256; ++opcode) {
        for (uint32_t type1 = 0; type1 < 16; ++type1) {
          uint32_t length = VM_InstructionLength((opcode << 24) | (type1 << 16));
          uint8_t e = 0;
          if (opcode == OP_PUSH && type1 == VMT_STRING) e |= kWalkText;
          if (opcode >= OP_B && opcode <= OP_POPENV && opcode != 0xB9) e |= kWalkBranch;
          if (opcode == OP_CALL && type1 == VMT_INT) e |= kWalkCall;
          if (!VM_IsInstruction(opcode)) e |= kWalkNoInstruction;
          for (uint32_t type2 = 0; type2 < 16; ++type2) {
            const uint32_t top = (opcode << 8) | (type2 << 4) | type1;
            words[top] = (uint8_t)(length / 4), checks[top] = e, note[top] = e != 0;
          }
        }
      }
    }
  } table;
  return table;
}

// The walk of a blob marks where its instructions begin (a byte per word, and one for its
// end: the stack check's word map) and notes those that ask for a check; the checks come once
// it is done. Each blob is a chain of word -> length -> next word: walking several in step
// lets the processor overlap them.
constexpr uint32_t kLanes = 8;
// A step writes its word's mark and zeros over the next three (its operands and beyond, until
// the next step marks its own), so a map needs no clearing but three bytes of room after it.
constexpr uint32_t kMapSlack = 3;

struct BlobWalk {
  uint32_t index, length;
  const uint8_t* code;
  uint8_t* isStart;
  uint32_t* notes;  // words
  uint32_t noteCount, end;  // where the walk stopped (bytes)
  uint32_t firstStart, startCount;  // where the entries sharing the bytecode begin their runs, in s_Starts
};

std::vector<uint32_t> s_Starts;  // the walks' start offsets

void WalkInStep(BlobWalk* walks, uint32_t n) {
  static constexpr uint8_t kStart[4] = {VM_WORD_START, 0, 0, 0};
  const StepTable& table = Steps();
  // The lanes' state, out of the walks so that it stays close at hand; positions in words.
  const uint8_t* code[kLanes];
  uint8_t* isStart[kLanes];
  uint32_t* notes[kLanes];
  size_t pc[kLanes], length[kLanes], noted[kLanes], lane[kLanes], count = 0;
  for (uint32_t l = 0; l < n; ++l) {
    BlobWalk& b = walks[l];
    b.noteCount = b.end = 0;
    if (b.length % 4 || b.length == 0) continue;
    code[count] = b.code, isStart[count] = b.isStart, notes[count] = b.notes;
    pc[count] = 0, length[count] = b.length / 4, noted[count] = 0, lane[count++] = l;
  }
  // A lane takes a few steps a turn with its state in registers; the other lanes' turns
  // overlap the wait of each step on the one before.
  constexpr int kStepsPerTurn = 8;
  while (count) {
    for (size_t a = 0; a < count;) {
      const uint8_t* const words = code[a];
      uint8_t* const starts = isStart[a];
      uint32_t* const noteAt = notes[a];
      size_t at = pc[a], end = length[a], k = noted[a];
      for (int step = 0; step < kStepsPerTurn && at < end; ++step) {
        const uint16_t top = Bytes_U16(words + 4 * at + 2);
        memcpy(starts + at, kStart, 4);
        noteAt[k] = (uint32_t)at;
        k += table.note[top];
        at += table.words[top];
      }
      pc[a] = at, noted[a] = k;
      if (at < end) {
        ++a;
        continue;
      }
      BlobWalk& b = walks[lane[a]];
      b.noteCount = (uint32_t)k, b.end = (uint32_t)(4 * at);
      --count;
      code[a] = code[count], isStart[a] = isStart[count], notes[a] = notes[count];
      pc[a] = pc[count], length[a] = length[count], noted[a] = noted[count], lane[a] = lane[count];
    }
  }
}

// The checks of a walked blob. An instruction running past the bytecode is reported before
// any other fault, then the first fault in code order.
bool CheckBlob(const BlobWalk& b) {
  if (b.length % 4) return GameFile_Fail("code entry %u: its bytecode is not whole words", b.index);
  if (b.end > b.length) {
    uint32_t last = 0;  // the walk again, for the instruction it stopped after
    for (uint32_t pc = 0; pc < b.length; pc += 4 * Steps().words[Bytes_U16(b.code + pc + 2)]) last = pc;
    return GameFile_Fail("code entry %u: the instruction at %u runs past its bytecode", b.index, last);
  }
  b.isStart[b.length / 4] = 1;  // a branch may leave the code by targeting its end
  const StepTable& table = Steps();
  for (uint32_t k = 0; k < b.noteCount; ++k) {
    const uint32_t pc = 4 * b.notes[k], w = Bytes_U32(b.code + pc);
    const uint8_t e = table.checks[w >> 16];
    if (e & kWalkNoInstruction)
      return GameFile_Fail("code entry %u: the word at %u has opcode 0x%02x, which is no instruction", b.index, pc, w >> 24);
    if (e & kWalkBranch) {
      if (IsPopenvLeave(w)) continue;
      int64_t target = (int64_t)pc + 4 * (int64_t)SignExtend(w, 23);
      if (target < 0 || target > b.length || !b.isStart[target / 4])
        return GameFile_Fail("code entry %u: the branch at %u leads to %lld", b.index, pc, (long long)target);
      b.isStart[target / 4] |= VM_WORD_MEETS;
      continue;
    }
    // A text or, as nothing else is noted, a call.
    const uint32_t operand = table.words[w >> 16] > 1 ? Bytes_U32(b.code + pc + 4) : 0;
    if (e & kWalkText) {
      if (operand >= g_GameData.stringCount)
        return GameFile_Fail("code entry %u: the text at %u names string %u of %u", b.index, pc, operand,
                             g_GameData.stringCount);
    } else if (!s_Names->isValidCallId((int32_t)operand)) {
      // pc and operand read again, so that the loop keeps neither across the call
      return GameFile_Fail("code entry %u: the call at %u names function id %d", b.index, 4 * b.notes[k],
                           (int32_t)Bytes_U32(b.code + 4 * b.notes[k] + 4));
    }
  }
  VMStackFault fault = VM_CheckStack(b.code, b.length, s_Starts.data() + b.firstStart, b.startCount, b.isStart);
  if (fault.why) {
    // A shape the check cannot prove stops only this code, and only if it runs: a damaged
    // game still never runs it, a valid one the check is too narrow for still loads.
    char why[160];
    snprintf(why, sizeof why, "code entry %u: the value stack at %u: %s", b.index, fault.at, fault.why);
    g_pReleaseConsole->Output("%s; the code will not run\n", why);
    VMBuffer_MarkUnproven(b.code, why);
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- the module's entries

void GameFile_SetNames(const GameFileNames* names) { s_Names = names ? names : &kTableNames; }
void CodeFixups_BatchChains(bool batches) { s_Batches = batches; }

bool CodeBlobs_Contains(uint32_t offset, uint32_t length) {
  uint32_t after = BlobAfter(offset);
  if (after == 0) return false;
  const Blob& b = s_Blobs[after - 1];
  return offset < b.end && length <= b.end - offset;
}

void CodeBlobs_Free() {
  MemoryManager::Free(s_Claimed);
  MemoryManager::Free(s_UndoLog);
  MemoryManager::Free(s_Blobs);
  s_Claimed = nullptr;
  s_UndoLog = nullptr;
  s_Blobs = nullptr;
  s_BlobCount = 0;
  s_CodeBytes = 0;
  s_LongestBlob = 0;
}

bool Code_PrePass(const uint8_t* body, uint32_t length) {
  uint32_t count;
  const uint8_t* offsets;
  if (!GameData_Table(body, length, "CODE", &count, &offsets)) return false;
  if (g_GameData.codePresent) return GameFile_Fail("the file holds two code chunks");
  g_GameData.codePresent = true;
  g_GameData.codeCount = count;
  g_GameData.codeTable = offsets;
  g_GameData.codeBegin = GameData_OffsetOf(body);
  g_GameData.codeEnd = g_GameData.codeBegin + length;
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
    uint32_t s = Bytes_U32(offsets + 4 * i);
    if (!GameData_HasRange(s, 4)) return GameFile_Fail("string %u at %u lies outside the file", i, s);
    uint32_t textLength = GameData_U32(s);
    if (!GameData_HasRange(s + 4, textLength) || s + 4 + textLength >= g_GameData.size ||
        g_GameData.base[s + 4 + textLength] != 0)
      return GameFile_Fail("string %u at %u does not end inside the file", i, s);
  }
  VM_ForgetConstantStrings();
  g_GameData.stringCount = count;
  g_GameData.stringTable = offsets;
  return true;
}

bool VARI_Load(const uint8_t* body, uint32_t length, uint8_t*) {
  const GameFileNames& names = *s_Names;
  if (length <= 31) {  // too short for a table (some tools write one): no names, the load goes on
    names.initVariables(0, 0);
    return true;
  }
  ChainBatch batch = VariableBatch();
  if (!g_GameData.newBytecode) {
    for (uint32_t p = 0; p + 12 <= length; p += 12) {
      const char* name;
      if (!Batch_Name(batch, Bytes_U32(body + p), &name)) return false;
      int32_t id = name ? names.findOrAppendVariable(name) : -1;
      if (id < 0) return Batch_Unknown(batch, "variable", name);
      if (!Batch_Add(batch, Bytes_U32(body + p + 8), Bytes_U32(body + p + 4), id, name)) return false;
    }
    return Batch_Flush(batch);
  }
  int32_t globals = (int32_t)Bytes_U32(body), instances = (int32_t)Bytes_U32(body + 4), locals = (int32_t)Bytes_U32(body + 8);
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
  int32_t slots = globals > instances ? globals : instances;
  for (uint32_t p = 12; p + 20 <= length && Bytes_U32(body + p) != 0; p += 20) {
    const char* name;
    if (!Batch_Name(batch, Bytes_U32(body + p), &name)) return false;
    int32_t kind = (int32_t)Bytes_U32(body + p + 4), index = (int32_t)Bytes_U32(body + p + 8);
    bool named = kind == -1 || kind == -5 || kind == -16;
    if (index != -6 && named && (index < 0 || index >= slots))
      return Batch_Flush(batch) && GameFile_Fail("variable %s has index %d of %d", name, index, slots);
    int32_t id;
    if (index == -6)
      id = objects && strcmp(name, "arguments") == 0 ? names.registerVariable(name, -1, 10000000)
                                                     : names.registerVariable(name, -6, -6);
    else
      id = names.registerVariable(name, kind, index);
    if (id < 0) return Batch_Unknown(batch, "variable", name);
    if (!Batch_Add(batch, Bytes_U32(body + p + 16), Bytes_U32(body + p + 12), id, name)) return false;
  }
  return Batch_Flush(batch);
}

bool Code_ReadChunk(const uint8_t*, uint32_t, uint8_t*) {
  if (g_GameData.newBytecode) return true;
  for (uint32_t i = 0; i < g_GameData.codeCount; ++i) {
    uint32_t start, length;
    if (EntryCode(i, &start, &length)) RemapBlob(start, length);
  }
  return true;
}

namespace {

bool ResolveFunction(ChainBatch& batch, const uint8_t* entry) {
  const char* name;
  if (!Batch_Name(batch, Bytes_U32(entry), &name)) return false;
  int32_t id = -1;
  if (!name || !s_Names->functionId(name, &id) || id < 0) return Batch_Unknown(batch, "function", name);
  return Batch_Add(batch, Bytes_U32(entry + 8), Bytes_U32(entry + 4), id, name);
}

}  // namespace

bool Func_ReadChunk(const uint8_t* body, uint32_t length, uint8_t*) {
  ChainBatch batch = FunctionBatch();
  if (!g_GameData.newBytecode) {
    for (uint32_t p = 0; p + 12 <= length; p += 12)
      if (!ResolveFunction(batch, body + p)) return false;
    return Batch_Flush(batch);
  }
  if (length < 4) return GameFile_Fail("the function chunk is too short for its count");
  uint32_t count = Bytes_U32(body);
  if (count > (length - 4) / 12) return GameFile_Fail("the function chunk lists %u functions in %u bytes", count, length);
  for (uint32_t i = 0; i < count; ++i)
    if (!ResolveFunction(batch, body + 4 + 12 * i)) return false;
  if (!Batch_Flush(batch)) return false;
  uint32_t used = 4 + 12 * count;
  if (!CodeLocals_Load(body + used, length - used))
    return GameFile_Fail("the function chunk's code-locals block is damaged");
  return true;
}

// The blobs are walked kLanes at a time, each lane's map and notes carved from one block
// that holds the largest lanes' worth without exceeding the code.
bool Code_ValidateAll() {
  VMBuffer_ForgetUnproven();
  const uint64_t words = std::min<uint64_t>(kLanes * ((uint64_t)s_LongestBlob / 4 + 1 + kMapSlack),
                                            s_CodeBytes / 4 + kLanes * (1 + kMapSlack));
  uint8_t* maps = (uint8_t*)MemoryManager::Alloc(words, "Files/Code/Code_Load.cpp", __LINE__, false);
  uint32_t* notes = (uint32_t*)MemoryManager::Alloc(words * 4, "Files/Code/Code_Load.cpp", __LINE__, false);
  BlobWalk walks[kLanes];
  uint32_t n = 0, lastStart = UINT32_MAX, lastLength = 0;
  uint64_t used = 0;
  bool ok = true;
  for (uint32_t i = 0; i <= g_GameData.codeCount && ok; ++i) {
    uint32_t start, length;
    if (i < g_GameData.codeCount && EntryCode(i, &start, &length)) {
      if (n == 0 || start != lastStart || length != lastLength) {  // shared bytecode is walked once
        lastStart = start, lastLength = length;
        walks[n++] = {i, length, g_GameData.base + start, maps + used, notes + used, 0, 0, (uint32_t)s_Starts.size(), 0};
        used += length / 4 + 1 + kMapSlack;
      }
      if (g_GameData.newBytecode) {
        s_Starts.push_back(GameData_U32(Bytes_U32(g_GameData.codeTable + 4 * i) + 16));
        ++walks[n - 1].startCount;
      }
    }
    if (n == kLanes || (i == g_GameData.codeCount && n > 0)) {
      WalkInStep(walks, n);
      for (uint32_t l = 0; l < n && ok; ++l) ok = CheckBlob(walks[l]);
      n = 0, used = 0;
      s_Starts.clear();
    }
  }
  MemoryManager::Free(notes);
  MemoryManager::Free(maps);
  return ok;
}

namespace {

// A list of code indices: count, then the indices, each naming a CODE entry.
bool ReadCodeList(const uint8_t* body, uint32_t length, const char* tag, uint32_t* count, const uint8_t** list) {
  if (!GameData_Table(body, length, tag, count, list)) return false;
  for (uint32_t i = 0; i < *count; ++i)
    if (Bytes_U32(*list + 4 * i) >= g_GameData.codeCount)
      return GameFile_Fail("chunk %s names code %u of %u", tag, Bytes_U32(*list + 4 * i), g_GameData.codeCount);
  return true;
}

}  // namespace

bool GlobalInit_ReadChunk(const uint8_t* body, uint32_t length, uint8_t*) {
  return ReadCodeList(body, length, "GLOB", &g_GameData.globCount, &g_GameData.globList);
}

bool GameEnd_ReadChunk(const uint8_t* body, uint32_t length, uint8_t*) {
  uint32_t count;
  if (!ReadCodeList(body, length, "GMEN", &count, &g_GameData.gameEndList)) return false;
  g_GameData.gameEndCount = (int32_t)count;
  return true;
}
