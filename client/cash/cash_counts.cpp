/*
 * Reads a session's opening and collected amounts and totals them per payment form into what the
 * drawer should hold. It then compares a counted total against that and words the verdict, and it
 * parses what the user types into the bill and coin counter. sessionAmounts feeds
 * theoreticalByForm; its total subtracted from the counted total gives the difference that
 * verdictOf, liveVerdict and resultVerdict classify. Amounts are Decimal, so cents add up exactly.
 */
#include "client/cash/cash_counts.hpp"

#include "client/shared/json_fields.hpp"
#include "client/shared/text.hpp"

namespace qm::cash {

// --- Sessions -------------------------------------------------------------------------------------

SessionAmounts sessionAmounts(const Json& s) {
  SessionAmounts a;
  a.inicash = decimalOrZero(s, "inicash");
  a.inicard = decimalOrZero(s, "inicard");
  a.inibank = decimalOrZero(s, "inibank");
  a.inicheque = decimalOrZero(s, "inicheque");
  a.cash = decimalOrZero(s, "cash");
  a.card = decimalOrZero(s, "card");
  a.bank = decimalOrZero(s, "bank");
  a.cheque = decimalOrZero(s, "cheque");
  a.yape = decimalOrZero(s, "yape");
  a.plin = decimalOrZero(s, "plin");
  a.change = decimalOrZero(s, "r_change");
  return a;
}

FormAmounts theoreticalByForm(const SessionAmounts& s) {
  // Change handed back lowers only the cash form; for example, 100 + 250.50 − 20.50 gives 330.00.
  return {s.inicash + s.cash - s.change, s.inicard + s.card, s.yape, s.plin, s.inibank + s.bank,
          s.inicheque + s.cheque};
}

Decimal theoreticalTotal(const SessionAmounts& s) {
  return theoreticalByForm(s).total();
}

// --- Closing --------------------------------------------------------------------------------------

Decimal differenceOf(const FormAmounts& counted, Decimal theoretical) {
  return counted.total() - theoretical;
}

Verdict verdictOf(Decimal difference) {
  if (difference.isZero()) return Verdict::Perfect;
  // Only an exact zero is perfect; any cent either way picks Surplus or Shortage.
  return difference > Decimal{} ? Verdict::Surplus : Verdict::Shortage;
}

std::string signedMoney(Decimal amount, std::string_view currency) {
  std::string out = currency.empty() ? std::string() : std::string(currency) + " ";
  // Zero gets a "+" too. A negative amount gets no "+", and formatAmount supplies its minus, as in
  // "$ -0.01".
  if (amount >= Decimal{}) out += "+";
  return out + formatAmount(amount);
}

std::string liveVerdict(Decimal difference) {
  switch (verdictOf(difference)) {
    case Verdict::Perfect:
      return "✅ Cuadre perfecto";
    case Verdict::Surplus:
      return "↑ Sobrante en caja";
    case Verdict::Shortage:
      break;
  }
  // Shortage breaks out of the switch to this return.
  return "↓ Faltante en caja";
}

std::string resultVerdict(Decimal difference, std::string_view currency) {
  switch (verdictOf(difference)) {
    case Verdict::Perfect:
      return "✅ Cuadre Perfecto — Sin diferencias";
    case Verdict::Surplus:
      return "📈 Sobrante de " + formatMoney(difference, currency);
    case Verdict::Shortage:
      break;
  }
  // Shown as the absolute amount, so -10.25 reads "Faltante de S/ 10.25".
  return "📉 Faltante de " + formatMoney(difference.abs(), currency);
}

// --- Counter --------------------------------------------------------------------------------------

std::int64_t wholeCount(std::string_view text) {
  auto parsed = Decimal::parse(trimmed(text));
  // Rejects negatives and fractions: "2.5" rounds to 3, which differs, so it is 0, while "4.0"
  // equals its rounding and gives 4.
  if (!parsed || *parsed < Decimal{} || parsed->round(0) != *parsed) return 0;
  // The raw value divided by the scale is the whole part.
  auto whole = parsed->raw() / Decimal::kScale;
  // Counts above 999,999,999, such as "9999999999", become 0. This keeps each count times 20000
  // cents well within int64.
  return whole > 999'999'999 ? 0 : whole;
}

Decimal typedAmount(std::string_view text) {
  auto parsed = Decimal::parse(trimmed(text));
  if (!parsed || *parsed < Decimal{}) return Decimal{};
  // Rounded to two decimals by r2.
  return r2(*parsed);
}

Decimal BillCount::total() const {
  std::int64_t cents = 0;
  // Sums whole cents per denomination and converts once at the end.
  for (size_t i = 0; i < kDenominations.size(); ++i) cents += kDenominations[i].cents * counts[i];
  return Decimal::fromCents(cents);
}

std::string BillCount::breakdownJson() const {
  nlohmann::ordered_json bills = nlohmann::ordered_json::object(), coins = nlohmann::ordered_json::object();
  for (size_t i = 0; i < kDenominations.size(); ++i)
    (kDenominations[i].bill ? bills : coins)[std::string(kDenominations[i].key)] = counts[i];
  return nlohmann::ordered_json{{"bills", bills}, {"coins", coins}}.dump();
}

Decimal cashAmount(std::string_view typed, const std::optional<BillCount>& counter) {
  // A present counter wins even when its total is 0.
  return counter ? counter->total() : typedAmount(typed);
}

}  // namespace qm::cash
