/*
 * Turns the product movements answer into plain structs and supplies the rules the viewer applies
 * to them, keeping no state between calls. readProductMovements reads each row once, fixes its
 * kind with movementKindOf and drops the quantity's sign. The counts, the type and text filter,
 * the labels and the signed quantities then work from that kind rather than the raw type text.
 * kindFilterOf reuses movementKindOf, so filter texts accept the same spellings as the service's
 * types. Dates go through parseStamp, which moves zoned times to Lima and leaves text it cannot
 * read untouched.
 */
#include "client/catalog/movements/movements_view.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "client/shared/dates.hpp"
#include "client/shared/json_fields.hpp"
#include "client/shared/text.hpp"

namespace qm::catalog {

using nlohmann::json;

namespace {

// Empty text counts as not digits, so an empty slice never passes as a number.
bool isDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Only called on two-character slices already checked with isDigits, so the result stays within 0
// to 99.
int number(std::string_view digits) {
  int v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  return v;
}

// A date, with the time when the text has one.
struct Stamp {
  DateTime at;
  bool hasTime = false;
};

// "YYYY-MM-DD", optionally followed by "T" or " " and "HH:MM[:SS[.fff]]" and a zone ("Z" or
// "±HH:MM"); a zoned time is moved to Lima.
std::optional<Stamp> parseStamp(std::string_view text) {
  // The remainder is taken from offset 10, the length of "YYYY-MM-DD". When leadingDate finds no
  // date, the callers show the text unchanged.
  auto date = leadingDate(text);
  if (!date) return std::nullopt;
  // The time fields keep their defaults, and hasTime stays false until a valid "HH:MM" is read.
  Stamp s{{*date}};
  auto rest = text.substr(10);
  if (rest.empty()) return s;
  // Needs the separator plus "HH:MM". In "T16:05:00Z", index 0 is 'T', 1-2 the hour, 3 the colon
  // and 4-5 the minutes; a shorter or differently shaped tail rejects the whole stamp.
  if (rest.size() < 6 || (rest[0] != 'T' && rest[0] != ' ') || rest[3] != ':') return std::nullopt;
  auto h = rest.substr(1, 2), mi = rest.substr(4, 2);
  if (!isDigits(h) || !isDigits(mi) || number(h) > 23 || number(mi) > 59) return std::nullopt;
  s.at.hour = number(h);
  s.at.minute = number(mi);
  s.hasTime = true;
  // Drops "T16:05", leaving ":00Z" for the optional seconds, fraction and zone.
  rest.remove_prefix(6);
  // Seconds are checked for two digits and discarded, since only hours and minutes are shown.
  if (rest.size() >= 3 && rest[0] == ':' && isDigits(rest.substr(1, 2))) rest.remove_prefix(3);
  // Any number of fraction digits is skipped, so ".123Z" leaves just "Z".
  if (!rest.empty() && rest[0] == '.') {
    rest.remove_prefix(1);
    while (!rest.empty() && rest[0] >= '0' && rest[0] <= '9') rest.remove_prefix(1);
  }
  if (rest.empty()) return s;  // no zone: the local clock already
  int offsetMinutes = 0;
  // Only an exact "±HH:MM" offset or "Z" is accepted. Forms like "+0500" make the stamp
  // unreadable, so the original text is displayed.
  if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && rest[3] == ':' && isDigits(rest.substr(1, 2)) &&
      isDigits(rest.substr(4, 2))) {
    // "-05:00" gives -300 minutes and "+01:30" gives 90.
    offsetMinutes = (number(rest.substr(1, 2)) * 60 + number(rest.substr(4, 2))) * (rest[0] == '-' ? -1 : 1);
  } else if (rest != "Z") {
    return std::nullopt;
  }
  using namespace std::chrono;
  // UTC is the local clock minus the offset. 11:05 at -05:00 gives 11 h plus 5 - (-300) = 305 min,
  // i.e. 16:05, and chrono carries minutes past an hour or a day. The Lima time of that instant
  // then replaces the parsed date and time, which may move the date back a day.
  auto utc = sys_days{days{daysSinceEpoch(*date)}} + hours{s.at.hour} + minutes{s.at.minute - offsetMinutes};
  s.at = limaTimeOf(utc);
  return s;
}

}  // namespace

