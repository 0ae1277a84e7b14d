/*
 * Exercises the point-of-sale payment and issue rules through their free functions. A PaymentState
 * is built with initialPaymentState and onAccountsLoaded, changed by the set, edit, add and remove
 * calls, which mostly take the sale total, and then read by checkConfirm, issueRequest and the
 * JSON round trip. Most tests are tables of cases run under SCOPED_TRACE, so a failing row names
 * itself. SmallSale links a cart, computed figures, a payment state and an IssueInput by pointer,
 * so it must outlive every issueRequest call made from it. Amounts are compared as formatted text
 * to pin down rounding.
 */
#include "client/sales/payment/payment_rules.hpp"

#include "client/sales/issue_date.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qm::sales {
namespace {

using nlohmann::json;

// Parses a fixture amount. A bad literal records a non-fatal failure and yields a default Decimal,
// so the rest of the test still runs and reports its own mismatches.
Decimal dec(std::string_view text) {
  auto d = Decimal::parse(text);
  if (!d) ADD_FAILURE() << "could not parse " << text;
  return d.value_or(Decimal{});
}

// The cash drawer here is the second account, not the first. This lets tests tell the drawer
// default (id 5) apart from the first-account fallback (id 3) that issueRequest and
// resetAfterIssue use.
const std::vector<Account> kAccounts{
    {"3", "BCP Soles", "BCP"},
    {"5", "Caja Chica Tienda", "Efectivo"},
    {"8", "Interbank", "IBK"},
};

// Keeps the raw strings, so comparisons show whether an amount stayed as typed ("20") or was
// written by the rules with two decimals ("20.00").
std::vector<std::string> amounts(const PaymentState& s) {
  std::vector<std::string> out;
  for (const auto& l : s.lines) out.push_back(l.monto);
  return out;
}

// Joins each instalment's date and amount, so a whole schedule compares in one EXPECT_EQ.
std::vector<std::string> schedule(const std::vector<Instalment>& cuotas) {
  std::vector<std::string> out;
  for (const auto& c : cuotas) out.push_back(c.fecha + " " + c.monto);
  return out;
}

// A cash sale whose first line already holds the total, on the cash drawer.
PaymentState cashSale(std::string_view total) {
  // The fresh state leaves the amount empty, which is what lets onAccountsLoaded fill it with the
  // total.
  auto s = initialPaymentState("2026-03-10");
  onAccountsLoaded(s, kAccounts, dec(total));
  return s;
}

TEST(PaymentDates, DueDateAndMonthSteps) {
  struct Case {
    const char *date, *expected;
    int months, days;
  };
  // addMonths works from the original day, so a 31st clamps in February but returns to the 31st
  // two months later. addDays rolls across month and year ends. A nonexistent or empty date yields
  // an empty string.
  const Case cases[] = {
      {"2026-01-31", "2026-02-28", 1, 0},  // clamped to February's end
      {"2024-01-31", "2024-02-29", 1, 0},  // leap year
      {"2026-01-31", "2026-03-31", 2, 0},  // the day comes back after a short month
      {"2026-11-30", "2027-01-30", 2, 0},
      {"2026-12-15", "2027-01-14", 0, 30},
      {"2026-02-27", "2026-03-29", 0, 30},
      {"2026-02-30", "", 1, 0},  // no such day
      {"", "", 0, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    // A nonzero days field selects addDays, otherwise addMonths; no row combines the two.
    EXPECT_EQ(c.days ? addDays(c.date, c.days) : addMonths(c.date, c.months), c.expected);
  }
}

TEST(PaymentState, NewSaleThenAccountsLoad) {
  // The due date starts 30 days after the sale date, matching the addDays row that crosses the
  // year end.
  auto s = initialPaymentState("2026-12-15");
  ASSERT_EQ(s.lines.size(), 1u);
  EXPECT_EQ(s.lines[0].metodo, "Efectivo");
  EXPECT_EQ(s.lines[0].monto, "");
  EXPECT_EQ(s.lines[0].cuentaId, "0");
  EXPECT_EQ(s.condition, "1");
  EXPECT_EQ(s.dueDate, "2027-01-14");
  EXPECT_EQ(s.advance, "0");
  EXPECT_TRUE(s.instalments.empty());
  EXPECT_FALSE(s.retention);
  EXPECT_EQ(s.retentionRate, "3");
  EXPECT_FALSE(s.detraction);
  EXPECT_EQ(s.detractionCode, "022");
  EXPECT_EQ(s.detractionRate, "12");
  EXPECT_FALSE(s.advanceDeduction);
  EXPECT_EQ(s.advanceType, "04");
  EXPECT_FALSE(s.delivery);

  // The empty line takes the drawer account and the total written with two decimals, so 80.5
  // becomes 80.50.
  onAccountsLoaded(s, kAccounts, dec("80.5"));
  EXPECT_EQ(s.lines[0].cuentaId, "5");  // the cash drawer, not the first account
  EXPECT_EQ(s.lines[0].monto, "80.50");

  // A typed amount and a chosen account are kept when accounts load again.
  s.lines[0].monto = "20";
  s.lines[0].cuentaId = "8";
  onAccountsLoaded(s, kAccounts, dec("80.5"));
  EXPECT_EQ(s.lines[0].monto, "20");
  EXPECT_EQ(s.lines[0].cuentaId, "8");

  // Credit leaves an empty amount empty.
  auto credit = initialPaymentState("2026-12-15");
  credit.condition = "2";
  onAccountsLoaded(credit, kAccounts, dec("80"));
  EXPECT_EQ(credit.lines[0].monto, "");
}

TEST(PaymentAccounts, CashDrawerAndDestinations) {
  struct Case {
    std::vector<Account> accounts;
    const char* drawer;  // "" none
  };
  // The tests expect the drawer to be recognised from the account name, including an upper-case
  // one. When no account qualifies, the first account stands in, and an empty list gives none.
  const Case cases[] = {
      {kAccounts, "5"},
      {{{"3", "BCP", "BCP"}, {"4", "CAJA CHICA", "-"}}, "4"},
      {{{"3", "BCP", "BCP"}, {"8", "IBK", "IBK"}}, "3"},  // none is a drawer: the first
      {{}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.drawer);
    auto drawer = cashDrawerAccount(c.accounts);
    EXPECT_EQ(drawer ? drawer->id : "", c.drawer);
  }
  // Destinations are the accounts other than the drawer, two of the three here. The label joins
  // name and bank with a middle dot.
  auto dest = destinationAccounts(kAccounts);
  ASSERT_EQ(dest.size(), 2u);
  EXPECT_EQ(accountLabel(dest[0]), "BCP Soles · BCP");
  EXPECT_EQ(dest[1].id, "8");

  // Switching a line back to cash discards the account picked under the other method and restores
  // the drawer.
  auto s = cashSale("10");
  setPaymentMethod(s, 0, "yape", kAccounts);
  s.lines[0].cuentaId = "8";
  setPaymentMethod(s, 0, "Efectivo", kAccounts);
  EXPECT_EQ(s.lines[0].cuentaId, "5");
}

TEST(PaymentLines, ChangeAndOwed) {
  struct Case {
    std::vector<std::string> paid;
    const char *total, *change, *owed;
  };
  // Unparsable text counts as zero, and decimal sums are exact. Change is the amount paid above
  // the total and owed is the amount below it, neither below zero: 30 + 20.5 against 50 gives 0.50
  // change and 0.00 owed.
  const Case cases[] = {
      {{"100"}, "50", "50.00", "0.00"},
      {{"30", "20.5"}, "50", "0.50", "0.00"},
      {{"30", ""}, "50", "0.00", "20.00"},
      {{"abc", "0.1", "0.2"}, "0.3", "0.00", "0.00"},  // exact: no false shortage
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total);
    PaymentState s;
    // Cleared so the state holds exactly the row's lines, whatever a default state starts with.
    s.lines.clear();
    for (const auto& p : c.paid) s.lines.push_back({"Efectivo", p, "0", "", ""});
    EXPECT_EQ(changeDue(s, dec(c.total)).toString(2), c.change);
    EXPECT_EQ(amountOwed(s, dec(c.total)).toString(2), c.owed);
  }
}

TEST(PaymentLines, TwoLinesOnCashBalanceEachOther) {
  struct Case {
    std::size_t edited;
    const char* typed;
    std::vector<std::string> expected;
  };
  // With exactly two lines on cash, editing one rewrites the other to the total minus the typed
  // amount, while the edited line keeps its raw text. For example, 80 − 79.995 = 0.005, which is
  // written as 0.01.
  const Case cases[] = {
      {0, "30", {"30", "50.00"}},
      {1, "79.995", {"0.01", "79.995"}},  // 0.005 rounds half up
      {0, "100", {"100", "0.00"}},        // never below zero
      {0, "", {"", "80.00"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    auto s = cashSale("80");
    addPaymentLine(s, kAccounts, dec("80"));
    editPaymentAmount(s, c.edited, c.typed, dec("80"));
    EXPECT_EQ(amounts(s), c.expected);
  }
  // With three lines the others stay as they are.
  auto s = cashSale("80");
  s.lines[0].monto = "10";
  // The first added line takes the 70.00 still owed. The next finds nothing owed and stays empty,
  // and with three lines an edit rebalances none of them.
  addPaymentLine(s, kAccounts, dec("80"));
  addPaymentLine(s, kAccounts, dec("80"));
  EXPECT_EQ(amounts(s), (std::vector<std::string>{"10", "70.00", ""}));
  editPaymentAmount(s, 0, "5", dec("80"));
  EXPECT_EQ(amounts(s), (std::vector<std::string>{"5", "70.00", ""}));
}

TEST(PaymentLines, AddRemoveAndFollowTheTotal) {
  auto s = cashSale("80");
  s.lines[0].monto = "30";
  // A new line is cash on the drawer and takes what is still unpaid: 80 − 30 = 50.00.
  addPaymentLine(s, kAccounts, dec("80"));
  ASSERT_EQ(s.lines.size(), 2u);
  EXPECT_EQ(s.lines[1].metodo, "Efectivo");
  EXPECT_EQ(s.lines[1].cuentaId, "5");
  EXPECT_EQ(s.lines[1].monto, "50.00");

  // Removing the 30 line gives its share back, so the remaining line becomes the full 80.00.
  removePaymentLine(s, 0, dec("80"));
  EXPECT_EQ(amounts(s), (std::vector<std::string>{"80.00"}));
  removePaymentLine(s, 0, dec("80"));  // the first line always stays
  EXPECT_EQ(s.lines.size(), 1u);

  struct Follow {
    const char *amount, *previous, *total, *expected;
  };
  // followTotal moves a line to the new total when it was empty or within a cent of the previous
  // total. Any other amount counts as the cashier's own and is kept.
  const Follow follows[] = {
      {"80.00", "80", "95.5", "95.50"},
      {"80.01", "80", "95.5", "95.50"},  // within a cent of the old total
      {"", "80", "95.5", "95.50"},
      {"100", "80", "95.5", "100"},  // the cashier's own amount stays
  };
  for (const auto& f : follows) {
    SCOPED_TRACE(f.amount);
    auto one = cashSale("80");
    one.lines[0].monto = f.amount;
    followTotal(one, dec(f.previous), dec(f.total));
    EXPECT_EQ(one.lines[0].monto, f.expected);
  }
}

TEST(CreditSchedule, EqualCentsTheRestOnTheLast) {
  struct Case {
    const char* amount;
    int count;
    const char* first;
    std::vector<std::string> expected;
  };
  // The amount is split into equal cents, and the last instalment takes the remainder: 100 / 3
  // gives 33.33 twice and 100 − 66.66 = 33.34 last. Dates step one month from the first, clamped
  // like addMonths. When equal cents would be 0.00, the count shrinks. A cent or less gives no
  // schedule, and a count of zero is raised to one.
  const Case cases[] = {
      {"100", 3, "2026-01-31", {"2026-01-31 33.33", "2026-02-28 33.33", "2026-03-31 33.34"}},
      {"90", 3, "2026-01-31", {"2026-01-31 30.00", "2026-02-28 30.00", "2026-03-31 30.00"}},
      {"0.58", 2, "2026-05-10", {"2026-05-10 0.29", "2026-06-10 0.29"}},
      {"16.24", 2, "2026-05-10", {"2026-05-10 8.12", "2026-06-10 8.12"}},
      {"0.02", 3, "2026-05-10", {"2026-05-10 0.01", "2026-06-10 0.01"}},  // never a 0.00 instalment
      {"0.01", 1, "2026-05-10", {}},
      {"0", 2, "2026-05-10", {}},
      {"50", 0, "2026-05-10", {"2026-05-10 50.00"}},  // at least one
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.amount) + " in " + std::to_string(c.count));
    EXPECT_EQ(schedule(buildSchedule(dec(c.amount), c.count, c.first)), c.expected);
  }
  // Thirteen monthly steps from the first date end exactly a year later. Titles number from one
  // with two digits.
  auto year = buildSchedule(dec("1300"), 13, "2026-01-31");
  ASSERT_EQ(year.size(), 13u);
  EXPECT_EQ(year.back().fecha, "2027-01-31");
  EXPECT_EQ(instalmentTitle(0), "Cuota 01");
  EXPECT_EQ(instalmentTitle(11), "Cuota 12");
}

TEST(CreditSchedule, AdvanceDueDateAndCountFromTheDialog) {
  const Decimal total = dec("100");
  auto s = cashSale("100");
  s.lines[0].referencia = "x";
  addPaymentLine(s, kAccounts, total);

  // Going to credit zeroes every line and the advance. The whole total is financed in one
  // instalment on the due date, 30 days after the sale date.
  setCondition(s, "2", total);
  EXPECT_EQ(amounts(s), (std::vector<std::string>{"0.00", "0.00"}));
  EXPECT_EQ(s.advance, "0.00");
  EXPECT_EQ(schedule(s.instalments), (std::vector<std::string>{"2026-04-09 100.00"}));

  // setDueDate refuses a date before the given today; when it accepts, the single instalment takes
  // the new date.
  ASSERT_FALSE(setDueDate(s, "2026-03-09", "2026-03-10"));  // before today
  ASSERT_TRUE(setDueDate(s, "2026-01-31", "2026-01-15"));
  EXPECT_EQ(s.instalments[0].fecha, "2026-01-31");
  // The count and the advance each rebuild the schedule from the total minus the advance: 100 − 10
  // = 90 gives three instalments of 30.00. The advance is written into the first line.
  setInstalmentCount(s, 3, total);
  setAdvance(s, "10", total);
  EXPECT_EQ(amounts(s), (std::vector<std::string>{"10", "0.00"}));
  EXPECT_EQ(schedule(s.instalments),
            (std::vector<std::string>{"2026-01-31 30.00", "2026-02-28 30.00", "2026-03-31 30.00"}));
  EXPECT_TRUE(checkConfirm(s, total, "S/").has_value());

  // A payment typed on credit becomes the advance; the three instalments share the rest.
  editPaymentAmount(s, 1, "5", total);
  // The advance is the sum of all lines, 10 + 5 = 15.00, and the remaining 85 splits as 28.33,
  // 28.33, 28.34.
  EXPECT_EQ(s.advance, "15.00");
  EXPECT_EQ(schedule(s.instalments),
            (std::vector<std::string>{"2026-01-31 28.33", "2026-02-28 28.33", "2026-03-31 28.34"}));

  // Moving the first instalment moves the due date; no instalment goes before it.
  EXPECT_TRUE(setInstalmentDate(s, 0, "2026-02-05"));
  EXPECT_EQ(s.dueDate, "2026-02-05");
  EXPECT_FALSE(setInstalmentDate(s, 2, "2026-02-01"));

  // The whole total as advance leaves nothing to finance.
  setAdvance(s, "100", total);
  EXPECT_TRUE(s.instalments.empty());
  EXPECT_TRUE(checkConfirm(s, total, "S/").has_value());

  // Returning to cash leaves one line holding the full total and keeps that line's reference. The
  // other lines are dropped, and the advance and schedule are cleared.
  setCondition(s, "1", total);
  EXPECT_EQ(amounts(s), (std::vector<std::string>{"100.00"}));
  EXPECT_EQ(s.lines[0].referencia, "x");
  EXPECT_EQ(s.advance, "0.00");
  EXPECT_TRUE(s.instalments.empty());
}

TEST(PaymentConfirm, RefusalsInOrder) {
  // Builds a credit state directly from its fields, skipping the setters, so a row can hold an
  // inconsistent schedule on purpose.
  auto credit = [](const char* advance, std::vector<Instalment> cuotas) {
    PaymentState s;
    s.condition = "2";
    s.advance = advance;
    s.instalments = std::move(cuotas);
    return s;
  };
  // Builds a cash state holding exactly the given amounts, all as cash lines on account 0.
  auto cash = [](std::vector<std::string> paid) {
    PaymentState s;
    s.lines.clear();
    for (auto& p : paid) s.lines.push_back({"Efectivo", p, "0", "", ""});
    return s;
  };
  const std::string kShort =
      "En condición contado debes completar S/ 100.00. Para dejar saldo pendiente, selecciona Crédito.";
  const std::string kIncomplete = "Completa la fecha y el monto de cada cuota.";
  const std::string kSum = "Las cuotas deben sumar S/ 90.00 (saldo luego del anticipo).";
  struct Case {
    const char* name;
    PaymentState state;
    std::string error;  // "" accepted
  };
  // Cash is accepted within one cent below the total and with any overpayment. Credit needs every
  // instalment dated and above zero, and the instalments must sum to total minus advance (100 − 10
  // = 90). The completeness check runs first: the zero-instalment row sums to 90 yet is refused as
  // incomplete. A full advance needs no instalments.
  const Case cases[] = {
      {"cash exact", cash({"60", "40"}), ""},
      {"cash a cent short", cash({"99.99"}), ""},
      {"cash two cents short", cash({"99.98"}), kShort},
      {"cash over", cash({"500"}), ""},
      {"credit fine", credit("10", {{"2026-01-31", "45"}, {"2026-02-28", "45.00"}}), ""},
      {"credit without date", credit("10", {{"", "45"}, {"2026-02-28", "45"}}), kIncomplete},
      {"credit zero instalment", credit("10", {{"2026-01-31", "90"}, {"2026-02-28", "0"}}), kIncomplete},
      {"credit sum off", credit("10", {{"2026-01-31", "45"}, {"2026-02-28", "44.98"}}), kSum},
      {"credit no instalments", credit("10", {}), kSum},
      {"credit all paid ahead", credit("100", {}), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = checkConfirm(c.state, dec("100"), "S/");
    // An accepted result maps to an empty string, so the message comparison covers both outcomes.
    EXPECT_EQ(r ? "" : r.error(), c.error);
  }
}

TEST(GiftCard, AppliedToThePayments) {
  struct Case {
    const char* name;
    std::vector<PaymentLine> lines;
    const char* balance;
    std::vector<std::string> expected;  // amounts after
    std::string result;                 // notice or refusal
  };
  // When something is unpaid, the card covers only that: 30 paid on 50 adds 20.00 though 100 is
  // available. When cash already covers the total, the card takes up to the total and the cash
  // line shrinks by the same amount. Lines on other methods are never reduced, and a balance that
  // shows as 0.00 is refused.
  const Case cases[] = {
      {"reduces the cash line",
       {{"Efectivo", "50.00", "5", "", ""}},
       "20",
       {"30.00", "20.00"},
       "S/ 20.00 aplicados con éxito"},
      {"covers what is unpaid",
       {{"Efectivo", "30", "5", "", ""}},
       "100",
       {"30", "20.00"},
       "S/ 20.00 aplicados con éxito"},
      {"larger than the total",
       {{"Efectivo", "50", "5", "", ""}},
       "80",
       {"0.00", "50.00"},
       "S/ 50.00 aplicados con éxito"},
      {"covered by a card",
       {{"Pase de Tarjeta (POS)", "50", "3", "", ""}},
       "20",
       {"50"},
       "El total ya está cubierto por otros medios. Ajuste los montos manualmente."},
      {"no balance",
       {{"Efectivo", "50", "5", "", ""}},
       "0.001",
       {"50"},
       "La tarjeta AB12CD34 no tiene saldo disponible (S/ 0.00)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PaymentState s;
    s.lines = c.lines;
    // The code is given padded and in lower case. The notices and the new line's reference use the
    // trimmed upper-case form.
    auto r = applyGiftCard(s, " ab12cd34 ", dec(c.balance), dec("50"));
    EXPECT_EQ(r ? *r : r.error(), c.result);
    EXPECT_EQ(amounts(s), c.expected);
    if (r) {
      // A successful card is appended as the last line, with account 0 and the code as its
      // reference.
      EXPECT_EQ(s.lines.back().metodo, "Tarjeta de Regalo (GiftCard)");
      EXPECT_EQ(s.lines.back().cuentaId, "0");
      EXPECT_EQ(s.lines.back().ref, "AB12CD34");
    }
  }
  PaymentState s;
  // A blank code is refused whatever the balance.
  EXPECT_EQ(applyGiftCard(s, "  ", dec("20"), dec("50")).error(), "Ingrese el código de la tarjeta");

  // On credit the card is an advance and the single instalment keeps the rest.
  auto credit = cashSale("100");
  setCondition(credit, "2", dec("100"));
  ASSERT_TRUE(applyGiftCard(credit, "GC000001", dec("20"), dec("100")));
  EXPECT_EQ(credit.advance, "20.00");
  EXPECT_EQ(schedule(credit.instalments), (std::vector<std::string>{"2026-04-09 80.00"}));
  // giftCardCharges lists each card line as code and amount, the amounts to charge against the
  // cards.
  auto charges = giftCardCharges(credit);
  ASSERT_EQ(charges.size(), 1u);
  EXPECT_EQ(charges[0].code, "GC000001");
  EXPECT_EQ(charges[0].amount, "20.00");
}

TEST(GiftCard, ServiceAnswer) {
  struct Case {
    json data;
    std::string expected;  // balance or refusal
  };
  // Success needs status as the text "true". The balance may be text or a number and comes back as
  // a Decimal. On failure, the service's result text is passed on; otherwise a fixed refusal is
  // used, which also covers a null answer.
  const Case cases[] = {
      {{{"status", "true"}, {"data", {{"balance", "20.5"}}}}, "20.50"},
      {{{"status", "true"}, {"data", {{"balance", 12}}}}, "12.00"},
      {{{"status", "false"}, {"result", "Tarjeta vencida"}}, "Tarjeta vencida"},
      {{{"status", "false"}}, "La tarjeta no es válida, no existe o ya venció"},
      {json(nullptr), "La tarjeta no es válida, no existe o ya venció"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data.dump());
    auto r = readGiftCardCheck(c.data);
    EXPECT_EQ(r ? r->toString(2) : r.error(), c.expected);
  }
}

TEST(SunatExtras, DetractionAndRetention) {
  auto s = initialPaymentState("2026-03-10");
  // Retention and detraction exclude each other: switching one on switches the other off,
  // whichever was set first.
  setRetention(s, true);
  setDetraction(s, true);
  EXPECT_FALSE(s.retention);
  setRetention(s, true);
  EXPECT_FALSE(s.detraction);

  // A known code sets its table rate, but an unknown code leaves the rate the user typed.
  setDetractionCode(s, "035");
  EXPECT_EQ(s.detractionRate, "1.5");
  s.detractionRate = "7";
  setDetractionCode(s, "999");  // unknown: the typed rate stays
  EXPECT_EQ(s.detractionRate, "7");

  // The code table has 27 entries in a fixed order. Labels show code, description and rate.
  ASSERT_EQ(detractionCodes().size(), 27u);
  EXPECT_EQ(detractionOptionLabel(detractionCodes()[17]), "022 - Otros servicios empresariales (12%)");
  EXPECT_EQ(detractionOptionLabel(detractionCodes()[24]), "035 - Bienes exonerados de IGV (1.5%)");

  struct Case {
    Currency currency;
    const char *total, *rate, *tc;  // tc "" none
    const char* pen;                // "" refused
  };
  // The amount is total × rate%, converted to soles only for a foreign currency: 1000 × 12% × 3.75
  // = 450.00. A foreign sale with no rate or a rate of 1 gives nothing. For soles any given rate
  // is ignored, so 333.33 × 1.5% = 4.99995 gives 5.00.
  const Case cases[] = {
      {Currency::USD, "1000", "12", "3.750", "450.00"},
      {Currency::USD, "1000", "12", "1", ""},
      {Currency::USD, "1000", "12", "", ""},
      {Currency::PEN, "1000", "12", "", "120.00"},
      {Currency::PEN, "333.33", "1.5", "3.5", "5.00"},
      {Currency::EUR, "10.01", "4", "4.013", "1.61"},  // rounded once: 1.6068...
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.total) + " " + c.tc);
    auto pen = detractionAmountPen(dec(c.total), dec(c.rate), c.currency, exchangeRateOf(c.tc));
    EXPECT_EQ(pen ? pen->toString(2) : "", c.pen);
  }
  // Perception is offered only for 1, "1" or true. Other values, including 2 and null, do not
  // offer it.
  for (const auto& [flag, offered] : std::vector<std::pair<json, bool>>{
           {1, true}, {"1", true}, {true, true}, {0, false}, {"0", false}, {nullptr, false}, {2, false}})
    EXPECT_EQ(perceptionOffered(flag), offered) << flag.dump();
  EXPECT_EQ(detractionSpotText(dec("1000"), dec("12")), "Monto SPOT (12%): S/ 120.00");
  EXPECT_EQ(detractionLawText(dec("450"), dec("3.75")), "⚖️ Detracción por Ley SUNAT: S/ 450.00 (T.C.: 3.750)");
  // Rounding is half up: 1234.50 × 3% = 37.035 gives 37.04.
  EXPECT_EQ(retentionAmount(dec("1234.50"), dec("3")).toString(2), "37.04");
}

// Uses the same name and document that issueRequest sends when no customer is given.
SaleCustomer walkIn() {
  return {.id = "1", .name = "CLIENTE VARIOS", .numdoc = "00000000", .idtipodoc = "1", .address = ""};
}

TEST(IssueChecks, RefusalsInOrder) {
  const SaleCustomer generic = walkIn();
  const SaleCustomer dni{.id = "9", .name = "Juan Pérez", .numdoc = "45678912", .idtipodoc = "1", .address = ""};
  const SaleCustomer publico{
      .id = "9", .name = "Público General", .numdoc = "45678912", .idtipodoc = "1", .address = ""};
  const SaleCustomer shortDoc{.id = "9", .name = "Ana", .numdoc = "1234567", .idtipodoc = "1", .address = ""};
  const SaleCustomer ruc{.id = "7", .name = "ACME SAC", .numdoc = "20100070970", .idtipodoc = "6", .address = ""};
  const SaleCustomer noName{.id = "", .name = " ", .numdoc = "", .idtipodoc = "1", .address = ""};
  using Fix = IssueRefusal::Fix;
  const std::string kLimit =
      "Según normativa SUNAT, las boletas mayores a S/ 700.00 requieren identificar al cliente con datos reales "
      "(DNI/RUC).";

  // Builds a check that passes every rule: a matching series, a named customer and an issue date
  // equal to today. Each case then breaks one field. The pointer refers to customers that outlive
  // the cases.
  auto base = [&](const char* type, const SaleCustomer& c, const char* total) {
    IssueCheck k;
    k.docType = type;
    k.hasSeries = true;
    k.seriesType = type;
    k.customer = &c;
    k.issueDate = "2026-03-10";
    k.today = "2026-03-10";
    k.total = dec(total);
    return k;
  };
  struct Case {
    const char* name;
    IssueCheck check;
    std::string message;  // "" accepted
    std::string notice;
    Fix fix = Fix::None;
  };
  std::vector<Case> cases;
  auto add = [&](const char* name, IssueCheck k, std::string message, std::string notice = {}, Fix fix = Fix::None) {
    cases.push_back({name, std::move(k), std::move(message), std::move(notice), fix});
  };
  // Boletas above 700.00 need an identified customer. 700.00 passes. 700.01 fails for the walk-in,
  // for a generic public name even with a document, and for a document shorter than eight digits.
  // Factura and nota de venta have no limit.
  add("boleta of 700.00 to the walk-in", base("B", generic, "700.00"), "");
  add("boleta of 700.01 to the walk-in", base("B", generic, "700.01"), kLimit);
  add("identified boleta", base("B", dni, "5000"), "");
  add("público general", base("B", publico, "700.01"), kLimit);
  add("short document", base("B", shortDoc, "800"), kLimit);
  add("factura above the limit", base("F", ruc, "5000"), "");
  add("nota de venta to the walk-in", base("N", generic, "5000"), "");
  // A boleta to an 11-digit RUC holder is refused with Fix::ToFactura, which tells the caller to
  // switch the type and show the notice.
  add("boleta to a RUC holder", base("B", ruc, "10"),
      "El cliente seleccionado tiene RUC (11 dígitos). Según SUNAT debe emitirse con Factura electrónica. Se "
      "cambió el tipo a Factura; revisa y vuelve a presionar Cobrar.",
      "El cliente tiene RUC. Se corrigió a Factura electrónica.", Fix::ToFactura);
  add("no name", base("B", noName, "10"), "Ingresa los datos del cliente");
  {
    // An empty cart is reported before a missing series, and a missing series before a missing
    // name, which pins the order of the checks.
    auto k = base("B", generic, "10");
    k.cartEmpty = true;
    k.hasSeries = false;
    add("empty cart first", k, "Agrega al menos un producto");
  }
  {
    auto k = base("B", noName, "10");
    k.hasSeries = false;
    add("no series before no name", k, "No hay serie disponible");
  }
  {
    // A quote needs no series, even with an empty series type.
    auto k = base("Q", generic, "10");
    k.hasSeries = false;
    k.seriesType = "";
    add("a quote needs no series", k, "");
  }
  {
    auto k = base("B", generic, "10");
    k.issueDate = "2026-03-11";
    // The issue-date rule comes from checkIssueDate, whose error is expected as both message and
    // notice.
    auto expected = checkIssueDate("2026-03-11", "2026-03-10", "B", "").error();
    add("issue date in the future", k, expected, expected);
  }
  {
    // A series of the other type is refused with a fix naming the series to switch to.
    auto k = base("F", ruc, "10");
    k.seriesType = "B";
    add("factura on a boleta series", k,
        "La serie no correspondía a Factura. Se ha corregido la serie a Factura. "
        "Vuelve a intentar.",
        "Serie corregida a Factura. Intenta de nuevo.", Fix::FacturaSeries);
  }
  {
    auto k = base("B", dni, "10");
    k.seriesType = "F";
    add("boleta on a factura series", k,
        "La serie no correspondía a Boleta. Se ha corregido la serie a Boleta. "
        "Vuelve a intentar.",
        "Serie corregida a Boleta. Intenta de nuevo.", Fix::BoletaSeries);
  }
  {
    // Detraction in USD needs an exchange rate above 1. The same check with 3.75 passes, and in
    // soles no rate is needed.
    auto k = base("F", ruc, "1000");
    k.detraction = true;
    k.currency = Currency::USD;
    k.exchangeRate = dec("1");
    add("detraction in USD at rate 1", k,
        "Se requiere un tipo de cambio válido (> 1.00) para convertir la detracción de USD a Soles (PEN).",
        "Tipo de cambio requerido para detracción en USD");
    k.exchangeRate = dec("3.75");
    add("detraction in USD at 3.75", k, "");
    k.exchangeRate.reset();
    k.currency = Currency::PEN;
    add("detraction in soles", k, "");
  }
  // Accepted rows print any unexpected refusal. Refused rows compare message, notice and fix.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = checkIssue(c.check);
    if (c.message.empty()) {
      EXPECT_TRUE(r.has_value()) << r.error().message;
      continue;
    }
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(r.error().notice, c.notice);
    EXPECT_EQ(r.error().fix, c.fix);
  }
}

