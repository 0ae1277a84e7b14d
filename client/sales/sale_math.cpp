/*
 * Computes each cart line's IGV figures and the sale totals in two passes. The first pass fixes
 * every line's price, amount, affectation and gross, and sums the raw and line-discounted amounts
 * in thousandths. The global discount is then capped at the gross total and split into per-line
 * shares. The second pass turns each line's amount and share into base, IGV and total, and files
 * the base under its affectation's total. The conversion helpers rescale amounts through
 * soles-per-unit rates.
 */
#include "client/sales/sale_math.hpp"

#include <algorithm>
#include <cstddef>

namespace qm::sales {
namespace {

// 1000 moves amounts to thousandths, 100 turns a percent into a fraction, and the open interval
// between 1 and 2 marks a stored multiplier in percentRate.
const Decimal kOne = Decimal::fromUnits(1);
const Decimal kTwo = Decimal::fromUnits(2);
const Decimal kHundred = Decimal::fromUnits(100);
const Decimal kThousand = Decimal::fromUnits(1000);

// Checks presence, not value, so a present 0 custom price wins over a non-zero product price; with
// none present the default Decimal is returned.
Decimal unitPrice(const CartLine& line) {
  if (line.customPrice) return *line.customPrice;
  if (line.productPrice) return *line.productPrice;
  if (line.price) return *line.price;
  return {};
}

// price × quantity in thousandths of the currency. A 6-decimal price times a 3-decimal quantity
// can carry 9 decimals, past Decimal's resolution; scaled by 1000 it is exact, and the cents are
// then rounded once by fromThousandths.
Decimal thousandths(Decimal price, Decimal quantity) {
  return price * (quantity * kThousand);
}

// Divides by 1000 and rounds to cents in one mulDiv, e.g. 10075 thousandths become 10.08, the half
// cent going up.
Decimal fromThousandths(Decimal amount) {
  return mulDiv(amount, kOne, kThousand, 2);
}

// A code the product carries is kept as written, even one outside the taxed range; only an empty
// code falls back, so the company rate never makes a codeless line taxed.
std::string affectationOf(const CartLine& line, Decimal productRate) {
  if (!line.affectationCode.empty()) return line.affectationCode;
  return productRate > Decimal() ? "10" : "20";
}

// Steps that need only the line itself: price, amount, code, rate, mode and gross.
LineFigures lineBeforeDiscount(const CartLine& line, Decimal quantity, Decimal companyRate, bool companyInclusive) {
  LineFigures f;
  f.price = unitPrice(line);
  // The line discount is scaled too, so it is subtracted before the single rounding: 118.00 × 1 −
  // 11.80 is 106200 thousandths, 106.20.
  Decimal net = thousandths(f.price, quantity) - line.discount * kThousand;
  f.lineAmount = std::max(Decimal(), fromThousandths(net));

  Decimal productRate = percentRate(line.taxRate);
  f.code = affectationOf(line, productRate);
  f.taxed = isTaxedAffectation(f.code);
  // Untaxed codes get rate 0 whatever the product says; taxed codes use the product's own positive
  // rate, else the company's.
  f.rate = !f.taxed ? Decimal() : productRate > Decimal() ? productRate : companyRate;
  f.inclusive = line.taxIncluded.value_or(companyInclusive);
  // For a net price the IGV is added on top (100.00 at 18% gives 118.00); inclusive and untaxed
  // lines already carry it.
  f.gross = f.taxed && !f.inclusive ? f.lineAmount + mulDiv(f.lineAmount, f.rate, kHundred, 2) : f.lineAmount;
  return f;
}

// Shares proportional to gross over the lines with gross above 0; see computeSale's contract.
void spreadDiscount(std::vector<LineFigures>& lines, Decimal discount, Decimal grossTotal) {
  // Lines at 0 gross are never takers and keep share 0; with no taker nothing is assigned.
  std::vector<std::size_t> takers;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].gross > Decimal()) takers.push_back(i);
  if (takers.empty()) return;

