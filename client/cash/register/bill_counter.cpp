/*
 * Builds the view models for the bill and coin counter box and its running sum, and serves the two
 * endpoints that switch the box on or off and total it. Each request names a kind, which picks one
 * of three fixed setups; an unknown kind gets an empty response. counterBox writes one input per
 * denomination, named "cnt_<key>", and splits the inputs into bills and coins. countOf reads those
 * same names back, so formCounter and formCash see exactly what the box rendered.
 */
#include "client/cash/register/bill_counter.hpp"

#include <array>

#include "client/cash/cash_views.hpp"

namespace qm::cash {

using nlohmann::json;

namespace {

constexpr const char* kBox = "cash/register/bill_counter";
constexpr const char* kSum = "cash/register/bill_counter_sum";
constexpr const char* kToggled = "qm:cash-counter-toggled";
constexpr std::string_view kOnLabel = "✓ Usando Contador";

// The order is relied on: openingCounter returns index 0 and closingCounter index 1. Only "cierre"
// sends the breakdown and adds into no running total.
constexpr std::array<CounterSetup, 3> kSetups{{
    {"apertura", "caja-open", "cash", "Efectivo Inicial", "🪙 Contar billetes/monedas", "#caja-open-total", false},
    {"cierre", "caja-close", "real_cash", "💵 Efectivo Real", "🪙 Usar Contador de Billetes", "", true},
    {"insignia", "cash-open", "cash", "Efectivo", "🪙 Contar billetes/monedas", "#cash-open-total", false},
}};

// Ids come from the prefix, so "caja-close" gives "caja-close-counter-sum" and
// "caja-close-counter-total". "value" is the bare total with two decimals, for the form field.
// "total" is the formatted money text. "breakdown" is null unless the setup asks for it.
json sumModel(const CounterSetup& setup, const BillCount& count, std::string_view currency) {
  return {{"sumId", std::string(setup.prefix) + "-counter-sum"},
          {"totalId", std::string(setup.prefix) + "-counter-total"},
          {"field", setup.field},
          {"total", money(count.total(), currency)},
          {"value", count.total().toString(2)},
          {"sumInto", optional(setup.sumInto)},
          {"breakdown", setup.breakdown ? json(count.breakdownJson()) : json()}};
}

// Each count sits at the same index as its entry in kDenominations and is read through wholeCount
// from the "cnt_<key>" field.
BillCount countOf(const Ctx& ctx) {
  BillCount count;
  for (size_t i = 0; i < kDenominations.size(); ++i)
    count.counts[i] = wholeCount(param(ctx, "cnt_" + std::string(kDenominations[i].key)));
  return count;
}

}  // namespace

const CounterSetup& openingCounter() {
  return kSetups[0];
}

const CounterSetup& closingCounter() {
  return kSetups[1];
}

const CounterSetup* counterSetup(std::string_view kind) {
  for (const auto& setup : kSetups)
    if (setup.kind == kind) return &setup;
  return nullptr;
}

json counterBox(const CounterSetup& setup, bool on, std::string_view typed, const BillCount& count,
                std::string_view currency) {
  json bills = json::array(), coins = json::array();
  for (size_t i = 0; i < kDenominations.size(); ++i) {
    const auto& d = kDenominations[i];
    json row{{"label", d.label},
             {"name", "cnt_" + std::string(d.key)},
             {"id", domId(setup.prefix, "cnt", i)},
             {"value", count.counts[i] > 0 ? std::to_string(count.counts[i]) : std::string()}};
    (d.bill ? bills : coins).push_back(std::move(row));
  }
  return {{"kind", setup.kind},
          {"prefix", setup.prefix},
          {"boxId", std::string(setup.prefix) + "-cash-box"},
          {"inputId", std::string(setup.prefix) + "-cash"},
          {"field", setup.field},
          {"label", setup.label},
          {"on", on},
          {"toggleLabel", on ? kOnLabel : setup.offLabel},
          {"typed", typed.empty() ? std::string("0.00") : std::string(typed)},
          {"sumInto", optional(setup.sumInto)},
          {"bills", bills},
          {"coins", coins},
          {"sum", sumModel(setup, count, currency)}};
}

std::optional<BillCount> formCounter(const Ctx& ctx) {
  // Only the exact value "1" means the counter is on. Any other value, or none, gives nullopt, so
  // formCash falls back to the typed field.
  if (param(ctx, "contador") != "1") return std::nullopt;
  return countOf(ctx);
}

Decimal formCash(const Ctx& ctx, const CounterSetup& setup) {
  return cashAmount(param(ctx, std::string(setup.field)), formCounter(ctx));
}

void registerBillCounter(Engine& engine) {
  endpoint(engine, "POST", "/caja/contador", "", [](Ctx& ctx, const session::SessionContext& s) {
    const auto* setup = counterSetup(param(ctx, "kind"));
    if (!setup) return nothing();
    // wasOn is the state before the click. The box comes back flipped and with an empty BillCount,
    // so switching the counter on always starts every denomination at zero.
    bool wasOn = param(ctx, "contador") == "1";
    // Turning it off brings back what was typed before it was turned on.
    auto typed = wasOn ? param(ctx, std::string(setup->field) + "_escrito") : param(ctx, std::string(setup->field));
    auto res = ctx.fragment(kBox, counterBox(*setup, !wasOn, typed, BillCount{}, s.moneda));
    // The toggled event is raised only after the swapped box settles into the page.
    res.trigger(kToggled, true, http::EventTime::AfterSettle);
    return res;
  });
  endpoint(engine, "POST", "/caja/contador/suma", "", [](Ctx& ctx, const session::SessionContext& s) {
    const auto* setup = counterSetup(param(ctx, "kind"));
    if (!setup) return nothing();
    return ctx.fragment(kSum, sumModel(*setup, countOf(ctx), s.moneda));
  });
}

}  // namespace qm::cash
