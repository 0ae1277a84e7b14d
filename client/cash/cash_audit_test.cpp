/*
 * Table-driven tests of the cash audit. They run inShift against a closed and an open session with
 * a fixed now, and keptInOpenSession against one opening date and employee. They also check
 * matchesFilter's search, audit, type and form filters on four rows, and flowSums over the same
 * rows. Each case names itself or its input when it fails.
 */
#include "client/cash/cash_audit.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm::cash {

namespace {

// Parses a stamp that the cases need to be readable; .value() fails loudly on text that does not
// parse.
Stamp at(const char* text) {
  return readStamp(text).value();
}

}  // namespace

struct AuditCase {
  const char* name;
  const char* session;
  const char* movement;
  bool inShift;
};

TEST(CashAudit, MovementDatesAgainstTheSessionPeriod) {
  const auto now = at("2025-05-21 18:00:00");
  const char* closed = R"({"active":0,"o_date":"2025-05-20 08:00:00","c_date":"2025-05-20 20:00:00"})";
  const char* open = R"({"active":1,"o_date":"2025-05-20 08:00:00","c_date":null})";
  // The pairs at 5 and 11 minutes straddle the 10-minute margin. An open session ends at now, so 9
  // minutes past now is in and 11 is out. "0000-00-00" stands for a date that does not read.
  const std::vector<AuditCase> cases{
      {"5 minutes before opening", closed, R"({"datetime":"2025-05-20 07:55:00"})", true},
      {"11 minutes before opening", closed, R"({"datetime":"2025-05-20 07:49:00"})", false},
      {"10 minutes after closing", closed, R"({"datetime":"2025-05-20 20:10:00"})", true},
      {"11 minutes after closing", closed, R"({"datetime":"2025-05-20 20:11:00"})", false},
      {"date only on the closing day", closed, R"({"date":"2025-05-20"})", true},
      {"date only the day before opening", closed, R"({"date":"2025-05-19"})", false},
      {"date only the day after closing", closed, R"({"date":"2025-05-21"})", false},
      {"the service says out of shift", closed, R"({"datetime":"2025-05-20 12:00:00","date_verified":false})", false},
      {"the service says in shift", closed, R"({"date":"2025-05-19","date_verified":true})", true},
      {"an open session runs until now", open, R"({"datetime":"2025-05-21 18:09:00"})", true},
      {"an open session, after now", open, R"({"datetime":"2025-05-21 18:11:00"})", false},
      {"an open session, a date only today", open, R"({"date":"2025-05-21"})", true},
      {"no opening date", R"({"active":1})", R"({"date":"2001-01-01"})", true},
      {"no readable movement date", closed, R"({"date":"0000-00-00"})", true},
  };
  for (const auto& c : cases) {
    // Labels any failing expectation with the case's name.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(inShift(Json::parse(c.movement), shiftPeriod(Json::parse(c.session), now)), c.inShift);
  }
}

