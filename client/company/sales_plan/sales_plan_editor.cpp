#include "client/company/sales_plan/sales_plan_editor.hpp"

#include <cstdlib>

#include "client/company/company_ops.hpp"
#include "client/company/company_views.hpp"
#include "client/company/sales_plan/sales_plan_rules.hpp"
#include "client/shared/dates.hpp"
#include "client/shared/text.hpp"

namespace qm::company {

using nlohmann::json;

namespace {

constexpr const char* kEditor = "company/sales_plan/sales_plan";
constexpr const char* kSummary = "company/sales_plan/sales_plan_summary";
constexpr const char* kGuard = "/empresa";

int intOr(const std::string& text, int fallback) {
  if (text.empty()) return fallback;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  return end == text.c_str() || *end != '\0' || v < 0 || v > 9999 ? fallback : static_cast<int>(v);
}

// The period the request names; a new period type starts at the period holding this month.
SalesPlan periodOf(const Ctx& ctx, const std::string& loc) {
  auto today = todayInLima();
  SalesPlan p;
  p.loc = loc;
  auto type = param(ctx, "period_type");
  const auto* kind = findPeriodType(type);
  p.periodType = kind ? type : "mensual";
  if (!kind) kind = findPeriodType("mensual");
  p.year = intOr(param(ctx, "year"), today.year);
  p.periodNumber = intOr(param(ctx, "period_number"), 0);
  if (param(ctx, "cambio") == "tipo" || p.periodNumber < 1 || p.periodNumber > kind->count)
    p.periodNumber = defaultPeriodNumber(p.periodType, today.month);
  p.prevYear = p.year - 1;
  return p;
}

// The editor as the page sent it back: the period, the targets typed and the families shown.
SalesPlan postedPlan(const Ctx& ctx, const std::string& loc) {
  auto plan = periodOf(ctx, loc);
  plan.globalPlan = param(ctx, "global_plan");
  plan.globalNotes = param(ctx, "global_notes");
  plan.planSource = param(ctx, "plan_source");
  plan.hasDirectPlan = param(ctx, "has_direct_plan") == "1";
  plan.prevYear = intOr(param(ctx, "prev_year"), plan.year - 1);
  plan.locationName = param(ctx, "location_name");
  auto form = ctx.req.form();
  auto column = [&](const char* name) {
    std::vector<std::string> out;
    auto [from, to] = form.equal_range(name);
    for (auto it = from; it != to; ++it) out.push_back(it->second);
    return out;
  };
  auto ids = column("family_id");
  auto titles = column("family_title");
  auto groups = column("family_rubro");
  auto counts = column("family_products");
  auto previous = column("family_prev");
  auto amounts = column("family_amount");
  auto notes = column("family_notes");
  auto at = [](const std::vector<std::string>& v, size_t i) { return i < v.size() ? v[i] : std::string(); };
  for (size_t i = 0; i < ids.size(); ++i)
    plan.families.push_back({ids[i], at(titles, i), at(groups, i), at(counts, i),
                             Decimal::parse(at(previous, i)).value_or(Decimal()), at(amounts, i), at(notes, i)});
  return plan;
}

json summaryModel(const SalesPlan& plan) {
  auto s = summarize(plan);
  return {{"familySum", formatMoney(s.familySum, "S/")},
          {"withTargetText", std::to_string(s.withTarget) + " de " + std::to_string(s.total) + " familias con meta"},
          {"effective", formatMoney(s.effective, "S/")},
          {"basis", s.fromFamilies ? "Basada en suma de familias" : "Basada en Meta Global de Sede"}};
}

json editorModel(const SalesPlan& plan, const std::string& filter) {
  const auto* kind = findPeriodType(plan.periodType);
  json types = json::array();
  for (const auto& t : periodTypes())
    types.push_back({{"value", t.key}, {"label", t.label}, {"selected", plan.periodType == t.key}});
  json numbers = json::array();
  for (int n = 1; n <= (kind ? kind->count : 12); ++n)
    numbers.push_back({{"value", n}, {"label", periodLabel(plan.periodType, n)}, {"selected", n == plan.periodNumber}});
  json years = json::array();
  for (int y : planYears(todayInLima().year, plan.year)) years.push_back({{"value", y}, {"selected", y == plan.year}});
  json families = json::array();
  for (size_t i = 0; i < plan.families.size(); ++i) {
    const auto& f = plan.families[i];
    families.push_back({{"categoryId", f.categoryId},
                        {"title", f.title},
                        {"rubro", f.rubro},
                        {"showRubro", !f.rubro.empty() && f.rubro != f.title},
                        {"productCount", f.productCount.empty() ? "0" : f.productCount},
                        {"prev", f.prevYearSales.toString(2)},
                        {"prevText", formatMoney(f.prevYearSales, "S/")},
                        {"amount", f.amount},
                        {"notes", f.notes},
                        {"hidden", !familyMatches(f, filter)},
                        {"domId", domId("plan-family", f.categoryId)}});
  }
  auto prev = std::to_string(plan.prevYear);
  json m{{"loc", plan.loc},
         {"types", types},
         {"numbers", numbers},
         {"years", years},
         {"globalPlan", plan.globalPlan},
         {"globalNotes", plan.globalNotes},
         {"planSource", plan.planSource},
         {"hasDirectPlan", plan.hasDirectPlan},
         {"prevYear", prev},
         {"locationName", plan.locationName},
         {"locationLabel", plan.locationName.empty() ? json(nullptr) : json(plan.locationName)},
         {"aggregatedNote", plan.planSource == "aggregated_monthly" && !plan.hasDirectPlan},
         {"refHeader", "Venta Ref. (" + prev + ")"},
         {"copyLabel", "Copiar Ref. " + prev + " en vacíos"},
         {"families", families},
         {"hasFamilies", !families.empty()},
         {"filter", filter}};
  m.update(summaryModel(plan));
  return m;
}

// The plan the service keeps for the period; on failure the period alone.
SalesPlan loadPlan(Ctx& ctx, SalesPlan period) {
  auto client = ctx.service();
  auto answer = getSalesPlans(client, period.loc, period.periodType, period.year, period.periodNumber, quiet());
  if (!answer) {
    noticeFailure(ctx, answer.error(), "Error al cargar planes de venta");
    return period;
  }
  if (!answer->is_object() || answer->value("status", json()) != "success") {
    ctx.notice(Notice::error(service::messageOr(*answer, "No se pudo cargar el plan de ventas"), "api-error"));
    return period;
  }
  auto plan = readSalesPlan(*answer);
  if (plan.loc.empty()) plan.loc = period.loc;
  if (plan.year == 0) plan.year = period.year;
  plan.periodType = period.periodType;
  plan.periodNumber = period.periodNumber;
  return plan;
}

std::string branchOf(const Ctx& ctx, const session::SessionContext& s) {
  auto loc = trimmed(param(ctx, "loc"));
  return loc.empty() ? s.loc : loc;
}

}  // namespace

json salesPlanModel(Ctx& ctx, const std::string& loc) {
  return editorModel(loadPlan(ctx, periodOf(ctx, loc)), "");
}

void registerSalesPlanEditor(Engine& engine) {
  endpoint(engine, "GET", "/empresa/plan", kGuard, [](Ctx& ctx, const session::SessionContext& s) {
    return ctx.fragment(kEditor, salesPlanModel(ctx, branchOf(ctx, s)));
  });
  endpoint(engine, "POST", "/empresa/plan/resumen", kGuard, [](Ctx& ctx, const session::SessionContext& s) {
    return ctx.fragment(kSummary, summaryModel(postedPlan(ctx, branchOf(ctx, s))));
  });
  endpoint(engine, "POST", "/empresa/plan/copiar", kGuard, [](Ctx& ctx, const session::SessionContext& s) {
    auto plan = postedPlan(ctx, branchOf(ctx, s));
    copyReference(plan);
    ctx.notice(Notice::success("Se copiaron las ventas del año anterior en familias sin meta asignada"));
    return ctx.fragment(kEditor, editorModel(plan, param(ctx, "filtro")));
  });
  endpoint(engine, "POST", "/empresa/plan/guardar", kGuard, [](Ctx& ctx, const session::SessionContext& s) {
    auto plan = postedPlan(ctx, branchOf(ctx, s));
    auto client = ctx.service();
    auto saved = saveSalesPlans(client, salesPlanPayload(plan), quiet());
    bool ok = saved && saved->is_object() && saved->value("status", json()) == "success";
    if (!ok) {
      ctx.notice(Notice::error(saved ? service::messageOr(*saved, "Error al guardar plan de ventas")
                                     : failureText(saved.error(), "Error al guardar plan de ventas"),
                               "api-error"));
      return ctx.fragment(kEditor, editorModel(plan, param(ctx, "filtro")));
    }
    ctx.notice(Notice::success("Plan de ventas guardado correctamente"));
    SalesPlan period = plan;
    period.families.clear();
    return ctx.fragment(kEditor, editorModel(loadPlan(ctx, period), param(ctx, "filtro")));
  });
}

}  // namespace qm::company
