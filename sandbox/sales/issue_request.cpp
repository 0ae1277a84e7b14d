/*
 * Reads and checks an issue request body on its own, before anything touches the database.
 * readIssueRequest fills an IssueRequest with the document type, series, customer, payment terms,
 * declared totals, items (through readItem), payments and instalments, and returns the first
 * failed rule as a Spanish message. It also keeps a compact dump of the body without the
 * idempotency key and travel fields, plus its SHA-256, so a replay can be recognised. The totals
 * checks tolerate a cent per line, and lines coded 11-17 may carry IGV that only the declared
 * totals reveal. anonymousCustomer decides when credit sales and large boletas lack an identified
 * customer.
 */
#include "sandbox/sales/issue_request.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "client/shared/dates.hpp"
#include "client/shared/documents.hpp"
#include "sandbox/core/secrets.hpp"
#include "sandbox/sales/sale_fields.hpp"

namespace qm::sandbox::sales {

namespace {

using Json = nlohmann::json;

// Method names are matched exactly, case included; a payment line with any other name is refused.
constexpr std::array<std::string_view, 6> kPaymentMethods{
    "Efectivo", "Pase de Tarjeta (POS)", "yape", "plin", "Transferencia Bancaria", "Tarjeta de Regalo (GiftCard)",
};
constexpr Decimal kBoletaLimit = Decimal::fromRaw(700'000'000);  // 700.00

// Codes 10-17 are taxed (the gratuitous 11-17 with rate 0): their amount is the base plus the tax.
bool taxed(std::string_view affectation) {
  return affectation.size() == 2 && affectation[0] == '1';
}

// 11-17: taxed in the sale's totals, yet their items carry rate 0 and tax 0.
bool withdrawal(std::string_view affectation) {
  return taxed(affectation) && affectation != "10";
}

// The highest IGV rate (with IPM) a line can carry.
constexpr Decimal kTopIgvRate = Decimal::fromRaw(180'000);  // 0.18

// index only numbers the messages: index 2 reports as ítem 3. The row must be an object, pid may
// be absent but must be all digits if present, and a name is required.
std::expected<IssueItem, std::string> readItem(const Json& row, std::size_t index) {
  auto position = fmt::format("ítem {}", index + 1);
  if (!row.is_object()) return std::unexpected("Ítem no válido: " + position);
  IssueItem item;
  auto pid = fieldText(row, "pid");
  if (!pid.empty()) {
    if (!allDigits(pid)) return std::unexpected("Producto no válido en el " + position);
    item.pid = std::stoll(pid);
  }
  item.name = fieldText(row, "product_name");
  if (item.name.empty()) return std::unexpected("Falta la descripción del " + position);
  // Any tipo other than S, in any case, is a product.
  item.tipo = upperAscii(fieldText(row, "tipo")) == "S" ? "S" : "P";
  item.code = fieldText(row, "product_code");
  item.unit = fieldText(row, "unit");
  if (item.unit.empty()) item.unit = item.tipo == "S" ? "ZZ" : "NIU";
  item.codigoSunat = fieldText(row, "codigosunat");
  item.affectation = fieldText(row, "idtipoafectacion");
  if (item.affectation.empty()) item.affectation = "10";
  // quantity wins when both keys are present. A missing, zero or negative quantity is refused;
  // otherwise it is kept to three decimals.
  auto quantity = amountOf(row, row.contains("quantity") ? "quantity" : "qty");
  if (!quantity || *quantity <= Decimal{}) return std::unexpected("Cantidad no válida en el " + position);
  item.quantity = r3(*quantity);
  auto unitValue = amountOf(row, "product_price");
  auto rate = amountOf(row, "taxrate");
  auto tax = amountOf(row, "totaltax");
  auto discount = amountOf(row, "totaldiscount");
  auto subtotal = amountOf(row, "subtotal");
  if (!unitValue || !rate || !tax || !discount || !subtotal || *unitValue < Decimal{} || *tax < Decimal{} ||
      *discount < Decimal{} || *subtotal < Decimal{})
    return std::unexpected("Importes no válidos en el " + position);
  item.unitValue = r6(*unitValue);
  item.taxRate = *rate;
  item.tax = r2(*tax);
  item.discount = r2(*discount);
  // A taxed line's amount is rebuilt from its parts and its subtotal is ignored: r2(8.050847 × 2)
  // = 16.10, less a 0.00 discount plus 2.90 of tax, gives 19.00. Other lines take their subtotal
  // as sent.
  item.amount = taxed(item.affectation) ? r2(item.unitValue * item.quantity) - item.discount + item.tax : r2(*subtotal);
  if (item.amount < Decimal{}) return std::unexpected("Importes no válidos en el " + position);
  auto warehouse = fieldText(row, "warehouse");
  // A warehouse that is not all digits becomes 0.
  item.warehouse = allDigits(warehouse) ? std::stoll(warehouse) : 0;
  return item;
}

}  // namespace

// The generic customer: no document, or a name SUNAT treats as anonymous.
bool anonymousCustomer(std::string_view numdoc, std::string_view name) {
  // A numdoc shorter than 8 characters or all zeros counts as no document, whatever the name.
  if (numdoc.empty() || numdoc == "00000000" || numdoc.size() < 8) return true;
  auto upper = upperAscii(name);
  // The three spellings match the name without an accent, with an upper-case Ú and with a
  // lower-case ú.
  for (std::string_view word : {"VARIOS", "PUBLICO GENERAL", "PÚBLICO GENERAL", "PúBLICO GENERAL"})
    if (upper.find(word) != std::string::npos) return true;
  return false;
}

// The request as sent, judged on its own; what needs the database is judged in the transaction.
std::expected<IssueRequest, std::string> readIssueRequest(const Json& body) {
  IssueRequest r;
  auto fields = body;
  fields.erase("idempotency_key");
  // How the sale travelled is not what was sold: a sale whose answer was lost and that the
  // desktop then queued offline (number and time added) is the same sale under the same key.
  for (const char* travel : {"isOffline", "correlativo", "fecha"}) fields.erase(travel);
  // nlohmann objects keep their keys sorted, so equal bodies dump alike; invalid UTF-8 is replaced
  // rather than thrown on.
  r.body = fields.dump(-1, ' ', false, Json::error_handler_t::replace);
  r.digest = sha256Hex(r.body);

  auto type = upperAscii(fieldText(body, "tipocomp"));
  if (type != "B" && type != "F" && type != "N") return std::unexpected("Tipo de comprobante no válido");
  r.type = type[0];
  auto seriesId = fieldText(body, "idserie");
  if (allDigits(seriesId)) r.seriesId = std::stoll(seriesId);
  r.series = upperAscii(fieldText(body, "serie"));
  // At this stage a numeric idserie or a series name is enough.
  if (!r.seriesId && r.series.empty()) return std::unexpected("No hay serie disponible");

  auto customer = fieldText(body, "customer_id");
  // Only a positive numeric id names a customer; anything else leaves none.
  if (allDigits(customer) && std::stoll(customer) > 0) r.customerId = std::stoll(customer);
  r.numdoc = fieldText(body, "numdoc");
  if (r.numdoc.empty()) r.numdoc = "00000000";
  r.name = fieldText(body, "nombre");
  if (r.name.empty()) return std::unexpected("Ingresa los datos del cliente");
  r.address = fieldText(body, "direccion");
  r.docType = fieldText(body, "idtipodoc");
  if (r.docType.empty())
    r.docType = r.numdoc.size() == 11 ? "6" : r.numdoc.size() == 8 && r.numdoc != "00000000" ? "1" : "0";

  auto terms = fieldText(body, "pterms");
  if (terms.empty()) terms = "1";
  if (terms != "1" && terms != "2") return std::unexpected("Condición de pago no válida");
  r.credit = terms == "2";

  auto total = amountOf(body, "total");
  // The total must be positive with no more than two decimals: 19.005 is refused and 19.00
  // accepted.
  if (!total || *total <= Decimal{} || *total != r2(*total)) return std::unexpected("Total no válido");
  r.total = *total;
  auto discount = amountOf(body, "after_disc");
  auto gravadas = amountOf(body, "opgravadas");
  auto exoneradas = amountOf(body, "opexoneradas");
  auto inafectas = amountOf(body, "opinafectas");
  auto exportacion = amountOf(body, "opexportacion");
  if (!discount || !gravadas || !exoneradas || !inafectas || !exportacion) return std::unexpected("Totales no válidos");
  r.discount = r2(*discount);
  r.gravadas = r2(*gravadas);
  r.exoneradas = r2(*exoneradas);
  r.inafectas = r2(*inafectas);
  r.exportacion = r2(*exportacion);

  r.currency = upperAscii(fieldText(body, "moneda"));
  // S/ is taken as PEN.
  if (r.currency.empty() || r.currency == "S/") r.currency = "PEN";
  r.rate = fieldText(body, "tc");
  if (r.rate.empty()) r.rate = "1.00";
  r.notes = fieldText(body, "notes");
  r.dueDate = fieldText(body, "fecha_vencimiento");
  r.date = fieldText(body, "invoicedate");

  auto items = body.find("items");
  if (items == body.end() || !items->is_array() || items->empty())
    return std::unexpected("Agrega al menos un producto");
  for (std::size_t i = 0; i < items->size(); ++i) {
    auto item = readItem((*items)[i], i);
    if (!item) return std::unexpected(item.error());
    r.items.push_back(std::move(*item));
  }

  // Totals: the lines must add up to the total, and so must the affectation totals plus the IGV.
  // Each line was rounded on its own, so a cent per line is tolerated.
  Decimal lines, withdrawals;
  for (const auto& item : r.items) {
    lines += item.amount;
    r.igv += item.tax;
    if (withdrawal(item.affectation)) withdrawals += item.amount;
  }
  // One cent per line, so three lines tolerate 0.03.
  auto tolerance = kCent * Decimal::fromUnits(static_cast<std::int64_t>(r.items.size()));
  auto net = r.gravadas + r.exoneradas + r.inafectas + r.exportacion;
  // The IGV the totals give lines coded 11-17 is in no item: it is what the items leave
  // unexplained, up to the top rate of those lines. A net-priced one also lacks it in its amount.
  Decimal untold;
  if (withdrawals > Decimal{}) {
    // With a code 13 line of 9.50, a declared total of 9.50 and gravadas 8.05, unexplained is 1.45
    // and onTop is 0. The cap is r2(9.50 × 0.18) + 0.01 = 1.72, so the 1.45 becomes IGV. An amount
    // above the cap is not taken at all, which leaves the gap check below to refuse it.
    auto unexplained = std::max(Decimal{}, r.total - net - r.igv);
    auto onTop = std::max(Decimal{}, r.total - lines);
    if (unexplained <= r2((withdrawals + onTop) * kTopIgvRate) + tolerance) untold = unexplained;
  }
  r.igv += untold;
  auto gap = r.total - lines;
  // The total may fall short of the lines only by the tolerance, and exceed them only by the
  // untold IGV plus the tolerance.
  if (gap < -tolerance || gap > untold + tolerance)
    return std::unexpected(fmt::format("El total ({}) no coincide con la suma de los ítems ({})",
                                       formatMoney(r.total, currencySymbol(r.currency)),
                                       formatMoney(lines, currencySymbol(r.currency))));
  auto summary = net + r.igv;
  // This check allows one cent in all, not one per line.
  if ((summary - r.total).abs() > kCent)
    return std::unexpected(fmt::format(
        "Las operaciones gravadas, exoneradas e inafectas más el IGV ({}) no"
        " coinciden con el total ({})",
        formatMoney(summary, currencySymbol(r.currency)), formatMoney(r.total, currencySymbol(r.currency))));

  if (auto pagos = body.find("pagos"); pagos != body.end() && pagos->is_array()) {
    for (const auto& row : *pagos) {
      if (!row.is_object()) return std::unexpected("Forma de pago no válida");
      PaymentLine line;
      line.method = fieldText(row, "metodo");
      if (line.method.empty()) line.method = "Efectivo";
      if (std::find(kPaymentMethods.begin(), kPaymentMethods.end(), line.method) == kPaymentMethods.end())
        return std::unexpected("Método de pago no válido: " + line.method);
      auto amount = amountOf(row, "monto_pagado");
      if (!amount || *amount < Decimal{}) return std::unexpected("Monto de pago no válido");
      line.amount = r2(*amount);
      auto account = fieldText(row, "cuenta_id");
      line.account = allDigits(account) ? std::stoll(account) : 0;
      line.reference = fieldText(row, "referencia");
      line.giftCode = upperAscii(fieldText(row, "ref"));
      // A gift card line needs its code only when it charges something. Zero-amount lines are then
      // dropped and add nothing to paid.
      if (line.method == kGiftCardMethod && line.amount > Decimal{} && line.giftCode.empty())
        return std::unexpected("Falta el código de la tarjeta de regalo");
      if (line.amount.isZero()) continue;
      r.paid += line.amount;
      r.payments.push_back(std::move(line));
    }
  }

  auto symbol = currencySymbol(r.currency);
  // Cash terms allow one cent short: 18.99 on 19.00 passes, while 18.98 does not.
  if (!r.credit && r.paid + kCent < r.total)
    return std::unexpected(
        fmt::format("En condición contado debes completar {} {}. Para dejar saldo pendiente, "
                    "selecciona Crédito.",
                    symbol, r.total.toString(2)));
  if (r.credit) {
    if (anonymousCustomer(r.numdoc, r.name))
      return std::unexpected("Para una venta al crédito identifica al cliente con su DNI o RUC");
    if (r.paid > r.total) return std::unexpected("El adelanto no puede superar el total");
    auto balance = r.total - r.paid;
    Decimal scheduled;
    if (auto cuotas = body.find("cuotas"); cuotas != body.end() && cuotas->is_array()) {
      for (const auto& row : *cuotas) {
        Instalment cuota;
        cuota.date = row.is_object() ? fieldText(row, "fecha") : std::string();
        auto amount = row.is_object() ? amountOf(row, "monto") : std::nullopt;
        // Each instalment needs a parseable date and a positive amount; a row that is not an
        // object is refused the same way.
        if (!parseDate(cuota.date) || !amount || *amount <= Decimal{})
          return std::unexpected("Completa la fecha y el monto de cada cuota.");
        cuota.amount = r2(*amount);
        scheduled += cuota.amount;
        r.instalments.push_back(std::move(cuota));
      }
    }
    // When the advance leaves a cent or less, no schedule is required. Otherwise the instalments
    // must add up to the balance within a cent, e.g. 15.00 + 15.00 against 38.00 − 8.00.
    if (balance > kCent && (scheduled - balance).abs() > kCent)
      return std::unexpected(
          fmt::format("Las cuotas deben sumar {} {} (saldo luego del anticipo).", symbol, balance.toString(2)));
    // Without a due date, the first instalment's date is used; cash sales drop any due date sent.
    if (r.dueDate.empty() && !r.instalments.empty()) r.dueDate = r.instalments.front().date;
    if (!r.dueDate.empty() && !parseDate(r.dueDate)) return std::unexpected("Fecha de vencimiento no válida");
  } else {
    r.dueDate.clear();
  }

  // The checks run in this order and only the first failure is reported, so a factura to a DNI
  // must pass the totals and payment checks before its customer is refused.
  if (r.type == 'F' && !(r.numdoc.size() == 11 && allDigits(r.numdoc)))
    return std::unexpected("Para emitir una factura el cliente debe tener RUC (11 dígitos)");
  // What SUNAT answers a factura to a RUC that fails its check digit (or taxpayer prefix).
  if (r.type == 'F' && !isValidRuc(r.numdoc))
    return std::unexpected("SUNAT rechazó la factura: el RUC " + r.numdoc + " del cliente no es válido.");
  // Identification is required only above 700.00; exactly 700.00 passes.
  if (r.type == 'B' && r.total > kBoletaLimit && anonymousCustomer(r.numdoc, r.name))
    return std::unexpected(
        "Según normativa SUNAT, las boletas mayores a S/ 700.00 requieren identificar al cliente con datos reales "
        "(DNI/RUC).");

  auto offline = body.find("isOffline");
  // The offline flag may be the boolean true or the text 1 or true.
  r.offline = offline != body.end() && ((offline->is_boolean() && offline->get<bool>()) ||
                                        fieldText(body, "isOffline") == "1" || fieldText(body, "isOffline") == "true");
  if (r.offline) {
    auto number = fieldText(body, "correlativo");
    // The offline number must be 1 to 999999999, and the time is kept as sent.
    if (!allDigits(number) || number.size() > 9 || std::stoll(number) <= 0)
      return std::unexpected("Correlativo no válido");
    r.offlineNumber = std::stoll(number);
    r.offlineTime = fieldText(body, "fecha");
  }
  return r;
}

}  // namespace qm::sandbox::sales
