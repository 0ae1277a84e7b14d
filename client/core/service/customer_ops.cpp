#include "client/core/service/customer_ops.hpp"

namespace qm::service {

using nlohmann::json;

namespace {
std::string text(const json& row, const char* key) {
  auto it = row.find(key);
  if (it == row.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer()) return std::to_string(it->get<long long>());
  return {};
}
}  // namespace

Result<std::vector<ClientRow>> getClients(ServiceClient& client, std::string_view loc, std::string_view search,
                                          int limit, RequestOptions options) {
  options.query = {{"loc", std::string(loc)}, {"search_text", std::string(search)}, {"limit", std::to_string(limit)}};
  auto answer = client.get("/clients", options);
  if (!answer) return std::unexpected(answer.error());
  const json& body = answer->json;
  const json& list = body.is_object() && body.contains("data") ? body["data"] : body;
  std::vector<ClientRow> rows;
  if (list.is_array())
    for (const auto& row : list)
      if (row.is_object()) rows.push_back({text(row, "id"), text(row, "name"), text(row, "numdoc")});
  return rows;
}

}  // namespace qm::service
