#pragma once
// The issue date a sale may carry: not in the future, at most 5 days back for a boleta and 3
// for any other document, and never before the last document of its series. Checked when the
// date is chosen and again when the sale is issued.
#include <expected>
#include <string>
#include <string_view>

namespace qm::sales {

// Dates are "YYYY-MM-DD"; `lastDate` may be empty or carry a time after the date. An
// unreadable date is refused with "Fecha de emisión no válida.".
std::expected<void, std::string> checkIssueDate(std::string_view date, std::string_view today, std::string_view docType,
                                                std::string_view lastDate);

}  // namespace qm::sales
