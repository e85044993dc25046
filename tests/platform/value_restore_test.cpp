// The value-restore guard: the saved value comes back on a normal exit, on an exception and
// through nested guards, whether or not the guard gave the variable a value for its scope.
#include "platform/value_restore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

namespace {

int32_t s_Level = 7;

TEST(ValueRestore, PutsTheValueBackHoweverTheScopeEnds) {
  const struct {
    const char* how;
    bool setsValue;
    bool throws;
  } cases[] = {
      {"saved only, normal exit", false, false},
      {"saved only, exception", false, true},
      {"given a value, normal exit", true, false},
      {"given a value, exception", true, true},
  };
  for (const auto& c : cases) {
    try {
      if (c.setsValue) {
        ValueRestore level(s_Level, 3);
        EXPECT_EQ(s_Level, 3) << c.how;
        {
          ValueRestore inner(s_Level, 4);
          EXPECT_EQ(s_Level, 4) << c.how;
        }
        EXPECT_EQ(s_Level, 3) << c.how;
        if (c.throws) throw std::runtime_error("leaves");
      } else {
        ValueRestore level(s_Level);
        s_Level = 9;
        if (c.throws) throw std::runtime_error("leaves");
      }
    } catch (const std::runtime_error&) {
      EXPECT_TRUE(c.throws) << c.how;
    }
    EXPECT_EQ(s_Level, 7) << c.how;
  }
}

TEST(ValueRestore, RestoresAWholeRecord) {
  struct Record {
    int32_t a = 1;
    double b = 2;
  } record;
  {
    ValueRestore keep(record);
    record.a = 5, record.b = 6;
  }
  EXPECT_EQ(record.a, 1);
  EXPECT_EQ(record.b, 2);
}

}  // namespace
