/*
 * Checks the cash module's calculations with table-driven Google Test cases: session totals and
 * verdicts, the bill counter, movement labels and dates, shift auditing, filters and sums, history
 * figures, date ranges, the diagnosis screen and idempotency keys. Sessions and movements are
 * written as JSON text and parsed by the helpers below, so each case reads like a server row. Each
 * table loop sets SCOPED_TRACE, so a failing row is named in the output. The helpers unwrap their
 * parse results with value(), so every literal they are given must be readable.
 */
#include "client/cash/cash_math.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace qm::cash {

namespace {

// Builds an exact Decimal from text; the result is unwrapped without a check, so the literal must
// parse.
Decimal dec(const char* text) {
  return Decimal::parse(text).value();
}

// Reads the fixed "now" used by the audit cases, unwrapped the same way as dec.
Stamp at(const char* text) {
  return readStamp(text).value();
}

// Parses one JSON row; the history test also uses it for session rows.
Json movement(const char* text) {
  return Json::parse(text);
}

}  // namespace

// --- Totals --------------------------------------------------------------------------------------

struct TotalsCase {
  // Label shown by SCOPED_TRACE when a row fails.
  const char* name;
  // Session row with opening and taken amounts per form; r_change is subtracted from cash.
  const char* session;
  // Counted amounts in the order cash, card, yape, plin, banks, cheques; an empty brace is zero.
  FormAmounts counted;
  // Theoretical cash, cards, yape, plin, banks, cheques, total; difference; live and card verdicts.
  std::array<const char*, 7> theoretical;
  // Counted total minus theoretical total, two decimals.
  const char* difference;
  // Text from liveVerdict for this difference.
  const char* live;
  // Text from resultVerdict with the "S/" symbol.
  const char* card;
};

TEST(CashTotals, TheoreticalPerFormCountedTotalAndDifference) {
  // First row: cash 100 + 250.50 − 20.50 = 330.00 and banks 50 + 30 = 80.00, so the theoretical
  // total is 520.10 and matches the count. Third row: 50 + 12.35 − 2.35 = 60.00 against 60.01
  // counted gives +0.01. Fourth row: card 10 + 1500.25 = 1510.25, total 1720.25 against 1710
  // counted gives −10.25.
  const std::vector<TotalsCase> cases{
      {"perfect to the cent",
       R"({"inicash":"100.00","cash":"250.50","r_change":"20.50","inicard":"0","card":"80.10","yape":"15.20",
           "plin":"4.80","inibank":"50","bank":"30","inicheque":"0","cheque":"10"})",
       {dec("330.00"), dec("80.10"), dec("15.20"), dec("4.80"), dec("80.00"), dec("10.00")},
       {"330.00", "80.10", "15.20", "4.80", "80.00", "10.00", "520.10"},
       "0.00",
       "✅ Cuadre perfecto",
       "✅ Cuadre Perfecto — Sin diferencias"},
      // 0.1 + 0.2 against 0.3: exact arithmetic shows no false shortage.
      {"cents that binary floats get wrong",
       R"({"inicash":"0.1","cash":"0.2"})",
       {dec("0.3"), {}, {}, {}, {}, {}},
       {"0.30", "0.00", "0.00", "0.00", "0.00", "0.00", "0.30"},
       "0.00",
       "✅ Cuadre perfecto",
       "✅ Cuadre Perfecto — Sin diferencias"},
      {"one cent over",
       R"({"inicash":50,"cash":"12.35","r_change":"2.35"})",
       {dec("60.01"), {}, {}, {}, {}, {}},
       {"60.00", "0.00", "0.00", "0.00", "0.00", "0.00", "60.00"},
       "0.01",
       "↑ Sobrante en caja",
       "📈 Sobrante de S/ 0.01"},
      {"short in another form",
       R"({"inicash":"200","inicard":"10","card":"1500.25","yape":"3","inicheque":"7"})",
       {dec("200"), dec("1500"), dec("3"), {}, {}, dec("7")},
       {"200.00", "1510.25", "3.00", "0.00", "0.00", "7.00", "1720.25"},
       "-10.25",
       "↓ Faltante en caja",
       "📉 Faltante de S/ 10.25"},
      {"amounts that are not numbers count as 0",
       R"({"inicash":"abc","cash":null,"plin":true,"bank":"5"})",
       {{}, {}, {}, {}, dec("5"), {}},
       {"0.00", "0.00", "0.00", "0.00", "5.00", "0.00", "5.00"},
       "0.00",
       "✅ Cuadre perfecto",
       "✅ Cuadre Perfecto — Sin diferencias"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The parsed amounts feed both the per-form split and the total, so each form's column and the
    // total column come from the same session.
    auto amounts = sessionAmounts(Json::parse(c.session));
    auto forms = theoreticalByForm(amounts);
    std::array<std::string, 7> got{forms.cash.toString(2),
                                   forms.card.toString(2),
                                   forms.yape.toString(2),
                                   forms.plin.toString(2),
                                   forms.bank.toString(2),
                                   forms.cheque.toString(2),
                                   theoreticalTotal(amounts).toString(2)};
    // The column index in the message tells which form failed; index 6 is the total.
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], c.theoretical[i]) << "column " << i;
    // Sign convention: counted above theoretical is positive (surplus), below is negative
    // (shortage).
    auto difference = differenceOf(c.counted, theoreticalTotal(amounts));
    EXPECT_EQ(difference.toString(2), c.difference);
    // liveVerdict takes only the difference; resultVerdict also takes the currency symbol and puts
    // the absolute amount in the text.
    EXPECT_EQ(liveVerdict(difference), c.live);
    EXPECT_EQ(resultVerdict(difference, "S/"), c.card);
  }
}

