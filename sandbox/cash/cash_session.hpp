#pragma once
// The cash register as other operations see it. Every sale, collection and movement an employee
// takes lands in the cash session open for them, so the session's running totals per payment form
// are what the closing count is compared against. In a branch in shared-cash mode the session open
// for every employee is the cash manager's.
//
// Inside a storage transaction, after writing the movement's `transactions` row:
//
//   auto id = insert(db, "INSERT INTO transactions(...) VALUES(...)");
//   cash::recordTransaction(db, id);  // finds the session, the payment form and the amount itself
//
// or, for money that has no `transactions` row of its own (the change handed back on a sale):
//
//   if (auto session = cash::openSessionFor(db, user.companyId, branch, user.employeeId))
//     cash::recordInSession(db, *session, cash::Flow::Change, cash::PaymentForm::Cash, change);
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "client/shared/money.hpp"
#include "client/shared/payment_form.hpp"

namespace qm::sandbox::cash {

// The payment forms and how a method is counted live with the client's shared helpers.
using qm::PaymentForm;
using qm::paymentFormOf;

// Income adds to the form's running total, Expense takes from it; Change is cash handed back
// (r_change), whatever form is passed.
enum class Flow { Income, Expense, Change };

// The session column of the form's running total ("cash", "card", ...), also kept in
// transactions.cash_form.
std::string_view columnOf(PaymentForm form);
std::optional<PaymentForm> formOfColumn(std::string_view column);

// The session that collects an employee's money in a branch of the company: the employee's own
// open session, or, in shared-cash mode, the cash manager's. Nothing when none is open.
std::optional<std::int64_t> openSessionFor(SQLite::Database& db, std::int64_t companyId, std::int64_t branchId,
                                           std::int64_t employeeId);

// Moves the session's running total. A transactionId above 0 also marks that transactions row as
// counted in the session with this form, so the session lists it and a correction can revert it.
// Fails (changing nothing) when the session is not open.
std::expected<void, std::string> recordInSession(SQLite::Database& db, std::int64_t sessionId, Flow flow,
                                                 PaymentForm form, Decimal amount, std::int64_t transactionId = 0);

// Records a transactions row already written (its type "Income"/"Expense", credit or debit,
// method, employee, branch and date) in the session open for its employee. A row dated before
// today (Lima) is back-dated and joins no session; so does one whose method moves no cash total.
// Returns the session it joined.
std::optional<std::int64_t> recordTransaction(SQLite::Database& db, std::int64_t transactionId);

// Amounts per payment form.
struct FormAmounts {
  Decimal cash, card, yape, plin, bank, cheque;
  Decimal total() const { return cash + card + yape + plin + bank + cheque; }
  nlohmann::json toJson() const;  // {"cash": "0.00", ..., "total": "0.00"}
};
// What the drawer should hold per form: cash = inicash + cash - r_change, card = inicard + card,
// yape, plin, bank = inibank + bank, cheque = inicheque + cheque (from a cash_sessions row).
FormAmounts theoreticalOf(const nlohmann::json& session);

// Exact decimal of a stored money text (or a number); anything else is zero.
Decimal moneyOf(const nlohmann::json& value);

}  // namespace qm::sandbox::cash
