#pragma once
// A sale's tax and total computation, without I/O: each cart line's base, IGV and total under
// its SUNAT affectation and price mode, the global discount spread over the lines, the sale's
// totals, and the conversion of prices between the sale currencies. The sale screen, payment
// and issuing, and quotes all compute through computeSale so their figures agree to the cent.
//
// Money is exact (Decimal): amounts round half-up to 2 decimals, unit values to 6, quantities
// to 3, each rounding decided once on the exact value.
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/shared/currency.hpp"
#include "client/shared/money.hpp"

namespace qm::sales {

// What the computation needs of a cart line. Amounts are in the sale currency.
struct CartLine {
  // The unit price is the first present of these (absent: 0). A present 0 is a price.
  std::optional<Decimal> customPrice;   // chosen for this sale
  std::optional<Decimal> productPrice;  // product_price, the normal price
  std::optional<Decimal> price;         // price, older records' normal price
  std::optional<Decimal> cost;          // fproduct_price; not in the totals, converted with the prices
  Decimal quantity;                     // read at 3 decimals
  Decimal discount;                     // line discount, an amount (not a rate)
  Decimal taxRate;                      // taxrate in percent as stored (1.18 means 18); 0 when none
  std::string affectationCode;          // idtipoafectacion; empty when the product has none
  std::optional<bool> taxIncluded;      // tax_inc; nullopt: the company price mode decides
};

struct GlobalDiscount {
  enum class Kind { Amount, Percent };
  Kind kind = Kind::Amount;
  Decimal value;  // an amount in the sale currency, or a percent of the lines' gross total
};

struct LineFigures {
  Decimal price;           // the unit price used
  Decimal lineAmount;      // price × quantity − line discount, at least 0
  Decimal gross;           // what the customer pays before the global discount (IGV added when net)
  Decimal share;           // this line's part of the global discount
  Decimal unitValue;       // unit price without IGV, 6 decimals
  Decimal montoBase;       // unit value × quantity
  Decimal base;            // taxable base after both discounts
  Decimal igv;             // 0 when untaxed
  Decimal lineTotal;       // base + IGV
  Decimal descuentoBase;   // montoBase − base, at least 0
  std::string code;        // the affectation code applied ("10" when none and rate above 0, else "20")
  bool taxed = false;      // code "10" to "17"
  bool inclusive = false;  // the price carries the IGV
  Decimal rate;            // IGV percent applied; 0 when untaxed
};

struct SaleTotals {
  Decimal opGravadas;         // bases of taxed lines
  Decimal igv;                // IGV of taxed lines
  Decimal opExoneradas;       // code "20"
  Decimal opInafectas;        // code "30"
  Decimal opExportacion;      // code "40"
  Decimal subtotal;           // Σ price × quantity, before any discount
  Decimal afterLineDiscount;  // Σ max(0, price × quantity − line discount)
  Decimal discountApplied;    // the global discount actually taken (= Σ shares)
  Decimal total;              // Σ line totals, at least 0
  Decimal icbper;             // plastic bag tax: always 0
};

struct SaleFigures {
  std::vector<LineFigures> lines;  // in cart order
  SaleTotals totals;
};

// The figures of a cart. companyIgvRate is in percent (1.18 read as 18) and applies to taxed
// lines whose product has no rate above 0; companyPricesInclusive is the company IGV mode
// "inclusive", used by lines without tax_inc.
//
// The global discount (a percent is of the gross total; capped at that total, never below 0)
// is spread over the lines with gross above 0 in proportion to their gross; the last such line
// takes the rest. No share exceeds its line's gross nor what is left of the discount, and what
// the last line cannot take goes to the earlier lines, largest gross first, so the shares always
// add up to the discount applied.
SaleFigures computeSale(std::span<const CartLine> lines, const GlobalDiscount& discount, Decimal companyIgvRate,
                        bool companyPricesInclusive);

// A stored rate as a percent: a multiplier between 1 and 2 (1.18) becomes its percent (18);
// anything else is already a percent.
Decimal percentRate(Decimal stored);

// SUNAT catalogue 07 codes "10" to "17".
bool isTaxedAffectation(std::string_view code);

// tax_inc as written ("1" true, "0" false); anything else, empty included, gives nullopt.
std::optional<bool> taxIncludedFrom(std::string_view text);

// Rates in soles per unit of each currency (the service's selling rate). PEN is always 1,
// whatever the map says.
using ExchangeRates = std::map<Currency, Decimal>;

// amount × rate(from) / rate(to), kept at 6 decimals and not rounded to cents. Equal currencies
// give the amount unchanged; a missing or non-positive rate gives nullopt.
std::optional<Decimal> convertAmount(Decimal amount, Currency from, Currency to, const ExchangeRates& rates);

// The line with its prices, cost and line discount converted; nullopt when a rate is missing,
// and then the caller keeps the whole cart as it was. A global discount given as an amount is
// converted with convertAmount; a percent stays.
std::optional<CartLine> convertLine(const CartLine& line, Currency from, Currency to, const ExchangeRates& rates);

}  // namespace qm::sales
