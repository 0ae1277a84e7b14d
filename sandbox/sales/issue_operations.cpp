#include "sandbox/sales/issue_operations.hpp"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/VariadicBind.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/shared/base64.hpp"
#include "client/shared/money.hpp"
#include "client/shared/text.hpp"
#include "sandbox/cash/cash_session.hpp"
#include "sandbox/catalog/stock_ledger.hpp"
#include "sandbox/core/secrets.hpp"
#include "sandbox/core/sessions.hpp"
#include "sandbox/core/storage.hpp"
#include "sandbox/sales/document_files.hpp"
#include "sandbox/sales/sales_document.hpp"
#include "sandbox/sales/sales_ticket.hpp"

namespace qm::sandbox {

namespace {

using Json = nlohmann::json;

// Module keys and permission ids that sell.
constexpr int kSales = 1;
constexpr int kNewSale = 15;
constexpr int kKiosk = 16;
constexpr int kBilling = 17;

constexpr std::string_view kGiftCardMethod = "Tarjeta de Regalo (GiftCard)";
constexpr std::array<std::string_view, 6> kPaymentMethods{
    "Efectivo", "Pase de Tarjeta (POS)", "yape", "plin", "Transferencia Bancaria", "Tarjeta de Regalo (GiftCard)",
};
constexpr Decimal kCent = Decimal::fromRaw(10'000);
constexpr Decimal kBoletaLimit = Decimal::fromRaw(700'000'000);  // 700.00

constexpr const char* kKeyReused = "La clave de idempotencia ya se usó con otros datos";
constexpr const char* kCardInvalid = "La tarjeta no es válida, no existe o ya venció";
constexpr const char* kNoEmployee = "Tu usuario no tiene un empleado asociado";
constexpr const char* kDocumentNotFound = "Comprobante no encontrado";

Access selling() {
  return Access::permission({kSales, kNewSale, kKiosk, kBilling});
}

// --- Reading the request -----------------------------------------------------------------------

std::string textOf(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  if (it->is_string()) return trimmed(it->get<std::string>());
  if (it->is_structured()) return {};
  return it->dump();
}

// A decimal sent as text or as a JSON number; absent or empty reads as zero, anything else fails.
std::optional<Decimal> decimalOf(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return Decimal{};
  if (it->is_number_integer()) return Decimal::fromUnits(it->get<std::int64_t>());
  if (it->is_number()) return Decimal::fromDouble(it->get<double>());
  if (!it->is_string()) return std::nullopt;
  auto text = trimmed(it->get<std::string>());
  if (text.empty()) return Decimal{};
  return Decimal::parse(text);
}

std::string upperAscii(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool allDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::string pad8(std::int64_t number) {
  return fmt::format("{:08}", number);
}

std::string currencySymbol(std::string_view code) {
  if (code == "PEN") return "S/";
  if (code == "USD") return "$";
  return std::string(code);
}

std::string documentLabel(char type) {
  return type == 'F' ? "Factura" : type == 'B' ? "Boleta" : "Nota de venta";
}

struct IssueItem {
  std::int64_t pid = 0;
  std::string name;
  std::string tipo;  // "P" or "S" as sent; the catalogue decides what moves stock
  std::string code;
  std::string unit;
  std::string codigoSunat;
  std::string affectation;
  Decimal quantity;
  Decimal unitValue;  // without IGV for taxed lines
  Decimal taxRate;
  Decimal tax;
  Decimal discount;
  Decimal amount;  // what the customer pays for the line
  std::int64_t warehouse = 0;
};

struct PaymentLine {
  std::string method;
  Decimal amount;
  std::int64_t account = 0;
  std::string reference;
  std::string giftCode;
};

struct Instalment {
  std::string date;
  Decimal amount;
};

struct IssueRequest {
  std::string key;
  std::string digest;  // SHA-256 of the request without its key
  std::string body;
  char type = 'B';
  std::optional<std::int64_t> seriesId;
  std::string series;
  std::optional<std::int64_t> customerId;
  std::string numdoc;
  std::string name;
  std::string address;
  std::string docType;
  bool credit = false;
  Decimal total;
  Decimal discount;
  Decimal gravadas, exoneradas, inafectas, exportacion, igv;
  Decimal paid;  // all payment lines
  std::string currency = "PEN";
  std::string rate = "1.00";
  std::string notes;
  std::string dueDate;
  std::string date;  // as sent (invoicedate)
  bool offline = false;
  std::int64_t offlineNumber = 0;
  std::string offlineTime;  // ISO 8601 UTC
  std::vector<IssueItem> items;
  std::vector<PaymentLine> payments;
  std::vector<Instalment> instalments;
};

// The generic customer: no document, or a name SUNAT treats as anonymous.
bool anonymousCustomer(std::string_view numdoc, std::string_view name) {
  if (numdoc.empty() || numdoc == "00000000" || numdoc.size() < 8) return true;
  auto upper = upperAscii(name);
  for (std::string_view word : {"VARIOS", "PUBLICO GENERAL", "PÚBLICO GENERAL", "PúBLICO GENERAL"})
    if (upper.find(word) != std::string::npos) return true;
  return false;
}

// Codes 10-17 are taxed (the gratuitous 11-17 with rate 0): their amount is the base plus the tax.
bool taxed(std::string_view affectation) {
  return affectation.size() == 2 && affectation[0] == '1';
}

std::expected<IssueItem, std::string> readItem(const Json& row, std::size_t index) {
  auto position = fmt::format("ítem {}", index + 1);
  if (!row.is_object()) return std::unexpected("Ítem no válido: " + position);
  IssueItem item;
  auto pid = textOf(row, "pid");
  if (!pid.empty()) {
    if (!allDigits(pid)) return std::unexpected("Producto no válido en el " + position);
    item.pid = std::stoll(pid);
  }
  item.name = textOf(row, "product_name");
  if (item.name.empty()) return std::unexpected("Falta la descripción del " + position);
  item.tipo = upperAscii(textOf(row, "tipo")) == "S" ? "S" : "P";
  item.code = textOf(row, "product_code");
  item.unit = textOf(row, "unit");
  if (item.unit.empty()) item.unit = item.tipo == "S" ? "ZZ" : "NIU";
  item.codigoSunat = textOf(row, "codigosunat");
  item.affectation = textOf(row, "idtipoafectacion");
  if (item.affectation.empty()) item.affectation = "10";
  auto quantity = decimalOf(row, row.contains("quantity") ? "quantity" : "qty");
  if (!quantity || *quantity <= Decimal{}) return std::unexpected("Cantidad no válida en el " + position);
  item.quantity = r3(*quantity);
  auto unitValue = decimalOf(row, "product_price");
  auto rate = decimalOf(row, "taxrate");
  auto tax = decimalOf(row, "totaltax");
  auto discount = decimalOf(row, "totaldiscount");
  auto subtotal = decimalOf(row, "subtotal");
  if (!unitValue || !rate || !tax || !discount || !subtotal || *unitValue < Decimal{} || *tax < Decimal{} ||
      *discount < Decimal{} || *subtotal < Decimal{})
    return std::unexpected("Importes no válidos en el " + position);
  item.unitValue = r6(*unitValue);
  item.taxRate = *rate;
  item.tax = r2(*tax);
  item.discount = r2(*discount);
  item.amount = taxed(item.affectation) ? r2(item.unitValue * item.quantity) - item.discount + item.tax : r2(*subtotal);
  if (item.amount < Decimal{}) return std::unexpected("Importes no válidos en el " + position);
  auto warehouse = textOf(row, "warehouse");
  item.warehouse = allDigits(warehouse) ? std::stoll(warehouse) : 0;
  return item;
}

// The request as sent, judged on its own; what needs the database is judged in the transaction.
std::expected<IssueRequest, std::string> readRequest(const Json& body) {
  IssueRequest r;
  auto fields = body;
  fields.erase("idempotency_key");
  // How the sale travelled is not what was sold: a sale whose answer was lost and that the
  // desktop then queued offline (number and time added) is the same sale under the same key.
  for (const char* travel : {"isOffline", "correlativo", "fecha"}) fields.erase(travel);
  r.body = fields.dump(-1, ' ', false, Json::error_handler_t::replace);
  r.digest = sha256Hex(r.body);

  auto type = upperAscii(textOf(body, "tipocomp"));
  if (type != "B" && type != "F" && type != "N") return std::unexpected("Tipo de comprobante no válido");
  r.type = type[0];
  auto seriesId = textOf(body, "idserie");
  if (allDigits(seriesId)) r.seriesId = std::stoll(seriesId);
  r.series = upperAscii(textOf(body, "serie"));
  if (!r.seriesId && r.series.empty()) return std::unexpected("No hay serie disponible");

  auto customer = textOf(body, "customer_id");
  if (allDigits(customer) && std::stoll(customer) > 0) r.customerId = std::stoll(customer);
  r.numdoc = textOf(body, "numdoc");
  if (r.numdoc.empty()) r.numdoc = "00000000";
  r.name = textOf(body, "nombre");
  if (r.name.empty()) return std::unexpected("Ingresa los datos del cliente");
  r.address = textOf(body, "direccion");
  r.docType = textOf(body, "idtipodoc");
  if (r.docType.empty())
    r.docType = r.numdoc.size() == 11 ? "6" : r.numdoc.size() == 8 && r.numdoc != "00000000" ? "1" : "0";

  auto terms = textOf(body, "pterms");
  if (terms.empty()) terms = "1";
  if (terms != "1" && terms != "2") return std::unexpected("Condición de pago no válida");
  r.credit = terms == "2";

  auto total = decimalOf(body, "total");
  if (!total || *total <= Decimal{} || *total != r2(*total)) return std::unexpected("Total no válido");
  r.total = *total;
  auto discount = decimalOf(body, "after_disc");
  auto gravadas = decimalOf(body, "opgravadas");
  auto exoneradas = decimalOf(body, "opexoneradas");
  auto inafectas = decimalOf(body, "opinafectas");
  auto exportacion = decimalOf(body, "opexportacion");
  if (!discount || !gravadas || !exoneradas || !inafectas || !exportacion) return std::unexpected("Totales no válidos");
  r.discount = r2(*discount);
  r.gravadas = r2(*gravadas);
  r.exoneradas = r2(*exoneradas);
  r.inafectas = r2(*inafectas);
  r.exportacion = r2(*exportacion);

  r.currency = upperAscii(textOf(body, "moneda"));
  if (r.currency.empty() || r.currency == "S/") r.currency = "PEN";
  r.rate = textOf(body, "tc");
  if (r.rate.empty()) r.rate = "1.00";
  r.notes = textOf(body, "notes");
  r.dueDate = textOf(body, "fecha_vencimiento");
  r.date = textOf(body, "invoicedate");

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
  Decimal lines;
  for (const auto& item : r.items) {
    lines += item.amount;
    r.igv += item.tax;
  }
  auto tolerance = kCent * Decimal::fromUnits(static_cast<std::int64_t>(r.items.size()));
  if ((lines - r.total).abs() > tolerance)
    return std::unexpected(fmt::format("El total ({}) no coincide con la suma de los ítems ({})",
                                       formatMoney(r.total, currencySymbol(r.currency)),
                                       formatMoney(lines, currencySymbol(r.currency))));
  auto summary = r.gravadas + r.exoneradas + r.inafectas + r.exportacion + r.igv;
  if ((summary - r.total).abs() > kCent)
    return std::unexpected(fmt::format(
        "Las operaciones gravadas, exoneradas e inafectas más el IGV ({}) no"
        " coinciden con el total ({})",
        formatMoney(summary, currencySymbol(r.currency)), formatMoney(r.total, currencySymbol(r.currency))));

  if (auto pagos = body.find("pagos"); pagos != body.end() && pagos->is_array()) {
    for (const auto& row : *pagos) {
      if (!row.is_object()) return std::unexpected("Forma de pago no válida");
      PaymentLine line;
      line.method = textOf(row, "metodo");
      if (line.method.empty()) line.method = "Efectivo";
      if (std::find(kPaymentMethods.begin(), kPaymentMethods.end(), line.method) == kPaymentMethods.end())
        return std::unexpected("Método de pago no válido: " + line.method);
      auto amount = decimalOf(row, "monto_pagado");
      if (!amount || *amount < Decimal{}) return std::unexpected("Monto de pago no válido");
      line.amount = r2(*amount);
      auto account = textOf(row, "cuenta_id");
      line.account = allDigits(account) ? std::stoll(account) : 0;
      line.reference = textOf(row, "referencia");
      line.giftCode = upperAscii(textOf(row, "ref"));
      if (line.method == kGiftCardMethod && line.amount > Decimal{} && line.giftCode.empty())
        return std::unexpected("Falta el código de la tarjeta de regalo");
      if (line.amount.isZero()) continue;
      r.paid += line.amount;
      r.payments.push_back(std::move(line));
    }
  }

  auto symbol = currencySymbol(r.currency);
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
        cuota.date = row.is_object() ? textOf(row, "fecha") : std::string();
        auto amount = row.is_object() ? decimalOf(row, "monto") : std::nullopt;
        if (!cash::isDate(cuota.date) || !amount || *amount <= Decimal{})
          return std::unexpected("Completa la fecha y el monto de cada cuota.");
        cuota.amount = r2(*amount);
        scheduled += cuota.amount;
        r.instalments.push_back(std::move(cuota));
      }
    }
    if (balance > kCent && (scheduled - balance).abs() > kCent)
      return std::unexpected(
          fmt::format("Las cuotas deben sumar {} {} (saldo luego del anticipo).", symbol, balance.toString(2)));
    if (r.dueDate.empty() && !r.instalments.empty()) r.dueDate = r.instalments.front().date;
    if (!r.dueDate.empty() && !cash::isDate(r.dueDate)) return std::unexpected("Fecha de vencimiento no válida");
  } else {
    r.dueDate.clear();
  }

