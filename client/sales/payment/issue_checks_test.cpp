/*
 * Drives checkConfirm and checkIssue through table cases and compares the exact message, notice
 * and Fix of each refusal. An empty expected message means the check must pass. Each case is built
 * to get past every earlier check, so it trips only the refusal it names, and the order of
 * refusals is shown by cases that break two rules at once.
 */
#include "client/sales/payment/issue_checks.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/sales/issue_date.hpp"
#include "client/sales/payment/payment_testing.hpp"

namespace qm::sales {
namespace {

TEST(PaymentConfirm, RefusalsInOrder) {
  // A credit state holding only a condition, an advance and instalments; its payment lines are
  // never filled in.
  auto credit = [](const char* advance, std::vector<Instalment> cuotas) {
    PaymentState s;
    s.condition = "2";
    s.advance = advance;
    s.instalments = std::move(cuotas);
    return s;
  };
  auto cash = [](std::vector<std::string> paid) {
    PaymentState s;
    // Clearing the lines first means only the listed amounts count as paid.
    s.lines.clear();
    for (auto& p : paid) s.lines.push_back({"Efectivo", p, "0", "", ""});
    return s;
  };
  const std::string kShort =
      "En condición contado debes completar S/ 100.00. Para dejar saldo pendiente, selecciona Crédito.";
  const std::string kIncomplete = "Completa la fecha y el monto de cada cuota.";
  // 100 minus the advance of 10 leaves the 90 that every credit case must cover.
  const std::string kSum = "Las cuotas deben sumar S/ 90.00 (saldo luego del anticipo).";
  struct Case {
    const char* name;
    PaymentState state;
    std::string error;  // "" accepted
  };
  // "45" and "45.00" are read as the same amount. A zero instalment is refused for being
  // incomplete even when the sum would match. 45 + 44.98 is two cents off, beyond the one-cent
  // tolerance.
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
    // Every confirm case is checked against a total of 100.
    auto r = checkConfirm(c.state, dec("100"), "S/");
    EXPECT_EQ(r ? "" : r.error(), c.error);
  }
}

SaleCustomer walkIn() {
  // Generic by both its "VARIOS" name and its all-zero document.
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
  // The RUC's body of a valid one with another check digit: SUNAT would reject the document.
  const SaleCustomer badRuc{.id = "8", .name = "Mal RUC SAC", .numdoc = "20123456789", .idtipodoc = "6", .address = ""};
  using Fix = IssueRefusal::Fix;
  const std::string kLimit =
      "Según normativa SUNAT, las boletas mayores a S/ 700.00 requieren identificar al cliente con datos reales "
      "(DNI/RUC).";

  // Every case starts with a series of the same type and an issue date equal to today, so those
  // checks pass unless a case changes them.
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
  // The check is taken by value, so a block can edit k and add it again without changing the cases
  // already added.
  auto add = [&](const char* name, IssueCheck k, std::string message, std::string notice = {}, Fix fix = Fix::None) {
    cases.push_back({name, std::move(k), std::move(message), std::move(notice), fix});
  };
  // Exactly 700.00 is not above the limit, so the walk-in is accepted.
  add("boleta of 700.00 to the walk-in", base("B", generic, "700.00"), "");
  add("boleta of 700.01 to the walk-in", base("B", generic, "700.01"), kLimit);
  add("identified boleta", base("B", dni, "5000"), "");
  add("público general", base("B", publico, "700.01"), kLimit);
  // A seven-character document counts as generic even with a real name.
  add("short document", base("B", shortDoc, "800"), kLimit);
  add("factura above the limit", base("F", ruc, "5000"), "");
  // A nota de venta is exempt from the boleta limit and from the RUC rules.
  add("nota de venta to the walk-in", base("N", generic, "5000"), "");
  add("boleta to a RUC holder", base("B", ruc, "10"),
      "El cliente seleccionado tiene RUC (11 dígitos). Según SUNAT debe emitirse con Factura electrónica. Se "
      "cambió el tipo a Factura; revisa y vuelve a presionar Cobrar.",
      "El cliente tiene RUC. Se corrigió a Factura electrónica.", Fix::ToFactura);
  add("no name", base("B", noName, "10"), "Ingresa los datos del cliente");
  const std::string kBadRuc =
      "El RUC 20123456789 del cliente no es válido. Corrige el documento del cliente para emitir la factura.";
  add("factura to an invalid RUC", base("F", badRuc, "10"), kBadRuc, "RUC del cliente no válido");
  // The same refusal as the factura case and with no ToFactura fix, so the document type is never
  // changed.
  add("boleta to an invalid RUC: refused, not turned into a factura", base("B", badRuc, "10"), kBadRuc,
      "RUC del cliente no válido");
  add("nota de venta to an invalid RUC", base("N", badRuc, "10"), "");
  add("factura to a DNI", base("F", dni, "10"), "Para emitir una factura el cliente debe tener RUC (11 dígitos).");
  add("factura to the walk-in", base("F", generic, "10"),
      "Para emitir una factura el cliente debe tener RUC (11 dígitos).");
  {
    // Two refusals at once; the empty cart is reported first.
    auto k = base("B", generic, "10");
    k.cartEmpty = true;
    k.hasSeries = false;
    add("empty cart first", k, "Agrega al menos un producto");
  }
  {
    // The missing series is reported before the blank name.
    auto k = base("B", noName, "10");
    k.hasSeries = false;
    add("no series before no name", k, "No hay serie disponible");
  }
  {
    // A quote passes with neither a series nor a series type.
    auto k = base("Q", generic, "10");
    k.hasSeries = false;
    k.seriesType = "";
    add("a quote needs no series", k, "");
  }
  {
    auto k = base("B", generic, "10");
    k.issueDate = "2026-03-11";
    // The expected text is taken from checkIssueDate itself, so this case does not repeat its
    // wording, and it is expected as both message and notice.
    auto expected = checkIssueDate("2026-03-11", "2026-03-10", "B", "").error();
    add("issue date in the future", k, expected, expected);
  }
  {
    auto k = base("F", ruc, "10");
    // A valid factura on a series of type B asks for the first F series to be selected.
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
    // The same check is edited and added three times: at rate 1 it is refused, at 3.75 it passes,
    // and in soles with no rate it passes.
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = checkIssue(c.check);
    if (c.message.empty()) {
      // An unexpected refusal prints its message in the failure.
      EXPECT_TRUE(r.has_value()) << r.error().message;
      continue;
    }
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(r.error().notice, c.notice);
    EXPECT_EQ(r.error().fix, c.fix);
  }
}

}  // namespace
}  // namespace qm::sales
