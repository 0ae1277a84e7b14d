#include "sandbox/customers/customer_operations.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "client/shared/money.hpp"
#include "sandbox/core/secrets.hpp"
#include "sandbox/core/test_support.hpp"
#include "sandbox/operations.hpp"
#include "sandbox/seed.hpp"

namespace qm::sandbox {

namespace {

using testing::json;
using testing::rest;
using Json = nlohmann::json;

// Seeded: José Luis Ramírez (customer 3) owes 149.50 on NV01-00000001 and 51.00 on BV01-00000001
// (81.00 with 30.00 paid), both in the main branch; Distribuidora Los Andes (6) 590.00 on FV01-00000001.
constexpr std::int64_t kDebtor = 3;
constexpr std::int64_t kCompanyDebtor = 6;
constexpr std::int64_t kNoteInvoice = 1;
constexpr std::int64_t kPartialInvoice = 2;
constexpr std::int64_t kFacturaInvoice = 4;
constexpr std::int64_t kPettyCash = 1;

constexpr std::int64_t kOtherCompany = 2;
constexpr std::int64_t kOtherBranch = 3;
constexpr std::int64_t kOtherOwner = 4;
constexpr std::int64_t kStorekeeper = 5;  // role 2 (inventory) in the demo company

struct CustomerTest : ::testing::Test {
  testing::TestSandbox sandbox{sandboxParts([](Registry& r) { registerCustomerOperations(r); })};
  std::string owner, admin, cashier, other, storekeeper;

  void SetUp() override {
    sandbox.exec(R"sql(
      INSERT INTO companies(id, ruc, razon_social) VALUES (2, '20999002022', 'Transportes Rápido del Sur S.R.L.');
      INSERT INTO locations(id, idempresa, name) VALUES (3, 2, 'Sede Arequipa');
      INSERT INTO users(id, username, email, password_hash, name)
      VALUES (4, 'sur', 'sur@rapidodelsur.test', 'x', 'Dueño del Sur'),
             (5, 'almacen', 'almacen@donlucho.test', 'x', 'Encargado de Almacén');
      INSERT INTO employees(id, user_id, idempresa, name) VALUES (201, 4, 2, 'Dueño del Sur');
      INSERT INTO company_users(user_id, idempresa, roleid, is_owner) VALUES (4, 2, 7, 1), (5, 1, 2, 0);
      INSERT INTO user_locations(user_id, loc_id) VALUES (4, 3), (5, 1);
      INSERT INTO accounts(idempresa, holder) VALUES (2, 'Caja Chica Principal');
      INSERT INTO customers(idempresa, name, tipodoc, numdoc) VALUES (2, 'Cliente del Sur', '1', '45781236');
    )sql");
    owner = sandbox.signIn(demo::kOwnerUserId, demo::kCompanyId, demo::kMainBranchId);
    admin = sandbox.signIn(demo::kAdminUserId, demo::kCompanyId, demo::kMainBranchId);
    cashier = sandbox.signIn(demo::kCashierUserId, demo::kCompanyId, demo::kMainBranchId);
    other = sandbox.signIn(kOtherOwner, kOtherCompany, kOtherBranch);
    storekeeper = sandbox.signIn(kStorekeeper, demo::kCompanyId, demo::kMainBranchId);
  }

  // The customer form as the customers screen sends it.
  static httplib::Params customerForm(const std::string& name, const std::string& numdoc, const std::string& type,
                                      const std::string& createUser = "false") {
    return {{"name", name},
            {"numdoc", numdoc},
            {"tipodoc", type},
            {"phone", ""},
            {"email", ""},
            {"address", ""},
            {"loc", "1"},
            {"customergroup", "1"},
            {"create_user", createUser},
            {"es_agente_retencion", "0"}};
  }