  if (r.type == 'F' && !(r.numdoc.size() == 11 && allDigits(r.numdoc)))
    return std::unexpected("Para emitir una factura el cliente debe tener RUC (11 dígitos)");
  if (r.type == 'B' && r.total > kBoletaLimit && anonymousCustomer(r.numdoc, r.name))
    return std::unexpected(
        "Según normativa SUNAT, las boletas mayores a S/ 700.00 requieren identificar al cliente con datos reales "
        "(DNI/RUC).");

  auto offline = body.find("isOffline");
  r.offline = offline != body.end() && ((offline->is_boolean() && offline->get<bool>()) ||
                                        textOf(body, "isOffline") == "1" || textOf(body, "isOffline") == "true");
  if (r.offline) {
    auto number = textOf(body, "correlativo");
    if (!allDigits(number) || number.size() > 9 || std::stoll(number) <= 0)
      return std::unexpected("Correlativo no válido");
    r.offlineNumber = std::stoll(number);
    r.offlineTime = textOf(body, "fecha");
  }
  return r;
}

// "2026-12-14T20:30:00.000Z" (UTC) -> "2026-12-14 15:30:00" in Lima; nothing when unreadable.
std::optional<std::string> limaTimeOf(std::string_view iso) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  std::string text(iso);
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s) != 6) return std::nullopt;
  using namespace std::chrono;
  year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  if (!date.ok() || h > 23 || mi > 59 || s > 60) return std::nullopt;
  auto utc = sys_days{date} + hours{h} + minutes{mi} + seconds{s};
  auto lima = utc - hours{5};
  auto limaDay = floor<days>(lima);
  year_month_day ld{limaDay};
  hh_mm_ss clock{lima - limaDay};
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", static_cast<int>(ld.year()),
                     static_cast<unsigned>(ld.month()), static_cast<unsigned>(ld.day()), clock.hours().count(),
                     clock.minutes().count(), clock.seconds().count());
}

