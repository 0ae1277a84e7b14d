/*
 * Holds the catalog rules that need no service call: filling and converting the product form,
 * reading listed products, paging and totals for the list, the stock audit with its assistant
 * prompt, stock adjustment input and category search. A ProductForm is built by newProduct,
 * openedProduct or quickProduct. It can then be changed by switchKind, rateAfterAffectation and
 * convertPrices, and productFields turns it back into service fields. stockBadge, outOfStock and
 * auditStock share one set of limits: zero or less is out of stock, up to 10 is low, and services
 * are never counted. Price conversion multiplies raw Decimal values in a 128-bit type.
 */
#include "client/catalog/product_rules.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "client/shared/currency.hpp"
#include "client/shared/json_fields.hpp"
#include "client/shared/text.hpp"

namespace qm::catalog {

using nlohmann::json;

namespace {

// The product of two raw Decimal values can exceed 64 bits, so conversions multiply and divide in
// this wider type.
__extension__ typedef __int128 Wide;

bool isOneOf(std::string_view value, std::initializer_list<std::string_view> options) {
  return std::find(options.begin(), options.end(), value) != options.end();
}

std::string orElse(std::string value, std::string_view fallback) {
  return value.empty() ? std::string(fallback) : value;
}

// A missing or non-positive company rate falls back to 18.
std::string companyRateText(Decimal rate) {
  return rate > Decimal() ? plainNumber(rate) : std::string("18");
}

std::string companySunatCode(const TaxBasis& tax) {
  return tax.sunatCode.empty() ? std::string("0101") : tax.sunatCode;
}

// "18.00" -> "18" so that the rate matches the editor's choices; other text stays.
std::string rateTextOf(const std::string& text) {
  auto value = Decimal::parse(trimmed(text));
  return value ? plainNumber(*value) : text;
}

// Only "1" and "true" count as set; "0", empty text or anything else gives "0".
std::string flagText(const std::string& text) {
  return text == "1" || text == "true" ? "1" : "0";
}

std::optional<Decimal> priceOf(std::string_view text) {
  return Decimal::parse(trimmed(text));
}

// n / d rounded half away from zero; d > 0.
Wide divideRounded(Wide n, Wide d) {
  Wide q = n / d;
  Wide rem = n % d;
  if (rem < 0) rem = -rem;
  // Half away from zero: 7 / 2 gives q 3 and remainder 1, and 2 × 1 ≥ 2 makes it 4; -7 / 2 gives
  // -3 and then -4.
  if (2 * rem >= d) q += n < 0 ? -1 : 1;
  return q;
}

// The separator is added only when the output so far is non-empty, so an empty leading part adds
// none: {"", "a"} joins to "a".
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

}  // namespace

// Maps the form to the service's field names. pid and a non-empty image are sent only when
// editing, and the opening quantity and warehouse only for goods.
json productFields(const ProductForm& f) {
  json fields{{"product_name", f.name},
              {"tipo", f.kind},
              {"marca", f.brand},
              {"product_cat", f.category},
              {"product_code", f.code},
              {"barcode", f.barcode},
              {"code_type", f.codeType},
              {"unit", f.unit},
              {"product_currency", f.currency},
              {"fproduct_price", f.cost},
              {"product_price", f.price},
              {"preciomin", f.minPrice},
              {"precio_2", f.price2},
              {"precio_3", f.price3},
              {"precio_4", f.price4},
              {"tax_inc", f.taxIncluded},
              {"idtipoafectacion", f.affectation},
              {"product_tax", f.rate},
              {"codigosunat", f.sunatCode},
              {"idtipoexistencia", f.stockType},
              {"alert", f.alert},
              {"peso", f.weight}};
  if (f.editing()) {
    fields["pid"] = f.pid;
    if (!f.image.empty()) fields["image"] = f.image;
  }
  if (!f.isService()) {
    fields["product_qty"] = f.initialQty;
    fields["product_warehouse"] = f.warehouse;
  }
  return fields;
}

// Only text that normalizes to USD stays USD; any other or unknown text becomes PEN.
std::string catalogCurrency(std::string_view text) {
  return normalizeCurrency(text, Currency::PEN) == Currency::USD ? "USD" : "PEN";
}

ProductForm newProduct(const TaxBasis& tax, std::string_view sessionCurrency, std::string_view firstCategory,
                       std::string_view firstWarehouse) {
  ProductForm f;
  f.currency = catalogCurrency(sessionCurrency);
  // An empty first category or warehouse falls back to "1".
  f.category = orElse(std::string(firstCategory), "1");
  f.warehouse = orElse(std::string(firstWarehouse), "1");
  // Only the four listed affectation codes are kept, and anything else becomes "10". The company
  // rate applies only under "10"; every other code gets rate "0".
  f.affectation = isOneOf(tax.affectation, {"10", "20", "30", "40"}) ? tax.affectation : "10";
  f.rate = f.affectation == "10" ? companyRateText(tax.rate) : "0";
  f.sunatCode = companySunatCode(tax);
  return f;
}

ProductForm openedProduct(const json& listed, const TaxBasis& tax, std::string_view sessionCurrency) {
  // Reads a listed row. The listing's own key is tried before the form's key, e.g. pcat before
  // product_cat and taxrate before product_tax, and then a fixed default. Name and brand are kept
  // untrimmed.
  auto text = [&](std::string_view key) { return trimmed(textOf(listed, key)); };
  auto pick = [&](std::string_view key, std::string_view fallback) { return orElse(text(key), fallback); };
  ProductForm f;
  f.pid = text("pid");
  f.name = textOf(listed, "product_name");
  // Any kind other than "S", including none, becomes a good.
  f.kind = pick("tipo", "P") == "S" ? "S" : "P";
  f.brand = textOf(listed, "marca");
  f.category = pick("pcat", pick("product_cat", "1"));
  f.code = text("product_code");
  f.barcode = text("barcode");
  f.codeType = pick("code_type", "EAN13");
  f.unit = pick("unit", pick("unit_code", "NIU"));
  f.currency = catalogCurrency(pick("product_currency", sessionCurrency));
  f.cost = pick("fproduct_price", "0");
  f.price = pick("product_price", "0");
  // The minimum price falls back to the sale price when neither key is given.
  f.minPrice = pick("precio_min", pick("preciomin", f.price));
  f.price2 = text("precio_2");
  f.price3 = text("precio_3");
  f.price4 = text("precio_4");
  f.taxIncluded = flagText(pick("tax_inc", "0"));
  f.affectation = pick("idtipoafectacion", "10");
  f.rate = rateTextOf(pick("taxrate", pick("product_tax", "18")));
  f.sunatCode = pick("codigosunat", companySunatCode(tax));
  f.stockType = pick("idtipoexistencia", "01");
  f.alert = pick("alert", "1");
  f.initialQty = pick("qty", pick("product_qty", "0"));
  f.weight = text("peso");
  f.warehouse = pick("warehouse", pick("product_warehouse", "1"));
  f.image = text("image");
  // default.png counts as no image, so productFields does not send it back.
  if (f.image == "default.png") f.image.clear();
  return f;
}

ProductForm quickProduct(const json& initial, const TaxBasis& tax, std::string_view sessionCurrency,
                         std::string_view firstCategory, std::string_view firstWarehouse) {
  auto text = [&](std::string_view key) { return trimmed(textOf(initial, key)); };
  auto firstOf = [&](std::initializer_list<std::string_view> keys) {
    for (auto key : keys)
      if (auto v = text(key); !v.empty()) return v;
    return std::string();
  };
  // Three paths: a non-object gives a blank new product, an object with a pid is read as a listed
  // row, and any other object fills a new product from whichever keys are non-empty.
  if (!initial.is_object()) return newProduct(tax, sessionCurrency, firstCategory, firstWarehouse);
  if (!text("pid").empty()) {
    auto f = openedProduct(initial, tax, sessionCurrency);
    // Such a row may carry its name under desc or descripcion and its cost under price.
    if (f.name.empty()) f.name = firstOf({"desc", "descripcion"});
    if (text("fproduct_price").empty() && !text("price").empty()) f.cost = text("price");
    return f;
  }
  auto f = newProduct(tax, sessionCurrency, firstCategory, firstWarehouse);
  f.name = firstOf({"product_name", "desc", "descripcion"});
  f.cost = firstOf({"fproduct_price", "price"});
  // Switching before the overlay lets a given unit or stock type replace the service defaults.
  // Codes are kept because they may be set just below.
  if (text("tipo") == "S") switchKind(f, "S", true);
  auto given = [&](std::string_view key, std::string& field) {
    if (auto v = text(key); !v.empty()) field = v;
  };
  given("marca", f.brand);
  given("product_cat", f.category);
  given("product_code", f.code);
  given("barcode", f.barcode);
  given("code_type", f.codeType);
  given("unit", f.unit);
  given("product_price", f.price);
  given("preciomin", f.minPrice);
  given("precio_2", f.price2);
  given("precio_3", f.price3);
  given("precio_4", f.price4);
  given("codigosunat", f.sunatCode);
  given("idtipoexistencia", f.stockType);
  given("alert", f.alert);
  given("peso", f.weight);
  given("product_warehouse", f.warehouse);
  if (auto currency = text("product_currency"); !currency.empty()) f.currency = catalogCurrency(currency);
  if (auto inc = text("tax_inc"); !inc.empty()) f.taxIncluded = flagText(inc);
  // A given affectation resets the rate, to the company rate under "10" and to "0" otherwise; an
  // explicit product_tax then overrides it, but only under "10".
  if (auto affectation = text("idtipoafectacion"); !affectation.empty()) {
    f.affectation = affectation;
    f.rate = rateAfterAffectation(affectation, "", tax.rate);
  }
  if (auto rate = text("product_tax"); !rate.empty() && f.affectation == "10") f.rate = rateTextOf(rate);
  return f;
}

// Going back to a good resets the stock type and unit but does not restore codes cleared earlier.
void switchKind(ProductForm& f, std::string_view kind, bool keepCodes) {
  if (kind == "S") {
    f.kind = "S";
    f.stockType = "00";
    f.unit = "ZZ";
    if (!keepCodes) {
      f.code.clear();
      f.barcode.clear();
    }
  } else {
    f.kind = "P";
    f.stockType = "01";
    f.unit = "NIU";
  }
}

// Under "10", an empty or zero current rate becomes the company rate, while "16" or text that does
// not parse stays as it is; any other affectation gives "0".
std::string rateAfterAffectation(std::string_view affectation, std::string_view currentRate, Decimal companyRate) {
  if (affectation != "10") return "0";
  auto current = trimmed(currentRate);
  auto value = Decimal::parse(current);
  if (current.empty() || (value && value->isZero())) return companyRateText(companyRate);
  return current;
}

std::string plainNumber(Decimal value) {
  // Written at full scale and then trimmed, so 18.500000 becomes 18.5 and 18.000000 becomes 18.
  auto text = value.toString(Decimal::kScaleDigits);
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// ---- listed products -------------------------------------------------------------------------

StockBadge stockBadge(std::string_view kind, Decimal qty) {
  // Services get their badge whatever the quantity.
  if (kind == "S") return {"Servicio", "info"};
  if (qty <= Decimal()) return {"Sin Stock", "danger"};
  if (qty <= Decimal::fromUnits(10)) return {"Bajo", "warning"};
  return {"Stock", "success"};
}

bool outOfStock(const json& row) {
  // A missing qty counts as zero, so such a good is out of stock.
  return textOf(row, "tipo") != "S" && decimalOrZero(row, "qty") <= Decimal();
}

// ---- the list's pager and figures --------------------------------------------------------------

int catalogPageSize(int requested) {
  // Only 50 and 100 are accepted; any other size gives 20.
  return requested == 50 || requested == 100 ? requested : 20;
}

PageWindow pageWindow(long long total, int size, int page) {
  PageWindow w;
  if (size < 1) size = 1;
  long long pages = total > 0 ? (total + size - 1) / size : 1;
  w.pages = static_cast<int>(std::clamp<long long>(pages, 1, 1000000));
  w.page = std::clamp(page, 1, w.pages);
  // Up to five page links around the current one. 95 items of 20 make 5 pages, and page 9 clamps
  // to 5; first is 3, last is min(5, 7) = 5, and first is pulled back to 1, so the links run 1 to
  // 5. With 10 pages on page 9, first 7, last 10 and first 6 give 6 to 10. Zero items still give
  // one page.
  w.first = std::max(1, w.page - 2);
  w.last = std::min(w.pages, w.first + 4);
  w.first = std::max(1, w.last - 4);
  return w;
}

std::vector<std::pair<std::string, Decimal>> valueByCurrency(const json& answer, std::string_view sessionCurrency) {
  std::vector<std::pair<std::string, Decimal>> out;
  if (!answer.is_object()) return out;
  // A per-currency map wins over a single total, which is labelled with the session currency; when
  // neither is present the list is empty.
  if (auto it = answer.find("total_value_by_currency"); it != answer.end() && it->is_object()) {
    for (const auto& [code, amount] : it->items()) out.emplace_back(code, decimalOrZero(amount));
    return out;
  }
  if (auto it = answer.find("total_value"); it != answer.end() && !it->is_null())
    out.emplace_back(std::string(currencyCode(normalizeCurrency(sessionCurrency))), decimalOrZero(*it));
  return out;
}

std::string valueText(const std::vector<std::pair<std::string, Decimal>>& values, std::string_view sessionCurrency,
                      std::string_view separator) {
  // With no values the text still shows zero in the session currency.
  if (values.empty()) return formatMoney(Decimal(), currencySymbolOf(sessionCurrency));
  std::vector<std::string> parts;
  for (const auto& [code, amount] : values) parts.push_back(formatMoney(amount, currencySymbolOf(code)));
  return joined(parts, separator);
}

std::string currencySymbolOf(std::string_view currency) {
  return std::string(currencySymbol(normalizeCurrency(currency, Currency::PEN)));
}

// ---- the price currency change -----------------------------------------------------------------

bool hasPriceAboveZero(const ProductForm& f) {
  // Fields that do not parse are skipped, so a form with only such text gives false.
  for (const auto* field : {&f.cost, &f.price, &f.minPrice, &f.price2, &f.price3, &f.price4})
    if (auto value = priceOf(*field); value && *value > Decimal()) return true;
  return false;
}

// Looks under "data" first and then at the top level. In each, the keys are tried in the listed
// order and the first positive, finite value wins, so a zero "venta" falls through to
// "sell_price".
std::optional<Decimal> pickRate(const json& answer) {
  static constexpr std::array<std::string_view, 6> kKeys{"venta",     "sell_price", "sale_price",
                                                         "buy_price", "compra",     "price"};
  auto from = [](const json& obj) -> std::optional<Decimal> {
    if (!obj.is_object()) return std::nullopt;
    for (auto key : kKeys) {
      auto it = obj.find(key);
      if (it == obj.end()) continue;
      std::optional<Decimal> value;
      if (it->is_number()) {
        double d = it->get<double>();
        if (std::isfinite(d)) value = Decimal::fromDouble(d);
      } else if (it->is_string()) {
        value = Decimal::parse(trimmed(it->get<std::string>()));
      }
      if (value && *value > Decimal()) return value;
    }
    return std::nullopt;
  };
  if (answer.is_object())
    if (auto it = answer.find("data"); it != answer.end())
      if (auto rate = from(*it)) return rate;
  return from(answer);
}

std::string convertPrice(std::string_view text, Decimal rate, std::string_view toCurrency) {
  auto value = priceOf(text);
  // Text that does not parse, or a non-positive rate, leaves the text unchanged.
  if (!value || rate <= Decimal()) return std::string(text);
  // In units of 0.0001, rounded once: the 4 decimals the field is written with.
  Wide tenThousandths = toCurrency == "USD"
                            ? divideRounded(static_cast<Wide>(value->raw()) * 10000, rate.raw())
                            : divideRounded(static_cast<Wide>(value->raw()) * rate.raw(), Wide{100000000});
  // For example, 10.00 to USD at 3.75 is 26,666.67 ten-thousandths, which rounds to 26,667 and is
  // written "2.6667", while 2.5 to PEN at 3.75 gives "9.3750"; the factor of 100 turns
  // ten-thousandths into fromRaw's units.
  return Decimal::fromRaw(static_cast<std::int64_t>(tenThousandths * 100)).toString(4);
}

void convertPrices(ProductForm& f, std::string_view toCurrency, Decimal rate) {
  for (auto* field : {&f.cost, &f.price, &f.minPrice, &f.price2, &f.price3, &f.price4})
    *field = convertPrice(*field, rate, toCurrency);
  // The currency changes even when some fields were left as they were.
  f.currency = std::string(toCurrency);
}

std::string conversionNotice(std::string_view currency, Decimal rate) {
  return "Precios convertidos a " + std::string(currency) + " con T.C. " + plainNumber(rate);
}

// ---- stock audit -------------------------------------------------------------------------------

StockAudit auditStock(const json& rows) {
  StockAudit audit;
  if (!rows.is_array()) return audit;
  for (const auto& row : rows) {
    // Services are skipped, and the same limits of 0 and 10 as in stockBadge split the rest.
    if (textOf(row, "tipo") == "S") continue;
    auto qty = decimalOrZero(row, "qty");
    auto name = textOf(row, "product_name");
    if (qty <= Decimal())
      audit.outOfStock.push_back(name);
    else if (qty <= Decimal::fromUnits(10))
      audit.critical.emplace_back(name, qty);
  }
  return audit;
}

std::string auditPrompt(long long total, const StockAudit& audit, const std::vector<std::string>& values) {
  // The text names at most five of each group while the counts cover them all; a critical entry
  // reads as the name followed by its quantity, e.g. "(3 un)".
  std::vector<std::string> out(audit.outOfStock.begin(), audit.outOfStock.begin() + static_cast<long>(std::min<size_t>(
                                                                                        5, audit.outOfStock.size())));
  std::vector<std::string> critical;
  for (size_t i = 0; i < audit.critical.size() && i < 5; ++i)
    critical.push_back(audit.critical[i].first + " (" + plainNumber(audit.critical[i].second) + " un)");
  std::string prompt = "Hola Brevik AI, realiza una auditoría y análisis inteligente de mi inventario:\n";
  prompt += "- Total de productos: " + std::to_string(total) + "\n";
  prompt += "- Productos agotados (Stock 0): " + std::to_string(audit.outOfStock.size());
  if (!out.empty()) prompt += " (" + joined(out, ", ") + ")";
  prompt += "\n- Productos en nivel crítico (<= 10 unidades): " + std::to_string(audit.critical.size());
  if (!critical.empty()) prompt += " (" + joined(critical, ", ") + ")";
  prompt += "\n- Valor del inventario: " + joined(values, " + ") + "\n";
  prompt +=
      "Por favor: 1) identifica los riesgos de quiebre de stock, 2) sugiere qué productos reponer primero y 3) "
      "recomienda acciones para mejorar la rotación del inventario.";
  return prompt;
}

AuditPanel auditPanel(const StockAudit& audit) {
  AuditPanel panel;
  // There is always one stock-0 line, either the warning or the all-clear.
  if (!audit.outOfStock.empty())
    panel.alerts.push_back("Alerta de Quiebre de Stock: Tienes " + std::to_string(audit.outOfStock.size()) +
                           " producto(s) en Stock 0 (Agotados completamente).");
  else
    panel.alerts.push_back("Excelente control de existencias: No se detectan productos en Stock 0 en la vista actual.");
  if (!audit.critical.empty())
    panel.alerts.push_back("Atención: " + std::to_string(audit.critical.size()) +
                           " producto(s) están en nivel crítico (<= 10 unidades).");
  // Up to three names, the out-of-stock ones first and then the critical ones.
  std::vector<std::string> urgent;
  for (const auto& name : audit.outOfStock)
    if (urgent.size() < 3) urgent.push_back(name);
  for (const auto& [name, qty] : audit.critical)
    if (urgent.size() < 3) urgent.push_back(name);
  if (!urgent.empty())
    panel.recommendations.push_back("Prioriza generar Órdenes de Compra urgentes para: " + joined(urgent, ", ") + ".");
  panel.recommendations.push_back(
      "Establece un umbral de reorden automático en tu proveedor para evitar perder ventas.");
  panel.questions = {"¿Se han realizado conteos físicos aleatorios este mes para validar el stock registrado vs. real?",
                     "¿Hay productos con Stock 0 que ya fueron descontinuados y deberían desactivarse?"};
  return panel;
}

// ---- stock adjustment --------------------------------------------------------------------------

std::span<const AdjustmentReason> adjustmentReasons() {
  // Static storage keeps the array alive for the span returned.
  static constexpr std::array<AdjustmentReason, 5> kReasons{{
      {"AJUSTE DE INVENTARIO", "Ajuste de Inventario (Sobrantes/Faltantes)"},
      {"ERROR EN REGISTRO", "Corrección por Error en Registro"},
      {"PRODUCTO DAÑADO", "Baja por Producto Dañado/Vencido"},
      {"CONSUMO INTERNO", "Consumo Interno"},
      {"OTRO", "Otro Motivo"},
  }};
  return kReasons;
}

std::expected<Decimal, std::string> adjustmentQuantity(std::string_view text) {
  auto value = Decimal::parse(trimmed(text));
  // Zero, negative and unparsable input all get the same message.
  if (!value || *value <= Decimal()) return std::unexpected(std::string("Ingrese una cantidad válida"));
  return *value;
}

// ---- categories --------------------------------------------------------------------------------

json categoriesMatching(const json& categories, std::string_view query) {
  json out = json::array();
  if (!categories.is_array()) return out;
  // Both sides are folded the same way, and an empty query returns every category.
  auto needle = foldForSearch(trimmed(query));
  for (const auto& c : categories)
    if (needle.empty() || foldForSearch(textOf(c, "title")).find(needle) != std::string::npos) out.push_back(c);
  return out;
}

}  // namespace qm::catalog
