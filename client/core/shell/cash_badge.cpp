// The header's cash badge: whether the employee's cash session is open, and opening one
// from there. Background checks never show an error; a click does.
#include <nlohmann/json.hpp>

#include "client/core/answers.hpp"
#include "client/core/log.hpp"
#include "client/core/session/session.hpp"
#include "client/core/shell/shell.hpp"
#include "client/shared/json_fields.hpp"
#include "client/shared/money.hpp"

namespace qm::shell {

using nlohmann::json;

namespace {

session::SessionContext sessionNow(Ctx& ctx) {
  return session::readSession(ctx.settings, ctx.isDesktop(), ctx.engine.serviceHub().lastReachable());
}

struct CashState {
  bool open = false;
  bool satellite = false;
  bool shared = false;
  std::string masterName;
};

// The state from a checkCaja answer (its members at the top or inside `data`).
CashState cashStateFrom(const json& answer) {
  const json& a = answer.contains("estado_caja") || !answer.contains("data") ? answer : answer["data"];
  CashState s;
  s.open = a.contains("estado_caja") && a["estado_caja"].is_object();
  json info = a.value("location_info", json::object());
  if (!info.is_object()) info = json::object();
  s.shared = flagOf(info, "cash_mode");
  s.satellite = s.shared && !flagOf(info, "is_cash_master");
  s.masterName = textOf(info, "cash_master_name");
  return s;
}

std::string labelFor(const CashState& s) {
  if (s.open && s.satellite) return "Conectado a caja " + (s.masterName.empty() ? "central" : s.masterName);
  if (s.open) return "Caja abierta";
  if (s.satellite || s.shared) return "Caja cerrada";
  return "Abrir caja";
}

std::optional<CashState> checkCaja(Ctx& ctx, const session::SessionContext& s) {
  auto options = quiet();
  options.query = {{"userid", s.empleadoId}};
  auto got = ctx.service().get("/check_caja", options);
  if (!got) return std::nullopt;
  return cashStateFrom(got->json);
}

// "0.00" for anything that is not a non-negative amount.
std::string amountField(const Ctx& ctx, const char* name) {
  auto fields = ctx.req.form();
  auto it = fields.find(name);
  auto parsed = Decimal::parse(it == fields.end() ? std::string_view() : std::string_view(it->second));
  if (!parsed || *parsed < Decimal()) return "0.00";
  return r2(*parsed).toString(2);
}

}  // namespace

void registerCashBadge(Engine& engine) {
  auto& r = engine.router();

  r.get("/shell/caja", [](Ctx& ctx) {
    auto s = sessionNow(ctx);
    if (!s.signedIn() || s.empleadoId.empty() || s.loc.empty()) return http::Response::html("");
    auto state = checkCaja(ctx, s);
    if (!state) return http::Response::html("");  // neutral: hidden until the next check
    return ctx.fragment("core/shell/cash_badge",
                        {{"label", labelFor(*state)}, {"open", state->open}, {"satellite", state->satellite}});
  });

  // A click on a closed badge.
  r.post("/shell/caja", [](Ctx& ctx) {
    auto s = sessionNow(ctx);
    if (!s.signedIn() || s.empleadoId.empty()) return http::Response::html("");
    auto state = checkCaja(ctx, s);
    if (state && state->satellite) {
      ctx.notice(Notice::plain("La caja central aún no ha sido aperturada por el encargado"));
      return http::Response::html("");
    }
    auto setup = ctx.service().get("/check_setup", quiet());
    if (!setup) {
      ctx.notice(Notice::error("Error al verificar configuración"));
      return http::Response::html("");
    }
    json st = setup->json.value("setup", json::object());
    if (!st.is_object() && setup->json.contains("data")) st = setup->json["data"].value("setup", json::object());
    if (!flagOf(st, "complete")) {
      std::string missing;
      auto add = [&](const char* key, const char* label) {
        if (!flagOf(st, key)) missing += std::string(missing.empty() ? "" : ", ") + label;
      };
      add("series", "Series de comprobantes");
      add("certificate", "Certificado Digital");
      add("warehouse", "Almacén");
      add("categories", "Categorías");
      auto n = Notice::error("Configuración pendiente: " + missing +
                             ". Por favor, completa estos pasos en el menú de Configuración antes de abrir caja.");
      n.durationMs = 6000;
      ctx.notice(std::move(n));
      return http::Response::html("");
    }
    return ctx.fragment("core/shell/cash_open", {{"currency", s.moneda}});
  });

  r.post("/shell/caja/abrir", [](Ctx& ctx) {
    auto s = sessionNow(ctx);
    if (!s.signedIn() || s.empleadoId.empty()) return http::Response::html("");
    service::FormBody body;
    body.fields = {{"userid", s.empleadoId},           {"loc", s.loc},
                   {"cash", amountField(ctx, "cash")}, {"card", amountField(ctx, "card")},
                   {"bank", amountField(ctx, "bank")}, {"cheque", amountField(ctx, "cheque")}};
    auto opened = ctx.service().post("/open_caja", body, quiet());
    if (!opened) {
      ctx.notice(Notice::error(service::messageOr(opened.error().json, "Error al abrir caja")));
      return http::Response::html("");
    }
    ctx.notice(Notice::success("✓ Caja abierta correctamente"));
    // Closes the dialog and asks the badge again.
    return closeDialog({"qm:cash-changed"}, http::EventTime::AfterSettle);
  });
}

}  // namespace qm::shell