// One taxed line sold with IGV included and one exonerated service with a line discount, under a
// 10% global discount, paid in cash and Yape.
struct SmallSale {
  Cart cart;
  SaleFigures figures;
  PaymentState payment;
  SaleCustomer customer{
      .id = "15", .name = "Juan Pérez", .numdoc = "45678912", .idtipodoc = "1", .address = "Jr. Lima 123"};
  IssueInput input;

  // The figures are computed here from the cart, and input then points at cart, figures, payment
  // and customer. Tests that change the cart must recompute figures themselves.
  SmallSale() {
    PosLine soda;
    soda.pid = "12";
    soda.name = "Gaseosa 500 ml";
    soda.barcode = "7750001";
    soda.unit = "NIU";
    soda.stock = dec("40");
    soda.quantity = dec("2");
    soda.normalPrice = dec("11.80");
    soda.taxRate = dec("18");
    soda.affectation = "10";
    soda.taxIncluded = true;
    PosLine delivery;
    delivery.pid = "7";
    delivery.name = "Delivery";
    delivery.code = "SRV-1";
    delivery.service = true;
    delivery.quantity = dec("1");
    delivery.normalPrice = dec("5");
    delivery.discount = dec("1");
    delivery.affectation = "20";
    cart.lines = {soda, delivery};
    auto lines = saleLines(cart);
    // Soda is 2 × 11.80 with 18% included, net 10.00 each. Delivery is 5.00 exonerated, less 1.00
    // line discount. A 10% global discount leaves soda at 18.00 taxed + 3.24 tax = 21.24 and
    // delivery at 3.60, a total of 24.84.
    figures = computeSale(lines, {GlobalDiscount::Kind::Percent, dec("10")}, dec("18"), true);

    payment = initialPaymentState("2026-03-10");
    // 20 + 10 paid against 24.84. The cash line has account 0, and the other line has account 8
    // and a reference.
    payment.lines = {{"Efectivo", "20", "0", "", ""}, {"yape", "10", "8", "op 123", ""}};

    input.idempotencyKey = saleIdempotencyKey(1767225600123, 4821);
    input.loc = "2";
    input.employee = "31";
    input.customer = &customer;
    input.serieId = 4;
    input.serie = "B001";
    input.docType = "B";
    input.notes = "sin hielo";
    input.cart = &cart;
    input.figures = &figures;
    // One entry per cart line, in order: the first carries a tax code and no warehouse, the second
    // a warehouse.
    input.products = {{.codsunat = "50202301", .warehouse = "", .unsavedService = false},
                      {.codsunat = "", .warehouse = "2", .unsavedService = false}};
    input.discountKind = GlobalDiscount::Kind::Percent;
    input.discountTyped = "10";
    input.payment = &payment;
    input.accounts = kAccounts;
    // Null or empty rates count as not given, so the request sends the defaults of 3 for retention
    // and 2 for perception.
    input.customerRetentionRate = nullptr;
    input.companyRetentionRate = "";
    input.companyPerceptionRate = nullptr;
    input.currency = Currency::PEN;
    input.exchangeRate = "";
    input.issueDate = "2026-03-10";
  }
};