// Zero gets an explicit plus sign, thousands are separated by commas, two decimals are always
// shown, and the symbol is followed by one space.
TEST(CashTotals, SignedDifferenceShowsPlusFromZero) {
  EXPECT_EQ(signedMoney(Decimal{}, "S/"), "S/ +0.00");
  EXPECT_EQ(signedMoney(dec("1234.5"), "S/"), "S/ +1,234.50");
  EXPECT_EQ(signedMoney(dec("-0.01"), "$"), "$ -0.01");
}

// --- Counter -------------------------------------------------------------------------------------

TEST(CashCounter, OnlyWholeCountsCount) {
  // Spaces around the digits and a zero fraction ("4.0") are accepted; fractions, negatives,
  // exponents, letters, empty text and the ten-digit value all give 0.
  const std::vector<std::pair<const char*, std::int64_t>> cases{{"3", 3},   {" 12 ", 12},     {"0", 0},  {"", 0},
                                                                {"2.5", 0}, {"4.0", 4},       {"-1", 0}, {"x", 0},
                                                                {"1e3", 0}, {"9999999999", 0}};
  for (const auto& [text, count] : cases) EXPECT_EQ(wholeCount(text), count) << "'" << text << "'";
}

TEST(CashCounter, TotalAndBreakdownOfEveryDenomination) {
  // counts follows the denominations from 200 down to 0.10: bills 200, 100, 50, 20, 10, then coins
  // 5, 2, 1, 0.50, 0.20, 0.10.
  BillCount count;
  count.counts = {1, 2, 0, 3, 1, 4, 0, 7, 3, 1, 2};  // 200 … 10 céntimos
  // 200 + 200 + 60 + 10 + 20 + 7 + 1.50 + 0.20 + 0.20
  EXPECT_EQ(count.total().toString(2), "498.90");
  // The breakdown splits bills from coins, keeps zero counts, and writes coin keys below 1 with
  // two decimals ("0.50").
  auto breakdown = Json::parse(count.breakdownJson());
  EXPECT_EQ(breakdown["bills"], Json::parse(R"({"200":1,"100":2,"50":0,"20":3,"10":1})"));
  EXPECT_EQ(breakdown["coins"], Json::parse(R"({"5":4,"2":0,"1":7,"0.50":3,"0.20":1,"0.10":2})"));
}

