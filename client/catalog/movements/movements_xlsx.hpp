#pragma once
// The movements viewer's "Excel": one sheet "Movimientos" with the report's title rows, the
// header and one row per shown movement.
#include <expected>
#include <string>
#include <vector>

#include "client/catalog/movements/movements_view.hpp"

namespace qm::catalog {

struct MovementsSheet {
  MovementProduct product;
  MovementSummary summary;
  std::vector<Movement> movements;  // the shown ones, filters applied
  std::string reportDate;           // "15/01/2025 11:05"
};

// The column widths of the sheet, in characters.
inline constexpr double kMovementsColumnWidths[] = {18, 15, 18, 16, 32, 15, 12, 14, 14, 14, 12, 16};

// The workbook's bytes, or why it could not be written.
std::expected<std::string, std::string> movementsWorkbook(const MovementsSheet& sheet);

}  // namespace qm::catalog