// A SUNAT-like digest of the document's key fields: base64 of their SHA-256.
std::string documentHash(std::string_view ruc, char type, std::string_view number, std::string_view date, Decimal total,
                         Decimal igv, std::string_view customerDoc) {
  auto hex = sha256Hex(fmt::format("{}|{}|{}|{}|{}|{}|{}", ruc, type == 'F' ? "01" : "03", number, date,
                                   total.toString(2), igv.toString(2), customerDoc));
  std::string raw;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    raw.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return base64Encode(raw);
}

// --- Answers -----------------------------------------------------------------------------------

// What an issue answers, built from the stored document so a replay answers the very same.
Reply issuedAnswer(const Json& row) {
  auto type = row["tipocomprobante"].get<std::string>();
  auto serie = row["serie"].get<std::string>();
  auto correlativo = pad8(row["correlativo"].get<std::int64_t>());
  auto numero = serie + "-" + correlativo;
  Json sunat{{"estado", row["sunat_estado"]}, {"mensaje", row["sunat_mensaje"]}, {"hash", row["hash"]}};
  Json data{{"id", row["id"]},         {"serie", serie},        {"correlativo", correlativo}, {"numero", numero},
            {"tipocomprobante", type}, {"fecha", row["fecha"]}, {"total", row["total"]},      {"sunat", sunat}};
  auto message = fmt::format("{} {} registrada correctamente", documentLabel(type.empty() ? 'N' : type[0]), numero);
  auto reply = ok(std::move(data), std::move(message));
  reply.with("id", row["id"]).with("serie", serie).with("correlativo", correlativo).with("numero", numero);
  // The desktop marks a queued sale as uploaded only on "Success".
  reply.with("status", "Success").with("sunat", std::move(sunat));
  return reply;
}

Json documentRow(SQLite::Database& db, std::int64_t id) {
  return selectOne(db,
                   "SELECT id, tipocomprobante, serie, correlativo, fecha, total, sunat_estado, sunat_mensaje, hash,"
                   " request_digest FROM invoices WHERE id = ?",
                   id);
}

// --- Issuing -----------------------------------------------------------------------------------

struct Resolved {
  std::int64_t seriesId = 0;
  std::string series;
  std::int64_t number = 0;
  std::int64_t customerId = 0;
  std::string date;      // YYYY-MM-DD
  std::string issuedAt;  // Lima local time
  std::int64_t warehouse = 0;
  std::optional<std::int64_t> cashSession;
  std::int64_t pettyCash = 0;                                         // where cash lines go without an account
  std::map<std::string, std::pair<std::int64_t, Decimal>> giftCards;  // code -> card id, amount to take
  std::map<std::size_t, bool> goods;                                  // item index -> moves stock
};

