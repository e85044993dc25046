// Instruction lines -> bytecode, with a typed model of the value stack that rejects code
// whose entries would not line up: every instruction's declared types must match what lies
// on the stack, every label must be reached with one stack shape, and a code unit must end
// with an empty stack. Branch offsets are patched once their labels are known.
#include "assembler.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>

namespace gamebuild {
namespace {

// These codes fill the two 4-bit type fields of an instruction word. kE marks a 16-bit number held
// in the word itself; on the modelled stack it counts as kI, so m_stack never holds kE.
enum Type { kD = 0, kF = 1, kI = 2, kL = 3, kB = 4, kV = 5, kS = 6, kE = 15 };
constexpr uint32_t kNoIndex = 0x80000000u;
constexpr uint32_t kTargetInWord = 0x20000000u;

int TypeFromLetter(const std::string& s) {
  static const std::map<std::string, int> kTypes = {{"d", kD}, {"f", kF}, {"i", kI}, {"l", kL},
                                                    {"b", kB}, {"v", kV}, {"s", kS}, {"e", kE}};
  auto it = kTypes.find(s);
  return it == kTypes.end() ? -1 : it->second;
}

const char* TypeName(int t) {
  switch (t) {
    case kD: return "d"; case kF: return "f"; case kI: return "i"; case kL: return "l";
    case kB: return "b"; case kV: return "v"; case kS: return "s"; default: return "?";
  }
}

// Tokens of one line: words, and quoted texts with their escapes decoded (kept quoted).
bool Tokenize(const std::string& line, std::vector<std::string>* out, std::string* error) {
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ';') break;
    if (c == ' ' || c == '\t' || c == '\r' || c == ',') { ++i; continue; }
    if (c == '"') {
      // The opening quote stays as a marker and the closing one is dropped, so push.s can tell a
      // text from a bare word and an empty text still makes a token.
      std::string text = "\"";
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
          char e = line[++i];
          text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
        } else {
          text += line[i];
        }
      }
      if (i >= line.size()) { *error = "unterminated text"; return false; }
      ++i;
      out->push_back(text);
      continue;
    }
    // A word runs to the next blank, comma or semicolon. A quote inside it does not start a text.
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != ',' && line[i] != ';' && line[i] != '\r') ++i;
    out->push_back(line.substr(start, i - start));
  }
  return true;
}

// Base 0 lets strtoll read the prefix: 0x10 is 16, 010 is 8. The whole string must be used up, so
// 12x is refused.
bool ParseInt(const std::string& s, long long* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  *out = strtoll(s.c_str(), &end, 0);
  return *end == 0;
}

// A word to patch once its label is known. In m_branches pos is the branch instruction itself; in
// m_positions it is the operand word behind a push.i. The line is kept because errors are found
// only after the last line has been read.
struct Branch {
  uint32_t pos;
  std::string label;
  int line;
};

// Assembles one code unit in a single pass, appending to the caller's CodeUnit while m_stack
// mirrors the types the running code would have on its stack. The first error ends the run.
class Assembler {
 public:
  Assembler(const AsmNames& names, CodeUnit* unit) : m_names(names), m_unit(unit) {}

