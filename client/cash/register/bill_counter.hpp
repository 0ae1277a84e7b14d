#pragma once
// The bill and coin counter: the cash field of the opening form, of the closing dialog and of the
// header badge's opening dialog, which can be typed or counted by denomination. The box is one
// partial ("cash/register/bill_counter"); its endpoints switch it on and off and add up the count.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "client/cash/cash_counts.hpp"
#include "client/core/engine.hpp"

namespace qm::cash {

// What a counter serves: its ids, the form field it fills and its texts.
struct CounterSetup {
  std::string_view kind;    // "apertura", "cierre", "insignia"
  std::string_view prefix;  // ids: prefix-cash-box, prefix-cash, prefix-counter-sum...
  std::string_view field;   // the form field of the cash amount
  std::string_view label;
  std::string_view offLabel;  // the toggle while the amount is typed
  std::string_view sumInto;   // the running total the amount adds into ("" none)
  bool breakdown;             // the form sends the breakdown (arqueo_detalle)
};
const CounterSetup& openingCounter();
const CounterSetup& closingCounter();
const CounterSetup* counterSetup(std::string_view kind);

// The box's view model: the typed field while off, bills and coins while on (the typed value kept).
nlohmann::json counterBox(const CounterSetup& setup, bool on, std::string_view typed, const BillCount& count,
                          std::string_view currency);

// The counter of the request's form while it is on ("contador" = "1"): counts from "cnt_<key>".
std::optional<BillCount> formCounter(const Ctx& ctx);
// The form's cash amount: the counter's total while it is on, else the typed field.
Decimal formCash(const Ctx& ctx, const CounterSetup& setup);

// POST /caja/contador (switch on or off) and /caja/contador/suma (the count's total). Any
// signed-in user with a branch: the header badge opens a cash session from every screen.
void registerBillCounter(Engine& engine);

}  // namespace qm::cash
