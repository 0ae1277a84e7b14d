/*
 * Serves the "Historial de Cajas" tab: a paged list of cash sessions with overall figures, a
 * session's detail dialog, and that session's movements with a date audit and filters. readState
 * reads the list state (period or dates, status, search, page) from the request. listUrl carries
 * that state into detail and paging links, so the detail lookup first searches the same filtered
 * list. The movements endpoint rebuilds the session from query fields instead of fetching it
 * again. It loads up to kDetailLimit movements, marks each as inside or outside the shift, and
 * filters them in memory. "parte=resultados" returns only the results partial.
 */
#include "client/cash/register/history_tab.hpp"

#include <algorithm>
#include <array>

#include "client/cash/cash_audit.hpp"
#include "client/cash/cash_counts.hpp"
#include "client/cash/cash_history.hpp"
#include "client/cash/cash_movements.hpp"
#include "client/cash/cash_ops.hpp"
#include "client/cash/cash_views.hpp"
#include "client/core/view_helpers.hpp"
#include "client/shared/dates.hpp"
#include "client/shared/json_fields.hpp"
#include "client/shared/payment_form.hpp"
#include "client/shared/text.hpp"

namespace qm::cash {

using nlohmann::json;

namespace {

constexpr const char* kHistory = "cash/register/history";
constexpr const char* kDetail = "cash/register/history_detail";
constexpr const char* kMovements = "cash/register/history_movements";
constexpr const char* kResults = "cash/register/history_results";
constexpr const char* kRoute = "/caja";
// Paging is done here over the full list the service returns, not by the service.
constexpr int kPageSize = 20;
// Only the first 500 movements (offset 0) are fetched for a session; any further ones never appear
// in the dialog or its sums.
constexpr int kDetailLimit = 500;

struct PeriodButton {
  const char* value;
  const char* label;
  Period period;
};
constexpr std::array<PeriodButton, 5> kPeriods{{
    {"hoy", "Hoy", Period::Today},
    {"ayer", "Ayer", Period::Yesterday},
    {"7dias", "Últimos 7 días", Period::LastWeek},
    {"mes", "Este mes", Period::ThisMonth},
    {"todo", "Todo el historial", Period::All},
}};

struct HistoryState {
  std::string from, to;
  std::string status;  // "open", "closed", ""
  std::string search;  // applied with "Buscar"
  int page = 1;
};

// Returns the trimmed text only when parseDate accepts it, so an invalid date becomes an empty
// bound instead of reaching the service.
std::string dayParam(const Ctx& ctx, std::string_view name) {
  auto text = trimmed(param(ctx, name));
  return parseDate(text) ? text : std::string();
}

// Precedence: a known "periodo" button wins; then explicit "desde"/"hasta" in the query string,
// where an invalid one turns empty; otherwise the last 7 days. Search reads "buscar" only when
// "accion" is "buscar", and "q" otherwise, so links carry the applied search as "q". The page is
// kept at 1 or more here and capped in historyModel.
HistoryState readState(const Ctx& ctx) {
  HistoryState st;
  auto today = todayInLima();
  auto period = param(ctx, "periodo");
  auto button = std::find_if(kPeriods.begin(), kPeriods.end(), [&](const auto& p) { return period == p.value; });
  if (button != kPeriods.end()) {
    auto range = historyRange(button->period, today);
    st.from = range.from;
    st.to = range.to;
  } else if (ctx.req.queryParam("desde") || ctx.req.queryParam("hasta")) {
    st.from = dayParam(ctx, "desde");
    st.to = dayParam(ctx, "hasta");
  } else {
    auto range = historyRange(Period::LastWeek, today);  // the tab opens on the last 7 days
    st.from = range.from;
    st.to = range.to;
  }
  auto status = param(ctx, "estado");
  st.status = status == "open" || status == "closed" ? status : "";
  st.search = trimmed(param(ctx, param(ctx, "accion") == "buscar" ? "buscar" : "q"));
  st.page = std::max(1, intParam(ctx, "page", 1));
  return st;
}

// The page is left out, so detail links carry no page; pager links add it themselves.
std::string listUrl(std::string_view path, const HistoryState& st) {
  auto url = withQuery(path, "desde", st.from);
  url = withQuery(url, "hasta", st.to);
  url = withQuery(url, "estado", st.status);
  return withQuery(url, "q", st.search);
}

// Exact stamps show date and time, date-only stamps show just the date. Unreadable text is shown
// as received, and empty text shows the fallback.
std::string stampOr(const std::string& text, std::string fallback) {
  auto stamp = readStamp(text);
  if (!stamp) return text.empty() ? fallback : text;
  return stamp->exact ? dateText(*stamp) + " " + timeText(*stamp) : dateText(*stamp);
}

// Shortage breaks out of the switch to share the final return, so any verdict other than Perfect
// or Surplus also reads as "shortage".
std::string toneOf(Decimal difference) {
  switch (verdictOf(difference)) {
    case Verdict::Perfect:
      return "perfect";
    case Verdict::Surplus:
      return "surplus";
    case Verdict::Shortage:
      break;
  }
  return "shortage";
}

// The server's "total_teorico" is used whenever it is non-empty, even when it is "0". Only when it
// is absent is the total computed from the session's amounts.
Decimal theoreticalOf(const Json& session) {
  auto stated = textOf(session, "total_teorico");
  return stated.empty() ? theoreticalTotal(sessionAmounts(session)) : decimalOrZero(session, "total_teorico");
}

std::string cashierOf(const Json& session) {
  auto name = firstText(session, {"employee_name", "username"});
  return name.empty() ? "—" : name;
}

std::string branchOf(const Json& session) {
  auto name = textOf(session, "location_name");
  return name.empty() ? "Principal" : name;
}

json sessionRow(const Json& session, const HistoryState& st, std::string_view currency) {
  auto id = textOf(session, "id");
  bool open = isOpenSession(session);
  auto diff = decimalOrZero(session, "diff");
  std::string difference = "—";
  // Open sessions show "—", zero shows "✓ 0.00", and positive amounts get an explicit "+". For
  // example, 12.5 gives "+" followed by formatAmount(12.5). Negative amounts rely on formatAmount
  // for their sign.
  if (!open) difference = diff.isZero() ? "✓ 0.00" : (diff > Decimal{} ? "+" : "") + formatAmount(diff);
  auto username = textOf(session, "username");
  return {{"id", id},
          {"domId", domId("caja-hist", id)},
          {"branch", branchOf(session)},
          {"cashier", cashierOf(session)},
          {"userTag", username.empty() ? json() : json("@" + username)},
          {"opened", stampOr(textOf(session, "o_date"), "—")},
          {"closed", stampOr(textOf(session, "c_date"), "—")},
          {"open", open},
          {"initial", money(decimalOrZero(session, "total_inicial"), currency)},
          {"theoretical", money(theoreticalOf(session), currency)},
          {"real", money(decimalOrZero(session, "total_real"), currency)},
          {"difference", difference},
          {"tone", open ? "open" : toneOf(diff)},
          {"movements", textOf(session, "trans_count").empty() ? "0" : textOf(session, "trans_count")},
          {"detailUrl", withQuery(listUrl("/caja/historial/detalle", st), "id", id)},
          {"pdfUrl", withQuery("/caja/arqueo.pdf", "id", id)}};
}

// Figures cover every fetched session, not just the current page. A positive overall difference
// uses signedMoney to show its plus sign.
json figuresModel(const std::vector<Json>& sessions, std::string_view currency) {
  auto f = historyFigures(sessions);
  std::string verdict = f.difference.isZero()      ? "✓ Cuadres exactos"
                        : f.difference > Decimal{} ? "Sobrante global"
                                                   : "Faltante global";
  return {
      {"count", f.count},
      {"openText", f.open > 0 ? "● " + std::to_string(f.open) + " abiertas" : std::string("Todas cerradas")},
      {"initial", money(f.initial, currency)},
      {"income", money(f.income, currency)},
      {"counted", money(f.counted, currency)},
      {"closedText", "De " + std::to_string(f.closed) + " cajas cerradas"},
      {"difference", f.difference > Decimal{} ? signedMoney(f.difference, currency) : money(f.difference, currency)},
      {"verdict", verdict},
      {"tone", toneOf(f.difference)}};
}

// --- A session's movements in the detail dialog ----------------------------------------------------

MovementFilter::Audit auditOf(std::string_view v) {
  if (v == "turno") return MovementFilter::Audit::InShift;
  if (v == "fuera") return MovementFilter::Audit::OutOfShift;
  return MovementFilter::Audit::All;
}

MovementFilter::Type typeOf(std::string_view v) {
  if (v == "ingresos") return MovementFilter::Type::Income;
  if (v == "egresos") return MovementFilter::Type::Expense;
  return MovementFilter::Type::All;
}

constexpr std::array<const char*, 5> kFilterMethods{"Efectivo", "Tarjeta", "Yape", "Plin", "Banco"};

struct DetailFilter {
  std::string q, audit, type, method;
};

DetailFilter readFilter(const Ctx& ctx) {
  DetailFilter f{trimmed(param(ctx, "q")), param(ctx, "auditoria"), param(ctx, "tipo"), param(ctx, "metodo")};
  if (f.audit != "turno" && f.audit != "fuera") f.audit.clear();
  if (f.type != "ingresos" && f.type != "egresos") f.type.clear();
  if (std::find(kFilterMethods.begin(), kFilterMethods.end(), f.method) == kFilterMethods.end()) f.method.clear();
  return f;
}

// The reference falls back to "TID-<tid>" when there is no document number. The kind falls back
// from category label to origin to "Ingreso"/"Egreso". The party tries customer, then supplier,
// then payer. Income shows "credit" with "+"; anything else shows "debit" with "-". The time
// appears only for exact stamps.
json resultRow(const Json& m, bool shift, std::string_view currency) {
  auto when = movementTime(m);
  bool income = isIncome(m);
  auto reference = documentNumber(m);
  if (reference.empty() && !textOf(m, "tid").empty()) reference = "TID-" + textOf(m, "tid");
  auto cat = trimmed(firstText(m, {"cat", "category", "categoria"}));
  auto origin = trimmed(textOf(m, "origin"));
  auto party = customerOf(m);
  if (party.empty()) party = supplierOf(m);
  if (party.empty()) party = textOf(m, "payer");
  auto method = trimmed(textOf(m, "method"));
  auto detail = firstText(m, {"detail", "detalle", "description", "concept", "note"});
  auto amount =
      income ? "+" + money(decimalOrZero(m, "credit"), currency) : "-" + money(decimalOrZero(m, "debit"), currency);
  return {{"domId", domId("caja-det", textOf(m, "id"))},
          {"time", when.stamp && when.stamp->exact ? json(timeText(*when.stamp)) : json()},
          {"date", when.stamp ? dateText(*when.stamp) : std::string("—")},
          {"docLabel", optional(when.docLabel)},
          {"inShift", shift},
          {"auditNote", optional(textOf(m, "date_audit_note"))},
          {"kind", !cat.empty()      ? categoryLabel(cat)
                   : !origin.empty() ? origin
                   : income          ? "Ingreso"
                                     : "Egreso"},
          {"party", party.empty() ? "—" : party},
          {"doc", optional(textOf(m, "customer_doc"))},
          {"reference", reference.empty() ? "—" : reference},
          {"refOrigin", optional(textOf(m, "ref_doc_origin"))},
          {"method", method.empty() ? "Efectivo" : method},
          {"income", income},
          {"amount", amount},
          {"detail", detail.empty() ? "—" : detail}};
}

// rows and shift are parallel vectors read at the same index, so shift must be at least as long as
// rows. The sums cover only the rows kept, so they follow the active filters.
json resultsModel(const std::vector<Json>& rows, const std::vector<bool>& shift, const DetailFilter& f,
                  std::string_view currency) {
  MovementFilter filter{f.q, auditOf(f.audit), typeOf(f.type), paymentFormOf(f.method)};
  json out = json::array();
  std::vector<Json> kept;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!matchesFilter(rows[i], shift[i], filter)) continue;
    kept.push_back(rows[i]);
    out.push_back(resultRow(rows[i], shift[i], currency));
  }
  auto sums = flowSums(kept);
  return {{"rows", out},
          {"hasRows", !out.empty()},
          {"sums",
           {{"income", money(sums.income, currency)},
            {"expense", money(sums.expense, currency)},
            {"net", money(sums.net(), currency)}}}};
}

