/*
 * Formats an amount for the cash screens, using "S/" when the currency is empty.
 */
#include "client/cash/cash_views.hpp"

#include <cstdlib>

#include "client/core/shell/access.hpp"

namespace qm::cash {

using nlohmann::json;

std::string money(Decimal amount, std::string_view currency) {
  return formatMoney(amount, currency.empty() ? "S/" : currency);
}

}  // namespace qm::cash
