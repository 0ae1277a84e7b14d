/*
 * Serves the cash register screen: the current session's panel, the opening form, the open
 * session's paged movements, the closing dialog with its live figures, the close result card and
 * the arqueo PDF. Each panel request asks the service with checkCaja, and panelModel chooses
 * between the open view, the opening form and a restricted notice from the open, shared and
 * manager flags. The closing dialog writes the system amounts into hidden t_* fields, so
 * closingFigures can recompute the difference from the posted form alone. closeSession prefers a
 * fresh check's amounts over those fields. Handlers that change state raise kCashChanged,
 * kSessionChanged or kCloseDialog so other parts of the page refresh.
 */
#include "client/cash/register/register_page.hpp"

#include <algorithm>
#include <array>

#include "client/cash/cash_audit.hpp"
#include "client/cash/cash_counts.hpp"
#include "client/cash/cash_movements.hpp"
#include "client/cash/cash_ops.hpp"
#include "client/cash/cash_views.hpp"
#include "client/cash/register/bill_counter.hpp"
#include "client/cash/register/history_tab.hpp"
#include "client/cash/register/movement_edit.hpp"
#include "client/core/shell/shell.hpp"
#include "client/core/view_helpers.hpp"
#include "client/shared/json_fields.hpp"
#include "client/shared/text.hpp"

