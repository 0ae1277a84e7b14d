/*
 * Holds the point-of-sale cart: one PosLine per product id, built from catalogue json and changed
 * by presses, typed fields and renames, with stock checks that allow a slack of 0.0001. Prices in
 * the catalogue json or in the whole cart can be converted between currencies, and the conversion
 * fails whole when a rate is missing. The cart maps to the CartLine form the sale computation
 * takes, and goes to and from the json the screen stores. The customer helpers pick the document
 * type from the customer's type and number and refuse a boleta for a RUC holder.
 */
#include "client/sales/pos/cart.hpp"

#include <algorithm>
#include <cctype>

#include "client/shared/json_fields.hpp"
#include "client/shared/text.hpp"

namespace qm::sales {

using nlohmann::json;

namespace {

// A stock may be passed by rounding noise only.
constexpr Decimal kStockSlack = Decimal::fromRaw(100);  // 0.0001

std::string inQuotes(std::string_view name) {
  return "\"" + std::string(name) + "\"";
}

// Services are never limited by stock. A good may reach its stock plus 0.0001, so a stock of 2
// allows 2.0001 but not 2.001.
std::expected<void, std::string> withinStock(const PosLine& line, Decimal quantity) {
  if (line.service || quantity <= line.stock + kStockSlack) return {};
  return std::unexpected("Stock insuficiente (" + quantityText(line.stock) + " disponible)");
}

json optionalNumber(const std::optional<Decimal>& d) {
  // Six decimals as text, or null, which cartFromJson reads back as empty.
  return d ? json(d->toString(6)) : json(nullptr);
}

}  // namespace

const PosLine* Cart::find(std::string_view pid) const {
  auto it = std::find_if(lines.begin(), lines.end(), [&](const PosLine& l) { return l.pid == pid; });
  return it == lines.end() ? nullptr : &*it;
}

PosLine* Cart::find(std::string_view pid) {
  // The non-const overload reuses the const search; the cast is sound because this cart itself is
  // not const.
  return const_cast<PosLine*>(static_cast<const Cart&>(*this).find(pid));
}

Decimal Cart::quantityOf(std::string_view pid) const {
  const auto* line = find(pid);
  return line ? line->quantity : Decimal();
}

std::string quantityText(Decimal quantity) {
  auto q = r3(quantity);
  // Whole numbers print without a point. Otherwise the three decimals lose their trailing zeros,
  // so 0.5 shows as "0.5", and no point is ever left dangling.
  if (q.raw() % Decimal::kScale == 0) return q.toString(0);
  auto text = q.toString(3);
  while (text.back() == '0') text.pop_back();
  return text;
}

PosLine lineFromProduct(const json& product) {
  PosLine line;
  line.pid = textOf(product, "pid");
  auto name = textOf(product, "product_name");
  auto brand = trimmed(textOf(product, "marca"));
  // The brand is appended to the displayed name, while refusals in addProduct quote the catalogue
  // name alone.
  line.name = brand.empty() ? name : name + " - " + brand;
  line.code = textOf(product, "product_code");
  line.barcode = textOf(product, "barcode");
  line.unit = trimmed(textOf(product, "unit_code"));
  if (line.unit.empty()) line.unit = trimmed(textOf(product, "unit"));
  line.sunatCode = trimmed(firstText(product, {"codsunat", "codigosunat"}));
  line.warehouse = trimmed(textOf(product, "warehouse"));
  line.service = textOf(product, "tipo") == "S";
  line.stock = decimalOf(product, "qty").value_or(Decimal());
  line.normalPrice =
      decimalOf(product, "product_price").or_else([&] { return decimalOf(product, "price"); }).value_or(Decimal());
  line.cost = decimalOf(product, "fproduct_price");
  line.taxRate =
      decimalOf(product, "taxrate").or_else([&] { return decimalOf(product, "product_tax"); }).value_or(Decimal());
  line.affectation = trimmed(textOf(product, "idtipoafectacion"));
  line.taxIncluded = taxIncludedFrom(textOf(product, "tax_inc"));
  // Keeps prices positive and distinct within 0.0001. For example, normal 10, precio_min 8,
  // precio_2 10.00005 and precio_3 0 give [10, 8].
  auto listPrice = [&](Decimal price) {
    if (price <= Decimal()) return;
    for (auto known : line.prices)
      if ((known - price).abs() <= kStockSlack) return;
    line.prices.push_back(price);
  };
  listPrice(line.normalPrice);
  // Only the first positive minimum price among these keys is listed; precio_2 to precio_4 are all
  // tried.
  for (const auto* key : {"precio_min", "min_price", "price_min", "precio_minimo"})
    if (auto v = decimalOf(product, key); v && *v > Decimal()) {
      listPrice(*v);
      break;
    }
  for (const auto* key : {"precio_2", "precio_3", "precio_4"})
    if (auto v = decimalOf(product, key)) listPrice(*v);
  return line;
}

std::expected<void, std::string> addProduct(Cart& cart, const json& product, std::optional<Decimal> chosenPrice) {
  auto fresh = lineFromProduct(product);
  if (fresh.pid.empty()) return std::unexpected("Producto no válido");
  auto catalogName = textOf(product, "product_name");
  if (!fresh.service && fresh.stock <= Decimal())
    return std::unexpected("No hay stock de " + inQuotes(catalogName) +
                           " en la sede actual. Consulta las otras sedes.");
  auto one = Decimal::fromUnits(1);
  // Goods with less than one unit in stock move in steps of their whole stock. For example, a
  // stock of 0.5 adds 0.5 on the first press, and a second press reaching 1.0 is refused.
  auto increment = !fresh.service && fresh.stock < one ? fresh.stock : one;
  auto* line = cart.find(fresh.pid);
  auto already = line ? line->quantity : Decimal();
  if (!fresh.service && already + increment > fresh.stock + kStockSlack)
    return std::unexpected("Stock insuficiente para " + inQuotes(catalogName) +
                           ". Máximo disponible: " + quantityText(fresh.stock));
  // For a line already in the cart, the chosen price is ignored; only the quantity and the
  // refreshed stock change.
  if (line) {
    line->quantity = r3(line->quantity + increment);
    line->stock = fresh.stock;
    return {};
  }
  fresh.quantity = r3(increment);
  // A chosen price within 0.0001 of the normal price is not kept, so the line counts as unchanged.
  if (chosenPrice && (*chosenPrice - fresh.normalPrice).abs() > kStockSlack) fresh.customPrice = *chosenPrice;
  cart.lines.push_back(std::move(fresh));
  return {};
}

std::expected<void, std::string> changeQuantity(Cart& cart, std::string_view pid, Decimal delta) {
  auto* line = cart.find(pid);
  // An unknown product id is a quiet success, as in every setter below.
  if (!line) return {};
  auto next = r3(line->quantity + delta);
  if (next <= Decimal()) {
    removeLine(cart, pid);
    return {};
  }
  // The check uses the stock stored on the line, which addProduct refreshes; the quantity is left
  // unchanged when the check fails.
  if (auto ok = withinStock(*line, next); !ok) return ok;
  line->quantity = next;
  return {};
}

std::expected<std::optional<Decimal>, std::string> readTyped(std::string_view typed, std::string_view refusal) {
  auto t = trimmed(typed);
  if (t.empty()) return std::nullopt;
  auto n = Decimal::parse(t);
  // Zero is accepted here; each caller decides what zero means.
  if (!n || *n < Decimal()) return std::unexpected(std::string(refusal));
  return n;
}

std::expected<void, std::string> setQuantity(Cart& cart, std::string_view pid, std::string_view typed) {
  auto* line = cart.find(pid);
  if (!line) return {};
  auto q = readTyped(typed, kBadQuantity);
  if (!q) return std::unexpected(q.error());
  // Empty text becomes 0, so it removes the line just as a typed 0 does.
  auto next = r3(q->value_or(Decimal()));
  if (next <= Decimal()) {
    removeLine(cart, pid);
    return {};
  }
  if (auto ok = withinStock(*line, next); !ok) return ok;
  line->quantity = next;
  return {};
}

std::expected<void, std::string> setPrice(Cart& cart, std::string_view pid, std::string_view typed) {
  auto* line = cart.find(pid);
  if (!line) return {};
  auto p = readTyped(typed, kBadPrice);
  if (!p) return std::unexpected(p.error());
  // A price of 0 is kept as a custom price, unlike empty text.
  line->customPrice = *p;  // empty: back to the normal price
  return {};
}

std::expected<void, std::string> setDiscount(Cart& cart, std::string_view pid, std::string_view typed) {
  auto* line = cart.find(pid);
  if (!line) return {};
  auto d = readTyped(typed, kBadDiscount);
  if (!d) return std::unexpected(d.error());
  // Empty text gives no discount.
  line->discount = d->value_or(Decimal());
  return {};
}

void renameLine(Cart& cart, std::string_view pid, std::string_view typed) {
  auto* line = cart.find(pid);
  if (!line) return;
  auto name = trimmed(typed);
  // The cut is made in bytes at 200.
  if (name.size() > 200) name.resize(200);
  // The catalogue name is saved only on the first rename, so later renames still restore it. For
  // example, renaming "Arroz" to "Arroz extra" keeps "Arroz"; an empty rename brings it back and
  // clears the saved name.
  if (line->originalName.empty()) line->originalName = line->name;
  line->name = name.empty() ? line->originalName : name;
  if (line->name == line->originalName) line->originalName.clear();
}

std::expected<json, std::string> productInCurrency(const json& product, Currency to, Currency fallback,
                                                   const ExchangeRates& rates) {
  auto stated = trimmed(textOf(product, "product_currency"));
  // A currency the product states is normalized with the session's currency as its fallback.
  auto from = stated.empty() ? fallback : normalizeCurrency(stated, fallback);
  json out = product;
  // The currency field is set even when no conversion is needed.
  out["product_currency"] = std::string(currencyCode(to));
  if (from == to) return out;
  for (const auto* key : {"product_price", "price", "fproduct_price", "precio_min", "min_price", "price_min",
                          "precio_minimo", "precio_2", "precio_3", "precio_4"}) {
    auto value = decimalOf(product, key);
    if (!value) continue;
    // The first price that cannot be converted aborts the whole product, so no half-converted json
    // is returned.
    auto converted = convertAmount(*value, from, to, rates);
    if (!converted)
      return std::unexpected("No hay tipo de cambio disponible para convertir " + std::string(currencyCode(from)) +
                             " a " + std::string(currencyCode(to)));
    out[key] = converted->toString(6);
  }
  return out;
}

bool convertCart(Cart& cart, Currency from, Currency to, const ExchangeRates& rates) {
  if (from == to) return true;
  // The conversion works on a copy that replaces the cart only after every amount has converted,
  // so a missing rate leaves the cart as it was.
  auto lines = cart.lines;
  auto convert = [&](Decimal& d) {
    auto c = convertAmount(d, from, to, rates);
    if (c) d = *c;
    return c.has_value();
  };
  for (auto& l : lines) {
    // The discount is an amount, so it is converted along with the prices.
    if (!convert(l.normalPrice) || !convert(l.discount)) return false;
    if (l.customPrice && !convert(*l.customPrice)) return false;
    if (l.cost && !convert(*l.cost)) return false;
    for (auto& p : l.prices)
      if (!convert(p)) return false;
  }
  cart.lines = std::move(lines);
  return true;
}

void removeLine(Cart& cart, std::string_view pid) {
  std::erase_if(cart.lines, [&](const PosLine& l) { return l.pid == pid; });
}

std::vector<CartLine> saleLines(const Cart& cart) {
  std::vector<CartLine> out;
  out.reserve(cart.lines.size());
  // Only the pricing and tax fields are passed on; names, codes and stock stay in the cart.
  for (const auto& l : cart.lines) {
    CartLine c;
    c.customPrice = l.customPrice;
    c.productPrice = l.normalPrice;
    c.cost = l.cost;
    c.quantity = l.quantity;
    c.discount = l.discount;
    c.taxRate = l.taxRate;
    c.affectationCode = l.affectation;
    c.taxIncluded = l.taxIncluded;
    out.push_back(std::move(c));
  }
  return out;
}

json toJson(const Cart& cart) {
  json lines = json::array();
  for (const auto& l : cart.lines)
    lines.push_back({{"pid", l.pid},
                     {"name", l.name},
                     {"originalName", l.originalName},
                     {"code", l.code},
                     {"barcode", l.barcode},
                     {"unit", l.unit},
                     {"sunatCode", l.sunatCode},
                     {"warehouse", l.warehouse},
                     {"service", l.service},
                     {"unsavedService", l.unsavedService},
                     {"stock", l.stock.toString(6)},
                     {"qty", l.quantity.toString(3)},
                     {"price", l.normalPrice.toString(6)},
                     {"customPrice", optionalNumber(l.customPrice)},
                     {"discount", l.discount.toString(6)},
                     {"cost", optionalNumber(l.cost)},
                     {"taxrate", l.taxRate.toString(6)},
                     {"affectation", l.affectation},
                     {"taxInc", l.taxIncluded ? json(*l.taxIncluded) : json(nullptr)},
                     {"prices", [&] {
                        json out = json::array();
                        for (auto p : l.prices) out.push_back(p.toString(6));
                        return out;
                      }()}});
  return lines;
}

Cart cartFromJson(const json& stored) {
  Cart cart;
  // Anything other than an array gives an empty cart.
  if (!stored.is_array()) return cart;
  for (const auto& s : stored) {
    PosLine l;
    l.pid = textOf(s, "pid");
    // Entries without a product id are dropped, keeping one line per id.
    if (l.pid.empty()) continue;
    l.name = textOf(s, "name");
    l.originalName = textOf(s, "originalName");
    l.code = textOf(s, "code");
    l.barcode = textOf(s, "barcode");
    l.unit = textOf(s, "unit");
    l.sunatCode = textOf(s, "sunatCode");
    l.warehouse = textOf(s, "warehouse");
    l.service = s.value("service", false);
    l.unsavedService = flagOf(s, "unsavedService");
    l.stock = decimalOf(s, "stock").value_or(Decimal());
    l.quantity = decimalOf(s, "qty").value_or(Decimal());
    l.normalPrice = decimalOf(s, "price").value_or(Decimal());
    l.customPrice = decimalOf(s, "customPrice");
    l.discount = decimalOf(s, "discount").value_or(Decimal());
    l.cost = decimalOf(s, "cost");
    l.taxRate = decimalOf(s, "taxrate").value_or(Decimal());
    l.affectation = textOf(s, "affectation");
    // A taxInc that is not a boolean stays unset.
    if (s.contains("taxInc") && s["taxInc"].is_boolean()) l.taxIncluded = s["taxInc"].get<bool>();
    if (s.contains("prices") && s["prices"].is_array())
      for (const auto& p : s["prices"])
        if (auto d = p.is_string() ? Decimal::parse(p.get<std::string>()) : std::nullopt) l.prices.push_back(*d);
    cart.lines.push_back(std::move(l));
  }
  return cart;
}

json toJson(const SaleCustomer& c) {
  return {{"id", c.id}, {"name", c.name}, {"numdoc", c.numdoc}, {"idtipodoc", c.idtipodoc}, {"address", c.address}};
}

SaleCustomer customerFromJson(const json& stored) {
  SaleCustomer c;
  c.id = textOf(stored, "id");
  c.name = textOf(stored, "name");
  c.numdoc = textOf(stored, "numdoc");
  // An empty or missing stored type keeps the default "1".
  if (auto t = textOf(stored, "idtipodoc"); !t.empty()) c.idtipodoc = t;
  c.address = textOf(stored, "address");
  return c;
}

bool isRucHolder(std::string_view idtipodoc, std::string_view numdoc) {
  // Digits are counted after stripping other characters, so a number written with separators still
  // counts.
  return idtipodoc == "6" || idtipodoc == "06" || digitsOnly(numdoc).size() == 11;
}

void selectCustomer(SaleCustomer& customer, std::string& docType) {
  // Its own type first...
  bool ruc = isRucHolder(customer.idtipodoc, customer.numdoc);
  // A first pass uses the type and number together, so any 11-digit number already sets type "6"
  // and a factura here; a quote is never changed.
  if (ruc)
    customer.idtipodoc = "6";
  else if (customer.idtipodoc.empty())
    customer.idtipodoc = "1";
  if (docType != "Q") docType = ruc ? "F" : "B";
  // ...then its number, which wins: a stored type "6" on a DNI must not invoice a person.
  auto digits = digitsOnly(customer.numdoc).size();
  // A second pass lets the number override the stored type. For example, type "6" with "12345678"
  // first gives a factura, then becomes type "1" and a boleta; a 9-digit number leaves both
  // untouched.
  if (digits == 11) {
    customer.idtipodoc = "6";
    if (docType != "F" && docType != "Q" && docType != "N") docType = "F";
  } else if (digits == 8) {
    customer.idtipodoc = "1";
    if (docType == "F") docType = "B";
  }
}

std::expected<void, std::string> checkDocType(const SaleCustomer& customer, std::string_view docType) {
  // Only a boleta for a RUC holder is refused; a factura for a DNI holder passes.
  if (docType == "B" && isRucHolder(customer.idtipodoc, customer.numdoc))
    return std::unexpected("El cliente actual tiene RUC (11 dígitos). No se puede emitir Boleta a un RUC.");
  return {};
}

}  // namespace qm::sales
