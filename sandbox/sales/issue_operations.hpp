#pragma once
// Issuing sale documents (boleta, factura, nota de venta) as the remote service does: numbering,
// stock, cash, receivables and gift cards in one transaction, a simulated SUNAT answer, and the
// printed ticket.
//
//   POST /generar_comprobante  the sale screen's issue request (JSON)
//   GET  /ticket               ?id=  -> {"ticket": base64 PDF of the 80 mm ticket}
//   GET  /giftcards_check      ?code=
//   POST /giftcards_use        code, amount, tid
#include "sandbox/core/registry.hpp"

namespace qm::sandbox {

void registerIssueOperations(Registry& registry);

}  // namespace qm::sandbox
