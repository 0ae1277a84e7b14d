/*
 * Checks issue requests and answers against literal expectations. A SmallSale fixture builds one
 * cart, its computeSale figures, a payment state and an IssueInput that points at them. Each test
 * edits the fixture, then calls issueRequest, quoteForm or the answer readers. IssueInput carries
 * the figures apart from the cart, so tests that change prices or quantities recompute them with
 * computeSale to keep the two matching. The answer tests run tables of cases through one loop,
 * each traced with its JSON so a failing row can be told apart.
 */
#include "client/sales/payment/issue_request.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/sales/payment/instalments.hpp"
#include "client/sales/payment/issue_checks.hpp"
#include "client/sales/payment/payment_testing.hpp"
#include "client/sales/payment/sunat_extras.hpp"

namespace qm::sales {
namespace {

using nlohmann::json;

// One taxed line sold with IGV included and one exonerated service with a line discount, under a
// 10% global discount, paid in cash and Yape.
struct SmallSale {
  Cart cart;
  SaleFigures figures;
  PaymentState payment;
  SaleCustomer customer{
      .id = "15", .name = "Juan Pérez", .numdoc = "45678912", .idtipodoc = "1", .address = "Jr. Lima 123"};
  // Holds pointers to the members above, so a SmallSale must be built in place and never copied or
  // moved: a copy's input would still point at the original. Tests edit cart, figures, payment or
  // customer, and the next issueRequest call sees the change without rebuilding the input.
  IssueInput input;

