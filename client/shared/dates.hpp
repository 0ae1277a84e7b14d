#pragma once
// Calendar dates and the branch's clock. Peru keeps UTC−5 all year (no daylight saving), so
// "now in Lima" is the UTC instant moved back five hours; this is the only place that does it.
#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

// A day of the (proleptic Gregorian) calendar, with no time zone. Ordered by time.
struct Date {
  int year = 1970, month = 1, day = 1;
  friend auto operator<=>(const Date&, const Date&) = default;
};

// A date and a time of day on the same local clock.
struct DateTime {
  Date date;
  int hour = 0, minute = 0, second = 0;
  friend auto operator<=>(const DateTime&, const DateTime&) = default;
};

// Exactly "YYYY-MM-DD", a real day of the years 1 to 9999; nothing otherwise ("2025-02-30",
// "2025-2-3", "0000-00-00", trailing text).
std::optional<Date> parseDate(std::string_view text);
// The date a text starts with: "YYYY-MM-DD" followed by anything ("2025-05-01 10:00:00" is
// 2025-05-01); the same rules as parseDate for the first ten characters.
std::optional<Date> leadingDate(std::string_view text);
std::string formatDate(const Date& d);          // "YYYY-MM-DD"
std::string formatDateTime(const DateTime& t);  // "YYYY-MM-DD HH:MM:SS"
std::string dayMonthYear(const Date& d);        // "15/01/2025", as the screens show a date

bool isLeapYear(int year);
int daysInMonth(int year, int month);  // month 1..12

Date addDays(const Date& d, int days);
// The same day `months` later (or earlier), clamped to the end of a shorter month:
// 31 Jan + 1 month = 28 Feb (29 in a leap year).
Date addMonths(const Date& d, int months);
// Days from `from` to `to` (negative when `to` is earlier).
int daysBetween(const Date& from, const Date& to);
// Days since 1970-01-01 (negative before), and back.
std::int64_t daysSinceEpoch(const Date& d);
Date dateFromDays(std::int64_t days);

// The Lima date and time of an instant (seconds and below are cut off, not rounded).
DateTime limaTimeOf(std::chrono::system_clock::time_point instant);
Date todayInLima();
DateTime nowInLima();
// Now in UTC as the service's timestamps carry it: "2025-01-15T16:05:00Z".
std::string isoUtcNow();

}  // namespace qm
