/*
 * Computes and phrases the SUNAT extras of a sale: detraction codes with their percent rates, the
 * detraction amount in the sale currency and in soles, and the retention amount. It also parses
 * the exchange rate, reads the perception-agent flag in its number, text or boolean forms, and
 * switches detraction and retention. Amounts are total × rate / 100 through mulDiv with 2
 * decimals. The toggles and the code setter write straight into PaymentState.
 */
#include "client/sales/payment/sunat_extras.hpp"

#include <array>

#include <fmt/format.h>

#include "client/shared/text.hpp"

namespace qm::sales {

using nlohmann::json;

namespace {

// Rates are percents, so every amount divides by this.
const Decimal kHundred = Decimal::fromUnits(100);

// Order matters: the tests read code 022 at index 17 and 035 at index 24, and expect exactly 27
// entries.
constexpr std::array<DetractionCode, 27> kDetractionCodes{{
    {"001", "Azúcar y melaza de caña", "10"},
    {"002", "Arroz", "10"},
    {"003", "Alcohol etílico", "10"},
    {"004", "Recursos hidrobiológicos", "4"},
    {"005", "Maiz amarillo duro", "10"},
    {"007", "Caña de azúcar", "10"},
    {"008", "Madera", "4"},
    {"009", "Arena y piedra", "10"},
    {"010", "Residuos, subproductos, desechos, recortes y desperdicios", "15"},
    {"011", "Bienes gravados con el IGV, o renuncia de la exoneración", "0"},
    {"012", "Intermediación laboral y tercerización", "10"},
    {"013", "Animales vivos", "0"},
    {"014", "Carnes y despojos comestibles", "4"},
    {"015", "Abonos, cueros y pieles de origen animal", "0"},
    {"019", "Arrendamiento de bienes muebles", "10"},
    {"020", "Mantenimiento y reparación de bienes muebles", "12"},
    {"021", "Movimiento de carga", "10"},
    {"022", "Otros servicios empresariales", "12"},
    {"024", "Comisión mercantil", "10"},
    {"025", "Fabricación de bienes por encargo", "10"},
    {"026", "Servicio de transporte de personas", "10"},
    {"027", "Servicio de transporte de carga", "4"},
    {"030", "Contratos de construcción", "4"},
    {"031", "Oro gravado con el IGV", "10"},
    {"035", "Bienes exonerados de IGV", "1.5"},
    {"037", "Demás Servicios gravados con el IGV (vigente 02.04.12)", "12"},
    {"045", "Minerales de oro y sus concentrados", "0"},
}};

}  // namespace

std::span<const DetractionCode> detractionCodes() {
  return kDetractionCodes;
}

std::string detractionOptionLabel(const DetractionCode& code) {
  return fmt::format("{} - {} ({}%)", code.code, code.label, code.rate);
}

void setDetractionCode(PaymentState& state, std::string_view code) {
  state.detractionCode = std::string(code);
  // There is no break and no else, so an unknown code leaves the rate the cashier typed. For
  // example, "999" keeps "7".
  for (const auto& c : kDetractionCodes)
    if (c.code == code) state.detractionRate = std::string(c.rate);
}

void setDetraction(PaymentState& state, bool on) {
  // Turning one off leaves the other as it was; only turning one on clears the other.
  state.detraction = on;
  if (on) state.retention = false;
}

void setRetention(PaymentState& state, bool on) {
  state.retention = on;
  if (on) state.detraction = false;
}

bool perceptionOffered(const json& esAgentePercepcion) {
  // Numbers are compared as doubles, so 0 or 2 give false; text is trimmed first, so " 1 " counts.
  if (esAgentePercepcion.is_number()) return esAgentePercepcion.get<double>() == 1.0;
  if (esAgentePercepcion.is_string()) return trimmed(esAgentePercepcion.get<std::string>()) == "1";
  return esAgentePercepcion.is_boolean() && esAgentePercepcion.get<bool>();
}

Decimal detractionAmount(Decimal total, Decimal rate) {
  // For example, 1000 at 12 gives 120.00, and 333.33 at 1.5 gives 4.99995, shown as 5.00.
  return mulDiv(total, rate, kHundred, 2);
}

std::optional<Decimal> detractionAmountPen(Decimal total, Decimal rate, Currency currency,
                                           std::optional<Decimal> exchangeRate) {
  // A sale in soles ignores any exchange rate given.
  if (currency == Currency::PEN) return detractionAmount(total, rate);
  // A missing rate, or one of 1 or less, gives no amount rather than a wrong one.
  if (!exchangeRate || *exchangeRate <= Decimal::fromUnits(1)) return std::nullopt;
  // The percent is multiplied by the exchange rate before the single division and rounding. For
  // example, 1000 × (12 × 3.750) / 100 = 450.00.
  return mulDiv(total, rate * *exchangeRate, kHundred, 2);
}

std::string detractionSpotText(Decimal total, Decimal rate, std::string_view currencySymbol) {
  return "Monto SPOT (" + rateText(rate) + "%): " + formatMoney(detractionAmount(total, rate), currencySymbol);
}

std::string detractionLawText(Decimal amountPen, Decimal exchangeRate) {
  return "⚖️ Detracción por Ley SUNAT: S/ " + r2(amountPen).toString(2) + " (T.C.: " + exchangeRate.toString(3) +
         ")";
}

Decimal retentionAmount(Decimal total, Decimal rate) {
  return mulDiv(total, rate, kHundred, 2);
}

std::string rateText(Decimal rate) {
  // Six decimals are written and the trailing zeros stripped: 12 becomes "12.000000", then "12."
  // and then "12"; 1.5 becomes "1.5".
  auto text = rate.toString(6);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

std::optional<Decimal> exchangeRateOf(std::string_view typed) {
  auto t = trimmed(typed);
  // Blank or whitespace-only text counts as no exchange rate, the same as unreadable text.
  if (t.empty()) return std::nullopt;
  return Decimal::parse(t);
}

}  // namespace qm::sales
