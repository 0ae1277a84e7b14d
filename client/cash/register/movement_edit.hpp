#pragma once
// The dialog that corrects a miscellaneous movement's date, amount and payment method, from the
// open session's detail ("Editar movimiento de caja") and from the miscellaneous screen
// ("Editar movimiento"). The service reverts the old amount in its method's total and records the
// new one in the chosen method.
#include <span>
#include <string>
#include <string_view>

#include "client/core/engine.hpp"
#include "client/core/session/session.hpp"

namespace qm::cash {

struct EditVariant {
  std::string_view action;  // where the dialog posts
  std::string_view title;
  bool withSubtitle;  // "Ingreso · detalle"
  std::string_view amountLabel;
  std::string_view note;
  std::string_view submitLabel;
  std::span<const std::string_view> methods;
  std::string_view changedEvent;  // raised after a correction: the list reloads
};

// Methods offered on the cash screen and on the miscellaneous screen.
std::span<const std::string_view> correctionMethods();
std::span<const std::string_view> miscMethods();

// The dialog from the row's values: id, tipo ("Ingreso"/"Gasto"), detalle, fecha, monto, metodo.
http::Response editDialog(Ctx& ctx, const EditVariant& variant);
// Checks and sends the correction: "Ingrese un monto válido" for an amount not above 0.
http::Response saveEdit(Ctx& ctx, const session::SessionContext& s, const EditVariant& variant);

}  // namespace qm::cash
