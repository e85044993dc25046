/*
 * Checks the path from a double to decimal text in its parts: NumberText_Generate gives the digits
 * and a decimal position, NumberText_Format lays out digits it is handed, and NumberToText does
 * the whole conversion. The Text helper turns a null result into a marker string, so a refused
 * buffer size is compared like any other outcome.
 */
#include "value/number_text.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>

namespace number_text_test {

namespace {

std::string Text(double v, int ndigits = 0, uint32_t size = 64) {
  char buffer[1200];
  char* end = NumberToText(buffer, &v, ndigits, size);
  return end ? std::string(buffer, end) : "<null>";
}

TEST(NumberText, Examples) {
  struct {
    double v;
    const char* text;
  } cases[] = {
      {100, "100"},         {0.1, "0.1"},          {1.5, "1.5"},   {-2.25, "-2.25"},
      {0.000001, "0.000001"}, {0.0000001, "1e-7"}, {1e21, "1e+21"}, {1.5e21, "1500000000000000000000"},
      {1e300, "1e+300"},    {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {9007199254740992.0, "9007199254740992"}, {0.1 + 0.2, "0.30000000000000004"},
      {-0.0, "-0"},         {0.0, "0"},            {INFINITY, "Infinity"}, {-INFINITY, "-Infinity"},
      {-NAN, "NaN"},        {1.2345e-7, "1.2345e-7"},
  };
  // The number of zeros to append decides the layout: 1e21 is one digit plus 21 zeros and gets an
  // exponent, while 1.5e21 is two digits plus 20 zeros and is written out.
  for (auto& c : cases) EXPECT_EQ(Text(c.v), c.text) << c.text;
  EXPECT_EQ(Text(123456.789, 4), "123500");
  EXPECT_EQ(Text(2.5, 1), "2");   // an exact half rounds to even
  EXPECT_EQ(Text(3.5, 1), "4");
}

TEST(NumberText, LayoutBoundaries) {
  const char digits[] = "12345678901234567";
  char buffer[64];
  ASSERT_NE(NumberText_Format(buffer, digits, digits + 17, 37, false, sizeof buffer), nullptr);
  EXPECT_EQ(std::string(buffer), std::string(digits) + std::string(20, '0'));
  ASSERT_NE(NumberText_Format(buffer, digits, digits + 17, 38, false, sizeof buffer), nullptr);
  EXPECT_STREQ(buffer, "1.2345678901234567e+37");
  // The size check asks for the digit count plus 6, here 23 bytes, although this text and its
  // terminator take only 19.
  EXPECT_EQ(NumberText_Format(buffer, digits, digits + 17, 1, false, 17 + 5), nullptr);
  EXPECT_NE(NumberText_Format(buffer, digits, digits + 17, 1, false, 17 + 6), nullptr);
  EXPECT_EQ(Text(1.0, 0, 9), "<null>");
  // every finite double fits 40 bytes in shortest mode
  EXPECT_NE(Text(-1.2345678901234567e-300, 0, 40), "<null>");
}

TEST(NumberText, ShortestDigitsAgreeWithPythonRepr) {
  std::ifstream in(RUNNER_SOURCE_DIR "/tests/value/data/number_text_cases.txt");
  ASSERT_TRUE(in) << "missing the generated cases";
  std::string hex, expectDigits;
  int expectN, count = 0;
  while (in >> hex >> expectDigits >> expectN) {
    uint64_t bits = std::stoull(hex, nullptr, 16);
    double v;
    memcpy(&v, &bits, 8);
    char digits[32];
    int32_t n;
    int32_t k = NumberText_Generate(v, 0, digits, &n);
    ASSERT_EQ(std::string(digits, k), expectDigits) << hex;
    ASSERT_EQ(n, expectN) << hex;
    // and the laid-out text reads back as the same double
    std::string text = Text(v);
    ASSERT_EQ(strtod(text.c_str(), nullptr), v) << text;
    ++count;
  }
  // The loop also ends at a line it cannot parse, so the count keeps a truncated or malformed file
  // from passing.
  EXPECT_GE(count, 4000);
}

}  // namespace

}  // namespace number_text_test
