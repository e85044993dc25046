/*
 * Holds one failure text in static storage between the engine's hook, which formats it and sets a
 * pending flag, and the raise, which hands it to VM_ErrorText.
 */
#include "physics/physics_assert.h"

#include <cstdio>

#include "physics/engine/settings.h"
#include "value/error.h"

namespace {

constexpr int kContextSize = 512;
constexpr int kMessageSize = 1024;

struct AssertState {
  bool installed = false;
  bool pending = false;
  char context[kContextSize] = {};  // emptied by the installation, written by nothing else
  char message[kMessageSize] = {};
};
AssertState s_Assert;

}  // namespace

void PhysicsAssert_InstallHandler() {
  s_Assert.installed = true;
  s_Assert.context[0] = '\0';
  PhysicsEngine::b2_assertHandler = PhysicsAssert_Report;
}

void PhysicsAssert_Report(bool ok, const wchar_t* text) {
  if (ok || s_Assert.pending) return;
  snprintf(s_Assert.message, sizeof s_Assert.message, "%ls %s", text ? text : L"", s_Assert.context);
  s_Assert.pending = true;
}

void PhysicsAssert_RaisePending() {
  if (!s_Assert.pending) return;
  // Lowered before the raise, so the flag is down even if VM_ErrorText does not return here.
  s_Assert.pending = false;
  VM_ErrorText(s_Assert.message);
}
