#pragma once
// The SUNAT extras of the "Cobrar venta" dialog: detraction (SPOT), retention and perception.
// The rates of the customer and company come in as the service gave them.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "client/sales/payment/payment_state.hpp"
#include "client/shared/currency.hpp"
#include "client/shared/money.hpp"

namespace qm::sales {

struct DetractionCode {
  std::string_view code;
  std::string_view label;
  std::string_view rate;  // percent
};
std::span<const DetractionCode> detractionCodes();
// code + " - " + label + " (" + rate + "%)".
std::string detractionOptionLabel(const DetractionCode& code);
// Sets the code and, for a known code, its rate.
void setDetractionCode(PaymentState& state, std::string_view code);
// Detraction and retention exclude each other.
void setDetraction(PaymentState& state, bool on);
void setRetention(PaymentState& state, bool on);

// "Percepción" is offered only to a perception agent: the company's `es_agente_percepcion` is 1.
bool perceptionOffered(const nlohmann::json& esAgentePercepcion);

// total × rate / 100 in the sale currency, 2 decimals.
Decimal detractionAmount(Decimal total, Decimal rate);
// The same in soles: multiplied by the exchange rate for a sale not in PEN, rounded once. A
// foreign sale without an exchange rate above 1 has none.
std::optional<Decimal> detractionAmountPen(Decimal total, Decimal rate, Currency currency,
                                           std::optional<Decimal> exchangeRate);
// "Monto SPOT (12%): S/ 120.00", in the sale's currency.
std::string detractionSpotText(Decimal total, Decimal rate, std::string_view currencySymbol = "S/");
// "⚖️ Detracción por Ley SUNAT: S/ 450.00 (T.C.: 3.750)".
std::string detractionLawText(Decimal amountPen, Decimal exchangeRate);
// total × rate / 100, 2 decimals.
Decimal retentionAmount(Decimal total, Decimal rate);
// "12", "1.5": a rate without trailing zeros.
std::string rateText(Decimal rate);
// The exchange rate typed on the sale screen; empty or unreadable gives none.
std::optional<Decimal> exchangeRateOf(std::string_view typed);

}  // namespace qm::sales