// Everything the issue needs from the database, judged before anything is written.
std::expected<Resolved, Reply> resolve(SQLite::Database& db, const Session& user, std::int64_t branch,
                                       const IssueRequest& r) {
  Resolved out;
  auto type = std::string(1, r.type);
  auto series = r.seriesId ? selectOne(db,
                                       "SELECT id, serie, idtipocomprobante, correlativo, loc_id, active FROM series"
                                       " WHERE id = ? AND idempresa = ?",
                                       *r.seriesId, user.companyId)
                           : selectOne(db,
                                       "SELECT id, serie, idtipocomprobante, correlativo, loc_id, active FROM series"
                                       " WHERE serie = ? AND idempresa = ?",
                                       r.series, user.companyId);
  if (series.is_null() || series["loc_id"] != branch || series["active"] != 1)
    return std::unexpected(fail(422, "La serie no pertenece a esta sede o está inactiva"));
  out.seriesId = series["id"].get<std::int64_t>();
  out.series = series["serie"].get<std::string>();
  if (series["idtipocomprobante"] != type)
    return std::unexpected(
        fail(422, fmt::format("La serie {} no corresponde a {}", out.series, documentLabel(r.type))));

  if (r.offline) {
    out.number = r.offlineNumber;
    if (!selectOne(db, "SELECT id FROM invoices WHERE idempresa = ? AND serie = ? AND correlativo = ?", user.companyId,
                   out.series, out.number)
             .is_null())
      return std::unexpected(fail(409, fmt::format("El comprobante {}-{} ya existe", out.series, pad8(out.number))));
    auto when = limaTimeOf(r.offlineTime);
    if (!when) return std::unexpected(fail(422, "Fecha del comprobante no válida"));
    out.issuedAt = *when;
    out.date = when->substr(0, 10);
  } else {
    // The same rule as the next number the sale screen shows.
    auto last = selectOne(db,
                          "SELECT MAX(correlativo) AS n FROM invoices WHERE idempresa = ? AND serie = ?"
                          " AND tipocomprobante = ?",
                          user.companyId, out.series, type);
    auto issued = last["n"].is_number() ? last["n"].get<std::int64_t>() : std::int64_t{0};
    out.number = std::max(series["correlativo"].get<std::int64_t>(), issued) + 1;
    auto today = cash::todayInLima();
    out.date = cash::isDate(r.date) ? r.date : today;
    if (out.date > today) return std::unexpected(fail(422, "La fecha de emisión no puede ser posterior a hoy"));
    out.issuedAt = out.date + cash::nowInLima().substr(10);
  }

  if (r.customerId) {
    auto row = selectOne(db, "SELECT id FROM customers WHERE id = ? AND idempresa = ?", *r.customerId, user.companyId);
    if (row.is_null()) return std::unexpected(fail(422, "Cliente no encontrado"));
    out.customerId = *r.customerId;
  }

  auto warehouse = selectOne(db, "SELECT id FROM warehouses WHERE idempresa = ? AND loc_id = ? ORDER BY id LIMIT 1",
                             user.companyId, branch);
  out.warehouse = warehouse.is_null() ? 0 : warehouse["id"].get<std::int64_t>();
  for (std::size_t i = 0; i < r.items.size(); ++i) {
    const auto& item = r.items[i];
    if (item.pid == 0) continue;
    auto product = selectOne(db, "SELECT tipo FROM products WHERE pid = ? AND idempresa = ?", item.pid, user.companyId);
    if (product.is_null()) return std::unexpected(fail(422, "Producto no encontrado: " + item.name));
    bool good = product["tipo"] == "P";
    out.goods[i] = good;
    if (good && out.warehouse == 0)
      return std::unexpected(fail(422, "La sede no tiene un almacén para descontar stock"));
  }

  // Money enters the drawer on a sale dated today: it needs the cashier's open session. A sale
  // uploaded later from an offline till is back-dated and joins no session.
  bool money = std::any_of(r.payments.begin(), r.payments.end(),
                           [](const PaymentLine& p) { return p.method != kGiftCardMethod; });
  if (money && out.date == cash::todayInLima()) {
    out.cashSession = cash::openSessionFor(db, user.companyId, branch, user.employeeId);
    if (!out.cashSession)
      return std::unexpected(fail(422, "Caja cerrada: abre tu caja antes de registrar ventas con cobro"));
  }
  auto petty = selectOne(db,
                         "SELECT id FROM accounts WHERE idempresa = ?"
                         " ORDER BY CASE WHEN lower(holder) LIKE '%caja chica%' THEN 0 ELSE 1 END, id LIMIT 1",
                         user.companyId);
  out.pettyCash = petty.is_null() ? 0 : petty["id"].get<std::int64_t>();

  for (const auto& line : r.payments) {
    if (line.method != kGiftCardMethod) continue;
    auto& [cardId, amount] = out.giftCards[line.giftCode];
    amount += line.amount;
    auto card = selectOne(db,
                          "SELECT id, balance FROM gift_cards WHERE idempresa = ? AND code = ? AND active = 1"
                          " AND (expires_at IS NULL OR expires_at >= ?)",
                          user.companyId, line.giftCode, out.date);
    if (card.is_null()) return std::unexpected(fail(422, std::string(kCardInvalid) + ": " + line.giftCode));
    cardId = card["id"].get<std::int64_t>();
    auto balance = cash::moneyOf(card["balance"]);
    if (balance < amount)
      return std::unexpected(fail(
          422, fmt::format("Saldo insuficiente en la tarjeta {} ({})", line.giftCode, formatMoney(balance, "S/"))));
  }
  return out;
}

// The customer the document is charged to: the one sent, the one with this document number, a new
// one, or the company's walk-in customer.
std::int64_t customerFor(SQLite::Database& db, const Session& user, std::int64_t branch, const IssueRequest& r,
                         std::int64_t known) {
  if (known > 0) return known;
  if (!anonymousCustomer(r.numdoc, "")) {
    auto row = selectOne(db, "SELECT id FROM customers WHERE idempresa = ? AND numdoc = ? ORDER BY id LIMIT 1",
                         user.companyId, r.numdoc);
    if (!row.is_null()) return row["id"].get<std::int64_t>();
    return insert(db,
                  "INSERT INTO customers(idempresa, name, tipodoc, numdoc, address, loc_id) VALUES(?, ?, ?, ?, ?, ?)",
                  user.companyId, r.name, r.docType, r.numdoc, r.address, branch);
  }
  auto walkIn = selectOne(db,
                          "SELECT id FROM customers WHERE idempresa = ? AND (def = 1 OR numdoc = '00000000')"
                          " ORDER BY def DESC, id LIMIT 1",
                          user.companyId);
  if (!walkIn.is_null()) return walkIn["id"].get<std::int64_t>();
  return insert(db,
                "INSERT INTO customers(idempresa, name, tipodoc, numdoc, address, def) VALUES(?, 'CLIENTES VARIOS',"
                " '0', '00000000', '-', 1)",
                user.companyId);
}