  Json debtOf(std::int64_t customer, const std::string& token, const std::string& loc = "1") {
    auto list = json(
        sandbox.get("/clients_debt", token, {{"loc", loc}, {"search_text", ""}, {"limit", "20"}, {"offset", "0"}}));
    for (const auto& debtor : list["data"])
      if (debtor["id"] == customer) return debtor;
    return nullptr;
  }
  httplib::Result pay(const std::string& amount, const std::string& token = "", std::int64_t customer = kDebtor,
                      const std::string& account = "1") {
    return sandbox.post("/pay_customer_debt", token.empty() ? owner : token,
                        {{"cid", std::to_string(customer)},
                         {"amount", amount},
                         {"account", account},
                         {"pay_method", "yape"},
                         {"note", "Abono en tienda"},
                         {"loc", "1"},
                         {"date", "2025-03-05"}});
  }
  std::string balanceOf(std::int64_t account) {
    return sandbox.one("SELECT lastbal FROM accounts WHERE id = " + std::to_string(account))["lastbal"];
  }
};

// --- Customers ---------------------------------------------------------------------------------

TEST_F(CustomerTest, CreateEditDeleteACustomer) {
  auto form = customerForm("Lucía Fernanda Torres Quispe", "72345618", "1");
  form.emplace("city", "Trujillo");
  form.erase("email");
  form.emplace("email", "lucia.torres@correo.test");
  auto created = sandbox.post("/clients", owner, form);
  ASSERT_TRUE(created);
  ASSERT_EQ(created->status, 200) << created->body;
  auto body = json(created);
  EXPECT_EQ(body["message"], "Cliente creado");
  auto id = body["data"]["id"].get<std::int64_t>();
  EXPECT_EQ(body["data"]["cid"], id);
  EXPECT_FALSE(body["data"].contains("portal"));

  auto listed = json(sandbox.get("/clients", owner, {{"search_text", "72345618"}}));
  ASSERT_EQ(listed["data"].size(), 1u);
  auto row = listed["data"][0];
  EXPECT_EQ(row["id"], id);
  EXPECT_EQ(row["name"], "Lucía Fernanda Torres Quispe");
  EXPECT_EQ(row["iddoc"], "1");
  EXPECT_EQ(row["idtipodoc"], "1");
  EXPECT_EQ(row["gid"], 1);
  EXPECT_EQ(row["email"], "lucia.torres@correo.test");
  EXPECT_EQ(row["city"], "Trujillo");
  EXPECT_EQ(row["es_agente_retencion"], 0);
  EXPECT_EQ(row["tasa_retencion"], 0);
  EXPECT_TRUE(row["portal_user"].is_null());
  EXPECT_EQ(listed["total"], 1);

  // Edited into a withholding-agent company of another group; the city from the lookup stays.
  auto edit = customerForm("Torres Quispe Lucía Fernanda", "10723456181", "6");
  edit.emplace("id", std::to_string(id));
  edit.erase("es_agente_retencion");
  edit.emplace("es_agente_retencion", "1");
  edit.erase("customergroup");
  edit.emplace("customergroup", "2");
  auto updated = sandbox.put("/clients", owner, edit);
  ASSERT_EQ(updated->status, 200) << updated->body;
  EXPECT_EQ(json(updated)["message"], "Cliente actualizado");
  row = json(sandbox.get("/clients", owner, {{"search_text", "10723456181"}}))["data"][0];
  EXPECT_EQ(row["name"], "Torres Quispe Lucía Fernanda");
  EXPECT_EQ(row["tipodoc"], "6");
  EXPECT_EQ(row["gid"], 2);
  EXPECT_EQ(row["tasa_retencion"], 3);
  EXPECT_EQ(row["city"], "Trujillo");

  // Deleting is for administrators.
  EXPECT_EQ(sandbox.del("/clients", cashier, {{"id", std::to_string(id)}})->status, 403);
  auto removed = sandbox.del("/clients", admin, {{"id", std::to_string(id)}});
  ASSERT_EQ(removed->status, 200) << removed->body;
  EXPECT_EQ(json(removed)["message"], "Cliente eliminado");
  EXPECT_EQ(json(sandbox.get("/clients", owner, {{"search_text", "10723456181"}}))["total"], 0);
  EXPECT_EQ(sandbox.del("/clients", admin, {{"id", std::to_string(id)}})->status, 404);
}

TEST_F(CustomerTest, InvalidFormsAreRefusedAndStoreNothing) {
  auto count = [&] { return sandbox.one("SELECT COUNT(*) AS n FROM customers")["n"].get<int>(); };
  auto before = count();
  struct Case {
    const char* field;
    const char* value;
    const char* message;
  } cases[] = {
      {"name", "   ", "Ingresa el nombre o razón social del cliente"},
      {"numdoc", "", "Ingresa el número de documento del cliente"},
      {"numdoc", "123456789012", "El número de documento admite como máximo 11 caracteres"},
      {"tipodoc", "9", "Tipo de documento no válido"},
      {"email", "maria@", "El correo electrónico no es válido"},
      {"customergroup", "99", "Grupo de cliente no válido"},
      {"customergroup", "uno", "Grupo de cliente no válido"},
  };
  for (const auto& c : cases) {
    auto form = customerForm("Cliente de Prueba", "41112223", "1");
    form.erase(c.field);
    form.emplace(c.field, c.value);
    auto got = sandbox.post("/clients", owner, form);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 422) << c.field;
    EXPECT_EQ(json(got)["message"], c.message) << c.field;
  }
  EXPECT_EQ(count(), before);

