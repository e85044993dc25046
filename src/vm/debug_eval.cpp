// Debugger expressions: block reading and checks, linking, and the quiet run.
#include "vm/debug_eval.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/memory.h"
#include "value/builtin_table.h"
#include "value/conversions.h"
#include "value/error.h"
#include "value/variables.h"
#include "vm/code_object.h"
#include "vm/debug_link.h"
#include "vm/exec.h"
#include "vm/vm_buffer.h"
#include "vm/vm_internal.h"

// A block received from the debugger is turned into a short-lived code object and run, with
// Debug_Evaluate doing the work for both watches and conditions. ReadBlock copies everything out
// of the received bytes and checks each patch site, Link then writes ids into that copy, and only
// a fully linked block reaches VM_Execute. While it runs, the block's string constants are
// reachable through two file-level variables that StringsScope sets and restores. Errors are
// gathered in g_VMErrorSeen, which is cleared before each step that may raise one.
const char* const kDebugEvalFailed = "Unable to evaluate";

namespace {

constexpr uint32_t kPushDebugString = 0xC0070000;  // push .ds
// The low 27 bits of a variable operand hold the id; the upper five belong to the compiled code
// and are kept when linking.
constexpr uint32_t kVarIdBits = 0x07FFFFFF;
constexpr int32_t kKindLocal = 2;
constexpr int32_t kKindAny = 4;

const char* const* s_Strings = nullptr;
uint32_t s_StringCount = 0;

// A cursor over the received bytes. Once a read fails, ok stays false and later reads return 0 or
// null without moving, so a caller may read several fields and check once. The position never
// passes length, which keeps length - at from wrapping.
struct Reader {
  const uint8_t* data;
  size_t length;
  size_t at = 0;
  bool ok = true;
  bool Has(size_t n) const { return ok && n <= length - at; }
  uint32_t U32() {
    if (!Has(4)) return ok = false, 0;
    uint32_t v = Bytes_U32(data + at);
    at += 4;
    return v;
  }
  const uint8_t* Bytes(size_t n) {
    if (!Has(n)) return ok = false, nullptr;
    const uint8_t* p = data + at;
    at += n;
    return p;
  }
  // A count whose items take at least `each` bytes: more than the rest could hold is refused.
  uint32_t Count(size_t each) {
    uint32_t n = U32();
    // With 20 bytes left and items of at least 8, a count of 2 passes and 3 is refused, so a huge
    // count cannot drive the loops that follow.
    if (ok && n > (length - at) / each) ok = false;
    return ok ? n : 0;
  }
  std::string String() {
    uint32_t n = U32();
    const uint8_t* p = Bytes(n);
    if (!p) return {};
    std::string s((const char*)p, n);
    s.resize(strnlen(s.c_str(), s.size()));  // the sender's NUL ends it
    return s;
  }
};

struct VarRef {
  std::string name;
  std::vector<std::pair<int32_t, uint32_t>> sites;  // kind, offset
};
struct FuncRef {
  std::string name;
  std::vector<uint32_t> sites;
};
struct Block {
  std::vector<uint8_t> code;
  std::vector<VarRef> vars;
  std::vector<FuncRef> funcs;
  std::vector<std::string> strings;
  std::vector<uint32_t> stringSites;
};

// The sum is made in 64 bits: offset 0xFFFFFFFC plus 8 would wrap to 4 in 32 bits and pass.
bool InCode(const Block& b, uint64_t offset, uint64_t bytes) { return offset % 4 == 0 && offset + bytes <= b.code.size(); }

// Reads the whole block and checks every site against the code before anything is linked.
bool ReadBlock(Reader& r, Block* b) {
  r.String();
  uint32_t size = r.U32();
  const uint8_t* code = r.Bytes(size);
  if (!code || size % 4) return false;
  b->code.assign(code, code + size);
  // A reference takes at least 8 bytes: the length of an empty name and a site count of 0.
  uint32_t n = r.Count(8);
  for (uint32_t i = 0; i < n && r.ok; ++i) {
    VarRef v;
    v.name = r.String();
    uint32_t k = r.Count(8);
    for (uint32_t j = 0; j < k && r.ok; ++j) {
      int32_t kind = (int32_t)r.U32();
      uint32_t offset = r.U32();
      // Two words must fit, because Link patches the one after the site's offset.
      if (!InCode(*b, offset, 8)) return false;
      v.sites.push_back({kind, offset});
    }
    b->vars.push_back(std::move(v));
  }
  n = r.Count(8);
  for (uint32_t i = 0; i < n && r.ok; ++i) {
    FuncRef f;
    f.name = r.String();
    uint32_t k = r.Count(4);
    for (uint32_t j = 0; j < k && r.ok; ++j) {
      uint32_t offset = r.U32();
      // Here the offset is that of the operand word itself, so one word is enough.
      if (!InCode(*b, offset, 4)) return false;
      f.sites.push_back(offset);
    }
    b->funcs.push_back(std::move(f));
  }
  n = r.Count(4);
  for (uint32_t i = 0; i < n && r.ok; ++i) b->strings.push_back(r.String());
  n = r.Count(4);
  for (uint32_t i = 0; i < n && r.ok; ++i) {
    uint32_t offset = r.U32();
    // Link overwrites the word before this offset, so the offset cannot be the start of the code.
    if (offset < 4 || !InCode(*b, offset, 4)) return false;
    b->stringSites.push_back(offset);
  }
  // A failed read ends the loops early and leaves a partial block, so the verdict comes from ok.
  return r.ok;
}

// A local is named by its position among the locals of the code it runs in.
int32_t VariableId(const std::string& name, int32_t kind, const CCode* code) {
  int32_t id = kind == kKindLocal ? -1 : VariableId_FindByKind(name.c_str(), kind);
  // For kKindAny the shared lookup goes first, and a local is tried only if it finds nothing.
  // Without running code a local cannot be found and the id stays negative.
  if (id < 0 && (kind == kKindLocal || kind == kKindAny) && code) {
    int32_t k = CodeLocals_Find(code->m_name, name.c_str());
    if (k >= 0) id = VARID_NAMED_BASE + k;
  }
  return id;
}

// Patches the block's code in place. After false it may be partly patched and must not be run.
bool Link(Block* b, const CCode* running) {
  uint8_t* code = b->code.data();
  for (const VarRef& v : b->vars)
    for (const auto& [kind, offset] : v.sites) {
      int32_t id = VariableId(v.name, kind, running);
      if (id < 0 || (uint32_t)id > kVarIdBits) return false;  // cut to the word, it would name another variable
      uint32_t word = VM_ReadWord(code + offset + 4);
      word = (word & ~kVarIdBits) | ((uint32_t)id & kVarIdBits);
      memcpy(code + offset + 4, &word, 4);
    }
  for (const FuncRef& f : b->funcs) {
    int32_t id = -1;
    if (!FunctionId_FromName(f.name.c_str(), &id) || id < 0) return false;
    for (uint32_t offset : f.sites) memcpy(code + offset, &id, 4);
  }
  // The word before the site becomes the push of a debugger string. The word at the site is left
  // alone and serves as the index given to VM_DebuggerCodeString.
  for (uint32_t offset : b->stringSites) memcpy(code + offset - 4, &kPushDebugString, 4);
  return true;
}

// Lends the block's texts to VM_DebuggerCodeString for one run. The pointers are borrowed, so the
// strings must outlive the scope and stay unchanged; the earlier list is put back at the end,
// which lets runs nest.
struct StringsScope {
  explicit StringsScope(const std::vector<std::string>& strings) : saved(s_Strings), savedCount(s_StringCount) {
    for (const std::string& s : strings) texts.push_back(s.c_str());
    s_Strings = texts.data();
    s_StringCount = (uint32_t)texts.size();
  }
  ~StringsScope() { s_Strings = saved, s_StringCount = savedCount; }
  std::vector<const char*> texts;
  const char* const* saved;
  uint32_t savedCount;
};

}  // namespace