// Rebuilds the movements query from the session's own fields and the current filters. The audit
// value is passed separately, so the audit button can switch "fuera" on or off while the other
// filters stay.
std::string movementsUrl(const Json& session, const DetailFilter& f, std::string_view audit) {
  auto url = withQuery("/caja/historial/movimientos", "id", textOf(session, "id"));
  url = withQuery(url, "apertura", textOf(session, "o_date"));
  url = withQuery(url, "cierre", textOf(session, "c_date"));
  url = withQuery(url, "activa", isOpenSession(session) ? "1" : "0");
  url = withQuery(url, "q", f.q);
  url = withQuery(url, "tipo", f.type);
  url = withQuery(url, "metodo", f.method);
  return withQuery(url, "auditoria", audit);
}

json movementsModel(const Json& session, const std::vector<Json>& rows, const DetailFilter& f,
                    std::string_view currency) {
  // The counts below cover every fetched row before any filter, so the banner and option counts
  // stay the same while filtering. For example, 10 rows with 2 outside give "Atención: 2 de 10…",
  // "Filtrar 2 fuera de turno", and options showing (10), (8) and (2).
  auto period = shiftPeriod(session, Stamp{nowInLima(), true});
  std::vector<bool> shift;
  for (const auto& m : rows) shift.push_back(inShift(m, period));
  auto total = static_cast<long>(rows.size());
  auto out = static_cast<long>(std::count(shift.begin(), shift.end(), false));
  auto verified = total - out;

  json audit;
  if (out == 0) {
    audit = {
        {"title", "Verificación de Fechas Conforme (" + std::to_string(verified) + "/" + std::to_string(total) + ")"},
        {"badge", "100% Auditado ✓"},
        {"badgeTone", "success"},
        {"tone", "success"},
        {"hint", nullptr}};
  } else {
    audit = {{"title", "Atención: " + std::to_string(out) + " de " + std::to_string(total) +
                           " movimientos con fecha fuera del turno"},
             {"badge", "Requiere Revisión"},
             {"badgeTone", "warning"},
             {"tone", "warning"},
             {"hint", "(Comprobantes con fecha contable anterior a la apertura o posterior al cierre)"}};
  }
  bool open = isOpenSession(session);
  audit["period"] = stampOr(textOf(session, "o_date"), "—") + " ➔ " +
                    (open ? std::string("En curso") : stampOr(textOf(session, "c_date"), "—"));
  audit["button"] = nullptr;
  // While already showing only out-of-shift rows, the button clears that filter. Otherwise it
  // appears only when some row is out of shift.
  if (f.audit == "fuera")
    audit["button"] = {{"label", "Ver todos los movimientos"}, {"url", movementsUrl(session, f, "")}};
  else if (out > 0)
    audit["button"] = {{"label", "Filtrar " + std::to_string(out) + " fuera de turno"},
                       {"url", movementsUrl(session, f, "fuera")}};

  auto options = [](std::initializer_list<std::pair<std::string, std::string>> list, const std::string& selected) {
    json choices = json::array();
    for (const auto& [value, label] : list)
      choices.push_back({{"value", value}, {"label", label}, {"selected", value == selected}});
    return choices;
  };
  // The empty value comes first and stands for all methods.
  json methods = json::array({{{"value", ""}, {"label", "Todos los métodos"}, {"selected", f.method.empty()}}});
  for (const char* m : kFilterMethods) methods.push_back({{"value", m}, {"label", m}, {"selected", f.method == m}});
  // The hidden inputs send the session's id, dates and open flag back with the filter form, so the
  // movements endpoint can rebuild the session without another history lookup.
  return {
      {"audit", audit},
      {"hidden", json::array({{{"name", "id"}, {"value", textOf(session, "id")}},
                              {{"name", "apertura"}, {"value", textOf(session, "o_date")}},
                              {{"name", "cierre"}, {"value", textOf(session, "c_date")}},
                              {{"name", "activa"}, {"value", open ? "1" : "0"}}})},
      {"filter", {{"q", f.q}}},
      {"auditOptions", options({{"", "Todas las fechas (" + std::to_string(total) + ")"},
                                {"turno", "✓ En turno (" + std::to_string(verified) + ")"},
                                {"fuera", "⚠️ Fuera de turno (" + std::to_string(out) + ")"}},
                               f.audit)},
      {"typeOptions",
       options({{"", "Todos los tipos"}, {"ingresos", "Solo Ingresos (+)"}, {"egresos", "Solo Egresos (-)"}}, f.type)},
      {"methodOptions", methods},
      {"results", resultsModel(rows, shift, f, currency)}};
}

