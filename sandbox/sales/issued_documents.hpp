#pragma once
// An issued sale document as every printed form shows it, and the operations that hand those
// forms out:
//
//   GET /ticket       ?id=&doc_origin=  -> {"ticket": base64 PDF of the 80 mm ticket}
//   GET /invoice_pdf  ?id=&doc_origin=&paper_size=A4|A5  -> {"pdf", "name"}
//   GET /invoice_xml  ?id=&doc_origin=  -> {"file": base64 signed XML, "name"}
//   GET /invoice_cdr  ?id=&doc_origin=  -> {"file": base64 zip of SUNAT's receipt, "name"}
#include <SQLiteCpp/Database.h>

#include <cstdint>

#include "sandbox/core/call.hpp"
#include "sandbox/core/reply.hpp"
#include "sandbox/sales/sales_ticket.hpp"

namespace qm::sandbox::sales {

// The issuer as every printed form shows it: the company, with the branch's address, phone and
// email (the company's where the branch has none).
void fillIssuer(SQLite::Database& db, std::int64_t companyId, std::int64_t branchId, SaleTicket& t);

Reply documentTicket(Call& call);
Reply documentPdf(Call& call);
Reply documentXml(Call& call);
Reply documentCdr(Call& call);

}  // namespace qm::sandbox::sales
