// Sequence instances as scripts see them: the clamped head, the direction, the volume and the
// sequence assignment with its console lines, read and written through variable access.
#include "sequence/sequence_script.h"

#include <gtest/gtest.h>

#include <string>

#include "sequence/sequence_instance.h"
#include "sequence/sequence_manager.h"
#include "sequence_test_support.h"
#include "value/builtin_vars.h"
#include "value/conversions.h"
#include "value/value_test_support.h"
#include "value/variable_access.h"

namespace {

int32_t PropertyId(const char* name) {
  const int32_t builtin = BuiltinVar_Find(name);
  return builtin >= 0 ? builtin : VariableId_FindOrAdd(nullptr, name);
}

class SequenceInstanceProperties : public SequenceObjectTest {
 protected:
  void SetUp() override {
    SequenceObjectTest::SetUp();
    m_Sequence = SequenceManager_NewSequence();
    m_Sequence->length = 60.0f;
    m_Instance = SequenceInstance_New();
    m_Instance->sequence = m_Sequence->index;
    Store(GlobalObject, "inst", m_Instance);
  }

  double Read(const char* name) {
    RValue v;
    RValue_SetUnset(&v);
    Variable_GetById(m_Instance, PropertyId(name), ARRAY_NO_INDEX, &v, false, false);
    const double d = RValue_AsReal(&v);
    RValue_Release(&v);
    return d;
  }
  // What the write raised and printed.
  std::string Write(const char* name, RValue value, int32_t index = ARRAY_NO_INDEX) {
    testing::internal::CaptureStdout();
    std::string raised = RaisedMessage([&] { Variable_SetById(m_Instance, PropertyId(name), index, &value); });
    std::string printed = testing::internal::GetCapturedStdout();
    RValue_Release(&value);
    return raised + printed;
  }

  CSequence* m_Sequence = nullptr;
  CSequenceInstance* m_Instance = nullptr;
};

TEST_F(SequenceInstanceProperties, NumbersAreClampedOrKept) {
  struct Case {
    const char* name;
    double written, read;
  };
  const Case cases[] = {
      {"headPosition", 1000, 60}, {"headPosition", -3, 0},   {"headPosition", 12.5, 12.5},
      {"headDirection", -0.5, -1}, {"headDirection", 0, -1}, {"headDirection", 3, 1},
      {"volume", -1, 0},           {"volume", 0.5, 0.5},     {"speedScale", -2, -2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Write(c.name, Real(c.written)), "") << c.name << " " << c.written;
    EXPECT_DOUBLE_EQ(Read(c.name), c.read) << c.name << " " << c.written;
  }
  Write("headPosition", Real(1000));
  EXPECT_EQ(m_Instance->prevHeadPosition, 60.0f);
  EXPECT_EQ(Write("volume", Real(1), 0), "trying to index a property which is not an array");
  EXPECT_EQ(Write("paused", Real(1)), "Unable to set property") << "read-only";
}

TEST_F(SequenceInstanceProperties, SequenceAssignmentReportsOnTheConsole) {
  CSequence* other = SequenceManager_NewSequence();
  EXPECT_EQ(Write("sequence", Real(99)), "sequence property - specified sequence does not exist\n");
  EXPECT_EQ(m_Instance->sequence, m_Sequence->index);
  EXPECT_EQ(Write("sequence", Real(other->index)), "setting sequence ID 1!!!\n");
  EXPECT_EQ(m_Instance->sequence, other->index);
  RValue track;
  SequenceScript_SetObject(track, m_Instance);
  EXPECT_EQ(Write("sequence", track), "sequence property - specified object is not a sequence\n");
  EXPECT_EQ(m_Instance->sequence, other->index);
  EXPECT_EQ(Write("sequence", Real(0), 2), "trying to index a property which is not an array");
}

}  // namespace