// With a counter present its total replaces the typed amount (2 × 200 = 400.00 over "150.75");
// without one the typed text is used, and non-numbers or negatives give 0. An empty counter gives
// 0 even when text is typed.
TEST(CashCounter, CounterReplacesTheTypedCashAndTurningItOffBringsItBack) {
  BillCount count;
  count.counts[0] = 2;  // two 200 bills
  EXPECT_EQ(cashAmount("150.75", count).toString(2), "400.00");
  EXPECT_EQ(cashAmount("150.75", std::nullopt).toString(2), "150.75");
  EXPECT_EQ(cashAmount("no", std::nullopt).toString(2), "0.00");
  EXPECT_EQ(cashAmount("-5", std::nullopt).toString(2), "0.00");
  EXPECT_EQ(cashAmount("", BillCount{}).toString(2), "0.00");
}

// --- Labels --------------------------------------------------------------------------------------

struct LabelCase {
  // Movement row as JSON text; it is also the trace label.
  const char* movement;
  // Expected result of kindOf.
  MovementKind kind;
  // Expected result of originLabel.
  const char* origin;
  // Expected result of detailLabel; "—" when nothing applies.
  const char* detail;
};

// Rows cover origin "cobro" or origin_type receivable, a supplier payment, type "payment" decided
// by credit against debit (equal counts as receivable), a credit-note refund inside a sale, a
// credit-note expense, a plain origin, type_label, and the "Movimiento de caja" fallback. Detail
// joins document number and party with " · ", or uses the note, detail or number field.
TEST(CashLabels, KindOriginAndDetail) {
  const std::vector<LabelCase> cases{
      {R"({"origin":"cobro","origin_type":"accounts_receivable","reference":"B001-00000012","cliente":"Rosa Condori",
           "credit":"30"})",
       MovementKind::Receivable, "Cobro de cuenta por cobrar", "Comprobante B001-00000012 · Rosa Condori"},
      {R"({"origin_type":"Supplier Payment","comprobante":"F002-9","proveedor":"Agro SAC","customer":"No","debit":"5"})",
       MovementKind::Payable, "Pago de cuenta por pagar", "Comprobante F002-9 · Agro SAC"},
      {R"({"type":"payment","credit":"10","debit":"10"})", MovementKind::Receivable, "Cobro de cuenta por cobrar", "—"},
      {R"({"type":"payment","credit":"1","debit":"10","detail":"Abono"})", MovementKind::Payable,
       "Pago de cuenta por pagar", "Abono"},
      {R"({"origin":"Venta","type":"Income","reference":"B001-00000044","note":"por NC de la venta","credit":"12"})",
       MovementKind::Other, "Reintegro por Anulación de NC", "por NC de la venta"},
      {R"({"category":"Nota de Crédito","type":"Expense","debit":"12","numero":"BC01-1"})", MovementKind::Other,
       "Egreso por Nota de Crédito", "BC01-1"},
      {R"({"origin":"Gasto Vario","origin_type":"misc","type":"Expense","detail":"Recibo de luz"})",
       MovementKind::Other, "Gasto Vario", "Recibo de luz"},
      {R"({"type_label":"Venta POS","reference":"N001-00000003"})", MovementKind::Other, "Venta POS", "N001-00000003"},
      {R"({"type":"Income"})", MovementKind::Other, "Movimiento de caja", "—"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.movement);
    auto m = movement(c.movement);
    EXPECT_EQ(kindOf(m), c.kind);
    EXPECT_EQ(originLabel(m), c.origin);
    EXPECT_EQ(detailLabel(m), c.detail);
  }
}

