/*
 * Wraps the cash register's service calls. Each operation fills the query or a FormBody, sends it
 * through ServiceClient, passes the answer through envelope so that a refusal inside a successful
 * HTTP answer becomes a ServiceError, and then reads the JSON into the records of cash_ops.hpp.
 * Amounts travel as text with two decimals. The PDF download skips envelope and checks the file's
 * signature instead. Creating a miscellaneous movement is the one call that is sent again on
 * failure.
 */
#include "client/cash/cash_ops.hpp"
#include "client/shared/json_fields.hpp"

namespace qm::cash {

using service::FormBody;
using service::ServiceResponse;

namespace {

// The answer's JSON, or a failure when its envelope says so: some deployments refuse with HTTP 200.
Result<Json> envelope(Result<ServiceResponse> answer) {
  // Transport and HTTP failures pass through unchanged.
  if (!answer) return std::unexpected(std::move(answer.error()));
  Json body = std::move(answer->json);
  if (body.is_object()) {
    auto code = body.find("code");
    // `code` counts only when it is an integer other than 200 and 201, and `status` only when it
    // is exactly "error" or "Error". A body that is not an object is never treated as a refusal.
    bool refused = code != body.end() && code->is_number_integer() && *code != 200 && *code != 201;
    auto status = body.find("status");
    refused = refused || (status != body.end() && status->is_string() && (*status == "error" || *status == "Error"));
    if (refused) {
      ServiceError e;
      e.status = answer->status;
      e.body = answer->body;
      e.message = service::messageOr(body, "Error en la solicitud");
      // The refusal's JSON is kept so that callers such as miscFailureText can read its own
      // members.
      e.json = std::move(body);
      return std::unexpected(std::move(e));
    }
  }
  return body;
}

// The object rows of the list an answer carries.
std::vector<Json> objectRows(const Json& body) {
  std::vector<Json> rows;
  // Entries of the list that are not objects are dropped.
  for (const auto& row : listOf(body))
    if (row.is_object()) rows.push_back(row);
  return rows;
}

std::string money(Decimal amount) {
  return r2(amount).toString(2);
}

bool worthRetrying(const ServiceError& e) {
  // Status 0 means no HTTP answer arrived. Cancelled requests and 4xx answers are never repeated.
  return !e.cancelled && (e.status == 0 || e.status >= 500);
}

}  // namespace

CashCheck cashCheckFrom(const Json& answer) {
  // The answer is unwrapped into `data` only when estado_caja is not already at the top and `data`
  // is an object.
  const Json& a =
      answer.is_object() && !answer.contains("estado_caja") && answer.contains("data") && answer["data"].is_object()
          ? answer["data"]
          : answer;
  CashCheck c;
  // An answer that is not an object yields a closed session, not shared, with the caller treated
  // as manager.
  if (!a.is_object()) return c;
  if (a.contains("estado_caja") && a["estado_caja"].is_object()) {
    // The session counts as open only when estado_caja is an object, so a null or any other value
    // leaves it closed.
    c.session = a["estado_caja"];
    c.open = true;
  }
  const Json info = a.contains("location_info") && a["location_info"].is_object() ? a["location_info"] : Json::object();
  c.shared = flagOf(info, "cash_mode");
  // The caller is manager unless is_cash_master is present and reads as false.
  c.manager = memberOf(info, "is_cash_master").is_null() || flagOf(info, "is_cash_master");
  c.managerName = textOf(info, "cash_master_name");
  return c;
}

Result<CashCheck> checkCaja(ServiceClient& client, std::string_view employeeId, RequestOptions options) {
  // Assigning the query replaces any the caller set.
  options.query = {{"userid", std::string(employeeId)}};
  auto body = envelope(client.get("/check_caja", options));
  if (!body) return std::unexpected(std::move(body.error()));
  return cashCheckFrom(*body);
}

Result<std::string> openCaja(ServiceClient& client, const Opening& o, RequestOptions options) {
  FormBody body;
  body.fields = {{"userid", o.employeeId}, {"loc", o.loc},          {"cash", money(o.cash)},
                 {"card", money(o.card)},  {"bank", money(o.bank)}, {"cheque", money(o.cheque)}};
  auto answer = envelope(client.post("/open_caja", body, options));
  if (!answer) return std::unexpected(std::move(answer.error()));
  return service::messageOr(*answer, "");
}

Result<Closed> closeCaja(ServiceClient& client, const Closing& c, RequestOptions options) {
  FormBody body;
  body.fields = {{"userid", c.employeeId},
                 {"note", c.note},
                 {"real_cash", money(c.counted.cash)},
                 {"real_card", money(c.counted.card)},
                 {"real_bank", money(c.counted.bank)},
                 {"real_yape", money(c.counted.yape)},
                 {"real_plin", money(c.counted.plin)},
                 {"real_cheque", money(c.counted.cheque)}};
  // An empty breakdown leaves arqueo_detalle out of the form entirely.
  if (!c.breakdown.empty()) body.fields["arqueo_detalle"] = c.breakdown;
  auto answer = envelope(client.post("/close_caja", body, options));
  if (!answer) return std::unexpected(std::move(answer.error()));
  Closed closed;
  // The id is read from the top of the answer first and from `data` otherwise. It may stay empty.
  closed.data = answer->is_object() && answer->contains("data") ? (*answer)["data"] : Json::object();
  closed.id = textOf(*answer, "id");
  if (closed.id.empty()) closed.id = textOf(closed.data, "id");
  return closed;
}

Result<MovementPage> getCashMovements(ServiceClient& client, std::string_view sessionId, int limit, int offset,
                                      RequestOptions options) {
  options.query = {{"cajaid", std::string(sessionId)},
                   {"limit", std::to_string(limit)},
                   {"offset", std::to_string(offset)},
                   {"include_accounts_receivable", "1"},
                   {"include_accounts_payable", "1"}};
  auto body = envelope(client.get("/cash_movements", options));
  if (!body) return std::unexpected(std::move(body.error()));
  MovementPage page;
  page.rows = objectRows(*body);
  // `total` stays empty unless the answer carries a readable integer.
  if (auto total = integerOf(*body, "total")) page.total = *total;
  return page;
}

Result<std::string> updateCashMovement(ServiceClient& client, const MovementUpdate& u, RequestOptions options) {
  FormBody body;
  // The method is sent under two names, `method` and `payment_method`.
  body.fields = {
      {"id", u.id},     {"method", u.method},       {"payment_method", u.method}, {"amount", money(u.amount)},
      {"date", u.date}, {"update_cash_totals", "1"}};
  auto answer = envelope(client.put("/cash_movements", body, options));
  if (!answer) return std::unexpected(std::move(answer.error()));
  return service::messageOr(*answer, "");
}

Result<std::vector<Json>> getCajasHistory(ServiceClient& client, const HistoryQuery& q, RequestOptions options) {
  // Only a first page of 200 is asked for. Each filter is added only when it is non-empty.
  options.query = {{"limit", "200"}, {"offset", "0"}};
  if (!q.status.empty()) options.query.emplace("status", q.status);
  if (!q.search.empty()) options.query.emplace("search", q.search);
  if (!q.from.empty()) options.query.emplace("from", q.from);
  if (!q.to.empty()) options.query.emplace("to", q.to);
  auto body = envelope(client.get("/cajas_history", options));
  if (!body) return std::unexpected(std::move(body.error()));
  return objectRows(*body);
}

Result<std::string> getArqueoPdf(ServiceClient& client, std::string_view employeeId, std::string_view sessionId,
                                 RequestOptions options) {
  // The answer is fetched as raw bytes because a success carries the PDF itself, not JSON.
  options.binary = true;
  options.query = {{"userid", std::string(employeeId)}};
  if (!sessionId.empty()) options.query.emplace("id", std::string(sessionId));
  auto answer = client.get("/cash_arqueo_pdf", options);
  if (!answer) return std::unexpected(std::move(answer.error()));
  // The "%PDF" signature is the test of success, because a refusal can come with status 200.
  if (!answer->body.starts_with("%PDF")) {
    // A refusal inside a 200 (an envelope instead of the file).
    ServiceError e;
    e.status = answer->status;
    e.body = answer->body;
    // Parsing does not throw here. Text that is not JSON becomes null, so messageOr gives the
    // default text.
    e.json = Json::parse(answer->body, nullptr, false);
    if (e.json.is_discarded()) e.json = nullptr;
    e.message = service::messageOr(e.json, "No se pudo obtener el reporte de arqueo");
    return std::unexpected(std::move(e));
  }
  return std::move(answer->body);
}

Result<std::vector<Json>> getTransactionsMisc(ServiceClient& client, std::string_view loc, std::string_view from,
                                              std::string_view to, RequestOptions options) {
  options.query = {{"loc", std::string(loc)}, {"from", std::string(from)}, {"to", std::string(to)}};
  auto body = envelope(client.get("/transactions_misc", options));
  if (!body) return std::unexpected(std::move(body.error()));
  return objectRows(*body);
}

Result<Json> createTransactionMisc(ServiceClient& client, const MiscMovement& m, RequestOptions options) {
  FormBody body;
  body.fields = {{"type", m.type},    {"amount", money(m.amount)},
                 {"acid", m.acid},    {"method", m.method},
                 {"note", m.note},    {"cat", m.cat},
                 {"date", m.date},    {"idempotency_key", m.idempotencyKey},
                 {"loc", m.loc},      {"eid", m.eid},
                 {"cajaid", m.cajaid}};
  // A caller that left the time-out at 0 gets 30 s.
  if (options.timeoutMs == 0) options.timeoutMs = 30000;
  // The first attempt uses a copy, so the repeat keeps the caller's own toast setting.
  auto first = options;
  first.skipErrorToast = true;  // only the outcome of the repeat is told
  auto answer = client.post("/transactions_misc", body, first);
  // At most one repeat is made, with the same body and therefore the same idempotency key.
  if (!answer && worthRetrying(answer.error())) answer = client.post("/transactions_misc", body, options);
  auto read = envelope(std::move(answer));
  if (!read) return std::unexpected(std::move(read.error()));
  // `data` is unwrapped when present, and otherwise the whole answer is returned.
  return read->is_object() && read->contains("data") ? (*read)["data"] : *read;
}

std::string miscFailureText(const ServiceError& error) {
  if (error.json.is_object()) {
    auto it = error.json.find("result");
    // Only a non-empty string `result` is used. Any other shape falls to the default text.
    if (it != error.json.end() && it->is_string() && !it->get<std::string>().empty()) return it->get<std::string>();
  }
  return "Error al guardar";
}

Result<std::vector<Account>> getAccounts(ServiceClient& client, RequestOptions options) {
  auto body = envelope(client.get("/accounts", options));
  if (!body) return std::unexpected(std::move(body.error()));
  std::vector<Account> accounts;
  for (const auto& row : objectRows(*body))
    accounts.push_back({textOf(row, "id"), textOf(row, "holder"), decimalOrZero(row, "lastbal")});
  return accounts;
}

}  // namespace qm::cash