// On failure a notice is recorded and no rows are returned, so the dialog still renders, only
// empty.
std::vector<Json> sessionMovements(Ctx& ctx, std::string_view sessionId) {
  auto client = ctx.service();
  auto got = getCashMovements(client, sessionId, kDetailLimit, 0, quiet());
  if (!got) {
    noticeFailure(ctx, got.error(), "Error al cargar movimientos de la caja");
    return {};
  }
  return std::move(got->rows);
}

// Looks first in the list under the current filters; a failed call there stays quiet. If the
// session is not found, it searches by "#<id>" with no other filter, and only a failure of that
// second call records a notice. A match needs the "id" text to be exactly equal.
std::optional<Json> findSession(Ctx& ctx, const HistoryState& st, const std::string& id) {
  auto client = ctx.service();
  auto pick = [&](const std::vector<Json>& list) -> std::optional<Json> {
    for (const auto& s : list)
      if (textOf(s, "id") == id) return s;
    return std::nullopt;
  };
  if (auto listed = getCajasHistory(client, {st.status, st.search, st.from, st.to}, quiet()))
    if (auto found = pick(*listed)) return found;
  // Not among the filtered ones any more: by its number.
  auto byNumber = getCajasHistory(client, {"", "#" + id, "", ""}, quiet());
  if (!byNumber) {
    noticeFailure(ctx, byNumber.error(), "Error al cargar historial de cajas");
    return std::nullopt;
  }
  return pick(*byNumber);
}