// Each section is looked up on its own, so a missing or wrongly typed "product", "summary" or
// "movements" leaves only that part at its defaults. Movements are read only from an array, rows
// that are not objects are skipped, and the service's order is kept.
ProductMovements readProductMovements(const json& body) {
  ProductMovements out;
  const json& p = memberOf(body, "product");
  out.product.pid = textOf(p, "pid");
  out.product.name = textOf(p, "product_name");
  out.product.code = textOf(p, "product_code");
  out.product.barcode = textOf(p, "barcode");
  out.product.category = textOf(p, "category_name");
  out.product.unit = textOf(p, "unit_code");
  // "unit" serves as the fallback when "unit_code" is absent or empty.
  if (out.product.unit.empty()) out.product.unit = textOf(p, "unit");
  out.product.currency = textOf(p, "product_currency");
  out.product.price = decimalOrZero(p, "product_price");
  out.product.cost = decimalOrZero(p, "fproduct_price");
  out.product.stock = decimalOrZero(p, "qty");
  // Kept optional: a missing alert stays unset, and stockLabel then falls back to 5.
  out.product.alert = decimalOf(p, "alert");

  const json& s = memberOf(body, "summary");
  // When the summary has no current stock, the product's own "qty" stands in.
  out.summary.currentStock = decimalOf(s, "current_stock").value_or(out.product.stock);
  out.summary.soldQty = decimalOrZero(s, "total_sold_qty");
  out.summary.soldAmount = decimalOrZero(s, "total_sold_amount");
  out.summary.purchasedQty = decimalOrZero(s, "total_purchased_qty");
  out.summary.purchasedAmount = decimalOrZero(s, "total_purchased_amount");
  out.summary.lastSaleDate = textOf(s, "last_sale_date");
  out.summary.lastPurchaseDate = textOf(s, "last_purchase_date");
  out.summary.lastPurchaseCost = decimalOf(s, "last_purchase_cost");

  const json& list = memberOf(body, "movements");
  if (list.is_array()) {
    for (const auto& row : list) {
      if (!row.is_object()) continue;
      Movement m;
      m.fecha = textOf(row, "fecha");
      m.tipo = textOf(row, "tipo");
      // The kind is fixed here once. Labels, counts and filters test the kind, not the raw tipo
      // text.
      m.kind = movementKindOf(m.tipo);
      m.tipoDoc = textOf(row, "tipo_doc");
      m.comprobante = textOf(row, "comprobante");
      m.entidad = textOf(row, "entidad");
      m.entidadDoc = textOf(row, "entidad_doc");
      // The sign is dropped and supplied later by the kind, so a return sent as "-1.000" stores 1.
      m.quantity = decimalOrZero(row, "quantity").abs();
      m.price = decimalOrZero(row, "price");
      m.subtotal = decimalOrZero(row, "subtotal");
      m.total = decimalOrZero(row, "total");
      m.estado = textOf(row, "estado");
      m.locationName = textOf(row, "location_name");
      out.movements.push_back(std::move(m));
    }
  }
  return out;
}

// Trimmed and lower-cased first, so " VENTA " and "Devolución" match. Any other text, empty
// included, is Other.
MovementKind movementKindOf(std::string_view tipo) {
  auto t = lowerText(trimmed(tipo));
  if (t == "venta") return MovementKind::Sale;
  if (t == "compra") return MovementKind::Purchase;
  if (t == "devolucion" || t == "devolución") return MovementKind::Return;
  return MovementKind::Other;
}

// An unrecognised type is shown as the service sent it, e.g. "AJUSTE". A return is always labelled
// with the accent, whatever spelling arrived.
std::string kindLabel(const Movement& m) {
  switch (m.kind) {
    case MovementKind::Sale:
      return "VENTA";
    case MovementKind::Purchase:
      return "COMPRA";
    case MovementKind::Return:
      return "DEVOLUCIÓN";
    case MovementKind::Other:
      break;
  }
  return m.tipo;
}

// Whitespace-only counts as missing here and in the entity and state texts.
std::string documentTypeText(const Movement& m) {
  if (!trimmed(m.tipoDoc).empty()) return m.tipoDoc;
  return m.kind == MovementKind::Sale ? "Venta" : "Documento";
}

std::string entityText(const Movement& m) {
  if (!trimmed(m.entidad).empty()) return m.entidad;
  return m.kind == MovementKind::Sale ? "Cliente varios" : "Proveedor";
}

std::string stateText(const Movement& m) {
  return trimmed(m.estado).empty() ? "OK" : m.estado;
}

// Text that names no kind, "" included, means All.
KindFilter kindFilterOf(std::string_view text) {
  switch (movementKindOf(text)) {
    case MovementKind::Sale:
      return KindFilter::Sales;
    case MovementKind::Purchase:
      return KindFilter::Purchases;
    case MovementKind::Return:
      return KindFilter::Returns;
    case MovementKind::Other:
      break;
  }
  return KindFilter::All;
}

// The unaccented "DEVOLUCION" still reads back as Returns through kindFilterOf, so every value
// round-trips; All is "".
std::string kindFilterValue(KindFilter filter) {
  switch (filter) {
    case KindFilter::Sales:
      return "VENTA";
    case KindFilter::Purchases:
      return "COMPRA";
    case KindFilter::Returns:
      return "DEVOLUCION";
    case KindFilter::All:
      break;
  }
  return "";
}

// all counts every movement, Other kinds included, so it can exceed sales + purchases + returns.
KindCounts countKinds(const std::vector<Movement>& movements) {
  KindCounts c;
  c.all = movements.size();
  for (const auto& m : movements) {
    if (m.kind == MovementKind::Sale) ++c.sales;
    if (m.kind == MovementKind::Purchase) ++c.purchases;
    if (m.kind == MovementKind::Return) ++c.returns;
  }
  return c;
}

