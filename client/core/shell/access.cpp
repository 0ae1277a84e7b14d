/*
 * Decides which screens a session may open and what the side menu shows. routes() lists each route
 * pattern with the module permission it needs, an optional minimum role and a layout flag;
 * findRoute matches a path against them, and guard turns a session and a route into Show or
 * ToStart. The menu table lists the sidebar groups. visibleMenu filters each entry by its own id
 * from permissionIdFor or, when there is none, by its route's module; it also marks the longest
 * matching entry active and picks the open group. pageTitle and startPageFor give a path's title
 * and a session's first page.
 */
#include "client/core/shell/access.hpp"

#include <algorithm>
#include <map>

#include "client/core/router.hpp"

namespace qm::shell {

using nlohmann::json;

namespace {

// One sidebar link: admin entries are hidden below role 5, and tourId is passed on to the menu and
// is empty for most entries.
struct Entry {
  const char* label;
  const char* route;
  bool admin;
  const char* tourId;
};
// A sidebar section; visibleMenu drops it when none of its entries is visible.
struct Group {
  const char* label;
  std::vector<Entry> entries;
};

// Built once on first use; the order here is the order of the sidebar groups and their entries.
const std::vector<Group>& menuTable() {
  static const std::vector<Group> kMenu = {
      {"Ventas y Operaciones",
       {{"Dashboard", "/", true, "tour-dashboard"},
        {"Nueva Venta", "/ventas", false, "tour-ventas"},
        {"Módulo Kiosco", "/kiosco", false, ""},
        {"Facturación", "/facturacion", false, "tour-facturacion"},
        {"Proformas", "/proformas", false, ""},
        {"Guía Remisión", "/guias/nueva", false, ""},
        {"Lista de Guías", "/guias", false, ""},
        {"Despachos", "/despachos", false, ""}}},
      {"Compras y Proveedores",
       {{"Registro de Compras", "/compras", false, ""},
        {"Órdenes de Compra", "/ordenes-compra", false, ""},
        {"Proveedores", "/proveedores", false, ""}}},
      {"Inventario y Producción",
       {{"Catálogo de Productos", "/inventario", false, "tour-inventario"},
        {"Almacenes", "/almacenes", false, ""},
        {"Transferencias", "/inventario/transferencia", false, ""},
        {"Categorías", "/categorias", false, ""},
        {"Kardex de Inventario", "/kardex", false, ""},
        {"Producción Pesquera", "/produccion-pesquero", false, ""}}},
      {"Finanzas y Caja",
       {{"Gestión de Caja", "/caja", false, ""},
        {"Ingresos / Gastos", "/caja/movimientos", false, ""},
        {"Cuentas por Cobrar", "/cuentas-cobrar", false, ""},
        {"Cuentas por Pagar", "/cuentas-pagar", false, ""},
        {"Calendario Financiero", "/calendario-financiero", false, ""},
        {"Cuentas Bancarias", "/cuentas", false, ""},
        {"GiftCards", "/giftcards", false, "tour-giftcards"}}},
      {"Contabilidad y SUNAT",
       {{"Plan de Cuentas (PCGE)", "/contabilidad/cuentas", false, ""},
        {"Anexos Contables", "/contabilidad/anexos", false, ""},
        {"Centros de Costo", "/contabilidad/centros-costo", false, ""},
        {"Asientos Automáticos", "/contabilidad/asientos-auto", false, ""},
        {"Libro Diario & Mayor", "/contabilidad/libro-diario", false, ""},
        {"Balance General (NIIF)", "/contabilidad/balance-general", false, ""},
        {"Módulo SIRE (RVIE/RCE)", "/reportes/sire", false, ""},
        {"Exportar PLE / CONCAR", "/contabilidad/exportar", false, ""},
        {"Comunicados SUNAT", "/sunat/comunicados", false, ""}}},
      {"Clientes",
       {{"Directorio de Clientes", "/clientes", false, ""}, {"Sucursales / Locaciones", "/sucursales", false, ""}}},
      {"WhatsApp & Chatbot", {{"WhatsApp Hub", "/whatsapp", false, ""}}},
      {"Recursos Humanos",
       {{"Personal y Departamentos", "/empleados", false, ""},
        {"Planillas y Asistencia", "/planilla", false, ""},
        {"Kiosco de Asistencia", "/planilla/marcacion", false, ""}}},
      {"Reportes y Analítica",
       {{"Estadísticas Generales", "/reportes", false, "tour-reportes"},
        {"Reposición de Stock", "/reportes/reposicion-stock", false, ""},
        {"BrevikAI", "/gerencia/asistente-ia", true, ""},
        {"Comprobantes por Método", "/reportes/metodos-pago", false, ""}}},
      {"Configuración",
       {{"Mi Empresa", "/empresa", false, ""},
        {"Impresora", "/configuracion/impresora", false, ""},
        {"Korvi API", "/integraciones/korvigo", false, ""},
        {"Importar / Exportar", "/importar-exportar", false, ""}}},
  };
  return kMenu;
}

// The root is active only on "/" itself, since every path starts with it. Other routes match
// themselves and paths below them at a '/' boundary, so "/caja" matches "/caja/movimientos" but
// "/cuentas" does not match "/cuentas-cobrar".
bool isActive(std::string_view route, std::string_view path) {
  if (route == "/") return path == "/";
  return path == route || (path.starts_with(route) && path.size() > route.size() && path[route.size()] == '/');
}

}  // namespace

// Built once. A route's module is the permission it needs, with 0 meaning none, and minRole 0
// allows any role; layout is false only for "/kiosco" and "/planilla/marcacion".
const std::vector<Route>& routes() {
  static const std::vector<Route> kRoutes = [] {
    std::vector<Route> r;
    // Registers each pattern with the same module, minimum role and layout flag, in call order;
    // findRoute returns the first match, so this order decides overlaps.
    auto add = [&](std::initializer_list<const char*> patterns, int module, int minRole = 0, bool layout = true) {
      for (const char* p : patterns) r.push_back({p, module, minRole, layout});
    };
    add({"/"}, 0);
    add({"/ventas"}, 1);
    add({"/kiosco"}, 0, 0, false);
    add({"/facturacion"}, 1);
    add({"/chat", "/whatsapp"}, 0);
    add({"/proformas", "/proformas/nueva", "/proformas/editar/:id", "/guias/nueva", "/guias", "/despachos"}, 1);
    add({"/compras", "/ordenes-compra"}, 12);
    add({"/inventario", "/categorias", "/almacenes", "/inventario/documentos", "/inventario/traslados",
         "/inventario/transferencia"},
        2);
    add({"/produccion-pesquero", "/produccion-pesquero/nueva"}, 14);
    add({"/clientes", "/clientes/:id", "/proveedores"}, 3);
    add({"/caja", "/caja/movimientos", "/giftcards", "/cuentas", "/cuentas-cobrar", "/cuentas-pagar",
         "/calendario-financiero"},
        5);
    add({"/reportes", "/reportes/productos", "/reportes/cuentas", "/reportes/inventario", "/reportes/metodos-pago",
         "/reportes/reposicion-stock", "/reportes/comps-80-20", "/reportes/top-50-ventas", "/reportes/venta-proyecto",
         "/reportes/vta-neta-familia", "/kardex", "/reportes/sire", "/contabilidad/cuentas",
         "/contabilidad/libro-diario", "/contabilidad/anexos", "/contabilidad/centros-costo",
         "/contabilidad/asientos-auto", "/contabilidad/balance-general", "/contabilidad/exportar"},
        10);
    // The assistant needs role 5 or above but no module permission.
    add({"/gerencia/asistente-ia"}, 0, 5);
    add({"/sunat/comunicados"}, 0);
    add({"/sucursales", "/empresa", "/configuracion/impresora", "/integraciones/korvigo", "/importar-exportar"}, 6);
    add({"/empleados", "/planilla"}, 9);
    add({"/planilla/marcacion"}, 0, 0, false);
    return r;
  }();
  return kRoutes;
}

// A linear scan in routes() order; null when no pattern matches, which visibleMenu treats as
// needing no permission.
const Route* findRoute(std::string_view path) {
  for (const auto& r : routes())
    if (pathMatches(r.pattern, path)) return &r;
  return nullptr;
}

// Menu permission ids per route. A route that is not listed gives 0, and visibleMenu then falls
// back to the route's module; several report routes share 52.
int permissionIdFor(std::string_view route) {
  static const std::map<std::string, int, std::less<>> kIds = {{"/ventas", 15},
                                                               {"/kiosco", 16},
                                                               {"/facturacion", 17},
                                                               {"/proformas", 18},
                                                               {"/guias/nueva", 19},
                                                               {"/guias", 20},
                                                               {"/despachos", 21},
                                                               {"/compras", 22},
                                                               {"/ordenes-compra", 23},
                                                               {"/proveedores", 24},
                                                               {"/inventario", 25},
                                                               {"/almacenes", 26},
                                                               {"/inventario/transferencia", 27},
                                                               {"/categorias", 28},
                                                               {"/kardex", 29},
                                                               {"/produccion-pesquero", 31},
                                                               {"/caja", 32},
                                                               {"/caja/movimientos", 33},
                                                               {"/cuentas-cobrar", 34},
                                                               {"/cuentas-pagar", 35},
                                                               {"/cuentas", 36},
                                                               {"/giftcards", 37},
                                                               {"/contabilidad/cuentas", 38},
                                                               {"/contabilidad/anexos", 39},
                                                               {"/contabilidad/centros-costo", 40},
                                                               {"/contabilidad/asientos-auto", 41},
                                                               {"/contabilidad/libro-diario", 42},
                                                               {"/contabilidad/balance-general", 43},
                                                               {"/reportes/sire", 44},
                                                               {"/contabilidad/exportar", 45},
                                                               {"/sunat/comunicados", 46},
                                                               {"/clientes", 47},
                                                               {"/sucursales", 48},
                                                               {"/empleados", 49},
                                                               {"/planilla", 50},
                                                               {"/planilla/marcacion", 51},
                                                               {"/reportes", 52},
                                                               {"/reportes/reposicion-stock", 52},
                                                               {"/reportes/metodos-pago", 52},
                                                               {"/empresa", 53},
                                                               {"/configuracion/impresora", 54},
                                                               {"/integraciones/korvigo", 55},
                                                               {"/importar-exportar", 56}};
  auto it = kIds.find(route);
  return it == kIds.end() ? 0 : it->second;
}

// Checks run in order. A role below minRole goes to the start page, role 5 then sees every
// module-10 route without holding that permission, and otherwise a route with a module needs that
// permission. E.g. role 3 without permission 10 opening "/kardex" gets ToStart, while role 5 gets
// Show.
Guard guard(const session::SessionContext& session, const Route& route) {
  if (route.minRole > 0 && session.roleid < route.minRole) return Guard::ToStart;
  if (session.roleid == 5 && route.module == 10) return Guard::Show;
  if (route.module > 0 && !session.hasPerm(json(route.module))) return Guard::ToStart;
  return Guard::Show;
}

// Roles 5 and above start at "dashboard"; below that, the first of permissions 1, 2 and 3 the
// session holds picks sales, inventory or clients, and an empty string means none applies.
std::string startPageFor(const session::SessionContext& session) {
  if (session.roleid >= 5) return "dashboard";
  if (session.hasPerm(json(1))) return "/ventas";
  if (session.hasPerm(json(2))) return "/inventario";
  if (session.hasPerm(json(3))) return "/clientes";
  return "";
}

// The path is canonicalized before lookup, and a path without an entry gets the default title.
std::string pageTitle(std::string_view path) {
  static const std::map<std::string, std::string, std::less<>> kTitles = {
      {"/", "Dashboard"},
      {"/ventas", "Nueva Venta"},
      {"/facturacion", "Facturación Electrónica"},
      {"/proformas", "Proformas"},
      {"/guias/nueva", "Guía de Remisión"},
      {"/guias", "Guías de Remisión"},
      {"/compras", "Compras"},
      {"/ordenes-compra", "Órdenes de Compra"},
      {"/inventario", "Inventario de Productos"},
      {"/almacenes", "Almacenes"},
      {"/categorias", "Categorías"},
      {"/inventario/transferencia", "Transferencia de Stock"},
      {"/produccion", "Producción"},
      {"/kardex", "Kardex de Inventario"},
      {"/clientes", "Clientes"},
      {"/proveedores", "Proveedores"},
      {"/empleados", "Personal / Usuarios"},
      {"/sucursales", "Sucursales"},
      {"/cuentas", "Cuentas Bancarias"},
      {"/caja", "Gestión de Caja"},
      {"/cuentas-cobrar", "Cuentas por Cobrar"},
      {"/cuentas-pagar", "Cuentas por Pagar"},
      {"/calendario-financiero", "Calendario Financiero"},
      {"/caja/movimientos", "Ingresos y Gastos"},
      {"/giftcards", "Gift Cards"},
      {"/reportes", "Estadísticas y Reportes"},
      {"/reportes/sire", "SIRE (SUNAT)"},
      {"/contabilidad/cuentas", "Plan de Cuentas Contables (PCGE)"},
      {"/contabilidad/libro-diario", "Libro Diario 5.1 (SUNAT)"},
      {"/empresa", "Configuración de Empresa"},
      {"/importar-exportar", "Importar / Exportar Datos"},
      {"/sunat/comunicados", "Comunicados SUNAT"}};
  auto it = kTitles.find(canonicalPath(path));
  return it == kTitles.end() ? "Quillmar" : it->second;
}

// storedOpen names the group that was open before; it is used only when no entry is active and it
// names a group that is still visible.
std::vector<MenuGroup> visibleMenu(const session::SessionContext& session, std::string_view address,
                                   std::string_view storedOpen) {
  const auto path = canonicalPath(address);
  // The active entry is the longest menu route that matches the path.
  std::string activeRoute;
  // On "/guias/nueva" both "/guias" and "/guias/nueva" match and the longer wins, so at most one
  // entry is marked.
  for (const auto& g : menuTable())
    for (const auto& e : g.entries)
      if (isActive(e.route, path) && std::string_view(e.route).size() > activeRoute.size()) activeRoute = e.route;

  std::vector<MenuGroup> out;
  std::string activeGroup;
  for (const auto& g : menuTable()) {
    MenuGroup group{g.label, false, {}};
    for (const auto& e : g.entries) {
      bool visible;
      // Admin entries hide below role 5, and role 5 always sees the kardex link. Other entries
      // need their own permission id or, lacking one, their route's module. E.g.
      // "/calendario-financiero" has no id, so it needs module 5 from its route, while "/"
      // resolves to module 0 and shows to everyone.
      if (e.admin && session.roleid < 5) {
        visible = false;
      } else if (session.roleid == 5 && std::string_view(e.route) == "/kardex") {
        visible = true;
      } else {
        int key = permissionIdFor(e.route);
        if (key == 0) {
          const Route* r = findRoute(e.route);
          key = r ? r->module : 0;
        }
        visible = key == 0 || session.hasPerm(json(key));
      }
      if (!visible) continue;
      bool active = !activeRoute.empty() && activeRoute == e.route;
      // The group holding the active entry takes precedence over the stored open group.
      if (active) activeGroup = g.label;
      group.entries.push_back({e.label, e.route, active, e.tourId});
    }
    if (!group.entries.empty()) out.push_back(std::move(group));
  }
  std::string open = !activeGroup.empty() ? activeGroup : std::string(storedOpen);
  bool found = std::any_of(out.begin(), out.end(), [&](const MenuGroup& g) { return g.label == open; });
  // When neither the active group nor the stored one survived filtering, kDefaultOpenGroup is
  // used; if that group is hidden too, every group stays closed.
  if (!found) open = kDefaultOpenGroup;
  for (auto& g : out) g.open = g.label == open;
  return out;
}

}  // namespace qm::shell