  // A passport runs longer than a DNI; a 9-digit number is saved under any type.
  EXPECT_EQ(sandbox.post("/clients", owner, customerForm("Turista", "AB123456789012", "7"))->status, 200);
  EXPECT_EQ(sandbox.post("/clients", owner, customerForm("Número raro", "123456789", "1"))->status, 200);
  EXPECT_EQ(count(), before + 2);
}

TEST_F(CustomerTest, ADocumentNumberIsRegisteredOnce) {
  // María Elena Quispe is seeded with DNI 45781236.
  auto again = sandbox.post("/clients", owner, customerForm("Otra María", "45781236", "1"));
  ASSERT_EQ(again->status, 409);
  EXPECT_EQ(json(again)["message"], "Ya existe un cliente con el documento 45781236: María Elena Quispe Huamán");
  EXPECT_EQ(json(again)["data"]["id"], 2);

  auto made = json(sandbox.post("/clients", owner, customerForm("Pedro Flores", "40125874", "1")));
  auto edit = customerForm("Pedro Flores", "45781236", "1");
  edit.emplace("id", std::to_string(made["data"]["id"].get<std::int64_t>()));
  EXPECT_EQ(sandbox.put("/clients", owner, edit)->status, 409);
  edit.erase("numdoc");
  edit.emplace("numdoc", "40125874");  // its own number is no collision
  EXPECT_EQ(sandbox.put("/clients", owner, edit)->status, 200);

  // Customers without a document may share a placeholder number; another company may hold the DNI.
  EXPECT_EQ(sandbox.post("/clients", owner, customerForm("Sin documento A", "00000000", "0"))->status, 200);
  EXPECT_EQ(sandbox.post("/clients", owner, customerForm("Sin documento B", "00000000", "0"))->status, 200);
  auto theirs = customerForm("Quispe del Sur", "46789012", "1");
  theirs.erase("loc");
  theirs.emplace("loc", "3");
  EXPECT_EQ(sandbox.post("/clients", other, theirs)->status, 200);
  EXPECT_EQ(sandbox.post("/clients", other, customerForm("Quispe del Sur", "40125800", "1"))->status,
            403);  // our branch
}

TEST_F(CustomerTest, SearchPagesAndTotals) {
  struct Case {
    const char* search;
    std::set<std::string> names;
  } cases[] = {
      {"quispe", {"María Elena Quispe Huamán"}},
      {"2099954", {"Distribuidora Los Andes E.I.R.L."}},
      {"%", {}},  // taken literally, not as a wildcard
      {"  Rosa  ", {"Rosa Condori Mamani", "Inversiones Santa Rosa S.A.C."}},
  };
  for (const auto& c : cases) {
    auto body = json(sandbox.get("/clients", cashier, {{"loc", "1"}, {"search_text", c.search}, {"limit", "5"}}));
    std::set<std::string> names;
    for (const auto& row : body["data"]) names.insert(row["name"]);
    EXPECT_EQ(names, c.names) << c.search;
    EXPECT_EQ(body["total"], c.names.size()) << c.search;
  }

  auto all = json(sandbox.get("/clients", owner, {{"search_text", ""}, {"limit", "100"}}));
  auto total = all["total"].get<size_t>();
  ASSERT_EQ(all["data"].size(), total);
  ASSERT_GE(total, 9u);
  auto page = json(sandbox.get("/clients", owner, {{"limit", "4"}, {"offset", "4"}}));
  EXPECT_EQ(page["total"], total);
  ASSERT_EQ(page["data"].size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(page["data"][i]["id"], all["data"][i + 4]["id"]);
}

TEST_F(CustomerTest, EachCompanySeesOnlyItsOwnCustomers) {
  auto theirs = json(sandbox.get("/clients", other, {{"search_text", ""}}));
  ASSERT_EQ(theirs["data"].size(), 1u);
  EXPECT_EQ(theirs["data"][0]["name"], "Cliente del Sur");

  // Another company's customer does not exist for the caller, whatever the body says.
  auto edit = customerForm("Tomado", "45781299", "1");
  edit.emplace("id", "2");
  edit.emplace("idempresa", "2");
  struct Case {
    const char* what;
    httplib::Result got;
  } cases[] = {
      {"update", sandbox.put("/clients", other, edit)},
      {"delete", sandbox.del("/clients", other, {{"id", "2"}})},
      {"reset", sandbox.post("/reset_client_password", other, {{"id", "2"}})},
      {"profile", sandbox.get("/customer_profile", other, {{"cid", "3"}})},
      {"due", sandbox.get("/customer_invoices_due", other, {{"cid", "3"}})},
      {"pay", sandbox.post("/pay_customer_debt", other, {{"cid", "3"}, {"amount", "1"}, {"account", "1"}})},
      {"cobros", sandbox.get("/cobros", other, {{"invoice_id", "2"}})},
      {"reverse",
       sandbox.post("/cobros_reverse", other, {{"id", "1"}, {"reason", "MONTO REGISTRADO INCORRECTAMENTE"}})},
      {"mark", sandbox.post("/mark_invoice_paid", other, {{"id", "1"}})},
      {"detail", sandbox.get("/detail_invoice", other, {{"tid", "1"}, {"doc_origin", ""}})},
  };
  for (auto& c : cases) {
    ASSERT_TRUE(c.got) << c.what;
    EXPECT_EQ(c.got->status, 404) << c.what << " " << c.got->body;
  }
  EXPECT_EQ(sandbox.one("SELECT name FROM customers WHERE id = 2")["name"], "María Elena Quispe Huamán");
  EXPECT_EQ(sandbox.one("SELECT pamnt FROM invoices WHERE id = 1")["pamnt"], "0.00");

  // Their own account cannot pay our debtor either, and our branch is not theirs to name.
  EXPECT_EQ(sandbox.get("/clients_debt", other, {{"loc", "1"}})->status, 403);
  EXPECT_EQ(sandbox.get("/cobros_recent", other, {{"loc", "1"}})->status, 403);
  EXPECT_TRUE(json(sandbox.get("/clients_debt", other, {}))["data"].empty());
  auto ours = json(sandbox.get("/client_accounts", owner, {}))["data"];
  auto accounts = json(sandbox.get("/client_accounts", other, {}))["data"];
  ASSERT_EQ(accounts.size(), 1u);
  for (const auto& a : ours) EXPECT_NE(a["id"], accounts[0]["id"]);
}

TEST_F(CustomerTest, PermissionsFollowTheScreens) {
  struct Case {
    const char* what;
    httplib::Result got;
    int status;
  } cases[] = {
      // The sale screen searches and registers customers and shows debts.
      {"cashier lists", sandbox.get("/clients", cashier, {{"search_text", "a"}}), 200},
      {"cashier creates", sandbox.post("/clients", cashier, customerForm("Venta Rápida", "43218700", "1")), 200},
      {"cashier debts", sandbox.get("/clients_debt", cashier, {}), 200},
      {"cashier collects", sandbox.get("/customer_invoices_due", cashier, {{"cid", "3"}}), 200},
      {"cashier edits", sandbox.put("/clients", cashier, customerForm("X", "43218700", "1")), 403},
      {"cashier profile", sandbox.get("/customer_profile", cashier, {{"cid", "3"}}), 403},
      {"cashier suppliers", sandbox.get("/proveedores", cashier, {}), 403},
      {"storekeeper creates", sandbox.post("/clients", storekeeper, customerForm("Y", "43218701", "1")), 403},
      {"storekeeper collects", pay("1.00", storekeeper), 403},
      {"storekeeper searches", sandbox.get("/clients", storekeeper, {{"search_text", "a"}}), 200},
      {"nobody", sandbox.get("/clients"), 401},
  };
  for (auto& c : cases) {
    ASSERT_TRUE(c.got) << c.what;
    EXPECT_EQ(c.got->status, c.status) << c.what << " " << c.got->body;
  }
}

TEST_F(CustomerTest, CustomerGroupsIncludeTheSharedOne) {
  auto ours = json(sandbox.get("/customer_groups", owner, {}))["data"];
  ASSERT_EQ(ours.size(), 3u);
  EXPECT_EQ(ours[0], Json::parse(R"({"id":1,"title":"General","name":"General"})"));
  auto theirs = json(sandbox.get("/customer_groups", other, {}))["data"];
  ASSERT_EQ(theirs.size(), 1u);
  EXPECT_EQ(theirs[0]["id"], 1);
  // Another company's group cannot be given to one's own customers.
  auto form = customerForm("Cliente Sur", "43218765", "1");
  form.erase("customergroup");
  form.emplace("customergroup", "2");
  form.erase("loc");
  form.emplace("loc", "3");
  auto refused = sandbox.post("/clients", other, form);
  EXPECT_EQ(refused->status, 422);
  EXPECT_EQ(json(refused)["message"], "Grupo de cliente no válido");
}

// --- Portal accounts -----------------------------------------------------------------------------

TEST_F(CustomerTest, PortalPasswordIsGeneratedShownOnceAndNeverTheDocument) {
  auto created = json(sandbox.post("/clients", owner, customerForm("Juan Carlos Salazar", "07654321", "1", "true")));
  ASSERT_EQ(created["code"], 200) << created.dump();
  auto id = std::to_string(created["data"]["id"].get<std::int64_t>());
  auto portal = created["data"]["portal"];
  EXPECT_EQ(portal["usuario"], "07654321");
  std::string first = portal["clave"];
  EXPECT_EQ(first.size(), 12u);
  EXPECT_EQ(first.find("07654321"), std::string::npos);

  auto stored = sandbox.one("SELECT username, password_hash FROM customer_portal_accounts WHERE customer_id = " + id);
  EXPECT_EQ(stored["username"], "07654321");
  std::string hash = stored["password_hash"];
  EXPECT_TRUE(verifyPassword(first, hash));
  EXPECT_FALSE(verifyPassword("07654321", hash));
  EXPECT_EQ(hash.find(first), std::string::npos);

  // Listing shows the user name only.
  auto listed = sandbox.get("/clients", owner, {{"search_text", "07654321"}});
  EXPECT_EQ(json(listed)["data"][0]["portal_user"], "07654321");
  EXPECT_EQ(listed->body.find(first), std::string::npos);
  EXPECT_EQ(listed->body.find("pbkdf2"), std::string::npos);

  // "Restablecer Clave" sends the document number; the sandbox makes a new random one instead.
  auto reset = sandbox.post("/reset_client_password", owner, {{"id", id}, {"password", "07654321"}});
  ASSERT_EQ(reset->status, 200) << reset->body;
  std::string second = json(reset)["data"]["clave"];
  EXPECT_EQ(json(reset)["data"]["usuario"], "07654321");
  EXPECT_NE(second, first);
  EXPECT_NE(second, "07654321");
  hash = sandbox.one("SELECT password_hash FROM customer_portal_accounts WHERE customer_id = " + id)["password_hash"];
  EXPECT_TRUE(verifyPassword(second, hash));
  EXPECT_FALSE(verifyPassword(first, hash));
  EXPECT_FALSE(verifyPassword("07654321", hash));
}

TEST_F(CustomerTest, ResetOpensAPortalAccountForACustomerWithoutOne) {
  // Rosa Condori was registered without one; the walk-in customer never gets one.
  EXPECT_TRUE(sandbox.one("SELECT * FROM customer_portal_accounts WHERE customer_id = 4").is_null());
  auto reset = json(sandbox.post("/reset_client_password", owner, {{"id", "4"}}));
  ASSERT_EQ(reset["code"], 200);
  auto hash = sandbox.one("SELECT password_hash FROM customer_portal_accounts WHERE customer_id = 4")["password_hash"];
  EXPECT_TRUE(verifyPassword(reset["data"]["clave"].get<std::string>(), hash.get<std::string>()));
  EXPECT_EQ(sandbox.post("/reset_client_password", owner, {{"id", "1"}})->status, 409);
  EXPECT_EQ(sandbox.del("/clients", owner, {{"id", "1"}})->status, 409);  // nor is it deleted
}

// --- Debts and collections -----------------------------------------------------------------------

TEST_F(CustomerTest, PartialThenFullPaymentSettlesOldestFirst) {
  auto debtor = debtOf(kDebtor, owner);
  ASSERT_FALSE(debtor.is_null());
  EXPECT_EQ(debtor["num_facturas"], 2);
  EXPECT_EQ(debtor["total_facturado"], "230.50");
  EXPECT_EQ(debtor["total_pagado"], "30.00");
  EXPECT_EQ(debtor["total_deuda"], "200.50");
  EXPECT_EQ(balanceOf(kPettyCash), "555.00");

  // 100.00 goes to the older sales note alone.
  auto paid = pay("100.00", cashier);
  ASSERT_EQ(paid->status, 200) << paid->body;
  EXPECT_EQ(json(paid)["message"], "Pago registrado correctamente");
  EXPECT_EQ(json(paid)["data"]["deuda_restante"], "100.50");
  auto due = json(sandbox.get("/customer_invoices_due", owner, {{"cid", "3"}, {"loc", "1"}}))["data"];
  ASSERT_EQ(due.size(), 2u);
  EXPECT_EQ(due[0]["numero"], "NV01-00000001");
  EXPECT_EQ(due[0]["pamnt"], "100.00");
  EXPECT_EQ(due[0]["pendiente"], "49.50");
  EXPECT_EQ(due[0]["status"], "partial");
  EXPECT_EQ(due[1]["pendiente"], "51.00");
  EXPECT_EQ(debtOf(kDebtor, owner)["total_deuda"], "100.50");
  EXPECT_EQ(balanceOf(kPettyCash), "655.00");
  auto cobro = sandbox.one(
      "SELECT monto, metodo_pago, notas, fecha_cobro, employee_id, cuenta_id, status FROM cobros"
      " WHERE invoice_id = 1");
  EXPECT_EQ(cobro, Json::parse(R"({"monto":"100.00","metodo_pago":"yape","notas":"Abono en tienda",
      "fecha_cobro":"2025-03-05","employee_id":103,"cuenta_id":1,"status":"active"})"));

  // The rest spans both documents: one collection each.
  paid = pay("100.50");
  ASSERT_EQ(paid->status, 200) << paid->body;
  auto applied = json(paid)["data"]["cobros"];
  ASSERT_EQ(applied.size(), 2u);
  EXPECT_EQ(applied[0]["monto"], "49.50");
  EXPECT_EQ(applied[1]["numero"], "BV01-00000001");
  EXPECT_EQ(applied[1]["monto"], "51.00");
  EXPECT_EQ(json(paid)["data"]["deuda_restante"], "0.00");
  EXPECT_TRUE(json(sandbox.get("/customer_invoices_due", owner, {{"cid", "3"}}))["data"].empty());
  EXPECT_TRUE(debtOf(kDebtor, owner).is_null());
  EXPECT_EQ(sandbox.rows("SELECT pamnt, status FROM invoices WHERE id IN (1, 2) ORDER BY id"),
            Json::parse(R"([{"pamnt":"149.50","status":"paid"},{"pamnt":"81.00","status":"paid"}])"));
  EXPECT_EQ(balanceOf(kPettyCash), "755.50");

  auto nothingLeft = pay("0.01");
  EXPECT_EQ(nothingLeft->status, 422);
  EXPECT_EQ(json(nothingLeft)["message"], "El cliente no tiene deudas pendientes");
}

TEST_F(CustomerTest, PaymentsAddUpExactly) {
  // Ten payments of 0.10 and one of 0.20 leave exactly 199.30 of 200.50; on doubles this drifts.
  for (int i = 0; i < 10; ++i) ASSERT_EQ(pay("0.10")->status, 200);
  ASSERT_EQ(pay("0.2")->status, 200);
  EXPECT_EQ(debtOf(kDebtor, owner)["total_deuda"], "199.30");
  EXPECT_EQ(sandbox.one("SELECT pamnt FROM invoices WHERE id = 1")["pamnt"], "1.20");
  EXPECT_EQ(balanceOf(kPettyCash), "556.20");
  ASSERT_EQ(pay("199.30")->status, 200);
  EXPECT_TRUE(debtOf(kDebtor, owner).is_null());
}

TEST_F(CustomerTest, OverpaymentAndBadPaymentsAreRefusedAndChangeNothing) {
  struct Case {
    httplib::Params fields;
    int status;
    const char* message;
  } cases[] = {
      {{{"amount", "200.51"}}, 422, "El monto no puede superar la deuda (S/ 200.50)"},
      {{{"amount", "0"}}, 422, "Ingrese un monto válido"},
      {{{"amount", "-5.00"}}, 422, "Ingrese un monto válido"},
      {{{"amount", "1.005"}}, 422, "Ingrese un monto válido"},
      {{{"amount", "diez"}}, 422, "Ingrese un monto válido"},
      {{{"account", ""}}, 422, "Seleccione una cuenta"},
      {{{"account", "99"}}, 404, "Cuenta no encontrada"},
      {{{"pay_method", "Cheque"}}, 422, "Método de pago no válido"},
      {{{"date", "2025-02-30"}}, 422, "Fecha de cobro no válida"},
      {{{"cid", "99"}}, 404, "Cliente no encontrado"},
      {{{"cid", "2"}}, 422, "El cliente no tiene deudas pendientes"},
  };
  // The other company's petty cash is no account of ours.
  auto theirs = sandbox.one("SELECT id FROM accounts WHERE idempresa = 2")["id"].get<std::int64_t>();
  auto all = std::vector<Case>(std::begin(cases), std::end(cases));
  all.push_back({{{"account", std::to_string(theirs)}}, 404, "Cuenta no encontrada"});
  for (const auto& c : all) {
    httplib::Params fields{{"cid", "3"}, {"amount", "10.00"}, {"account", "1"},      {"pay_method", "Efectivo"},
                           {"note", ""}, {"loc", "1"},        {"date", "2025-03-05"}};
    for (const auto& [key, value] : c.fields) {
      fields.erase(key);
      fields.emplace(key, value);
    }
    auto got = sandbox.post("/pay_customer_debt", owner, fields);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, c.status) << c.fields.begin()->second;
    EXPECT_EQ(json(got)["message"], c.message) << c.fields.begin()->second;
  }
  EXPECT_EQ(debtOf(kDebtor, owner)["total_deuda"], "200.50");
  EXPECT_EQ(sandbox.one("SELECT COUNT(*) AS n FROM cobros")["n"], 1);
  EXPECT_EQ(balanceOf(kPettyCash), "555.00");

  // Exactly the debt is fine, and the date defaults to today.
  auto exact = sandbox.post("/pay_customer_debt", owner, {{"cid", "3"}, {"amount", "200.50"}, {"account", "2"}});
  EXPECT_EQ(exact->status, 200) << exact->body;
  EXPECT_EQ(sandbox.one("SELECT COUNT(*) AS n FROM cobros WHERE fecha_cobro = '' OR fecha_cobro IS NULL")["n"], 0);
  EXPECT_EQ(balanceOf(2), "12700.50");
}

TEST_F(CustomerTest, DebtsBelongToTheirBranch) {
  EXPECT_FALSE(debtOf(kDebtor, owner, "1").is_null());
  EXPECT_TRUE(debtOf(kDebtor, owner, "2").is_null());
  EXPECT_TRUE(json(sandbox.get("/customer_invoices_due", owner, {{"cid", "3"}, {"loc", "2"}}))["data"].empty());
  // The cashier works in the main branch only.
  EXPECT_EQ(sandbox.get("/clients_debt", cashier, {{"loc", "2"}})->status, 403);

  auto list = json(sandbox.get("/clients_debt", owner, {{"loc", "1"}}));
  EXPECT_EQ(list["total"], 2);
  ASSERT_EQ(list["data"].size(), 2u);
  EXPECT_EQ(list["data"][0]["id"], kCompanyDebtor);  // the largest debt first
  EXPECT_EQ(list["data"][0]["total_deuda"], "590.00");
  auto searched = json(sandbox.get("/clients_debt", owner, {{"search_text", "ramírez"}}));
  ASSERT_EQ(searched["total"], 1);
  EXPECT_EQ(searched["data"][0]["id"], kDebtor);
}

TEST_F(CustomerTest, ReversalPutsTheAmountBackOnTheDebt) {
  ASSERT_EQ(pay("100.00")->status, 200);
  auto id = sandbox.one("SELECT id FROM cobros WHERE invoice_id = 1")["id"].get<std::int64_t>();

  for (const char* reason : {"", "  ab  ", "abcd"}) {
    auto refused = sandbox.post("/cobros_reverse", owner, {{"id", std::to_string(id)}, {"reason", reason}});
    EXPECT_EQ(refused->status, 422) << reason;
    EXPECT_EQ(json(refused)["message"], "Escribe un motivo de al menos 5 caracteres");
  }
  auto reversed = sandbox.post("/cobros_reverse", owner, {{"id", std::to_string(id)}, {"reason", "  abcde "}});
  ASSERT_EQ(reversed->status, 200) << reversed->body;
  EXPECT_EQ(json(reversed)["message"], "Cobro revertido correctamente");
  EXPECT_EQ(json(reversed)["data"]["pendiente"], "149.50");
  EXPECT_EQ(sandbox.one("SELECT pamnt, status FROM invoices WHERE id = 1"),
            Json::parse(R"({"pamnt":"0.00","status":"due"})"));
  EXPECT_EQ(debtOf(kDebtor, owner)["total_deuda"], "200.50");
  EXPECT_EQ(balanceOf(kPettyCash), "555.00");
  EXPECT_EQ(sandbox.post("/cobros_reverse", owner, {{"id", std::to_string(id)}, {"reason", "otra vez"}})->status, 409);

  auto history = json(sandbox.get("/cobros", owner, {{"invoice_id", "1"}}))["data"];
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0]["status"], "reversed");
  EXPECT_EQ(history[0]["reversal_reason"], "abcde");
  EXPECT_EQ(history[0]["account"], "Caja Chica Principal");
  EXPECT_EQ(history[0]["numero"], "NV01-00000001");

  // The seeded advance on the boleta, reversed from the recent list: the boleta is owed in full.
  auto recent = json(sandbox.get("/cobros_recent", owner, {{"loc", "1"}, {"search", "BV01-00000001"}}))["data"];
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0]["cliente"], "José Luis Ramírez Torres");
  EXPECT_EQ(recent[0]["status"], "active");
  ASSERT_EQ(
      sandbox.post("/cobros_reverse", owner, {{"id", "1"}, {"reason", "MONTO REGISTRADO INCORRECTAMENTE"}})->status,
      200);
  EXPECT_EQ(sandbox.one("SELECT pamnt, status FROM invoices WHERE id = 2"),
            Json::parse(R"({"pamnt":"0.00","status":"due"})"));
  EXPECT_EQ(json(sandbox.get("/cobros_recent", owner, {{"loc", "1"}, {"search", ""}}))["data"].size(), 2u);

  auto movements = sandbox.rows("SELECT type, credit, debit FROM transactions WHERE cid = 3 ORDER BY id");
  auto net = Decimal{};
  for (const auto& m : movements)
    net +=
        Decimal::parse(m["credit"].get<std::string>()).value() - Decimal::parse(m["debit"].get<std::string>()).value();
  EXPECT_EQ(net.toString(2), "25.00");  // only the cash sale is left
}