void expectJson(const json& actual, const json& expected) {
  // The JSON patch from expected to actual names the fields that differ in a large request.
  EXPECT_EQ(actual, expected) << "differences: " << json::diff(expected, actual).dump(1);
}

TEST(IssueRequest, EveryFieldOfASmallCashSale) {
  SmallSale sale;
  // Subtotal 28.60 is the gross 23.60 + 5.00. after_disc 2.76 is 10% of 23.60 plus 10% of the
  // discounted 4.00, and vuelto is 30 − 24.84 = 5.16. Prices go out net of tax with six decimals.
  // The cash line's account 0 goes out as the first account, 3, an empty warehouse as 1, and the
  // service unit as ZZ.
  const json expected = {
      {"idempotency_key", "qm_web_1767225600123_4821"},
      {"loc", "2"},
      {"customer_id", "15"},
      {"numdoc", "45678912"},
      {"nombre", "Juan Pérez"},
      {"direccion", "Jr. Lima 123"},
      {"idtipodoc", "1"},
      {"idserie", 4},
      {"serie", "B001"},
      {"tipocomp", "B"},
      {"employee", "31"},
      {"notes", "sin hielo"},
      {"printnow", "0"},
      {"subtotal", "28.60"},
      {"total", "24.84"},
      {"shipping", "0"},
      {"ship_tax", "0"},
      {"after_disc", "2.76"},
      {"disc_val", "10"},
      {"discountFormat", "1"},
      {"global_prorated", "1"},
      {"icbpertotal", "0"},
      {"refer", ""},
      {"guia", ""},
      {"vuelto", "5.16"},
      {"pterms", "1"},
      {"fecha_vencimiento", ""},
      {"monto_anticipo", "0.00"},
      {"cuotas", json::array()},
      {"tiene_retencion", 0},
      {"tasa_retencion", 3},
      {"tiene_percepcion", 0},
      {"tasa_percepcion", 2},
      {"tiene_detraccion", 0},
      {"cod_detraccion", "022"},
      {"tasa_detraccion", 12},
      {"monto_detraccion", 0},
      {"es_anticipo", 0},
      {"tipo_anticipo", "04"},
      {"nro_anticipo", ""},
      {"opgravadas", "18.00"},
      {"opexoneradas", "3.60"},
      {"opinafectas", "0.00"},
      {"opexportacion", "0.00"},
      {"items",
       {{{"pid", 12},
         {"product_name", "Gaseosa 500 ml"},
         {"tipo", "P"},
         {"product_code", "7750001"},
         {"quantity", 2},
         {"qty", 2},
         {"alert", 40},
         {"product_price", "10.000000"},
         {"taxrate", "18.00"},
         {"idtipoafectacion", "10"},
         {"disrate", "0.00"},
         {"unit", "NIU"},
         {"icbper", "0"},
         {"codigosunat", "50202301"},
         {"product_des", ""},
         {"warehouse", "1"},
         {"totaltax", "3.24"},
         {"totaldiscount", "2.00"},
         {"subtotal", "21.24"}},
        {{"pid", 7},
         {"product_name", "Delivery"},
         {"tipo", "S"},
         {"product_code", "SRV-1"},
         {"quantity", 1},
         {"qty", 1},
         {"alert", 0},
         {"product_price", "5.000000"},
         {"taxrate", "0.00"},
         {"idtipoafectacion", "20"},
         {"disrate", "1.00"},
         {"unit", "ZZ"},
         {"icbper", "0"},
         {"codigosunat", ""},
         {"product_des", ""},
         {"warehouse", "2"},
         {"totaltax", "0.00"},
         {"totaldiscount", "1.40"},
         {"subtotal", "3.60"}}}},
      {"pagos",
       {{{"metodo", "Efectivo"}, {"monto_pagado", 20}, {"cuenta_id", 3}, {"referencia", ""}},
        {{"metodo", "yape"}, {"monto_pagado", 10}, {"cuenta_id", 8}, {"referencia", "op 123"}}}},
      {"moneda", "PEN"},
      {"tc", "1.00"},
      {"necesita_despacho", 0},
      {"latitud_despacho", nullptr},
      {"longitud_despacho", nullptr},
      {"direccion_despacho", ""},
      {"referencia_despacho", ""},
      {"invoicedate", "2026-03-10"},
  };
  expectJson(issueRequest(sale.input), expected);
}

