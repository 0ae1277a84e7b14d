#pragma once
// The files SUNAT's exchange leaves behind for an electronic sale document: the signed XML sent
// and the receipt (CDR) that came back. The sandbox sends nothing anywhere, so both are stand-ins
// shaped as the real ones, made from the issued document.
#include <expected>
#include <string>
#include <string_view>

#include "sandbox/sales/sales_ticket.hpp"

namespace qm::sandbox::sales {

// The name every file of the document starts with: "<RUC>-<type code>-<series>-<number>", as in
// "20999123458-01-F001-00000001"; a nota de venta "NV-N001-00000001".
std::string documentFileStem(const SaleTicket& document);

// `text` fit for an XML text node or attribute value: & < > " ' as entities; control characters
// XML 1.0 does not allow are dropped.
std::string xmlEscaped(std::string_view text);

// A UBL 2.1 Invoice of the document (boletas are Invoices too, with type code 03).
std::string signedXmlStandIn(const SaleTicket& document);

// The bytes of a zip holding "R-" + stem + ".xml": an ApplicationResponse accepting the document
// (ResponseCode 0).
std::expected<std::string, std::string> cdrZipStandIn(const SaleTicket& document);

}  // namespace qm::sandbox::sales
