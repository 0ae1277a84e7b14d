#pragma once
// The cash register's service operations. Each reads its answer into our records; an answer whose
// envelope says it failed (a `code` other than 200/201, or `status` "error") comes back as a
// ServiceError carrying the service's message.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/cash/cash_counts.hpp"
#include "client/core/service/service_client.hpp"

namespace qm::cash {

using service::RequestOptions;
using service::Result;
using service::ServiceClient;
using service::ServiceError;

// The employee's cash session and the branch's cash settings.
struct CashCheck {
  Json session;  // the open session (estado_caja), null when closed
  bool open = false;
  bool shared = false;  // location_info.cash_mode 1: one centralised cash for the branch
  bool manager = true;  // is_cash_master (true when absent)
  std::string managerName;
};
// Members at the top of the answer or inside `data`.
CashCheck cashCheckFrom(const Json& answer);
// GET /check_caja with `userid`.
Result<CashCheck> checkCaja(ServiceClient& client, std::string_view employeeId, RequestOptions options = {});

struct Opening {
  std::string employeeId;
  std::string loc;
  Decimal cash, card, bank, cheque;
};
// POST /open_caja (form). The service's message.
Result<std::string> openCaja(ServiceClient& client, const Opening& opening, RequestOptions options = {});

struct Closing {
  std::string employeeId;
  std::string note;
  FormAmounts counted;
  std::string breakdown;  // arqueo_detalle when the counter was used; "" sends none
};
struct Closed {
  std::string id;  // the closed session, for its PDF
  Json data;
};
// POST /close_caja (form).
Result<Closed> closeCaja(ServiceClient& client, const Closing& closing, RequestOptions options = {});

struct MovementPage {
  std::vector<Json> rows;
  std::optional<long> total;  // the service's count of the session's movements
};
// GET /cash_movements with the receivables and payables included.
Result<MovementPage> getCashMovements(ServiceClient& client, std::string_view sessionId, int limit, int offset,
                                      RequestOptions options = {});

struct MovementUpdate {
  std::string id;
  std::string method;
  Decimal amount;
  std::string date;
};
// PUT /cash_movements with `update_cash_totals` 1. The service's message.
Result<std::string> updateCashMovement(ServiceClient& client, const MovementUpdate& update,
                                       RequestOptions options = {});

struct HistoryQuery {
  std::string status;  // "open", "closed" or "" for all
  std::string search;
  std::string from, to;
};
// GET /cajas_history: up to 200 sessions.
Result<std::vector<Json>> getCajasHistory(ServiceClient& client, const HistoryQuery& query,
                                          RequestOptions options = {});

// GET /cash_arqueo_pdf: the PDF of session `sessionId`, or of the caller's open one when "".
Result<std::string> getArqueoPdf(ServiceClient& client, std::string_view employeeId, std::string_view sessionId,
                                 RequestOptions options = {});

// GET /transactions_misc: the branch's miscellaneous movements dated within the range.
Result<std::vector<Json>> getTransactionsMisc(ServiceClient& client, std::string_view loc, std::string_view from,
                                              std::string_view to, RequestOptions options = {});

struct MiscMovement {
  std::string type = "Expense";  // or "Income"
  Decimal amount;
  std::string acid;
  std::string method = "Efectivo";
  std::string note;
  std::string cat = "Otros";
  std::string date;
  std::string idempotencyKey;
  std::string loc;
  std::string eid;
  std::string cajaid;
};
// POST /transactions_misc. A failure without an answer (transport, time-out) or with a 5xx is
// sent once more with the same key before it is reported: the key makes the repeat safe.
Result<Json> createTransactionMisc(ServiceClient& client, const MiscMovement& movement, RequestOptions options = {});
// The miscellaneous screen's failure text: the service's `result`, else "Error al guardar".
std::string miscFailureText(const ServiceError& error);

struct Account {
  std::string id;
  std::string holder;
  Decimal balance;
};
// GET /accounts.
Result<std::vector<Account>> getAccounts(ServiceClient& client, RequestOptions options = {});

}  // namespace qm::cash