json detailModel(Ctx& ctx, const Json& session, std::string_view currency) {
  bool open = isOpenSession(session);
  auto diff = decimalOrZero(session, "diff");
  std::string verdict = diff.isZero()      ? "✓ Cuadre exacto"
                        : diff > Decimal{} ? signedMoney(diff, currency) + " (Sobrante)"
                                           : money(diff, currency) + " (Faltante)";
  // Only payment forms with a non-zero theoretical amount are listed.
  auto t = theoreticalByForm(sessionAmounts(session));
  json forms = json::array();
  for (const auto& [label, amount] :
       {std::pair{"Efectivo", t.cash}, std::pair{"Tarjeta (POS)", t.card}, std::pair{"Yape", t.yape},
        std::pair{"Plin", t.plin}, std::pair{"Banco / Transf.", t.bank}, std::pair{"Cheques", t.cheque}})
    if (!amount.isZero()) forms.push_back({{"label", label}, {"amount", money(amount, currency)}});
  auto note = trimmed(textOf(session, "note_caja"));
  return {{"id", textOf(session, "id")},
          {"open", open},
          {"cashier", cashierOf(session)},
          {"branch", branchOf(session)},
          {"opened", stampOr(textOf(session, "o_date"), "—")},
          {"closed", open ? std::string("En curso") : stampOr(textOf(session, "c_date"), "—")},
          {"initial", money(decimalOrZero(session, "total_inicial"), currency)},
          {"income", money(decimalOrZero(session, "total_ingresos"), currency)},
          {"theoretical", money(theoreticalOf(session), currency)},
          {"real", money(decimalOrZero(session, "total_real"), currency)},
          {"verdict", verdict},
          {"tone", toneOf(diff)},
          {"forms", forms},
          {"hasForms", !forms.empty()},
          {"note", optional(note)},
          {"movements", movementsModel(session, sessionMovements(ctx, textOf(session, "id")), {}, currency)}};
}

}  // namespace

