#include "client/company/branches/branch_rules.hpp"

#include <cstdlib>

#include "client/company/settings/settings_rules.hpp"
#include "client/shared/json_fields.hpp"
#include "client/shared/text.hpp"

namespace qm::company {

using nlohmann::json;

HeadOffice headOffice(const json& branches, const json& userLocation) {
  if (branches.is_array()) {
    for (const auto& b : branches) {
      HeadOffice h{firstText(b, {"cname", "empresa_nombre"}), firstText(b, {"ruc", "empresa_ruc"})};
      if (!h.cname.empty() && !h.ruc.empty()) return h;
    }
  }
  return {firstText(userLocation, {"cname", "empresa_nombre"}), firstText(userLocation, {"ruc", "empresa_ruc"})};
}

BranchForm branchFromRow(const json& row) {
  BranchForm f;
  f.id = textOf(row, "id");
  f.cname = firstText(row, {"cname", "empresa_nombre"});
  f.ruc = firstText(row, {"ruc", "empresa_ruc"});
  f.ncomercial = firstText(row, {"ncomercial", "name"});
  f.codlocal = textOf(row, "codlocal");
  f.taxid = textOf(row, "taxid");
  f.address = textOf(row, "address");
  f.city = textOf(row, "city");
  f.region = textOf(row, "region");
  f.country = textOf(row, "country");
  f.phone = textOf(row, "phone");
  f.email = textOf(row, "email");
  auto mode = textOf(row, "cash_mode");
  f.cashMode = mode == "1" || (row.is_object() && row.value("cash_mode", json()) == true);
  f.cashMaster = textOf(row, "cash_master");
  return f;
}

BranchForm newBranch(const HeadOffice& head) {
  BranchForm f;
  f.cname = head.cname;
  f.ruc = head.ruc;
  f.codlocal = "0001";
  f.taxid = "18";
  f.country = "Peru";
  return f;
}

json branchBody(const BranchForm& f, const HeadOffice& head) {
  auto ncomercial = trimmed(f.ncomercial);
  auto cname = trimmed(f.cname);
  if (cname.empty()) cname = head.cname;
  if (cname.empty()) cname = ncomercial;
  auto ruc = trimmed(f.ruc);
  if (ruc.empty()) ruc = head.ruc;
  json body{{"cname", cname},
            {"ncomercial", ncomercial},
            {"ruc", ruc},
            {"codlocal", trimmed(f.codlocal)},
            {"taxid", trimmed(f.taxid)},
            {"address", f.address},
            {"city", f.city},
            {"region", f.region},
            {"country", f.country},
            {"phone", f.phone},
            {"email", trimmed(f.email)},
            {"cash_mode", f.cashMode ? 1 : 0}};
  auto master = trimmed(f.cashMaster);
  if (!master.empty() && master.find_first_not_of("0123456789") == std::string::npos)
    body["cash_master"] = std::strtoll(master.c_str(), nullptr, 10);
  else
    body["cash_master"] = "";
  if (!f.id.empty()) body["id"] = f.id;
  return body;
}

std::string branchCountText(std::size_t count) {
  bool one = count == 1;
  return std::to_string(count) + (one ? " sucursal registrada" : " sucursales registradas");
}

std::string deleteBranchQuestion(std::string_view name) {
  return "¿Eliminar la sucursal \"" + std::string(name) + "\"? Esta acción no se puede deshacer.";
}

}  // namespace qm::company