  Decimal left = discount;
  // Every taker but the last gets its rounded proportional share, clamped to its gross and to what
  // is left, so early round-ups cannot overspend; 10.00 over three grosses of 30.00 gives 3.33 and
  // 3.33.
  for (std::size_t k = 0; k + 1 < takers.size(); ++k) {
    LineFigures& f = lines[takers[k]];
    Decimal share = mulDiv(discount, f.gross, grossTotal, 2);
    f.share = std::max(Decimal(), std::min({share, f.gross, left}));
    left -= f.share;
  }
  // The last taker gets the remainder, 3.34 in that example, unless its gross is smaller.
  LineFigures& last = lines[takers.back()];
  last.share = std::max(Decimal(), std::min(left, last.gross));
  left -= last.share;
  if (left <= Decimal()) return;

  // The last line's gross was too small for the rest.
  std::stable_sort(takers.begin(), takers.end(),
                   [&](std::size_t a, std::size_t b) { return lines[a].gross > lines[b].gross; });
  // Grosses 0.02, 0.02, 1.00, 0.01 with 0.74 off give 0.01, 0.01, 0.70, then the last takes 0.01
  // of the 0.02 left; the 1.00 line, largest first, absorbs the other 0.01 and ends at 0.71.
  for (std::size_t i : takers) {
    Decimal take = std::min(lines[i].gross - lines[i].share, left);
    lines[i].share += take;
    left -= take;
    if (left <= Decimal()) break;
  }
}

void finishLine(LineFigures& f, Decimal quantity) {
  Decimal hundredPlusRate = kHundred + f.rate;
  // An inclusive 118.00 at 18% gives unit value 100.000000; otherwise the price itself is kept at
  // 6 decimals.
  f.unitValue = f.taxed && f.inclusive ? mulDiv(f.price, kHundred, hundredPlusRate, 6) : r6(f.price);
  // montoBase ignores both discounts; descuentoBase later measures the gap.
  f.montoBase = mulDiv(f.unitValue, quantity, kOne, 2);
  if (f.taxed && f.inclusive) {
    // IGV is taken as the difference, so base + IGV equals the total exactly.
    f.lineTotal = f.lineAmount - f.share;
    f.base = mulDiv(f.lineTotal, kHundred, hundredPlusRate, 2);
    f.igv = f.lineTotal - f.base;
  } else if (f.taxed) {
    // lineAmount − share / (1 + rate/100), over one denominator so it rounds once.
    Decimal numerator = f.lineAmount * hundredPlusRate - f.share * kHundred;
    // Amount 100.00, share 11.80, rate 18: (11800 − 1180) / 118 = 90.00, IGV 16.20, total 106.20.
    f.base = std::max(Decimal(), mulDiv(numerator, kOne, hundredPlusRate, 2));
    f.igv = mulDiv(f.base, f.rate, kHundred, 2);
    f.lineTotal = f.base + f.igv;
  } else {
    f.lineTotal = f.lineAmount - f.share;
    f.base = f.lineTotal;
    f.igv = Decimal();
  }
  // Rounding can put the base above montoBase (1.52 against 1.51 in the tests), hence the clamp at
  // 0.
  f.descuentoBase = std::max(Decimal(), f.montoBase - f.base);
}

}  // namespace

// Strict bounds: 1 and 2 stay 1% and 2%, while 1.18 gives 0.18 × 100 = 18.
Decimal percentRate(Decimal stored) {
  if (stored > kOne && stored < kTwo) return (stored - kOne) * kHundred;
  return stored;
}

// "1", "100" and "18" all fail, by length or by the second digit.
bool isTaxedAffectation(std::string_view code) {
  return code.size() == 2 && code[0] == '1' && code[1] >= '0' && code[1] <= '7';
}

std::optional<bool> taxIncludedFrom(std::string_view text) {
  if (text == "1") return true;
  if (text == "0") return false;
  return std::nullopt;
}