// A failed fetch leaves the list empty with a notice. A period button is marked active whenever
// its range equals the current dates exactly, so typed dates that match a period also light its
// button.
json historyModel(Ctx& ctx, const session::SessionContext& s) {
  auto st = readState(ctx);
  auto client = ctx.service();
  std::vector<Json> sessions;
  if (auto got = getCajasHistory(client, {st.status, st.search, st.from, st.to}, quiet()))
    sessions = std::move(*got);
  else
    noticeFailure(ctx, got.error(), "Error al cargar historial de cajas");

  json periods = json::array();
  auto today = todayInLima();
  for (const auto& p : kPeriods) {
    auto range = historyRange(p.period, today);
    periods.push_back({{"value", p.value}, {"label", p.label}, {"active", range.from == st.from && range.to == st.to}});
  }
  json statuses = json::array();
  for (const auto& [value, label] :
       {std::pair{"", "Todas las cajas"}, std::pair{"open", "Solo abiertas"}, std::pair{"closed", "Solo cerradas"}})
    statuses.push_back({{"value", value}, {"label", label}, {"selected", st.status == value}});

  int total = static_cast<int>(sessions.size());
  // Ceiling division with at least one page. For example, 45 sessions give (45+19)/20 = 3 pages; a
  // requested page 5 is capped to 3 and shows indexes 40 to 44, with the pager reading 41–45 of
  // 45. With no sessions there are no rows and the pager is null.
  int pages = std::max(1, (total + kPageSize - 1) / kPageSize);
  int page = std::min(st.page, pages);
  json rows = json::array();
  for (int i = (page - 1) * kPageSize; i < std::min(total, page * kPageSize); ++i)
    rows.push_back(sessionRow(sessions[static_cast<size_t>(i)], st, s.moneda));
  auto base = listUrl("/caja/historial", st);
  json pager{{"first", (page - 1) * kPageSize + 1},
             {"last", std::min(total, page * kPageSize)},
             {"total", total},
             {"page", page},
             {"pages", pages},
             {"prevUrl", page > 1 ? json(withQuery(base, "page", std::to_string(page - 1))) : json()},
             {"nextUrl", page < pages ? json(withQuery(base, "page", std::to_string(page + 1))) : json()}};
  return {{"q", st.search},
          {"from", st.from},
          {"to", st.to},
          {"periods", periods},
          {"statuses", statuses},
          {"figures", figuresModel(sessions, s.moneda)},
          {"countText", std::to_string(total) + (total == 1 ? " caja" : " cajas")},
          {"rows", rows},
          {"hasRows", !rows.empty()},
          {"pager", rows.empty() ? json() : pager}};
}

