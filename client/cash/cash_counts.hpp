#pragma once
// A session's amounts and what the count at closing makes of them: the totals per payment form,
// the difference and its verdicts, and the bill and coin counter.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "client/shared/money.hpp"

namespace qm::cash {

using Json = nlohmann::json;

// --- Sessions and their totals -------------------------------------------------------------------

struct SessionAmounts {
  Decimal inicash, inicard, inibank, inicheque;
  Decimal cash, card, bank, cheque, yape, plin;
  Decimal change;  // r_change: handed back in cash
};
// Amounts sent as text or number; anything else is 0.
SessionAmounts sessionAmounts(const Json& session);

// Amounts per payment form (what the drawer should hold, or what was counted).
struct FormAmounts {
  Decimal cash, card, yape, plin, bank, cheque;
  Decimal total() const { return cash + card + yape + plin + bank + cheque; }
};
// cash = inicash + cash − r_change; cards = inicard + card; Yape; Plin; banks = inibank + bank;
// cheques = inicheque + cheque.
FormAmounts theoreticalByForm(const SessionAmounts& s);
Decimal theoreticalTotal(const SessionAmounts& s);

// --- The closing count ----------------------------------------------------------------------------

enum class Verdict { Perfect, Surplus, Shortage };
// Counted minus theoretical: above 0 a surplus, below a shortage; only exactly 0 is perfect.
Decimal differenceOf(const FormAmounts& counted, Decimal theoretical);
Verdict verdictOf(Decimal difference);
// "S/ +5.00" ("+" from 0 up), "S/ -5.00".
std::string signedMoney(Decimal amount, std::string_view currency);
// As the user types: "✅ Cuadre perfecto", "↑ Sobrante en caja", "↓ Faltante en caja".
std::string liveVerdict(Decimal difference);
// On the result card: "✅ Cuadre Perfecto — Sin diferencias", "📈 Sobrante de S/ 5.00",
// "📉 Faltante de S/ 5.00" (the shortage as an absolute amount).
std::string resultVerdict(Decimal difference, std::string_view currency);

// --- Bill and coin counter ------------------------------------------------------------------------

struct Denomination {
  std::string_view key;  // the value as the breakdown names it: "200", "5", "0.50"
  std::int64_t cents;
  std::string_view label;
  bool bill;
};
inline constexpr std::array<Denomination, 11> kDenominations{{
    {"200", 20000, "S/ 200", true},
    {"100", 10000, "S/ 100", true},
    {"50", 5000, "S/ 50", true},
    {"20", 2000, "S/ 20", true},
    {"10", 1000, "S/ 10", true},
    {"5", 500, "S/ 5.00", false},
    {"2", 200, "S/ 2.00", false},
    {"1", 100, "S/ 1.00", false},
    {"0.50", 50, "50 céntimos", false},
    {"0.20", 20, "20 céntimos", false},
    {"0.10", 10, "10 céntimos", false},
}};

// A typed count: a whole number from 0 up; anything else (2.5, -1, "x", empty) counts as 0.
std::int64_t wholeCount(std::string_view text);
// A typed amount: not a number, or below 0, is 0; rounded to cents.
Decimal typedAmount(std::string_view text);

struct BillCount {
  std::array<std::int64_t, kDenominations.size()> counts{};
  Decimal total() const;
  // What `arqueo_detalle` carries: {"bills":{"200":n,...},"coins":{"5":n,...,"0.50":n,...}}.
  std::string breakdownJson() const;
};

// The cash amount of a form: the counter's total while it is on, else the typed amount, which
// the form keeps while the counter is on so that turning it off brings the typed value back.
Decimal cashAmount(std::string_view typed, const std::optional<BillCount>& counter);

}  // namespace qm::cash
