/*
 * Fetches clients for a location through the service client and flattens each JSON object into an
 * id, name and document number row. The answer may be a bare list or an envelope whose "data"
 * holds it. An answer that is not an array yields no rows, and entries that are not objects are
 * skipped.
 */
#include "client/core/service/customer_ops.hpp"

#include "client/shared/json_fields.hpp"

namespace qm::service {

using nlohmann::json;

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
      if (row.is_object()) rows.push_back({textOf(row, "id"), textOf(row, "name"), textOf(row, "numdoc")});
  return rows;
}

}  // namespace qm::service
