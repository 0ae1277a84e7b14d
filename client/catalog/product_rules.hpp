#pragma once
// The catalog's rules, without I/O: the product record the editor and the quick form work on
// (its defaults, the kind and affectation switches, the price currency conversion), the list's
// stock badge, pager window and figures, the stock audit, and the stock adjustment checks.
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/shared/money.hpp"

namespace qm::catalog {

// What the company's tax defaults give a product.
struct TaxBasis {
  std::string affectation = "10";         // SUNAT catalogue 07 code
  Decimal rate = Decimal::fromUnits(18);  // IGV rate in percent
  std::string sunatCode;                  // default SUNAT product code ("" when none)
};

// The product record as the editor holds it: every value as text, as it travels.
struct ProductForm {
  std::string pid;                 // empty for a new product
  std::string name;                // product_name
  std::string kind = "P";          // tipo: "P" good, "S" service
  std::string brand;               // marca
  std::string category = "1";      // product_cat
  std::string code;                // product_code
  std::string barcode;             // barcode
  std::string codeType = "EAN13";  // code_type
  std::string unit = "NIU";        // unit
  std::string currency = "PEN";    // product_currency: "PEN" or "USD"
  std::string cost;                // fproduct_price
  std::string price;               // product_price
  std::string minPrice;            // preciomin
  std::string price2;              // precio_2
  std::string price3;              // precio_3
  std::string price4;              // precio_4
  std::string taxIncluded = "0";   // tax_inc: "1" or "0"
  std::string affectation = "10";  // idtipoafectacion
  std::string rate = "18";         // product_tax
  std::string sunatCode = "0101";  // codigosunat
  std::string stockType = "01";    // idtipoexistencia
  std::string alert = "1";         // alert
  std::string initialQty = "0";    // product_qty
  std::string weight;              // peso
  std::string warehouse = "1";     // product_warehouse
  std::string image;               // the stored picture's file name ("" none)

