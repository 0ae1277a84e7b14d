/*
 * Renders the movement correction dialog and saves its changes. editDialog fills the form from the
 * clicked row's query fields (id, date, amount, method, type, detail) together with the variant's
 * texts and method list. saveEdit checks the amount, date and method, sends one update to the
 * service, and on success closes the dialog and raises the variant's changed event. Saving accepts
 * a method from either list, whichever list the variant shows.
 */
#include "client/cash/register/movement_edit.hpp"

#include <algorithm>
#include <array>

#include "client/cash/cash_ops.hpp"
#include "client/cash/cash_views.hpp"
#include "client/shared/dates.hpp"
#include "client/shared/text.hpp"

namespace qm::cash {

using nlohmann::json;

namespace {

constexpr const char* kDialog = "cash/register/edit_movement";

// The two lists spell some methods differently, such as "Yape" here and "yape" in the
// miscellaneous list; sameMethod matches them regardless of case.
constexpr std::array<std::string_view, 7> kCorrectionMethods{
    "Efectivo", "Tarjeta de Débito", "Tarjeta de Crédito", "Transferencia Bancaria", "Yape", "Plin", "Cheque"};
constexpr std::array<std::string_view, 6> kMiscMethods{
    "Efectivo", "Pase de Tarjeta (POS)", "yape", "plin", "Transferencia Bancaria", "Tarjeta de Regalo (GiftCard)"};

bool sameMethod(std::string_view a, std::string_view b) {
  return lowerText(a) == lowerText(b);
}

}  // namespace

std::span<const std::string_view> correctionMethods() {
  return kCorrectionMethods;
}

std::span<const std::string_view> miscMethods() {
  return kMiscMethods;
}

http::Response editDialog(Ctx& ctx, const EditVariant& v) {
  auto current = trimmed(param(ctx, "metodo"));
  if (current.empty()) current = "Efectivo";
  json methods = json::array();
  // Matching ignores case, so a row stored as "yape" selects the "Yape" entry rather than adding a
  // separate option.
  bool listed = std::any_of(v.methods.begin(), v.methods.end(), [&](auto m) { return sameMethod(m, current); });
  // A method the list does not offer (an older spelling) stays selectable as it was.
  if (!listed) methods.push_back({{"value", current}, {"selected", true}});
  for (auto m : v.methods) methods.push_back({{"value", m}, {"selected", listed && sameMethod(m, current)}});
  // Unparsable text shows 0.00, and a negative amount is shown as its absolute value, so "-25.5"
  // becomes "25.50".
  auto amount = Decimal::parse(trimmed(param(ctx, "monto"))).value_or(Decimal{}).abs();
  auto detail = trimmed(param(ctx, "detalle"));
  std::string subtitle = trimmed(param(ctx, "tipo")) == "Ingreso" ? "Ingreso" : "Gasto";
  if (!detail.empty()) subtitle += " · " + detail;
  json model{{"action", v.action},
             {"title", v.title},
             {"subtitle", v.withSubtitle ? json(subtitle) : json()},
             {"id", param(ctx, "id")},
             {"date", param(ctx, "fecha").substr(0, 10)},
             {"today", formatDate(todayInLima())},
             {"amountLabel", v.amountLabel},
             {"amount", amount.toString(2)},
             {"methods", methods},
             {"note", v.note},
             {"submitLabel", v.submitLabel}};
  return ctx.fragment(kDialog, model);
}

http::Response saveEdit(Ctx& ctx, const session::SessionContext&, const EditVariant& v) {
  auto amount = Decimal::parse(trimmed(param(ctx, "monto")));
  // Rejects unparsable, zero and negative amounts before anything is sent.
  if (!amount || *amount <= Decimal{}) {
    ctx.notice(Notice::error("Ingrese un monto válido"));
    return nothing();
  }
  auto date = trimmed(param(ctx, "fecha")).substr(0, 10);
  // An empty date is allowed and sent empty. Otherwise the date must parse and, compared as text,
  // must not come after today's formatted date. An unparsable date also gets the "posterior a hoy"
  // message.
  if (!date.empty() && (!parseDate(date) || date > formatDate(todayInLima()))) {
    ctx.notice(Notice::error("La fecha no puede ser posterior a hoy"));
    return nothing();
  }
  auto method = trimmed(param(ctx, "metodo"));
  auto known = [&](std::span<const std::string_view> list) {
    return std::any_of(list.begin(), list.end(), [&](auto m) { return sameMethod(m, method); });
  };
  // An unknown method is replaced by "Efectivo" rather than rejected. A known one is sent as
  // typed, not in the list's spelling.
  if (!known(kCorrectionMethods) && !known(kMiscMethods)) method = "Efectivo";
  MovementUpdate update{trimmed(param(ctx, "id")), method, r2(*amount), date};
  auto client = ctx.service();
  auto saved = updateCashMovement(client, update, quiet());
  if (!saved) {
    noticeFailure(ctx, saved.error(), "No se pudo actualizar el movimiento");
    return nothing();
  }
  ctx.notice(Notice::success("Movimiento y total de caja actualizados"));
  // The changed event fires once the dialog's close has settled, so listeners refresh after it is
  // gone.
  return closeDialog({v.changedEvent}, http::EventTime::AfterSettle);
}

}  // namespace qm::cash
