#include "client/company/sales_plan/sales_plan_rules.hpp"

#include <algorithm>
#include <cstdlib>

#include "client/company/settings/settings_rules.hpp"
#include "client/shared/address.hpp"
#include "client/shared/json_fields.hpp"
#include "client/shared/text.hpp"

namespace qm::company {

using nlohmann::json;

namespace {

constexpr PeriodType kTypes[] = {
    {"mensual", "Mensual", 12}, {"trimestral", "Trimestral", 4}, {"semestral", "Semestral", 2}, {"anual", "Anual", 1}};

constexpr const char* kMonths[] = {"Enero", "Febrero", "Marzo",     "Abril",   "Mayo",      "Junio",
                                   "Julio", "Agosto",  "Setiembre", "Octubre", "Noviembre", "Diciembre"};
constexpr const char* kQuarters[] = {"Q1 (Ene - Mar)", "Q2 (Abr - Jun)", "Q3 (Jul - Sep)", "Q4 (Oct - Dic)"};
constexpr const char* kSemesters[] = {"S1 (Ene - Jun)", "S2 (Jul - Dic)"};

int intOf(const json& obj, const char* key, int fallback) {
  return static_cast<int>(integerOf(obj, key).value_or(fallback));
}

// An amount the service sent, for an input: "0.00" and absent read as empty.
std::string typedAmount(const json& obj, const char* key) {
  auto value = decimalOrZero(obj, key);
  return value > Decimal() ? r2(value).toString(2) : std::string();
}

json idValue(const std::string& id) {
  if (!id.empty() && id.find_first_not_of("0123456789") == std::string::npos)
    return std::strtoll(id.c_str(), nullptr, 10);
  return id;
}

}  // namespace

std::span<const PeriodType> periodTypes() {
  return kTypes;
}

const PeriodType* findPeriodType(std::string_view key) {
  for (const auto& t : kTypes)
    if (key == t.key) return &t;
  return nullptr;
}

std::string periodLabel(std::string_view type, int number) {
  if (type == "mensual" && number >= 1 && number <= 12) return kMonths[number - 1];
  if (type == "trimestral" && number >= 1 && number <= 4) return kQuarters[number - 1];
  if (type == "semestral" && number >= 1 && number <= 2) return kSemesters[number - 1];
  if (type == "anual") return "Año completo";
  return std::to_string(number);
}

int defaultPeriodNumber(std::string_view type, int month) {
  month = std::clamp(month, 1, 12);
  if (type == "trimestral") return (month + 2) / 3;
  if (type == "semestral") return month <= 6 ? 1 : 2;
  if (type == "anual") return 1;
  return month;
}

std::vector<int> planYears(int currentYear, int selectedYear) {
  std::vector<int> years;
  for (int y = std::max({currentYear + 2, selectedYear, 2026}); y >= 2022; --y) years.push_back(y);
  return years;
}

SalesPlan readSalesPlan(const json& answer) {
  const json& p = answer.is_object() && answer.contains("data") && answer["data"].is_object() ? answer["data"] : answer;
  SalesPlan plan;
  plan.loc = textOf(p, "loc");
  if (auto type = textOf(p, "period_type"); findPeriodType(type)) plan.periodType = type;
  plan.year = intOf(p, "year", 0);
  plan.periodNumber = intOf(p, "period_number", 1);
  plan.globalPlan = typedAmount(p, "global_plan");
  plan.globalNotes = textOf(p, "global_notes");
  if (auto source = textOf(p, "plan_source"); !source.empty()) plan.planSource = source;
  plan.hasDirectPlan =
      p.is_object() && (p.value("has_direct_plan", json()) == true || p.value("has_direct_plan", json()) == 1);
  plan.prevYear = intOf(p, "prev_year", plan.year - 1);
  plan.locationName = textOf(p, "location_name");
  if (p.is_object() && p.contains("families") && p["families"].is_array()) {
    for (const auto& f : p["families"]) {
      PlanFamily family{textOf(f, "category_id"),
                        textOf(f, "title"),
                        textOf(f, "rubro"),
                        textOf(f, "product_count"),
                        decimalOrZero(f, "prev_year_sales"),
                        typedAmount(f, "plan_amount"),
                        textOf(f, "notes")};
      if (!family.categoryId.empty()) plan.families.push_back(std::move(family));
    }
  }
  return plan;
}

Decimal targetOf(std::string_view typed) {
  auto value = Decimal::parse(trimmed(typed)).value_or(Decimal());
  return value > Decimal() ? value : Decimal();
}

PlanSummary summarize(const SalesPlan& plan) {
  PlanSummary s;
  s.total = plan.families.size();
  for (const auto& f : plan.families) {
    auto amount = targetOf(f.amount);
    s.familySum += amount;
    if (amount > Decimal()) ++s.withTarget;
  }
  s.fromFamilies = s.familySum > Decimal();
  s.effective = s.fromFamilies ? s.familySum : targetOf(plan.globalPlan);
  return s;
}

std::size_t copyReference(SalesPlan& plan) {
  std::size_t copied = 0;
  for (auto& f : plan.families) {
    if (targetOf(f.amount) > Decimal() || f.prevYearSales <= Decimal()) continue;
    f.amount = r2(f.prevYearSales).toString(2);
    ++copied;
  }
  return copied;
}

bool familyMatches(const PlanFamily& family, std::string_view filter) {
  auto needle = foldPlaceName(trimmed(filter));
  if (needle.empty()) return true;
  return foldPlaceName(family.title).find(needle) != std::string::npos ||
         foldPlaceName(family.rubro).find(needle) != std::string::npos;
}

json salesPlanPayload(const SalesPlan& plan) {
  json items = json::array();
  for (const auto& f : plan.families)
    items.push_back({{"category_id", idValue(f.categoryId)},
                     {"plan_amount", r2(targetOf(f.amount)).toDouble()},
                     {"notes", trimmed(f.notes)}});
  json payload{{"period_type", plan.periodType},
               {"year", plan.year},
               {"period_number", plan.periodNumber},
               {"global_plan", r2(targetOf(plan.globalPlan)).toDouble()},
               {"global_notes", trimmed(plan.globalNotes)},
               {"items", std::move(items)}};
  if (!plan.loc.empty()) payload["loc"] = idValue(plan.loc);
  return payload;
}

}  // namespace qm::company
