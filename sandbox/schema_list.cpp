/*
 * Defines the SQL of the first migration steps and the ordered list that migrations() returns.
 * That list numbers every step from 1 to 15 and takes the remaining scripts from the seed,
 * customer, company, cash, catalogue and sales files. The order matters because a step can only
 * alter, fill or read tables that earlier steps made. For example, the session step copies one
 * company_tax_defaults row for each company present when it runs, which on a fresh database is
 * what step 2 seeded. It also gives role levels 5 to 7 every permission, while levels 1 to 4 get
 * fixed lists of ids.
 */
#include "sandbox/schema_list.hpp"

#include <array>

#include "sandbox/cash/cash_schema.hpp"
#include "sandbox/catalog/catalog_schema.hpp"
#include "sandbox/company/company_schema.hpp"
#include "sandbox/customers/customer_schema.hpp"
#include "sandbox/sales/sales_schema.hpp"
#include "sandbox/seed.hpp"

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

// Sign-in, self-service registration, password recovery and workspaces.
constexpr std::string_view kSessionSchema = R"sql(
-- What the sign-in page asks for (/packages). A sandbox reaches no captcha or Google service, so
-- both start off; tests switch the captcha on here.
CREATE TABLE sandbox_settings(
  name TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
INSERT INTO sandbox_settings(name, value)
VALUES ('enable_captcha', '0'), ('captcha_site_key', ''), ('google_client_id', '');

-- Failed sign-ins, keyed by the SHA-256 of the name typed (lower case): a password typed into
-- the name field must not sit here in clear. Epoch seconds.
CREATE TABLE login_failures(
  name_hash TEXT NOT NULL,
  failed_at INTEGER NOT NULL
);
CREATE INDEX login_failures_name ON login_failures(name_hash, failed_at);

-- A self-service account is unfinished until its company is set up. The token is kept as SHA-256.
CREATE TABLE registrations(
  user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  token_hash TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  finished_at INTEGER
);

-- Password reset codes, hashed like passwords: six digits are too few for a bare digest.
CREATE TABLE password_resets(
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  code_hash TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  used INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX password_resets_user ON password_resets(user_id);

-- The tax-authority alert a company's clients show; no row, no alert.
CREATE TABLE sunat_alerts(
  idempresa INTEGER PRIMARY KEY REFERENCES companies(id) ON DELETE CASCADE,
  alert TEXT NOT NULL
);

-- Company tax defaults. rubro is the business type chosen at sign-up; modo_igv the affectation
-- code (catalogue 07) and taxid the IGV rate in %; modo the SUNAT environment (0 beta, 1 production).
CREATE TABLE company_tax_defaults(
  idempresa INTEGER PRIMARY KEY REFERENCES companies(id) ON DELETE CASCADE,
  rubro TEXT NOT NULL DEFAULT 'comercio',
  codigosunat TEXT NOT NULL DEFAULT '01010101',
  modo_igv TEXT NOT NULL DEFAULT '10',
  precio_igv TEXT NOT NULL DEFAULT 'inclusive',
  taxid TEXT NOT NULL DEFAULT '18',
  modo INTEGER NOT NULL DEFAULT 0
);
INSERT INTO company_tax_defaults(idempresa) SELECT id FROM companies;

-- The role matrix a new company starts with: the demo company's.
CREATE TABLE default_role_permissions(
  roleid INTEGER NOT NULL CHECK(roleid BETWEEN 1 AND 7),
  permission_id INTEGER NOT NULL REFERENCES permissions(id) ON DELETE CASCADE,
  PRIMARY KEY(roleid, permission_id)
);
WITH levels(roleid) AS (VALUES (5), (6), (7))
INSERT INTO default_role_permissions(roleid, permission_id) SELECT levels.roleid, permissions.id
FROM levels, permissions;
INSERT INTO default_role_permissions(roleid, permission_id)
SELECT 1, id FROM permissions WHERE id IN (1, 15, 16, 17, 18);
INSERT INTO default_role_permissions(roleid, permission_id)
SELECT 2, id FROM permissions WHERE id IN (2, 25, 26, 27, 28);
INSERT INTO default_role_permissions(roleid, permission_id)
SELECT 3, id FROM permissions WHERE id IN (1, 15, 17, 5, 32, 33);
INSERT INTO default_role_permissions(roleid, permission_id)
SELECT 4, id FROM permissions WHERE id IN (1, 3, 15, 16, 17, 18, 19, 20, 21, 24, 47);
)sql";

// Short links. Each code is the primary key, so storing a code that is already taken fails instead
// of overwriting its long URL. idempresa may be NULL for a link tied to no company, and its
// reference has no ON DELETE action. SQLite fills created_at with the UTC time as ISO text, like
// the timestamps in the other tables.
constexpr const char* kShortLinksSchema = R"sql(
CREATE TABLE short_urls(
  code TEXT PRIMARY KEY,
  long_url TEXT NOT NULL,
  idempresa INTEGER REFERENCES companies(id),
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
)sql";

// Browsers that asked for web push, per employee and branch.
constexpr const char* kPushSchema = R"sql(
CREATE TABLE push_subscriptions(
  endpoint TEXT PRIMARY KEY,
  p256dh TEXT NOT NULL,
  auth TEXT NOT NULL,
  idempresa INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
  location_id INTEGER NOT NULL,
  employee_id INTEGER NOT NULL DEFAULT 0,
  updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
)sql";

// A stand-in signing certificate for the demo's main branch, so it can sell at once (the north
// branch still shows what a branch without one looks like).
constexpr const char* kDemoCertificate = R"sql(
INSERT OR IGNORE INTO location_credentials(loc_id, certificate, certificate_name, certificate_expires)
SELECT id, x'3082', 'certificado-demo.pfx', '2027-12-31' FROM locations WHERE idempresa = 1 AND id = 1;
)sql";

}  // namespace

