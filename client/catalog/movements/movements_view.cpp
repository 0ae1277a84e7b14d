#include "client/catalog/movements/movements_view.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "client/shared/text.hpp"

namespace qm::catalog {

using nlohmann::json;

namespace {

std::string textOf(const json& obj, const char* key) {
  if (!obj.is_object()) return {};
  auto it = obj.find(key);
  if (it == obj.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer()) return std::to_string(it->get<long long>());
  if (it->is_number_float()) return Decimal::fromDouble(it->get<double>()).toString(6);
  return {};
}

// Numbers come as text ("12.500") or as JSON numbers; anything unreadable is none.
std::optional<Decimal> numberOf(const json& obj, const char* key) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(key);
  if (it == obj.end()) return std::nullopt;
  if (it->is_number_integer()) return Decimal::fromUnits(it->get<std::int64_t>());
  if (it->is_number_float()) return Decimal::fromDouble(it->get<double>());
  if (it->is_string()) return Decimal::parse(trimmed(it->get<std::string>()));
  return std::nullopt;
}

Decimal decimalOf(const json& obj, const char* key) {
  return numberOf(obj, key).value_or(Decimal());
}

const json& member(const json& obj, const char* key) {
  static const json kNull;
  if (!obj.is_object()) return kNull;
  auto it = obj.find(key);
  return it == obj.end() ? kNull : *it;
}

// Lower case for ASCII and the Latin-1 capitals (Á, É, Ñ, Ü...) in UTF-8: what Spanish names need.
std::string lowered(std::string_view text) {
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    auto c = static_cast<unsigned char>(out[i]);
    if (c >= 'A' && c <= 'Z') {
      out[i] = static_cast<char>(c + 32);
    } else if (c == 0xC3 && i + 1 < out.size()) {
      auto next = static_cast<unsigned char>(out[i + 1]);
      if (next >= 0x80 && next <= 0x9E && next != 0x97) out[i + 1] = static_cast<char>(next + 0x20);
      ++i;
    }
  }
  return out;
}

bool isDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int number(std::string_view digits) {
  int v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  return v;
}

struct Stamp {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  bool hasTime = false;
};

// "YYYY-MM-DD", optionally followed by "T" or " " and "HH:MM[:SS[.fff]]" and a zone ("Z" or
// "±HH:MM"); a zoned time is moved to Lima (UTC−5 all year).
std::optional<Stamp> parseStamp(std::string_view text) {
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto y = text.substr(0, 4), mo = text.substr(5, 2), d = text.substr(8, 2);
  if (!isDigits(y) || !isDigits(mo) || !isDigits(d)) return std::nullopt;
  Stamp s{number(y), number(mo), number(d)};
  using namespace std::chrono;
  year_month_day ymd{year{s.year}, month{static_cast<unsigned>(s.month)}, day{static_cast<unsigned>(s.day)}};
  if (!ymd.ok()) return std::nullopt;
  auto rest = text.substr(10);
  if (rest.empty()) return s;
  if (rest.size() < 6 || (rest[0] != 'T' && rest[0] != ' ') || rest[3] != ':') return std::nullopt;
  auto h = rest.substr(1, 2), mi = rest.substr(4, 2);
  if (!isDigits(h) || !isDigits(mi) || number(h) > 23 || number(mi) > 59) return std::nullopt;
  s.hour = number(h);
  s.minute = number(mi);
  s.hasTime = true;
  rest.remove_prefix(6);
  if (rest.size() >= 3 && rest[0] == ':' && isDigits(rest.substr(1, 2))) rest.remove_prefix(3);
  if (!rest.empty() && rest[0] == '.') {
    rest.remove_prefix(1);
    while (!rest.empty() && rest[0] >= '0' && rest[0] <= '9') rest.remove_prefix(1);
  }
  int offsetMinutes = 0;
  bool zoned = false;
  if (rest == "Z") {
    zoned = true;
  } else if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && rest[3] == ':' && isDigits(rest.substr(1, 2)) &&
             isDigits(rest.substr(4, 2))) {
    zoned = true;
    offsetMinutes = (number(rest.substr(1, 2)) * 60 + number(rest.substr(4, 2))) * (rest[0] == '-' ? -1 : 1);
  } else if (!rest.empty()) {
    return std::nullopt;
  }
  if (zoned) {
    auto local = sys_days{ymd} + hours{s.hour} + minutes{s.minute} - minutes{offsetMinutes} - hours{5};
    auto dayPart = floor<days>(local);
    year_month_day lima{dayPart};
    hh_mm_ss clock{local - dayPart};
    s.year = static_cast<int>(lima.year());
    s.month = static_cast<int>(static_cast<unsigned>(lima.month()));
    s.day = static_cast<int>(static_cast<unsigned>(lima.day()));
    s.hour = static_cast<int>(clock.hours().count());
    s.minute = static_cast<int>(clock.minutes().count());
  }
  return s;
}

}  // namespace

