#include "client/company/company_views.hpp"

#include "client/core/store/local_store.hpp"

namespace qm::company {

using nlohmann::json;

json localRows(store::LocalStore& store, std::string_view sql) {
  auto rows = store.port().select(sql, json::array());
  return rows && rows->is_array() ? *rows : json::array();
}

bool mayPlanSales(const session::SessionContext& s) {
  if (s.roleid >= 5) return true;
  for (const auto& company : s.companies) {
    if (session::companyId(company) != s.idempresa) continue;
    const auto owner = company.value("is_owner", json());
    return owner == 1 || owner == true || owner == "1";
  }
  return false;
}

std::string logoAddress(std::string_view logo) {
  if (logo.empty()) return {};
  if (logo.starts_with("http://") || logo.starts_with("https://")) return std::string(logo);
  return "/empresa/logo?name=" + http::urlEncode(logo);
}

}  // namespace qm::company