TEST(IssueRequest, ChangeOnFiftyPaidWithAHundred) {
  SmallSale sale;
  // Keeping only the first line and recomputing without a discount gives 50.00. Paying 100 leaves
  // 50.00 change, and an explicit account 5 is sent unchanged.
  sale.cart.lines.resize(1);
  sale.cart.lines[0].quantity = dec("1");
  sale.cart.lines[0].normalPrice = dec("50");
  auto lines = saleLines(sale.cart);
  sale.figures = computeSale(lines, {}, dec("18"), true);
  sale.payment.lines = {{"Efectivo", "100", "5", "", ""}};
  auto req = issueRequest(sale.input);
  EXPECT_EQ(req["total"], "50.00");
  EXPECT_EQ(req["vuelto"], "50.00");
  expectJson(req["pagos"],
             json::array({{{"metodo", "Efectivo"}, {"monto_pagado", 100}, {"cuenta_id", 5}, {"referencia", ""}}}));
}

TEST(IssueRequest, CreditDetractionDeliveryAndServiceRates) {
  SmallSale sale;
  auto& p = sale.payment;
  const Decimal total = sale.figures.totals.total;  // 24.84
  // Sets the due date later, then two instalments of (24.84 − 4.84) / 2 = 10.00. Moving the first
  // instalment moves the due date, but the second keeps its date stepped from the earlier due
  // date.
  ASSERT_TRUE(setDueDate(p, "2026-04-30", "2026-03-10"));
  setCondition(p, "2", total);
  setInstalmentCount(p, 2, total);
  setAdvance(p, "4.84", total);
  ASSERT_TRUE(setInstalmentDate(p, 0, "2026-05-04"));
  setDetraction(p, true);
  p.delivery = true;
  p.deliveryAddress = "Jirón Lima 123";
  p.deliveryReference = "puerta verde";
  p.latitude = dec("-6.4864001");
  p.longitude = dec("-76.3688");
  // An empty customer rate defers to the company's rate, sent as the number given.
  sale.input.customerRetentionRate = "";
  sale.input.companyRetentionRate = 6;
  sale.input.companyPerceptionRate = "2.00";
  sale.input.currency = Currency::USD;
  sale.input.exchangeRate = "3.750";
  // An unsaved service is sent with pid 0 and no stock alert.
  sale.input.products[1].unsavedService = true;

  auto req = issueRequest(sale.input);
  EXPECT_EQ(req["pterms"], "2");
  EXPECT_EQ(req["fecha_vencimiento"], "2026-05-04");
  EXPECT_EQ(req["monto_anticipo"], "4.84");
  expectJson(req["cuotas"], json::array({{{"fecha", "2026-05-04"}, {"monto", "10.00"}},
                                         {{"fecha", "2026-05-30"}, {"monto", "10.00"}}}));
  // On credit the payments form the advance, so no change is due.
  EXPECT_EQ(req["vuelto"], "0.00");
  EXPECT_EQ(req["tiene_detraccion"], 1);
  EXPECT_EQ(req["tiene_retencion"], 0);
  EXPECT_EQ(req["tasa_retencion"], 6);        // the company's, as given
  EXPECT_EQ(req["tasa_percepcion"], "2.00");  // as given
  EXPECT_EQ(req["monto_detraccion"], 11.18);  // 24.84 × 12% × 3.75 = 11.178
  EXPECT_EQ(req["moneda"], "USD");
  EXPECT_EQ(req["tc"], "3.750");
  EXPECT_EQ(req["necesita_despacho"], 1);
  // Coordinates are sent as text with six decimals.
  EXPECT_EQ(req["latitud_despacho"], "-6.486400");
  EXPECT_EQ(req["longitud_despacho"], "-76.368800");
  EXPECT_EQ(req["direccion_despacho"], "Jirón Lima 123");
  EXPECT_EQ(req["referencia_despacho"], "puerta verde");
  EXPECT_EQ(req["items"][1]["pid"], 0);
  EXPECT_EQ(req["items"][1]["alert"], 0);

  // Retention on sends the dialog's rate; cash without a deduction sends no advance.
  setRetention(p, true);
  p.retentionRate = "6";
  // A customer rate of 0 counts as given, unlike an empty one, so only the dialog's rate replaces
  // it while retention is on.
  sale.input.customerRetentionRate = 0;
  setCondition(p, "1", total);
  // On cash a stored advance is ignored unless advanceDeduction is set, as the next request shows.
  p.advance = "4.84";
  req = issueRequest(sale.input);
  EXPECT_EQ(req["tasa_retencion"], 6);
  EXPECT_EQ(req["tiene_detraccion"], 0);
  EXPECT_EQ(req["monto_detraccion"], 0);
  EXPECT_EQ(req["monto_anticipo"], "0.00");
  EXPECT_EQ(req["fecha_vencimiento"], "");
  p.advanceDeduction = true;
  p.advanceType = "05";
  p.advanceNumber = "B001-00000010";
  req = issueRequest(sale.input);
  EXPECT_EQ(req["monto_anticipo"], "4.84");
  EXPECT_EQ(req["es_anticipo"], 1);
  EXPECT_EQ(req["tipo_anticipo"], "05");
  EXPECT_EQ(req["nro_anticipo"], "B001-00000010");
  setRetention(p, false);
  req = issueRequest(sale.input);
  EXPECT_EQ(req["tasa_retencion"], 0);  // the customer's 0 is a given rate
}