void registerHistoryTab(Engine& engine) {
  endpoint(engine, "GET", "/caja/historial", kRoute,
           [](Ctx& ctx, const session::SessionContext& s) { return ctx.fragment(kHistory, historyModel(ctx, s)); });

  endpoint(engine, "GET", "/caja/historial/detalle", kRoute, [](Ctx& ctx, const session::SessionContext& s) {
    auto id = trimmed(param(ctx, "id"));
    // An empty id skips the lookup and falls straight into the not-found branch.
    auto found = id.empty() ? std::nullopt : findSession(ctx, readState(ctx), id);
    if (!found) {
      // The "not found" notice is added only when no failure notice is already recorded, so a load
      // error is not followed by a second message. With an empty id the message ends in "#".
      if (ctx.notices.empty()) ctx.notice(Notice::error("No se encontró la caja #" + id));
      return nothing();
    }
    return ctx.fragment(kDetail, detailModel(ctx, *found, s.moneda));
  });

  endpoint(engine, "GET", "/caja/historial/movimientos", kRoute, [](Ctx& ctx, const session::SessionContext& s) {
    // The session is rebuilt from the query fields that movementsUrl and the hidden inputs write,
    // without another history lookup.
    Json session{{"id", trimmed(param(ctx, "id"))},
                 {"o_date", param(ctx, "apertura")},
                 {"c_date", param(ctx, "cierre")},
                 {"active", param(ctx, "activa") == "1" ? 1 : 0}};
    auto rows = sessionMovements(ctx, textOf(session, "id"));
    auto model = movementsModel(session, rows, readFilter(ctx), s.moneda);
    // The whole model is still built; only its results part is rendered for the partial refresh.
    if (param(ctx, "parte") == "resultados") return ctx.fragment(kResults, model["results"]);
    return ctx.fragment(kMovements, model);
  });
}

}  // namespace qm::cash
