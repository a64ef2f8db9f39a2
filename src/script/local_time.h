// Local time for "getLocalTime", "getLocalTime2" and "getWeek": the calendar fields of now or
// of a count of seconds since 1970 in the local time zone, and the weekday of a date.
// Under the fixed clock (scripted, repeatable runs) the zone is UTC and now is
// kFixedClockEpoch plus the engine clock's whole seconds, so a run reads the same times on any
// machine. Pure functions apart from reading the clock and the zone: any thread.
#pragma once

#include <cstdint>

namespace tsumugi::script {

struct LocalTime {
  int year = 0;   // four digits
  int month = 0;  // 1..12
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// 2000-01-01 00:00:00, the local time at the fixed clock's 0.
inline constexpr int64_t kFixedClockEpoch = 946684800;

LocalTime localTimeNow();
LocalTime localTimeOf(int64_t secondsSince1970);

// 0 (Sunday) .. 6 for a date of the proleptic Gregorian calendar; a month or day outside its
// range carries into the next (month 13 is January of the following year, day 0 the last day of
// the month before).
int weekdayOf(int year, int month, int day);

}  // namespace tsumugi::script
