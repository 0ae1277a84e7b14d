/*
 * Defines the sandbox database as numbered migrations. The first creates every table from one SQL
 * text; the second loads the demo company from demoSeedSql together with the seedDemoPasswords
 * step. Most tables hang from a company through idempresa with ON DELETE CASCADE, so deleting a
 * company removes its branches, employees, memberships, series, categories, warehouses, products
 * and customers. A user's role level lives per company in company_users and the permissions per
 * role level in role_permissions, so one user can hold different roles in different companies.
 */
#include "sandbox/core/schema.hpp"

#include <array>

#include "sandbox/core/seed.hpp"

namespace qm::sandbox {

namespace {

// Column names follow the service's fields, so operations can mostly select them as they are.
// Money and quantities are exact decimal text.
constexpr std::string_view kInitialSchema = R"sql(
CREATE TABLE companies(
  id INTEGER PRIMARY KEY,
  ruc TEXT NOT NULL UNIQUE,
  razon_social TEXT NOT NULL,
  ncomercial TEXT NOT NULL DEFAULT '',
  direccion TEXT NOT NULL DEFAULT '',
  ubigeo TEXT NOT NULL DEFAULT '',
  departamento TEXT NOT NULL DEFAULT '',
  provincia TEXT NOT NULL DEFAULT '',
  distrito TEXT NOT NULL DEFAULT '',
  telefono TEXT NOT NULL DEFAULT '',
  email TEXT NOT NULL DEFAULT '',
  logo TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ','now'))
);

-- Branches (sedes). codlocal is the SUNAT establishment code.
CREATE TABLE locations(
  id INTEGER PRIMARY KEY,
  idempresa INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  codlocal TEXT NOT NULL DEFAULT '0000',
  address TEXT NOT NULL DEFAULT '',
  ubigeo TEXT NOT NULL DEFAULT '',
  departamento TEXT NOT NULL DEFAULT '',
  provincia TEXT NOT NULL DEFAULT '',
  distrito TEXT NOT NULL DEFAULT '',
  city TEXT NOT NULL DEFAULT '',
  region TEXT NOT NULL DEFAULT '',
  phone TEXT NOT NULL DEFAULT '',
  email TEXT NOT NULL DEFAULT '',
  currency TEXT NOT NULL DEFAULT 'S/',
  is_main INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX locations_company ON locations(idempresa);

CREATE TABLE users(
  id INTEGER PRIMARY KEY,
  username TEXT NOT NULL UNIQUE COLLATE NOCASE,
  email TEXT NOT NULL UNIQUE COLLATE NOCASE,
  password_hash TEXT NOT NULL,
  name TEXT NOT NULL,
  phone TEXT NOT NULL DEFAULT '',
  banned INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ','now'))
);

-- The employee record behind a user (employe_id in the user record).
CREATE TABLE employees(
  id INTEGER PRIMARY KEY,
  user_id INTEGER UNIQUE REFERENCES users(id) ON DELETE SET NULL,
  idempresa INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  phone TEXT NOT NULL DEFAULT '',
  address TEXT NOT NULL DEFAULT '',
  city TEXT NOT NULL DEFAULT '',
  region TEXT NOT NULL DEFAULT '',
  salary TEXT NOT NULL DEFAULT '0.00',
  commission TEXT NOT NULL DEFAULT '0.00',
  dept INTEGER
);

-- Membership of a user in a company, with the role level there (1-7).
CREATE TABLE company_users(
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  idempresa INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
  roleid INTEGER NOT NULL CHECK(roleid BETWEEN 1 AND 7),
  is_owner INTEGER NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT 'active',
  PRIMARY KEY(user_id, idempresa)
);

-- The branches a (non-owner) user may work in.
CREATE TABLE user_locations(
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  loc_id INTEGER NOT NULL REFERENCES locations(id) ON DELETE CASCADE,
  PRIMARY KEY(user_id, loc_id)
);

-- Module keys (1-14) and screen permission ids (15-56); module is the key each belongs to.
CREATE TABLE permissions(
  id INTEGER PRIMARY KEY,
  module INTEGER NOT NULL,
  name TEXT NOT NULL
);

-- The role matrix per company: which role levels hold which permission.
CREATE TABLE role_permissions(
  idempresa INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
  roleid INTEGER NOT NULL CHECK(roleid BETWEEN 1 AND 7),
  permission_id INTEGER NOT NULL REFERENCES permissions(id) ON DELETE CASCADE,
  PRIMARY KEY(idempresa, roleid, permission_id)
);

-- Bearer tokens, kept as their SHA-256. Times in epoch seconds.
CREATE TABLE sessions(
  token_hash TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  idempresa INTEGER REFERENCES companies(id) ON DELETE CASCADE,
  loc_id INTEGER REFERENCES locations(id) ON DELETE SET NULL,
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL
);
CREATE INDEX sessions_user ON sessions(user_id);

-- Document series per branch. idtipocomprobante: B boleta, F factura, N nota de venta,
-- Q proforma, C/D notas de crédito/débito, T guía. correlativo is the last number given.
CREATE TABLE series(
  id INTEGER PRIMARY KEY,
  idempresa INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
  loc_id INTEGER NOT NULL REFERENCES locations(id) ON DELETE CASCADE,
  idtipocomprobante TEXT NOT NULL,
  serie TEXT NOT NULL,
  correlativo INTEGER NOT NULL DEFAULT 0,
  active INTEGER NOT NULL DEFAULT 1,
  UNIQUE(idempresa, serie)
);

CREATE TABLE units(
  id INTEGER PRIMARY KEY,
  code TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL
);

CREATE TABLE categories(
  id INTEGER PRIMARY KEY,
  idempresa INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  extra TEXT NOT NULL DEFAULT ''
);

CREATE TABLE warehouses(
  id INTEGER PRIMARY KEY,
  idempresa INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
  loc_id INTEGER NOT NULL REFERENCES locations(id) ON DELETE CASCADE,
  title TEXT NOT NULL
);

-- tipo P good / S service. Prices include IGV when tax_inc is 1. idtipoafectacion is SUNAT
-- catalogue 07 ("10" taxed, "20" exonerado, "30" inafecto, "40" export); product_tax the rate in %.
CREATE TABLE products(
  pid INTEGER PRIMARY KEY,
  idempresa INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
  tipo TEXT NOT NULL DEFAULT 'P' CHECK(tipo IN ('P', 'S')),
  product_name TEXT NOT NULL,
  marca TEXT NOT NULL DEFAULT '',
  pcat INTEGER REFERENCES categories(id) ON DELETE SET NULL,
  product_code TEXT NOT NULL DEFAULT '',
  barcode TEXT NOT NULL DEFAULT '',
  code_type TEXT NOT NULL DEFAULT 'EAN13',
  unit TEXT NOT NULL DEFAULT 'NIU',
  product_currency TEXT NOT NULL DEFAULT 'PEN',
  fproduct_price TEXT NOT NULL DEFAULT '0.00',
  product_price TEXT NOT NULL,
  preciomin TEXT NOT NULL DEFAULT '0.00',
  precio_2 TEXT NOT NULL DEFAULT '0.00',
  precio_3 TEXT NOT NULL DEFAULT '0.00',
  precio_4 TEXT NOT NULL DEFAULT '0.00',
  tax_inc INTEGER NOT NULL DEFAULT 1,
  idtipoafectacion TEXT NOT NULL DEFAULT '10',
  product_tax TEXT NOT NULL DEFAULT '18',
  codigosunat TEXT NOT NULL DEFAULT '',
  idtipoexistencia TEXT NOT NULL DEFAULT '01',
  alert TEXT NOT NULL DEFAULT '1',
  peso TEXT NOT NULL DEFAULT '0.000',
  image TEXT NOT NULL DEFAULT 'default.png',
  active INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX products_company ON products(idempresa);

-- Stock of goods per warehouse; services have no rows.
CREATE TABLE product_stock(
  pid INTEGER NOT NULL REFERENCES products(pid) ON DELETE CASCADE,
  warehouse_id INTEGER NOT NULL REFERENCES warehouses(id) ON DELETE CASCADE,
  qty TEXT NOT NULL DEFAULT '0.000',
  PRIMARY KEY(pid, warehouse_id)
);

-- tipodoc is SUNAT catalogue 06: "0" none, "1" DNI, "4" carné de extranjería, "6" RUC, "7" passport.
CREATE TABLE customers(
  id INTEGER PRIMARY KEY,
  idempresa INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  tipodoc TEXT NOT NULL DEFAULT '1',
  numdoc TEXT NOT NULL,
  address TEXT NOT NULL DEFAULT '',
  city TEXT NOT NULL DEFAULT '',
  region TEXT NOT NULL DEFAULT '',
  phone TEXT NOT NULL DEFAULT '',
  email TEXT NOT NULL DEFAULT '',
  gid INTEGER NOT NULL DEFAULT 1,
  es_agente_retencion INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ','now'))
);
CREATE INDEX customers_numdoc ON customers(idempresa, numdoc);

-- The banner every client shows; the newest active row is the announcement.
CREATE TABLE announcements(
  id INTEGER PRIMARY KEY,
  message TEXT NOT NULL,
  severity TEXT NOT NULL DEFAULT 'info',
  active INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ','now'))
);
)sql";

}  // namespace

// Money, prices, quantities and tax rates are TEXT with defaults such as '0.00' and '0.000', so
// reads return strings. Flags, ids, roles, correlativo and session times are INTEGER. Sessions are
// keyed by token_hash, so the bearer token itself is not stored. Session times are epoch seconds,
// while other created_at columns default to UTC text from strftime. CHECKs hold roleid to 1-7 and
// tipo to 'P' or 'S', and usernames and emails are unique regardless of ASCII case through NOCASE.
// A deleted user, branch or category sets employees.user_id, sessions.loc_id or products.pcat to
// NULL rather than removing rows.
std::span<const Migration> migrations() {
  // As a function-local static, the array is built, and demoSeedSql is called, once on the first
  // call, with initialisation safe across threads. Versions follow array order, 1 then 2; only the
  // second carries a fourth member, seedDemoPasswords, beside its SQL.
  static const std::array kMigrations{
      Migration{1, "esquema inicial", kInitialSchema},
      Migration{2, "empresa de demostración", demoSeedSql(), seedDemoPasswords},
  };
  // The span refers to the static array, so it stays valid after the call and always holds these
  // two migrations.
  return kMigrations;
}

}  // namespace qm::sandbox