TEST_F(CustomerTest, MarkingPaidMovesNoMoney) {
  auto marked = sandbox.post("/mark_invoice_paid", owner, {{"id", std::to_string(kFacturaInvoice)}});
  ASSERT_EQ(marked->status, 200) << marked->body;
  EXPECT_EQ(sandbox.one("SELECT pamnt, status, marked_paid_by FROM invoices WHERE id = 4"),
            Json::parse(R"({"pamnt":"590.00","status":"paid","marked_paid_by":101})"));
  EXPECT_TRUE(debtOf(kCompanyDebtor, owner).is_null());
  EXPECT_EQ(sandbox.one("SELECT COUNT(*) AS n FROM cobros WHERE invoice_id = 4")["n"], 0);
  EXPECT_EQ(sandbox.one("SELECT COUNT(*) AS n FROM transactions WHERE invoice_id = 4")["n"], 0);
  EXPECT_EQ(sandbox.post("/mark_invoice_paid", owner, {{"id", "4"}})->status, 409);
  EXPECT_EQ(sandbox.post("/mark_invoice_paid", owner, {{"id", "999"}})->status, 404);
}

// --- Profile -------------------------------------------------------------------------------------

TEST_F(CustomerTest, ProfileSumsTheCustomersDocuments) {
  auto profile = json(sandbox.get("/customer_profile", owner, {{"cid", "3"}, {"loc", "1"}}))["data"];
  EXPECT_EQ(profile["cliente"]["name"], "José Luis Ramírez Torres");
  EXPECT_EQ(profile["cliente"]["numdoc"], "70451236");
  EXPECT_EQ(profile["stats"], Json::parse(R"({"monto_total":"255.50","monto_pagado":"55.00",
      "monto_pendiente":"200.50","total_facturas":3,"facturas_pagadas":1,"facturas_debe":1,"facturas_parcial":1})"));
  EXPECT_EQ(profile["transacciones"], Json::parse(R"({"total_transacciones":2,"total_cobrado":"30.00"})"));
  EXPECT_EQ(profile["ultima_venta"], Json::parse(R"({"ultima_fecha":"2025-02-03","ultimo_total":"25.00"})"));

  auto none = json(sandbox.get("/customer_profile", owner, {{"cid", "4"}}))["data"];
  EXPECT_EQ(none["stats"]["monto_total"], "0.00");
  EXPECT_TRUE(none["ultima_venta"]["ultima_fecha"].is_null());

  auto page =
      json(sandbox.get("/customer_invoices", owner, {{"cid", "3"}, {"loc", "1"}, {"limit", "2"}, {"offset", "0"}}));
  EXPECT_EQ(page["total"], 3);
  ASSERT_EQ(page["data"].size(), 2u);
  EXPECT_EQ(page["data"][0]["numero"], "BV01-00000002");  // newest first
  EXPECT_EQ(page["data"][0]["pendiente"], "0.00");
  EXPECT_EQ(page["data"][1]["tipocomprobante"], "B");
  EXPECT_EQ(page["data"][1]["pendiente"], "51.00");
  auto older = json(sandbox.get("/customer_invoices", owner, {{"cid", "3"}, {"limit", "2"}, {"offset", "2"}}))["data"];
  ASSERT_EQ(older.size(), 1u);
  EXPECT_EQ(older[0]["numero"], "NV01-00000001");

  auto movements = json(sandbox.get("/customer_transactions", owner, {{"cid", "3"}, {"limit", "20"}}))["data"];
  ASSERT_EQ(movements.size(), 2u);
  EXPECT_EQ(movements[0]["cat"], "Venta");
  EXPECT_EQ(movements[1]["credit"], "30.00");
  EXPECT_EQ(movements[1]["account"], "Caja Chica Principal");
}

