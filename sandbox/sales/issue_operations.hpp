#pragma once
// Issuing sale documents (boleta, factura, nota de venta) as the remote service does: numbering,
// stock, cash, receivables and gift cards in one transaction, a simulated SUNAT answer, and the
// document's renderings.
//
//   POST /generar_comprobante  the sale screen's issue request (JSON)
//   GET  /ticket               ?id=&doc_origin=  -> {"ticket": base64 PDF of the 80 mm ticket}
//   GET  /invoice_pdf          ?id=&doc_origin=&paper_size=A4|A5  -> {"pdf", "name"}
//   GET  /invoice_xml          ?id=&doc_origin=  -> {"file": base64 signed XML, "name"}
//   GET  /invoice_cdr          ?id=&doc_origin=  -> {"file": base64 zip of SUNAT's receipt, "name"}
//   GET  /giftcards_check      ?code=
//   POST /giftcards_use        code, amount, tid
#include <cstdint>

#include "sandbox/core/registry.hpp"
#include "sandbox/sales/sales_ticket.hpp"

namespace SQLite {
class Database;
}

namespace qm::sandbox {

void registerIssueOperations(Registry& registry);

// The issuer as every printed form shows it: the company, with the branch's address, phone and
// email (the company's where the branch has none).
void fillIssuer(SQLite::Database& db, std::int64_t companyId, std::int64_t branchId, sales::SaleTicket& t);

}  // namespace qm::sandbox
