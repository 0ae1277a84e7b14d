/*
 * Calendar arithmetic on plain Date values through std::chrono. sysDays turns a Date into a day
 * count, arithmetic runs on those counts, and dateOf turns the result back into a Date. Parsing
 * checks fixed separator positions and digits, then validates the day with daysInMonth. The clock
 * functions add a fixed hour offset to a UTC instant before splitting it into date and time of
 * day, which is how a Lima time differs from a UTC one.
 */
#include "client/shared/dates.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace qm {

namespace {

// Lima's offset from UTC, the same all year.
constexpr std::chrono::hours kLimaOffset{-5};

// No validation happens here; the Date is expected to name a real day.
std::chrono::sys_days sysDays(const Date& d) {
  using namespace std::chrono;
  return sys_days{year{d.year} / month{static_cast<unsigned>(d.month)} / day{static_cast<unsigned>(d.day)}};
}

Date dateOf(const std::chrono::year_month_day& ymd) {
  return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

// The number written by `count` digits at `at`; -1 when any of them is no digit.
int digitsAt(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::optional<Date> leadingDate(std::string_view text) {
  // Requiring size 10 up front makes reads up to index 9 stay inside the text.
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2), day = digitsAt(text, 8, 2);
  // year < 1 rejects "0000", and "-025" already failed in digitsAt with -1. Four digits cap the
  // year at 9999.
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return std::nullopt;
  return Date{year, month, day};
}

std::optional<Date> parseDate(std::string_view text) {
  // The exact length is what rejects trailing text that leadingDate would accept.
  if (text.size() != 10) return std::nullopt;
  return leadingDate(text);
}

std::string formatDate(const Date& d) {
  return fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day);
}

std::string formatDateTime(const DateTime& t) {
  return fmt::format("{} {:02}:{:02}:{:02}", formatDate(t.date), t.hour, t.minute, t.second);
}

std::string dayMonthYear(const Date& d) {
  return fmt::format("{:02}/{:02}/{:04}", d.day, d.month, d.year);
}

bool isLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // month must be 1 to 12, because the table is indexed with month - 1.
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

Date addDays(const Date& d, int days) {
  return dateOf(std::chrono::year_month_day{sysDays(d) + std::chrono::days{days}});
}

Date addMonths(const Date& d, int months) {
  // For 2025-01-31 minus 2 months, index = 24300 + 0 - 2 = 24298, which gives year 2024 and month
  // 11. The day becomes min(31, 30), so the result is 2024-11-30.
  int index = d.year * 12 + (d.month - 1) + months;  // months since year 0
  // For negative indexes this rounds down rather than toward zero: index -1 gives year -1 and
  // month 12.
  int year = index >= 0 ? index / 12 : (index - 11) / 12;
  int month = index - year * 12 + 1;
  return {year, month, std::min(d.day, daysInMonth(year, month))};
}

int daysBetween(const Date& from, const Date& to) {
  return static_cast<int>((sysDays(to) - sysDays(from)).count());
}

std::int64_t daysSinceEpoch(const Date& d) {
  return sysDays(d).time_since_epoch().count();
}

Date dateFromDays(std::int64_t days) {
  return dateOf(std::chrono::year_month_day{std::chrono::sys_days{std::chrono::days{days}}});
}

namespace {

// The date and time of an instant on the clock `offset` from UTC.
DateTime timeOf(std::chrono::system_clock::time_point instant, std::chrono::hours offset) {
  using namespace std::chrono;
  // Flooring after the shift cuts off fractions. 2025-05-01 04:59 UTC plus -5 hours lands on
  // 2025-04-30 23:59.
  auto local = floor<seconds>(instant + offset);
  auto day = floor<days>(local);
  // The time since local midnight is split into hours, minutes and seconds.
  hh_mm_ss clock{local - day};
  return {dateOf(year_month_day{day}), static_cast<int>(clock.hours().count()),
          static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count())};
}

}  // namespace

DateTime limaTimeOf(std::chrono::system_clock::time_point instant) {
  return timeOf(instant, kLimaOffset);
}

Date todayInLima() {
  return nowInLima().date;
}

DateTime nowInLima() {
  return limaTimeOf(std::chrono::system_clock::now());
}

std::string isoUtcNow() {
  // A zero offset gives the UTC date and time.
  auto t = timeOf(std::chrono::system_clock::now(), std::chrono::hours{0});
  return fmt::format("{}T{:02}:{:02}:{:02}Z", formatDate(t.date), t.hour, t.minute, t.second);
}

}  // namespace qm
