#include "sandbox/customers/supplier_operations.hpp"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/VariadicBind.h>
#include <fmt/format.h>

#include <expected>
#include <string>

#include "client/shared/text.hpp"
#include "sandbox/core/storage.hpp"
#include "sandbox/session/credentials.hpp"

namespace qm::sandbox {

namespace {

using Json = nlohmann::json;

// Module keys and permission ids that open these operations.
constexpr int kCustomersAndSuppliers = 3;
constexpr int kPurchases = 12;
constexpr int kPurchaseRecords = 22;
constexpr int kPurchaseOrders = 23;
constexpr int kSuppliers = 24;
constexpr int kAdministrator = 5;  // role level

constexpr const char* kNotFound = "Proveedor no encontrado";
constexpr const char* kColumns = "SELECT id, name, ruc, ruc AS numdoc, ncomer, phone, email, address FROM suppliers";

struct SupplierForm {
  std::string name;
  std::string ruc;
  std::string ncomer;
  std::string phone;
  std::string email;
  std::string address;
};

std::expected<SupplierForm, Reply> readForm(const Call& call) {
  SupplierForm form;
  form.name = trimmed(call.text("name", ""));
  form.ruc = trimmed(call.text("numdoc", call.text("ruc", "")));
  form.ncomer = trimmed(call.text("comer", ""));
  form.phone = trimmed(call.text("phone", ""));
  form.email = trimmed(call.text("email", ""));
  form.address = trimmed(call.text("address", ""));
  if (form.name.empty()) return std::unexpected(fail(422, "Ingresa la razón social del proveedor"));
  if (form.ruc.empty()) return std::unexpected(fail(422, "Ingresa el RUC del proveedor"));
  if (charCount(form.ruc) > 11) return std::unexpected(fail(422, "El RUC admite como máximo 11 caracteres"));
  if (!form.email.empty() && !session::isEmailShape(form.email))
    return std::unexpected(fail(422, "El correo electrónico no es válido"));
  // A supplier without a trade name goes by its business name.
  if (form.ncomer.empty()) form.ncomer = form.name;
  return form;
}

std::optional<Reply> rucTaken(SQLite::Database& db, std::int64_t companyId, const SupplierForm& form,
                              std::int64_t self) {
  auto taken = selectOne(db, "SELECT id, name FROM suppliers WHERE idempresa = ? AND ruc = ? AND id <> ?", companyId,
                         form.ruc, self);
  if (taken.is_null()) return std::nullopt;
  return fail(409, fmt::format("Ya existe un proveedor con el RUC {}: {}", form.ruc, taken["name"].get<std::string>()))
      .with("data", Json{{"id", taken["id"]}});
}

// GET /proveedores: the whole list as the body, `search_text` in the name, trade name or RUC.
Reply listSuppliers(Call& call) {
  auto search = trimmed(call.text("search_text", ""));
  auto rows = call.storage.read([&](SQLite::Database& db) {
    return selectAll(db,
                     std::string(kColumns) +
                         " WHERE idempresa = ?1 AND (?2 = '' OR name LIKE ?3 ESCAPE '\\' OR ncomer LIKE ?3 ESCAPE '\\'"
                         " OR ruc LIKE ?3 ESCAPE '\\') ORDER BY name, id",
                     call.user().companyId, search, containsPattern(search));
  });
  return raw(200, rows.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json; charset=utf-8");
}

Reply createSupplier(Call& call) {
  auto form = readForm(call);
  if (!form) return form.error();
  const auto& user = call.user();
  return call.storage.transactionOrRefuse([&](SQLite::Database& db) -> Reply {
    if (auto refused = rucTaken(db, user.companyId, *form, 0)) return *refused;
    run(db,
        "INSERT INTO suppliers(idempresa, loc_id, name, ruc, ncomer, phone, email, address)"
        " VALUES(?, NULLIF(?, 0), ?, ?, ?, ?, ?, ?)",
        user.companyId, user.branchId, form->name, form->ruc, form->ncomer, form->phone, form->email, form->address);
    return ok(Json{{"id", db.getLastInsertRowid()}}, "Proveedor creado");
  });
}

Reply updateSupplier(Call& call) {
  auto id = call.integer("id");
  if (!id) return fail(422, "Falta el proveedor a actualizar");
  auto form = readForm(call);
  if (!form) return form.error();
  auto companyId = call.user().companyId;
  return call.storage.transactionOrRefuse([&](SQLite::Database& db) -> Reply {
    if (selectOne(db, "SELECT id FROM suppliers WHERE id = ? AND idempresa = ?", *id, companyId).is_null())
      return fail(404, kNotFound);
    if (auto refused = rucTaken(db, companyId, *form, *id)) return *refused;
    run(db, "UPDATE suppliers SET name = ?, ruc = ?, ncomer = ?, phone = ?, email = ?, address = ? WHERE id = ?",
        form->name, form->ruc, form->ncomer, form->phone, form->email, form->address, *id);
    return ok(Json{{"id", *id}}, "Proveedor actualizado");
  });
}

Reply deleteSupplier(Call& call) {
  auto id = call.integer("id");
  if (!id) return fail(422, "Falta el proveedor a eliminar");
  auto companyId = call.user().companyId;
  return call.storage.transactionOrRefuse([&](SQLite::Database& db) -> Reply {
    if (selectOne(db, "SELECT id FROM suppliers WHERE id = ? AND idempresa = ?", *id, companyId).is_null())
      return fail(404, kNotFound);
    run(db, "DELETE FROM suppliers WHERE id = ?", *id);
    return ok(nullptr, "Proveedor eliminado");
  });
}

}  // namespace

void registerSupplierOperations(Registry& registry) {
  // Purchases and purchase orders pick their supplier from this list.
  registry.get("/proveedores",
               Access::permission({kCustomersAndSuppliers, kSuppliers, kPurchases, kPurchaseRecords, kPurchaseOrders}),
               listSuppliers);
  registry.post("/proveedores", Access::permission({kCustomersAndSuppliers, kSuppliers}), createSupplier);
  registry.put("/proveedores", Access::permission({kCustomersAndSuppliers, kSuppliers}), updateSupplier);
  auto administrators = Access::permission({kCustomersAndSuppliers, kSuppliers});
  administrators.minRole = kAdministrator;
  registry.del("/proveedores", administrators, deleteSupplier);
}

}  // namespace qm::sandbox
