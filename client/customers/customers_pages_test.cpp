// The customers and suppliers screens through the engine, against the sandbox service.
#include <gtest/gtest.h>

#include <regex>

#include "client/core/screen_test.hpp"
#include "client/customers/customers_routes.hpp"
#include "client/customers/picker/customer_picker.hpp"

namespace qm::customers {

namespace {

using nlohmann::json;

struct Screens : testing::ScreenTest {
  std::optional<PickedCustomer> picked;  // what the test screen's picker received

  void registerScreens(Engine& e) override {
    registerCustomerScreens(e);
    PickerAction action;
    action.target = "#test-customer";
    action.onPick = [this](Ctx&, const PickedCustomer& c) {
      picked = c;
      return http::Response::html("<p id=\"test-customer\">elegido</p>");
    };
    ASSERT_TRUE(registerCustomerPicker(e, "prueba", std::move(action)));
  }
};

}  // namespace

TEST_F(Screens, CustomersListCardsTableAndSearch) {
  signIn("dueno");
  auto page = get("/clientes", false);
  ASSERT_EQ(page.status, 200);
  EXPECT_TRUE(has(page, "María Elena Quispe Huamán"));
  EXPECT_TRUE(has(page, "Acceso Portal CRM:"));
  EXPECT_TRUE(has(page, "Cuadrícula"));
  EXPECT_TRUE(std::regex_search(page.body, std::regex("Mostrando [0-9]+ de [0-9]+ clientes")));
  EXPECT_TRUE(has(page, "Eliminar cliente"));  // an owner may delete

  auto table = get("/clientes?vista=table&q=", true, target("customers-panel"));
  EXPECT_TRUE(has(table, "<th>Correo</th>"));
  EXPECT_TRUE(std::regex_search(table.body, std::regex("Mostrando 1 - [0-9]+ de [0-9]+ clientes")));
  EXPECT_FALSE(has(table, "qm-app"));  // the panel alone

  auto found = get("/clientes?q=Quispe", true, target("customers-list"));
  EXPECT_TRUE(has(found, "María Elena Quispe Huamán"));
  EXPECT_FALSE(has(found, "Rosa Condori Mamani"));
  EXPECT_TRUE(has(get("/clientes?q=zzzz", true, target("customers-list")), "No se encontraron clientes"));
}

TEST_F(Screens, CustomerScreensFollowTheModuleGuard) {
  signIn("cajero");  // sales and cash only
  EXPECT_EQ(get("/clientes").header("HX-Redirect"), "/");
  EXPECT_EQ(get("/clientes/formulario").header("HX-Redirect"), "/");
  EXPECT_EQ(get("/proveedores").header("HX-Redirect"), "/");
}

TEST_F(Screens, CustomerFormChecksThenCreatesWithAOneTimePassword) {
  signIn("dueno");
  auto refused = post("/clientes/guardar", {{"tipodoc", "1"}, {"numdoc", "4012587"}, {"name", "Pedro Flores"}});
  EXPECT_TRUE(has(refused, "El DNI debe tener 8 dígitos"));
  EXPECT_TRUE(has(refused, "value=\"Pedro Flores\""));  // what was typed stays

  auto created = post("/clientes/guardar", {{"tipodoc", "1"},
                                            {"numdoc", "40125874"},
                                            {"name", "Pedro Pablo Flores Chávez"},
                                            {"customergroup", "1"},
                                            {"create_user", "true"}});
  ASSERT_EQ(created.status, 200);
  EXPECT_EQ(created.header("HX-Retarget"), "#qm-modal");
  EXPECT_TRUE(events(created).contains("qm:customers-changed"));
  EXPECT_NE(notices(created).find("Cliente creado"), std::string::npos);
  auto password = textOf(created, "portal-credentials-password");
  EXPECT_GE(password.size(), 8u);
  EXPECT_NE(password, "40125874");
  EXPECT_EQ(textOf(created, "portal-credentials-user"), "40125874");

  auto listed = get("/clientes?q=40125874", true, target("customers-list"));
  ASSERT_TRUE(has(listed, "Pedro Pablo Flores Chávez"));
  EXPECT_FALSE(has(listed, password));  // shown once, never again
  std::smatch id;
  ASSERT_TRUE(std::regex_search(listed.body, id, std::regex("id=\"customer-([0-9]+)\"")));

  EXPECT_TRUE(has(listed, "entregada al crear el acceso"));
  auto reset = post("/clientes/clave", {{"id", id[1].str()}, {"portal", "1"}});
  EXPECT_NE(notices(reset).find("Contraseña restablecida"), std::string::npos);
  auto second = textOf(reset, "portal-credentials-password");
  EXPECT_FALSE(second.empty());
  EXPECT_NE(second, password);
  EXPECT_NE(second, "40125874");

  auto edited = post("/clientes/guardar", {{"id", id[1].str()},
                                           {"tipodoc", "1"},
                                           {"numdoc", "40125874"},
                                           {"name", "Pedro P. Flores"},
                                           {"customergroup", "1"}});
  EXPECT_NE(notices(edited).find("Cliente actualizado"), std::string::npos);
  EXPECT_TRUE(events(edited).contains("qm:close-dialog"));

  auto removed = post("/clientes/eliminar", {{"id", id[1].str()}});
  EXPECT_NE(notices(removed).find("Cliente eliminado"), std::string::npos);
  EXPECT_TRUE(has(get("/clientes?q=40125874", true, target("customers-list")), "No se encontraron clientes"));
}

TEST_F(Screens, CustomerFormLookUpFillsOrLeavesTheForm) {
  signIn("dueno");
  auto found = post("/clientes/formulario/consultar", {{"numdoc", "20999002022"}, {"tipodoc", "1"}, {"name", ""}});
  EXPECT_TRUE(has(found, "TRANSPORTES RAPIDO DEL SUR S.R.L."));
  EXPECT_TRUE(has(found, "<option value=\"6\" selected>RUC</option>"));
  EXPECT_NE(notices(found).find("RUC verificado en SUNAT"), std::string::npos);

  auto unknown = post("/clientes/formulario/consultar", {{"numdoc", "20999099999"}, {"name", "Lo que escribí"}});
  EXPECT_TRUE(has(unknown, "value=\"Lo que escribí\""));
  EXPECT_NE(notices(unknown).find("No se encontraron resultados"), std::string::npos);

  auto shortNumber = post("/clientes/formulario/consultar", {{"numdoc", "123456789"}});
  EXPECT_NE(notices(shortNumber).find("Ingrese un DNI (8) o RUC (11)"), std::string::npos);
}

TEST_F(Screens, DebtsCollectAPaymentAndReverseIt) {
  signIn("dueno");
  auto debts = get("/clientes?tab=deudas", false);
  EXPECT_TRUE(has(debts, "José Luis Ramírez Torres"));
  EXPECT_TRUE(has(debts, "Distribuidora Los Andes E.I.R.L."));
  EXPECT_TRUE(has(debts, "S/ 790.50"));  // 200.50 + 590.00 owed

  auto dialog = get("/clientes/cobro?cid=3&nombre=Jos%C3%A9&variante=deudas");
  EXPECT_TRUE(has(dialog, "DEUDA TOTAL PENDIENTE"));
  EXPECT_TRUE(has(dialog, "S/ 200.50"));
  EXPECT_TRUE(has(dialog, "2 facturas pendientes"));
  EXPECT_TRUE(has(dialog, "Caja Chica Principal"));

  auto partial = post("/clientes/cobro/saldo", {{"amount", "100"}, {"deuda", "200.50"}, {"variante", "deudas"}});
  EXPECT_TRUE(has(partial, "Pago parcial: quedará pendiente"));
  EXPECT_TRUE(has(partial, "S/ 100.50"));
  EXPECT_FALSE(has(post("/clientes/cobro/saldo", {{"amount", "200.50"}, {"deuda", "200.50"}}), "Pago parcial"));

  std::vector<std::pair<std::string, std::string>> pay{
      {"cid", "3"}, {"variante", "deudas"}, {"deuda", "200.50"}, {"account", "1"}, {"pay_method", "yape"}};
  auto over = pay;
  over.emplace_back("amount", "200.52");
  EXPECT_TRUE(has(post("/clientes/cobro", over), "El monto no puede superar la deuda (S/ 200.50)"));
  auto whole = pay;
  whole.emplace_back("amount", "200.51");  // within the cent: the whole debt
  auto paid = post("/clientes/cobro", whole);
  EXPECT_NE(notices(paid).find("Pago registrado correctamente"), std::string::npos);
  EXPECT_TRUE(events(paid).contains("qm:customer-debt-changed"));
  auto after = get("/clientes?tab=deudas", true, target("debts-list"));
  EXPECT_FALSE(has(after, "José Luis Ramírez Torres"));

  auto recent = get("/clientes/cobros/recientes?q=");
  EXPECT_TRUE(has(recent, "Cobros recientes de clientes"));
  std::smatch cobro;
  ASSERT_TRUE(std::regex_search(recent.body, cobro, std::regex("id=\"cobro-([0-9]+)\"")));
  auto reverse = get("/clientes/cobros/revertir?id=" + cobro[1].str() + "&monto=149.50&origen=recientes&q=");
  EXPECT_TRUE(has(reverse, "¿Revertir este cobro?"));
  EXPECT_TRUE(
      has(reverse, "El importe de S/ 149.50 regresará a la deuda del cliente y se descontará de la cuenta/caja."));
  EXPECT_TRUE(has(reverse, "MONTO REGISTRADO INCORRECTAMENTE"));
  EXPECT_TRUE(
      has(post("/clientes/cobros/revertir", {{"id", cobro[1].str()}, {"origen", "recientes"}, {"reason", " ab "}}),
          "Escribe un motivo de al menos 5 caracteres"));
  auto reversed =
      post("/clientes/cobros/revertir",
           {{"id", cobro[1].str()}, {"origen", "recientes"}, {"reason", "MONTO REGISTRADO INCORRECTAMENTE"}});
  EXPECT_EQ(reversed.header("HX-Retarget"), "#cobros-recent-body");
  EXPECT_TRUE(has(reversed, "Revertido"));
  EXPECT_TRUE(events(reversed).contains("qm:customer-debts-first-page"));
  EXPECT_TRUE(has(get("/clientes?tab=deudas", true, target("debts-list")), "José Luis Ramírez Torres"));
}

TEST_F(Screens, ProfileFiguresInvoiceDetailAndMarkAsPaid) {
  signIn("dueno");
  auto profile = get("/clientes/6", false);
  ASSERT_EQ(profile.status, 200);
  EXPECT_TRUE(has(profile, "Distribuidora Los Andes E.I.R.L."));
  EXPECT_TRUE(has(profile, "⚠ Con deuda"));
  EXPECT_TRUE(has(profile, "0% pagado"));
  EXPECT_TRUE(has(profile, "FV01-00000001"));
  EXPECT_TRUE(has(profile, "DEUDA"));

  auto detail =
      get("/clientes/6/comprobante?tid=4&numero=FV01-00000001&tipo=F&status=due&fecha=2025-01-28"
          "&total=590.00&pagado=0.00&pendiente=590.00&cliente=Los%20Andes");
  EXPECT_TRUE(has(detail, "Aceite vegetal 1 L"));
  EXPECT_TRUE(has(detail, "Factura"));
  EXPECT_TRUE(has(detail, "Tiene saldo pendiente de S/ 590.00"));
  EXPECT_TRUE(has(detail, "Se marcará el comprobante FV01-00000001 por S/ 590.00 como pagado directamente"));

  auto marked = post("/clientes/comprobante/pagado", {{"id", "4"}});
  EXPECT_NE(notices(marked).find("Factura marcada como pagada"), std::string::npos);
  auto settled = get("/clientes/6", false);
  EXPECT_FALSE(has(settled, "⚠ Con deuda"));
  EXPECT_TRUE(has(settled, "100% pagado"));

  auto moves = get("/clientes/3/transacciones?total=3&cliente=Jos%C3%A9");
  EXPECT_TRUE(has(moves, "Cobro BV01-00000001 - Adelanto"));
  EXPECT_TRUE(has(moves, "+S/ 30.00"));
}

TEST_F(Screens, SuppliersListLookUpSaveAndDelete) {
  signIn("dueno");
  auto page = get("/proveedores", false);
  EXPECT_TRUE(has(page, "AGROINDUSTRIAS VALLE VERDE S.A."));
  EXPECT_EQ(textOf(page, "suppliers-count"), "3");

  auto found = post("/proveedores/formulario/consultar", {{"numdoc", "20999002022"}});
  EXPECT_TRUE(has(found, "TRANSPORTES RAPIDO DEL SUR S.R.L."));
  EXPECT_NE(notices(found).find("Datos de SUNAT obtenidos"), std::string::npos);
  EXPECT_NE(notices(post("/proveedores/formulario/consultar", {{"numdoc", "2099900202"}})).find("Ingrese un RUC"),
            std::string::npos);

  EXPECT_TRUE(has(post("/proveedores/guardar", {{"numdoc", "20999002022"}, {"name", " "}}), "Ingrese la razón social"));
  auto created =
      post("/proveedores/guardar", {{"numdoc", "20999002022"}, {"name", "TRANSPORTES RAPIDO DEL SUR S.R.L."}});
  EXPECT_NE(notices(created).find("Proveedor creado"), std::string::npos);
  auto listed = get("/proveedores?q=RAPIDO", false);
  std::smatch id;
  ASSERT_TRUE(std::regex_search(listed.body, id, std::regex("id=\"supplier-([0-9]+)\"")));
  auto removed = post("/proveedores/eliminar", {{"id", id[1].str()}});
  EXPECT_NE(notices(removed).find("Proveedor eliminado"), std::string::npos);
  EXPECT_EQ(textOf(get("/proveedores", false), "suppliers-count"), "3");
}

TEST_F(Screens, PickerChoosesARegisteredOrANewCustomer) {
  signIn("dueno");
  auto dialog = get("/clientes/selector/prueba");
  EXPECT_TRUE(has(dialog, "Seleccionar Cliente"));
  EXPECT_TRUE(has(dialog, "Clientes Registrados Encontrados"));

  // A registered number: listed, the new-customer form stays hidden, no register lookup.
  auto registered = get("/clientes/selector/prueba/buscar?q=70451236");
  EXPECT_TRUE(has(registered, "José Luis Ramírez Torres"));
  EXPECT_TRUE(has(registered, "name=\"abierto\" value=\"0\""));
  EXPECT_FALSE(has(registered, "verificado"));

  // Another number: looked up, the form opens filled.
  auto lookedUp = get("/clientes/selector/prueba/buscar?q=40125874");
  EXPECT_TRUE(has(lookedUp, "DNI verificado en RENIEC"));
  EXPECT_TRUE(has(lookedUp, "PEDRO PABLO FLORES CHAVEZ"));
  EXPECT_TRUE(has(lookedUp, "name=\"abierto\" value=\"1\""));
  EXPECT_TRUE(
      has(get("/clientes/selector/prueba/consultar?q=123"), "Ingresa un DNI (8 dígitos) o RUC (11 dígitos) válido"));

  auto chosen = post("/clientes/selector/prueba/elegir", {{"tipo_eleccion", "registrado"},
                                                          {"id", "5"},
                                                          {"name", "Carlos Mendoza Paredes"},
                                                          {"numdoc", "10412356786"},
                                                          {"iddoc", "1"},
                                                          {"es_agente_retencion", "0"}});
  EXPECT_EQ(chosen.header("HX-Retarget"), "#test-customer");
  EXPECT_TRUE(events(chosen).contains("qm:close-dialog"));
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->id, "5");
  EXPECT_EQ(picked->iddoc, "6");  // a company, whatever its stored type said

  picked.reset();
  EXPECT_TRUE(has(post("/clientes/selector/prueba/elegir", {{"tipo", "1"}, {"numero", "40125874"}}),
                  "Ingresa el nombre y número de documento del cliente"));
  EXPECT_FALSE(picked);
  post("/clientes/selector/prueba/elegir",
       {{"tipo", "0"}, {"numero", "20999002022"}, {"nombre", "RAPIDO DEL SUR"}, {"retencion", "1"}});
  ASSERT_TRUE(picked);
  EXPECT_TRUE(picked->isNew());
  EXPECT_EQ(picked->idtipodoc, "6");
  EXPECT_EQ(picked->retentionRate, 3);
}

TEST_F(Screens, PickerRefusesABadDefinition) {
  PickerAction none;
  EXPECT_FALSE(registerCustomerPicker(*engine, "sin-accion", none));
  PickerAction action;
  action.target = "#x";
  action.onPick = [](Ctx&, const PickedCustomer&) { return http::Response::html(""); };
  EXPECT_FALSE(registerCustomerPicker(*engine, "Con Espacios", action));
}

}  // namespace qm::customers
