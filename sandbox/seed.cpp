/*
 * Holds the demo company's rows as one SQL script and fills in their passwords in a separate step.
 * The script inserts with explicit ids, which the demo constants in seed.hpp name. It leaves every
 * password_hash empty and starts every series at correlativo 0. seedDemoPasswords then selects
 * only accounts whose hash is still empty and hashes the configured demo password for each one.
 * Because of that filter, a repeated run leaves existing hashes alone. A hashing failure is thrown
 * out of the caller's transaction.
 */
#include "sandbox/seed.hpp"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/VariadicBind.h>

#include <stdexcept>
#include <vector>

#include "sandbox/core/secrets.hpp"

namespace qm::sandbox {

namespace {

// Invented names and numbers. The RUCs use the unassigned 20999 block and carry valid check digits.
constexpr std::string_view kSeed = R"sql(
INSERT INTO companies(id, ruc, razon_social, ncomercial, direccion, ubigeo, departamento, provincia, distrito,
                      telefono, email)
VALUES (1, '20999123458', 'Comercial Don Lucho S.A.C.', 'Bodega Don Lucho',
        'Av. Nicolás de Piérola 1250, Cercado de Lima', '150101', 'LIMA', 'LIMA', 'LIMA', '01 4281530',
        'contacto@donlucho.test');

INSERT INTO locations(id, idempresa, name, codlocal, address, ubigeo, departamento, provincia, distrito, city, region,
                      phone, email, currency, is_main)
VALUES (1, 1, 'Sede Principal', '0000', 'Av. Nicolás de Piérola 1250, Cercado de Lima', '150101', 'LIMA', 'LIMA',
        'LIMA', 'Lima', 'Lima', '01 4281530', 'principal@donlucho.test', 'S/', 1),
       (2, 1, 'Sede Norte', '0001', 'Av. Carlos Izaguirre 845, Los Olivos', '150117', 'LIMA', 'LIMA', 'LOS OLIVOS',
        'Los Olivos', 'Lima', '01 5234410', 'norte@donlucho.test', 'S/', 0);

INSERT INTO users(id, username, email, password_hash, name, phone)
VALUES (1, 'dueno', 'dueno@donlucho.test', '', 'Luis Alberto Huamán Rojas', '987654321'),
       (2, 'admin', 'admin@donlucho.test', '', 'Carmen Rosa Vílchez Soto', '976543210'),
       (3, 'cajero', 'cajero@donlucho.test', '', 'Jorge Ccori Apaza', '965432109');

INSERT INTO employees(id, user_id, idempresa, name, phone, address, city, region, salary)
VALUES (101, 1, 1, 'Luis Alberto Huamán Rojas', '987654321', 'Jr. Callao 455, Cercado de Lima', 'Lima', 'Lima',
        '0.00'),
       (102, 2, 1, 'Carmen Rosa Vílchez Soto', '976543210', 'Av. Brasil 1720, Jesús María', 'Jesús María', 'Lima',
        '2800.00'),
       (103, 3, 1, 'Jorge Ccori Apaza', '965432109', 'Calle Los Pinos 318, Los Olivos', 'Los Olivos', 'Lima',
        '1130.00');

INSERT INTO company_users(user_id, idempresa, roleid, is_owner)
VALUES (1, 1, 7, 1), (2, 1, 5, 0), (3, 1, 3, 0);

INSERT INTO user_locations(user_id, loc_id) VALUES (1, 1), (1, 2), (2, 1), (2, 2), (3, 1);

INSERT INTO permissions(id, module, name) VALUES
  (1, 1, 'Ventas'), (2, 2, 'Inventario'), (3, 3, 'Clientes y Proveedores'), (5, 5, 'Caja y Finanzas'),
  (6, 6, 'Configuración'), (9, 9, 'Recursos Humanos'), (10, 10, 'Reportes y Contabilidad'), (12, 12, 'Compras'),
  (14, 14, 'Producción'),
  (15, 1, 'Nueva Venta'), (16, 1, 'Módulo Kiosco'), (17, 1, 'Facturación'), (18, 1, 'Proformas'),
  (19, 1, 'Guía Remisión'), (20, 1, 'Lista de Guías'), (21, 1, 'Despachos'), (22, 12, 'Registro de Compras'),
  (23, 12, 'Órdenes de Compra'), (24, 3, 'Proveedores'), (25, 2, 'Catálogo de Productos'), (26, 2, 'Almacenes'),
  (27, 2, 'Transferencias'), (28, 2, 'Categorías'), (29, 10, 'Kardex de Inventario'), (31, 14, 'Producción Pesquera'),
  (32, 5, 'Gestión de Caja'), (33, 5, 'Ingresos / Gastos'), (34, 5, 'Cuentas por Cobrar'),
  (35, 5, 'Cuentas por Pagar'), (36, 5, 'Cuentas Bancarias'), (37, 5, 'GiftCards'),
  (38, 10, 'Plan de Cuentas (PCGE)'), (39, 10, 'Anexos Contables'), (40, 10, 'Centros de Costo'),
  (41, 10, 'Asientos Automáticos'), (42, 10, 'Libro Diario & Mayor'), (43, 10, 'Balance General (NIIF)'),
  (44, 10, 'Módulo SIRE (RVIE/RCE)'), (45, 10, 'Exportar PLE / CONCAR'), (46, 10, 'Comunicados SUNAT'),
  (47, 3, 'Directorio de Clientes'), (48, 6, 'Sucursales / Locaciones'), (49, 9, 'Personal y Departamentos'),
  (50, 9, 'Planillas y Asistencia'), (51, 9, 'Kiosco de Asistencia'), (52, 10, 'Estadísticas Generales'),
  (53, 6, 'Mi Empresa'), (54, 6, 'Impresora'), (55, 6, 'Korvi API'), (56, 6, 'Importar / Exportar');

-- Levels 5 to 7 hold everything (7 passes every test anyway); the lower levels one area each.
WITH levels(roleid) AS (VALUES (5), (6), (7))
INSERT INTO role_permissions(idempresa, roleid, permission_id) SELECT 1, levels.roleid, permissions.id
FROM levels, permissions;
INSERT INTO role_permissions(idempresa, roleid, permission_id)
SELECT 1, 1, id FROM permissions WHERE id IN (1, 15, 16, 17, 18);
INSERT INTO role_permissions(idempresa, roleid, permission_id)
SELECT 1, 2, id FROM permissions WHERE id IN (2, 25, 26, 27, 28);
INSERT INTO role_permissions(idempresa, roleid, permission_id)
SELECT 1, 3, id FROM permissions WHERE id IN (1, 15, 17, 5, 32, 33);
INSERT INTO role_permissions(idempresa, roleid, permission_id)
SELECT 1, 4, id FROM permissions WHERE id IN (1, 3, 15, 16, 17, 18, 19, 20, 21, 24, 47);

INSERT INTO series(id, idempresa, loc_id, idtipocomprobante, serie, correlativo)
VALUES (1, 1, 1, 'B', 'B001', 0), (2, 1, 1, 'F', 'F001', 0), (3, 1, 1, 'N', 'N001', 0), (4, 1, 1, 'T', 'T001', 0),
       (5, 1, 2, 'B', 'B002', 0), (6, 1, 2, 'F', 'F002', 0), (7, 1, 2, 'N', 'N002', 0), (8, 1, 2, 'T', 'T002', 0);

INSERT INTO units(id, code, name)
VALUES (1, 'NIU', 'UNIDAD (BIENES)'), (2, 'ZZ', 'UNIDAD (SERVICIOS)'), (3, 'KGM', 'KILOGRAMO'), (4, 'LTR', 'LITRO'),
       (5, 'BX', 'CAJA'), (6, 'PK', 'PAQUETE');

INSERT INTO categories(id, idempresa, title)
VALUES (1, 1, 'General'), (2, 1, 'Abarrotes'), (3, 1, 'Bebidas'), (4, 1, 'Frutas y verduras'), (5, 1, 'Librería'),
       (6, 1, 'Servicios');

INSERT INTO warehouses(id, idempresa, loc_id, title)
VALUES (1, 1, 1, 'Almacén Sede Principal'), (2, 1, 2, 'Almacén Sede Norte');

INSERT INTO products(pid, idempresa, tipo, product_name, marca, pcat, product_code, unit, fproduct_price,
                     product_price, preciomin, tax_inc, idtipoafectacion, product_tax, codigosunat, idtipoexistencia,
                     alert, peso)
VALUES (1, 1, 'P', 'Aceite vegetal 1 L', 'La Cocinera', 2, 'P0001', 'NIU', '7.20', '9.50', '9.00', 1, '10', '18',
        '50151500', '01', '5', '0.920'),
       (2, 1, 'P', 'Azúcar rubia 1 kg', 'Valle Dulce', 2, 'P0002', 'NIU', '3.30', '4.20', '4.00', 1, '10', '18',
        '50161509', '01', '10', '1.000'),
       (3, 1, 'P', 'Gaseosa sabor naranja 500 ml', 'Burbuja', 3, 'P0003', 'NIU', '1.60', '2.50', '2.30', 1, '10',
        '18', '50202306', '01', '12', '0.520'),
       (4, 1, 'P', 'Papa amarilla', '', 4, 'P0004', 'KGM', '2.60', '3.80', '3.50', 1, '20', '0', '50400000', '01',
        '5', '1.000'),
       (5, 1, 'P', 'Plátano de seda (unidad)', '', 4, 'P0005', 'NIU', '0.30', '0.50', '0.40', 1, '20', '0',
        '50300000', '01', '20', '0.150'),
       (6, 1, 'P', 'Libro de cuentos infantiles', '', 5, 'P0006', 'NIU', '18.00', '25.00', '22.00', 1, '30', '0',
        '55101500', '01', '2', '0.350'),
       (7, 1, 'P', 'Cuaderno cuadriculado A4 100 hojas', 'Escolar', 5, 'P0007', 'NIU', '3.50', '5.90', '5.50', 1,
        '10', '18', '14111500', '01', '5', '0.400'),
       (8, 1, 'S', 'Delivery a domicilio', '', 6, '', 'ZZ', '0.00', '5.00', '5.00', 1, '10', '18', '78102203', '00',
        '0', '0.000'),
       (9, 1, 'S', 'Envoltura de regalo', '', 6, '', 'ZZ', '0.00', '3.00', '3.00', 1, '10', '18', '82121500', '00',
        '0', '0.000');

INSERT INTO product_stock(pid, warehouse_id, qty)
VALUES (1, 1, '48.000'), (1, 2, '24.000'), (2, 1, '60.000'), (2, 2, '35.000'), (3, 1, '120.000'), (3, 2, '72.000'),
       (4, 1, '85.500'), (4, 2, '40.250'), (5, 1, '150.000'), (5, 2, '0.000'), (6, 1, '6.000'), (6, 2, '3.000'),
       (7, 1, '40.000'), (7, 2, '2.000');

INSERT INTO customers(id, idempresa, name, tipodoc, numdoc, address, city, region, phone, email, es_agente_retencion)
VALUES (1, 1, 'CLIENTES VARIOS', '0', '00000000', '-', '', '', '', '', 0),
       (2, 1, 'María Elena Quispe Huamán', '1', '45781236', 'Jr. Huánuco 742, La Victoria', 'La Victoria', 'Lima',
        '912345678', 'maria.quispe@correo.test', 0),
       (3, 1, 'José Luis Ramírez Torres', '1', '70451236', 'Calle Las Begonias 215, San Isidro', 'San Isidro', 'Lima',
        '923456789', '', 0),
       (4, 1, 'Rosa Condori Mamani', '1', '46789012', 'Av. Túpac Amaru 3520, Comas', 'Comas', 'Lima', '', '', 0),
       (5, 1, 'Carlos Mendoza Paredes', '6', '10412356786', 'Av. Universitaria 1840, San Martín de Porres',
        'San Martín de Porres', 'Lima', '934567890', 'carlos.mendoza@correo.test', 0),
       (6, 1, 'Distribuidora Los Andes E.I.R.L.', '6', '20999543210', 'Av. Argentina 2451, Cercado de Lima', 'Lima',
        'Lima', '01 3365120', 'ventas@losandes.test', 0),
       (7, 1, 'Inversiones Santa Rosa S.A.C.', '6', '20999678905', 'Av. Javier Prado Este 4120, Santiago de Surco',
        'Santiago de Surco', 'Lima', '01 4457788', 'compras@santarosa.test', 1);
)sql";

}  // namespace