  // The expected totals trace from here. The soda's 11.80 with IGV is 10.00 net, so 2 units are
  // 20.00 plus 3.60 IGV, or 23.60. The delivery's 5 less its 1 discount is 4.00 exonerated. Then
  // 27.60 under 10% off leaves a total of 24.84, with 2.76 as after_disc.
  SmallSale() {
    PosLine soda;
    soda.pid = "12";
    soda.name = "Gaseosa 500 ml";
    soda.barcode = "7750001";
    soda.unit = "NIU";
    soda.sunatCode = "50202301";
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
    delivery.warehouse = "2";
    delivery.quantity = dec("1");
    delivery.normalPrice = dec("5");
    delivery.discount = dec("1");
    delivery.affectation = "20";
    cart.lines = {soda, delivery};
    auto lines = saleLines(cart);
    figures = computeSale(lines, {GlobalDiscount::Kind::Percent, dec("10")}, dec("18"), true);

    payment = initialPaymentState("2026-03-10");
    // Pays 30.00 against the 24.84 total, which gives the expected change of 5.16. In `pagos` the
    // cash line's account "0" is expected as 3, taken from `accounts` by the header's fallback,
    // while the yape line keeps its own 8.
    payment.lines = {{"Efectivo", "20", "0", "", ""}, {"yape", "10", "8", "op 123", ""}};

    // A fixed time and random part make the key the known literal qm_web_1767225600123_4821.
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
    input.discountKind = GlobalDiscount::Kind::Percent;
    input.discountTyped = "10";
    input.payment = &payment;
    input.accounts = kAccounts;
    input.customerRetentionRate = nullptr;
    // With an empty company rate and a null customer rate, the first test expects tasa_retencion
    // 3, so "" does not count as a given rate.
    input.companyRetentionRate = "";
    input.companyPerceptionRate = nullptr;
    input.currency = Currency::PEN;
    input.exchangeRate = "";
    input.issueDate = "2026-03-10";
  }
};

// On a mismatch the failure message carries a JSON Patch from expected to actual, indented by one,
// so only the differing fields need reading.
void expectJson(const json& actual, const json& expected) {
  EXPECT_EQ(actual, expected) << "differences: " << json::diff(expected, actual).dump(1);
}

TEST(IssueRequest, EveryFieldOfASmallCashSale) {
  SmallSale sale;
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

// Only the soda stays, at one unit of 50 with IGV included and no global discount. The total is
// 50.00, so paying 100 in cash leaves 50.00 change, and the line's account 5 is sent as typed.
TEST(IssueRequest, ChangeOnFiftyPaidWithAHundred) {
  SmallSale sale;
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

// A credit sale of 24.84 with a 4.84 advance leaves 20.00, split into two instalments of 10.00.
// The first instalment's date, not the due date set first, is expected as fecha_vencimiento.
TEST(IssueRequest, CreditDetractionDeliveryAndServiceRates) {
  SmallSale sale;
  auto& p = sale.payment;
  const Decimal total = sale.figures.totals.total;  // 24.84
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
  // With the customer's rate empty, the company's 6 is sent as given and keeps its number type,
  // while the perception rate stays the text "2.00".
  sale.input.customerRetentionRate = "";
  sale.input.companyRetentionRate = 6;
  sale.input.companyPerceptionRate = "2.00";
  sale.input.currency = Currency::USD;
  sale.input.exchangeRate = "3.750";
  // A service not yet saved is expected with pid 0 and alert 0 in its item.
  sale.cart.lines[1].unsavedService = true;

  auto req = issueRequest(sale.input);
  EXPECT_EQ(req["pterms"], "2");
  EXPECT_EQ(req["fecha_vencimiento"], "2026-05-04");
  EXPECT_EQ(req["monto_anticipo"], "4.84");
  expectJson(req["cuotas"], json::array({{{"fecha", "2026-05-04"}, {"monto", "10.00"}},
                                         {{"fecha", "2026-05-30"}, {"monto", "10.00"}}}));
  EXPECT_EQ(req["vuelto"], "0.00");
  EXPECT_EQ(req["tiene_detraccion"], 1);
  EXPECT_EQ(req["tiene_retencion"], 0);
  EXPECT_EQ(req["tasa_retencion"], 6);        // the company's, as given
  EXPECT_EQ(req["tasa_percepcion"], "2.00");  // as given
  EXPECT_EQ(req["monto_detraccion"], 11.18);  // 24.84 × 12% × 3.75 = 11.178
  EXPECT_EQ(req["moneda"], "USD");
  EXPECT_EQ(req["tc"], "3.750");
  EXPECT_EQ(req["necesita_despacho"], 1);
  EXPECT_EQ(req["latitud_despacho"], "-6.486400");
  EXPECT_EQ(req["longitud_despacho"], "-76.368800");
  EXPECT_EQ(req["direccion_despacho"], "Jirón Lima 123");
  EXPECT_EQ(req["referencia_despacho"], "puerta verde");
  EXPECT_EQ(req["items"][1]["pid"], 0);
  EXPECT_EQ(req["items"][1]["alert"], 0);

  // Retention on sends the dialog's rate; cash without a deduction sends no advance.
  setRetention(p, true);
  p.retentionRate = "6";
  // A customer rate of 0 is a given rate, unlike "" or null; the last expectation of this test
  // depends on it once retention is turned off.
  sale.input.customerRetentionRate = 0;
  setCondition(p, "1", total);
  p.advance = "4.84";
  req = issueRequest(sale.input);
  EXPECT_EQ(req["tasa_retencion"], 6);
  EXPECT_EQ(req["tiene_detraccion"], 0);
  EXPECT_EQ(req["monto_detraccion"], 0);
  EXPECT_EQ(req["monto_anticipo"], "0.00");
  EXPECT_EQ(req["fecha_vencimiento"], "");
  // Only with the deduction flag does a cash sale send the typed 4.84 advance, together with its
  // type and number.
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

// One unit of 1000 with IGV included makes the total 1000. Then 1000 × 12% × 3.75 = 450 soles,
// expected as an integer JSON number rather than a decimal.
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
  EXPECT_EQ(req["monto_detraccion"], 450);
  EXPECT_TRUE(req["monto_detraccion"].is_number_integer());
  EXPECT_EQ(req["tasa_detraccion"], 12);
  EXPECT_EQ(req["cod_detraccion"], "022");
  // An empty exchange rate counts as 1.
  sale.input.exchangeRate = "";
  // 1000 × 12% × 1 = 120.
  EXPECT_EQ(issueRequest(sale.input)["monto_detraccion"], 120);
}

// Without a customer, the walk-in values fill the identity fields. Amounts that are empty or not
// numbers become 0. Accounts of "0" or not numbers also become 0 when there is no account to fall
// back on.
TEST(IssueRequest, WalkInDefaultsAndAccountFallbacks) {
  SmallSale sale;
  sale.input.customer = nullptr;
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

// Quote items use prices before any discount. The sodas' 11.80 with IGV over 1.18 is 10 net, so
// two are 20 plus 3.6 IGV. The net taxed line is 30 plus 5.4. The exonerated delivery is 5 with
// tax 0, though its line discount makes its cart amount 4.00.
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
  // The unsaved service sends pid 0. "12" is sent as a number, while "A-9", which is not a number,
  // stays text.
  sale.cart.lines[1].unsavedService = true;
  sale.cart.lines.push_back(net);
  sale.cart.lines.push_back(odd);
  sale.figures = computeSale(saleLines(sale.cart), {}, dec("18"), true);

  auto form = quoteForm(sale.cart, sale.figures, "15", "válida 7 días", "2026-03-10");
  EXPECT_EQ(form["customer_id"], "15");
  EXPECT_EQ(form["total"], "73.00");     // 23.60 + 4.00 + 35.40 + 10.00
  EXPECT_EQ(form["subtotal"], "58.47");  // 20.00 + 30.00 + 8.47
  // 3.60 + 5.40 + 1.525424 rounds to 10.53. The items keep the unrounded 8.474576 and 1.525424,
  // which are 10 ÷ 1.18 and its IGV to six decimals.
  EXPECT_EQ(form["tax"], "10.53");
  EXPECT_EQ(form["notes"], "válida 7 días");
  EXPECT_EQ(form["invoicedate"], "2026-03-10");
  ASSERT_TRUE(form["items"].is_string());
  // `items` travels as JSON text inside the form, so it is parsed back before comparing.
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

// A refusal still keeps its id, so "77" becomes the tid. A non-object answer gives every default.
TEST(IssueAnswers, ReadAfterSending) {
  struct Case {
    json answer;
    bool issued;
    const char *message, *tid, *ticket;
  };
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
  // N, like any letter other than B or F tested here, gets the generic label.
  EXPECT_EQ(confirmLabel("B"), "Generar Boleta de venta electrónica");
  EXPECT_EQ(confirmLabel("F"), "Generar Factura Electrónica");
  EXPECT_EQ(confirmLabel("N"), "Generar Comprobante");

  // offlineRequest keeps the request's own fields and adds the three offline ones.
  auto stored = offlineRequest({{"total", "10.00"}}, "00000016", "2026-03-10T15:04:05.000Z");
  expectJson(
      stored,
      {{"total", "10.00"}, {"isOffline", true}, {"correlativo", "00000016"}, {"fecha", "2026-03-10T15:04:05.000Z"}});
}

// Only digits count toward the nine, so "+51 987 654 321" passes and eight digits fail.
TEST(IssueAnswers, WhatsAppSend) {
  struct Phone {
    const char* phone;
    bool ok;
  };
  const Phone phones[] = {{"987654321", true}, {"+51 987 654 321", true}, {"98765432", false}, {"", false}};
  for (const auto& p : phones) EXPECT_EQ(hasMobilePhone(p.phone), p.ok) << p.phone;

  struct Sent {
    json answer;
    bool sent;
  };
  // Any of the three fields can mark the send. The text "success" and the number 1 count, while
  // the text "false", false and 0 do not.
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

}  // namespace
}  // namespace qm::sales
