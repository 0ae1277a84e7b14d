/*
 * Decides whether the payment dialog may confirm and whether a sale may be issued; each returns
 * only its first refusal. checkConfirm compares the payment state with the total: cash must be
 * paid in full, and credit instalments must cover the balance left after the advance. checkIssue
 * walks a fixed order: cart, series, customer, issue date, boleta limit, RUC rules, series type
 * and detraction rate. Some refusals carry a Fix for the caller to apply before the cashier
 * presses Cobrar again.
 */
#include "client/sales/payment/issue_checks.hpp"

#include "client/sales/issue_date.hpp"
#include "client/sales/payment/instalments.hpp"
#include "client/sales/payment/payment_lines.hpp"
#include "client/shared/documents.hpp"
#include "client/shared/text.hpp"

namespace qm::sales {

namespace {

// The limit is compared with a strict >, so a boleta of exactly 700.00 to a generic customer is
// accepted and 700.01 is refused.
constexpr Decimal kBoletaLimit = Decimal::fromRaw(700'000'000);  // 700.00

}  // namespace

std::string confirmLabel(std::string_view docType) {
  if (docType == "B") return "Generar Boleta de venta electrónica";
  if (docType == "F") return "Generar Factura Electrónica";
  return "Generar Comprobante";
}

std::expected<void, std::string> checkConfirm(const PaymentState& state, Decimal total, std::string_view currency) {
  if (!state.credit()) {
    // A shortfall of up to one cent is tolerated: 99.99 paid against 100 passes, 99.98 does not.
    // Paying more than the total is never refused here.
    if (paidAmount(state) + kCent < total)
      return std::unexpected("En condición contado debes completar " + std::string(currency) + " " + total.toString(2) +
                             ". Para dejar saldo pendiente, selecciona Crédito.");
    return {};
  }
  auto balance = financedBalance(state, total);
  // Dates and amounts are only required while something is financed, so a credit sale paid
  // entirely by advance may have no instalments.
  if (balance > kCent)
    for (const auto& c : state.instalments)
      if (trimmed(c.fecha).empty() || amountOf(c.monto) <= Decimal())
        return std::unexpected("Completa la fecha y el monto de cada cuota.");
  // An empty schedule with a balance of 90 gets past the previous loop and is refused here with
  // the sum message.
  if ((instalmentsSum(state) - balance).abs() > kCent)
    return std::unexpected("Las cuotas deben sumar " + std::string(currency) + " " + balance.toString(2) +
                           " (saldo luego del anticipo).");
  return {};
}

std::expected<void, IssueRefusal> checkIssue(const IssueCheck& c) {
  using Fix = IssueRefusal::Fix;
  // An empty notice means the caller shows only the message.
  auto refuse = [](std::string message, std::string notice = {}, Fix fix = Fix::None) {
    return std::unexpected(IssueRefusal{std::move(message), std::move(notice), fix});
  };
  // The order is part of the contract: an empty cart is reported before a missing series, and a
  // missing series before a missing name.
  if (c.cartEmpty) return refuse("Agrega al menos un producto");
  if (c.docType != "Q" && !c.hasSeries) return refuse("No hay serie disponible");
  SaleCustomer none;
  // A null customer is checked as an empty one, so it is refused for having no name.
  const SaleCustomer& customer = c.customer ? *c.customer : none;
  if (trimmed(customer.name).empty()) return refuse("Ingresa los datos del cliente");
  if (auto date = checkIssueDate(c.issueDate, c.today, c.docType, c.lastDate); !date)
    return refuse(date.error(), date.error());
  if (c.docType == "B" && c.total > kBoletaLimit) {
    auto doc = trimmed(customer.numdoc);
    auto name = foldForSearch(customer.name);
    // The name is folded before searching, so "Público General" and "CLIENTE VARIOS" count as
    // generic, as does any document shorter than 8 characters.
    bool generic = doc == "00000000" || charCount(doc) < 8 || name.find("varios") != std::string::npos ||
                   name.find("publico general") != std::string::npos;
    if (generic)
      return refuse(
          "Según normativa SUNAT, las boletas mayores a S/ 700.00 requieren identificar al cliente con datos reales "
          "(DNI/RUC).");
  }
  // SUNAT rejects a factura to an invalid RUC; a boleta to 11 digits would become such a factura
  // below, so it is refused the same way, before anything changes.
  auto digits = digitsOnly(customer.numdoc);
  if ((c.docType == "F" || c.docType == "B") && digits.size() == 11 && !isValidRuc(digits))
    return refuse(
        "El RUC " + digits + " del cliente no es válido. Corrige el documento del cliente para emitir la factura.",
        "RUC del cliente no válido");
  // Any 11-digit invalid RUC was already refused above, so this catches a DNI, the walk-in's zeros
  // and other non-RUC documents.
  if (c.docType == "F" && !isValidRuc(digits))
    return refuse("Para emitir una factura el cliente debe tener RUC (11 dígitos).");
  // A boleta gets here only after any 11-digit document has passed as a valid RUC. The refusal
  // asks the caller to switch the document to F.
  if (c.docType == "B" && isRucHolder(customer.idtipodoc, customer.numdoc))
    return refuse(
        "El cliente seleccionado tiene RUC (11 dígitos). Según SUNAT debe emitirse con Factura electrónica. Se cambió "
        "el tipo a Factura; revisa y vuelve a presionar Cobrar.",
        "El cliente tiene RUC. Se corrigió a Factura electrónica.", Fix::ToFactura);
  // An unknown (empty) series type skips this check, and only F and B are compared.
  if ((c.docType == "F" || c.docType == "B") && !c.seriesType.empty() && c.seriesType != c.docType) {
    std::string label = c.docType == "F" ? "Factura" : "Boleta";
    return refuse(
        "La serie no correspondía a " + label + ". Se ha corregido la serie a " + label + ". Vuelve a intentar.",
        "Serie corregida a " + label + ". Intenta de nuevo.",
        c.docType == "F" ? Fix::FacturaSeries : Fix::BoletaSeries);
  }
  // A rate of exactly 1.00 is refused as well as a missing one. Soles and quotes need no rate.
  if (c.detraction && c.docType != "Q" && c.currency != Currency::PEN &&
      (!c.exchangeRate || *c.exchangeRate <= Decimal::fromUnits(1))) {
    auto code = std::string(currencyCode(c.currency));
    return refuse(
        "Se requiere un tipo de cambio válido (> 1.00) para convertir la detracción de " + code + " a Soles (PEN).",
        "Tipo de cambio requerido para detracción en " + code);
  }
  return {};
}

}  // namespace qm::sales