// Keys are matched case-insensitively in English or Spanish, including accented capitals; unknown
// text such as "Servicios" passes through unchanged, and empty text gives "—".
TEST(CashLabels, CategoryMap) {
  const std::vector<std::pair<const char*, const char*>> cases{{"sale", "Venta"},
                                                               {"VENTA", "Venta"},
                                                               {"income", "Ingreso"},
                                                               {"collection", "Cobro"},
                                                               {"cobro", "Cobro"},
                                                               {"purchase", "Compra"},
                                                               {"egreso", "Egreso"},
                                                               {"refund", "Devolución"},
                                                               {"transferencia", "Transferencia"},
                                                               {"cash", "Caja"},
                                                               {"Ajuste", "Ajuste"},
                                                               {"credit_note", "Nota de Crédito"},
                                                               {"NOTA DE CRÉDITO", "Nota de Crédito"},
                                                               {"Servicios", "Servicios"},
                                                               {"", "—"}};
  for (const auto& [text, label] : cases) EXPECT_EQ(categoryLabel(text), label) << text;
  // Upper-casing covers accented vowels and ñ, not just ASCII letters.
  EXPECT_EQ(upperText("Útiles de oficina ñ"), "ÚTILES DE OFICINA Ñ");
}

struct TimeCase {
  const char* movement;
  const char* date;  // "" for none
  const char* time;  // "" when date only
  const char* docLabel;
};

// A field only wins with a time: datetime beats invoicedate beats date, but a date-only
// invoicedate loses to the movement's own date. A collection takes fecha_cobro and labels
// original_invoicedate as the issue date; the is_cobro_cc flag with only a date keeps that date. A
// credit-note detail labels the affected document instead. A zeroed date or a day-first format
// gives no stamp.
TEST(CashLabels, DateAndTimeChoice) {
  const std::vector<TimeCase> cases{
      {R"({"datetime":"2025-05-20 14:05:33","invoicedate":"2025-05-19","date":"2025-05-18"})", "20/05/2025", "14:05",
       ""},
      {R"({"invoicedate":"2025-05-19T08:30:00.123Z","date":"2025-05-18"})", "19/05/2025", "08:30", ""},
      // Without a time, the movement's own date stands, as a date only.
      {R"({"invoicedate":"2025-05-19","date":"2025-05-18"})", "18/05/2025", "", ""},
      // A collection uses the collection's date, not the invoice's, and shows the issue date.
      {R"({"origin":"cobro","fecha_cobro":"2025-05-21 09:00:00","invoicedate":"2025-04-01 10:00:00",
           "original_invoicedate":"2025-04-01"})",
       "21/05/2025", "09:00", "Emisión doc: 01/04/2025"},
      {R"({"is_cobro_cc":1,"date":"2025-05-22","invoicedate":"2025-04-01 10:00:00"})", "22/05/2025", "", ""},
      {R"({"detail":"Nota de credito BC01-4","fecha_cobro":"2025-05-23 11:11","original_invoicedate":"2025-05-02 00:00"})",
       "23/05/2025", "11:11", "Doc. afectado: 02/05/2025"},
      {R"({"date":"0000-00-00 00:00:00"})", "", "", ""},
      {R"({"date":"20/05/2025"})", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.movement);
    auto t = movementTime(movement(c.movement));
    EXPECT_EQ(t.stamp ? dateText(*t.stamp) : "", c.date);
    // The time column is filled only for stamps marked exact, so date-only values show an empty
    // time.
    EXPECT_EQ(t.stamp && t.stamp->exact ? timeText(*t.stamp) : "", c.time);
    EXPECT_EQ(t.docLabel, c.docLabel);
  }
}

// --- Audit ---------------------------------------------------------------------------------------

struct AuditCase {
  // Trace label naming the boundary being tested.
  const char* name;
  const char* session;
  // Movement row carrying a datetime, a date or a date_verified flag.
  const char* movement;
  // Expected result of inShift.
  bool inShift;
};

// Fixed now so the open session has an end: the period runs from opening to closing, or to now
// while open.
TEST(CashAudit, MovementDatesAgainstTheSessionPeriod) {
  const auto now = at("2025-05-21 18:00:00");
  const char* closed = R"({"active":0,"o_date":"2025-05-20 08:00:00","c_date":"2025-05-20 20:00:00"})";
  const char* open = R"({"active":1,"o_date":"2025-05-20 08:00:00","c_date":null})";
  // Tolerance is ten minutes on each side: 07:55 and 20:10 are in, 07:49 and 20:11 are out. A
  // date-only row is compared by day from the opening day through the closing day. date_verified
  // overrides the dates either way. A session without an opening date, or a row without a readable
  // date, counts as in shift.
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
    SCOPED_TRACE(c.name);
    EXPECT_EQ(inShift(movement(c.movement), shiftPeriod(Json::parse(c.session), now)), c.inShift);
  }
}