void addToAccount(SQLite::Database& db, std::int64_t account, Decimal amount) {
  if (account <= 0 || amount.isZero()) return;
  auto balance = cash::moneyOf(selectOne(db, "SELECT lastbal FROM accounts WHERE id = ?", account)["lastbal"]);
  run(db, "UPDATE accounts SET lastbal = ? WHERE id = ?", (balance + amount).toString(2), account);
}

// Writes the document and everything it moves. Fails only on what a concurrent change could
// make true after `resolve`; the caller rolls the writes back then.
std::expected<std::int64_t, std::string> write(SQLite::Database& db, const Session& user, std::int64_t branch,
                                               const IssueRequest& r, const Resolved& d) {
  auto customer = customerFor(db, user, branch, r, d.customerId);
  auto company = selectOne(db, "SELECT ruc FROM companies WHERE id = ?", user.companyId);
  auto numero = d.series + "-" + pad8(d.number);
  bool electronic = r.type != 'N';
  auto hash = electronic
                  ? documentHash(company["ruc"].get<std::string>(), r.type, numero, d.date, r.total, r.igv, r.numdoc)
                  : std::string();
  auto estado = electronic ? "ACEPTADO" : "NO APLICA";
  auto mensaje = electronic
                     ? fmt::format("La {} numero {}, ha sido aceptada", r.type == 'F' ? "Factura" : "Boleta", numero)
                     : std::string("Nota de venta: no se envía a SUNAT");

  auto change = r.credit ? Decimal{} : std::max(Decimal{}, r.paid - r.total);
  auto paid = r.credit ? std::min(r.paid, r.total) : r.total;
  auto status = paid >= r.total ? "paid" : paid.isZero() ? "due" : "partial";
  std::string method = r.credit ? "Crédito" : r.payments.empty() ? "Efectivo" : r.payments.front().method;
  if (!r.credit && std::any_of(r.payments.begin(), r.payments.end(),
                               [&](const PaymentLine& p) { return p.method != r.payments.front().method; }))
    method = "Mixto";
  auto net = r.gravadas + r.exoneradas + r.inafectas + r.exportacion;

  auto id = insert(
      db,
      "INSERT INTO invoices(idempresa, loc_id, cid, tipocomprobante, serie, correlativo, fecha, fecha_vencimiento,"
      " currency, subtotal, tax, total, pamnt, status, payment_type, pmethod, eid, idserie, customer_name,"
      " customer_doc, customer_tipodoc, customer_address, opgravadas, opexoneradas, opinafectas, opexportacion,"
      " discount, anticipo, vuelto, tc, notes, issued_at, offline, sunat_estado, sunat_mensaje, hash,"
      " idempotency_key, request_digest, request)"
      " VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULLIF(?, 0), ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?,"
      " ?, ?, ?, ?, ?, ?, ?, ?)",
      user.companyId, branch, customer, std::string(1, r.type), d.series, d.number, d.date, r.dueDate, r.currency,
      net.toString(2), r.igv.toString(2), r.total.toString(2), paid.toString(2), status,
      r.credit ? "credito" : "contado", method, user.employeeId, d.seriesId, r.name, r.numdoc, r.docType, r.address,
      r.gravadas.toString(2), r.exoneradas.toString(2), r.inafectas.toString(2), r.exportacion.toString(2),
      r.discount.toString(2), (r.credit ? paid : Decimal{}).toString(2), change.toString(2), r.rate, r.notes,
      d.issuedAt, r.offline ? 1 : 0, estado, mensaje, hash, r.key, r.digest, r.body);
  run(db, "UPDATE invoices SET tid = ? WHERE id = ?", std::to_string(id), id);
  run(db, "UPDATE series SET correlativo = MAX(correlativo, ?) WHERE id = ?", d.number, d.seriesId);

  for (std::size_t i = 0; i < r.items.size(); ++i) {
    const auto& item = r.items[i];
    auto unitPrice = r6(item.amount / item.quantity);
    auto itemId = insert(db,
                         "INSERT INTO invoice_items(invoice_id, pid, product, product_type, unit, qty, price, subtotal,"
                         " idtipoafectacion, product_code, codigosunat, valor_unitario, taxrate, totaltax, discount)"
                         " VALUES(?, NULLIF(?, 0), ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                         id, item.pid, item.name, item.tipo, item.unit, catalog::quantityText(item.quantity),
                         catalog::amountText(unitPrice), item.amount.toString(2), item.affectation, item.code,
                         item.codigoSunat, catalog::amountText(item.unitValue), item.taxRate.toString(2),
                         item.tax.toString(2), item.discount.toString(2));
    auto good = d.goods.find(i);
    if (good == d.goods.end() || !good->second) continue;
    catalog::StockMove move;
    move.companyId = user.companyId;
    move.pid = item.pid;
    move.warehouseId = d.warehouse;
    move.qty = -item.quantity;
    move.tipo = "VENTA";
    move.reason = "Venta " + numero;
    move.price = unitPrice;
    move.total = item.amount;
    move.tipoDoc = r.type == 'F' ? "FACTURA" : r.type == 'B' ? "BOLETA" : "NOTA DE VENTA";
    move.comprobante = numero;
    move.entidad = r.name;
    move.entidadDoc = r.numdoc;
    move.docId = id;
    move.itemId = itemId;
    move.employeeId = user.employeeId;
    move.allowNegative = true;
    if (auto moved = catalog::moveStock(db, move); !moved) return std::unexpected(moved.error());
  }

  std::optional<std::int64_t> cashAccount;
  for (const auto& line : r.payments) {
    std::int64_t transaction = 0;
    std::int64_t account = 0;
    if (line.account > 0 &&
        !selectOne(db, "SELECT id FROM accounts WHERE id = ? AND idempresa = ?", line.account, user.companyId)
             .is_null())
      account = line.account;
    if (line.method == kGiftCardMethod) {
      auto [cardId, _] = d.giftCards.at(line.giftCode);
      auto balance = cash::moneyOf(selectOne(db, "SELECT balance FROM gift_cards WHERE id = ?", cardId)["balance"]);
      auto after = balance - line.amount;
      if (after < Decimal{}) return std::unexpected("Saldo insuficiente en la tarjeta " + line.giftCode);
      run(db, "UPDATE gift_cards SET balance = ? WHERE id = ?", after.toString(2), cardId);
      // One movement per card and document: two lines of the same card add up.
      auto prior = selectOne(db, "SELECT id, amount FROM gift_card_movements WHERE card_id = ? AND tid = ?", cardId,
                             std::to_string(id));
      if (prior.is_null())
        run(db,
            "INSERT INTO gift_card_movements(card_id, tid, invoice_id, amount, balance_after, employee_id)"
            " VALUES(?, ?, ?, ?, ?, NULLIF(?, 0))",
            cardId, std::to_string(id), id, (-line.amount).toString(2), after.toString(2), user.employeeId);
      else
        run(db, "UPDATE gift_card_movements SET amount = ?, balance_after = ? WHERE id = ?",
            (cash::moneyOf(prior["amount"]) - line.amount).toString(2), after.toString(2),
            prior["id"].get<std::int64_t>());
      account = 0;
    } else {
      if (account == 0 && line.method == "Efectivo") account = d.pettyCash;
      if (line.method == "Efectivo" && !cashAccount) cashAccount = account;
      std::optional<std::int64_t> cobro;
      if (r.credit)
        cobro = insert(db,
                       "INSERT INTO cobros(idempresa, loc_id, invoice_id, cid, cuenta_id, monto, metodo_pago, notas,"
                       " origen, fecha_cobro, employee_id) VALUES(?, ?, ?, ?, NULLIF(?, 0), ?, ?, 'Adelanto', 'venta',"
                       " ?, NULLIF(?, 0))",
                       user.companyId, branch, id, customer, account, line.amount.toString(2), line.method, d.date,
                       user.employeeId);
      transaction =
          insert(db,
                 "INSERT INTO transactions(idempresa, loc_id, account_id, cid, invoice_id, cobro_id, type,"
                 " cat, credit, method, note, date, eid) VALUES(?, ?, NULLIF(?, 0), ?, ?, NULLIF(?, 0), 'Income',"
                 " 'Venta', ?, ?, ?, ?, NULLIF(?, 0))",
                 user.companyId, branch, account, customer, id, cobro.value_or(0), line.amount.toString(2), line.method,
                 (r.credit ? "Adelanto " : "Venta ") + numero + (line.reference.empty() ? "" : " - " + line.reference),
                 d.date, user.employeeId);
      if (d.cashSession) cash::recordTransaction(db, transaction);
      addToAccount(db, account, line.amount);
    }
    run(db,
        "INSERT INTO invoice_payments(invoice_id, metodo, monto, cuenta_id, referencia, gift_code, transaction_id)"
        " VALUES(?, ?, ?, NULLIF(?, 0), ?, ?, NULLIF(?, 0))",
        id, line.method, line.amount.toString(2), account, line.reference, line.giftCode, transaction);
  }
  if (change > Decimal{}) {
    if (d.cashSession) {
      if (auto recorded =
              cash::recordInSession(db, *d.cashSession, cash::Flow::Change, cash::PaymentForm::Cash, change);
          !recorded)
        return std::unexpected(recorded.error());
    }
    addToAccount(db, cashAccount.value_or(d.pettyCash), -change);
  }

  int position = 0;
  for (const auto& cuota : r.instalments)
    run(db, "INSERT INTO invoice_instalments(invoice_id, numero, fecha, monto) VALUES(?, ?, ?, ?)", id, ++position,
        cuota.date, cuota.amount.toString(2));
  return id;
}