TEST_F(CustomerTest, InvoiceDetailIsTheBareListOfLines) {
  auto got = sandbox.get("/detail_invoice", owner, {{"tid", std::to_string(kPartialInvoice)}, {"doc_origin", ""}});
  ASSERT_EQ(got->status, 200);
  auto lines = json(got);
  ASSERT_TRUE(lines.is_array());
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0]["product"], "Cuaderno cuadriculado A4 100 hojas");
  EXPECT_EQ(lines[0]["qty"], "5.000");
  Decimal sum;
  for (const auto& line : lines) sum += Decimal::parse(line["subtotal"].get<std::string>()).value();
  EXPECT_EQ(sum.toString(2), sandbox.one("SELECT total FROM invoices WHERE id = 2")["total"]);
  EXPECT_TRUE(json(sandbox.get("/detail_invoice", owner, {{"tid", "2"}, {"doc_origin", "nc"}})).empty());
  EXPECT_EQ(sandbox.get("/detail_invoice", owner, {{"tid", "999"}})->status, 404);
}

TEST_F(CustomerTest, SeededDocumentsAgreeWithThemselvesAndLeaveTheSeriesFree) {
  // The branch's own series will issue their numbers from 1: no seeded document may hold one.
  EXPECT_EQ(
      sandbox.one(
          "SELECT COUNT(*) AS n FROM invoices i JOIN series s ON s.idempresa = i.idempresa AND s.serie = i.serie")["n"],
      0);
  EXPECT_EQ(sandbox.one("SELECT MAX(correlativo) AS top FROM series")["top"], 0);
  // Every seeded document's lines add up to its total.
  for (const auto& invoice : sandbox.rows("SELECT id, total FROM invoices")) {
    Decimal sum;
    for (const auto& line : sandbox.rows("SELECT subtotal FROM invoice_items WHERE invoice_id = " +
                                         std::to_string(invoice["id"].get<int>())))
      sum += Decimal::parse(line["subtotal"].get<std::string>()).value();
    EXPECT_EQ(sum.toString(2), invoice["total"]) << invoice.dump();
  }
}

