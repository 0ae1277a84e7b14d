#pragma once
// The RUC/DNI lookup the service runs against SUNAT and RENIEC on our behalf.
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "client/core/service/service_client.hpp"

namespace qm::service {

// GET /buscarsunat with `numdoc`, `tpdoc` ("6" RUC, "1" DNI) and `bypass_local` 1. The
// answer's `data` when it has one, else the body.
Result<nlohmann::json> buscarSunat(ServiceClient& client, std::string_view numdoc, std::string_view tpdoc,
                                   RequestOptions options = {});

struct CompanyLookup {
  std::string legalName;
  std::string tradeName;  // the legal name when the register has none
  std::string address;    // composed with department, province and district
  std::string estado;     // "ACTIVO" unless the register says otherwise
  std::string condicion;  // "HABIDO" unless the register says otherwise
};

// A RUC answer read: a `status` of false/"false"/"Error" or no legal name is a failure
// carrying the answer's `result` (else `message`, else nothing).
std::expected<CompanyLookup, std::string> readRucLookup(const nlohmann::json& answer);

}  // namespace qm::service
