#pragma once
// The printer search's rules: what a found list looks like and which printer it picks.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace qm::printing {

struct FoundPrinter {
  std::string name;
  bool isDefault = false;
};

// The agent's (or host's) list: entries without a name are dropped.
std::vector<FoundPrinter> printersFromJson(const nlohmann::json& list);
// A chosen printer is kept; else the default one, else the first, else none.
std::string choosePrinter(std::string_view chosen, const std::vector<FoundPrinter>& found);
// n + " impresora(s) encontrada(s)".
std::string foundText(std::size_t n);

}  // namespace qm::printing