// POST /generar_comprobante
Reply issueDocument(Call& call) {
  const auto& user = call.user();
  if (user.employeeId <= 0) return fail(422, kNoEmployee);
  auto key = textOf(call.body, "idempotency_key");
  if (key.empty()) return fail(422, "Falta la clave de idempotencia");
  if (key.size() > 100) return fail(422, "Clave de idempotencia no válida");
  auto request = readRequest(call.body);
  auto branch = branchOf(call);

  return call.storage.transaction([&](SQLite::Database& db) -> Reply {
    // A replay is answered before the request is judged again: the first document stands.
    auto prior =
        selectOne(db, "SELECT id FROM invoices WHERE idempresa = ? AND idempotency_key = ?", user.companyId, key);
    if (!prior.is_null()) {
      auto row = documentRow(db, prior["id"].get<std::int64_t>());
      if (!request || row["request_digest"] != request->digest) return fail(422, kKeyReused);
      return issuedAnswer(row);
    }
    if (!branch) return branch.error();
    if (!request) return fail(422, request.error());
    request->key = key;
    auto resolved = resolve(db, user, *branch, *request);
    if (!resolved) return resolved.error();
    db.exec("SAVEPOINT issue");
    auto id = write(db, user, *branch, *request, *resolved);
    if (!id) {
      db.exec("ROLLBACK TO issue");
      db.exec("RELEASE issue");
      return fail(422, id.error());
    }
    db.exec("RELEASE issue");
    return issuedAnswer(documentRow(db, *id));
  });
}

// --- Renderings --------------------------------------------------------------------------------

// "2.000" -> "2", "1.250" -> "1.25".
std::string quantityLabel(const std::string& stored) {
  auto out = stored;
  if (out.find('.') == std::string::npos) return out;
  while (!out.empty() && out.back() == '0') out.pop_back();
  if (!out.empty() && out.back() == '.') out.pop_back();
  return out;
}

