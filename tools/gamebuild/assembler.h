// The bytecode assembler of the builder: one code unit from its instruction lines.
// Variables and functions stay symbolic here; the file writer numbers them and threads
// the occurrence chains through the operand words it is told about.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace gamebuild {

struct SourceLine {
  int number;  // line in the source file, for messages
  std::string text;
};

// Instance kinds a variable reference is filed under in the variable chunk.
enum VarKind { kVarInstance = -1, kVarGlobal = -5, kVarBuiltin = -6, kVarLocal = -7 };

struct VarUse {
  uint32_t instructionPos;  // the operand word follows it
  std::string name;
  int kind;
  int localIndex;  // locals only
};

struct FuncUse {
  uint32_t operandPos;
  std::string name;
};

struct CodeUnit {
  std::string name;
  std::vector<uint8_t> bytes;
  int args = 0;
  int locals = 0;
  std::string startLabel;   // where a call enters the code (".script NAME start=LABEL"); empty: at 0
  uint32_t startOffset = 0;
  std::vector<std::string> localNames;  // by local index
  std::vector<VarUse> varUses;          // in code order
  std::vector<FuncUse> funcUses;        // in code order
  std::vector<std::pair<uint32_t, uint32_t>> positions;  // code position -> source offset
  std::string source;
};

struct AsmNames {
  std::function<int(const std::string&)> internString;                 // -> string-table index
  std::function<bool(const std::string&, int* index)> objectIndex;     // object name -> index
};

// Assembles `lines` into `unit` (whose name, args and locals are already set; locals < 0
// means "as many as used"). False with "line N: message" in *error.
bool Assemble(const std::vector<SourceLine>& lines, const AsmNames& names, CodeUnit* unit, std::string* error);

}  // namespace gamebuild
