// The code, string, variable and function chunks and their fix-ups.
//
// The pre-pass records the CODE table and checks every entry, so that the code blobs (the
// byte ranges the entries name) are known before VARI and FUNC patch anything: a use in
// an occurrence chain is patched only when its words lie inside one blob, and a chain may
// not be longer than the code could hold. After every chunk has been read, one walk over
// each blob checks instruction lengths, string indices, branch targets and call ids.
//
// With the new layout the chains wait for that walk, which meets every use anyway: the
// walk's shares join their uses into runs, the runs are joined into the chains in code
// order as the shares end, and the threads at hand patch each share's uses once it is
// joined; a join refused later gives those words back, so a file the join cannot take
// is patched as written. A large game's walk starts as soon as the pre-pass ends.
//
// Otherwise chains are patched a batch at a time, walked in step so that their cache
// misses overlap, with every overwritten word logged. When a use lies outside the code, a
// step leaves the file or two uses share a word, the log undoes the batch and its chains
// are patched again one after the other, as written: the result and the first message
// never depend on the batching. A batch is flushed before anything that could log or read
// what it patches.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/console.h"
#include "platform/memory.h"
#include "platform/threads.h"
#include "runner/game_file.h"
#include "runner/game_header.h"

#include "value/builtin_table.h"
#include "value/code.h"
#include "value/variables.h"
#include "vm/opcodes.h"

