/*
 * Turns seconds since 1970 into calendar fields and gives the weekday of a date. localTimeNow and
 * localTimeOf both check the fixed clock, so under it "now" and the zone both come from the engine
 * clock and UTC. weekdayOf is plain arithmetic that reads no clock.
 */
#include "script/local_time.h"

#include <ctime>

#include "platform/clock.h"

namespace tsumugi::script {

LocalTime localTimeOf(int64_t secondsSince1970) {
  std::time_t t = static_cast<std::time_t>(secondsSince1970);
  std::tm fields{};
  const bool fixed = platform::fixedClockActive();
  // Both calls return null when the time cannot be broken into fields; the result is then
  // 1970-01-01 00:00:00.
  if ((fixed ? gmtime_r(&t, &fields) : localtime_r(&t, &fields)) == nullptr) {
    return LocalTime{1970, 1, 1, 0, 0, 0};
  }
  return LocalTime{fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday,
                   fields.tm_hour,        fields.tm_min,     fields.tm_sec};
}

LocalTime localTimeNow() {
  if (platform::fixedClockActive()) {
    // The engine clock counts milliseconds and only whole seconds count: 61500 gives 2000-01-01
    // 00:01:01.
    return localTimeOf(kFixedClockEpoch + platform::timeGetTime() / 1000);
  }
  return localTimeOf(static_cast<int64_t>(std::time(nullptr)));
}

int weekdayOf(int year, int month, int day) {
  // Days from the civil date (month carried into the year first), then 1970-01-01 = Thursday.
  int64_t y = year;
  int64_t m = static_cast<int64_t>(month) - 1;
  // Carries months outside 1..12 into the year: month 13 becomes January of the next year, and
  // month 0 becomes December of the year before.
  y += m >= 0 ? m / 12 : (m - 11) / 12;
  m = ((m % 12) + 12) % 12 + 1;
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t days = era * 146097 + doe - 719468 + (static_cast<int64_t>(day) - 1);
  // Day 0 is 1970-01-01, a Thursday, hence the +4; the second modulo brings negative day counts
  // into 0..6.
  return static_cast<int>((((days + 4) % 7) + 7) % 7);
}

}  // namespace tsumugi::script
