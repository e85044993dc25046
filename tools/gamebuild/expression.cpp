// Compiled expression blocks, as the debugger sends them for watches and breakpoint
// conditions: the code assembled on its own, its names left for the runner to link.
#include <cstring>
#include <map>
#include <sstream>

#include "assembler.h"
#include "gamebuild.h"

namespace gamebuild {

namespace {

void U32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back((uint8_t)(v >> (8 * i)));
}

void Str(std::vector<uint8_t>* out, const std::string& s) {
  U32(out, (uint32_t)s.size() + 1);
  out->insert(out->end(), s.begin(), s.end());
  out->push_back(0);
}

// The block's variable kinds: 0 global, 1 instance, 2 local, 4 any (built-in names).
uint32_t BlockKind(int kind) {
  switch (kind) {
    case kVarGlobal: return 0;
    case kVarInstance: return 1;
    case kVarLocal: return 2;
    default: return 4;
  }
}

}  // namespace

bool BuildExpression(const std::string& text, std::vector<uint8_t>* block, std::string* error) {
  std::vector<SourceLine> lines;
  std::stringstream in(text);
  int number = 0;
  for (std::string line; std::getline(in, line);) lines.push_back({++number, line});

  CodeUnit unit;
  unit.name = "watch";
  unit.locals = -1;
  std::vector<std::string> strings;
  std::vector<uint32_t> stringSites;
  AsmNames names;
  // Called between a string push's word and its operand: the operand's position is the site.
  names.internString = [&](const std::string& s) {
    stringSites.push_back((uint32_t)unit.bytes.size());
    strings.push_back(s);
    return (int)strings.size() - 1;
  };
  names.objectIndex = [](const std::string&, int*) { return false; };
  if (!Assemble(lines, names, &unit, error)) return false;

  block->clear();
  Str(block, text);
  U32(block, (uint32_t)unit.bytes.size());
  block->insert(block->end(), unit.bytes.begin(), unit.bytes.end());

  std::vector<std::string> order;
  std::map<std::string, std::vector<std::pair<uint32_t, uint32_t>>> vars;
  for (const VarUse& use : unit.varUses) {
    if (!vars.count(use.name)) order.push_back(use.name);
    vars[use.name].push_back({BlockKind(use.kind), use.instructionPos});
  }
  U32(block, (uint32_t)order.size());
  for (const std::string& name : order) {
    Str(block, name);
    U32(block, (uint32_t)vars[name].size());
    for (const auto& [kind, at] : vars[name]) U32(block, kind), U32(block, at);
  }

  order.clear();
  std::map<std::string, std::vector<uint32_t>> funcs;
  for (const FuncUse& use : unit.funcUses) {
    if (!funcs.count(use.name)) order.push_back(use.name);
    funcs[use.name].push_back(use.operandPos);
  }
  U32(block, (uint32_t)order.size());
  for (const std::string& name : order) {
    Str(block, name);
    U32(block, (uint32_t)funcs[name].size());
    for (uint32_t at : funcs[name]) U32(block, at);
  }

  U32(block, (uint32_t)strings.size());
  for (const std::string& s : strings) Str(block, s);
  U32(block, (uint32_t)stringSites.size());
  for (uint32_t at : stringSites) U32(block, at);
  return true;
}

}  // namespace gamebuild
