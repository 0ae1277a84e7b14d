#pragma once
// The sale being built at the point of sale, without I/O: its lines and the rules that add
// products, change quantities, prices and discounts, the document type a chosen customer
// implies, and the lines as computeSale takes them. The screen keeps it per window as JSON.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/sales/sale_math.hpp"
#include "client/shared/currency.hpp"
#include "client/shared/money.hpp"

namespace qm::sales {

// One product of the cart (one line per product id, in order of first addition).
struct PosLine {
  std::string pid;
  std::string name;          // the catalogue name, " - " and the brand when there is one
  std::string originalName;  // set once the cashier renames the line
  std::string code;          // product_code
  std::string barcode;
  std::string unit;       // unit_code, else unit
  std::string sunatCode;  // codsunat, else codigosunat: the item's SUNAT product code
  std::string warehouse;  // where the catalogue counts its stock; the item is taken from there
  bool service = false;
  bool unsavedService = false;  // a direct service never saved to the catalogue (sent as product 0)
  Decimal stock;                // at the branch when added
  Decimal quantity;
  Decimal normalPrice;
  std::optional<Decimal> customPrice;
  Decimal discount;
  std::optional<Decimal> cost;
  Decimal taxRate;
  std::string affectation;
  std::optional<bool> taxIncluded;
  std::vector<Decimal> prices;  // the distinct positive list prices, normal first ("Elegir precio de la lista")

  Decimal unitPrice() const { return customPrice.value_or(normalPrice); }
};

struct Cart {
  std::vector<PosLine> lines;

  const PosLine* find(std::string_view pid) const;
  PosLine* find(std::string_view pid);
  // The quantity of a product already in the cart (0 when absent).
  Decimal quantityOf(std::string_view pid) const;
  bool empty() const { return lines.empty(); }
};

// A product snapshot as the catalog lists it (`pid`, `product_name`, `marca`, `tipo`, `qty`,
// `product_price` or `price`, `fproduct_price`, `taxrate` or `product_tax`, `idtipoafectacion`,
// `tax_inc`, `codsunat` or `codigosunat`, `warehouse`...) as a new line of quantity 0.
PosLine lineFromProduct(const nlohmann::json& product);

// A quantity as the refusals show it: an integer without decimals, else up to 3 ("0.5").
std::string quantityText(Decimal quantity);

// Adds one press of a product: a good without stock is refused; the increment is 1, or the
// stock when it is below 1; a good may not go past its stock by more than 0.0001. An existing
// line grows, a new one starts at the increment with the normal price and no discount; a
// chosen price (from the price chooser) that differs from the normal one becomes its
// customPrice.
std::expected<void, std::string> addProduct(Cart& cart, const nlohmann::json& product,
                                            std::optional<Decimal> chosenPrice = std::nullopt);

// The product with its prices (normal, alternatives, cost) in the sale currency and
// `product_currency` set to it; the product's currency defaults to `fallback` (the session's).
// A missing rate: "No hay tipo de cambio disponible para convertir " + from + " a " + to.
std::expected<nlohmann::json, std::string> productInCurrency(const nlohmann::json& product, Currency to,
                                                             Currency fallback, const ExchangeRates& rates);
// Every line's prices, cost and discount converted; false (and the cart untouched) when a rate
// is missing.
bool convertCart(Cart& cart, Currency from, Currency to, const ExchangeRates& rates);
// The line's name for this sale; empty returns to the catalogue's.
void renameLine(Cart& cart, std::string_view pid, std::string_view typed);

// The − and + buttons: the new quantity is rounded to 3 decimals; 0 or less removes the line.
std::expected<void, std::string> changeQuantity(Cart& cart, std::string_view pid, Decimal delta);
// A number typed in a line's field and left: empty is nothing (the field's own meaning), a
// number of 0 or more is taken; letters, a lone sign or a negative number are refused with
// `refusal`, so the line keeps its value and the cashier learns why instead of losing the line.
std::expected<std::optional<Decimal>, std::string> readTyped(std::string_view typed, std::string_view refusal);
inline constexpr std::string_view kBadQuantity = "Cantidad no válida: escribe un número mayor que cero.";
inline constexpr std::string_view kBadPrice = "Precio no válido: escribe un número igual o mayor que cero.";
inline constexpr std::string_view kBadDiscount = "Descuento no válido: escribe un número igual o mayor que cero.";

// A quantity typed and left: empty or 0 removes the line; anything unreadable is refused.
std::expected<void, std::string> setQuantity(Cart& cart, std::string_view pid, std::string_view typed);
// A typed unit price; empty returns to the normal price.
std::expected<void, std::string> setPrice(Cart& cart, std::string_view pid, std::string_view typed);
// A typed line discount; empty is no discount.
std::expected<void, std::string> setDiscount(Cart& cart, std::string_view pid, std::string_view typed);
void removeLine(Cart& cart, std::string_view pid);

// The lines as the sale computation takes them.
std::vector<CartLine> saleLines(const Cart& cart);

nlohmann::json toJson(const Cart& cart);
// Unreadable text gives an empty cart.
Cart cartFromJson(const nlohmann::json& stored);

// The customer of the sale.
struct SaleCustomer {
  std::string id;
  std::string name;
  std::string numdoc;
  std::string idtipodoc = "1";
  std::string address;
};
nlohmann::json toJson(const SaleCustomer& customer);
SaleCustomer customerFromJson(const nlohmann::json& stored);

// A RUC holder: type "6" or "06", or exactly 11 digits in its number.
bool isRucHolder(std::string_view idtipodoc, std::string_view numdoc);
// A customer is chosen: a RUC holder gets type "6" and the document becomes a factura; anyone
// else keeps its type (else "1") and the document becomes a boleta, also from a nota de venta.
// Then the number decides over the stored type: 11 digits are a RUC ("6", factura), 8 digits a
// DNI ("1", boleta). A quote stays a quote.
void selectCustomer(SaleCustomer& customer, std::string& docType);
// Boleta for a RUC holder is refused with the message; nothing else is.
std::expected<void, std::string> checkDocType(const SaleCustomer& customer, std::string_view docType);

}  // namespace qm::sales