ProductMovements readProductMovements(const json& body) {
  ProductMovements out;
  const json& p = member(body, "product");
  out.product.pid = textOf(p, "pid");
  out.product.name = textOf(p, "product_name");
  out.product.code = textOf(p, "product_code");
  out.product.barcode = textOf(p, "barcode");
  out.product.category = textOf(p, "category_name");
  out.product.unit = textOf(p, "unit_code");
  if (out.product.unit.empty()) out.product.unit = textOf(p, "unit");
  out.product.currency = textOf(p, "product_currency");
  out.product.price = decimalOf(p, "product_price");
  out.product.cost = decimalOf(p, "fproduct_price");
  out.product.stock = decimalOf(p, "qty");
  out.product.alert = numberOf(p, "alert");

  const json& s = member(body, "summary");
  out.summary.currentStock = numberOf(s, "current_stock").value_or(out.product.stock);
  out.summary.soldQty = decimalOf(s, "total_sold_qty");
  out.summary.soldAmount = decimalOf(s, "total_sold_amount");
  out.summary.purchasedQty = decimalOf(s, "total_purchased_qty");
  out.summary.purchasedAmount = decimalOf(s, "total_purchased_amount");
  out.summary.lastSaleDate = textOf(s, "last_sale_date");
  out.summary.lastPurchaseDate = textOf(s, "last_purchase_date");
  out.summary.lastPurchaseCost = numberOf(s, "last_purchase_cost");

  const json& list = member(body, "movements");
  if (list.is_array()) {
    for (const auto& row : list) {
      if (!row.is_object()) continue;
      Movement m;
      m.fecha = textOf(row, "fecha");
      m.tipo = textOf(row, "tipo");
      m.kind = movementKindOf(m.tipo);
      m.tipoDoc = textOf(row, "tipo_doc");
      m.comprobante = textOf(row, "comprobante");
      m.entidad = textOf(row, "entidad");
      m.entidadDoc = textOf(row, "entidad_doc");
      m.quantity = decimalOf(row, "quantity").abs();
      m.price = decimalOf(row, "price");
      m.subtotal = decimalOf(row, "subtotal");
      m.total = decimalOf(row, "total");
      m.estado = textOf(row, "estado");
      m.locationName = textOf(row, "location_name");
      out.movements.push_back(std::move(m));
    }
  }
  return out;
}

MovementKind movementKindOf(std::string_view tipo) {
  auto t = lowered(trimmed(tipo));
  if (t == "venta") return MovementKind::Sale;
  if (t == "compra") return MovementKind::Purchase;
  if (t == "devolucion" || t == "devolución") return MovementKind::Return;
  return MovementKind::Other;
}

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

std::vector<Movement> shownMovements(const std::vector<Movement>& movements, KindFilter filter, std::string_view text) {
  auto needle = lowered(trimmed(text));
  auto holds = [&](const std::string& field) { return lowered(field).find(needle) != std::string::npos; };
  std::vector<Movement> out;
  for (const auto& m : movements) {
    if (filter == KindFilter::Sales && m.kind != MovementKind::Sale) continue;
    if (filter == KindFilter::Purchases && m.kind != MovementKind::Purchase) continue;
    if (filter == KindFilter::Returns && m.kind != MovementKind::Return) continue;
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

std::string quantityText(Decimal qty) {
  auto text = r2(qty).toString(2);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text == "-0" ? "0" : text;
}

std::string signedQuantity(const Movement& m) {
  return (m.kind == MovementKind::Sale ? "-" : "+") + quantityText(m.quantity.abs());
}

Decimal signedQuantityValue(const Movement& m) {
  return m.kind == MovementKind::Sale ? -m.quantity.abs() : m.quantity.abs();
}

std::string unitLabel(const MovementProduct& p) {
  auto unit = trimmed(p.unit);
  return unit.empty() ? "und" : unit;
}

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
    std::size_t step = 1;
    while (step < length && i + step < productName.size() &&
           (static_cast<unsigned char>(productName[i + step]) & 0xC0) == 0x80)
      ++step;
    i += step == length ? length : 1;
  }
  return "Movimientos_" + name + "_" + std::string(isoDate) + ".xlsx";
}

std::string displayDateTime(std::string_view text) {
  auto s = parseStamp(trimmed(text));
  if (!s) return std::string(text);
  auto day = fmt::format("{:02}/{:02}/{:04}", s->day, s->month, s->year);
  return s->hasTime ? fmt::format("{} {:02}:{:02}", day, s->hour, s->minute) : day;
}

std::string displayDate(std::string_view text) {
  auto s = parseStamp(trimmed(text));
  if (!s) return std::string(text);
  return fmt::format("{:02}/{:02}/{:04}", s->day, s->month, s->year);
}

}  // namespace qm::catalog
