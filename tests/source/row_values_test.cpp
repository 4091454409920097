#include "source/row_values.h"

#include <gtest/gtest.h>

#include <tuple>

namespace lumbrel {
namespace {

struct DateCase {
  double jet;
  DateTimeParts want;
};

auto fields(const DateTimeParts& p) {
  return std::tuple(p.year, p.month, p.day, p.hour, p.minute, p.second, p.millisecond);
}

// Day numbers from the calendar (days between the date and 1899-12-30), not from this code.
TEST(JetDateParts, DayNumbersAndTimesOfDay) {
  const DateCase cases[] = {
      {0.0, {1899, 12, 30, 0, 0, 0, 0}},
      {2.0, {1900, 1, 1, 0, 0, 0, 0}},
      {0.5, {1899, 12, 30, 12, 0, 0, 0}},
      // Before day 0 the fraction still counts forward from that day's midnight.
      {-1.25, {1899, 12, 29, 6, 0, 0, 0}},
      {-0.5, {1899, 12, 30, 12, 0, 0, 0}},
      {-657434.0, {100, 1, 1, 0, 0, 0, 0}},
      {-463126.0, {632, 1, 1, 0, 0, 0, 0}},
      {-53689.0, {1752, 12, 31, 0, 0, 0, 0}},
      {-53688.0, {1753, 1, 1, 0, 0, 0, 0}},
      {2958465.0 + 86399.0 / 86400.0, {9999, 12, 31, 23, 59, 59, 0}},
      {36526.0 + 0.25 / 86400.0, {2000, 1, 1, 0, 0, 0, 250}},
      // A time a hair before midnight rounds to the next day, also before day 0.
      {1.0 - 1e-10, {1899, 12, 31, 0, 0, 0, 0}},
      {-2.0 - (1.0 - 1e-10), {1899, 12, 29, 0, 0, 0, 0}},
  };
  for (const DateCase& c : cases) {
    EXPECT_EQ(fields(jetDateParts(c.jet)), fields(c.want)) << "jet day " << c.jet;
  }
}

TEST(JetDateParts, FirstDayOfDatetimeIsNotEarly) {
  EXPECT_TRUE(before1753(jetDateParts(-53689.0)));
  EXPECT_TRUE(before1753(jetDateParts(-463126.0)));
  EXPECT_FALSE(before1753(jetDateParts(-53688.0)));
  EXPECT_FALSE(before1753(jetDateParts(0.0)));
}

}  // namespace
}  // namespace lumbrel
