#pragma once
// Issuing sale documents (boleta, factura, nota de venta) as the remote service does, and what the
// sale screen does with them afterwards. The request is read in issue_request.hpp, its effects on
// numbering, stock, cash, receivables and gift cards written in one transaction by
// issue_effects.hpp (with a simulated SUNAT answer); an idempotency key makes a resend answer the
// first document. The printed forms are issued_documents.hpp, the gift cards gift_cards.hpp.
//
//   POST /generar_comprobante  the sale screen's issue request (JSON)
//   GET  /ticket, /invoice_pdf, /invoice_xml, /invoice_cdr  (issued_documents.hpp)
//   GET  /giftcards_check, POST /giftcards_use              (gift_cards.hpp)
#include "sandbox/core/registry.hpp"

namespace qm::sandbox {

void registerIssueOperations(Registry& registry);

}  // namespace qm::sandbox
