#include "client/company/series/series_rules.hpp"

#include "client/company/settings/settings_rules.hpp"
#include "client/shared/json_fields.hpp"

namespace qm::company {

using nlohmann::json;

namespace {

constexpr SeriesType kOffered[] = {
    {"F", "Factura Electrónica (F001)"}, {"B", "Boleta Electrónica (B001)"}, {"C", "Nota de Crédito (FC01)"},
    {"D", "Nota de Débito (FD01)"},      {"N", "Nota de Venta (NV01)"},      {"T", "Guía de Remisión (T001)"},
};

constexpr SeriesType kListed[] = {
    {"F", "Factura Electrónica (F001)"},   {"B", "Boleta Electrónica (B001)"}, {"C", "Nota Crédito (BC01)"},
    {"D", "Nota Débito (BD01)"},           {"N", "Nota de Venta (NV01)"},      {"T", "Guía de Remisión (T001)"},
    {"H", "Recibo por Honorarios (H001)"}, {"P", "Servicios Públicos (P001)"},
};

}  // namespace

std::span<const SeriesType> offeredSeriesTypes() {
  return kOffered;
}

std::string seriesTypeName(std::string_view code) {
  for (const auto& t : kListed)
    if (code == t.code) return t.label;
  return std::string(code);
}

std::string normalizeSeries(std::string_view typed) {
  std::string out;
  int characters = 0;
  for (size_t i = 0; i < typed.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(typed[i]);
    bool continuation = (c & 0xC0) == 0x80;
    if (!continuation && characters == 4) break;
    if (!continuation) ++characters;
    out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c));
  }
  return out;
}

std::vector<SeriesRow> readSeries(const json& list) {
  std::vector<SeriesRow> out;
  if (!list.is_array()) return out;
  for (const auto& item : list) {
    SeriesRow row{textOf(item, "id"), textOf(item, "idtipocomprobante"), textOf(item, "serie"), true};
    auto state = textOf(item, "estado");
    row.active = state != "0" && !(item.is_object() && item.value("estado", json()) == false);
    if (!row.id.empty()) out.push_back(std::move(row));
  }
  return out;
}

std::string seriesUpdateQuestion(std::string_view serie) {
  return "¿Confirmas actualizar la serie " + std::string(serie) + "?";
}

std::string seriesStateQuestion(std::string_view serie, bool activate) {
  return std::string(activate ? "¿Confirmas activar" : "¿Confirmas desactivar") + " la serie " + std::string(serie) +
         "?";
}

}  // namespace qm::company
