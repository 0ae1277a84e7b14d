#pragma once
// Customer operations several screens share.
#include <string>
#include <string_view>
#include <vector>

#include "client/core/service/service_client.hpp"

namespace qm::service {

struct ClientRow {
  std::string id;
  std::string name;
  std::string numdoc;
};

// GET /clients with `loc`, `search_text` and `limit`.
Result<std::vector<ClientRow>> getClients(ServiceClient& client, std::string_view loc, std::string_view search,
                                          int limit, RequestOptions options = {});

}  // namespace qm::service