TEST(CashAudit, OpenSessionDropsEarlierDatesAndOtherEmployeesUnlessShared) {
  struct Case {
    const char* movement;
    bool shared;
    bool kept;
  };
  // The opening falls on the 20th and the employee is "103". The numeric eid 103 is still kept, so
  // a number matches the text id.
  const std::vector<Case> cases{
      {R"({"date":"2025-05-20","eid":103})", false, true},
      {R"({"date":"2025-05-19","eid":103})", false, false},       // the day before the opening
      {R"({"invoicedate":"2025-05-19 23:00:00"})", true, false},  // no date: the invoice's
      {R"({"date":"2025-05-21","eid":"104"})", false, false},     // another employee
      {R"({"date":"2025-05-21","eid":"104"})", true, true},       // shared cash: everyone's
      {R"({"date":"2025-05-21","eid":null})", false, true},
      {R"({"eid":"0"})", false, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(keptInOpenSession(Json::parse(c.movement), "2025-05-20 08:00:00", "103", c.shared), c.kept)
        << c.movement << (c.shared ? " shared" : "");
}

TEST(CashAudit, FiltersAndTheirSums) {
  // Row 3 has no type and no method, yet the tests below count it as income and as cash.
  std::vector<Json> rows{
      Json::parse(R"({"id":1,"type":"Income","credit":"50","method":"Efectivo","cliente":"María Quispe"})"),
      Json::parse(R"({"id":2,"type":"Expense","debit":"20.40","method":"yape","note":"Recibo de luz"})"),
      Json::parse(R"({"id":3,"credit":"15","reference":"B001-00000009","customer_doc":"45781236"})"),
      Json::parse(R"({"id":4,"type":"Expense","debit":"4.60","method":"Tarjeta de Crédito","cat":"Servicios"})"),
  };
  // Shift flags default to row 2 being out of shift and the others in.
  auto pick = [&](const MovementFilter& f, std::vector<bool> shift = {true, false, true, true}) {
    std::vector<int> ids;
    for (size_t i = 0; i < rows.size(); ++i)
      if (matchesFilter(rows[i], shift[i], f)) ids.push_back(rows[i]["id"].get<int>());
    return ids;
  };
  using A = MovementFilter::Audit;
  using T = MovementFilter::Type;
  EXPECT_EQ(pick({}), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(pick({"quispe", A::All, T::All, {}}), (std::vector<int>{1}));
  // "4578" is found only in row 3's customer_doc.
  EXPECT_EQ(pick({"4578", A::All, T::All, {}}), (std::vector<int>{3}));
  EXPECT_EQ(pick({"LUZ", A::All, T::All, {}}), (std::vector<int>{2}));
  EXPECT_EQ(pick({"", A::OutOfShift, T::All, {}}), (std::vector<int>{2}));
  // Row 2 is the other expense, but it is out of shift, which leaves row 4 alone.
  EXPECT_EQ(pick({"", A::InShift, T::Expense, {}}), (std::vector<int>{4}));
  EXPECT_EQ(pick({"", A::All, T::Income, {}}), (std::vector<int>{1, 3}));
  // By the form the method is counted in; no method is cash.
  EXPECT_EQ(pick({"", A::All, T::All, PaymentForm::Yape}), (std::vector<int>{2}));
  EXPECT_EQ(pick({"", A::All, T::All, PaymentForm::Card}), (std::vector<int>{4}));
  EXPECT_EQ(pick({"", A::All, T::All, PaymentForm::Cash}), (std::vector<int>{1, 3}));

  // Income is 50 + 15 = 65.00, expense is 20.40 + 4.60 = 25.00, and net is 40.00.
  auto sums = flowSums(rows);
  EXPECT_EQ(sums.income.toString(2), "65.00");
  EXPECT_EQ(sums.expense.toString(2), "25.00");
  EXPECT_EQ(sums.net().toString(2), "40.00");
}

// The history's method filter ("Efectivo", "Tarjeta", "Yape", "Plin", "Banco") against the methods
// sales, collections and movements are recorded with.
TEST(CashAudit, MethodFilterGroupsMethodsByForm) {
  struct Case {
    const char* method;  // the movement's; "" none recorded
    const char* filter;
    bool shown;
  };
  // A gift card is not grouped under "Tarjeta", and "Cheque" is not grouped under "Banco".
  const std::vector<Case> cases{
      {"Pase de Tarjeta (POS)", "Tarjeta", true},
      {"Tarjeta de Débito", "Tarjeta", true},
      {"TARJETA DE CRÉDITO", "Tarjeta", true},
      {"Tarjeta de Regalo (GiftCard)", "Tarjeta", false},  // paid from a balance, not a card
      {"Transferencia Bancaria", "Banco", true},
      {"Depósito en cuenta", "Banco", true},
      {"Transferencia Bancaria", "Tarjeta", false},
      {"Efectivo", "Efectivo", true},
      {"", "Efectivo", true},
      {"", "Tarjeta", false},
      {"yape", "Yape", true},
      {"Yape", "Plin", false},
      {"plin", "Plin", true},
      {"Cheque", "Banco", false},
  };
  for (const auto& c : cases) {
    MovementFilter f;
    f.form = paymentFormOf(c.filter);
    // Every movement is income with a credit of 10 and in shift, so only the method's form decides
    // whether it shows.
    auto movement = Json{{"type", "Income"}, {"credit", "10"}, {"method", c.method}};
    EXPECT_EQ(matchesFilter(movement, true, f), c.shown) << c.method << " / " << c.filter;
  }
}

}  // namespace qm::cash