TEST(IssueRequest, DetractionOfAUsdSaleIsSentInSoles) {
  SmallSale sale;
  sale.cart.lines.resize(1);
  sale.cart.lines[0].quantity = dec("1");
  sale.cart.lines[0].normalPrice = dec("1000");
  sale.figures = computeSale(saleLines(sale.cart), {}, dec("18"), true);
  setDetraction(sale.payment, true);
  sale.input.currency = Currency::USD;
  sale.input.exchangeRate = "3.750";
  auto req = issueRequest(sale.input);
  // The soles amount is sent as an integer when it has no cents, while 11.18 above is sent as a
  // fraction.
  EXPECT_EQ(req["monto_detraccion"], 450);
  EXPECT_TRUE(req["monto_detraccion"].is_number_integer());
  EXPECT_EQ(req["tasa_detraccion"], 12);
  EXPECT_EQ(req["cod_detraccion"], "022");
  // An empty exchange rate counts as 1.
  sale.input.exchangeRate = "";
  EXPECT_EQ(issueRequest(sale.input)["monto_detraccion"], 120);
}

TEST(IssueRequest, WalkInDefaultsAndAccountFallbacks) {
  SmallSale sale;
  sale.input.customer = nullptr;
  // An empty or unparsable amount is sent as 0. With no accounts, both account 0 and an unparsable
  // id are sent as 0.
  sale.payment.lines = {{"Efectivo", "", "0", "", ""}, {"plin", "x", "abc", "", ""}};
  sale.input.accounts.clear();
  auto req = issueRequest(sale.input);
  EXPECT_EQ(req["customer_id"], "");
  EXPECT_EQ(req["numdoc"], "00000000");
  EXPECT_EQ(req["nombre"], "CLIENTE VARIOS");
  EXPECT_EQ(req["direccion"], "");
  expectJson(req["pagos"],
             json::array({{{"metodo", "Efectivo"}, {"monto_pagado", 0}, {"cuenta_id", 0}, {"referencia", ""}},
                          {{"metodo", "plin"}, {"monto_pagado", 0}, {"cuenta_id", 0}, {"referencia", ""}}}));
}