SaleFigures computeSale(std::span<const CartLine> lines, const GlobalDiscount& discount, Decimal companyIgvRate,
                        bool companyPricesInclusive) {
  // Read once here, so a company rate of 1.18 and one of 18 behave alike.
  Decimal companyRate = percentRate(companyIgvRate);
  SaleFigures out;
  out.lines.reserve(lines.size());
  std::vector<Decimal> quantities;
  quantities.reserve(lines.size());

  Decimal subtotal;           // in thousandths
  Decimal afterLineDiscount;  // in thousandths
  Decimal grossTotal;
  for (const CartLine& line : lines) {
    Decimal quantity = r3(line.quantity);
    Decimal amount = thousandths(unitPrice(line), quantity);
    subtotal += amount;
    // Each line is clamped before summing, so an over-discounted line adds 0 instead of lowering
    // the others.
    afterLineDiscount += std::max(Decimal(), amount - line.discount * kThousand);
    out.lines.push_back(lineBeforeDiscount(line, quantity, companyRate, companyPricesInclusive));
    grossTotal += out.lines.back().gross;
    quantities.push_back(quantity);
  }

  // A percent is of the gross total (10% of 70.00 is 7.00); the cap below makes a negative
  // discount take nothing and 150% take everything.
  Decimal wanted = discount.kind == GlobalDiscount::Kind::Percent ? mulDiv(grossTotal, discount.value, kHundred, 2)
                                                                  : r2(discount.value);
  spreadDiscount(out.lines, std::max(Decimal(), std::min(grossTotal, wanted)), grossTotal);

  SaleTotals& t = out.totals;
  Decimal lineTotals;
  for (std::size_t i = 0; i < out.lines.size(); ++i) {
    LineFigures& f = out.lines[i];
    // finishLine needs the share, so it runs only after spreadDiscount has seen every gross.
    finishLine(f, quantities[i]);
    if (f.taxed) {
      t.opGravadas += f.base;
      t.igv += f.igv;
    } else if (f.code == "20") {
      t.opExoneradas += f.base;
    } else if (f.code == "30") {
      t.opInafectas += f.base;
    } else if (f.code == "40") {
      t.opExportacion += f.base;
    }
    t.discountApplied += f.share;
    lineTotals += f.lineTotal;
  }
  // Rounded once from the summed thousandths, not summed from rounded lines.
  t.subtotal = fromThousandths(subtotal);
  t.afterLineDiscount = fromThousandths(afterLineDiscount);
  t.total = std::max(Decimal(), lineTotals);
  return out;
}

std::optional<Decimal> convertAmount(Decimal amount, Currency from, Currency to, const ExchangeRates& rates) {
  if (from == to) return amount;
  auto rateOf = [&](Currency c) -> std::optional<Decimal> {
    // PEN is fixed at 1 before the map is read, so a PEN entry in the map has no effect.
    if (c == Currency::PEN) return kOne;
    auto it = rates.find(c);
    if (it == rates.end() || it->second <= Decimal()) return std::nullopt;
    return it->second;
  };
  auto fromRate = rateOf(from);
  auto toRate = rateOf(to);
  if (!fromRate || !toRate) return std::nullopt;
  // 10 USD to EUR at 3.75 and 4.05 is 37.50 / 4.05 = 9.259259.
  return mulDiv(amount, *fromRate, *toRate, 6);
}

std::optional<CartLine> convertLine(const CartLine& line, Currency from, Currency to, const ExchangeRates& rates) {
  // Every amount converts with the same two rates: one check decides for all of them.
  if (!convertAmount(Decimal(), from, to, rates)) return std::nullopt;
  // The dereference relies on the check above: the same two rates serve every amount.
  auto convert = [&](Decimal v) { return *convertAmount(v, from, to, rates); };
  auto convertOptional = [&](const std::optional<Decimal>& v) -> std::optional<Decimal> {
    if (!v) return std::nullopt;
    return convert(*v);
  };
  // Quantity, rate, codes and tax_inc are copied unchanged, and absent prices stay absent.
  CartLine out = line;
  out.customPrice = convertOptional(line.customPrice);
  out.productPrice = convertOptional(line.productPrice);
  out.price = convertOptional(line.price);
  out.cost = convertOptional(line.cost);
  out.discount = convert(line.discount);
  return out;
}

}  // namespace qm::sales
