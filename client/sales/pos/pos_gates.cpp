/*
 * Decides whether the sale screen must show a blocking panel, and registers the two cash endpoints
 * behind that panel. gateModel checks in a fixed order: quotes pass, a branch with no known series
 * is blocked, then a company without a certificate, then, only online, a closed cash session. The
 * certificate comes from the local store when the desktop is offline, else from the service's
 * system config. Both cash endpoints answer with an HX-Redirect to the sale screen, so the page
 * reloads and asks for the gate again.
 */
#include "client/sales/pos/pos_gates.hpp"

#include "client/cash/cash_ops.hpp"
#include "client/company/company_ops.hpp"
#include "client/core/answers.hpp"
#include "client/core/http.hpp"
#include "client/core/shell/screen_endpoint.hpp"
#include "client/core/shell/shell.hpp"
#include "client/sales/pos/offline_numbering.hpp"
#include "client/shared/currency.hpp"
#include "client/shared/money.hpp"
#include "client/shared/text.hpp"

namespace qm::sales {

using nlohmann::json;

namespace {

// Support for the certificate step; a setting would be better once there is more than one.
constexpr const char* kSupportWhatsApp =
    "https://wa.me/51987000111?text=Hola%2C%20necesito%20ayuda%20para%20configurar%20mi%20certificado%20"
    "digital%20SUNAT%20en%20Quillmar.";

// Loose truth of a config value. null, false, 0, "", " 0 " and "false" are false. Other text such
// as "no" is true. An empty object or array is false, a non-empty one true.
bool truthy(const json& v) {
  if (v.is_null()) return false;
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0;
  if (v.is_string()) {
    auto t = trimmed(v.get<std::string>());
    return !t.empty() && t != "0" && t != "false";
  }
  return !v.empty();
}

// A certificate is stored for the branch; unknown (a failed read) counts as present.
bool hasCertificate(Ctx& ctx, const session::SessionContext& s) {
  // Offline, the local store answers and no service call is made.
  if (auto* local = shell::offlineStore(ctx, s)) return offlineHasCertificate(*local);
  auto client = ctx.service();
  auto got = company::getSystemConfig(client, s.loc, quiet());
  if (!got) return true;
  // The certificate may sit under `data` or at the top of the answer; both shapes are read.
  const json& data = got->contains("data") && (*got)["data"].is_object() ? (*got)["data"] : *got;
  return truthy(data.value("certificado", json(nullptr)));
}

json cashGate(const cash::CashCheck& check, const session::SessionContext& s) {
  // Another employee's shared cash is open and this user does not manage it: the panel only says
  // so. The manager field is " (name)" or null when the name is unknown.
  if (check.shared && !check.manager)
    return {{"shared", true},
            {"manager", check.managerName.empty() ? json(nullptr) : json(" (" + check.managerName + ")")}};
  // The currency code is shown in each label, e.g. "Efectivo (PEN)" when the session's currency
  // normalizes to soles.
  auto symbol = std::string(currencyCode(normalizeCurrency(s.moneda)));
  json amounts = json::array();
  for (const auto& [key, icon, label] : {std::tuple{"cash", "💵", "Efectivo"}, std::tuple{"card", "💳", "Tarjeta"},
                                         std::tuple{"bank", "🏦", "Banco"}, std::tuple{"cheque", "📄", "Cheque"}})
    amounts.push_back({{"key", key}, {"icon", icon}, {"label", std::string(label) + " (" + symbol + ")"}});
  return {{"opening", true}, {"amounts", amounts}};
}

}  // namespace

// The order matters: a quote returns before any check, and the series check comes before any
// network call. Offline, the certificate is still checked but the cash session is not.
json gateModel(Ctx& ctx, const session::SessionContext& s, const PosState& st) {
  // A quote takes no money and goes to no tax authority: nothing stands in its way.
  if (st.docType == "Q") return nullptr;
  // Series that could not be loaded (seriesUnknown) do not block; only a known empty list does.
  bool seriesExist = st.seriesUnknown || !st.series.empty();
  if (!seriesExist) return {{"noSeries", true}};
  if (!hasCertificate(ctx, s)) return {{"noCertificate", true}, {"supportUrl", kSupportWhatsApp}};
  // Offline there is no cash session to ask for: sales are kept and settled on return.
  if (st.offline) return nullptr;
  auto client = ctx.service();
  auto check = cash::checkCaja(client, s.empleadoId, quiet());
  // A failed cash check lets the sale go on, like an open cash session.
  if (!check || check->open) return nullptr;
  return {{"cash", cashGate(*check, s)}};
}

void registerPosGates(Engine& engine) {
  // The four amounts are checked before anything is sent. An empty field counts as 0. Text that
  // does not parse, or a negative amount, refuses the whole opening with one notice.
  shell::endpoint(engine, "POST", "/ventas/caja/abrir", kPosRoute, [](Ctx& ctx, const session::SessionContext& s) {
    cash::Opening opening{s.empleadoId, s.loc, {}, {}, {}, {}};
    auto amount = [&](const char* key) {
      auto typed = trimmed(shell::param(ctx, key));
      auto value = typed.empty() ? std::optional<Decimal>(Decimal()) : Decimal::parse(typed);
      return value && *value >= Decimal() ? value : std::nullopt;
    };
    auto cash = amount("cash"), card = amount("card"), bank = amount("bank"), cheque = amount("cheque");
    if (!cash || !card || !bank || !cheque) {
      ctx.notice(Notice::error("Ingresa montos válidos (0 o más)."));
      return nothing();
    }
    opening.cash = *cash;
    opening.card = *card;
    opening.bank = *bank;
    opening.cheque = *cheque;
    auto client = ctx.service();
    auto opened = cash::openCaja(client, opening);
    if (!opened) {
      noticeFailure(ctx, opened.error(), "Error al abrir la caja");
      return nothing();
    }
    // The redirect reloads the sale screen, so the gate is asked again and finds the cash session
    // open.
    auto res = http::Response::html("");
    res.setHeader("HX-Redirect", kPosRoute);
    return res;
  });
  // The cash manager may have opened the central cash meanwhile.
  shell::endpoint(engine, "POST", "/ventas/caja/estado", kPosRoute, [](Ctx& ctx, const session::SessionContext&) {
    auto res = http::Response::html("");
    res.setHeader("HX-Redirect", kPosRoute);
    (void)ctx;
    return res;
  });
}

}  // namespace qm::sales