// The view points at a string literal with static storage, so a caller may keep it for as long as
// it likes. The script covers more than one table and has more than one statement, so whoever runs
// it must accept several statements in one call.
std::string_view demoSeedSql() {
  return kSeed;
}

// Only rows whose hash is exactly the empty string are touched. An account whose password was set
// later, or one already seeded, keeps its hash. The restart test in schema_list_test.cpp checks
// this for the owner account.
void seedDemoPasswords(SQLite::Database& db, const SandboxOptions& options) {
  // Ids are gathered before any update, so the SELECT has finished stepping before the rows it
  // matched change.
  std::vector<std::int64_t> ids;
  // ORDER BY id makes accounts get their hashes in a fixed order. With the seed's rows that order
  // is user 1, then 2, then 3.
  SQLite::Statement pending(db, "SELECT id FROM users WHERE password_hash = '' ORDER BY id");
  while (pending.executeStep()) ids.push_back(pending.getColumn(0).getInt64());
  // If there are no empty hashes, the loop does nothing and the function returns without hashing
  // at all.
  for (auto id : ids) {
    // hashPassword is called inside the loop, once per account, rather than once before it. Each
    // account therefore stores the result of its own call.
    auto hash = hashPassword(options.demoPassword);
    // The error text becomes the exception message. The throw leaves the remaining accounts
    // without updates in this run.
    if (!hash) throw std::runtime_error(hash.error());  // rolls the migration back
    // The statement is prepared again for each id. Binding both values with one variadic call
    // keeps the order: the hash first, then the id.
    SQLite::Statement update(db, "UPDATE users SET password_hash = ? WHERE id = ?");
    SQLite::bind(update, *hash, id);
    update.exec();
  }
}

}  // namespace qm::sandbox
