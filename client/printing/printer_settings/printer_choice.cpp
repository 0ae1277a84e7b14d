/*
 * Turns a JSON printer list into FoundPrinter entries and picks which printer name to keep.
 */
#include "client/printing/printer_settings/printer_choice.hpp"

namespace qm::printing {

std::vector<FoundPrinter> printersFromJson(const nlohmann::json& list) {
  std::vector<FoundPrinter> out;
  if (!list.is_array()) return out;
  for (const auto& e : list) {
    // An entry that is not an object, or has no string name, is skipped rather than failing the
    // whole list.
    if (!e.is_object() || !e.contains("name") || !e["name"].is_string()) continue;
    auto name = e["name"].get<std::string>();
    if (name.empty()) continue;
    auto def = e.find("is_default");
    // isDefault is set only by a JSON boolean true; a string "true" or the number 1 counts as
    // false.
    out.push_back({name, def != e.end() && def->is_boolean() && def->get<bool>()});
  }
  return out;
}

std::string choosePrinter(std::string_view chosen, const std::vector<FoundPrinter>& found) {
  if (!chosen.empty()) return std::string(chosen);
  for (const auto& f : found)
    if (f.isDefault) return f.name;
  // With several defaults, the first one wins. An empty list with nothing chosen gives an empty
  // name, which the settings read as the system's default printer.
  return found.empty() ? std::string() : found.front().name;
}

std::string foundText(std::size_t n) {
  return std::to_string(n) + " impresora(s) encontrada(s)";
}

}  // namespace qm::printing