std::string stringOf(const Json& row, std::string_view key) {
  auto it = row.find(key);
  return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The issued sale document `id` as every printed form shows it, when the caller may see it: one of
// their company's, from a branch they may use.
std::expected<sales::SaleTicket, Reply> loadSaleDocument(SQLite::Database& db, const Session& user, std::int64_t id) {
  auto doc = selectOne(db, "SELECT * FROM invoices WHERE id = ? AND idempresa = ?", id, user.companyId);
  if (doc.is_null() || !mayUseBranch(db, user, doc["loc_id"].get<std::int64_t>()))
    return std::unexpected(fail(404, kDocumentNotFound));
  sales::SaleTicket t;
  fillIssuer(db, user.companyId, doc["loc_id"].get<std::int64_t>(), t);
  auto type = stringOf(doc, "tipocomprobante");
  t.type = type.empty() ? 'N' : type[0];
  t.number = stringOf(doc, "serie") + "-" + pad8(doc["correlativo"].get<std::int64_t>());
  t.issuedAt = stringOf(doc, "issued_at");
  if (t.issuedAt.empty()) t.issuedAt = stringOf(doc, "fecha");
  t.dueDate = stringOf(doc, "fecha_vencimiento");
  t.currencyCode = stringOf(doc, "currency");
  t.currencySymbol = currencySymbol(t.currencyCode);
  t.customerName = stringOf(doc, "customer_name");
  t.customerDoc = stringOf(doc, "customer_doc");
  t.customerDocType = stringOf(doc, "customer_tipodoc");
  t.customerAddress = stringOf(doc, "customer_address");
  if (t.customerName.empty()) {  // documents from before the issue operation kept only the customer
    auto customer = selectOne(db, "SELECT name, numdoc, tipodoc, address FROM customers WHERE id = ?",
                              doc["cid"].get<std::int64_t>());
    t.customerName = stringOf(customer, "name");
    t.customerDoc = stringOf(customer, "numdoc");
    t.customerDocType = stringOf(customer, "tipodoc");
    t.customerAddress = stringOf(customer, "address");
  }
  for (const auto& item : selectAll(db,
                                    "SELECT product, unit, qty, price, subtotal, taxrate, product_code,"
                                    " idtipoafectacion, valor_unitario, totaltax FROM invoice_items"
                                    " WHERE invoice_id = ? ORDER BY id",
                                    id)) {
    sales::TicketLine line;
    line.quantity = quantityLabel(stringOf(item, "qty"));
    line.description = stringOf(item, "product");
    line.unit = stringOf(item, "unit");
    line.unitPrice = cash::moneyOf(item["price"]);
    line.amount = cash::moneyOf(item["subtotal"]);
    line.code = stringOf(item, "product_code");
    line.affectation = stringOf(item, "idtipoafectacion");
    if (line.affectation.empty()) line.affectation = "10";
    line.tax = cash::moneyOf(item["totaltax"]);
    line.unitValue = cash::moneyOf(item["valor_unitario"]);
    if (line.unitValue.isZero()) {  // rows from before the issue operation kept the price alone
      auto quantity = Decimal::parse(stringOf(item, "qty")).value_or(Decimal::fromUnits(1));
      line.unitValue = r6((line.amount - line.tax) / quantity);
    }
    t.lines.push_back(std::move(line));
    auto rate = cash::moneyOf(item["taxrate"]);
    if (rate > Decimal{}) t.igvRate = rate.round(0) == rate ? rate.toString(0) : rate.toString(2);
  }
  t.gravada = cash::moneyOf(doc["opgravadas"]);
  t.exonerada = cash::moneyOf(doc["opexoneradas"]);
  t.inafecta = cash::moneyOf(doc["opinafectas"]);
  t.exportacion = cash::moneyOf(doc["opexportacion"]);
  t.discount = cash::moneyOf(doc["discount"]);
  t.igv = cash::moneyOf(doc["tax"]);
  t.total = cash::moneyOf(doc["total"]);
  t.credit = stringOf(doc, "payment_type") == "credito";
  for (const auto& p : selectAll(db, "SELECT metodo, monto FROM invoice_payments WHERE invoice_id = ? ORDER BY id", id))
    t.payments.emplace_back(stringOf(p, "metodo"), cash::moneyOf(p["monto"]));
  t.change = cash::moneyOf(doc["vuelto"]);
  for (const auto& c :
       selectAll(db, "SELECT fecha, monto FROM invoice_instalments WHERE invoice_id = ? ORDER BY numero", id))
    t.instalments.emplace_back(stringOf(c, "fecha"), cash::moneyOf(c["monto"]));
  t.hash = stringOf(doc, "hash");
  t.notes = stringOf(doc, "notes");
  if (doc["eid"].is_number())
    t.seller =
        stringOf(selectOne(db, "SELECT name FROM employees WHERE id = ?", doc["eid"].get<std::int64_t>()), "name");
  return t;
}

// The document a rendering request names: `id`, and `doc_origin` empty for a sale. Credit and
// debit notes ("nc", "nd") are not issued by the sandbox, so none is ever found.
std::expected<sales::SaleTicket, Reply> requestedDocument(Call& call) {
  auto id = call.integer("id");
  if (!id) return std::unexpected(fail(422, "Falta el comprobante"));
  if (!trimmed(call.text("doc_origin", "")).empty()) return std::unexpected(fail(404, kDocumentNotFound));
  return call.storage.read([&](SQLite::Database& db) { return loadSaleDocument(db, call.user(), *id); });
}

// GET /ticket?id=&doc_origin=
Reply ticket(Call& call) {
  auto document = requestedDocument(call);
  if (!document) return document.error();
  auto pdf = sales::renderSaleTicketPdf(*document);
  if (!pdf) return fail(500, "No se pudo generar el ticket");
  return ok(nullptr, "OK").with("ticket", base64Encode(*pdf));
}

// GET /invoice_pdf?id=&doc_origin=&paper_size=A4|A5 (A4 when absent)
Reply invoicePdf(Call& call) {
  auto paper = upperAscii(trimmed(call.text("paper_size", "")));
  if (!paper.empty() && paper != "A4" && paper != "A5") return fail(422, "Tamaño de papel no válido");
  auto document = requestedDocument(call);
  if (!document) return document.error();
  auto pdf = sales::renderSaleDocumentPdf(*document, paper == "A5" ? sales::PaperSize::A5 : sales::PaperSize::A4);
  if (!pdf) return fail(500, "No se pudo generar el PDF");
  return ok(nullptr, "OK").with("pdf", base64Encode(*pdf)).with("name", sales::documentFileStem(*document) + ".pdf");
}

// A nota de venta never reaches SUNAT: it has neither signed XML nor receipt.
std::expected<sales::SaleTicket, Reply> electronicDocument(Call& call) {
  auto document = requestedDocument(call);
  if (document && document->type != 'F' && document->type != 'B')
    return std::unexpected(fail(422, "La nota de venta no tiene XML ni CDR"));
  return document;
}

// GET /invoice_xml?id=&doc_origin=
Reply invoiceXml(Call& call) {
  auto document = electronicDocument(call);
  if (!document) return document.error();
  return ok(nullptr, "OK")
      .with("file", base64Encode(sales::signedXmlStandIn(*document)))
      .with("name", sales::documentFileStem(*document) + ".xml");
}

// GET /invoice_cdr?id=&doc_origin=
Reply invoiceCdr(Call& call) {
  auto document = electronicDocument(call);
  if (!document) return document.error();
  auto zip = sales::cdrZipStandIn(*document);
  if (!zip) return fail(500, "No se pudo generar el CDR");
  return ok(nullptr, "OK")
      .with("file", base64Encode(*zip))
      .with("name", "R-" + sales::documentFileStem(*document) + ".zip");
}

// --- Gift cards --------------------------------------------------------------------------------

// GET /giftcards_check?code=
Reply checkGiftCard(Call& call) {
  auto code = upperAscii(trimmed(call.text("code", "")));
  if (code.empty()) return fail(422, "Ingrese el código de la tarjeta");
  auto card = call.storage.read([&](SQLite::Database& db) {
    return selectOne(db,
                     "SELECT code, balance, expires_at FROM gift_cards WHERE idempresa = ? AND code = ? AND active = 1"
                     " AND (expires_at IS NULL OR expires_at >= ?)",
                     call.user().companyId, code, cash::todayInLima());
  });
  if (card.is_null()) return ok(nullptr, kCardInvalid).with("status", "false").with("result", kCardInvalid);
  return ok(card, "Tarjeta válida").with("status", "true").with("result", "Tarjeta válida");
}

// POST /giftcards_use: code, amount, tid. A card pays a document once: a second use for the same
// `tid` answers the first and takes nothing more (the issue already charged the cards it was
// paid with, under the document's id).
Reply useGiftCard(Call& call) {
  auto code = upperAscii(trimmed(call.text("code", "")));
  auto amount = Decimal::parse(trimmed(call.text("amount", "")));
  auto tid = trimmed(call.text("tid", ""));
  if (code.empty()) return fail(422, "Ingrese el código de la tarjeta");
  if (!amount || *amount <= Decimal{} || *amount != r2(*amount)) return fail(422, "Monto no válido");
  if (tid == "N/A") tid.clear();
  const auto& user = call.user();
  return call.storage.transaction([&](SQLite::Database& db) -> Reply {
    auto card = selectOne(db,
                          "SELECT id, balance FROM gift_cards WHERE idempresa = ? AND code = ? AND active = 1"
                          " AND (expires_at IS NULL OR expires_at >= ?)",
                          user.companyId, code, cash::todayInLima());
    if (card.is_null()) return fail(422, kCardInvalid);
    auto cardId = card["id"].get<std::int64_t>();
    if (!tid.empty()) {
      auto prior =
          selectOne(db, "SELECT balance_after FROM gift_card_movements WHERE card_id = ? AND tid = ?", cardId, tid);
      if (!prior.is_null())
        return ok(Json{{"code", code}, {"balance", prior["balance_after"]}},
                  "La tarjeta ya se aplicó a este comprobante");
    }
    auto balance = cash::moneyOf(card["balance"]);
    if (balance < *amount)
      return fail(422, fmt::format("Saldo insuficiente en la tarjeta {} ({})", code, formatMoney(balance, "S/")));
    auto after = balance - *amount;
    std::optional<std::int64_t> invoice;
    if (allDigits(tid)) {
      auto row = selectOne(db, "SELECT id FROM invoices WHERE id = ? AND idempresa = ?",
                           static_cast<std::int64_t>(std::stoll(tid)), user.companyId);
      if (!row.is_null()) invoice = row["id"].get<std::int64_t>();
    }
    run(db, "UPDATE gift_cards SET balance = ? WHERE id = ?", after.toString(2), cardId);
    run(db,
        "INSERT INTO gift_card_movements(card_id, tid, invoice_id, amount, balance_after, employee_id)"
        " VALUES(?, ?, NULLIF(?, 0), ?, ?, NULLIF(?, 0))",
        cardId, tid, invoice.value_or(0), (-*amount).toString(2), after.toString(2), user.employeeId);
    return ok(Json{{"code", code}, {"balance", after.toString(2)}}, "Tarjeta aplicada");
  });
}

}  // namespace