// Checks rows kept for an open session opened at 2025-05-20 08:00:00 by employee "103".
TEST(CashAudit, OpenSessionDropsEarlierDatesAndOtherEmployeesUnlessShared) {
  struct Case {
    const char* movement;
    bool shared;
    bool kept;
  };
  // Days before the opening day are dropped; without date the invoicedate decides; eid is compared
  // whether sent as number or text; a null or "0" eid is kept; another employee's row is kept only
  // when the cash is shared.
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
    EXPECT_EQ(keptInOpenSession(movement(c.movement), "2025-05-20 08:00:00", "103", c.shared), c.kept)
        << c.movement << (c.shared ? " shared" : "");
}

TEST(CashAudit, FiltersAndTheirSums) {
  std::vector<Json> rows{
      movement(R"({"id":1,"type":"Income","credit":"50","method":"Efectivo","cliente":"María Quispe"})"),
      movement(R"({"id":2,"type":"Expense","debit":"20.40","method":"yape","note":"Recibo de luz"})"),
      movement(R"({"id":3,"credit":"15","reference":"B001-00000009","customer_doc":"45781236"})"),
      movement(R"({"id":4,"type":"Expense","debit":"4.60","method":"Tarjeta de Crédito","cat":"Servicios"})"),
  };
  // Each row gets a fixed in-shift flag; row 2 is the only one out of shift, so audit filters can
  // be traced by id.
  auto pick = [&](const MovementFilter& f, std::vector<bool> shift = {true, false, true, true}) {
    std::vector<int> ids;
    for (size_t i = 0; i < rows.size(); ++i)
      if (matchesFilter(rows[i], shift[i], f)) ids.push_back(rows[i]["id"].get<int>());
    return ids;
  };
  using A = MovementFilter::Audit;
  using T = MovementFilter::Type;
  EXPECT_EQ(pick({}), (std::vector<int>{1, 2, 3, 4}));
  // Search text is matched without case against names, document numbers and notes, as the next two
  // rows show.
  EXPECT_EQ(pick({"quispe", A::All, T::All, ""}), (std::vector<int>{1}));
  EXPECT_EQ(pick({"4578", A::All, T::All, ""}), (std::vector<int>{3}));
  EXPECT_EQ(pick({"LUZ", A::All, T::All, ""}), (std::vector<int>{2}));
  EXPECT_EQ(pick({"", A::OutOfShift, T::All, ""}), (std::vector<int>{2}));
  // Row 2 is also an expense but out of shift, so only row 4 remains.
  EXPECT_EQ(pick({"", A::InShift, T::Expense, ""}), (std::vector<int>{4}));
  // Row 3 has no type; its credit makes it income.
  EXPECT_EQ(pick({"", A::All, T::Income, ""}), (std::vector<int>{1, 3}));
  // The whole method text, any case; no method is cash.
  EXPECT_EQ(pick({"", A::All, T::All, "Yape"}), (std::vector<int>{2}));
  // "Tarjeta" alone does not match "Tarjeta de Crédito", since the whole method text must match.
  EXPECT_EQ(pick({"", A::All, T::All, "Tarjeta"}), (std::vector<int>{}));
  // Row 3 has no method, so it is treated as cash along with row 1.
  EXPECT_EQ(pick({"", A::All, T::All, "Efectivo"}), (std::vector<int>{1, 3}));

  // Income 50 + 15 = 65.00 and expense 20.40 + 4.60 = 25.00, so net is 40.00.
  auto sums = flowSums(rows);
  EXPECT_EQ(sums.income.toString(2), "65.00");
  EXPECT_EQ(sums.expense.toString(2), "25.00");
  EXPECT_EQ(sums.net().toString(2), "40.00");
}

// --- History -------------------------------------------------------------------------------------

