/*
 * Checks a sale's issue date against today and the series' last date, and returns a Spanish
 * message for the first rule the date breaks.
 */
#include "client/sales/issue_date.hpp"

#include "client/shared/dates.hpp"

namespace qm::sales {

std::expected<void, std::string> checkIssueDate(std::string_view date, std::string_view today, std::string_view docType,
                                                std::string_view lastDate) {
  auto chosen = leadingDate(date);
  auto now = leadingDate(today);
  if (!chosen || !now) return std::unexpected("Fecha de emisión no válida.");
  if (*chosen > *now) return std::unexpected("No se puede emitir con fecha futura.");
  bool boleta = docType == "B";
  // Days back allowed: 5 for "B" and 3 for any other type. A boleta dated 5 days back passes and
  // one dated 6 days back is refused.
  int allowed = boleta ? 5 : 3;
  if (daysBetween(*chosen, *now) > allowed)
    return std::unexpected("Solo se permite emitir hasta " + std::to_string(allowed) + " días antes de hoy para " +
                           (boleta ? "boletas" : "facturas") + ".");
  // A date equal to the last one is accepted. When lastDate gives no date, the check is skipped,
  // and the message shows only its first 10 characters.
  if (auto last = leadingDate(lastDate); last && *chosen < *last)
    return std::unexpected("No se puede emitir con fecha anterior a la última venta generada en esta serie (" +
                           std::string(lastDate.substr(0, 10)) + ").");
  return {};
}

}  // namespace qm::sales
