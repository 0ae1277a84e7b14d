#include "sandbox/cash/cash_session.hpp"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/VariadicBind.h>

#include <array>

#include "client/shared/dates.hpp"
#include "sandbox/core/storage.hpp"

namespace qm::sandbox::cash {

namespace {

constexpr std::array kForms{PaymentForm::Cash,   PaymentForm::Card, PaymentForm::Bank,
                            PaymentForm::Cheque, PaymentForm::Yape, PaymentForm::Plin};

}  // namespace

std::string_view columnOf(PaymentForm form) {
  switch (form) {
    case PaymentForm::Cash:
      return "cash";
    case PaymentForm::Card:
      return "card";
    case PaymentForm::Bank:
      return "bank";
    case PaymentForm::Cheque:
      return "cheque";
    case PaymentForm::Yape:
      return "yape";
    case PaymentForm::Plin:
      return "plin";
  }
  return "cash";
}

std::optional<PaymentForm> formOfColumn(std::string_view column) {
  for (auto form : kForms)
    if (columnOf(form) == column) return form;
  return std::nullopt;
}

std::optional<std::int64_t> openSessionFor(SQLite::Database& db, std::int64_t companyId, std::int64_t branchId,
                                           std::int64_t employeeId) {
  auto branch =
      selectOne(db, "SELECT cash_mode, cash_master FROM locations WHERE id = ? AND idempresa = ?", branchId, companyId);
  if (branch.is_null()) return std::nullopt;
  std::int64_t holder = employeeId;
  if (branch["cash_mode"] == 1) {
    // Shared cash: everyone's money goes into the manager's session; none without a manager.
    if (!branch["cash_master"].is_number_integer()) return std::nullopt;
    holder = branch["cash_master"].get<std::int64_t>();
  }
  if (holder <= 0) return std::nullopt;
  auto session =
      selectOne(db, "SELECT id FROM cash_sessions WHERE idempresa = ? AND loc_id = ? AND uid = ? AND active = 1",
                companyId, branchId, holder);
  if (session.is_null()) return std::nullopt;
  return session["id"].get<std::int64_t>();
}

std::expected<void, std::string> recordInSession(SQLite::Database& db, std::int64_t sessionId, Flow flow,
                                                 PaymentForm form, Decimal amount, std::int64_t transactionId) {
  auto session = selectOne(db, "SELECT * FROM cash_sessions WHERE id = ? AND active = 1", sessionId);
  if (session.is_null()) return std::unexpected("La caja no está abierta");
  // The column name comes from a fixed list, never from the request.
  std::string column = flow == Flow::Change ? "r_change" : std::string(columnOf(form));
  auto current = moneyOf(session[column]);
  auto next = flow == Flow::Expense ? current - amount : current + amount;
  SQLite::Statement update(db, "UPDATE cash_sessions SET " + column + " = ? WHERE id = ?");
  SQLite::bind(update, r2(next).toString(2), sessionId);
  update.exec();
  if (transactionId > 0) {
    SQLite::Statement mark(db, "UPDATE transactions SET cajaid = ?, cash_form = ? WHERE id = ?");
    SQLite::bind(mark, sessionId, flow == Flow::Change ? std::string("cash") : column, transactionId);
    mark.exec();
  }
  return {};
}

std::optional<std::int64_t> recordTransaction(SQLite::Database& db, std::int64_t transactionId) {
  auto row =
      selectOne(db, "SELECT idempresa, loc_id, eid, type, credit, debit, method, date FROM transactions WHERE id = ?",
                transactionId);
  if (row.is_null() || !row["eid"].is_number_integer()) return std::nullopt;
  if (row["date"].get<std::string>().substr(0, 10) < formatDate(todayInLima())) return std::nullopt;
  auto form = paymentFormOf(row["method"].get<std::string>());
  if (!form) return std::nullopt;
  auto session = openSessionFor(db, row["idempresa"].get<std::int64_t>(), row["loc_id"].get<std::int64_t>(),
                                row["eid"].get<std::int64_t>());
  if (!session) return std::nullopt;
  bool income = row["type"] == "Income";
  auto amount = income ? moneyOf(row["credit"]) : moneyOf(row["debit"]);
  if (!recordInSession(db, *session, income ? Flow::Income : Flow::Expense, *form, amount, transactionId))
    return std::nullopt;
  return session;
}

nlohmann::json FormAmounts::toJson() const {
  return {{"cash", cash.toString(2)},    {"card", card.toString(2)}, {"yape", yape.toString(2)},
          {"plin", plin.toString(2)},    {"bank", bank.toString(2)}, {"cheque", cheque.toString(2)},
          {"total", total().toString(2)}};
}

FormAmounts theoreticalOf(const nlohmann::json& s) {
  FormAmounts t;
  t.cash = moneyOf(s["inicash"]) + moneyOf(s["cash"]) - moneyOf(s["r_change"]);
  t.card = moneyOf(s["inicard"]) + moneyOf(s["card"]);
  t.yape = moneyOf(s["yape"]);
  t.plin = moneyOf(s["plin"]);
  t.bank = moneyOf(s["inibank"]) + moneyOf(s["bank"]);
  t.cheque = moneyOf(s["inicheque"]) + moneyOf(s["cheque"]);
  return t;
}

Decimal moneyOf(const nlohmann::json& value) {
  if (value.is_string()) return Decimal::parse(value.get<std::string>()).value_or(Decimal{});
  if (value.is_number_integer()) return Decimal::fromUnits(value.get<std::int64_t>());
  if (value.is_number()) return Decimal::fromDouble(value.get<double>());
  return Decimal{};
}

}  // namespace qm::sandbox::cash