TEST(CashHistory, FiguresCountOnlyClosedSessionsForTheCount) {
  std::vector<Json> sessions{
      movement(R"({"active":1,"total_inicial":"100","total_ingresos":"40.50","total_real":null,"diff":null})"),
      movement(R"({"active":0,"total_inicial":"50","total_ingresos":"10","total_real":"59.90","diff":"-0.10"})"),
      movement(R"({"active":"0","total_inicial":"0","total_ingresos":"5","total_real":"5.30","diff":"0.30"})"),
  };
  // active may be a number or text; initial and income sum over all three sessions (100 + 50 + 0,
  // 40.50 + 10 + 5), while counted and difference sum only the two closed ones (59.90 + 5.30,
  // −0.10 + 0.30).
  auto f = historyFigures(sessions);
  EXPECT_EQ(f.count, 3);
  EXPECT_EQ(f.open, 1);
  EXPECT_EQ(f.closed, 2);
  EXPECT_EQ(f.initial.toString(2), "150.00");
  EXPECT_EQ(f.income.toString(2), "55.50");
  EXPECT_EQ(f.counted.toString(2), "65.20");
  EXPECT_EQ(f.difference.toString(2), "0.20");
}

TEST(CashDays, HistoryPeriodsAndQuickRanges) {
  // A date just after a short February, so ranges cross the month boundary.
  Day today{2025, 3, 2};
  EXPECT_EQ(historyRange(Period::Today, today).from, "2025-03-02");
  EXPECT_EQ(historyRange(Period::Yesterday, today).to, "2025-03-01");
  // LastWeek starts seven days back, while SevenDays below starts six back so today is the seventh
  // day; ThirtyDays likewise starts 29 days back, on 2025-02-01.
  EXPECT_EQ(historyRange(Period::LastWeek, today).from, "2025-02-23");
  EXPECT_EQ(historyRange(Period::ThisMonth, today).from, "2025-03-01");
  EXPECT_EQ(historyRange(Period::All, today).from, "");
  EXPECT_EQ(quickRange(QuickRange::SevenDays, today).from, "2025-02-24");
  EXPECT_EQ(quickRange(QuickRange::ThirtyDays, today).from, "2025-02-01");
  EXPECT_EQ(quickRange(QuickRange::ThisMonth, {2024, 12, 31}).from, "2024-12-01");
  EXPECT_EQ(quickRange(QuickRange::Today, today).to, "2025-03-02");
  // Day without a leading zero plus a Spanish month abbreviation; readDay rejects dates that do
  // not exist.
  EXPECT_EQ(shortDay("2025-09-05"), "5 set");
  EXPECT_FALSE(readDay("2025-02-30"));
}

// --- Miscellaneous screen ------------------------------------------------------------------------