TEST(QuoteForm, ItemsSplitWithoutDiscountsOrRounding) {
  SmallSale sale;
  PosLine net;
  net.pid = "A-9";
  net.name = "Servicio técnico";
  net.code = "ST";
  net.quantity = dec("3");
  net.normalPrice = dec("10");
  net.taxRate = dec("18");
  net.affectation = "10";
  net.taxIncluded = false;
  PosLine odd = sale.cart.lines[0];
  odd.pid = "13";
  odd.quantity = dec("1");
  odd.normalPrice = dec("10");
  sale.cart.lines.push_back(net);
  sale.cart.lines.push_back(odd);
  // Quote items use the catalogue price net of tax, leaving out line and global discounts. A
  // tax-included price is divided back: 10 / 1.18 = 8.474576, with 1.525424 tax.
  sale.figures = computeSale(saleLines(sale.cart), {}, dec("18"), true);
  // Index 1 marks the delivery as an unsaved service, so its pid is sent as 0. The empty entries
  // keep the other pids as they are.
  std::vector<ItemProduct> products{{}, {.codsunat = "", .warehouse = "", .unsavedService = true}, {}, {}};

  auto form = quoteForm(sale.cart, sale.figures, products, "15", "válida 7 días", "2026-03-10");
  EXPECT_EQ(form["customer_id"], "15");
  EXPECT_EQ(form["total"], "73.00");     // 23.60 + 4.00 + 35.40 + 10.00
  // Subtotal and tax cover only the taxed lines, 58.47 + 10.53 = 69.00. The exonerated 4.00 makes
  // up the total.
  EXPECT_EQ(form["subtotal"], "58.47");  // 20.00 + 30.00 + 8.47
  EXPECT_EQ(form["tax"], "10.53");
  EXPECT_EQ(form["notes"], "válida 7 días");
  EXPECT_EQ(form["invoicedate"], "2026-03-10");
  // items is a JSON document encoded as a string inside the form, so it is parsed again before
  // comparing.
  ASSERT_TRUE(form["items"].is_string());
  auto items = json::parse(form["items"].get<std::string>());
  const json expected = json::array({
      {{"pid", 12},
       {"product_name", "Gaseosa 500 ml"},
       {"product_code", "7750001"},
       {"qty", 2},
       {"price", 10},
       {"tax", 18},
       {"subtotal", 20},
       {"totaltax", 3.6}},
      {{"pid", 0},
       {"product_name", "Delivery"},
       {"product_code", "SRV-1"},
       {"qty", 1},
       {"price", 5},
       {"tax", 0},
       {"subtotal", 5},
       {"totaltax", 0}},  // the line discount is not applied
      {{"pid", "A-9"},
       {"product_name", "Servicio técnico"},
       {"product_code", "ST"},
       {"qty", 3},
       {"price", 10},
       {"tax", 18},
       {"subtotal", 30},
       {"totaltax", 5.4}},
      {{"pid", 13},
       {"product_name", "Gaseosa 500 ml"},
       {"product_code", "7750001"},
       {"qty", 1},
       {"price", 8.474576},
       {"tax", 18},
       {"subtotal", 8.474576},
       {"totaltax", 1.525424}},
  });
  expectJson(items, expected);
}