  bool Run(const std::vector<SourceLine>& lines, std::string* error) {
    size_t sourceOffset = 0;
    for (const SourceLine& line : lines) {
      m_line = line.number;
      // Where this line starts in m_unit->source, counting one newline per line: after an
      // 8-character first line the second starts at 9. EmitWord pairs it with the bytecode
      // position.
      m_sourceOffset = (uint32_t)sourceOffset;
      sourceOffset += line.text.size() + 1;
      m_unit->source += line.text + "\n";
      std::vector<std::string> tokens;
      std::string tokenError;
      if (!Tokenize(line.text, &tokens, &tokenError)) return Fail(error, tokenError);
      if (tokens.empty()) continue;
      // A label may stand alone or before an instruction on the same line, so it is taken off and
      // the rest is handled as usual.
      if (tokens[0].back() == ':') {
        if (!DefineLabel(tokens[0].substr(0, tokens[0].size() - 1))) return Fail(error, m_error);
        tokens.erase(tokens.begin());
        if (tokens.empty()) continue;
      }
      if (!Instruction(tokens)) return Fail(error, m_error);
    }
    // Errors found from here on name the last line, unless a patch below sets the line of its own
    // operand.
    m_line = lines.empty() ? 0 : lines.back().number;
    // An end that follows b, ret or exit is not reached by falling through, so whatever the model
    // still holds there does not count.
    if (m_reachable && !m_stack.empty()) return Fail(error, "code ends with " + StackText() + " on the stack");
    for (const Branch& b : m_branches) {
      auto it = m_labels.find(b.label);
      if (it == m_labels.end()) { m_line = b.line; return Fail(error, "unknown label " + b.label); }
      // The distance counts 4-byte words from the branch instruction itself, not from the one
      // after it. From byte 8 to a label at 20 it is 3; from 20 back to 8 it is -3, stored as
      // 0x7FFFFD.
      int64_t words = ((int64_t)it->second - (int64_t)b.pos) / 4;
      if (words < -(1 << 22) || words >= (1 << 22)) { m_line = b.line; return Fail(error, "branch out of range"); }
      uint32_t word = Read32(b.pos);
      // Only the low 23 bits take the distance, which is what the range check above allows for;
      // the opcode and bit 23 stay as emitted.
      Write32(b.pos, (word & 0xFF800000u) | ((uint32_t)words & 0x7FFFFFu));
    }
    for (const Branch& p : m_positions) {
      auto it = m_labels.find(p.label);
      if (it == m_labels.end()) { m_line = p.line; return Fail(error, "unknown label " + p.label); }
      // Unlike a branch, this stores the label's plain byte position from the start of the unit.
      Write32(p.pos, it->second);
    }
    if (!m_unit->startLabel.empty()) {
      auto it = m_labels.find(m_unit->startLabel);
      if (it == m_labels.end()) return Fail(error, "unknown start label " + m_unit->startLabel);
      m_unit->startOffset = it->second;
    }
    // A negative count means none was declared, so the number of names is used. A declared count
    // may be larger than that but not smaller.
    if (m_unit->locals < 0) m_unit->locals = (int)m_unit->localNames.size();
    if ((int)m_unit->localNames.size() > m_unit->locals)
      return Fail(error, "code uses " + std::to_string(m_unit->localNames.size()) + " locals, declares " +
                             std::to_string(m_unit->locals));
    return true;
  }

 private:
  const AsmNames& m_names;
  CodeUnit* m_unit;
  int m_line = 0;
  uint32_t m_sourceOffset = 0;
  std::string m_error;
  // Types of the entries, with the top of the stack at the back.
  std::vector<int> m_stack;
  // False after b, ret or exit, until a label or a further instruction follows.
  bool m_reachable = true;
  std::map<std::string, uint32_t> m_labels;
  // The stack shape each label must be reached with, fixed by whichever comes first: a branch to
  // it or its definition.
  std::map<std::string, std::vector<int>> m_labelStacks;
  std::vector<Branch> m_branches;
  std::vector<Branch> m_positions;  // operands that take a label's byte position

  // Adds the line number for the caller of Run. Error below only keeps the bare message in
  // m_error, and Run passes it here. Both return false so that a check can fail in one statement.
  bool Fail(std::string* error, const std::string& message) {
    *error = "line " + std::to_string(m_line) + ": " + message;
    return false;
  }
  bool Error(const std::string& message) {
    m_error = message;
    return false;
  }