// Returns copies in input order. The All filter passes every kind, Other included.
std::vector<Movement> shownMovements(const std::vector<Movement>& movements, KindFilter filter, std::string_view text) {
  // An empty or blank needle turns the text filter off.
  auto needle = lowerText(trimmed(text));
  auto holds = [&](const std::string& field) { return lowerText(field).find(needle) != std::string::npos; };
  std::vector<Movement> out;
  for (const auto& m : movements) {
    if (filter == KindFilter::Sales && m.kind != MovementKind::Sale) continue;
    if (filter == KindFilter::Purchases && m.kind != MovementKind::Purchase) continue;
    if (filter == KindFilter::Returns && m.kind != MovementKind::Return) continue;
    // Location and state are not searched.
    if (!needle.empty() && !holds(m.comprobante) && !holds(m.entidad) && !holds(m.entidadDoc) && !holds(m.tipoDoc))
      continue;
    out.push_back(m);
  }
  return out;
}

std::string footerText(std::size_t shown, std::size_t all, KindFilter filter) {
  auto text = fmt::format("Mostrando {} de {} movimientos", shown, all);
  switch (filter) {
    case KindFilter::Sales:
      return text + " (Filtro: Solo Ventas)";
    case KindFilter::Purchases:
      return text + " (Filtro: Solo Compras)";
    case KindFilter::Returns:
      return text + " (Filtro: Devoluciones)";
    case KindFilter::All:
      break;
  }
  return text;
}

// r2 rounds to two decimals before trailing zeros are cut: 2.005 becomes "2.01", "12.00" becomes
// "12" and "1.50" becomes "1.5". A result of "-0" is written as "0".
std::string quantityText(Decimal qty) {
  auto text = r2(qty).toString(2);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text == "-0" ? "0" : text;
}

// The sign comes from the kind alone. Taking the absolute value keeps a negative stored quantity
// from doubling the sign, so a sale of -2 shows "-2".
std::string signedQuantity(const Movement& m) {
  return (m.kind == MovementKind::Sale ? "-" : "+") + quantityText(m.quantity.abs());
}

// Unrounded, unlike the text: 0.333 exports as 0.333 while the table shows "+0.33".
Decimal signedQuantityValue(const Movement& m) {
  return m.kind == MovementKind::Sale ? -m.quantity.abs() : m.quantity.abs();
}

// The unit is trimmed, so a blank code also reads "und".
std::string unitLabel(const MovementProduct& p) {
  auto unit = trimmed(p.unit);
  return unit.empty() ? "und" : unit;
}

// Zero or negative stock is out whatever the alert, and -3 also reads "Agotado (0)". Otherwise,
// stock equal to the alert is Low, and an alert of 0 makes every positive stock Ok.
StockLabel stockLabel(Decimal stock, const MovementProduct& p) {
  if (stock <= Decimal()) return {"Agotado (0)", StockTone::Out};
  auto alert = p.alert.value_or(Decimal::fromUnits(5));
  return {quantityText(stock) + " " + unitLabel(p), stock <= alert ? StockTone::Low : StockTone::Ok};
}

std::string exportFileName(std::string_view productName, std::string_view isoDate) {
  std::string name;
  for (std::size_t i = 0; i < productName.size();) {
    auto c = static_cast<unsigned char>(productName[i]);
    bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    name.push_back(kept ? static_cast<char>(c) : '_');
    // One underscore per character: skip the continuation bytes of a UTF-8 sequence.
    std::size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 1;
    // The lead byte sets the expected length: F0-F4 four, other bytes from E0 up three, C2-DF two,
    // anything else one. step then counts the continuation bytes actually present.
    std::size_t step = 1;
    while (step < length && i + step < productName.size() &&
           (static_cast<unsigned char>(productName[i + step]) & 0xC0) == 0x80)
      ++step;
    // A complete sequence is skipped whole. A cut or broken one advances a single byte, so a lone
    // "\xc3" or a stray byte each yield their own underscore.
    i += step == length ? length : 1;
  }
  // The date is inserted as given, unchecked.
  return "Movimientos_" + name + "_" + std::string(isoDate) + ".xlsx";
}

// Text that does not parse comes back untrimmed and unchanged.
std::string displayDateTime(std::string_view text) {
  auto s = parseStamp(trimmed(text));
  if (!s) return std::string(text);
  auto day = dayMonthYear(s->at.date);
  // Hours and minutes are zero-padded to two digits; a date alone omits the time.
  return s->hasTime ? fmt::format("{} {:02}:{:02}", day, s->at.hour, s->at.minute) : day;
}

// Zoned times are still moved to Lima first, so "2025-01-01T03:30:00Z" shows the previous day.
std::string displayDate(std::string_view text) {
  auto s = parseStamp(trimmed(text));
  if (!s) return std::string(text);
  return dayMonthYear(s->at.date);
}

}  // namespace qm::catalog
