/*
 * Registers the sale screen's issue endpoint and the document and gift-card endpoints under one
 * selling rule, and implements the issue itself. An issue needs an employee and an idempotency
 * key; inside one transaction the key is looked up first, and a document already stored under it
 * answers only when its stored request digest equals the new one. Otherwise the branch and the
 * parsed request are checked, the key is attached and recordIssue runs. Either way the answer is
 * rebuilt from the stored invoice row, so a first issue and its replay reply identically.
 */
#include "sandbox/sales/issue_operations.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>

#include "sandbox/core/storage.hpp"
#include "sandbox/sales/gift_cards.hpp"
#include "sandbox/sales/issue_effects.hpp"
#include "sandbox/sales/issue_request.hpp"
#include "sandbox/sales/issued_documents.hpp"
#include "sandbox/sales/sale_fields.hpp"

namespace qm::sandbox {

namespace {

using Json = nlohmann::json;
using sales::documentLabel;
using sales::pad8;

// Module keys and permission ids that sell.
constexpr int kSales = 1;
constexpr int kNewSale = 15;
constexpr int kKiosk = 16;
constexpr int kBilling = 17;

// Answer to a key resent with different data, or with a request that no longer parses.
constexpr const char* kKeyReused = "La clave de idempotencia ya se usó con otros datos";
constexpr const char* kNoEmployee = "Tu usuario no tiene un empleado asociado";

// One access rule built from the four ids is shared by every route registered below.
Access selling() {
  return Access::permission({kSales, kNewSale, kKiosk, kBilling});
}

// What an issue answers, built from the stored document so a replay answers the very same.
Reply issuedAnswer(const Json& row) {
  auto type = row["tipocomprobante"].get<std::string>();
  auto serie = row["serie"].get<std::string>();
  auto correlativo = pad8(row["correlativo"].get<std::int64_t>());
  auto numero = serie + "-" + correlativo;
  Json sunat{{"estado", row["sunat_estado"]}, {"mensaje", row["sunat_mensaje"]}, {"hash", row["hash"]}};
  Json data{{"id", row["id"]},         {"serie", serie},        {"correlativo", correlativo}, {"numero", numero},
            {"tipocomprobante", type}, {"fecha", row["fecha"]}, {"total", row["total"]},      {"sunat", sunat}};
  // An empty document type is labelled as 'N'.
  auto message = fmt::format("{} {} registrada correctamente", documentLabel(type.empty() ? 'N' : type[0]), numero);
  auto reply = ok(std::move(data), std::move(message));
  // The number fields are repeated at the reply's top level beside the data object.
  reply.with("id", row["id"]).with("serie", serie).with("correlativo", correlativo).with("numero", numero);
  // The desktop marks a queued sale as uploaded only on "Success".
  reply.with("status", "Success").with("sunat", std::move(sunat));
  return reply;
}

// request_digest is read only for the replay check; issuedAnswer does not use it.
Json documentRow(SQLite::Database& db, std::int64_t id) {
  return selectOne(db,
                   "SELECT id, tipocomprobante, serie, correlativo, fecha, total, sunat_estado, sunat_mensaje, hash,"
                   " request_digest FROM invoices WHERE id = ?",
                   id);
}

// POST /generar_comprobante
Reply issueDocument(Call& call) {
  const auto& user = call.user();
  // Checked before anything is read: every issue is made by an employee.
  if (user.employeeId <= 0) return fail(422, kNoEmployee);
  auto key = sales::fieldText(call.body, "idempotency_key");
  if (key.empty()) return fail(422, "Falta la clave de idempotencia");
  if (key.size() > 100) return fail(422, "Clave de idempotencia no válida");
  // Parsed outside the transaction, but its failure is reported only after the replay lookup.
  auto request = sales::readIssueRequest(call.body);
  auto branch = branchOf(call);

  return call.storage.transactionOrRefuse([&](SQLite::Database& db) -> Reply {
    // A replay is answered before the request is judged again: the first document stands.
    auto prior =
        selectOne(db, "SELECT id FROM invoices WHERE idempresa = ? AND idempotency_key = ?", user.companyId, key);
    if (!prior.is_null()) {
      auto row = documentRow(db, prior["id"].get<std::int64_t>());
      // A request that fails to parse under a reused key also counts as different data.
      if (!request || row["request_digest"] != request->digest) return fail(422, kKeyReused);
      return issuedAnswer(row);
    }
    // Branch and request errors come after the replay lookup, so a resend of a stored document
    // still gets its first answer.
    if (!branch) return branch.error();
    if (!request) return fail(422, request.error());
    // Stored with the invoice, which is what the lookup above finds on a resend.
    request->key = key;
    auto id = sales::recordIssue(db, user, *branch, *request);
    if (!id) return id.error();
    // The row is read back in the same transaction, so the first answer matches what any replay
    // would return.
    return issuedAnswer(documentRow(db, *id));
  });
}

}  // namespace

void registerIssueOperations(Registry& registry) {
  registry.post("/generar_comprobante", selling(), issueDocument);
  registry.get("/ticket", selling(), sales::documentTicket);
  registry.get("/invoice_pdf", selling(), sales::documentPdf);
  registry.get("/invoice_xml", selling(), sales::documentXml);
  registry.get("/invoice_cdr", selling(), sales::documentCdr);
  registry.get("/giftcards_check", selling(), sales::checkGiftCard);
  registry.post("/giftcards_use", selling(), sales::useGiftCard);
}

}  // namespace qm::sandbox
