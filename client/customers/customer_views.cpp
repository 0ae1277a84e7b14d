#include "client/customers/customer_views.hpp"

#include <cstdlib>

#include "client/core/shell/access.hpp"

namespace qm::customers {

using nlohmann::json;

std::string money(Decimal amount) {
  return formatMoney(amount, "S/");
}

json badge(const StatusLabel& status) {
  return {{"label", status.label}, {"tone", status.tone}};
}

json fieldErrors(const FieldErrors& errors) {
  json out = json::object();
  for (const auto& [field, message] : errors) out[field] = message;
  return out;
}

}  // namespace qm::customers