namespace {

struct Blob {
  uint32_t start, end;
};

Blob* s_Blobs = nullptr;
uint32_t s_BlobCount = 0;
uint64_t s_CodeBytes = 0;    // all blobs, shared ones counted each time
uint32_t s_LongestBlob = 0;
uint64_t* s_EntryEnds = nullptr;  // per entry: the bytes of the code up to its end, to cut the walk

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
void AddBlob(Blob blob) {
  s_Blobs[s_BlobCount++] = blob;
  s_CodeBytes += blob.end - blob.start;
  s_LongestBlob = std::max(s_LongestBlob, blob.end - blob.start);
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

enum EntryFault : uint8_t {
  kEntrySound, kEntryEmpty, kEntryRecord, kEntryName, kEntryOutsideFile, kEntryStart, kEntryOutsideChunk
};

// The first fault of entry i, in the order the messages name them, else its blob. Quiet,
// the name passes only when it is quick to check and kEntryName means "not known";
// otherwise the name's own check gives its message.
EntryFault Entry_Fault(uint32_t i, bool quiet, Blob* blob) {
  uint32_t e = U32(g_GameData.codeTable + 4 * i);
  if (e == 0) return kEntryEmpty;
  bool newLayout = g_GameData.newBytecode;
  if (!GameData_HasRange(e, newLayout ? 20 : 8)) return kEntryRecord;
  const char* name;
  uint32_t nameAt = GameData_U32(e);
  if (quiet ? nameAt != 0 && !GameData_IsShortText(nameAt) : !GameData_String(nameAt, &name)) return kEntryName;
  uint32_t length = GameData_U32(e + 4);
  int64_t start = newLayout ? (int64_t)e + 12 + (int32_t)GameData_U32(e + 12) : (int64_t)e + 8;
  if (newLayout && (start < 0 || start > g_GameData.size)) return kEntryOutsideFile;
  if (newLayout && GameData_U32(e + 16) > length) return kEntryStart;
  if (!GameData_HasRange((uint32_t)start, length)) return kEntryOutsideFile;
  if (start < g_GameData.codeBegin || start + length > g_GameData.codeEnd) return kEntryOutsideChunk;
  *blob = {(uint32_t)start, (uint32_t)start + length};
  return kEntrySound;
}

bool CheckEntry(uint32_t i) {
  Blob blob;
  switch (Entry_Fault(i, false, &blob)) {
    case kEntrySound: AddBlob(blob); return true;
    case kEntryEmpty: return true;
    case kEntryRecord: return GameFile_Fail("code entry %u at %u lies outside the file", i, U32(g_GameData.codeTable + 4 * i));
    case kEntryName: return false;  // its check gave the message
    case kEntryOutsideFile: return GameFile_Fail("code entry %u: its bytecode lies outside the file", i);
    case kEntryStart: return GameFile_Fail("code entry %u starts past its bytecode", i);
    case kEntryOutsideChunk: return GameFile_Fail("code entry %u: its bytecode lies outside the code chunk", i);
  }
  return false;
}

// Sorted, with touching or shared ranges merged: a lookup is one binary search, and the
// usual file, whose bytecode lies back to back, has one range.
uint32_t MergeRanges(Blob* blobs, uint32_t count) {
  auto byStart = [](const Blob& a, const Blob& b) { return a.start < b.start; };
  if (!std::is_sorted(blobs, blobs + count, byStart)) std::sort(blobs, blobs + count, byStart);
  uint32_t n = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (n > 0 && blobs[i].start <= blobs[n - 1].end)
      blobs[n - 1].end = std::max(blobs[n - 1].end, blobs[i].end);
    else
      blobs[n++] = blobs[i];
  }
  return n;
}

void MergeBlobs() { s_BlobCount = MergeRanges(s_Blobs, s_BlobCount); }

bool OverlapsBlob(uint32_t offset, uint32_t length) {
  uint32_t lo = 0, hi = s_BlobCount;
  while (lo < hi) {  // the first blob ending after offset
    uint32_t mid = (lo + hi) / 2;
    if (s_Blobs[mid].end <= offset) lo = mid + 1; else hi = mid;
  }
  return lo < s_BlobCount && s_Blobs[lo].start < offset + length && length > 0;
}

bool RecordOverlapsBlob(uint32_t i) {
  uint32_t e = U32(g_GameData.codeTable + 4 * i);
  return e != 0 && OverlapsBlob(e, g_GameData.newBytecode ? 20 : 8);
}

bool CheckTableOutsideBlobs(uint32_t count) {
  return !OverlapsBlob(g_GameData.codeBegin, 4 + 4 * count) || GameFile_Fail("bytecode overlaps the code table");
}

bool CheckRecordsOutsideBlobs(uint32_t count) {
  if (!CheckTableOutsideBlobs(count)) return false;
  for (uint32_t i = 0; i < count; ++i)
    if (RecordOverlapsBlob(i)) return GameFile_Fail("code entry %u: bytecode overlaps its record", i);
  return true;
}

// A large table's entries are checked by the helpers, a stretch each; the quiet checks
// only say whether all is well, and anything else is checked again in order, for the
// message.
constexpr uint32_t kEntriesPerPart = 2048, kMaxEntryParts = 16;

struct EntryParts {
  uint32_t count, parts, per;
  struct Part {
    uint32_t blobs, longest;
    uint64_t bytes, before;  // its code, and the code of the parts before
    bool sound;
  } part[kMaxEntryParts];
};

uint32_t EntryParts_Of(EntryParts& p, uint32_t k, uint32_t* end) {
  *end = std::min(p.count, (k + 1) * p.per);
  return k * p.per;
}

// A part's blobs are merged in place (the merge of the parts' merged blobs is the merge of
// them all); its totals go out once, as parts share a cache line.
void CheckEntryPart(uint32_t k, void* argument) {
  EntryParts& p = *(EntryParts*)argument;
  uint32_t end, i = EntryParts_Of(p, k, &end), blobs = 0, longest = 0;
  uint64_t bytes = 0;
  Blob* const out = s_Blobs + i;  // each part's blobs fit in its own entries' slots
  for (Blob blob; i < end; s_EntryEnds[i++] = bytes) {  // the part's own bytes: the parts before come later
    EntryFault fault = Entry_Fault(i, true, &blob);
    if (fault == kEntryEmpty) continue;
    if (fault != kEntrySound) return void(p.part[k].sound = false);
    out[blobs++] = blob;
    bytes += blob.end - blob.start;
    longest = std::max(longest, blob.end - blob.start);
  }
  p.part[k] = {MergeRanges(out, blobs), longest, bytes, 0, true};
}

void CheckRecordPart(uint32_t k, void* argument) {
  EntryParts& p = *(EntryParts*)argument;
  uint32_t end, i = EntryParts_Of(p, k, &end);
  for (p.part[k].sound = true; i < end; s_EntryEnds[i++] += p.part[k].before)
    if (RecordOverlapsBlob(i)) return void(p.part[k].sound = false);
}

bool EntryParts_Sound(const EntryParts& p) {
  for (uint32_t k = 0; k < p.parts; ++k)
    if (!p.part[k].sound) return false;
  return true;
}

// Every entry's blob, merged, and every record outside them.
bool CheckEntries(uint32_t count) {
  EntryParts p;
  p.count = count;
  p.parts = std::min({kMaxEntryParts, 2 * (Threads_HelperCount() + 1), count / kEntriesPerPart});
  if (p.parts > 1) {
    p.per = (count + p.parts - 1) / p.parts;
    Threads_ParallelFor(p.parts, CheckEntryPart, &p);
    if (EntryParts_Sound(p)) {
      for (uint32_t k = 0; k < p.parts; ++k) {
        memmove(s_Blobs + s_BlobCount, s_Blobs + k * p.per, p.part[k].blobs * sizeof(Blob));
        p.part[k].before = s_CodeBytes;
        s_BlobCount += p.part[k].blobs;
        s_CodeBytes += p.part[k].bytes;
        s_LongestBlob = std::max(s_LongestBlob, p.part[k].longest);
      }
      MergeBlobs();
      if (!CheckTableOutsideBlobs(count)) return false;
      Threads_ParallelFor(p.parts, CheckRecordPart, &p);
      if (EntryParts_Sound(p)) return true;
    }
    s_BlobCount = 0, s_CodeBytes = 0, s_LongestBlob = 0;  // a fault: in order, for its message
  }
  for (uint32_t i = 0; i < count; s_EntryEnds[i++] = s_CodeBytes)
    if (!CheckEntry(i)) return false;
  MergeBlobs();
  return CheckRecordsOutsideBlobs(count);
}

// ---------------------------------------------------------------- chain batches

struct ChainWalk {
  uint32_t first, count;
  int32_t id;
  const char* name;
};

struct PatchedWord {
  uint32_t offset, old;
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

PatchedWord* s_UndoLog = nullptr;
// One bit per 4 bytes of the CODE body, set for every word a batch has patched during this
// load. A valid file patches each word once, so a set bit is a damaged file (or the words
// of a batch that was patched again chain by chain).
uint64_t* s_Claimed = nullptr;

uint64_t ClaimedWords() { return ((uint64_t)(g_GameData.codeEnd - g_GameData.codeBegin) / 4 + 2 + 63) / 64; }

// The blob holding [offset, offset + length), if any, into *blob.
bool InBlob(uint32_t offset, uint32_t length, uint32_t* blob) {
  if (!CodeBlobs_Contains(offset, length)) return false;
  uint32_t lo = 0, hi = s_BlobCount;
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (s_Blobs[mid].start <= offset) lo = mid + 1; else hi = mid;
  }
  *blob = lo - 1;
  return true;
}

// Patches every chain of the batch in step, logging and claiming each word it overwrites;
// false, with *logged set, when a use lies outside the code, a step leaves the file or a
// word was claimed before.
bool WalkBatch(const ChainBatch& batch, uint32_t chains, uint32_t* logged) {
  uint32_t p[kBatchChains], left[kBatchChains], id[kBatchChains];
  uint32_t active = 0, n = 0, blob = 0;
  for (uint32_t c = 0; c < chains; ++c) {
    const ChainWalk& w = batch.chains[c];
    if (w.count) p[active] = w.first, left[active] = w.count, id[active++] = (uint32_t)w.id;
  }
  if (s_BlobCount == 0) return *logged = 0, active == 0;
  uint8_t* const base = g_GameData.base;
  const uint32_t size = g_GameData.size, offset = batch.patchOffset;
  const uint32_t keep = batch.wholeWord ? 0 : 0xF8000000u, shift = 32 - (uint32_t)batch.distanceBits;
  PatchedWord* const log = s_UndoLog;
  uint64_t* const claimed = s_Claimed;
  const uint32_t codeStart = g_GameData.codeBegin;
  uint64_t clash = 0;
  // The blob of the last use, [start, start + span): most uses need no search.
  uint32_t start = s_Blobs[0].start, span = s_Blobs[0].end - start;
  while (active) {
    for (uint32_t a = 0; a < active;) {
      uint32_t at = p[a] + offset;
      if (p[a] - start > span || span - (p[a] - start) < offset + 4) {
        if (!InBlob(p[a], offset + 4, &blob)) return *logged = n, false;
        start = s_Blobs[blob].start, span = s_Blobs[blob].end - start;
      }
      uint32_t w = U32(base + at);
      log[n++] = {at, w};
      uint32_t sa = (at - codeStart) >> 2, sb = (at + 3 - codeStart) >> 2;
      uint64_t ma = 1ull << (sa & 63);
      clash |= claimed[sa >> 6] & ma;
      claimed[sa >> 6] |= ma;
      if (sb != sa) {  // a word that straddles two slots claims both
        uint64_t mb = 1ull << (sb & 63);
        clash |= claimed[sb >> 6] & mb;
        claimed[sb >> 6] |= mb;
      }
      SetU32(base + at, (w & keep) | (id[a] & ~keep));
      int64_t next = (int64_t)p[a] + ((int32_t)(w << shift) >> shift);
      if (--left[a] == 0) {
        --active;
        p[a] = p[active], left[a] = left[active], id[a] = id[active];
        continue;
      }
      if ((uint64_t)next >= size) return *logged = n, false;
      __builtin_prefetch(base + next, 1);  // read a round from now: its miss overlaps the others
      p[a++] = (uint32_t)next;
    }
  }
  *logged = n;
  return clash == 0;
}

void UndoBatch(uint32_t n) {
  while (n > 0) {
    --n;
    SetU32(g_GameData.base + s_UndoLog[n].offset, s_UndoLog[n].old);
  }
}

bool Batch_Flush(ChainBatch& batch) {
  uint32_t n = batch.n;
  batch.n = batch.uses = 0;
  if (n > 1) {
    if (!s_UndoLog) {
      s_UndoLog = (PatchedWord*)MemoryManager::Alloc(kBatchUses * sizeof(PatchedWord), "Files/Code/Code_Load.cpp", __LINE__, false);
      s_Claimed = (uint64_t*)MemoryManager::Alloc(ClaimedWords() * 8, "Files/Code/Code_Load.cpp", __LINE__, true);
    }
    uint32_t logged;
    if (WalkBatch(batch, n, &logged)) return true;
    // A damaged file: undo the batch and patch it again chain by chain, as written.
    UndoBatch(logged);
  }
  for (uint32_t c = 0; c < n; ++c) {
    const ChainWalk& w = batch.chains[c];
    if (!PatchChain(w.first, w.count, batch.patchOffset, batch.distanceBits, batch.wholeWord, w.id, w.name)) return false;
  }
  return true;
}

// True for a sound name that no fix-up can reach: it may be read before the batch is patched.
bool NameIsStable(uint32_t offset) {
  if (offset == 0) return true;
  if (offset >= g_GameData.size) return false;
  const uint8_t* text = g_GameData.base + offset;
  const uint8_t* end = (const uint8_t*)memchr(text, 0, g_GameData.size - offset);
  return end && !OverlapsBlob(offset, (uint32_t)(end - text) + 1);
}

// A chain's name; the batch is patched first when the read could fail or see its patches.
bool Batch_Name(ChainBatch& batch, uint32_t offset, const char** name) {
  if (!NameIsStable(offset) && !Batch_Flush(batch)) return false;
  return GameData_String(offset, name);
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

// ---------------------------------------------------------------- waiting chains

// With the new layout the chains wait for the code walk: it meets every use in code order
// anyway, so the chains can be joined from what it saw and patched in shares, instead of
// being followed hop by hop across the whole code. Anything that could see the image
// before then (a failure, a name lying inside the code) patches the waiting chains first,
// as written, and so does a file the join cannot take: the result and the first message
// are those of patching each chain as its chunk is read.
enum ChainKind : uint32_t { kVariableChain, kFunctionChain };

struct WaitingChain {
  uint32_t first, count;
  int32_t id;
  const char* name;
  ChainKind kind;
};

std::vector<WaitingChain> s_Waiting;
bool s_Wait = false, s_WaitAllowed = true;
bool s_JoinedByWalk = false;  // how the last load patched its chains
bool s_SettleFailed = false;  // the waiting chains failed when patched as written

void Background_Drop();
void StartBackgroundWalk();

ChainBatch NewLayoutBatch(ChainKind kind) {
  return kind == kVariableChain ? ChainBatch{4, 28, false} : ChainBatch{0, 32, true};
}

bool Chain_Add(ChainBatch& batch, ChainKind kind, uint32_t first, uint32_t count, int32_t id, const char* name) {
  if (!s_Wait) return Batch_Add(batch, first, count, id, name);
  s_Waiting.push_back({first, count, id, name, kind});
  g_GameData.chainsWaiting = true;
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

// What the walk needs of an instruction word, by opcode and type1: its length in the low
// bits (4, 8 or 12), the checks it asks for, and whether a variable chain may run through
// it (a call's operand is a function chain's use).
constexpr uint8_t kWalkLength = 0x0F, kWalkVariable = 0x10, kWalkText = 0x20, kWalkBranch = 0x40, kWalkCall = 0x80;

const uint8_t* WalkTable() {
  static const struct Table {
    uint8_t entry[4096];
    Table() {
      for (uint32_t key = 0; key < 4096; ++key) {
        uint32_t opcode = key >> 4, type1 = key & 15;
        uint8_t e = (uint8_t)VM_InstructionLength((opcode << 24) | (type1 << 16));
        if (opcode == OP_PUSH && type1 == VMT_STRING) e |= kWalkText;
        if (opcode >= OP_B && opcode <= OP_POPENV && opcode != 0xB9) e |= kWalkBranch;
        if (opcode == OP_CALL && type1 == VMT_INT) e |= kWalkCall;
        bool push = opcode >= OP_PUSH && opcode <= OP_PUSHBLTN && type1 == VMT_VAR;
        if ((push || opcode == OP_POP) && (e & kWalkLength) == 8) e |= kWalkVariable;
        entry[key] = e;
      }
    }
  } table;
  return table.entry;
}

// Opcode and type1 of a word: the table's index.
inline uint32_t WalkKey(uint32_t w) { return ((w >> 20) & 0xFF0) | ((w >> 16) & 0xF); }

// Call ids already found valid by one walk, by their low bits: most calls name a few
// functions many times. Slot i starts out holding i + 1, which no id of slot i can equal.
struct KnownCalls {
  static constexpr uint32_t kSlots = 1024;
  int32_t slot[kSlots];
  KnownCalls() {
    for (uint32_t k = 0; k < kSlots; ++k) slot[k] = (int32_t)(k + 1);
  }
  bool Valid(int32_t id) {
    int32_t& s = slot[(uint32_t)id % kSlots];
    if (s == id) return true;
    if (!s_Names->isValidCallId(id)) return false;
    s = id;
    return true;
  }
};

// popenv's leave form carries no branch offset.
bool IsPopenvLeave(uint32_t w) { return (w >> 24) == 0xBB && ((w >> 16) & 0xFF) == 0xF0; }

int64_t BranchTarget(uint32_t pc, uint32_t w) { return (int64_t)pc + 4 * (int64_t)SignExtend(w, 23); }

// The checks of the instruction at pc that asks for one (e: its table entry), branch
// targets aside; 0 when it passes, else the fault's kind.
uint8_t OperandFault(KnownCalls& calls, const uint8_t* code, uint32_t pc, uint8_t e, uint32_t* operand) {
  *operand = (e & kWalkLength) > 4 ? U32(code + pc + 4) : 0;
  if (e & kWalkText) return *operand >= g_GameData.stringCount ? kWalkText : 0;
  return calls.Valid((int32_t)*operand) ? 0 : kWalkCall;
}

// ---------------------------------------------------------------- the ordered walk

// A byte per word of a whole-words blob (and one for its end): 1 where an instruction
// begins. Answers where the walk stopped, past the end when the last instruction runs
// over it, with *last that instruction.
uint32_t MapStarts(uint8_t* isStart, const uint8_t* code, uint32_t length, uint32_t* last) {
  const uint8_t* table = WalkTable();
  memset(isStart, 0, length / 4 + 1);
  uint32_t pc = 0;
  for (*last = 0; pc < length; pc += table[WalkKey(U32(code + pc))] & kWalkLength) isStart[pc / 4] = 1, *last = pc;
  return pc;
}

// One blob, in code order: the reference for what the fast walk accepts, and the source of
// the message when it does not. An instruction running past the bytecode is reported
// before any other fault, then the first fault in code order.
bool CheckBlob(KnownCalls& calls, uint32_t index, const uint8_t* code, uint32_t length, uint8_t* isStart) {
  if (length % 4) return GameFile_Fail("code entry %u: its bytecode is not whole words", index);
  const uint8_t* table = WalkTable();
  uint32_t last, pc = MapStarts(isStart, code, length, &last);
  if (pc > length) return GameFile_Fail("code entry %u: the instruction at %u runs past its bytecode", index, last);
  isStart[length / 4] = 1;  // a branch may leave the code by targeting its end
  for (pc = 0; pc < length; pc += table[WalkKey(U32(code + pc))] & kWalkLength) {
    uint32_t w = U32(code + pc), operand;
    uint8_t e = table[WalkKey(w)];
    if (e & kWalkBranch) {
      if (IsPopenvLeave(w)) continue;
      int64_t target = BranchTarget(pc, w);
      if (target < 0 || target > length || !isStart[target / 4])
        return GameFile_Fail("code entry %u: the branch at %u leads to %lld", index, pc, (long long)target);
    } else if (uint8_t fault = (e & (kWalkText | kWalkCall)) ? OperandFault(calls, code, pc, e, &operand) : 0) {
      if (fault == kWalkText)
        return GameFile_Fail("code entry %u: the text at %u names string %u of %u", index, pc, operand,
                             g_GameData.stringCount);
      return GameFile_Fail("code entry %u: the call at %u names function id %d", index, pc, (int32_t)operand);
    }
  }
  return true;
}

// ---------------------------------------------------------------- the fast walk

// Blobs are walked several at a time, each lane an independent chain of word -> length ->
// next word, so that the processor overlaps them. A step neither branches nor checks: it
// notes the instruction when it asks for a check or may carry a chain, and the notes are
// handled once the lane's blob is done. A table indexed by the word's top half gives both
// the length and whether to note. Each lane walks its own stretch of the entries, so that
// the uses it meets come in code order. A note is the instruction's address, whose two low
// bits (words are aligned) tell a variable's use or a call from what needs its word read.
constexpr uint32_t kLanes = 4;
constexpr uint8_t kNoted = 0x80, kNoteShift = 4;
constexpr uint32_t kNoteVariable = 1, kNoteCall = 2, kNoteTag = 3;

const uint8_t* NoteAt(const uint8_t* note) { return note - ((uintptr_t)note & kNoteTag); }

const uint8_t* StepTable() {
  static const struct Table {
    uint8_t entry[65536];
    Table() {
      const uint8_t* walk = WalkTable();
      for (uint32_t top = 0; top < 65536; ++top) {
        uint8_t e = walk[WalkKey(top << 16)];
        uint32_t tag = (e & kWalkCall) ? kNoteCall : (e & kWalkVariable) ? kNoteVariable : 0;
        entry[top] = (uint8_t)((e & kWalkLength) | tag << kNoteShift | (e > kWalkLength ? kNoted : 0));
      }
    }
  } table;
  return table.entry;
}

// A lane's state while it walks: kept in registers.
struct Lane {
  const uint8_t* at;
  const uint8_t* end;
  const uint8_t** note;  // where the next note goes
};

// A use of a waiting chain met by the walk. Its key is the offset the chain names (the
// instruction for a variable, the operand word for a call), with the top bit set for a
// call; images that use the top bit do not wait. Then where its distance leads (0 for
// nowhere ahead), and once the uses are joined, its run.
constexpr uint32_t kCallUse = 0x80000000u, kUseOffset = 0x7FFFFFFFu;

struct ChainUse {
  uint32_t key;
  uint32_t next;  // then the run
};

// Uses of one chain that follow each other inside one share: the join of the shares' runs
// makes the chains. While joining, a run is its count and where its last use leads; its
// head (the first use's key) is kept apart.
struct RunTail {
  uint32_t count, next;
};

// One thread's share of the code entries: a stretch [next, end) per lane.
struct FastWalk {
  uint32_t next[kLanes], end[kLanes];
  uint32_t lastStart[kLanes];
  uint32_t index[kLanes];  // the code entry each lane walks
  const uint8_t** notes;  // kLanes areas of notesPerLane
  uint32_t notesPerLane;
  uint8_t* isStart;  // notesPerLane bytes, for a blob whose branch targets are mapped
  bool sound = true;
  KnownCalls calls;
  // With chains waiting: the uses each lane met, in code order, and the runs they form.
  bool collect = false;
  ChainUse* uses[kLanes] = {};
  uint32_t useCount[kLanes] = {}, useRoom[kLanes] = {};
  std::vector<uint32_t> heads;
  std::vector<RunTail> tails;
  std::vector<uint32_t> ids;  // each run's id once joined
  // Per lane, in code order: the words of uses whose distance leads nowhere ahead, which
  // the runs cannot give back when a patch is undone.
  std::vector<uint32_t> keptWords[kLanes];
  std::atomic<bool> ended{false};  // walked, and its uses joined into runs
  // Walking beside the pre-pass, before the strings are counted: the texts are checked at
  // the end against the highest index met.
  bool textsLater = false;
  uint64_t textEnd = 0;  // that index plus one
};

inline void Lane_Step(Lane& l, const uint8_t* table) {
  uint8_t e = table[U32(l.at) >> 16];
  *l.note = l.at + ((e >> kNoteShift) & kNoteTag);
  l.note += e >> 7;
  l.at += e & kWalkLength;
}

// Whether `target`, inside the blob at `code`, begins an instruction: found by walking on
// from the last noted instruction at or before it. The steps come out of a budget the size
// of the blob, so that many branches into a long stretch without notes cannot make the
// check quadratic: with the budget spent the answer is "not known", and the blob's starts
// are mapped once instead.
enum class Start { No, Yes, NotKnown };

Start IsStartAfterNotes(const uint8_t* code, const uint8_t* const* notes, uint32_t count, const uint8_t* target,
                        uint32_t* budget) {
  const uint8_t* const* last =
      std::upper_bound(notes, notes + count, target, [](const uint8_t* t, const uint8_t* note) { return t < NoteAt(note); });
  const uint8_t* at = last == notes ? code : NoteAt(*(last - 1));
  const uint8_t* table = StepTable();
  for (; at < target; at += table[U32(at) >> 16] & kWalkLength)
    if ((*budget)-- == 0) return Start::NotKnown;
  return at == target ? Start::Yes : Start::No;
}

// Handles a walked blob's notes: true when it passes. While chains wait, calls are checked
// once their chains are known, and every use is kept.
bool Blob_IsSound(FastWalk& f, uint32_t lane, const uint8_t* code, uint32_t length, const uint8_t* const* notes,
                  uint32_t count) {
  const uint8_t* table = WalkTable();
  uint32_t budget = length / 4;
  bool mapped = false;
  // Kept in locals: the compiler cannot tell that writing a use leaves them be.
  ChainUse* use = f.uses[lane] + f.useCount[lane];
  ChainUse* const room = f.uses[lane] + f.useRoom[lane];
  const uint8_t* const base = g_GameData.base;
  const uint64_t size = g_GameData.size;
  const bool collect = f.collect;
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t tag = (uint32_t)((uintptr_t)notes[k] & kNoteTag);
    const uint8_t* const note = notes[k] - tag;
    if (tag && collect) {
      if (use == room) return false;
      bool call = tag == kNoteCall;
      uint32_t at = (uint32_t)(note - base) + (call ? 4 : 0), word = U32(note + 4);
      int64_t distance = call ? (int32_t)word : SignExtend(word, 28), next = at + distance;
      bool ahead = distance > 0 && (uint64_t)next < size;
      *use++ = {at | (call ? kCallUse : 0), ahead ? (uint32_t)next : 0};
      if (!ahead) f.keptWords[lane].push_back(word);
      continue;
    }
    uint32_t pc = (uint32_t)(note - code), w = U32(note), operand;
    uint8_t e = table[WalkKey(w)];
    if (e & kWalkBranch) {
      if (IsPopenvLeave(w)) continue;
      int64_t target = BranchTarget(pc, w);
      if (target < 0 || target > length) return false;
      if (target == length) continue;  // a branch may leave the code by targeting its end
      Start start = mapped ? Start::NotKnown : IsStartAfterNotes(code, notes, count, code + target, &budget);
      uint32_t last;
      if (start == Start::NotKnown && !mapped) MapStarts(f.isStart, code, length, &last), mapped = true;
      if (start == Start::No || (mapped && !f.isStart[target / 4])) return false;
    } else if ((e & kWalkText) && f.textsLater) {
      f.textEnd = std::max<uint64_t>(f.textEnd, (uint64_t)U32(note + 4) + 1);
    } else if ((e & (kWalkText | kWalkCall)) && OperandFault(f.calls, code, pc, e, &operand)) {
      return false;
    }
  }
  if (collect) f.useCount[lane] = (uint32_t)(use - f.uses[lane]);
  return true;
}

// Ends lane `a`'s blob, if it has one, and gives it the next of its stretch; false when
// none is left.
bool Lane_Next(FastWalk& f, Lane& l, uint32_t a) {
  const uint8_t** notes = f.notes + (uint64_t)a * f.notesPerLane;
  uint32_t start, length, entryStart;
  if (l.end && EntryCode(f.index[a], &start, &length, &entryStart)) {
    const uint8_t* code = g_GameData.base + start;
    if (l.at != l.end || !Blob_IsSound(f, a, code, length, notes, (uint32_t)(l.note - notes))) return f.sound = false;
  }
  for (; f.next[a] < f.end[a]; ++f.next[a]) {
    if (!EntryCode(f.next[a], &start, &length, &entryStart) || start == f.lastStart[a] || length == 0) continue;
    f.lastStart[a] = start;  // shared bytecode is walked once
    if (length % 4) return f.sound = false;
    f.index[a] = f.next[a]++;
    l = {g_GameData.base + start, g_GameData.base + start + length, notes};
    return true;
  }
  l.end = nullptr;
  return false;
}

// True when every blob of the share passes; false leaves the reporting to the ordered walk.
bool WalkFast(FastWalk& f) {
  const uint8_t* table = StepTable();
  Lane lanes[kLanes] = {};
  bool full = true;
#pragma GCC unroll 4
  for (uint32_t a = 0; a < kLanes; ++a) full = Lane_Next(f, lanes[a], a) && full;
  while (full) {
#pragma GCC unroll 4
    for (uint32_t a = 0; a < kLanes; ++a) Lane_Step(lanes[a], table);
    bool done = false;
#pragma GCC unroll 4
    for (uint32_t a = 0; a < kLanes; ++a) done |= lanes[a].at >= lanes[a].end;
    if (!done) continue;
#pragma GCC unroll 4
    for (uint32_t a = 0; a < kLanes; ++a)
      if (lanes[a].at >= lanes[a].end) full = Lane_Next(f, lanes[a], a) && full;
  }
  // A lane's stretch ran out: the others finish one at a time.
  for (uint32_t a = 0; a < kLanes; ++a) {
    while (f.sound && lanes[a].end) {
      while (lanes[a].at < lanes[a].end) Lane_Step(lanes[a], table);
      Lane_Next(f, lanes[a], a);
    }
  }
  return f.sound;
}

// Joins the share's uses into runs: a use that an earlier use's distance leads to continues
// that use's run; any other starts one. So every run is a path of real steps, and the
// uses awaited are only a guide: one lost from the ring (or a step that misses) splits a
// run, and the join of the runs by their heads puts it together again or refuses the file.
// The uses awaited are found by position, in a ring when they lie near, in a heap when far.
constexpr uint32_t kRingSlots = 1u << 14;  // 64 KB of code ahead
constexpr uint32_t kNoRun = UINT32_MAX;

struct Awaited {
  uint32_t key, run;
};

bool AwaitedLater(const Awaited& a, const Awaited& b) { return (a.key & kUseOffset) > (b.key & kUseOffset); }

// The run of a far step to `key`, if any; drops those to positions already passed.
[[gnu::noinline]] uint32_t TakeFar(std::vector<Awaited>& far, uint32_t key, uint32_t run) {
  for (; !far.empty() && (far.front().key & kUseOffset) <= (key & kUseOffset); far.pop_back()) {
    if (far.front().key == key) run = far.front().run;
    std::pop_heap(far.begin(), far.end(), AwaitedLater);
  }
  return run;
}

[[gnu::noinline]] void AwaitFar(std::vector<Awaited>& far, Awaited awaited) {
  far.push_back(awaited);
  std::push_heap(far.begin(), far.end(), AwaitedLater);
}

[[gnu::noinline]] uint32_t NewRun(FastWalk& f, uint32_t key) {
  f.heads.push_back(key);
  f.tails.push_back({0, 0});
  return (uint32_t)f.heads.size() - 1;
}

void JoinUses(FastWalk& f) {
  constexpr uint32_t kMask = kRingSlots - 1;
  Awaited* ring = (Awaited*)MemoryManager::Alloc(kRingSlots * sizeof(Awaited), "Files/Code/Code_Load.cpp", __LINE__, true);
  std::vector<Awaited> far;
  f.heads.reserve(1024), f.tails.reserve(1024);
  RunTail* tails = f.tails.data();
  for (uint32_t a = 0; a < kLanes; ++a) {
    for (ChainUse *u = f.uses[a], *end = u + f.useCount[a]; u < end; ++u) {
      const uint32_t key = u->key, p = key & kUseOffset, next = u->next;
      Awaited& slot = ring[(p >> 2) & kMask];
      uint32_t run = kNoRun;
      if (slot.key == key) run = slot.run, slot.key = 0;
      if (__builtin_expect(!far.empty(), 0)) run = TakeFar(far, key, run);
      if (__builtin_expect(run == kNoRun, 0)) run = NewRun(f, key), tails = f.tails.data();
      ++tails[run].count, tails[run].next = next;
      u->next = run;
      if (!next) continue;
      if (__builtin_expect(next - p < 4 * kRingSlots, 1))
        ring[(next >> 2) & kMask] = {next | (key & kCallUse), run};
      else
        AwaitFar(far, {next | (key & kCallUse), run});
    }
  }
  MemoryManager::Free(ring);
}

void FreeUses(FastWalk& f) {
  MemoryManager::Free(f.uses[0]);
  for (uint32_t a = 0; a < kLanes; ++a) f.uses[a] = nullptr;
}

// The shares of one walk, the join of their runs into the waiting chains, and the patch.
//
// The join goes in code order, a share at a time, once every chunk is read (so the chains
// are all known): the frontier holds each chain's next use and how many uses it has left,
// and a share's run continues the chain whose next use is the run's head. Whichever thread
// ends the last thing a share's join needs (its walk, the one before it, the reading of
// the chunks) joins it. A join that cannot take the file refuses it; once every share is
// joined and every chain spent, the lanes' uses are patched by the threads at hand. Until
// then the image is untouched.
enum JoinOutcome : int { kJoining, kPatching, kRefused };

// Open addressing by key; a key of 0 is an empty slot (no use lies at offset 0). A chain
// has one slot at most, so the table never fills.
struct Frontier {
  struct Slot {
    uint32_t key, chain, left;
  };
  Slot* slots = nullptr;
  uint32_t mask = 0, live = 0;
};

uint32_t Frontier_Home(const Frontier& fr, uint32_t key) { return (key * 0x9E3779B1u >> 7) & fr.mask; }

uint32_t Frontier_Find(const Frontier& fr, uint32_t key) {
  uint32_t s = Frontier_Home(fr, key);
  while (fr.slots[s].key && fr.slots[s].key != key) s = (s + 1) & fr.mask;
  return s;
}

// False when the use lies nowhere a chain can lead, or another chain leads there too.
bool Frontier_Put(Frontier& fr, uint32_t at, uint32_t callBit, uint32_t chain, uint32_t left) {
  if (at == 0 || at > kUseOffset) return false;
  uint32_t s = Frontier_Find(fr, at | callBit);
  if (fr.slots[s].key) return false;
  fr.slots[s] = {at | callBit, chain, left};
  ++fr.live;
  return true;
}

void Frontier_Erase(Frontier& fr, uint32_t s) {
  fr.slots[s].key = 0;
  --fr.live;
  for (uint32_t j = (s + 1) & fr.mask; fr.slots[j].key; j = (j + 1) & fr.mask)
    if (((j - Frontier_Home(fr, fr.slots[j].key)) & fr.mask) >= ((j - s) & fr.mask)) {  // its probe passes s
      fr.slots[s] = fr.slots[j];
      fr.slots[j].key = 0;
      s = j;
    }
}

// Every waiting chain at its first use; false when a call names no function.
bool Frontier_Start(Frontier& fr) {
  uint32_t chains = 0, slots = 16;
  for (const WaitingChain& c : s_Waiting) chains += c.count > 0;
  while (slots < 2 * (uint64_t)chains) slots *= 2;
  fr.slots = (Frontier::Slot*)MemoryManager::Alloc((uint64_t)slots * sizeof(Frontier::Slot), "Files/Code/Code_Load.cpp", __LINE__, true);
  fr.mask = slots - 1;
  for (uint32_t i = 0; i < s_Waiting.size(); ++i) {
    const WaitingChain& c = s_Waiting[i];
    if (c.count == 0) continue;
    bool call = c.kind == kFunctionChain;
    if ((call && !s_Names->isValidCallId(c.id)) || !Frontier_Put(fr, c.first, call ? kCallUse : 0, i, c.count))
      return false;
  }
  return true;
}

struct Walks {
  FastWalk* walks = nullptr;
  uint32_t count = 0;
  uint32_t notesPerLane = 0;
  uint64_t* laneBytes = nullptr;   // kLanes per share
  ParallelRun* running = nullptr;  // beside the reading
  std::atomic<uint32_t> started{0};     // shares begun
  std::atomic<bool> chainsRead{false};  // every chunk is read
  std::atomic<bool> joining{false};     // held by the thread that joins
  std::atomic<uint32_t> joined{0};      // shares joined
  Frontier frontier;                    // under `joining`
  std::atomic<int> outcome{kJoining};
  // Lanes are patched in order as their shares are joined, [0, patchable) so far, before
  // the outcome is known: a refusal undoes them.
  std::atomic<uint32_t> patchable{0};
  std::atomic<uint32_t> nextLane{0};  // the next lane to patch
};

// Joins share k's runs to the chains; false refuses the file.
bool JoinShare(Walks& w, uint32_t k) {
  Frontier& fr = w.frontier;
  if (k == 0 && !Frontier_Start(fr)) return false;
  FastWalk& f = w.walks[k];
  if (!f.sound || f.textEnd > g_GameData.stringCount) return false;
  f.ids.resize(f.heads.size());
  for (uint32_t r = 0; r < f.heads.size(); ++r) {
    uint32_t s = Frontier_Find(fr, f.heads[r]);
    const Frontier::Slot slot = fr.slots[s];
    const RunTail tail = f.tails[r];
    if (!slot.key || tail.count > slot.left) return false;  // no chain leads here, or one ends inside the run
    f.ids[r] = (uint32_t)s_Waiting[slot.chain].id;
    Frontier_Erase(fr, s);
    if (slot.left > tail.count && !Frontier_Put(fr, tail.next, slot.key & kCallUse, slot.chain, slot.left - tail.count))
      return false;
  }
  return k + 1 < w.count || fr.live == 0;  // at the end every chain is spent
}

bool Join_Ready(const Walks& w) {
  uint32_t k = w.joined.load();
  return w.outcome.load() == kJoining && w.chainsRead.load() && k < w.count && w.walks[k].ended.load();
}

void Join_Decide(Walks& w, JoinOutcome outcome) {
  int joining = kJoining;
  w.outcome.compare_exchange_strong(joining, outcome);
}

void Join_Advance(Walks& w) {
  while (Join_Ready(w)) {
    if (w.joining.exchange(true)) return;  // its holder looks again once it lets go
    while (Join_Ready(w)) {
      uint32_t k = w.joined.load();
      bool ok = JoinShare(w, k);
      w.joined.store(k + 1);
      if (ok) w.patchable.store((k + 1) * kLanes);
      if (!ok || k + 1 == w.count) Join_Decide(w, ok ? kPatching : kRefused);
    }
    w.joining.store(false);
  }
}

void PatchLane(const FastWalk& f, uint32_t a) {
  uint8_t* const base = g_GameData.base;
  const uint32_t* ids = f.ids.data();
  for (const ChainUse *u = f.uses[a], *end = u + f.useCount[a]; u < end; ++u) {
    uint32_t id = ids[u->next];
    if (u->key & kCallUse) {
      SetU32(base + (u->key & kUseOffset), id);
    } else {
      uint8_t* word = base + u->key + 4;
      SetU32(word, (U32(word) & 0xF8000000u) | (id & 0x07FFFFFFu));
    }
  }
}

// Patches the lanes whose shares are joined, while the join goes on; false once none is
// left to patch (or ever will be).
bool Join_PatchLanes(Walks& w) {
  for (uint32_t p = w.nextLane.load();;) {
    if (p >= w.patchable.load()) return w.outcome.load() == kJoining;
    if (w.nextLane.compare_exchange_weak(p, p + 1)) PatchLane(w.walks[p / kLanes], p % kLanes), p = w.nextLane.load();
  }
}

// Joins what is ready and patches what is joined; then, when every share has begun and
// the chains are read (so the join can only be waiting for walks already under way),
// stays to patch the rest as it is joined.
void Join_AwaitAndPatch(Walks& w) {
  Join_Advance(w);
  bool stay = w.started.load() == w.count && w.chainsRead.load();
  while (Join_PatchLanes(w) && stay) __builtin_ia32_pause();
}

// Gives back the words a refused join patched: a use's distance leads to the next use of
// its run, the last one's to where its run's last step led, or its word was kept.
void Join_Undo(Walks& w) {
  uint8_t* const base = g_GameData.base;
  const uint32_t patched = std::min(w.nextLane.load(), w.patchable.load());
  for (uint32_t k = 0; k * kLanes < patched; ++k) {
    FastWalk& f = w.walks[k];
    std::vector<uint32_t> following(f.tails.size(), UINT32_MAX);
    for (uint32_t a = kLanes; a-- > 0;) {
      size_t kept = f.keptWords[a].size();
      for (const ChainUse *first = f.uses[a], *u = first + f.useCount[a]; u-- > first;) {
        uint32_t at = u->key & kUseOffset, run = u->next;
        uint32_t next = following[run] != UINT32_MAX ? following[run] : f.tails[run].next;
        following[run] = at;
        uint32_t word = next ? next - at : f.keptWords[a][--kept];
        if (k * kLanes + a >= patched) continue;  // seen for its runs only
        if (u->key & kCallUse) SetU32(base + at, word);
        else SetU32(base + at + 4, next ? (U32(base + at + 4) & 0xF8000000u) | word : word);
      }
    }
  }
}

void WalkShare(uint32_t k, void* argument) {
  Walks& shares = *(Walks*)argument;
  shares.started.fetch_add(1);
  FastWalk& f = shares.walks[k];
  f.notesPerLane = shares.notesPerLane;
  f.notes = (const uint8_t**)MemoryManager::Alloc((uint64_t)kLanes * f.notesPerLane * sizeof(uint8_t*), "Files/Code/Code_Load.cpp", __LINE__, false);
  f.isStart = (uint8_t*)MemoryManager::Alloc(f.notesPerLane, "Files/Code/Code_Load.cpp", __LINE__, false);
  if (f.collect) {  // one block for the lanes' uses; a use takes 8 bytes of code at least
    uint64_t room = 0;
    for (uint32_t a = 0; a < kLanes; ++a) room += f.useRoom[a] = (uint32_t)(shares.laneBytes[k * kLanes + a] / 8 + 1);
    f.uses[0] = (ChainUse*)MemoryManager::Alloc(room * sizeof(ChainUse), "Files/Code/Code_Load.cpp", __LINE__, false);
    for (uint32_t a = 1; a < kLanes; ++a) f.uses[a] = f.uses[a - 1] + f.useRoom[a - 1];
  }
  WalkFast(f);
  MemoryManager::Free(f.isStart);
  MemoryManager::Free(f.notes);
  if (!f.collect) return;
  if (f.sound) JoinUses(f);
  f.ended.store(true);
  Join_AwaitAndPatch(shares);
}

// After every share has ended: the patch of the lanes nobody took; true when the chains
// were patched from the walk. A refused join leaves the image as it found it.
bool Join_Finish(Walks& w) {
  Join_Advance(w);
  if (w.outcome.load() != kPatching) return Join_Undo(w), false;
  struct Rest {
    static void Part(uint32_t, void* argument) { Join_PatchLanes(*(Walks*)argument); }
  };
  uint32_t left = w.count * kLanes - std::min(w.nextLane.load(), w.count * kLanes);
  if (left > 0) Threads_ParallelFor(std::min(left, Threads_HelperCount() + 1), Rest::Part, &w);
  return true;
}

constexpr uint64_t kCodeBytesPerThread = 1u << 18;  // less code than this is not worth a thread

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

namespace {

bool SettleChains(const std::vector<WaitingChain>& chains) {
  ChainBatch batch = NewLayoutBatch(chains[0].kind);
  for (const WaitingChain& c : chains) {
    if (c.kind != (batch.wholeWord ? kFunctionChain : kVariableChain)) {
      if (!Batch_Flush(batch)) return false;
      batch = NewLayoutBatch(c.kind);
    }
    if (!Batch_Add(batch, c.first, c.count, c.id, c.name)) return false;
  }
  return Batch_Flush(batch);
}

}  // namespace

// A chain that failed here ended the load with its message: whatever failure the reader
// that asked for it goes on to report is not the first (nor is any other, until the next
// load).
bool CodeFixups_Settle() {
  Background_Drop();  // it reads the code about to be patched
  s_Wait = false;
  if (s_Waiting.empty()) return !s_SettleFailed;
  std::vector<WaitingChain> chains;
  chains.swap(s_Waiting);  // a failure while patching them finds none waiting
  g_GameData.chainsWaiting = false;
  s_SettleFailed = !SettleChains(chains);
  return !s_SettleFailed;
}

bool CodeFixups_SettleBefore(uint32_t offset, uint32_t length) {
  return s_Waiting.empty() || !OverlapsBlob(offset, length) || CodeFixups_Settle();
}

void CodeFixups_AllowWaiting(bool allowed) { s_WaitAllowed = allowed; }
bool CodeFixups_JoinedByWalk() { return s_JoinedByWalk; }

void CodeBlobs_Free() {
  Background_Drop();
  s_SettleFailed = false;
  std::vector<WaitingChain>().swap(s_Waiting);
  g_GameData.chainsWaiting = false;
  s_Wait = false;
  MemoryManager::Free(s_Claimed);
  MemoryManager::Free(s_UndoLog);
  s_Claimed = nullptr;
  s_UndoLog = nullptr;
  MemoryManager::Free(s_Blobs);
  MemoryManager::Free(s_EntryEnds);
  s_Blobs = nullptr;
  s_EntryEnds = nullptr;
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
  s_Wait = s_WaitAllowed && g_GameData.newBytecode && g_GameData.size <= kUseOffset;
  if (s_Wait && length >= kCodeBytesPerThread) Threads_WakeHelpers();  // the walk may start beside the reading
  s_JoinedByWalk = false;
  s_Blobs = (Blob*)MemoryManager::Alloc((uint64_t)(count ? count : 1) * sizeof(Blob), "Files/Code/Code_Load.cpp", __LINE__, false);
  s_EntryEnds = (uint64_t*)MemoryManager::Alloc((uint64_t)(count ? count : 1) * 8, "Files/Code/Code_Load.cpp", __LINE__, false);
  if (!CheckEntries(count)) return false;
  StartBackgroundWalk();  // while the rest of the file is read
  return true;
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
  if (length <= 31) {  // too short for a table (some tools write one): no names, the load goes on
    names.initVariables(0, 0);
    return true;
  }
  if (!g_GameData.newBytecode) {
    ChainBatch batch{4, 29, false};
    for (uint32_t p = 0; p + 12 <= length; p += 12) {
      const char* name;
      if (!Batch_Name(batch, U32(body + p), &name)) return false;
      int32_t id = name ? names.findOrAppendVariable(name) : -1;
      if (id < 0) return Batch_Flush(batch) && GameFile_Fail("Error on load\nUnable to find variable %s\n", name ? name : "");
      if (!Batch_Add(batch, U32(body + p + 8), U32(body + p + 4), id, name)) return false;
    }
    return Batch_Flush(batch);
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
  ChainBatch batch = NewLayoutBatch(kVariableChain);
  for (uint32_t p = 12; p + 20 <= length && U32(body + p) != 0; p += 20) {
    const char* name;
    if (!Batch_Name(batch, U32(body + p), &name)) return false;
    int32_t kind = (int32_t)U32(body + p + 4), index = (int32_t)U32(body + p + 8);
    bool named = kind == -1 || kind == -5 || kind == -16;
    if (index != -6 && named && (index < 0 || index >= names_))
      return Batch_Flush(batch) && GameFile_Fail("variable %s has index %d of %d", name, index, names_);
    int32_t id;
    if (index == -6)
      id = objects && strcmp(name, "arguments") == 0 ? names.registerVariable(name, -1, 10000000)
                                                     : names.registerVariable(name, -6, -6);
    else
      id = names.registerVariable(name, kind, index);
    if (id < 0) return Batch_Flush(batch) && GameFile_Fail("Error on load\nUnable to find variable %s\n", name);
    if (!Chain_Add(batch, kVariableChain, U32(body + p + 16), U32(body + p + 12), id, name)) return false;
  }
  return Batch_Flush(batch);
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

bool ResolveFunction(ChainBatch& batch, const uint8_t* entry) {
  const char* name;
  if (!Batch_Name(batch, U32(entry), &name)) return false;
  int32_t id = -1;
  if (!name || !s_Names->functionId(name, &id) || id < 0)
    return Batch_Flush(batch) && GameFile_Fail("Error on load\nUnable to find function %s\n", name ? name : "");
  return Chain_Add(batch, kFunctionChain, U32(entry + 8), U32(entry + 4), id, name);
}

}  // namespace

bool Func_ReadChunk(const uint8_t* body, uint32_t length, uint8_t*) {
  if (!g_GameData.newBytecode) {
    ChainBatch batch{4, 32, true};
    for (uint32_t p = 0; p + 12 <= length; p += 12)
      if (!ResolveFunction(batch, body + p)) return false;
    return Batch_Flush(batch);
  }
  if (length < 4) return GameFile_Fail("the function chunk is too short for its count");
  uint32_t count = U32(body);
  if (count > (length - 4) / 12) return GameFile_Fail("the function chunk lists %u functions in %u bytes", count, length);
  ChainBatch batch = NewLayoutBatch(kFunctionChain);
  for (uint32_t i = 0; i < count; ++i)
    if (!ResolveFunction(batch, body + 4 + 12 * i)) return false;
  if (!Batch_Flush(batch)) return false;
  uint32_t used = 4 + 12 * count;
  if (!CodeLocals_Load(body + used, length - used))
    return GameFile_Fail("the function chunk's code-locals block is damaged");
  return true;
}

namespace {

// How many shares the code is worth: one per thread when large.
// Beside the reading, shares are smaller than a thread's part: whoever ends early, the
// reader among them, takes another.
constexpr uint32_t kSharesPerThread = 2;

uint32_t SharesFor(uint32_t threads) { return (uint32_t)std::min<uint64_t>(threads, s_CodeBytes / kCodeBytesPerThread + 1); }

// Shares of about equal bytes, each cut in one stretch per lane: a stretch ends with the
// entry that brings it to its part of the bytes.
Walks* Walks_Make(uint32_t count, bool collect) {
  const uint64_t* ends = s_EntryEnds;
  const uint32_t entries = g_GameData.codeCount, stretches = count * kLanes;
  const uint64_t part = s_CodeBytes / stretches;
  Walks* w = new Walks;
  w->notesPerLane = s_LongestBlob / 4 + 1;
  w->count = count;
  w->walks = new FastWalk[count];
  w->laneBytes = new uint64_t[stretches];
  for (uint32_t k = 0, i = 0; k < stretches; ++k) {
    FastWalk& f = w->walks[k / kLanes];
    const uint64_t before = i ? ends[i - 1] : 0;
    uint32_t end = entries;  // the last stretch takes the rest
    if (k + 1 < stretches && part == 0) {
      end = i;
    } else if (k + 1 < stretches) {
      const uint64_t* crossing = std::lower_bound(ends + i, ends + entries, before + part);
      end = std::min(entries, (uint32_t)(crossing - ends) + 1);
    }
    f.next[k % kLanes] = i, f.end[k % kLanes] = end;
    f.lastStart[k % kLanes] = UINT32_MAX, f.collect = collect;
    w->laneBytes[k] = (end ? ends[end - 1] : 0) - before;
    i = end;
  }
  return w;
}

void Walks_Free(Walks* w) {
  if (!w) return;
  Join_Decide(*w, kRefused);  // no share waits for a join that will not come
  Threads_FinishParallel(w->running);
  for (uint32_t k = 0; k < w->count; ++k) FreeUses(w->walks[k]);
  MemoryManager::Free(w->frontier.slots);
  delete[] w->walks;
  delete[] w->laneBytes;
  delete w;
}

// A large game's walk starts when the pre-pass ends, while the other chunks are read: it
// reads nothing they write. Anything that patches the code before it is joined drops it.
Walks* s_Background = nullptr;

void Background_Drop() {
  Walks_Free(s_Background);
  s_Background = nullptr;
}

void StartBackgroundWalk() {
  if (!s_Wait || s_Background || Threads_HelperCount() == 0 || s_CodeBytes < kCodeBytesPerThread) return;
  s_Background = Walks_Make(SharesFor(kSharesPerThread * (Threads_HelperCount() + 1)), true);
  for (uint32_t k = 0; k < s_Background->count; ++k) s_Background->walks[k].textsLater = true;
  s_Background->running = Threads_StartParallel(s_Background->count, WalkShare, s_Background);
}

}  // namespace

bool Code_ValidateOrdered() {
  uint8_t* isStart = (uint8_t*)MemoryManager::Alloc(s_LongestBlob / 4 + 1, "Files/Code/Code_Load.cpp", __LINE__, false);
  KnownCalls calls;
  uint32_t lastStart = UINT32_MAX;
  bool ok = true;
  for (uint32_t i = 0; i < g_GameData.codeCount && ok; ++i) {
    uint32_t start, length, entryStart;
    if (!EntryCode(i, &start, &length, &entryStart) || start == lastStart) continue;
    lastStart = start;  // shared bytecode is walked once
    ok = CheckBlob(calls, i, g_GameData.base + start, length, isStart);
  }
  MemoryManager::Free(isStart);
  return ok;
}

bool Code_ValidateAll() {
  Walks* w = s_Background;
  s_Background = nullptr;
  if (w) {
    w->chainsRead.store(true);
    Threads_HelpParallel(w->running);  // the shares no helper has taken yet
    Join_AwaitAndPatch(*w);
    Threads_FinishParallel(w->running);
    w->running = nullptr;
  } else {
    w = Walks_Make(SharesFor(Threads_HelperCount() + 1), !s_Waiting.empty());
    w->chainsRead.store(true);
    Threads_ParallelFor(w->count, WalkShare, w);
  }
  bool collected = w->walks[0].collect, sound = true;
  if (collected) {
    sound = Join_Finish(*w);
    if (sound) s_Waiting.clear(), g_GameData.chainsWaiting = false, s_Wait = false, s_JoinedByWalk = true;
  } else {
    for (uint32_t k = 0; k < w->count; ++k) sound = sound && w->walks[k].sound && w->walks[k].textEnd <= g_GameData.stringCount;
  }
  Walks_Free(w);
  if (collected && !sound) return CodeFixups_Settle() && Code_ValidateAll();  // the chains as written, then the walk
  return sound || Code_ValidateOrdered();  // a damaged file: its first fault in entry order
}
