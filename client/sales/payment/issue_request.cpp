/*
 * Builds the JSON bodies the sales service receives and reads what it answers. issueRequest
 * gathers the cart lines, computed figures, payment state and customer into one request. Items
 * come from issueItem and payments from paymentRecords. Absent inputs are replaced by
 * default-constructed statics, so a request is always produced, with "00000000" and "CLIENTE
 * VARIOS" standing in for a blank customer. quoteForm builds the lighter quote body,
 * offlineRequest marks a request for later sending, and the remaining functions read the service's
 * answer.
 */
#include "client/sales/payment/issue_request.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "client/sales/payment/payment_lines.hpp"
#include "client/sales/payment/sunat_extras.hpp"
#include "client/shared/json_fields.hpp"
#include "client/shared/text.hpp"

namespace qm::sales {

using nlohmann::json;

namespace {

// Whole numbers travel as integers (450, not 450.0); others as the nearest double.
json jsonNumber(Decimal d) {
  // A value with no fraction below the scale goes out as an integer: quantity 2 becomes 2, while
  // 1.5 goes out as the double 1.5.
  if (d.raw() % Decimal::kScale == 0) return d.raw() / Decimal::kScale;
  return d.toDouble();
}

// An id of digits only as a number; none for anything else or more than 18 digits.
std::optional<std::int64_t> idNumber(std::string_view text) {
  std::int64_t id = 0;
  // A length of 19 or more is rejected before parsing, since a signed 64-bit value holds at most
  // 19 digits and not every 19-digit one. from_chars still refuses any overflow.
  if (text.empty() || text.size() >= 19 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      std::from_chars(text.data(), text.data() + text.size(), id).ec != std::errc{})
    return std::nullopt;
  return id;
}

// The product id as the catalogue gives it (a number); 0 for a service never saved to it.
json itemPid(const PosLine& line) {
  // A numeric pid is sent as a number; anything else is sent as the text it holds.
  if (line.unsavedService) return 0;
  if (auto id = idNumber(line.pid)) return *id;
  return line.pid;
}

// A service value absent for the "else" chains: null or empty text.
bool given(const json& v) {
  // Numbers and booleans always count as given, even zero or false.
  if (v.is_null()) return false;
  if (v.is_string()) return !trimmed(v.get<std::string>()).empty();
  return true;
}

}  // namespace

std::string saleIdempotencyKey(std::int64_t epochMillis, int random) {
  return fmt::format("qm_web_{}_{}", epochMillis, random);
}

json issueItem(const PosLine& line, const LineFigures& f) {
  // Only code "10" is treated as taxed. The other codes send a zero rate and zero tax, and their
  // prices are sent without splitting out a unit value.
  const bool taxed = f.code == "10";
  json pid = itemPid(line);
  Decimal subtotal = !taxed ? r2(f.lineAmount - f.share) : f.inclusive ? f.lineTotal : f.base;
  const Decimal quantity = r3(line.quantity);
  // For untaxed lines the discount is price × quantity minus the subtotal, floored at zero. For
  // example, price 10, quantity 3 and subtotal 27 give 3.00.
  Decimal discount = taxed ? f.descuentoBase : std::max(r2(r2(f.price * quantity) - subtotal), Decimal());
  // The same quantity goes out under both "quantity" and "qty". Below, unit defaults to "ZZ",
  // warehouse to "1", and the price is written to six decimals.
  auto qty = jsonNumber(quantity);
  return {{"pid", pid},
          {"product_name", line.name},
          {"tipo", line.service ? "S" : "P"},
          {"product_code", !line.code.empty() ? line.code : line.barcode},
          {"quantity", qty},
          {"qty", qty},
          {"alert", line.unsavedService ? json(0) : jsonNumber(line.stock)},
          {"product_price", (taxed ? f.unitValue : f.price).toString(6)},
          {"taxrate", taxed ? f.rate.toString(2) : "0.00"},
          {"idtipoafectacion", f.code},
          {"disrate", line.discount.toString(2)},
          {"unit", line.unit.empty() ? "ZZ" : line.unit},
          {"icbper", "0"},
          {"codigosunat", line.sunatCode},
          {"product_des", ""},
          {"warehouse", line.warehouse.empty() ? "1" : line.warehouse},
          {"totaltax", taxed ? f.igv.toString(2) : "0.00"},
          {"totaldiscount", discount.toString(2)},
          {"subtotal", subtotal.toString(2)}};
}

json paymentRecords(const PaymentState& state, std::span<const Account> accounts) {
  json out = json::array();
  // An empty or "0" account falls back to the first account offered. An account id that is not all
  // digits is sent as 0.
  for (const auto& l : state.lines) {
    auto account = trimmed(l.cuentaId);
    if ((account.empty() || account == "0") && !accounts.empty()) account = accounts.front().id;
    out.push_back({{"metodo", l.metodo},
                   {"monto_pagado", jsonNumber(amountOf(l.monto))},
                   {"cuenta_id", idNumber(account).value_or(0)},
                   {"referencia", l.referencia}});
  }
  return out;
}

json issueRequest(const IssueInput& in) {
  static const PaymentState kNoPayment;
  static const SaleFigures kNoFigures;
  static const Cart kNoCart;
  static const SaleCustomer kNoCustomer;
  // Each missing pointer is replaced by a shared empty static, so the fields built from it fall
  // back to their defaults.
  const PaymentState& pay = in.payment ? *in.payment : kNoPayment;
  const SaleFigures& figures = in.figures ? *in.figures : kNoFigures;
  const Cart& cart = in.cart ? *in.cart : kNoCart;
  const SaleCustomer& customer = in.customer ? *in.customer : kNoCustomer;
  const auto& t = figures.totals;
  const bool credit = pay.credit();

  json items = json::array();
  // Items are paired by index and stop at the shorter of the two lists.
  for (std::size_t i = 0; i < cart.lines.size() && i < figures.lines.size(); ++i)
    items.push_back(issueItem(cart.lines[i], figures.lines[i]));

  std::string due;
  // The first instalment's date wins over the due date. A cash sale sends an empty due date.
  if (credit) due = !pay.instalments.empty() ? pay.instalments.front().fecha : pay.dueDate;

  // Precedence: the dialog's own rate when retention is on, then the customer's rate, then the
  // company's, and 3 otherwise.
  json retentionRate = 3;
  if (pay.retention)
    retentionRate = jsonNumber(amountOf(pay.retentionRate));
  else if (given(in.customerRetentionRate))
    retentionRate = in.customerRetentionRate;
  else if (given(in.companyRetentionRate))
    retentionRate = in.companyRetentionRate;

  const Decimal detractionRate = amountOf(pay.detractionRate);
  Decimal detraction;
  if (pay.detraction) {
    // In soles the factor is 1. Otherwise the typed exchange rate is used, falling back to 1 when
    // it cannot be read. The rate is multiplied by it before detractionAmount.
    Decimal tc = in.currency == Currency::PEN ? Decimal::fromUnits(1)
                                              : exchangeRateOf(in.exchangeRate).value_or(Decimal::fromUnits(1));
    detraction = detractionAmount(t.total, detractionRate * tc);
  }

  // The exchange rate goes out as typed, or as "1.00" when blank.
  auto tc = trimmed(in.exchangeRate);

  return {{"idempotency_key", in.idempotencyKey},
          {"loc", in.loc},
          {"customer_id", customer.id},
          {"numdoc", customer.numdoc.empty() ? "00000000" : customer.numdoc},
          {"nombre", customer.name.empty() ? "CLIENTE VARIOS" : customer.name},
          {"direccion", customer.address},
          {"idtipodoc", customer.idtipodoc},
          {"idserie", in.serieId},
          {"serie", in.serie},
          {"tipocomp", in.docType},
          {"employee", in.employee},
          {"notes", in.notes},
          {"printnow", "0"},
          {"subtotal", t.subtotal.toString(2)},
          {"total", t.total.toString(2)},
          {"shipping", "0"},
          {"ship_tax", "0"},
          {"after_disc", t.discountApplied.toString(2)},
          {"disc_val", in.discountTyped},
          {"discountFormat", in.discountKind == GlobalDiscount::Kind::Percent ? "1" : "0"},
          {"global_prorated", "1"},
          {"icbpertotal", "0"},
          {"refer", ""},
          {"guia", ""},
          {"vuelto", changeDue(pay, t.total).toString(2)},
          {"pterms", credit ? std::string(kCreditCondition) : std::string(kCashCondition)},
          {"fecha_vencimiento", due},
          {"monto_anticipo", pay.advanceDeduction || credit ? amountOf(pay.advance).toString(2) : "0.00"},
          {"cuotas", credit ? toJson(pay.instalments) : json::array()},
          {"tiene_retencion", pay.retention ? 1 : 0},
          {"tasa_retencion", retentionRate},
          {"tiene_percepcion", pay.perception ? 1 : 0},
          {"tasa_percepcion", given(in.companyPerceptionRate) ? in.companyPerceptionRate : json(2)},
          {"tiene_detraccion", pay.detraction ? 1 : 0},
          {"cod_detraccion", pay.detractionCode},
          {"tasa_detraccion", jsonNumber(detractionRate)},
          {"monto_detraccion", jsonNumber(detraction)},
          {"es_anticipo", pay.advanceDeduction ? 1 : 0},
          {"tipo_anticipo", pay.advanceType},
          {"nro_anticipo", pay.advanceNumber},
          {"opgravadas", t.opGravadas.toString(2)},
          {"opexoneradas", t.opExoneradas.toString(2)},
          {"opinafectas", t.opInafectas.toString(2)},
          {"opexportacion", t.opExportacion.toString(2)},
          {"items", items},
          {"pagos", paymentRecords(pay, in.accounts)},
          {"moneda", std::string(currencyCode(in.currency))},
          {"tc", tc.empty() ? std::string("1.00") : tc},
          {"necesita_despacho", pay.delivery ? 1 : 0},
          {"latitud_despacho", coordinateJson(pay.latitude)},
          {"longitud_despacho", coordinateJson(pay.longitude)},
          {"direccion_despacho", pay.deliveryAddress},
          {"referencia_despacho", pay.deliveryReference},
          {"invoicedate", in.issueDate}};
}

json quoteForm(const Cart& cart, const SaleFigures& figures, std::string_view customerId, std::string_view notes,
               std::string_view today) {
  const Decimal hundred = Decimal::fromUnits(100);
  json items = json::array();
  for (std::size_t i = 0; i < cart.lines.size() && i < figures.lines.size(); ++i) {
    const auto& line = cart.lines[i];
    const auto& f = figures.lines[i];
    // Inclusive prices are divided by 1 + rate/100. Example: price 118, rate 18, quantity 1 gives
    // price 100, subtotal 100 and tax 18. An exclusive 100 instead keeps 100 and adds tax 18.
    const Decimal rate = f.code == "10" ? f.rate : Decimal();
    const Decimal factor = Decimal::fromUnits(1) + rate / hundred;
    const Decimal quantity = r3(line.quantity);
    const Decimal gross = f.price * quantity;
    Decimal price = f.price, net = gross, tax = gross * rate / hundred;
    if (f.inclusive) {
      price = f.price / factor;
      net = gross / factor;
      tax = gross - net;
    }
    json pid = itemPid(line);
    items.push_back({{"pid", pid},
                     {"product_name", line.name},
                     {"product_code", !line.code.empty() ? line.code : line.barcode},
                     {"qty", jsonNumber(quantity)},
                     {"price", jsonNumber(price)},
                     {"tax", jsonNumber(rate)},
                     {"subtotal", jsonNumber(net)},
                     {"totaltax", jsonNumber(tax)}});
  }
  const auto& t = figures.totals;
  return {{"customer_id", std::string(customerId)},
          {"total", t.total.toString(2)},
          {"subtotal", t.opGravadas.toString(2)},
          {"tax", t.igv.toString(2)},
          {"notes", std::string(notes)},
          {"invoicedate", std::string(today)},
          {"items", items.dump()}};
}

json offlineRequest(json request, std::string_view correlativo, std::string_view isoTime) {
  // A non-object is replaced by an empty object. The offline markers overwrite any keys of the
  // same name.
  if (!request.is_object()) request = json::object();
  request["isOffline"] = true;
  request["correlativo"] = std::string(correlativo);
  request["fecha"] = std::string(isoTime);
  return request;
}

IssueAnswer readIssueAnswer(const json& answer) {
  IssueAnswer out;
  if (!answer.is_object()) {
    out.message = "Error al generar el comprobante";
    return out;
  }
  auto code = answer.find("code");
  // Only a numeric code equal to 200 counts as issued; the text "200" does not.
  out.issued = code != answer.end() && code->is_number() && code->get<double>() == 200.0;
  auto message = textOf(answer, "message");
  out.message = !message.empty() ? message : out.issued ? "¡Venta registrada!" : "Error al generar el comprobante";
  // The id is kept in whatever JSON type the service sent.
  if (auto id = answer.find("id"); id != answer.end()) out.id = *id;
  out.ticket = textOf(answer, "ticket");
  return out;
}

std::string giftCardTid(const IssueAnswer& answer) {
  if (answer.id.is_null()) return "N/A";
  // Text ids are used as they are; other types are serialised, so the number 123 becomes "123".
  auto tid = answer.id.is_string() ? answer.id.get<std::string>() : answer.id.dump();
  return tid.empty() ? "N/A" : tid;
}

bool hasMobilePhone(std::string_view phone) {
  // Only the count of digits matters, so "987 654 321" with spaces qualifies.
  return digitsOnly(phone).size() >= 9;
}

bool whatsappSent(const json& answer) {
  auto truthy = [](const json& obj, std::string_view key) {
    if (!obj.is_object()) return false;
    auto it = obj.find(key);
    if (it == obj.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_number()) return it->get<double>() != 0.0;
    // "false" and "0" are how the service spells a failure in text.
    if (it->is_string()) return !it->get<std::string>().empty() && *it != "false" && *it != "0";
    // A non-empty object or array also counts as true, while null and other types count as false.
    return it->is_object() || it->is_array();
  };
  // A nested data.status is tried first; otherwise a top-level status or success is enough.
  if (answer.is_object() && answer.contains("data") && truthy(answer["data"], "status")) return true;
  return truthy(answer, "status") || truthy(answer, "success");
}

}  // namespace qm::sales
