/*
 * Checks checkIssueDate against a fixed today of 2026-12-14. It covers how far back a date may go
 * for each document type, the refusal of a date before the series' last sale, and the refusal of
 * invalid dates with their exact messages. The second test counts the window across month, year
 * and leap-day ends.
 */
#include "client/sales/issue_date.hpp"

#include <gtest/gtest.h>

namespace qm::sales {
namespace {

TEST(IssueDate, WindowDependsOnTheDocumentAndTheSeries) {
  struct Case {
    const char* date;
    const char* type;
    const char* lastDate;
    const char* refusal;  // "" when accepted
  };
  const Case cases[] = {
      {"2026-12-14", "B", "", ""},
      {"2026-12-15", "B", "", "No se puede emitir con fecha futura."},
      {"2026-12-09", "B", "", ""},  // five days back: a boleta may
      {"2026-12-08", "B", "", "Solo se permite emitir hasta 5 días antes de hoy para boletas."},
      {"2026-12-11", "F", "", ""},
      {"2026-12-10", "F", "", "Solo se permite emitir hasta 3 días antes de hoy para facturas."},
      {"2026-12-10", "N", "", "Solo se permite emitir hasta 3 días antes de hoy para facturas."},
      {"2026-12-12", "B", "2026-12-13 10:15:00",
       "No se puede emitir con fecha anterior a la última venta generada en esta serie (2026-12-13)."},
      {"2026-12-13", "B", "2026-12-13", ""},
      {"2026-02-30", "B", "", "Fecha de emisión no válida."},
      {"", "B", "", "Fecha de emisión no válida."},
  };
  for (const auto& c : cases) {
    auto got = checkIssueDate(c.date, "2026-12-14", c.type, c.lastDate);
    // An empty refusal means the date must be accepted. Otherwise an acceptance shows as
    // "aceptada", so it fails the comparison instead of reading error() from a value. The streamed
    // got.error() is evaluated only when the expectation fails.
    if (std::string(c.refusal).empty())
      EXPECT_TRUE(got.has_value()) << c.date << " " << c.type << ": " << got.error();
    else
      EXPECT_EQ(got ? std::string("aceptada") : got.error(), c.refusal) << c.date << " " << c.type;
  }
}

TEST(IssueDate, CountsAcrossMonthAndYearEnds) {
  EXPECT_TRUE(checkIssueDate("2026-12-27", "2027-01-01", "B", "").has_value());
  EXPECT_FALSE(checkIssueDate("2026-12-26", "2027-01-01", "B", "").has_value());
  // 2028 has a 29 February, so three days before 1 March reaches 27 February.
  EXPECT_TRUE(checkIssueDate("2028-02-27", "2028-03-01", "F", "").has_value());  // leap year: 3 days
}

}  // namespace
}  // namespace qm::sales
