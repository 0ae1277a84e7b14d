#pragma once
// The printer settings screen's test ticket: one 80 × 90 mm page, drawn here.
#include <expected>
#include <string>
#include <string_view>

namespace qm::printing {

inline constexpr std::string_view kProductWebAddress = "www.quillmar.pe";

// `branchId` empty prints "-"; `when` is the local date and time as "dd/mm/aaaa, hh:mm:ss".
std::expected<std::string, std::string> renderTestTicketPdf(std::string_view branchId, std::string_view when);
// Now, in the shop's local time, as the ticket shows it.
std::string localDateTimeText();

}  // namespace qm::printing
