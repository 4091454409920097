#include "source/row_values.h"

#include <cmath>

namespace lumbrel {
namespace {

constexpr std::int64_t kMillisecondsPerDay = 86'400'000;
// 1899-12-30 counted in days from 1970-01-01.
constexpr std::int64_t kJetEpochFromUnix = -25'569;

// The civil date of a day counted from 1970-01-01 (Howard Hinnant's days_from_civil inverted).
void civilFromDays(std::int64_t z, DateTimeParts& out) {
  z += 719'468;
  const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
  const std::int64_t doe = z - era * 146'097;
  const std::int64_t yoe = (doe - doe / 1'460 + doe / 36'524 - doe / 146'096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  out.year = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
  out.month = static_cast<int>(m);
  out.day = static_cast<int>(d);
}

}  // namespace

DateTimeParts jetDateParts(double jet_date) {
  double whole_days = std::trunc(jet_date);
  double fraction = std::fabs(jet_date - whole_days);
  auto ms =
      static_cast<std::int64_t>(std::llround(fraction * static_cast<double>(kMillisecondsPerDay)));
  auto days = static_cast<std::int64_t>(whole_days);
  if (ms >= kMillisecondsPerDay) {
    // Rounded up to the next midnight, which is the next day whatever the sign.
    ms -= kMillisecondsPerDay;
    days += 1;
  }
  DateTimeParts out;
  civilFromDays(days + kJetEpochFromUnix, out);
  out.hour = static_cast<int>(ms / 3'600'000);
  out.minute = static_cast<int>(ms / 60'000 % 60);
  out.second = static_cast<int>(ms / 1'000 % 60);
  out.millisecond = static_cast<int>(ms % 1'000);
  return out;
}

bool before1753(const DateTimeParts& moment) {
  return moment.year < 1753;
}

}  // namespace lumbrel
