/*
 * Asks the service for a RUC/DNI record and reads a RUC answer into a CompanyLookup. buscarSunat
 * unwraps a "data" object when one is present. readRucLookup takes each field from the first of
 * several possible keys and fills in defaults for what the register leaves out.
 */
#include "client/core/service/lookup_ops.hpp"

#include "client/shared/address.hpp"
#include "client/shared/json_fields.hpp"

namespace qm::service {

using nlohmann::json;

namespace {

bool saysFailure(const json& status) {
  // The status may arrive as a boolean or a string; true, "true" or any other value counts as
  // success.
  return status == false || status == "false" || status == "Error" || status == "error";
}

}  // namespace

Result<json> buscarSunat(ServiceClient& client, std::string_view numdoc, std::string_view tpdoc,
                         RequestOptions options) {
  options.query = {{"numdoc", std::string(numdoc)}, {"tpdoc", std::string(tpdoc)}, {"bypass_local", "1"}};
  auto answer = client.get("/buscarsunat", options);
  if (!answer) return std::unexpected(answer.error());
  const json& body = answer->json;
  if (body.is_object() && body.contains("data") && body["data"].is_object()) return body["data"];
  return body;
}

std::expected<CompanyLookup, std::string> readRucLookup(const json& answer) {
  // An answer that is not an object fails with an empty reason.
  if (!answer.is_object()) return std::unexpected(std::string());
  std::string legal = firstText(answer, {"razonSocial", "nombre", "razon_social"});
  if ((answer.contains("status") && saysFailure(answer["status"])) || legal.empty()) {
    std::string why = firstText(answer, {"result", "message"});
    return std::unexpected(why);
  }
  CompanyLookup c;
  c.legalName = legal;
  c.tradeName = firstText(answer, {"ncomercial", "nombreComercial"});
  // A "-" trade name counts as none and is replaced by the legal name.
  if (c.tradeName.empty() || c.tradeName == "-") c.tradeName = legal;
  c.address = composeAddress(firstText(answer, {"direccion", "direccion_completa", "address"}),
                             firstText(answer, {"departamento", "region"}), firstText(answer, {"provincia"}),
                             firstText(answer, {"distrito", "city"}));
  c.estado = firstText(answer, {"estado"});
  if (c.estado.empty()) c.estado = "ACTIVO";
  c.condicion = firstText(answer, {"condicion"});
  if (c.condicion.empty()) c.condicion = "HABIDO";
  return c;
}

}  // namespace qm::service