TEST(IssueAnswers, ReadAfterSending) {
  struct Case {
    json answer;
    bool issued;
    const char *message, *tid, *ticket;
  };
  // A sale counts as issued only when code is the number 200. An id given as text still yields a
  // tid, and a missing id gives N/A. A missing message falls back to the success or failure
  // default.
  const Case cases[] = {
      {{{"code", 200}, {"message", "B001-00000012 aceptada"}, {"id", 991}, {"ticket", "JVBER"}},
       true,
       "B001-00000012 aceptada",
       "991",
       "JVBER"},
      {{{"code", 200}}, true, "¡Venta registrada!", "N/A", ""},
      {{{"code", "200"}, {"id", "77"}}, false, "Error al generar el comprobante", "77", ""},  // a number, not text
      {{{"code", 422}, {"message", "RUC no válido"}}, false, "RUC no válido", "N/A", ""},
      {json("oops"), false, "Error al generar el comprobante", "N/A", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.dump());
    auto a = readIssueAnswer(c.answer);
    EXPECT_EQ(a.issued, c.issued);
    EXPECT_EQ(a.message, c.message);
    EXPECT_EQ(giftCardTid(a), c.tid);
    EXPECT_EQ(a.ticket, c.ticket);
  }
  EXPECT_EQ(confirmLabel("B"), "Generar Boleta de venta electrónica");
  EXPECT_EQ(confirmLabel("F"), "Generar Factura Electrónica");
  EXPECT_EQ(confirmLabel("N"), "Generar Comprobante");

  // The stored copy is the request plus the offline flag, its correlative number and a timestamp.
  auto stored = offlineRequest({{"total", "10.00"}}, "00000016", "2026-03-10T15:04:05.000Z");
  expectJson(
      stored,
      {{"total", "10.00"}, {"isOffline", true}, {"correlativo", "00000016"}, {"fecha", "2026-03-10T15:04:05.000Z"}});
}

