/*
 * Serves the miscellaneous income and expense screen under "/caja/movimientos": the full page, its
 * reloadable list, quick date ranges, the category picker, the new-movement dialog and its
 * submission, edits through the shared edit dialog, and a local analysis. Every load resolves a
 * day range from "desde"/"hasta", falling back to the current month, and dataModel fetches the
 * movements and the register check from the service before shaping rows and totals. The dialog
 * carries an idempotency key and the open session's id back to registerMovement. registerMovement
 * validates the fields, replaces unknown methods and categories with defaults, and creates one
 * movement. It then answers with kMiscChanged after settle so the list reloads.
 */
#include "client/cash/movements/movements_page.hpp"

#include <algorithm>
#include <array>

#include "client/cash/cash_history.hpp"
#include "client/cash/cash_misc.hpp"
#include "client/cash/cash_movements.hpp"
#include "client/cash/cash_ops.hpp"
#include "client/cash/cash_views.hpp"
#include "client/cash/register/movement_edit.hpp"
#include "client/core/shell/shell.hpp"
#include "client/core/view_helpers.hpp"
#include "client/shared/dates.hpp"
#include "client/shared/json_fields.hpp"
#include "client/shared/text.hpp"

namespace qm::cash {

using nlohmann::json;

namespace {

// Template names handed to shell::page and ctx.fragment. Every endpoint below is registered under
// kRoute.
constexpr const char* kScreen = "cash/movements/movements";
constexpr const char* kData = "cash/movements/movements_data";
constexpr const char* kRange = "cash/movements/movements_range";
constexpr const char* kForm = "cash/movements/misc_form";
constexpr const char* kCategories = "cash/movements/misc_categories";
constexpr const char* kAnalysis = "cash/movements/analysis";
constexpr const char* kRoute = "/caja/movimientos";

// value is what is stored and compared by knownCategory; label is only shown in the picker.
struct Category {
  const char* value;
  const char* label;
};
// The array order is the order of the picker's options.
constexpr std::array<Category, 16> kExpenseCategories{{
    {"Servicios", "Servicios (Luz / Agua)"},
    {"Internet", "Internet / Teléfono"},
    {"Alquiler", "Alquiler / Local"},
    {"Sueldos", "Sueldos / Adelantos"},
    {"Limpieza", "Limpieza / Higiene"},
    {"Mantenimiento", "Mantenimiento / Reparaciones"},
    {"Transporte", "Transporte / Envíos"},
    {"Publicidad", "Publicidad / Marketing"},
    {"Compras", "Compras / Reposición Stock"},
    {"Impuestos", "Impuestos / Tributos"},
    {"Seguros", "Seguros"},
    {"Capacitacion", "Capacitación / Cursos"},
    {"Utiles", "Útiles de Oficina"},
    {"Combustible", "Combustible"},
    {"Banco", "Comisión Bancaria"},
    {"Otros", "Otros Gastos"},
}};
constexpr std::array<Category, 7> kIncomeCategories{{
    {"Ventas", "Ventas / Cobranzas"},
    {"Otros Ingresos", "Otros Ingresos"},
    {"Ajuste", "Ajuste de Caja"},
    {"Prestamo", "Préstamo Recibido"},
    {"Inversión", "Aporte / Inversión"},
    {"Devolucion", "Devolución de Gasto"},
    {"Intereses", "Intereses / Rendimientos"},
}};

// value is matched exactly against the "rapido" parameter; range is the span it stands for.
struct Quick {
  const char* value;
  const char* label;
  QuickRange range;
};
constexpr std::array<Quick, 4> kQuick{{
    {"hoy", "Hoy", QuickRange::Today},
    {"7", "7 días", QuickRange::SevenDays},
    {"30", "30 días", QuickRange::ThirtyDays},
    {"mes", "Este mes", QuickRange::ThisMonth},
}};

// The variant handed to the shared editDialog and saveEdit: it posts back to this screen's edit
// route, offers only miscMethods(), and raises kMiscChanged after saving.
const EditVariant kEdit{"/caja/movimientos/editar",
                        "Editar movimiento",
                        false,
                        "Monto (S/)",
                        "El importe anterior se revierte y el nuevo se suma o descuenta en la caja según el método "
                        "seleccionado.",
                        "Guardar cambios",
                        miscMethods(),
                        kMiscChanged};

std::span<const Category> categoriesOf(bool income) {
  if (income) return kIncomeCategories;
  return kExpenseCategories;
}

// Exact, case-sensitive match on value, so "servicios" is unknown and a submission with it is
// stored under the type's default category.
bool knownCategory(bool income, std::string_view value) {
  auto list = categoriesOf(income);
  return std::any_of(list.begin(), list.end(), [&](const Category& c) { return value == c.value; });
}

// Marks as selected only the option whose value equals selected; an unknown value leaves none
// selected.
json categoriesModel(bool income, std::string_view selected) {
  json options = json::array();
  for (const auto& c : categoriesOf(income))
    options.push_back({{"value", c.value}, {"label", c.label}, {"selected", selected == c.value}});
  return {{"options", options}};
}

// The range a load uses: the request's days, else the 1st of the month to today.
DayRange rangeOf(const Ctx& ctx) {
  auto range = quickRange(QuickRange::ThisMonth, todayInLima());
  auto from = trimmed(param(ctx, "desde")), to = trimmed(param(ctx, "hasta"));
  // Each end is checked on its own, so an invalid "desde" keeps the month's first day while a
  // valid "hasta" is still used.
  if (parseDate(from)) range.from = from;
  if (parseDate(to)) range.to = to;
  return range;
}

json rangeModel(const DayRange& range) {
  return {{"from", range.from}, {"to", range.to}, {"today", formatDate(todayInLima())}};
}

// Shapes one service movement for the list. The amount is credit for income and debit otherwise,
// e.g. an expense with debit 25.5 reads "- S/ 25.50". Empty text falls back to placeholders, and a
// missing method is shown as "Efectivo".
json miscRow(const Json& m) {
  bool income = isIncome(m);
  auto credit = decimalOrZero(m, "credit"), debit = decimalOrZero(m, "debit");
  auto note = trimmed(textOf(m, "note"));
  // Only the first ten characters are read as the day; if they don't parse, the row shows "—".
  auto date = readStamp(textOf(m, "date").substr(0, 10));
  auto account = trimmed(textOf(m, "account"));
  auto method = trimmed(textOf(m, "method"));
  auto id = textOf(m, "id");
  return {{"id", id},
          {"domId", domId("misc-row", id)},
          {"date", date ? dateText(*date) : std::string("—")},
          {"note", note.empty() ? "Sin nota" : note},
          {"category", upperText(trimmed(firstText(m, {"cat", "category", "categoria"})))},
          {"account", account.empty() ? "—" : account},
          {"method", method.empty() ? "Efectivo" : method},
          {"income", income},
          {"amount", (income ? "+ " : "- ") + money(income ? credit : debit)},
          {"edit", json{{"id", id},
                        {"tipo", income ? "Ingreso" : "Gasto"},
                        {"fecha", textOf(m, "date").substr(0, 10)},
                        {"monto", (income ? credit : debit).toString(2)},
                        {"metodo", method}}
                       .dump()}};
}

// Loads the rows and the open state for a range. A failure in either request raises one notice and
// yields an empty list with open false.
json dataModel(Ctx& ctx, const session::SessionContext& s, const DayRange& range) {
  auto client = ctx.service();
  auto movements = getTransactionsMisc(client, s.loc, range.from, range.to, quiet());
  // The register check is made only when the movements loaded, so at most one failure is reported.
  auto check =
      movements ? checkCaja(client, s.empleadoId, quiet()) : Result<CashCheck>(std::unexpected(movements.error()));
  std::vector<Json> rows;
  bool open = false;
  if (movements && check) {
    rows = std::move(*movements);
    open = check->open;
  } else {
    noticeFailure(ctx, movements ? check.error() : movements.error(), "Error al cargar datos");
  }
  json list = json::array();
  for (const auto& m : rows) list.push_back(miscRow(m));
  // Totals are computed from whatever rows are kept, so they are all zero after a failure.
  auto figures = miscFigures(rows);
  // The reload address keeps the current range, so a kMiscChanged reload shows the same days.
  auto reload = withQuery(withQuery("/caja/movimientos/lista", "desde", range.from), "hasta", range.to);
  return {{"from", range.from},
          {"to", range.to},
          {"fromShort", shortDay(range.from)},
          {"toShort", shortDay(range.to)},
          {"open", open},
          {"income", money(figures.income)},
          {"expense", money(figures.expense)},
          {"net", money(figures.net())},
          {"rows", list},
          {"hasRows", !list.empty()},
          {"reloadUrl", reload}};
}

// Expense is checked unless income is true, "Efectivo" is preselected, and the date starts at
// today.
json formModel(const std::string& key, const std::string& cajaid, bool income, const std::string& category,
               const std::vector<Account>& accounts) {
  auto today = formatDate(todayInLima());
  json types = json::array({{{"value", "Income"}, {"label", "INGRESO"}, {"icon", "⬆"}, {"checked", income}},
                            {{"value", "Expense"}, {"label", "GASTO"}, {"icon", "⬇"}, {"checked", !income}}});
  json accountRows = json::array();
  for (const auto& a : accounts)
    accountRows.push_back({{"id", a.id}, {"label", a.holder + " (Bal: S/ " + a.balance.toString(2) + ")"}});
  json methods = json::array();
  for (auto m : miscMethods()) methods.push_back({{"value", m}, {"selected", m == "Efectivo"}});
  return {{"key", key},
          {"cajaid", cajaid},
          {"types", types},
          {"date", today},
          {"today", today},
          {"categories", categoriesModel(income, category)},
          {"accounts", accountRows},
          {"methods", methods}};
}

// --- Handlers ------------------------------------------------------------------------------------

http::Response movementsScreen(Ctx& ctx) {
  // Full page: the resolved range, the quick-range buttons, and the first load of the data, all
  // built in one pass.
  auto s = sessionOf(ctx);
  auto range = rangeOf(ctx);
  json quick = json::array();
  for (const auto& q : kQuick) quick.push_back({{"value", q.value}, {"label", q.label}});
  json model{{"range", rangeModel(range)}, {"quick", quick}, {"data", dataModel(ctx, s, range)}};
  return shell::page(ctx, kScreen, model);
}

// Opens the new-movement dialog. A failure in the register check or the account list shows a
// notice and answers with nothing, so no dialog opens.
http::Response newMovementDialog(Ctx& ctx, const session::SessionContext& s) {
  auto client = ctx.service();
  auto check = checkCaja(client, s.empleadoId, quiet());
  auto accounts = check ? getAccounts(client, quiet()) : Result<std::vector<Account>>(std::unexpected(check.error()));
  if (!accounts) {
    noticeFailure(ctx, accounts.error(), "Error al cargar datos");
    return nothing();
  }
  // The key is made once per opened form: a retry of the same form sends the same key.
  auto cajaid = check->open ? textOf(check->session, "id") : std::string();
  // A new dialog starts as an expense with "Otros" selected.
  return ctx.fragment(kForm, formModel(freshIdempotencyKey(), cajaid, false, "Otros", *accounts));
}

// Checks run in order: amount and account present, amount positive, an open session, then a date
// no later than today. The first failure shows its message and leaves the dialog as it is.
http::Response registerMovement(Ctx& ctx, const session::SessionContext& s) {
  auto refuse = [&](std::string message) {
    ctx.notice(Notice::error(std::move(message)));
    return nothing();  // the dialog keeps its values and its key
  };
  bool income = param(ctx, "type") == "Income";
  auto amountText = trimmed(param(ctx, "amount"));
  auto amount = Decimal::parse(amountText);
  auto account = trimmed(param(ctx, "acid"));
  if (!amount || account.empty()) return refuse("Complete los campos obligatorios");
  // Zero and negative amounts are refused, e.g. "0" or "-5".
  if (*amount <= Decimal{}) return refuse("Ingrese un monto válido");
  auto openSession = trimmed(param(ctx, "cajaid"));
  if (openSession.empty()) return refuse("Debe tener una caja abierta para registrar movimientos");
  auto today = formatDate(todayInLima());
  auto date = trimmed(param(ctx, "date"));
  // An empty date means today; a date that does not parse, or one after today's formatted date, is
  // refused.
  if (!date.empty() && (!parseDate(date) || date > today)) return refuse("La fecha no puede ser posterior a hoy");

  MiscMovement m;
  m.type = income ? "Income" : "Expense";
  m.amount = r2(*amount);
  m.acid = account;
  auto method = trimmed(param(ctx, "method"));
  auto methods = miscMethods();
  // A method outside miscMethods() is stored as "Efectivo".
  m.method = std::find(methods.begin(), methods.end(), method) != methods.end() ? method : std::string("Efectivo");
  m.note = trimmed(param(ctx, "note"));
  auto category = trimmed(param(ctx, "cat"));
  // A category not in the type's list is stored as "Otros Ingresos" for income or "Otros" for an
  // expense.
  m.cat = knownCategory(income, category) ? category : std::string(income ? "Otros Ingresos" : "Otros");
  m.date = date.empty() ? today : date;
  auto key = trimmed(param(ctx, "idempotency_key"));
  // A well-formed key from the form is reused, so a resent form carries the key of its first
  // attempt; anything else gets a fresh key.
  m.idempotencyKey = isIdempotencyKey(key) ? key : freshIdempotencyKey();
  m.loc = s.loc;
  m.eid = s.empleadoId;
  // A back-dated movement joins no session.
  m.cajaid = miscSessionId(date, today, openSession);

  auto client = ctx.service();
  auto created = createTransactionMisc(client, m, quiet());
  // A service failure is turned into text by miscFailureText, and the dialog stays open with its
  // key for another try.
  if (!created) return refuse(miscFailureText(created.error()));
  ctx.notice(Notice::success("Movimiento registrado correctamente"));
  // On success the dialog closes and kMiscChanged fires after settle, which reloads the list.
  return closeDialog({kMiscChanged}, http::EventTime::AfterSettle);
}

// Uses the same range rule as the list. The observations come from diagnose, and the assistant
// prompt is built from the range and the movements.
http::Response analysis(Ctx& ctx, const session::SessionContext& s) {
  auto range = rangeOf(ctx);
  auto client = ctx.service();
  auto movements = getTransactionsMisc(client, s.loc, range.from, range.to, quiet());
  if (!movements) {
    noticeFailure(ctx, movements.error(), "Error al cargar datos");
    return nothing();
  }
  auto d = diagnose(*movements);
  auto prompt = analysisPrompt(range.from, range.to, *movements);
  // The panel hands the prompt to the assistant as it arrives, and again from its button.
  json model{{"observations", d.observations},
             {"hasObservations", !d.observations.empty()},
             {"recommendations", d.recommendations},
             {"questions", d.questions},
             {"prompt", prompt}};
  return ctx.fragment(kAnalysis, model);
}

}  // namespace

// Attaches the page and all of its fragment endpoints to the engine.
void registerMovementsPage(Engine& engine) {
  shell::addScreen(engine, kRoute, movementsScreen);
  endpoint(engine, "GET", "/caja/movimientos/lista", kRoute, [](Ctx& ctx, const session::SessionContext& s) {
    return ctx.fragment(kData, dataModel(ctx, s, rangeOf(ctx)));
  });
  endpoint(engine, "GET", "/caja/movimientos/rango", kRoute, [](Ctx& ctx, const session::SessionContext&) {
    auto wanted = param(ctx, "rapido");
    auto quick = std::find_if(kQuick.begin(), kQuick.end(), [&](const Quick& q) { return wanted == q.value; });
    // An unknown or missing "rapido" falls back to the current month.
    auto range = quickRange(quick == kQuick.end() ? QuickRange::ThisMonth : quick->range, todayInLima());
    return ctx.fragment(kRange, rangeModel(range));
  });
  endpoint(engine, "GET", "/caja/movimientos/nuevo", kRoute, newMovementDialog);
  endpoint(engine, "GET", "/caja/movimientos/categorias", kRoute, [](Ctx& ctx, const session::SessionContext&) {
    bool income = param(ctx, "type") == "Income";
    // Choosing a type proposes its usual category.
    return ctx.fragment(kCategories, categoriesModel(income, income ? "Otros Ingresos" : "Servicios"));
  });
  endpoint(engine, "POST", "/caja/movimientos/nuevo", kRoute, registerMovement);
  endpoint(engine, "GET", "/caja/movimientos/editar", kRoute,
           [](Ctx& ctx, const session::SessionContext&) { return editDialog(ctx, kEdit); });
  endpoint(engine, "POST", "/caja/movimientos/editar", kRoute,
           [](Ctx& ctx, const session::SessionContext& s) { return saveEdit(ctx, s, kEdit); });
  endpoint(engine, "POST", "/caja/movimientos/analisis", kRoute, analysis);
}

}  // namespace qm::cash