  uint32_t Pos() const { return (uint32_t)m_unit->bytes.size(); }
  // Words are written low byte first, whatever the host's byte order; Read32 and Write32 must keep
  // to the same order.
  void Emit32(uint32_t w) {
    for (int i = 0; i < 4; ++i) m_unit->bytes.push_back((uint8_t)(w >> (8 * i)));
  }
  void Emit64(uint64_t w) {
    Emit32((uint32_t)w);
    Emit32((uint32_t)(w >> 32));
  }
  uint32_t Read32(uint32_t pos) const {
    uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w |= (uint32_t)m_unit->bytes[pos + i] << (8 * i);
    return w;
  }
  void Write32(uint32_t pos, uint32_t w) {
    for (int i = 0; i < 4; ++i) m_unit->bytes[pos + i] = (uint8_t)(w >> (8 * i));
  }
  // Builds an instruction word: opcode in bits 24-31, second type in 20-23, first type in 16-19,
  // immediate in 0-15. conv.i.v becomes 0x07520000, and a target of -1 is stored as 0xFFFF.
  void EmitWord(uint32_t opcode, int t1, int t2, uint32_t imm) {
    // Must come before the word is emitted, while Pos() is still the instruction's start.
    m_unit->positions.push_back({Pos(), m_sourceOffset});
    Emit32((opcode << 24) | ((uint32_t)(t2 & 15) << 20) | ((uint32_t)(t1 & 15) << 16) | (imm & 0xFFFF));
  }

  std::string StackText() const {
    std::string s = "[";
    for (size_t i = 0; i < m_stack.size(); ++i) s += std::string(i ? " " : "") + TypeName(m_stack[i]);
    return s + "]";
  }

  // --- the typed stack ---
  bool Pop(int type, const char* what) {
    if (m_stack.empty()) return Error(std::string("stack underflow: ") + what + " wants ." + TypeName(type));
    int top = m_stack.back();
    // An .i and a .b may stand in for each other here; every other type must match exactly.
    bool intLike = (type == kI || type == kB) && (top == kI || top == kB);
    if (top != type && !intLike)
      return Error(std::string(what) + " wants ." + TypeName(type) + " but the stack holds ." + TypeName(top));
    m_stack.pop_back();
    return true;
  }
  void Push(int type) { m_stack.push_back(type == kE ? kI : type); }

  // Call this after the instruction's own pops, since the stack as it is now is what the label
  // will see. A branch back to a defined label is compared with the shape recorded there. A
  // mismatch is left in m_error, which BranchChecked turns into a result.
  void BranchTo(const std::string& label, uint32_t pos) {
    m_branches.push_back({pos, label, m_line});
    auto known = m_labelStacks.find(label);
    if (known == m_labelStacks.end())
      m_labelStacks[label] = m_stack;
    else if (known->second != m_stack)
      m_error = "label " + label + " is reached with different stacks";
  }
  bool BranchChecked(const std::string& label, uint32_t pos) {
    BranchTo(label, pos);
    // An empty m_error proves success because an earlier error would already have ended the run.
    return m_error.empty();
  }

  bool DefineLabel(const std::string& label) {
    if (m_labels.count(label)) return Error("label " + label + " defined twice");
    m_labels[label] = Pos();
    auto known = m_labelStacks.find(label);
    if (known != m_labelStacks.end()) {
      // Code falling into the label must bring the same shape as the branches seen so far. After a
      // jump nothing falls in, and the branches' shape is taken over.
      if (m_reachable && known->second != m_stack)
        return Error("label " + label + " is reached with " + StackText() + " here but another stack by a branch");
      m_stack = known->second;
    } else {
      // No branch has been seen and nothing falls in, so the label starts empty; a later branch
      // back to it must then also come with an empty stack.
      if (!m_reachable) m_stack.clear();
      m_labelStacks[label] = m_stack;
    }
    m_reachable = true;
    return true;
  }

  // --- operands ---
  struct VarRef {
    // Goes into the low 16 bits of the instruction word: a negative scope number, an object index,
    // or a number written in the source.
    int target = -1;
    bool targetOnStack = false;
    bool indexOnStack = false;
    bool structOnStack = false;  // target -9: the struct value lies under the index
    int kind = kVarInstance;
    std::string name;
  };

