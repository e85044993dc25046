// Shared by the interpreter tests: a game built from source with the game builder, loaded
// with the real variable and function tables, its code objects made, and each code unit run
// through VM_Execute. Results come back through global variables.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "instance/instance_lists.h"
#include "lang/js_global.h"
#include "instance/instance.h"
#include "linux/builtin_var_modules.h"
#include "linux/startup.h"
#include "runner/game_file.h"
#include "value/gc_thread.h"
#include "value/game_header.h"
#include "instance/object.h"
#include "gamebuild.h"
#include "value/array.h"
#include "value/builtin_table.h"
#include "value/builtin_vars.h"
#include "value/object.h"
#include "value/variables.h"
#include "vm/code_object.h"
#include "vm/error.h"
#include "vm/exec.h"
#include "vm/script.h"

class VMTest : public ::testing::Test {
 protected:
  std::vector<uint8_t> m_image;
  std::vector<CCode*> m_codes;
  std::string m_error;
  // Source texts and position tables by code index, as the debug-information file gives them.
  std::vector<const char*> m_sources;
  std::vector<const uint32_t*> m_records;

  void SetUp() override { BuiltinVarModules_Init(); }

  void TearDown() override {
    GC_StopThread();  // started by a load
    for (CCode* c : m_codes) delete c;
    m_codes.clear();
    Code_ClearSource();
    Script_Free();  // the scripts' names point into the image
    GameData_Reset();
    CInstance_FreeAll();
    ObjectTable_FreeAll();
    JS_ForgetStandardObjects();
    Pending_FreeAll();
    Object_FreeAll();
    GlobalObject = nullptr;
    GlobalScopeObject = nullptr;  // freed with the table; the next game's standard objects make a new one
    VariableNames_Free();
    BuiltinVar_Shutdown();
    VM_Shutdown();
    VM_SetDebugLoop(false);
    VM_SetStepBudget(0);
    g_GameHeader = GameHeaderValues();
    CurrentOwnerToken = 0;
    g_VMErrorQuiet = false;
    g_VMErrorSeen = false;
  }

  // Builds and loads a game; "" on success, else the builder's or loader's message.
  std::string Load(const std::string& source, uint32_t headerFlags = 2) {
    gamebuild::Output out;
    std::string error;
    std::string text = ".game name=t format=2 flags=" + std::to_string(headerFlags) + "\n" + source;
    text += ".room rm\n";
    if (!gamebuild::Build(text, "", gamebuild::Damage::None, &out, &error)) return error;
    m_image = out.game;
    InstallLoaderLinks();
    GameFile_SetNames(nullptr);
    try {
      if (!PrePassGameData(m_image.data(), (uint32_t)m_image.size()) || !ProcessChunks(m_image.data(), (uint32_t)m_image.size()))
        return GameFile_LastError();
    } catch (const KXVLLException& e) {  // a name that names nothing
      const char* message = VM_ErrorMessageOf(&e.Value());
      return message ? message : "";
    }
    CodeSource src;
    src.image = g_GameData.base;
    src.imageSize = g_GameData.size;
    src.chunk = g_GameData.codeTable - 4;
    src.chunkLength = 4 + 4 * g_GameData.codeCount;
    src.newLayout = g_GameData.newBytecode;
    src.sources = m_sources.empty() ? nullptr : m_sources.data();
    src.sourceCount = (int32_t)m_sources.size();
    src.debugRecords = m_records.empty() ? nullptr : m_records.data();
    src.debugRecordCount = (int32_t)m_records.size();
    Code_SetSource(src);
    for (uint32_t i = 0; i < g_GameData.codeCount; ++i) m_codes.push_back(new CCode(i, 0));
    int32_t globals = g_GameData.globalVariableCount > 0 ? g_GameData.globalVariableCount : 1;
    GlobalObject = KXObjectBase_Alloc((uint32_t)globals, VALUE_UNSET, OBJECT_KIND_PLAIN, false);
    return "";
  }

