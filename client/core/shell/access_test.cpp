#include "client/core/shell/access.hpp"

#include <gtest/gtest.h>

namespace qm::shell {

using nlohmann::json;

namespace {

session::SessionContext userWith(int role, const char* permissions) {
  auto s = session::contextFrom(
      json{{"roleid", role}, {"permissions", json::parse(permissions)}, {"location", {{"id", 1}, {"idempresa", 1}}}},
      json::array());
  return s;
}

bool menuShows(const std::vector<MenuGroup>& menu, std::string_view route) {
  for (const auto& g : menu)
    for (const auto& e : g.entries)
      if (e.route == route) return true;
  return false;
}

}  // namespace

TEST(Access, CatalogEntryWithoutTheModuleIsShownButGuarded) {
  auto s = userWith(3, R"([{"id":25,"module":2,"has_permission":1}])");
  EXPECT_TRUE(menuShows(visibleMenu(s, "/", ""), "/inventario"));
  EXPECT_EQ(guard(s, *findRoute("/inventario")), Guard::ToStart);
  auto withModule = userWith(3, R"([{"id":25,"module":2,"has_permission":1},{"id":2,"module":2,"has_permission":1}])");
  EXPECT_EQ(guard(withModule, *findRoute("/inventario")), Guard::Show);
}

TEST(Access, RoleFiveReachesTheKardexAndTheReports) {
  auto s = userWith(5, "[]");
  EXPECT_TRUE(menuShows(visibleMenu(s, "/", ""), "/kardex"));
  EXPECT_EQ(guard(s, *findRoute("/kardex")), Guard::Show);
  EXPECT_EQ(guard(s, *findRoute("/reportes/sire")), Guard::Show);
  EXPECT_EQ(guard(s, *findRoute("/inventario")), Guard::ToStart);  // module 2 still needs its entry
  EXPECT_TRUE(menuShows(visibleMenu(s, "/", ""), "/"));            // the dashboard is for administrators
  auto cashier = userWith(3, R"([{"id":1,"module":1,"has_permission":1},{"id":15,"module":1,"has_permission":1}])");
  EXPECT_FALSE(menuShows(visibleMenu(cashier, "/", ""), "/"));
  EXPECT_FALSE(menuShows(visibleMenu(cashier, "/", ""), "/gerencia/asistente-ia"));
  EXPECT_EQ(guard(cashier, *findRoute("/gerencia/asistente-ia")), Guard::ToStart);
  EXPECT_TRUE(menuShows(visibleMenu(cashier, "/", ""), "/whatsapp"));  // no key: always shown
}

TEST(Access, ActiveEntryIsTheLongestMatchingRoute) {
  auto owner = userWith(7, "[]");
  auto activeOf = [&](std::string_view path) {
    for (const auto& g : visibleMenu(owner, path, ""))
      for (const auto& e : g.entries)
        if (e.active) return e.route;
    return std::string("-");
  };
  EXPECT_EQ(activeOf("/reportes/productos"), "/reportes");
  EXPECT_EQ(activeOf("/reportes/sire"), "/reportes/sire");
  EXPECT_EQ(activeOf("/inventario/transferencia"), "/inventario/transferencia");
  EXPECT_EQ(activeOf("/inventario/documentos"), "/inventario");
  EXPECT_EQ(activeOf("/"), "/");
  EXPECT_EQ(activeOf("/ventasx"), "-");
  EXPECT_EQ(activeOf("//caja/movimientos/"), "/caja/movimientos");  // the address as the router reads it
}

TEST(Access, OneGroupOpenActiveThenStoredThenDefault) {
  auto owner = userWith(7, "[]");
  auto openOf = [&](std::string_view path, std::string_view stored) {
    std::string open;
    int count = 0;
    for (const auto& g : visibleMenu(owner, path, stored))
      if (g.open) {
        open = g.label;
        ++count;
      }
    EXPECT_EQ(count, 1);
    return open;
  };
  EXPECT_EQ(openOf("/caja", "Clientes"), "Finanzas y Caja");
  EXPECT_EQ(openOf("/sin-menu", "Clientes"), "Clientes");
  EXPECT_EQ(openOf("/sin-menu", "Grupo que no existe"), "Ventas y Operaciones");
}

TEST(Access, StartPageAndTitles) {
  EXPECT_EQ(startPageFor(userWith(5, "[]")), "dashboard");
  EXPECT_EQ(startPageFor(userWith(3, R"([{"id":1,"module":1,"has_permission":1}])")), "/ventas");
  EXPECT_EQ(startPageFor(userWith(3, R"([{"id":3,"module":3,"has_permission":1}])")), "/clientes");
  EXPECT_EQ(startPageFor(userWith(2, "[]")), "");
  EXPECT_EQ(pageTitle("/ventas"), "Nueva Venta");
  EXPECT_EQ(pageTitle("/clientes/12"), "Quillmar");
  EXPECT_EQ(pageTitle("/ventas/"), "Nueva Venta");
  EXPECT_EQ(findRoute("/clientes/12")->module, 3);
  EXPECT_EQ(findRoute("/proformas/editar/7")->module, 1);
  EXPECT_EQ(findRoute("/nada"), nullptr);
}

}  // namespace qm::shell