TEST(IssueAnswers, WhatsAppSend) {
  struct Phone {
    const char* phone;
    bool ok;
  };
  // The tests accept a prefixed, spaced number and nine bare digits, and refuse eight digits or an
  // empty string.
  const Phone phones[] = {{"987654321", true}, {"+51 987 654 321", true}, {"98765432", false}, {"", false}};
  for (const auto& p : phones) EXPECT_EQ(hasMobilePhone(p.phone), p.ok) << p.phone;

  struct Sent {
    json answer;
    bool sent;
  };
  // Any of the three success shapes counts. A false status, the text "false", falsy flags or an
  // empty object do not.
  const Sent answers[] = {
      {{{"data", {{"status", true}}}}, true},
      {{{"status", "success"}}, true},
      {{{"success", 1}}, true},
      {{{"status", false}, {"message", "desconectado"}}, false},
      {{{"status", "false"}}, false},
      {{{"data", {{"status", 0}}}, {"success", false}}, false},
      {json::object(), false},
  };
  for (const auto& a : answers) EXPECT_EQ(whatsappSent(a.answer), a.sent) << a.answer.dump();
}

TEST(DeliverySearch, ExpandedQueriesAndChosenPlace) {
  struct Case {
    const char* typed;
    const char* expanded;
  };
  // Abbreviations expand only as whole words, with or without the dot, and number markers are
  // dropped.
  const Case cases[] = {
      {"Jr. Lima N° 123", "Jirón Lima 123"},
      {"av grau nº 45", "Avenida grau 45"},
      {"PSJE. Los Olivos", "Pasaje Los Olivos"},
      {"car. Marginal km 5", "Carretera Marginal km 5"},
      {"Urb.Las Palmas", "Urbanización Las Palmas"},
      {"Carretera Jravena avenida", "Carretera Jravena avenida"},  // only whole words
      {"Mz A lote 3 N#4", "Mz A lote 3 4"},
  };
  for (const auto& c : cases) EXPECT_EQ(expandAddressSearch(c.typed), c.expanded) << c.typed;

  // Queries try the expanded street with its number and city, then the street without the number,
  // then the street with its number and only the region. Text that is only numbers skips the
  // numberless query, and text that is too short gives none.
  EXPECT_EQ(addressSearchQueries("Jr. Lima 123"),
            (std::vector<std::string>{"Jirón Lima 123, Tarapoto, San Martin, Peru",
                                      "Jirón Lima, Tarapoto, San Martin, Peru", "Jirón Lima 123, San Martin, Peru"}));
  EXPECT_EQ(addressSearchQueries("12 5"),
            (std::vector<std::string>{"12 5, Tarapoto, San Martin, Peru", "12 5, San Martin, Peru"}));
  EXPECT_TRUE(addressSearchQueries("J").empty());

  struct Place {
    json place;
    const char* typed;
    const char* expected;
  };
  // A house number from the place wins over the typed one. Without it, the first typed number is
  // appended, and a place with only a display name uses its first segment.
  const Place places[] = {
      {{{"address", {{"road", "Jirón Lima"}, {"house_number", "140"}}}}, "jr lima 123", "Jirón Lima 140"},
      {{{"address", {{"road", "Jirón Lima"}}}}, "jr lima 123 int 4", "Jirón Lima 123"},
      {{{"address", {{"pedestrian", "Pasaje Sol"}}}}, "sol", "Pasaje Sol"},
      {{{"address", {{"suburb", "Morales"}}}}, "", "Morales"},
      {{{"display_name", "Plaza de Armas, Tarapoto, Perú"}}, "plaza 2", "Plaza de Armas 2"},
  };
  for (const auto& p : places) EXPECT_EQ(placeAddress(p.place, p.typed), p.expected) << p.place.dump();
}

TEST(PaymentState, KeptAndResetAfterIssue) {
  auto s = cashSale("100");
  setCondition(s, "2", dec("100"));
  setAdvance(s, "10.5", dec("100"));
  setDetraction(s, true);
  setDetractionCode(s, "035");
  s.advanceDeduction = true;
  s.advanceNumber = "F001-00000001";
  s.delivery = true;
  s.deliveryAddress = "Av. Perú";
  s.latitude = dec("-6.5");
  s.longitude = dec("-76.25");
  s.lines.push_back({"Tarjeta de Regalo (GiftCard)", "5.00", "0", "", "GC1"});

  // A JSON round trip keeps every field, including gift-card references and coordinates. Input
  // that is not an object yields the default state.
  auto back = paymentStateFromJson(json::parse(toJson(s).dump()));
  EXPECT_EQ(toJson(back), toJson(s));
  EXPECT_EQ(back.lines.back().ref, "GC1");
  EXPECT_EQ(back.latitude, dec("-6.5"));
  EXPECT_EQ(toJson(paymentStateFromJson(json("garbage"))), toJson(PaymentState{}));

  // Reset keeps one empty cash line on the first account, not the drawer, and clears credit and
  // delivery.
  resetAfterIssue(s, kAccounts);
  ASSERT_EQ(s.lines.size(), 1u);
  EXPECT_EQ(s.lines[0].metodo, "Efectivo");
  EXPECT_EQ(s.lines[0].cuentaId, "3");  // the first account
  EXPECT_EQ(s.lines[0].monto, "");
  EXPECT_EQ(s.condition, "1");
  EXPECT_EQ(s.advance, "0.00");
  EXPECT_TRUE(s.instalments.empty());
  EXPECT_FALSE(s.delivery);
  EXPECT_EQ(s.deliveryAddress, "");
  EXPECT_FALSE(s.latitude.has_value());
}

}  // namespace
}  // namespace qm::sales