  CCode* Code(const std::string& name) {
    for (CCode* c : m_codes)
      if (c->m_name && (name == c->m_name || "vll_Script_" + name == c->m_name)) return c;
    ADD_FAILURE() << "no code " << name;
    return nullptr;
  }

  // Runs the code; answers the error text raised, "" when none.
  std::string Run(const std::string& name, CInstance* self = nullptr, CInstance* other = nullptr, RValue* result = nullptr,
                  int32_t argc = 0, RValue* args = nullptr) {
    CCode* code = Code(name);
    if (!code) return "<no code>";
    try {
      VM_Execute(code, self, other, result, nullptr, argc, args, 0, nullptr);
    } catch (const KXVLLException& e) {
      const char* text = VM_ErrorMessageOf(&e.Value());
      return text ? text : "<non-text>";
    }
    return "";
  }

  static int32_t Id(const char* name) { return VariableId_Lookup(name); }

  // The global's cell (null when the game has no such global).
  RValue* Global(const char* name) {
    int32_t id = Id(name);
    return id < 0 ? nullptr : KXObjectBase_GetCell(GlobalObject, id);
  }
  void SetGlobal(const char* name, const RValue& v) {
    RValue copy = v;
    GlobalVar_Set(Id(name), ARRAY_NO_INDEX, &copy);
  }
  double GlobalReal(const char* name) {
    RValue* v = Global(name);
    return v ? v->real : NAN;
  }
  std::string GlobalText(const char* name) {
    RValue* v = Global(name);
    const char* t = v ? RValue_Text(v) : nullptr;
    return t ? t : "<none>";
  }
  uint32_t GlobalKind(const char* name) {
    RValue* v = Global(name);
    return v ? RValue_Kind(v) : 0xDEAD;
  }

  // Loads each case's code as a script and runs it on both loops, each run after fresh();
  // what outcome() then gives (or the error raised) must be the case's expected text on both.
  template <typename Fresh, typename Outcome>
  void OnBothLoops(const std::vector<std::pair<std::string, std::string>>& cases, Fresh fresh, Outcome outcome) {
    std::string source;
    for (size_t i = 0; i < cases.size(); ++i) source += ".script c" + std::to_string(i) + "\n" + cases[i].first;
    ASSERT_EQ(Load(source), "");
    for (bool debugLoop : {false, true}) {
      VM_SetDebugLoop(debugLoop);
      for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].first + (debugLoop ? "(debug loop)" : "(pre-decoded loop)"));
        fresh();
        std::string error = Run("c" + std::to_string(i));
        EXPECT_EQ(error.empty() ? outcome() : error, cases[i].second);
      }
    }
    VM_SetDebugLoop(false);
  }
};

// One operand of a generated case: "d:1.5" (.d), "f:", "i:", "l:", "b:", "s:text" (.s), and
// value items "vd:", "vl:", "vs:" (converted from .d, .l, .s), "vg:name" (a global's value).
struct OperandSpec {
  std::string type;  // the declared stack type letter
  std::string code;  // the instructions that push it
};

inline OperandSpec Operand(const std::string& spec) {
  size_t colon = spec.find(':');
  std::string kind = spec.substr(0, colon), value = spec.substr(colon + 1);
  auto quoted = [](const std::string& s) {
    std::string q = "\"";
    for (char c : s) q += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
    return q + "\"";
  };
  if (kind == "s") return {"s", "push.s " + quoted(value) + "\n"};
  if (kind == "vs") return {"v", "push.s " + quoted(value) + "\nconv.s.v\n"};
  if (kind == "vd") return {"v", "push.d " + value + "\nconv.d.v\n"};
  if (kind == "vl") return {"v", "push.l " + value + "\nconv.l.v\n"};
  if (kind == "vb") return {"v", "push.b " + value + "\nconv.b.v\n"};
  if (kind == "vg") return {"v", "push.v global." + value + "\n"};
  return {kind, "push." + kind + " " + value + "\n"};
}
