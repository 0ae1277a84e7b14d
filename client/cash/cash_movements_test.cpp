/*
 * Table-driven tests of how a movement reads. Each case is a JSON text paired with the kind,
 * origin and detail, or the date, time and document label, it must produce. A loop checks every
 * case under SCOPED_TRACE so that a failure names its movement. The cases cover the keyword routes
 * of kindOf, the precedence of credit notes, the fallbacks to "—", the category map and the choice
 * of date member for settlements against other movements.
 */
#include "client/cash/cash_movements.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm::cash {

// The expected results for one movement text.
struct LabelCase {
  const char* movement;
  MovementKind kind;
  const char* origin;
  const char* detail;
};

TEST(CashLabels, KindOriginAndDetail) {
  // In the second case, the `customer` "No" is ignored because a payable shows its supplier. The
  // third ties credit and debit at 10, so it is Receivable, and with no document or party its
  // detail is "—". The fifth is a credit note only through "por NC" in its note, and its income
  // type makes it a refund. The sixth reaches its detail through `numero`, because it has no note.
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
    auto m = Json::parse(c.movement);
    // kindOf is checked apart from originLabel, because credit notes keep the kind Other while
    // their origin label changes.
    EXPECT_EQ(kindOf(m), c.kind);
    EXPECT_EQ(originLabel(m), c.origin);
    EXPECT_EQ(detailLabel(m), c.detail);
  }
}

TEST(CashLabels, CategoryMap) {
  // The cases show that matching ignores case, including the accented "CRÉDITO". Unknown text
  // passes through, and empty text gives "—".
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
}

struct TimeCase {
  const char* movement;
  // The date is empty when no stamp could be read.
  const char* date;  // "" for none
  const char* time;  // "" when date only
  const char* docLabel;
};

TEST(CashLabels, DateAndTimeChoice) {
  // The cases cover the following. An exact datetime beats the other members. "T", a fraction and
  // a zone suffix are read. An invoicedate without a time falls back to `date`. A collection takes
  // fecha_cobro and shows the issue date. is_cobro_cc with a bare `date` ignores invoicedate. A
  // credit note recognised from its detail reads a time without seconds. The zero date and a
  // day-first date give nothing.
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
    auto t = movementTime(Json::parse(c.movement));
    EXPECT_EQ(t.stamp ? dateText(*t.stamp) : "", c.date);
    // The time is expected only for exact stamps, since a bare date's noon is not shown.
    EXPECT_EQ(t.stamp && t.stamp->exact ? timeText(*t.stamp) : "", c.time);
    EXPECT_EQ(t.docLabel, c.docLabel);
  }
}

}  // namespace qm::cash
