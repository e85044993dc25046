// A recording assertion hook for the engine's tests, installed for the guard's lifetime.
#pragma once

#include <string>
#include <vector>

#include "physics/engine/settings.h"

// Collects the engine's assertion checks, passed and failed alike, by putting a static function in
// the engine's handler pointer while a guard object lives.
struct RecordedCheck {
  bool ok;
  std::wstring text;
  bool operator==(const RecordedCheck& o) const { return ok == o.ok && text == o.text; }
};

class AssertRecorder {
 public:
  // The list is static because the handler is a plain function without an object. A nested guard
  // therefore empties the outer one's records, though its destructor puts the outer handler back.
  AssertRecorder() : m_previous(PhysicsEngine::b2_assertHandler) {
    s_checks.clear();
    PhysicsEngine::b2_assertHandler = Record;
  }
  ~AssertRecorder() { PhysicsEngine::b2_assertHandler = m_previous; }
  AssertRecorder(const AssertRecorder&) = delete;
  AssertRecorder& operator=(const AssertRecorder&) = delete;

  const std::vector<RecordedCheck>& Checks() const { return s_checks; }
  int Failures() const {
    int n = 0;
    for (const RecordedCheck& c : s_checks) n += c.ok ? 0 : 1;
    return n;
  }
  void Clear() { s_checks.clear(); }

 private:
  static void Record(bool ok, const wchar_t* text) { s_checks.push_back({ok, text}); }
  static inline std::vector<RecordedCheck> s_checks;
  PhysicsEngine::b2AssertHandler m_previous;
};
