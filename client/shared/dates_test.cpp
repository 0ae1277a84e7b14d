/*
 * Checks date parsing strictness, zero-padded formatting, month lengths, day and month arithmetic,
 * epoch day counts, ordering and the Lima clock. The tests that read the real clock take readings
 * before and after the call under test, so a change of hour or day between calls still passes.
 */
#include "client/shared/dates.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace qm {
namespace {

TEST(Dates, ParsesOnlyRealDaysWrittenInFull) {
  struct Case {
    const char* text;
    std::optional<Date> expected;
  };
  // The rejected cases cover impossible days, leap rules, short fields, wrong separators, a year
  // below 1 and trailing text.
  const Case cases[] = {
      {"2025-05-01", Date{2025, 5, 1}},
      {"2024-02-29", Date{2024, 2, 29}},  // leap year
      {"2000-02-29", Date{2000, 2, 29}},  // every 400 years
      {"2025-12-31", Date{2025, 12, 31}},
      {"2025-02-29", std::nullopt},  // not a leap year
      {"1900-02-29", std::nullopt},  // a century is not, unless by 400
      {"2025-04-31", std::nullopt},
      {"2025-02-30", std::nullopt},
      {"2025-13-01", std::nullopt},
      {"2025-00-10", std::nullopt},
      {"2025-01-00", std::nullopt},
      {"0000-00-00", std::nullopt},
      {"0000-01-01", std::nullopt},
      {"2025-5-01", std::nullopt},
      {"2025/05/01", std::nullopt},
      {"2025-05-0x", std::nullopt},
      {"-025-05-01", std::nullopt},
      {"2025-05-01 10:00:00", std::nullopt},  // trailing text: see leadingDate
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    // SCOPED_TRACE prefixes any failure inside the loop with the input text.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseDate(c.text), c.expected);
  }
}

TEST(Dates, ReadsTheDateADateTimeStartsWith) {
  EXPECT_EQ(leadingDate("2025-05-01 10:00:00"), (Date{2025, 5, 1}));
  // A "T" separator and a zone suffix after the tenth character are ignored.
  EXPECT_EQ(leadingDate("2025-05-01T23:59:59-05:00"), (Date{2025, 5, 1}));
  EXPECT_EQ(leadingDate("2025-05-01"), (Date{2025, 5, 1}));
  EXPECT_EQ(leadingDate("2025-02-30 10:00"), std::nullopt);
  // Fewer than ten characters can never hold a date.
  EXPECT_EQ(leadingDate("2025-05"), std::nullopt);
}

TEST(Dates, FormatsWithLeadingZeros) {
  EXPECT_EQ(formatDate({2025, 5, 1}), "2025-05-01");
  // A year below 1000 is padded to four digits.
  EXPECT_EQ(formatDate({987, 12, 31}), "0987-12-31");
  EXPECT_EQ(formatDateTime({{2025, 1, 2}, 3, 4, 5}), "2025-01-02 03:04:05");
  EXPECT_EQ(dayMonthYear({2025, 1, 2}), "02/01/2025");
}

TEST(Dates, MonthLengths) {
  EXPECT_EQ(daysInMonth(2025, 2), 28);
  EXPECT_EQ(daysInMonth(2024, 2), 29);
  EXPECT_EQ(daysInMonth(2100, 2), 28);
  EXPECT_EQ(daysInMonth(2000, 2), 29);
  EXPECT_EQ(daysInMonth(2025, 4), 30);
  EXPECT_EQ(daysInMonth(2025, 12), 31);
}

TEST(Dates, AddsDaysAcrossMonthsAndYears) {
  struct Case {
    Date from;
    int days;
    Date expected;
  };
  // The cases cross month, year and leap-day boundaries in both directions. 365 days from
  // 2024-01-01 stops on 2024-12-31 because 2024 has 366 days.
  const Case cases[] = {
      {{2025, 1, 31}, 1, {2025, 2, 1}},    {{2025, 2, 28}, 1, {2025, 3, 1}},   {{2024, 2, 28}, 1, {2024, 2, 29}},
      {{2025, 12, 31}, 1, {2026, 1, 1}},   {{2026, 1, 1}, -1, {2025, 12, 31}}, {{2025, 3, 2}, -7, {2025, 2, 23}},
      {{2024, 3, 1}, -1, {2024, 2, 29}},   {{2025, 5, 1}, 0, {2025, 5, 1}},    {{2025, 1, 1}, 365, {2026, 1, 1}},
      {{2024, 1, 1}, 365, {2024, 12, 31}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(formatDate(c.from) + " + " + std::to_string(c.days));
    EXPECT_EQ(addDays(c.from, c.days), c.expected);
    // daysBetween must undo addDays for every case.
    EXPECT_EQ(daysBetween(c.from, c.expected), c.days);
  }
}

TEST(Dates, AddsMonthsClampedToTheMonthsEnd) {
  struct Case {
    Date from;
    int months;
    Date expected;
  };
  // The cases cover clamping to 28, 29 and 30 days and crossing a year in both directions. For
  // 2025-01-10 minus 13 months, index 24287 gives 2023-12.
  const Case cases[] = {
      {{2025, 1, 31}, 1, {2025, 2, 28}},   {{2024, 1, 31}, 1, {2024, 2, 29}},    {{2025, 3, 31}, 1, {2025, 4, 30}},
      {{2025, 1, 15}, 1, {2025, 2, 15}},   {{2025, 11, 30}, 2, {2026, 1, 30}},   {{2025, 12, 31}, 1, {2026, 1, 31}},
      {{2025, 1, 31}, -2, {2024, 11, 30}}, {{2025, 3, 31}, -1, {2025, 2, 28}},   {{2024, 2, 29}, 12, {2025, 2, 28}},
      {{2025, 6, 10}, 0, {2025, 6, 10}},   {{2025, 1, 10}, -13, {2023, 12, 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(formatDate(c.from) + " + " + std::to_string(c.months) + " months");
    EXPECT_EQ(addMonths(c.from, c.months), c.expected);
  }
}

TEST(Dates, CountsDaysFromTheEpochBothWays) {
  EXPECT_EQ(daysSinceEpoch({1970, 1, 1}), 0);
  EXPECT_EQ(daysSinceEpoch({1969, 12, 31}), -1);
  // 1970 to 1999 is 30 years with 7 leap days, so 10957 days. Adding January (31) and February
  // 2000 (29) gives 11017.
  EXPECT_EQ(daysSinceEpoch({2000, 3, 1}), 11017);
  for (Date d : {Date{1969, 12, 31}, Date{2000, 2, 29}, Date{2025, 12, 31}})
    EXPECT_EQ(dateFromDays(daysSinceEpoch(d)), d);
}

TEST(Dates, OrdersByTime) {
  EXPECT_LT((Date{2024, 12, 31}), (Date{2025, 1, 1}));
  EXPECT_LT((Date{2025, 1, 31}), (Date{2025, 2, 1}));
  // DateTime compares the date first, so the last second of a day sorts before midnight of the
  // next.
  EXPECT_LT((DateTime{{2025, 1, 1}, 23, 59, 59}), (DateTime{{2025, 1, 2}, 0, 0, 0}));
}

TEST(Dates, LimaIsFiveHoursBehindUtcAllYear) {
  using namespace std::chrono;
  struct Case {
    sys_days day;
    seconds time;
    DateTime expected;
  };
  // The cases show times before 05:00 UTC landing on the previous Lima day, including across a
  // year end and onto a leap day.
  const Case cases[] = {
      {2025y / 5 / 1, 15h + 30min + 5s, {{2025, 5, 1}, 10, 30, 5}},
      {2025y / 1 / 15, 12h, {{2025, 1, 15}, 7, 0, 0}},  // southern summer: still −5
      {2025y / 5 / 1, 4h + 59min, {{2025, 4, 30}, 23, 59, 0}},
      {2026y / 1 / 1, 2h, {{2025, 12, 31}, 21, 0, 0}},
      {2024y / 3 / 1, 1h, {{2024, 2, 29}, 20, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(formatDateTime(c.expected));
    // The added 999 ms must be truncated, not rounded up to the next second.
    EXPECT_EQ(limaTimeOf(c.day + c.time + 999ms), c.expected);  // fractions are cut off
  }
}

TEST(Dates, IsoUtcNowIsFiveHoursAheadOfLima) {
  // Counting hours since the epoch lets an hour comparison cross midnight.
  auto hours = [](const Date& d, int hour) { return daysSinceEpoch(d) * 24 + hour; };
  auto before = nowInLima();
  auto utc = isoUtcNow();
  auto after = nowInLima();
  ASSERT_TRUE(std::regex_match(utc, std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)"))) << utc;
  auto date = parseDate(utc.substr(0, 10));
  ASSERT_TRUE(date);
  // Lima is five hours behind UTC, so five hours are taken off the UTC hour count.
  auto lima = hours(*date, std::stoi(utc.substr(11, 2))) - 5;
  // Accepting either reading tolerates the hour changing between the three clock calls.
  EXPECT_TRUE(lima == hours(before.date, before.hour) || lima == hours(after.date, after.hour)) << utc;
}

TEST(Dates, TodayInLimaIsTheDateOfNowInLima) {
  auto before = nowInLima();
  auto today = todayInLima();
  auto after = nowInLima();
  EXPECT_TRUE(today == before.date || today == after.date);
  // Both readings come from the real clock and are compared with DateTime's ordering.
  EXPECT_LE(before, after);
}

}  // namespace
}  // namespace qm