RefCountedString* VM_DebuggerCodeString(uint32_t index) {
  if (index >= s_StringCount || !s_Strings[index]) return nullptr;
  return VM_NewString(s_Strings[index], (int32_t)strlen(s_Strings[index]));
}

bool Debug_Evaluate(const uint8_t* data, size_t length, size_t* used, CInstance* fallback, RValue* result) {
  // Set before anything can fail, so every early return leaves the result undefined.
  RValue_SetUndefined(result);
  Reader r{data, length};
  Block block;
  const bool read = data && ReadBlock(r, &block);
  *used = r.ok ? r.at : 0;
  if (!read) return false;

  VMDebugCall call;
  const bool stopped = VM_DebugCurrent(&call);
  // With no call running there are no locals to look up, so a block that names a local fails here.
  if (!Link(&block, stopped ? call.code : nullptr)) return false;

  // The code object runs over a private copy: nothing the block says is written into the game's code.
  std::unique_ptr<CCode> code(new CCode(0x3FFFFFFF, 0));
  code->m_index = -1;
  code->m_name = "watch";
  VMBuffer* buffer = new VMBuffer();
  buffer->length = (int32_t)block.code.size();
  buffer->bytecode = (uint8_t*)MemoryManager::Alloc(block.code.size() + 4, __FILE__, __LINE__, false);
  buffer->ownsBytecode = true;
  memcpy(buffer->bytecode, block.code.data(), block.code.size());
  code->m_code = buffer;

  // Declared after block and therefore destroyed before it, so the borrowed texts stay valid for
  // the whole run.
  StringsScope strings(block.strings);
  VMErrorQuietScope quiet;
  g_VMErrorSeen = false;
  try {
    if (stopped)
      VM_Execute(code.get(), call.self, call.other, result, call.locals, 0, nullptr, 0, nullptr);
    else
      VM_Execute(code.get(), fallback, fallback, result, nullptr, 0, nullptr, 0, nullptr);
  } catch (const KXVLLException&) {
    // A thrown error ends up in the same flag as a recorded one, so a single test below covers
    // both.
    g_VMErrorSeen = true;
  }
  if (g_VMErrorSeen) {
    // The run may have stored a result before it failed; it is released before being replaced.
    RValue_Release(result);
    RValue_SetUndefined(result);
    return false;
  }
  return true;
}

void Debug_EvaluateWatch(const uint8_t* data, size_t length, size_t* used, CInstance* fallback, RValue* result) {
  if (!Debug_Evaluate(data, length, used, fallback, result)) RValue_SetString(result, kDebugEvalFailed);
}

double Debug_EvaluateCondition(const uint8_t* data, size_t length, bool* failed) {
  RValue result;
  size_t used = 0;
  *failed = !Debug_Evaluate(data, length, &used, nullptr, &result);
  double value = 0.0;
  if (!*failed) {
    // Turning the result into a number can fail by itself, for instance on text. The quiet scope
    // of the evaluation has ended by now, so this step needs its own scope and a cleared flag.
    VMErrorQuietScope quiet;
    g_VMErrorSeen = false;
    value = RValue_AsReal(&result);
    *failed = g_VMErrorSeen;
  }
  RValue_Release(&result);
  return value;
}