namespace qm::cash {

using nlohmann::json;

namespace {

constexpr const char* kScreen = "cash/register/register";
constexpr const char* kPanel = "cash/register/session_panel";
constexpr const char* kMovements = "cash/register/session_movements";
constexpr const char* kCloseDialogTemplate = "cash/register/close_dialog";
constexpr const char* kCloseFigures = "cash/register/close_figures";
constexpr const char* kRoute = "/caja";
constexpr int kPageSize = 20;

// The correction dialog as this screen uses it: it posts back to the same route that both edit
// endpoints are registered on, and it raises kSessionChanged so the open session's list reloads.
const EditVariant kEdit{
    "/caja/turno/editar",
    "Editar movimiento de caja",
    true,
    "Monto",
    "Al guardar, el total del método anterior se revierte y el nuevo monto se registra en el método "
    "seleccionado.",
    "💾 Guardar cambios",
    correctionMethods(),
    kSessionChanged};

// The counted fields of the closing dialog besides cash (empty means 0).
struct CountedField {
  const char* name;
  const char* id;
  const char* label;
};
// The names must match the parameters countedFromForm reads one by one ("real_card" …
// "real_cheque"); renaming one here without renaming it there would silently count that method as
// 0.
constexpr std::array<CountedField, 5> kCountedFields{{
    {"real_card", "caja-close-card", "Tarjeta Real (POS)"},
    {"real_yape", "caja-close-yape", "Yape Real"},
    {"real_plin", "caja-close-plin", "Plin Real"},
    {"real_bank", "caja-close-bank", "Banco / Transfer Real"},
    {"real_cheque", "caja-close-cheque", "Cheque Real"},
}};

// Without an id the PDF route serves the current session (arqueoPdf names the file "actual");
// after a close, the closed session's id is passed.
std::string pdfUrl(std::string_view sessionId) {
  return sessionId.empty() ? std::string("/caja/arqueo.pdf") : withQuery("/caja/arqueo.pdf", "id", sessionId);
}

// Anything that falls out of the switch ends as "shortage", so only Perfect and Surplus get other
// tones.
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

json line(std::string_view label, Decimal amount, std::string_view currency) {
  return {{"label", label}, {"amount", money(amount, currency)}};
}

// Cash, cards, Yape, Plin, banks and cheques, as the result card and the closing read them.
json formLines(const FormAmounts& a, std::string_view currency) {
  // Six lines in a fixed order; the result card shows the system side and the counted side with
  // this same list, so they line up row by row.
  return json::array({line("Efectivo", a.cash, currency), line("Tarjetas", a.card, currency),
                      line("Yape", a.yape, currency), line("Plin", a.plin, currency), line("Bancos", a.bank, currency),
                      line("Cheques", a.cheque, currency)});
}

// An amount the engine itself put in the form (may be negative: change can exceed the cash).
Decimal hiddenAmount(const Ctx& ctx, std::string_view name) {
  return Decimal::parse(trimmed(param(ctx, name))).value_or(Decimal{});
}

// Reads back the t_* fields that closingDialog wrote, in FormAmounts' order: cash, card, yape,
// plin, bank, cheque.
FormAmounts theoreticalFromForm(const Ctx& ctx) {
  return {hiddenAmount(ctx, "t_cash"), hiddenAmount(ctx, "t_card"), hiddenAmount(ctx, "t_yape"),
          hiddenAmount(ctx, "t_plin"), hiddenAmount(ctx, "t_bank"), hiddenAmount(ctx, "t_cheque")};
}

// Cash comes from the closing bill counter, the other methods from the typed fields listed in
// kCountedFields.
FormAmounts countedFromForm(const Ctx& ctx) {
  FormAmounts c;
  c.cash = formCash(ctx, closingCounter());
  c.card = typedAmount(param(ctx, "real_card"));
  c.yape = typedAmount(param(ctx, "real_yape"));
  c.plin = typedAmount(param(ctx, "real_plin"));
  c.bank = typedAmount(param(ctx, "real_bank"));
  c.cheque = typedAmount(param(ctx, "real_cheque"));
  return c;
}

// The verdict and tone come from the same difference. When closingDialog passes an empty
// FormAmounts, the counted total is 0, so the first figures show the whole theoretical amount as
// the gap.
json closeFigures(Decimal theoretical, const FormAmounts& counted, std::string_view currency) {
  auto difference = differenceOf(counted, theoretical);
  return {{"theoretical", money(theoretical, currency)},
          {"counted", money(counted.total(), currency)},
          {"difference", signedMoney(difference, currency)},
          {"verdict", liveVerdict(difference)},
          {"tone", toneOf(difference)}};
}

// An unshared session carries only the flag. A shared one tells the manager they are in charge and
// tells anyone else who manages it, falling back to a generic name when managerName is empty.
json sharedModel(const CashCheck& c) {
  if (!c.shared) return {{"shared", false}};
  auto text = c.manager ? std::string("Eres el usuario principal encargado del cuadre y cierre.")
                        : "Administrada por " + (c.managerName.empty() ? "el usuario asignado" : c.managerName) + ".";
  return {{"shared", true}, {"sharedText", text}};
}

// --- The open session's movements ------------------------------------------------------------------

json sessionRow(const Json& m, std::string_view currency) {
  // The time is shown only for an exact stamp. A missing stamp gives "—" as the date.
  auto when = movementTime(m);
  auto credit = decimalOrZero(m, "credit"), debit = decimalOrZero(m, "debit");
  auto payer = trimmed(textOf(m, "payer"));
  auto account = trimmed(textOf(m, "account"));
  auto detail = detailLabel(m);
  auto dash = [](std::string text) { return text.empty() ? std::string("—") : text; };
  // The account falls back to the payer when it is empty. Income and expense show "—" unless
  // strictly positive, so a zero credit or debit reads as no movement.
  json row{{"domId", domId("caja-mov", textOf(m, "id"))},
           {"time", when.stamp && when.stamp->exact ? json(timeText(*when.stamp)) : json()},
           {"date", when.stamp ? dateText(*when.stamp) : std::string("—")},
           {"docLabel", optional(when.docLabel)},
           {"origin", originLabel(m)},
           {"detail", detail},
           {"customer", dash(firstText(m, {"cliente", "customer", "client", "client_name", "payer"}))},
           {"account", dash(account.empty() ? payer : account)},
           {"category", categoryLabel(firstText(m, {"category", "categoria", "cat"}))},
           {"method", dash(textOf(m, "method"))},
           {"user", dash(textOf(m, "usuario"))},
           {"income", credit > Decimal{} ? money(credit, currency) : std::string("—")},
           {"expense", debit > Decimal{} ? money(debit, currency) : std::string("—")},
           {"edit", nullptr}};
  // Only miscellaneous movements (payer exactly "Ingreso Vario" or "Gasto Vario") get an edit
  // payload. It is a JSON string holding the values editDialog expects. fecha keeps the first 10
  // characters (the date part), and monto is |credit − debit| to 2 places; for example, credit 0
  // and debit 25.5 give "25.50".
  if (payer == "Ingreso Vario" || payer == "Gasto Vario")
    row["edit"] = json{{"id", textOf(m, "id")},
                       {"tipo", payer == "Ingreso Vario" ? "Ingreso" : "Gasto"},
                       {"detalle", detail},
                       {"fecha", firstText(m, {"date", "datetime"}).substr(0, 10)},
                       {"monto", (credit - debit).abs().toString(2)},
                       {"metodo", textOf(m, "method")}}
                      .dump();
  return row;
}

json movementsModel(Ctx& ctx, const session::SessionContext& s, const std::string& sessionId,
                    const std::string& openedAt, bool shared, int page) {
  // Pages below 1 are treated as 1. The offset is (page − 1) × 20, so page 3 starts at 40.
  page = std::max(1, page);
  int offset = (page - 1) * kPageSize;
  auto client = ctx.service();
  // A failed load shows an empty list and a count of 0.
  auto got = getCashMovements(client, sessionId, kPageSize, offset, quiet());
  MovementPage data;
  if (got) data = std::move(*got);
  json rows = json::array();
  // The filter runs after the service has paged, so a page may show fewer than 20 rows while the
  // count still comes from the service's total.
  for (const auto& m : data.rows)
    if (keptInOpenSession(m, openedAt, s.empleadoId, shared)) rows.push_back(sessionRow(m, s.moneda));
  // Without a service total, the count falls back to the kept rows, which never exceeds one page,
  // so no pager appears.
  long count = data.total.value_or(static_cast<long>(rows.size()));
  json model{{"count", count}, {"rows", rows}, {"hasRows", !rows.empty()}, {"pager", nullptr}};
  if (count > kPageSize) {
    // The URL carries caja, apertura and compartida so that the movements endpoint can rebuild
    // this same call for another page.
    auto url = [&](int p) {
      auto u = withQuery("/caja/turno/movimientos", "caja", sessionId);
      u = withQuery(u, "apertura", openedAt);
      u = withQuery(u, "compartida", shared ? "1" : "0");
      return withQuery(u, "page", std::to_string(p));
    };
    // The range uses the fetched rows, not the kept ones. For example, page 2 with 20 rows and a
    // total of 45 gives first 21, last 40 and a next link to page 3.
    long last = offset + static_cast<long>(data.rows.size());
    model["pager"] = {{"first", data.rows.empty() ? offset : offset + 1},
                      {"last", last},
                      {"total", count},
                      {"prevUrl", page > 1 ? json(url(page - 1)) : json()},
                      {"nextUrl", last < count ? json(url(page + 1)) : json()}};
  }
  return model;
}

json openViewModel(Ctx& ctx, const session::SessionContext& s, const CashCheck& c) {
  const auto& cur = s.moneda;
  auto a = sessionAmounts(c.session);
  auto t = theoreticalByForm(a);
  // The report groups Yape with Plin and banks with cheques. The list always starts at page 1,
  // using the session's o_date as the opening time.
  return {
      {"initial", json::array({line("Efectivo inicial", a.inicash, cur), line("Tarjeta inicial", a.inicard, cur),
                               line("Banco inicial", a.inibank, cur), line("Cheques iniciales", a.inicheque, cur)})},
      {"flows",
       json::array({line("Efectivo Ingresado", a.cash, cur), line("Tarjeta Ingresado", a.card, cur),
                    line("Banco Ingresado", a.bank, cur), line("Cheques Ingresado", a.cheque, cur),
                    line("Yape", a.yape, cur), line("Plin", a.plin, cur), line("Vueltos Entregados", a.change, cur)})},
      {"movements", movementsModel(ctx, s, textOf(c.session, "id"), textOf(c.session, "o_date"), c.shared, 1)},
      {"report",
       json::array({line("Efectivo en Caja", t.cash, cur), line("Vouchers Tarjeta", t.card, cur),
                    line("Yape / Plin", t.yape + t.plin, cur), line("Bancos / Otros", t.bank + t.cheque, cur)})},
      {"theoretical", money(t.total(), cur)}};
}

json panelModel(Ctx& ctx, const session::SessionContext& s, const CashCheck& c) {
  json m = sharedModel(c);
  m["open"] = c.open;
  m["employeeId"] = s.empleadoId;
  m["result"] = nullptr;
  // An open session can be closed only by its owner or, when shared, by the manager. A closed one
  // offers the opening form to those same users and a restricted notice to everyone else. result
  // stays null except on the close card.
  if (c.open) {
    m["canClose"] = !c.shared || c.manager;
    m["restrictedTo"] = c.managerName.empty() ? "encargado" : c.managerName;
    m["pdfUrl"] = pdfUrl("");
    m["view"] = openViewModel(ctx, s, c);
  } else if (!c.shared || c.manager) {
    m["opening"] = {{"counter", counterBox(openingCounter(), false, "0.00", BillCount{}, s.moneda)},
                    {"currency", s.moneda},
                    {"zero", money(Decimal{}, s.moneda)}};
  } else {
    m["restricted"] = c.managerName.empty() ? "Encargado Principal" : c.managerName;
  }
  return m;
}

// --- Handlers ------------------------------------------------------------------------------------

http::Response registerScreen(Ctx& ctx) {
  auto s = sessionOf(ctx);
  // Only the history tab's data is built here; the current tab's model carries just the two flags.
  bool history = param(ctx, "tab") == "historial";
  json model{{"isCurrent", !history}, {"isHistory", history}};
  if (history) model["history"] = historyModel(ctx, s);
  return shell::page(ctx, kScreen, model);
}

http::Response currentSession(Ctx& ctx, const session::SessionContext& s) {
  auto client = ctx.service();
  auto check = checkCaja(client, s.empleadoId);
  if (!check) return nothing();  // a failed check leaves the previous state
  return ctx.fragment(kPanel, panelModel(ctx, s, *check));
}

http::Response openSession(Ctx& ctx, const session::SessionContext& s) {
  // Opening cash comes from the opening bill counter; card, bank and cheque are typed amounts.
  Opening opening{s.empleadoId,
                  s.loc,
                  formCash(ctx, openingCounter()),
                  typedAmount(param(ctx, "card")),
                  typedAmount(param(ctx, "bank")),
                  typedAmount(param(ctx, "cheque"))};
  auto client = ctx.service();
  auto opened = openCaja(client, opening, quiet());
  if (!opened) {
    noticeFailure(ctx, opened.error(), "Error al abrir la caja");
    return nothing();  // the form keeps what was typed
  }
  ctx.notice(Notice::success("✓ Caja abierta correctamente"));
  // The panel is re-rendered from a fresh check. If that check fails, nothing is rendered, but
  // kCashChanged still fires.
  auto check = checkCaja(client, s.empleadoId, quiet());
  auto res = check ? ctx.fragment(kPanel, panelModel(ctx, s, *check)) : nothing();
  res.trigger(kCashChanged, true, http::EventTime::AfterSettle);
  return res;
}

http::Response closingDialog(Ctx& ctx, const session::SessionContext& s) {
  auto client = ctx.service();
  auto check = checkCaja(client, s.empleadoId);
  if (!check) return nothing();
  // A session that is already closed, or that this user may not close, gets no dialog;
  // kSessionChanged is raised instead.
  if (!check->open || (check->shared && !check->manager)) {
    auto res = nothing();
    res.trigger(kSessionChanged);
    return res;
  }
  auto t = theoreticalByForm(sessionAmounts(check->session));
  json theoretical = json::array();
  // The amounts go out with 2 decimals as the hidden t_* fields that hiddenAmount parses back in
  // closingFigures and closeSession.
  for (const auto& [name, amount] :
       {std::pair{"t_cash", t.cash}, std::pair{"t_card", t.card}, std::pair{"t_yape", t.yape},
        std::pair{"t_plin", t.plin}, std::pair{"t_bank", t.bank}, std::pair{"t_cheque", t.cheque}})
    theoretical.push_back({{"name", name}, {"value", amount.toString(2)}});
  json fields = json::array();
  for (const auto& f : kCountedFields) fields.push_back({{"name", f.name}, {"id", f.id}, {"label", f.label}});
  json model{{"theoretical", theoretical},
             {"figures", closeFigures(t.total(), FormAmounts{}, s.moneda)},
             {"counter", counterBox(closingCounter(), false, "", BillCount{}, s.moneda)},
             {"fields", fields}};
  return ctx.fragment(kCloseDialogTemplate, model);
}

http::Response closingFigures(Ctx& ctx, const session::SessionContext& s) {
  // Makes no service call: both sides come from the posted form, so the figures follow the typed
  // counts.
  return ctx.fragment(kCloseFigures, closeFigures(theoreticalFromForm(ctx).total(), countedFromForm(ctx), s.moneda));
}

http::Response closeSession(Ctx& ctx, const session::SessionContext& s) {
  auto counted = countedFromForm(ctx);
  auto counter = formCounter(ctx);
  auto client = ctx.service();
  // The system's side of the result: the session as it stands right before closing, else what
  // the dialog was opened with.
  auto theoretical = theoreticalFromForm(ctx);
  // If the fresh check fails or finds no open session, check stays default-constructed, and
  // sharedModel then reports the session as not shared.
  CashCheck check;
  if (auto now = checkCaja(client, s.empleadoId, quiet()); now && now->open) {
    theoretical = theoreticalByForm(sessionAmounts(now->session));
    check = *now;
  }
  // Without a counter breakdown, an empty string is sent.
  Closing closing{s.empleadoId, trimmed(param(ctx, "note")), counted, counter ? counter->breakdownJson() : ""};
  auto closed = closeCaja(client, closing, quiet());
  if (!closed) {
    noticeFailure(ctx, closed.error(), "Error al cerrar la caja");
    return nothing();  // the dialog stays open with its values
  }
  auto difference = differenceOf(counted, theoretical.total());
  json model = sharedModel(check);
  model["open"] = false;
  model["result"] = {{"system", formLines(theoretical, s.moneda)},
                     {"theoretical", money(theoretical.total(), s.moneda)},
                     {"counted", formLines(counted, s.moneda)},
                     {"real", money(counted.total(), s.moneda)},
                     {"verdict", resultVerdict(difference, s.moneda)},
                     {"tone", toneOf(difference)},
                     {"pdfUrl", pdfUrl(closed->id)}};
  auto res = ctx.fragment(kPanel, model);
  res.trigger(kCloseDialog, true, http::EventTime::AfterSettle);
  res.trigger(kCashChanged, true, http::EventTime::AfterSettle);
  return res;
}

http::Response arqueoPdf(Ctx& ctx, const session::SessionContext& s) {
  auto id = trimmed(param(ctx, "id"));
  // An empty id passes (all_of over nothing is true) and means the current session. Any non-digit,
  // or more than 18 digits, answers 404 without calling the service.
  if (!std::all_of(id.begin(), id.end(), [](unsigned char c) { return c >= '0' && c <= '9'; }) || id.size() > 18)
    return http::Response::text("Caja no válida", 404);
  auto client = ctx.service();
  auto pdf = getArqueoPdf(client, s.empleadoId, id, quiet());
  // A service failure answers 502 with the failure text.
  if (!pdf) return http::Response::text(failureText(pdf.error(), "No se pudo obtener el reporte de arqueo"), 502);
  http::Response res;
  res.body = std::move(*pdf);
  res.setHeader("Content-Type", "application/pdf");
  res.setHeader("Content-Disposition",
                "inline; filename=\"arqueo-caja-" + (id.empty() ? std::string("actual") : id) + ".pdf\"");
  res.setHeader("Cache-Control", "no-store");
  res.setHeader("X-Content-Type-Options", "nosniff");
  return res;
}

}  // namespace

// Every endpoint is guarded by the "/caja" route. The movements endpoint reads the same parameters
// the pager URLs carry.
void registerRegisterPage(Engine& engine) {
  shell::addScreen(engine, kRoute, registerScreen);
  endpoint(engine, "GET", "/caja/turno", kRoute, currentSession);
  endpoint(engine, "GET", "/caja/turno/movimientos", kRoute, [](Ctx& ctx, const session::SessionContext& s) {
    return ctx.fragment(kMovements, movementsModel(ctx, s, param(ctx, "caja"), param(ctx, "apertura"),
                                                   param(ctx, "compartida") == "1", intParam(ctx, "page", 1)));
  });
  endpoint(engine, "POST", "/caja/abrir", kRoute, openSession);
  endpoint(engine, "GET", "/caja/cierre", kRoute, closingDialog);
  endpoint(engine, "POST", "/caja/cierre/cuadre", kRoute, closingFigures);
  endpoint(engine, "POST", "/caja/cerrar", kRoute, closeSession);
  endpoint(engine, "GET", "/caja/turno/editar", kRoute,
           [](Ctx& ctx, const session::SessionContext&) { return editDialog(ctx, kEdit); });
  endpoint(engine, "POST", "/caja/turno/editar", kRoute,
           [](Ctx& ctx, const session::SessionContext& s) { return saveEdit(ctx, s, kEdit); });
  endpoint(engine, "GET", "/caja/arqueo.pdf", kRoute, arqueoPdf);
  registerHistoryTab(engine);
  registerBillCounter(engine);
}

}  // namespace qm::cash
