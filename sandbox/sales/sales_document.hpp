#pragma once
// The printed form of an issued sale document on A4 or A5 paper: issuer and the boxed RUC,
// title and number, the customer, the items (over as many pages as they take), the totals, the
// amount in words, the instalments of a credit sale and SUNAT's QR.
#include <expected>
#include <string>

#include "sandbox/sales/sales_ticket.hpp"

namespace qm::sandbox::sales {

// A5 is the A4 layout on the smaller sheet, its text a little smaller.
enum class PaperSize { A4, A5 };

// The PDF bytes, or why they could not be made.
std::expected<std::string, std::string> renderSaleDocumentPdf(const SaleTicket& document, PaperSize paper);

}  // namespace qm::sandbox::sales