// Returns the steps in the order they must run. The push step keys subscriptions by browser
// endpoint, so there is at most one row per endpoint, and employee_id is 0 when none is given.
// Step 10 uses INSERT OR IGNORE and selects only location 1 of company 1. A row that would clash
// with an existing one is therefore skipped, and a database without that branch gets nothing.
std::span<const Migration> migrations() {
  // The array is built once, on the first call, as a function-local static, and class template
  // argument deduction makes it an array of 15 Migration. Step 2 is the only entry with a fourth
  // field, seedDemoPasswords, beside its SQL. Step 14 extends invoice_items only after step 11 has
  // added the sales columns. New steps go at the end with the next number, because any later
  // script may depend on tables that every earlier one made.
  static const std::array kMigrations{
      Migration{1, "esquema inicial", kInitialSchema},
      Migration{2, "empresa de demostración", demoSeedSql(), seedDemoPasswords},
      Migration{3, "inicio de sesión, registro y espacios de trabajo", kSessionSchema},
      Migration{4, "enlaces cortos", kShortLinksSchema},
      Migration{5, "suscripciones push", kPushSchema},
      Migration{6, "clientes, proveedores y cobros", customerSchemaSql()},
      Migration{7, "empresa y sucursales", companySchemaSql()},
      Migration{8, "caja", cashSchemaSql()},
      Migration{9, "catálogo de productos", catalogSchemaSql()},
      Migration{10, "certificado de demostración", kDemoCertificate},
      Migration{11, "comprobantes de venta y tarjetas de regalo", salesSchemaSql()},
      Migration{12, "proformas", quotesSchemaSql()},
      Migration{13, "retención y percepción de la empresa", companyRetentionSql()},
      Migration{14, "almacén de cada ítem vendido", itemWarehouseSchemaSql()},
      Migration{15, "cliente varios con tipo de documento DNI", walkInDocumentTypeSql()},
  };
  // The array converts implicitly to a read-only span over its 15 elements, and because the array
  // is static the span stays valid for the life of the program.
  return kMigrations;
}

}  // namespace qm::sandbox
