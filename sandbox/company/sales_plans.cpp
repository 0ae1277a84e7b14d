/*
 * Serves reading and saving a branch's sales plan for a month, quarter, half-year or year, made of
 * a global target and per-category targets stored as two-decimal text. Both handlers first check
 * the caller's role and the period, then resolve the branch inside storage. Reading builds its
 * answer with planJson. Saving validates every field before opening a transaction, upserts the
 * plan, replaces its items, and answers with planJson of what was stored. Replies built here carry
 * a status field of error or success.
 */
#include "sandbox/company/sales_plans.hpp"

#include <map>

#include "client/shared/dates.hpp"
#include "client/shared/json_fields.hpp"
#include "client/shared/money.hpp"
#include "client/shared/text.hpp"
#include "sandbox/company/company_scope.hpp"

namespace qm::sandbox {

namespace {

using company::exec;
using Json = nlohmann::json;

constexpr std::size_t kMaxNotes = 255;

Reply planFail(int status, std::string message) {
  return fail(status, std::move(message)).with("status", "error");
}

struct Period {
  std::string type;  // "mensual", "trimestral", "semestral", "anual"
  int year = 0;
  int number = 0;
};

struct PeriodKind {
  std::string_view type;
  int months;  // months in one period
};
// months divides 12 for each kind, so 12 / months gives the number of periods in a year: 12, 4, 2
// and 1.
constexpr PeriodKind kPeriodKinds[] = {{"mensual", 1}, {"trimestral", 3}, {"semestral", 6}, {"anual", 12}};

// Returns a pointer into the static table, or null for an unknown type, which periodOf turns into
// a 422.
const PeriodKind* kindOf(std::string_view type) {
  for (const auto& kind : kPeriodKinds)
    if (kind.type == type) return &kind;
  return nullptr;
}

// The period a request names; a missing number is the one holding the current month.
std::expected<Period, Reply> periodOf(const Call& call) {
  Period p;
  p.type = company::sentText(call, "period_type").value_or("");
  const auto* kind = kindOf(p.type);
  if (!kind) return std::unexpected(planFail(422, "Tipo de período inválido"));
  auto year = call.integer("year");
  // A missing or non-integer year is refused, as is any year outside 2000 to 2100.
  if (!year || *year < 2000 || *year > 2100) return std::unexpected(planFail(422, "Año inválido"));
  p.year = static_cast<int>(*year);
  int periods = 12 / kind->months;
  if (auto number = call.integer("period_number")) {
    if (*number < 1 || *number > periods) return std::unexpected(planFail(422, "Número de período inválido"));
    p.number = static_cast<int>(*number);
  } else {
    // Picks the period that holds today's month in Lima. For a quarter in month 8, (8 - 1) / 3 + 1
    // = 3; for a year the result is always 1.
    p.number = (todayInLima().month - 1) / kind->months + 1;
  }
  return p;
}

std::optional<Reply> requirePlanner(const Call& call) {
  if (auto refused = company::requireCompany(call)) return refused->with("status", "error");
  // Owners pass whatever their role; everyone else needs a role of at least 5.
  if (call.user().role < 5 && !call.user().owner) return planFail(403, kNoPermission);
  return std::nullopt;
}

// Stored and answered amounts pass through r2 and print with exactly two decimals.
std::string money(Decimal value) {
  return r2(value).toString(2);
}

Decimal storedMoney(const Json& row, std::string_view key) {
  // A stored amount that cannot be parsed reads as zero instead of failing the request.
  return Decimal::parse(textOf(row, key)).value_or(Decimal());
}

// The plan of a branch for a period: its own, else (for periods longer than a month) the sum of
// the monthly plans inside it, else none.
Json planJson(SQLite::Database& db, std::int64_t companyId, std::int64_t branchId, const Period& period) {
  // Lists all of the company's categories with their count of active products, so categories
  // without targets still appear with 0.00.
  auto families = selectAll(db,
                            "SELECT c.id AS category_id, c.title, c.title AS rubro,"
                            " (SELECT COUNT(*) FROM products p WHERE p.pcat = c.id AND p.active = 1) AS product_count"
                            " FROM categories c WHERE c.idempresa = ? ORDER BY c.title, c.id",
                            companyId);
  auto direct = selectOne(db,
                          "SELECT id, global_plan, global_notes FROM sales_plans"
                          " WHERE loc_id = ? AND period_type = ? AND year = ? AND period_number = ?",
                          branchId, period.type, period.year, period.number);

  std::string source = "none";
  Decimal global;
  std::string globalNotes;
  std::map<std::int64_t, std::pair<Decimal, std::string>> byFamily;
  // Adds a plan's item amounts into byFamily per category. Notes are copied only for a direct
  // plan, so an aggregated plan shows empty notes.
  auto addItems = [&](std::int64_t planId, bool withNotes) {
    auto items =
        selectAll(db, "SELECT category_id, plan_amount, notes FROM sales_plan_items WHERE plan_id = ?", planId);
    for (const auto& item : items) {
      auto& slot = byFamily[item["category_id"].get<std::int64_t>()];
      slot.first += storedMoney(item, "plan_amount");
      if (withNotes) slot.second = textOf(item, "notes");
    }
  };
  // A direct plan wins even when all its amounts are zero; monthly plans are summed only when the
  // period has no plan of its own.
  if (!direct.is_null()) {
    source = "direct";
    global = storedMoney(direct, "global_plan");
    globalNotes = textOf(direct, "global_notes");
    addItems(direct["id"].get<std::int64_t>(), true);
  } else if (period.type != "mensual") {
    int months = kindOf(period.type)->months;
    // Finds the months of the period: the second quarter has first = (2 - 1) * 3 + 1 = 4, so
    // months 4 to 6 are summed.
    int first = (period.number - 1) * months + 1;
    auto monthly = selectAll(db,
                             "SELECT id, global_plan FROM sales_plans WHERE loc_id = ? AND period_type = 'mensual'"
                             " AND year = ? AND period_number BETWEEN ? AND ?",
                             branchId, period.year, first, first + months - 1);
    // With no monthly plans either, the source stays none and every amount is 0.00.
    if (!monthly.empty()) source = "aggregated_monthly";
    for (const auto& plan : monthly) {
      global += storedMoney(plan, "global_plan");
      addItems(plan["id"].get<std::int64_t>(), false);
    }
  }

  for (auto& family : families) {
    auto it = byFamily.find(family["category_id"].get<std::int64_t>());
    family["plan_amount"] = money(it == byFamily.end() ? Decimal() : it->second.first);
    family["notes"] = it == byFamily.end() ? "" : it->second.second;
    // Sales reach the sandbox with the sales subsystem; until then there is no history.
    family["prev_year_sales"] = "0.00";
  }
  auto branch = selectOne(db, "SELECT name FROM locations WHERE id = ?", branchId);
  return {
      {"loc", branchId},
      {"period_type", period.type},
      {"year", period.year},
      {"period_number", period.number},
      {"global_plan", money(global)},
      {"global_notes", globalNotes},
      {"plan_source", source},
      {"has_direct_plan", !direct.is_null()},
      {"prev_year", period.year - 1},
      {"location_name", textOf(branch, "name")},
      {"families", std::move(families)},
  };
}

Reply getSalesPlans(Call& call) {
  if (auto refused = requirePlanner(call)) return *refused;
  auto period = periodOf(call);
  if (!period) return period.error();
  return call.storage.read([&](SQLite::Database& db) -> Reply {
    auto branch = company::branchOf(call, db);
    if (!branch) return branch.error().with("status", "error");
    return ok(planJson(db, call.user().companyId, *branch, *period)).with("status", "success");
  });
}

// An amount sent as a JSON number or as text; nothing when it is neither or not a number.
std::optional<Decimal> amountOf(const Json& value) {
  // A null value and blank text both mean zero.
  if (value.is_null()) return Decimal();
  // Numbers go through double, so a JSON number carries only double precision, while text goes
  // straight to Decimal::parse. Booleans, arrays and objects fall through to nothing, which the
  // callers turn into a 422.
  if (value.is_number()) return Decimal::fromDouble(value.get<double>());
  if (value.is_string()) {
    auto text = qm::trimmed(value.get<std::string>());
    if (text.empty()) return Decimal();
    return Decimal::parse(text);
  }
  return std::nullopt;
}

struct PlanItem {
  std::int64_t categoryId = 0;
  Decimal amount;
  std::string notes;
};

std::expected<std::vector<PlanItem>, Reply> itemsOf(const Call& call) {
  std::vector<PlanItem> out;
  auto it = call.body.find("items");
  if (it == call.body.end() || it->is_null()) return out;
  // JSON as the editor sends it; a form field holding JSON text is read the same way.
  Json items = it->is_string() ? Json::parse(it->get<std::string>(), nullptr, false) : *it;
  if (!items.is_array()) return std::unexpected(planFail(422, "La lista de familias no es válida"));
  for (const auto& item : items) {
    if (!item.is_object()) return std::unexpected(planFail(422, "La lista de familias no es válida"));
    PlanItem p;
    // A category_id that is neither an integer nor a string stays 0, and a non-numeric string
    // becomes 0 through atoll. saveSalesPlans then refuses such an item unless the company owns a
    // category with that id.
    auto id = item.value("category_id", Json());
    if (id.is_number_integer())
      p.categoryId = id.get<std::int64_t>();
    else if (id.is_string())
      p.categoryId = std::atoll(id.get<std::string>().c_str());
    auto amount = amountOf(item.value("plan_amount", Json()));
    if (!amount) return std::unexpected(planFail(422, "Meta de familia inválida"));
    // The sign is checked on the value as sent, before r2 is applied.
    if (*amount < Decimal()) return std::unexpected(planFail(422, "La meta no puede ser negativa"));
    p.amount = r2(*amount);
    auto notes = item.value("notes", Json());
    p.notes = notes.is_string() ? qm::trimmed(notes.get<std::string>()) : "";
    if (auto r = company::refuseLonger(p.notes, kMaxNotes, "La nota de la familia"))
      return std::unexpected(r->with("status", "error"));
    out.push_back(std::move(p));
  }
  return out;
}

Reply saveSalesPlans(Call& call) {
  if (auto refused = requirePlanner(call)) return *refused;
  auto period = periodOf(call);
  if (!period) return period.error();
  auto global = amountOf(call.body.value("global_plan", Json()));
  if (!global) return planFail(422, "Meta global inválida");
  if (*global < Decimal()) return planFail(422, "La meta no puede ser negativa");
  auto globalNotes = qm::trimmed(call.text("global_notes", ""));
  if (auto r = company::refuseLonger(globalNotes, kMaxNotes, "La nota de la meta global"))
    return r->with("status", "error");
  auto items = itemsOf(call);
  if (!items) return items.error();
  auto companyId = call.user().companyId;

  // Everything from here on runs in one transaction, and an error reply rolls back the plan and
  // its items together. This handler does not go through configWrite, so config_version is not
  // raised.
  return call.storage.transactionOrRefuse([&](SQLite::Database& db) -> Reply {
    auto branch = company::branchOf(call, db);
    if (!branch) return branch.error().with("status", "error");
    for (const auto& item : *items) {
      // Every category is checked before anything is written, so a single foreign id refuses the
      // whole save.
      SQLite::Statement category(db, "SELECT 1 FROM categories WHERE id = ? AND idempresa = ?");
      SQLite::bind(category, item.categoryId, companyId);
      if (!category.executeStep()) return planFail(422, "Categoría no encontrada: " + std::to_string(item.categoryId));
    }
    // For a known period the upsert keeps the existing row and its id and updates only the global
    // fields and updated_at. The plan is then re-read by its unique key to get the id.
    exec(db,
         "INSERT INTO sales_plans(idempresa, loc_id, period_type, year, period_number, global_plan, global_notes)"
         " VALUES(?, ?, ?, ?, ?, ?, ?) ON CONFLICT(loc_id, period_type, year, period_number) DO UPDATE SET"
         " global_plan = excluded.global_plan, global_notes = excluded.global_notes,"
         " updated_at = strftime('%Y-%m-%dT%H:%M:%SZ','now')",
         companyId, *branch, period->type, period->year, period->number, money(*global), globalNotes);
    auto plan = selectOne(db,
                          "SELECT id FROM sales_plans WHERE loc_id = ? AND period_type = ? AND year = ?"
                          " AND period_number = ?",
                          *branch, period->type, period->year, period->number);
    auto planId = plan["id"].get<std::int64_t>();
    // Existing items are deleted first, so categories left out of the request lose their targets.
    exec(db, "DELETE FROM sales_plan_items WHERE plan_id = ?", planId);
    for (const auto& item : *items) {
      // Zero-amount items without notes are not stored, and they read back as 0.00 anyway. If the
      // request repeats a category id, the conflict clause makes the last one win.
      if (item.amount.isZero() && item.notes.empty()) continue;
      exec(db,
           "INSERT INTO sales_plan_items(plan_id, category_id, plan_amount, notes) VALUES(?, ?, ?, ?)"
           " ON CONFLICT(plan_id, category_id) DO UPDATE SET plan_amount = excluded.plan_amount,"
           " notes = excluded.notes",
           planId, item.categoryId, money(item.amount), item.notes);
    }
    // Answers with the plan as stored, through planJson, so the client sees rounded amounts and a
    // source of direct.
    return ok(planJson(db, companyId, *branch, *period), "Plan de ventas guardado correctamente")
        .with("status", "success");
  });
}

}  // namespace

void registerSalesPlanOperations(Registry& registry) {
  // Company and role checks are made inside each handler by requirePlanner.
  registry.get("/sales_plans", Access::signedIn(), getSalesPlans);
  registry.post("/sales_plans_save", Access::signedIn(), saveSalesPlans);
}

}  // namespace qm::sandbox