void fillIssuer(SQLite::Database& db, std::int64_t companyId, std::int64_t branchId, sales::SaleTicket& t) {
  auto company = selectOne(db, "SELECT * FROM companies WHERE id = ?", companyId);
  auto branch = selectOne(db, "SELECT address, phone, email, codlocal FROM locations WHERE id = ?", branchId);
  t.tradeName = stringOf(company, "ncomercial");
  t.legalName = stringOf(company, "razon_social");
  t.ruc = stringOf(company, "ruc");
  t.address = stringOf(branch, "address");
  if (t.address.empty()) t.address = stringOf(company, "direccion");
  t.phone = stringOf(branch, "phone");
  if (t.phone.empty()) t.phone = stringOf(company, "telefono");
  t.email = stringOf(branch, "email");
  if (t.email.empty()) t.email = stringOf(company, "email");
  t.branchCode = stringOf(branch, "codlocal");
}

void registerIssueOperations(Registry& registry) {
  registry.post("/generar_comprobante", selling(), issueDocument);
  registry.get("/ticket", selling(), ticket);
  registry.get("/invoice_pdf", selling(), invoicePdf);
  registry.get("/invoice_xml", selling(), invoiceXml);
  registry.get("/invoice_cdr", selling(), invoiceCdr);
  registry.get("/giftcards_check", selling(), checkGiftCard);
  registry.post("/giftcards_use", selling(), useGiftCard);
}

}  // namespace qm::sandbox
