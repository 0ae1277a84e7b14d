#pragma once
// A sale taken by the desktop without network: kept in the local store's queue with its own
// number, to be sent when the service is back. Nothing of it is lost if the program stops half
// way: the queue row, the numbering key and the placeholder of the documents list are written in
// one transaction.
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "client/core/session/session.hpp"
#include "client/core/store/local_store.hpp"
#include "client/printing/sale_ticket.hpp"

namespace qm::sales {

struct OfflineSale {
  std::string empresaId, loc, employeeId;
  std::string type;   // B, F, N
  std::string serie;  // "B001"
  std::string customerId, customerName, customerDoc;
  std::string total, subtotal, tax;  // 2 decimals
  std::string currency;              // the session's
  nlohmann::json request;            // the issue request, as it would have been sent
};

struct SavedOffline {
  std::string correlativo;  // 8 digits
  std::string number;       // serie + "-" + correlativo
  std::string time;         // ISO 8601 UTC
};

// The number is the one the sale screen shows offline (past the stored "last_corr_" key and
// every queued or cached document of the series), raised while a document already has it.
// Refused without company, branch or employee: "Selecciona empresa y sede antes de guardar una
// venta pendiente.".
std::expected<SavedOffline, std::string> saveOfflineSale(store::LocalStore& store, const OfflineSale& sale,
                                                         std::string_view isoTime);

// Who issues the provisional ticket: the company and branch of the session, completed from the
// last synchronisation's copy (the branch in `locations`, the company in `company_info`).
struct TicketIssuer {
  std::string tradeName, legalName, ruc;
  std::string address, phone, branch;
  std::string seller;  // the signed-in user
};
TicketIssuer offlineIssuer(store::LocalStore& store, const session::SessionContext& session);

// The ticket the customer takes for a sale kept offline, from the issue request it was queued
// with: marked provisional and pending for SUNAT near the top, with the number and time the
// queue gave it, and without QR or hash (it has no signature yet).
printing::ThermalTicket provisionalTicket(const nlohmann::json& request, const SavedOffline& saved,
                                          const TicketIssuer& issuer);

}  // namespace qm::sales
