#include "client/sales/issue_date.hpp"

#include <charconv>
#include <chrono>
#include <optional>

namespace qm::sales {

namespace {

std::optional<std::chrono::sys_days> dayOf(std::string_view text) {
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int y = 0;
  unsigned m = 0;
  unsigned d = 0;
  auto part = [&](size_t at, size_t len, auto& out) {
    auto [p, ec] = std::from_chars(text.data() + at, text.data() + at + len, out);
    return ec == std::errc() && p == text.data() + at + len;
  };
  if (!part(0, 4, y) || !part(5, 2, m) || !part(8, 2, d)) return std::nullopt;
  std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
  if (!ymd.ok()) return std::nullopt;
  return std::chrono::sys_days{ymd};
}

}  // namespace

std::expected<void, std::string> checkIssueDate(std::string_view date, std::string_view today, std::string_view docType,
                                                std::string_view lastDate) {
  auto chosen = dayOf(date);
  auto now = dayOf(today);
  if (!chosen || !now) return std::unexpected("Fecha de emisión no válida.");
  if (*chosen > *now) return std::unexpected("No se puede emitir con fecha futura.");
  bool boleta = docType == "B";
  int allowed = boleta ? 5 : 3;
  if ((*now - *chosen).count() > allowed)
    return std::unexpected("Solo se permite emitir hasta " + std::to_string(allowed) + " días antes de hoy para " +
                           (boleta ? "boletas" : "facturas") + ".");
  if (auto last = dayOf(lastDate); last && *chosen < *last)
    return std::unexpected("No se puede emitir con fecha anterior a la última venta generada en esta serie (" +
                           std::string(lastDate.substr(0, 10)) + ").");
  return {};
}

}  // namespace qm::sales