  // Splits SCOPE.NAME at the last dot, with an optional [] at the end. self.x[] gives target -1,
  // name x and an index expected on the stack. Neither part may be empty.
  bool ParseVar(const std::string& text, VarRef* ref) {
    std::string s = text;
    if (s.size() > 2 && s.compare(s.size() - 2, 2, "[]") == 0) {
      ref->indexOnStack = true;
      s.resize(s.size() - 2);
    }
    size_t dot = s.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == s.size()) return Error("bad variable " + text);
    std::string scope = s.substr(0, dot);
    ref->name = s.substr(dot + 1);
    static const std::map<std::string, int> kScopes = {{"self", -1}, {"other", -2}, {"all", -3}, {"noone", -4}};
    long long number = 0;
    if (kScopes.count(scope)) {
      ref->target = kScopes.at(scope);
    } else if (scope == "global") {
      ref->target = -5, ref->kind = kVarGlobal;
    } else if (scope == "local") {
      ref->target = -7, ref->kind = kVarLocal;
    } else if (scope == "builtin") {
      ref->target = -1, ref->kind = kVarBuiltin;
    } else if (scope == "arg") {  // argument0..15 of the running call
      ref->target = -15, ref->kind = kVarBuiltin;
    } else if (scope == "[stack]") {
      // The word's target is just 0 here; leaving out kTargetInWord in EmitVarOperand is what
      // marks the target as lying on the stack.
      ref->target = 0, ref->targetOnStack = true;
    } else if (scope == "[struct]") {
      ref->target = -9, ref->structOnStack = true;
    } else if (ParseInt(scope, &number)) {
      // Numbers are tried before object names, so a scope that reads as a number never reaches the
      // object lookup.
      ref->target = (int)number;
    } else {
      int index = -1;
      if (!m_names.objectIndex(scope, &index)) return Error("unknown object " + scope);
      ref->target = index;
    }
    return true;
  }

  // Slots are given in order of first use, after names already in the unit. Run compares the final
  // number of names with the declared count.
  int LocalIndex(const std::string& name) {
    auto& names = m_unit->localNames;
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return (int)i;
    names.push_back(name);
    return (int)names.size() - 1;
  }

  // Emit this directly after the instruction word. The use is recorded with the position of that
  // word, not of the flags word written here. Slot -1 means the variable is not a local.
  void EmitVarOperand(uint32_t instructionPos, const VarRef& ref) {
    uint32_t flags = (ref.indexOnStack ? 0 : kNoIndex) | (ref.targetOnStack ? 0 : kTargetInWord);
    int local = ref.kind == kVarLocal ? LocalIndex(ref.name) : -1;
    m_unit->varUses.push_back({instructionPos, ref.name, ref.kind, local});
    Emit32(flags);
  }

  bool PopIndexAndTarget(const VarRef& ref) {
    // The index lies on top, with the target or struct beneath it, so the index must be popped
    // first.
    if (ref.indexOnStack && !Pop(kI, "array index")) return false;
    if (ref.targetOnStack && !Pop(kI, "instance target")) return false;
    if (ref.structOnStack && !Pop(kV, "struct target")) return false;
    return true;
  }

  // --- instructions ---
  bool Instruction(const std::vector<std::string>& tok) {
    // The first token splits at its dots: conv.i.v is the operator conv with the types i and v.
    std::vector<std::string> parts;
    std::stringstream ss(tok[0]);
    for (std::string p; std::getline(ss, p, '.');) parts.push_back(p);
    const std::string& op = parts[0];
    std::vector<int> types;
    for (size_t i = 1; i < parts.size(); ++i) {
      int t = TypeFromLetter(parts[i]);
      if (t < 0) return Error("unknown type ." + parts[i] + " in " + tok[0]);
      types.push_back(t);
    }
    // These two helpers set m_error themselves, so a caller can simply return false when one
    // fails.
    auto args = [&](size_t n) {
      if (tok.size() - 1 != n) return Error(tok[0] + " takes " + std::to_string(n) + " operand(s)");
      return true;
    };
    auto typeCount = [&](size_t n) {
      if (types.size() != n) return Error(tok[0] + ": " + op + " needs " + std::to_string(n) + " type suffix(es)");
      return true;
    };
    // A label on the same line has already made the code reachable, in which case the stack taken
    // from its branches is kept.
    if (!m_reachable) m_stack.clear(), m_reachable = true;  // code after a jump starts empty

    static const std::map<std::string, uint32_t> kBinary = {
        {"mul", 0x08}, {"div", 0x09}, {"rem", 0x0A}, {"mod", 0x0B}, {"add", 0x0C}, {"sub", 0x0D},
        {"and", 0x0E}, {"or", 0x0F},  {"xor", 0x10}, {"shl", 0x13}, {"shr", 0x14}};
    static const std::map<std::string, int> kCompare = {{"lt", 1}, {"le", 2}, {"eq", 3}, {"ne", 4}, {"ge", 5}, {"gt", 6}};
    static const std::map<std::string, int> kExtended = {{"chkindex", -1}, {"pushaf", -2},   {"popaf", -3},
                                                         {"pushac", -4},   {"setowner", -5}, {"isstaticok", -6},
                                                         {"setstatic", -7}, {"savearef", -8}, {"restorearef", -9},
                                                         {"breakpoint", 0}};

    if (op == "push") return typeCount(1) && args(1) && Push_(types[0], tok[1]);
    // The number sits in the instruction word itself, so no operand word follows.
    if (op == "pushi") {
      long long v;
      if (!typeCount(0) || !args(1) || !ParseInt(tok[1], &v) || v < -32768 || v > 32767)
        return Error("pushi takes a 16-bit number");
      EmitWord(0x84, kI, 0, (uint32_t)v);
      Push(kI);
      return true;
    }
    // Short forms that take a bare name: the scope comes from the instruction, and neither an
    // index nor a target can lie on the stack.
    if (op == "pushloc" || op == "pushglb" || op == "pushbltn") {
      if (!typeCount(0) || !args(1)) return false;
      VarRef ref;
      ref.name = tok[1];
      ref.kind = op == "pushloc" ? kVarLocal : op == "pushglb" ? kVarGlobal : kVarBuiltin;
      ref.target = op == "pushloc" ? -7 : op == "pushglb" ? -5 : -1;
      uint32_t pos = Pos();
      EmitWord(op == "pushloc" ? 0xC1 : op == "pushglb" ? 0xC2 : 0xC3, kV, 0, (uint32_t)ref.target);
      EmitVarOperand(pos, ref);
      Push(kV);
      return true;
    }
    if (op == "pop") {
      if (!typeCount(2) || !args(1)) return false;
      if (types[0] != kV && types[0] != kI) return Error("pop stores through .v or .i");
      VarRef ref;
      if (!ParseVar(tok[1], &ref)) return false;
      // The two forms differ in stack order. With .i the value is on top and is popped before
      // index and target; with .v the index and target lie above the value, so it is popped after
      // them.
      if (types[0] == kI && !Pop(types[1], "pop value")) return false;
      if (!PopIndexAndTarget(ref)) return false;
      if (types[0] == kV && !Pop(types[1], "pop value")) return false;
      uint32_t pos = Pos();
      EmitWord(0x45, types[0], types[1], (uint32_t)ref.target);
      EmitVarOperand(pos, ref);
      return true;
    }
    if (op == "popz") {
      if (!typeCount(1) || !args(0) || !Pop(types[0], "popz")) return false;
      EmitWord(0x9E, types[0], 0, 0);
      return true;
    }
    if (op == "dup") {
      long long n;
      if (!typeCount(1) || !args(1) || !ParseInt(tok[1], &n) || n < 0 || n > 0x7FFF) return Error("dup takes a count");
      if ((long long)m_stack.size() < n + 1) return Error("stack underflow: dup");
      // The count is one less than the number of entries copied, and each must have exactly the
      // declared type; .i and .b do not mix here.
      for (long long i = 0; i <= n; ++i)
        if (m_stack[m_stack.size() - 1 - i] != types[0]) return Error("dup." + std::string(TypeName(types[0])) + " over " + StackText());
      EmitWord(0x86, types[0], 0, (uint32_t)n);
      // The stack grows by one each time, so the fixed distance n walks up the copied group and
      // keeps its order: with n = 1, x y becomes x y x y.
      for (long long i = 0; i <= n; ++i) m_stack.push_back(m_stack[m_stack.size() - 1 - n]);
      return true;
    }
    if (op == "conv") {
      uint32_t extra = 0;
      if (!typeCount(2) || !OperatorExtras(tok, &extra) || !Pop(types[0], "conv")) return false;
      EmitWord(0x07, types[0], types[1], extra);
      uint32_t mode = (extra >> 8) & 15;
      // An odd mode leaves a .b, otherwise bit 1 of the mode leaves a .v, and only without both
      // does the second suffix decide. conv.i.d leaves .d, with mode=1 .b, with mode=2 .v.
      Push((mode & 1) ? kB : (mode & 2) ? kV : types[1]);
      return true;
    }
    if (kBinary.count(op)) {
      uint32_t extra = 0;
      // The first suffix is the top entry, the right operand; the second is the left operand below
      // it. sub.i.d therefore takes an .i from above a .d.
      if (!typeCount(2) || !OperatorExtras(tok, &extra) || !Pop(types[0], op.c_str()) || !Pop(types[1], op.c_str()))
        return false;
      EmitWord(kBinary.at(op), types[0], types[1], extra);
      // Any mode other than 0 leaves a .v; the unsigned bit lies outside the mask and does not
      // change the type.
      Push(extra & 0xF00 ? kV : ResultType(op, types[1], types[0]));
      return true;
    }
    if (op == "neg" || op == "not") {
      uint32_t extra = 0;
      if (!typeCount(1) || !OperatorExtras(tok, &extra) || !Pop(types[0], op.c_str())) return false;
      EmitWord(op == "neg" ? 0x11 : 0x12, types[0], 0, extra);
      uint32_t mode = (extra >> 8) & 15;
      // Without a mode the operand's type stays, except that a string leaves a .v. With one, only
      // not with mode=1 leaves a .b, and the rest leave a .v.
      Push(mode == 0 ? (types[0] == kS ? kV : types[0]) : (op == "not" && mode == 1) ? kB : kV);
      return true;
    }
    if (op == "cmp") {
      if (!typeCount(2) || !args(1)) return false;
      long long kind = 0;
      if (kCompare.count(tok[1])) kind = kCompare.at(tok[1]);
      else if (!ParseInt(tok[1], &kind) || kind < 0 || kind > 15) return Error("unknown comparison " + tok[1]);
      if (!Pop(types[0], "cmp") || !Pop(types[1], "cmp")) return false;
      // The comparison goes into bits 8-11, as a mode does for the operators: cmp.i.i eq becomes
      // 0x15220300.
      EmitWord(0x15, types[0], types[1], (uint32_t)kind << 8);
      Push(kB);
      return true;
    }
    // This test must stand before the general popenv below, which would take leave for a label
    // name.
    if (op == "popenv" && tok.size() == 2 && tok[1] == "leave") {  // drops the with state, no branch
      if (!typeCount(0)) return false;
      m_unit->positions.push_back({Pos(), m_sourceOffset});
      Emit32(0xBBF00000u);
      return true;
    }
    if (op == "b" || op == "bt" || op == "bf" || op == "pushenv" || op == "popenv") {
      if (!typeCount(0) || !args(1)) return false;
      static const std::map<std::string, uint32_t> kOps = {{"b", 0xB6}, {"bt", 0xB7}, {"bf", 0xB8}, {"pushenv", 0xBA}, {"popenv", 0xBB}};
      if ((op == "bt" || op == "bf") && !Pop(kB, op.c_str())) return false;
      if (op == "pushenv") {
        if (m_stack.empty()) return Error("stack underflow: pushenv wants a target");
        // The target may have any type, so it is dropped without Pop's type check.
        m_stack.pop_back();
      }
      uint32_t pos = Pos();
      m_unit->positions.push_back({pos, m_sourceOffset});
      // The distance stays 0 until Run patches it. These words carry no type fields, because the
      // distance needs the low 23 bits.
      Emit32(kOps.at(op) << 24);
      if (!BranchChecked(tok[1], pos)) return false;
      // Only b ends the flow. After the others the code goes on with the same stack that the label
      // was given.
      if (op == "b") m_reachable = false;
      return true;
    }
    if (op == "call") {
      long long argc;
      if (!typeCount(0) || !args(2) || !ParseInt(tok[2], &argc) || argc < 0 || argc > 0xFFFF) return Error("call NAME ARGC");
      // Each argument must already be a .v, so a number needs a conv before the call.
      for (long long i = 0; i < argc; ++i)
        if (!Pop(kV, "call argument")) return false;
      EmitWord(0xD9, kI, 0, (uint32_t)argc);
      // Taken after the instruction word is out, so it points at the operand word, which holds 0
      // here. varUses, by contrast, records the instruction's position.
      m_unit->funcUses.push_back({Pos(), tok[1]});
      Emit32(0);
      Push(kV);
      return true;
    }
    if (op == "callv") {
      long long argc;
      if (!typeCount(0) || !args(1) || !ParseInt(tok[1], &argc) || argc < 0 || argc > 0xFFFF) return Error("callv ARGC");
      // The callee is on top, self below it and the arguments under both: callv 2 takes four .v
      // entries and leaves one.
      if (!Pop(kV, "callv callee") || !Pop(kV, "callv self")) return false;
      for (long long i = 0; i < argc; ++i)
        if (!Pop(kV, "callv argument")) return false;
      EmitWord(0x99, kV, 0, (uint32_t)argc);
      Push(kV);
      return true;
    }
    if (op == "ret") {
      if (!typeCount(1) || !args(0) || !Pop(types[0], "ret")) return false;
      EmitWord(0x9C, types[0], 0, 0);
      m_reachable = false;
      return true;
    }
    if (op == "exit") {
      if (!args(0)) return false;
      EmitWord(0x9D, types.empty() ? kI : types[0], 0, 0);
      m_reachable = false;
      return true;
    }
    // Emits no bytes and only corrects the model, since no instruction in the unit pushes that
    // value.
    if (op == "caught") {  // where a handler starts: the thrown value lies on the stack
      if (!typeCount(0) || !args(0)) return false;
      Push(kV);
      return true;
    }
    if (kExtended.count(op)) return args(0) && Extended(op, kExtended.at(op));
    return Error("unknown instruction " + tok[0]);
  }

  // Optional operands of the operators: "mode=N" (bits 8-11) and "unsigned" (bit 15).
  bool OperatorExtras(const std::vector<std::string>& tok, uint32_t* extra) {
    for (size_t i = 1; i < tok.size(); ++i) {
      long long mode;
      if (tok[i] == "unsigned") *extra |= 0x8000;
      else if (tok[i].rfind("mode=", 0) == 0 && ParseInt(tok[i].substr(5), &mode) && mode >= 0 && mode <= 15)
        *extra |= (uint32_t)mode << 8;
      else return Error("unknown operand " + tok[i] + " of " + tok[0]);
    }
    return true;
  }

  // The type a typed operator leaves, by its operands' declared types (left is the lower
  // item). Strings: add joins two of them and adds a parsed one to a number of the left
  // operand's type; mul repeats one a real or int32 number of times; the other operators
  // parse it as a real.
  static int ResultType(const std::string& op, int left, int right) {
    if (left == kV || right == kV) return kV;
    bool joins = op == "add" || op == "mul";
    if (joins && (left == kS || right == kS)) {
      if (op == "add" && right == kS && (left == kD || left == kI || left == kL)) return left;
      return kS;
    }
    // Strings that reach this point count as reals, so sub of a string and an .i leaves a .d.
    if (left == kS) left = kD;
    if (right == kS) right = kD;
    if (op == "rem" && left == kD && right == kL) return kL;  // the 64-bit quotient keeps its type
    if (left == kD || right == kD || left == kF || right == kF) return kD;
    if (left == kL || right == kL) return kL;
    // Only .i and .b are left here, so even and, or and xor of two .b entries leave an .i.
    return kI;
  }

  bool Push_(int type, const std::string& operand) {
    if (type == kV) {
      VarRef ref;
      // The operand is parsed and its index and target are popped before a byte is emitted; the
      // variable's value then takes their place.
      if (!ParseVar(operand, &ref) || !PopIndexAndTarget(ref)) return false;
      uint32_t pos = Pos();
      EmitWord(0xC0, kV, 0, (uint32_t)ref.target);
      EmitVarOperand(pos, ref);
      Push(kV);
      return true;
    }
    if (type == kS) {
      if (operand.empty() || operand[0] != '"') return Error("push.s takes a quoted text");
      EmitWord(0xC0, kS, 0, 0);
      // The code holds the index given for the text, not the text itself; substr drops the marker
      // quote from Tokenize.
      Emit32((uint32_t)m_names.internString(operand.substr(1)));
      Push(kS);
      return true;
    }
    if (type == kD || type == kF) {
      char* end = nullptr;
      double v = strtod(operand.c_str(), &end);
      if (operand.empty() || *end) return Error("bad number " + operand);
      EmitWord(0xC0, type, 0, 0);
      // A .d takes two operand words and an .f one, rounded to float first. 1.5 is stored as
      // 0x3FF8000000000000 or as 0x3FC00000.
      if (type == kD) {
        uint64_t bits;
        memcpy(&bits, &v, 8);
        Emit64(bits);
      } else {
        float f = (float)v;
        uint32_t bits;
        memcpy(&bits, &f, 4);
        Emit32(bits);
      }
      Push(type);
      return true;
    }
    if (type == kI && operand.size() > 1 && operand[0] == '@') {  // a label's byte position
      EmitWord(0xC0, kI, 0, 0);
      // Noted after the instruction word so that Run patches the operand. The label may be defined
      // further down.
      m_positions.push_back({Pos(), operand.substr(1), m_line});
      Emit32(0);
      Push(kI);
      return true;
    }
    long long v = 0;
    if (type == kB && (operand == "true" || operand == "false"))
      v = operand == "true";
    else if (!ParseInt(operand, &v))
      return Error("bad number " + operand);
    if (type == kE) {
      if (v < -32768 || v > 32767) return Error("push.e takes a 16-bit number");
      // The number is kept in the instruction word, and Push then records the entry as .i.
      EmitWord(0xC0, kE, 0, (uint32_t)v);
    } else {
      EmitWord(0xC0, type, 0, 0);
      if (type == kL)
        Emit64((uint64_t)v);
      else
        Emit32((uint32_t)v);
    }
    Push(type);
    return true;
  }

  // Models what each of these does to the stack; the ones not named in the chain leave it as it
  // is. chkindex only looks at the top entry and does not take it.
  bool Extended(const std::string& op, int sub) {
    if (op == "chkindex") {
      if (m_stack.empty() || (m_stack.back() != kI && m_stack.back() != kB)) return Error("chkindex wants an .i on top");
    } else if (op == "pushaf" || op == "pushac") {
      if (!Pop(kI, op.c_str()) || !Pop(kV, op.c_str())) return false;
      Push(kV);
    } else if (op == "popaf") {
      if (!Pop(kI, "popaf") || !Pop(kV, "popaf") || !Pop(kV, "popaf")) return false;
    } else if (op == "setowner") {
      if (!Pop(kI, "setowner")) return false;
    } else if (op == "isstaticok") {
      Push(kB);
    }
    // The number that selects the operation fills the low 16 bits, so chkindex (-1) is 0xFFFFFFFF
    // and breakpoint (0) is 0xFFFF0000.
    EmitWord(0xFF, kE, kE, (uint32_t)sub);
    return true;
  }
};

}  // namespace

// Each call uses a fresh Assembler, so labels are known only within their own unit. After a
// failure the unit keeps what was added before the error, with branches possibly unpatched.
bool Assemble(const std::vector<SourceLine>& lines, const AsmNames& names, CodeUnit* unit, std::string* error) {
  Assembler assembler(names, unit);
  return assembler.Run(lines, error);
}

}  // namespace gamebuild