  bool isService() const { return kind == "S"; }
  bool editing() const { return !pid.empty(); }
};

// The record under the service's field names. `pid` only when editing; the initial stock and its
// warehouse only for goods; `image` (the stored file name) only when editing.
nlohmann::json productFields(const ProductForm& f);

// "PEN" or "USD" for any name of a currency ("S/", "US$", "dólar"...); anything else is PEN.
std::string catalogCurrency(std::string_view text);

// A new product: the company's affectation when it is 10, 20, 30 or 40 (else "10"), its rate for
// "10" (18 when it has none above 0) and "0" otherwise, its SUNAT code (else "0101"); the first
// category and warehouse loaded (else "1"); the session's currency.
ProductForm newProduct(const TaxBasis& tax, std::string_view sessionCurrency, std::string_view firstCategory,
                       std::string_view firstWarehouse);

// A listed product opened in the editor: each field takes the listed value, or when that is
// empty: category and warehouse "1", price "0", minimum the price (or "0"), cost "0", rate "18",
// stock "0", unit "NIU", kind "P", code type "EAN13", stock type "01", alert "1", affectation
// "10", SUNAT code the company's (or "0101"), tax_inc "0", currency the session's.
ProductForm openedProduct(const nlohmann::json& listed, const TaxBasis& tax, std::string_view sessionCurrency);

// The quick form's record from what its caller hands in. A product with `pid` opens as in the
// editor; other data (a purchase line) fill the name (`product_name`, else `desc`, else
// `descripcion`), the cost (`fproduct_price`, else `price`) and any record field they name, over
// a new product (whose affectation, rate and SUNAT code are the company's unless given).
ProductForm quickProduct(const nlohmann::json& initial, const TaxBasis& tax, std::string_view sessionCurrency,
                         std::string_view firstCategory, std::string_view firstWarehouse);

// To a service: stock type "00", unit "ZZ" and, unless `keepCodes`, no code nor barcode. Back
// to a good: "01" and "NIU"; the codes are not restored.
void switchKind(ProductForm& f, std::string_view kind, bool keepCodes = false);

// The rate an affectation change leaves: "0" for anything but "10"; for "10" the current rate,
// or the company's (18 when it has none above 0) when the current one is empty or "0".
std::string rateAfterAffectation(std::string_view affectation, std::string_view currentRate, Decimal companyRate);

// A number without trailing zeros: "18", "3.75", "0".
std::string plainNumber(Decimal value);

// ---- listed products ---------------------------------------------------------------------

struct StockBadge {
  std::string label;
  std::string tone;  // badge colour: "muted", "danger", "warning", "success"
};
// Services "Servicio"; stock ≤ 0 "Sin Stock"; ≤ 10 "Bajo"; otherwise "Stock".
StockBadge stockBadge(std::string_view kind, Decimal qty);

// A good (not a service) whose stock is 0 or less: what "FILTRAR STOCK 0" keeps.
bool outOfStock(const nlohmann::json& row);

// ---- the list's pager and figures ----------------------------------------------------------

inline constexpr int kCatalogPageSizes[] = {20, 50, 100};
// 20 unless 50 or 100 is asked.
int catalogPageSize(int requested);

struct PageWindow {
  int pages = 1;  // ceil(total / size), at least 1
  int page = 1;   // within [1, pages]
  int first = 1;  // the numbered buttons, at most five
  int last = 1;
};
// first = max(1, page − 2), last = min(pages, first + 4), then first = max(1, last − 4).
PageWindow pageWindow(long long total, int size, int page);

// The stock's value per currency code: the answer's `total_value_by_currency`, else its
// `total_value` under the session currency; nothing when it has neither.
std::vector<std::pair<std::string, Decimal>> valueByCurrency(const nlohmann::json& answer,
                                                             std::string_view sessionCurrency);
// Each currency's amount as money, joined by `separator`; 0 in the session currency when empty.
std::string valueText(const std::vector<std::pair<std::string, Decimal>>& values, std::string_view sessionCurrency,
                      std::string_view separator);

// The symbol of a product's currency ("S/" unless it says dollars or euros).
std::string currencySymbolOf(std::string_view currency);

// ---- the price currency change -----------------------------------------------------------

// Whether any of cost, price, minimum, price 2, 3 and 4 is above 0 (then a rate is needed).
bool hasPriceAboveZero(const ProductForm& f);
// The rate of the exchange-rate answer: the first finite value above 0 among `venta`,
// `sell_price`, `sale_price`, `buy_price`, `compra`, `price` of its `data`, else of the answer.
std::optional<Decimal> pickRate(const nlohmann::json& answer);
// One price to `toCurrency`: to USD divided by the rate, to PEN multiplied by it, written with 4
// decimals. Text that is not a number stays as it is.
std::string convertPrice(std::string_view text, Decimal rate, std::string_view toCurrency);
// The six prices converted and the currency set.
void convertPrices(ProductForm& f, std::string_view toCurrency, Decimal rate);
// "Precios convertidos a USD con T.C. 3.75".
std::string conversionNotice(std::string_view currency, Decimal rate);

// ---- stock audit ---------------------------------------------------------------------------

struct StockAudit {
  std::vector<std::string> outOfStock;                    // goods with stock ≤ 0
  std::vector<std::pair<std::string, Decimal>> critical;  // goods with 0 < stock ≤ 10
};
StockAudit auditStock(const nlohmann::json& rows);

// The question handed to the assistant.
std::string auditPrompt(long long total, const StockAudit& audit, const std::vector<std::string>& values);

struct AuditPanel {
  std::vector<std::string> alerts;           // "ALERTAS DE EXISTENCIAS"
  std::vector<std::string> recommendations;  // "RECOMENDACIONES DE REPOSICIÓN"
  std::vector<std::string> questions;        // "PREGUNTAS DE AUDITORÍA"
};
AuditPanel auditPanel(const StockAudit& audit);

// ---- stock adjustment ----------------------------------------------------------------------

struct AdjustmentReason {
  std::string_view value;  // what is sent
  std::string_view label;  // what is shown
};
std::span<const AdjustmentReason> adjustmentReasons();
// The quantity to adjust: a number above 0, else "Ingrese una cantidad válida".
std::expected<Decimal, std::string> adjustmentQuantity(std::string_view text);

// ---- categories ----------------------------------------------------------------------------

// The categories whose title holds `query`, ignoring case and accents (all when it is blank).
nlohmann::json categoriesMatching(const nlohmann::json& categories, std::string_view query);

}  // namespace qm::catalog
