/*
 * Builds the miscellaneous screen's figures, a rule-based diagnosis and an analysis prompt from
 * cash movement rows, and makes and checks transaction idempotency keys. Income and expense come
 * from flowSums, and expenseCategories groups the non-income rows by category; diagnose and
 * analysisPrompt both build on these two. All money is Decimal and printed with the soles helper.
 */
#include "client/cash/cash_misc.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <regex>

#include "client/cash/cash_audit.hpp"
#include "client/cash/cash_movements.hpp"
#include "client/shared/json_fields.hpp"
#include "client/shared/text.hpp"

namespace qm::cash {

namespace {

// The "S/ " prefix is fixed here; every amount in the diagnosis and prompt text goes through it.
std::string soles(Decimal amount) {
  return "S/ " + formatAmount(amount);
}

}  // namespace

// Reuses flowSums, so income and expense follow the same row rules as the audit sums.
MiscFigures miscFigures(const std::vector<Json>& movements) {
  auto sums = flowSums(movements);
  return {sums.income, sums.expense};
}

// Category is the first of cat, category, categoria, trimmed; rows without one fall under "Otros".
// The output keeps first-seen order, which the prompt prints and which decides ties in diagnose.
std::vector<CategorySum> expenseCategories(const std::vector<Json>& movements) {
  std::vector<CategorySum> out;
  for (const auto& m : movements) {
    if (isIncome(m)) continue;
    auto name = trimmed(firstText(m, {"cat", "category", "categoria"}));
    if (name.empty()) name = "Otros";
    auto it = std::find_if(out.begin(), out.end(), [&](const CategorySum& c) { return c.name == name; });
    if (it == out.end()) it = out.insert(out.end(), CategorySum{name, Decimal{}});
    // Only the debit column is summed per category.
    it->sum += decimalOrZero(m, "debit");
  }
  return out;
}

Diagnosis diagnose(const std::vector<Json>& movements) {
  Diagnosis d;
  // With no rows only the registration advice and one question are returned; observations stay
  // empty.
  if (movements.empty()) {
    d.recommendations.emplace_back(
        "No hay movimientos registrados en este rango de fechas. Registra tus ingresos y gastos diarios para obtener "
        "un análisis de salud financiera.");
    d.questions.emplace_back("¿Tuviste gastos operativos o pago de servicios que aún no has registrado?");
    return d;
  }
  auto figures = miscFigures(movements);
  auto income = figures.income, expense = figures.expense, net = figures.net();
  // The deficit alert needs positive income; with zero income and some expense, net is not
  // positive, so neither message is added.
  if (expense > income && income > Decimal{}) {
    d.observations.push_back("Alerta de déficit: Tus gastos (" + soles(expense) + ") superan tus ingresos (" +
                             soles(income) + ") por " + soles(net.abs()) + ".");
    d.recommendations.emplace_back(
        "Prioriza recortar gastos no esenciales como transporte secundario o compras extraordinarias.");
  } else if (net > Decimal{}) {
    d.observations.push_back("Buen margen operacional: Estás generando un superávit neto de " + soles(net) +
                             " en el periodo.");
    d.recommendations.emplace_back("Considera destinar un 20% del margen libre a un fondo de reserva de caja chica.");
  }

  auto categories = expenseCategories(movements);
  if (!categories.empty()) {
    auto dominant = categories.front();
    // Strictly greater, so among equal sums the category seen first stays dominant.
    for (const auto& c : categories)
      if (c.sum > dominant.sum) dominant = c;
    // Dividing by 1 when expense is zero keeps the division defined.
    auto base = expense.isZero() ? Decimal::fromUnits(1) : expense;
    // Share as a percentage: 112.50 × 100 / 150 = 75, printed with one decimal as "75.0".
    auto share = dominant.sum * Decimal::fromUnits(100) / base;
    d.observations.push_back("Categoría dominante de gasto: \"" + dominant.name + "\" representa el " +
                             share.toString(1) + "% del total gastado (" + soles(dominant.sum) + ").");
    // Strictly above 40, so a share of exactly 40.0 brings no warning.
    if (share > Decimal::fromUnits(40))
      d.recommendations.push_back("El rubro \"" + dominant.name +
                                  "\" consume más del 40% de tus salidas. Revisa si hay sobrecostos o tarifarios "
                                  "negociables.");
  }

  // Counts expense rows whose trimmed, lower-cased note is empty or contains "sin nota"; income
  // rows never count.
  auto unnoted = std::count_if(movements.begin(), movements.end(), [](const Json& m) {
    auto note = lowerText(trimmed(textOf(m, "note")));
    return !isIncome(m) && (note.empty() || note.find("sin nota") != std::string::npos);
  });
  if (unnoted > 0) {
    d.questions.push_back("¿A qué corresponden los " + std::to_string(unnoted) +
                          " movimiento(s) registrados sin descripción o detalle?");
    d.recommendations.emplace_back(
        "Exige a tu equipo detallar el concepto en cada registro para evitar discrepancias al cierre de caja.");
  }
  // The two fixed questions always come last, so the question count is 2, or 3 with unnoted rows.
  d.questions.emplace_back(
      "¿Los comprobantes de servicios (Luz/Agua/Internet) fueron sustentados con factura para crédito fiscal?");
  d.questions.emplace_back("¿Tienes caja chica rendida al día antes del próximo cierre de turno?");
  return d;
}

std::string analysisPrompt(std::string_view from, std::string_view to, const std::vector<Json>& movements) {
  auto figures = miscFigures(movements);
  std::string categories;
  for (const auto& c : expenseCategories(movements))
    categories += (categories.empty() ? "" : ", ") + c.name + ": " + soles(c.sum);
  return fmt::format(
      "Hola Brevik AI, realiza un análisis financiero completo de mis movimientos de caja en el período {} al {}. "
      "Ingresos: {}. Gastos: {}. Balance neto: {}. Gastos por categoría: {}.",
      from, to, soles(figures.income), soles(figures.expense), soles(figures.net()),
      categories.empty() ? "Ninguno" : categories);
}

// --- Idempotency and sessions ---------------------------------------------------------------------

std::string idempotencyKey(std::int64_t epochMs, int random) {
  // Inputs are not checked; (1716200000123, 4821) gives "qm_tx_1716200000123_4821".
  return fmt::format("qm_tx_{}_{}", epochMs, random);
}

std::string freshIdempotencyKey() {
  // Seeded once per thread from random_device; thread_local keeps threads from sharing one engine.
  static thread_local std::mt19937 engine{std::random_device{}()};
  // 1000 to 9999 inclusive, so the number always has four digits and no leading zero, as
  // isIdempotencyKey requires.
  std::uniform_int_distribution<int> pick(1000, 9999);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  return idempotencyKey(static_cast<std::int64_t>(ms.count()), pick(engine));
}

bool isIdempotencyKey(std::string_view text) {
  // regex_match must cover the whole text, so anything appended fails; the time may have 1 to 19
  // digits, enough for any non-negative 64-bit value.
  static const std::regex key("qm_tx_[0-9]{1,19}_[1-9][0-9]{3}");
  return std::regex_match(text.begin(), text.end(), key);
}

std::string miscSessionId(std::string_view date, std::string_view today, std::string_view openSessionId) {
  // Only date is trimmed; the comparison with today is exact text, so the same day written in
  // another format gets "0".
  auto d = trimmed(date);
  if (d.empty() || d == today) return std::string(openSessionId);
  return "0";
}

}  // namespace qm::cash