TEST(CashMisc, DiagnosisLists) {
  // An empty list yields no observations, one recommendation and one question.
  auto none = diagnose({});
  EXPECT_TRUE(none.observations.empty());
  ASSERT_EQ(none.recommendations.size(), 1u);
  EXPECT_TRUE(none.recommendations[0].starts_with("No hay movimientos registrados en este rango de fechas."));
  EXPECT_EQ(none.questions,
            std::vector<std::string>{"¿Tuviste gastos operativos o pago de servicios que aún no has registrado?"});

  // Expenses above income: a deficit; one category holds 75 % of them; two have no real note.
  std::vector<Json> deficit{
      movement(R"({"type":"Income","credit":"100","note":"Aporte"})"),
      movement(R"({"type":"Expense","debit":"112.50","cat":"Alquiler","note":"Local de mayo"})"),
      movement(R"({"type":"Expense","debit":"30","cat":"Servicios","note":""})"),
      movement(R"({"type":"Expense","debit":"7.50","note":"Sin nota"})"),
  };
  // Expense 112.50 + 30 + 7.50 = 150 against income 100 gives the deficit of 50; Alquiler is
  // 112.50 / 150 = 75.0 %. The empty note and "Sin nota" are the two unnoted rows.
  auto d = diagnose(deficit);
  EXPECT_EQ(d.observations,
            (std::vector<std::string>{
                "Alerta de déficit: Tus gastos (S/ 150.00) superan tus ingresos (S/ 100.00) por S/ 50.00.",
                "Categoría dominante de gasto: \"Alquiler\" representa el 75.0% del total gastado (S/ 112.50)."}));
  EXPECT_EQ(d.recommendations.size(), 3u);
  EXPECT_EQ(d.recommendations[1],
            "El rubro \"Alquiler\" consume más del 40% de tus salidas. Revisa si hay sobrecostos o tarifarios "
            "negociables.");
  EXPECT_EQ(d.questions.size(), 3u);
  EXPECT_EQ(d.questions[0], "¿A qué corresponden los 2 movimiento(s) registrados sin descripción o detalle?");

  // A surplus; the dominant category below 40 % brings no warning; uncategorised is "Otros".
  std::vector<Json> surplus{
      movement(R"({"type":"Income","credit":"1000","note":"Ventas"})"),
      movement(R"({"type":"Expense","debit":"30","cat":"Servicios","note":"Luz"})"),
      movement(R"({"type":"Expense","debit":"35","note":"Taxi"})"),
      movement(R"({"type":"Expense","debit":"35","cat":"Transporte","note":"Envío"})"),
  };
  // Otros and Transporte both reach 35; Otros is seen first and a later equal sum does not replace
  // it. 35 / 100 = 35.0 % stays under the 40 % warning.
  auto s = diagnose(surplus);
  EXPECT_EQ(s.observations,
            (std::vector<std::string>{
                "Buen margen operacional: Estás generando un superávit neto de S/ 900.00 en el periodo.",
                "Categoría dominante de gasto: \"Otros\" representa el 35.0% del total gastado (S/ 35.00)."}));
  EXPECT_EQ(s.recommendations, std::vector<std::string>{
                                   "Considera destinar un 20% del margen libre a un fondo de reserva de caja chica."});
  EXPECT_EQ(s.questions.size(), 2u);

  // Categories are listed in the order first seen in the movements.
  auto prompt = analysisPrompt("2025-05-01", "2025-05-20", surplus);
  EXPECT_TRUE(
      prompt.starts_with("Hola Brevik AI, realiza un análisis financiero completo de mis movimientos de caja "
                         "en el período 2025-05-01"));
  EXPECT_NE(prompt.find("Servicios: S/ 30.00, Otros: S/ 35.00, Transporte: S/ 35.00"), std::string::npos);
  EXPECT_NE(analysisPrompt("a", "b", {}).find("Gastos por categoría: Ninguno."), std::string::npos);
}

TEST(CashMisc, IdempotencyKeyAndTheSessionOfABackDatedMovement) {
  // The key joins the millisecond time and the random number with underscores.
  EXPECT_EQ(idempotencyKey(1716200000123, 4821), "qm_tx_1716200000123_4821");
  for (int i = 0; i < 50; ++i) {
    auto key = freshIdempotencyKey();
    // Fresh keys carry a 13-digit time and a four-digit number that never starts with 0.
    EXPECT_TRUE(std::regex_match(key, std::regex("qm_tx_[0-9]{13}_[1-9][0-9]{3}"))) << key;
    EXPECT_TRUE(isIdempotencyKey(key));
  }
  // Rejected: a three-digit number, a different prefix, and any trailing text.
  EXPECT_FALSE(isIdempotencyKey("qm_tx_1716200000123_999"));
  EXPECT_FALSE(isIdempotencyKey("qm_web_1716200000123_1234"));
  EXPECT_FALSE(isIdempotencyKey("qm_tx_1_1234\"><script>"));

  // An empty date or today's date goes to the open session; an earlier date gets "0".
  EXPECT_EQ(miscSessionId("", "2025-05-20", "7"), "7");
  EXPECT_EQ(miscSessionId("2025-05-20", "2025-05-20", "7"), "7");
  EXPECT_EQ(miscSessionId("2025-05-19", "2025-05-20", "7"), "0");
}

}  // namespace qm::cash