// --- Suppliers -----------------------------------------------------------------------------------

TEST_F(CustomerTest, SuppliersCrudWithOneRucEach) {
  auto list = sandbox.get("/proveedores", owner, {{"loc", "1"}, {"search_text", ""}});
  ASSERT_EQ(list->status, 200);
  auto suppliers = json(list);
  ASSERT_TRUE(suppliers.is_array());  // the body itself is the list
  EXPECT_EQ(suppliers.size(), 3u);

  httplib::Params form{{"name", "TEXTILES ALPACA ANDINA S.A.C."},
                       {"numdoc", "20999006061"},
                       {"tipodoc", "6"},
                       {"phone", "051 322110"},
                       {"email", ""},
                       {"address", "JR. SAN MARTIN NRO. 620"},
                       {"comer", ""},
                       {"loc", "1"}};
  auto created = sandbox.post("/proveedores", owner, form);
  ASSERT_EQ(created->status, 200) << created->body;
  EXPECT_EQ(json(created)["message"], "Proveedor creado");
  auto id = json(created)["data"]["id"].get<std::int64_t>();
  auto found = json(sandbox.get("/proveedores", owner, {{"search_text", "alpaca"}}));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["ruc"], "20999006061");
  EXPECT_EQ(found[0]["ncomer"], "TEXTILES ALPACA ANDINA S.A.C.");  // no trade name: the business name

  auto again = sandbox.post("/proveedores", owner, form);
  EXPECT_EQ(again->status, 409);
  EXPECT_EQ(json(again)["message"], "Ya existe un proveedor con el RUC 20999006061: TEXTILES ALPACA ANDINA S.A.C.");
  EXPECT_EQ(sandbox.post("/proveedores", other, form)->status, 200);  // another company may buy from it too

  form.erase("comer");
  form.emplace("comer", "ALPACA ANDINA");
  form.emplace("id", std::to_string(id));
  auto updated = sandbox.put("/proveedores", owner, form);
  ASSERT_EQ(updated->status, 200) << updated->body;
  EXPECT_EQ(json(sandbox.get("/proveedores", owner, {{"search_text", "20999006061"}}))[0]["ncomer"], "ALPACA ANDINA");
  form.erase("numdoc");
  form.emplace("numdoc", "20999001018");  // Valle Verde's
  EXPECT_EQ(sandbox.put("/proveedores", owner, form)->status, 409);

  for (const auto& [field, value] : std::vector<std::pair<std::string, std::string>>{
           {"name", ""}, {"numdoc", ""}, {"numdoc", "209990010189"}, {"email", "ventas@"}}) {
    auto bad = httplib::Params{{"name", "X"}, {"numdoc", "20999014144"}};
    bad.erase(field);
    bad.emplace(field, value);
    EXPECT_EQ(sandbox.post("/proveedores", owner, bad)->status, 422) << field << "=" << value;
  }

  EXPECT_EQ(json(sandbox.get("/proveedores", other, {})).size(), 1u);
  EXPECT_EQ(sandbox.put("/proveedores", other, form)->status, 404);
  EXPECT_EQ(sandbox.del("/proveedores", other, {{"id", std::to_string(id)}})->status, 404);
  EXPECT_EQ(sandbox.del("/proveedores", cashier, {{"id", std::to_string(id)}})->status, 403);
  auto removed = sandbox.del("/proveedores", admin, {{"id", std::to_string(id)}});
  ASSERT_EQ(removed->status, 200);
  EXPECT_EQ(json(removed)["message"], "Proveedor eliminado");
  EXPECT_EQ(json(sandbox.get("/proveedores", owner, {})).size(), 3u);
}

}  // namespace

}  // namespace qm::sandbox
