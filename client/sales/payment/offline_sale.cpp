/*
 * Queues a sale made without network in the local store and builds the customer's provisional
 * ticket for it. saveOfflineSale picks a free correlativo, then writes the queue row, the series'
 * last number and a placeholder in the documents list inside one store transaction, returning the
 * first error any step gives. offlineIssuer gathers the issuer's names and contacts from the
 * session, then fills gaps from the synchronised tables. provisionalTicket lays out the queued
 * request with the number and time saveOfflineSale returned, so the ticket comes after the save.
 */
#include "client/sales/payment/offline_sale.hpp"

#include <fmt/format.h>

#include "client/catalog/movements/movements_view.hpp"
#include "client/printing/amount_words.hpp"
#include "client/sales/payment/issue_request.hpp"
#include "client/sales/payment/payment_state.hpp"
#include "client/sales/pos/offline_numbering.hpp"
#include "client/sales/pos/pos_ops.hpp"
#include "client/shared/currency.hpp"
#include "client/shared/json_fields.hpp"
#include "client/shared/text.hpp"

namespace qm::sales {

using nlohmann::json;

namespace {

// Reads a correlativo from its digits alone, so "00000016" is 16. No text, no digits or more than
// 15 digits give 0, which keeps std::stoll within range.
long long numberOf(const std::optional<std::string>& text) {
  if (!text) return 0;
  auto digits = digitsOnly(*text);
  if (digits.empty() || digits.size() > 15) return 0;
  return std::stoll(digits);
}

// "2", "1.25", "18": no trailing zeros.
std::string plainNumber(Decimal value) {
  // Three decimals, then trailing zeros and a bare point dropped: 1.250 prints as "1.25" and
  // 18.000 as "18".
  auto text = value.toString(3);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

}  // namespace

std::expected<SavedOffline, std::string> saveOfflineSale(store::LocalStore& store, const OfflineSale& sale,
                                                         std::string_view isoTime) {
  // Checked before the transaction, so a refused sale writes nothing to the store.
  if (trimmed(sale.empresaId).empty() || trimmed(sale.loc).empty() || trimmed(sale.employeeId).empty())
    return std::unexpected("Selecciona empresa y sede antes de guardar una venta pendiente.");
  SavedOffline saved;
  saved.time = std::string(isoTime);
  // One key per document type and series, e.g. last_corr_B_B001; it ends up holding the unpadded
  // number.
  auto key = "last_corr_" + sale.type + "_" + sale.serie;
  auto done = store.transaction([&](store::SqlPort& port) -> std::expected<void, std::string> {
    // The number the screen showed: past the stored key and every document known in the series,
    // so a queued sale never takes a number below one already issued.
    auto shown = offlineCorrelativo(store, sale.type, sale.serie);
    if (!shown) return std::unexpected(shown.error());
    // A missing correlativo counts as 0, so the search then starts at 0.
    auto next = numberOf(shown->correlativo);
    // A number already queued or cached (a restore, another window) is skipped.
    for (;; ++next) {
      auto candidate = padCorrelativo(std::to_string(next));
      // The queue holds the correlativo as a number and is compared after a cast, while the cache
      // holds the padded text. Each table is therefore matched in its own form.
      auto taken = port.select(
          "SELECT 1 FROM offline_invoices WHERE serie = ? AND CAST(correlativo AS INTEGER) = ? "
          "UNION ALL SELECT 1 FROM invoices_cache WHERE serie = ? AND correlativo = ? LIMIT 1",
          json::array({sale.serie, next, sale.serie, candidate}));
      if (!taken) return std::unexpected(taken.error());
      // Stops at the first number neither table has; each taken number costs one more query.
      if (taken->empty()) break;
    }
    saved.correlativo = padCorrelativo(std::to_string(next));
    saved.number = sale.serie + "-" + saved.correlativo;
    auto payload = offlineRequest(sale.request, saved.correlativo, isoTime);
    // The queue row keeps the integer correlativo and the request, with its offline fields, as
    // JSON text. A sale without a customer id is queued under "1".
    auto queued = port.execute(
        "INSERT INTO offline_invoices(loc, empresa_id, actor_id, tipocomprobante, serie, correlativo, customer_id,"
        " customer_name, customer_doc, total, subtotal, tax, moneda, fecha, status, payload)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'PENDIENTE', ?)",
        json::array({sale.loc, sale.empresaId, sale.employeeId, sale.type, sale.serie, next,
                     sale.customerId.empty() ? "1" : sale.customerId, sale.customerName, sale.customerDoc, sale.total,
                     sale.subtotal, sale.tax, sale.currency, saved.time, payload.dump()}));
    if (!queued) return std::unexpected(queued.error());
    // Records the number just used, so the stored key moves past it for the next offline sale.
    auto kept = port.execute("INSERT OR REPLACE INTO offline_settings(key, value) VALUES (?, ?)",
                             json::array({key, std::to_string(next)}));
    if (!kept) return std::unexpected(kept.error());
    // A placeholder so the documents list shows the sale at once: it has no iid yet and pending
    // sync in both status columns.
    auto listed = port.execute(
        "INSERT INTO invoices_cache(iid, numf, invoicedate, fecha, name, numdoc, total, status, sunat,"
        " tipocomprobante, serie, correlativo) VALUES (NULL, ?, ?, ?, ?, ?, ?, 'PENDIENTE SYNC', '◌ PENDIENTE SYNC',"
        " ?, ?, ?)",
        json::array({saved.number, saved.time, saved.time, sale.customerName, sale.customerDoc, sale.total, sale.type,
                     sale.serie, saved.correlativo}));
    if (!listed) return std::unexpected(listed.error());
    return {};
  });
  // A failure anywhere inside returns its error, and `saved` is discarded.
  if (!done) return std::unexpected(done.error());
  return saved;
}

TicketIssuer offlineIssuer(store::LocalStore& store, const session::SessionContext& session) {
  TicketIssuer out;
  // The session's location is read first. `fill` below writes only fields still empty, so the
  // session beats the synchronised tables, and the branch row beats company_info for address and
  // phone.
  const json location = session.user.is_object() ? session.user.value("location", json()) : json();
  out.tradeName = trimmed(textOf(location, "ncomercial"));
  out.legalName = trimmed(textOf(location, "cname"));
  out.ruc = trimmed(textOf(location, "ruc"));
  out.address = trimmed(textOf(location, "address"));
  out.phone = trimmed(textOf(location, "phone"));
  out.branch = trimmed(textOf(location, "name"));
  // The seller is the user's name, or the username when the name is empty.
  for (const char* key : {"name", "username"})
    if (out.seller.empty()) out.seller = trimmed(textOf(session.user, key));
  auto firstRow = [&](std::string_view sql, const json& values) {
    auto rows = store.port().select(sql, values);
    // A failed query, a non-array result or no rows all give a null row.
    return rows && rows->is_array() && !rows->empty() ? (*rows)[0] : json();
  };
  auto fill = [](std::string& field, const json& row, const char* key) {
    if (field.empty()) field = trimmed(textOf(row, key));
  };
  auto branch = firstRow("SELECT name, address, phone FROM locations WHERE id = ?", json::array({session.loc}));
  fill(out.branch, branch, "name");
  fill(out.address, branch, "address");
  fill(out.phone, branch, "phone");
  auto company = firstRow("SELECT cname, ruc, address, phone FROM company_info ORDER BY rowid LIMIT 1", json::array());
  fill(out.legalName, company, "cname");
  fill(out.ruc, company, "ruc");
  fill(out.address, company, "address");
  fill(out.phone, company, "phone");
  // The session's company name is used only when neither a trade nor a legal name was found
  // anywhere.
  if (out.tradeName.empty() && out.legalName.empty()) out.tradeName = session.empresa;
  return out;
}

printing::ThermalTicket provisionalTicket(const json& request, const SavedOffline& saved, const TicketIssuer& issuer) {
  printing::ThermalTicket t;
  t.companyName = issuer.tradeName.empty() ? issuer.legalName : issuer.tradeName;
  t.legalName = issuer.legalName;
  t.ruc = issuer.ruc;
  t.address = issuer.address;
  t.phone = issuer.phone;
  t.branch = issuer.branch;

  const auto type = trimmed(textOf(request, "tipocomp"));
  // A missing document type is treated as a nota de venta, letter N.
  const char letter = type.empty() ? 'N' : type[0];
  // A nota de venta never goes to SUNAT: it only waits for the upload.
  const bool electronic = letter == 'B' || letter == 'F';
  t.banner = {"COMPROBANTE PROVISIONAL", electronic ? "PENDIENTE DE ENVÍO A SUNAT" : "PENDIENTE DE SINCRONIZACIÓN"};
  t.title = std::string(printing::documentTitle(letter));
  t.number = saved.number;

  // Credit decides whether the due date, the advance labels and the instalments are printed;
  // anything else prints as cash.
  const bool credit = trimmed(textOf(request, "pterms")) == kCreditCondition;
  auto code = trimmed(textOf(request, "moneda"));
  if (code.empty()) code = "PEN";
  t.details.emplace_back("Fecha de emisión:", catalog::displayDateTime(saved.time));
  if (auto due = trimmed(textOf(request, "fecha_vencimiento")); credit && !due.empty())
    t.details.emplace_back("Fecha de vencimiento:", printing::displayTime(due));
  t.details.emplace_back("Moneda:", printing::currencyLabel(code));
  t.customerName = trimmed(textOf(request, "nombre"));
  t.customerDocType = trimmed(textOf(request, "idtipodoc"));
  t.customerDoc = trimmed(textOf(request, "numdoc"));
  t.customerAddress = trimmed(textOf(request, "direccion"));

  // Each line's amount as the service will compute it: net value less discount plus IGV for a taxed
  // line, its subtotal otherwise.
  Decimal igv;
  std::string igvRate = "18";
  if (auto items = request.find("items"); items != request.end() && items->is_array())
    for (const auto& row : *items) {
      const auto affectation = trimmed(textOf(row, "idtipoafectacion"));
      // A line is taxed when its code is empty or has two characters starting with 1, e.g. "10". A
      // line with code "20" takes its subtotal as the amount.
      const bool taxed = affectation.empty() || (affectation.size() == 2 && affectation[0] == '1');
      auto quantity = decimalOrZero(row, row.contains("quantity") ? "quantity" : "qty");
      auto tax = r2(decimalOrZero(row, "totaltax"));
      // For example, price 10.000000 × 2 is 20.00; less a 2.00 discount plus 3.24 IGV, that gives
      // 21.24, matching the item's subtotal.
      auto amount =
          taxed ? r2(decimalOrZero(row, "product_price") * quantity) - r2(decimalOrZero(row, "totaldiscount")) + tax
                : r2(decimalOrZero(row, "subtotal"));
      igv += tax;
      // The IGV label shows the last taxed line's positive rate, or 18 when there is none.
      if (auto rate = decimalOrZero(row, "taxrate"); taxed && rate > Decimal{}) igvRate = plainNumber(rate.round(2));
      printing::TicketItem item;
      item.quantity = plainNumber(quantity);
      item.unit = trimmed(textOf(row, "unit"));
      item.description = trimmed(textOf(row, "product_name"));
      // With zero quantity the amount itself is shown as the unit price, which avoids a division
      // by zero.
      item.unitPrice = quantity > Decimal{} ? r2(amount / quantity) : amount;
      item.amount = amount;
      t.items.push_back(std::move(item));
    }

  t.currencySymbol = std::string(currencySymbol(normalizeCurrency(code)));
  // No discount row: the items already carry their share of the global discount, as the issued
  // document's do, so the lines add up to the total.
  t.subtotals.emplace_back("OP. GRAVADA", decimalOrZero(request, "opgravadas"));
  t.subtotals.emplace_back("OP. EXONERADA", decimalOrZero(request, "opexoneradas"));
  t.subtotals.emplace_back("OP. INAFECTA", decimalOrZero(request, "opinafectas"));
  if (auto exported = decimalOrZero(request, "opexportacion"); exported > Decimal{})
    t.subtotals.emplace_back("OP. EXPORTACIÓN", exported);
  t.subtotals.emplace_back("IGV (" + igvRate + "%)", igv);
  t.total = decimalOrZero(request, "total");
  t.amountInWords = printing::amountInWords(t.total, code);

  t.paymentTerms = credit ? "CRÉDITO" : "CONTADO";
  if (auto pagos = request.find("pagos"); pagos != request.end() && pagos->is_array())
    for (const auto& row : *pagos) {
      auto amount = decimalOrZero(row, "monto_pagado");
      // Lines paying nothing are left off the ticket; an empty method prints as Efectivo.
      if (amount.isZero()) continue;
      auto method = trimmed(textOf(row, "metodo"));
      if (method.empty()) method = "Efectivo";
      // On credit what is paid at the counter is the advance.
      t.payments.emplace_back(credit ? "Adelanto - " + method : method, amount);
    }
  // Change prints only on cash sales. On credit, each instalment is listed as Cuota 01, 02 and so
  // on, with its date and amount.
  if (!credit) t.payments.emplace_back("Vuelto", decimalOrZero(request, "vuelto"));
  if (auto cuotas = request.find("cuotas"); credit && cuotas != request.end() && cuotas->is_array()) {
    int n = 0;
    for (const auto& row : *cuotas)
      t.payments.emplace_back(
          fmt::format("Cuota {:02} - {}", ++n, printing::displayTime(trimmed(textOf(row, "fecha")))),
          decimalOrZero(row, "monto"));
  }
  t.notes = trimmed(textOf(request, "notes"));
  t.seller = issuer.seller;

  if (electronic)
    t.legend = {"Emitido sin conexión. El comprobante electrónico se enviará a SUNAT al volver la conexión."};
  else
    t.legend = {"Emitido sin conexión. Se registrará al volver la conexión.",
                "Documento interno sin valor tributario. Canjéelo por boleta o factura."};
  return t;
}

}  // namespace qm::sales
