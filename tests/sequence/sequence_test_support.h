// Shared set-up of the sequence object tests: a collector world with the global object and
// the root container; the sequence module's tables and counters reset after each test.
#pragma once

#include "sequence/sequence.h"
#include "value/gc_test_support.h"

class SequenceObjectTest : public GCTestBase {
 protected:
  void SetUp() override {
    Sequences_Shutdown();
    StartWorld(WithCollectorThread());
  }
  virtual bool WithCollectorThread() { return false; }
  void TearDown() override {
    GCTestBase::TearDown();
    Sequences_Shutdown();
  }
};
