/*
 * Holds two SQL migration scripts as constant strings and hands them out through two accessors.
 * The first script extends companies with a configuration version and a lookup token. It extends
 * locations with contact, tax and cash columns. It also creates per-branch SUNAT credentials,
 * sales plans with per-category items, and the ubigeo and SUNAT product class catalogues with
 * their seed rows. The second script adds perception and retention settings to
 * company_tax_defaults. Both scripts alter tables they do not create (companies, locations,
 * company_tax_defaults) and reference employees and categories, so those tables must exist when
 * they run.
 */
#include "sandbox/company/company_schema.hpp"

namespace qm::sandbox {

namespace {

// Statement order matters: the taxid column must be added before the UPDATE that copies
// company_tax_defaults.taxid into it, and each catalogue table must be created before its INSERT.
// The EXISTS guard on that UPDATE keeps the '18' default for branches whose company has no
// defaults row; without it the scalar subquery would yield NULL and break taxid's NOT NULL. The
// unique index on (idempresa, codlocal) cannot be built if existing branches already repeat a
// pair. ALTER TABLE ADD COLUMN fails on a column that already exists, so the script can be applied
// once per database.
constexpr std::string_view kCompanySchema = R"sql(
-- Raised by every change of a company's configuration; clients reload the tax defaults when it
-- moves. lookup_token is the RUC/DNI lookup service token: kept for the service's own use and
-- never answered.
ALTER TABLE companies ADD COLUMN config_version INTEGER NOT NULL DEFAULT 0;
ALTER TABLE companies ADD COLUMN lookup_token TEXT NOT NULL DEFAULT '';

-- Branch data the settings and branches screens edit. taxid is the branch's IGV % as decimal
-- text; cash_master the employee who opens and closes the shared cash when cash_mode is 1.
ALTER TABLE locations ADD COLUMN country TEXT NOT NULL DEFAULT 'Peru';
ALTER TABLE locations ADD COLUMN website TEXT NOT NULL DEFAULT '';
ALTER TABLE locations ADD COLUMN phone_secondary TEXT NOT NULL DEFAULT '';
ALTER TABLE locations ADD COLUMN business_description TEXT NOT NULL DEFAULT '';
ALTER TABLE locations ADD COLUMN taxid TEXT NOT NULL DEFAULT '18';
ALTER TABLE locations ADD COLUMN cash_mode INTEGER NOT NULL DEFAULT 0;
ALTER TABLE locations ADD COLUMN cash_master INTEGER REFERENCES employees(id) ON DELETE SET NULL;
-- One SUNAT establishment code per company branch.
CREATE UNIQUE INDEX locations_codlocal ON locations(idempresa, codlocal);
UPDATE locations SET taxid = (SELECT t.taxid FROM company_tax_defaults t WHERE t.idempresa = locations.idempresa)
WHERE EXISTS(SELECT 1 FROM company_tax_defaults t WHERE t.idempresa = locations.idempresa);

-- A branch's SUNAT credentials. The service signs and sends documents with them, so they are kept
-- as entered; no operation ever answers the passwords, the secret or the certificate itself
-- (only the owner's credentials archive carries them).
CREATE TABLE location_credentials(
  loc_id INTEGER PRIMARY KEY REFERENCES locations(id) ON DELETE CASCADE,
  usuariosol TEXT NOT NULL DEFAULT '',
  clavesol TEXT NOT NULL DEFAULT '',
  certificate BLOB,
  certificate_name TEXT NOT NULL DEFAULT '',
  certificate_password TEXT NOT NULL DEFAULT '',
  certificate_expires TEXT NOT NULL DEFAULT '',
  gre_client_id TEXT NOT NULL DEFAULT '',
  gre_client_secret TEXT NOT NULL DEFAULT '',
  gre_username TEXT NOT NULL DEFAULT '',
  gre_password TEXT NOT NULL DEFAULT ''
);

-- Sales targets of a branch for one period; amounts are exact decimal text. A period without its
-- own plan may add up the monthly plans inside it.
CREATE TABLE sales_plans(
  id INTEGER PRIMARY KEY,
  idempresa INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
  loc_id INTEGER NOT NULL REFERENCES locations(id) ON DELETE CASCADE,
  period_type TEXT NOT NULL CHECK(period_type IN ('mensual', 'trimestral', 'semestral', 'anual')),
  year INTEGER NOT NULL,
  period_number INTEGER NOT NULL,
  global_plan TEXT NOT NULL DEFAULT '0.00',
  global_notes TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ','now')),
  UNIQUE(loc_id, period_type, year, period_number)
);
CREATE TABLE sales_plan_items(
  plan_id INTEGER NOT NULL REFERENCES sales_plans(id) ON DELETE CASCADE,
  category_id INTEGER NOT NULL REFERENCES categories(id) ON DELETE CASCADE,
  plan_amount TEXT NOT NULL DEFAULT '0.00',
  notes TEXT NOT NULL DEFAULT '',
  PRIMARY KEY(plan_id, category_id)
);

-- Ubigeo: every department, and the provinces and districts of the main cities (a sample of the
-- national table). Ids are the codes read as numbers; ubigeo keeps the six digits.
CREATE TABLE ubigeo_departamentos(
  iddepa INTEGER PRIMARY KEY,
  departamento TEXT NOT NULL
);
CREATE TABLE ubigeo_provincias(
  idprov INTEGER PRIMARY KEY,
  iddepa INTEGER NOT NULL REFERENCES ubigeo_departamentos(iddepa),
  provincia TEXT NOT NULL
);
CREATE TABLE ubigeo_distritos(
  idciu INTEGER PRIMARY KEY,
  idprov INTEGER NOT NULL REFERENCES ubigeo_provincias(idprov),
  ciudad TEXT NOT NULL,
  ubigeo TEXT NOT NULL UNIQUE
);

INSERT INTO ubigeo_departamentos(iddepa, departamento) VALUES
  (1, 'AMAZONAS'), (2, 'ANCASH'), (3, 'APURIMAC'), (4, 'AREQUIPA'), (5, 'AYACUCHO'), (6, 'CAJAMARCA'),
  (7, 'CALLAO'), (8, 'CUSCO'), (9, 'HUANCAVELICA'), (10, 'HUANUCO'), (11, 'ICA'), (12, 'JUNIN'),
  (13, 'LA LIBERTAD'), (14, 'LAMBAYEQUE'), (15, 'LIMA'), (16, 'LORETO'), (17, 'MADRE DE DIOS'), (18, 'MOQUEGUA'),
  (19, 'PASCO'), (20, 'PIURA'), (21, 'PUNO'), (22, 'SAN MARTIN'), (23, 'TACNA'), (24, 'TUMBES'), (25, 'UCAYALI');

INSERT INTO ubigeo_provincias(idprov, iddepa, provincia) VALUES
  (401, 4, 'AREQUIPA'), (402, 4, 'CAMANA'), (403, 4, 'CARAVELI'), (404, 4, 'CASTILLA'), (405, 4, 'CAYLLOMA'),
  (406, 4, 'CONDESUYOS'), (407, 4, 'ISLAY'), (408, 4, 'LA UNION'),
  (701, 7, 'CALLAO'),
  (801, 8, 'CUSCO'),
  (1301, 13, 'TRUJILLO'),
  (1501, 15, 'LIMA'), (1502, 15, 'BARRANCA'), (1503, 15, 'CAJATAMBO'), (1504, 15, 'CANTA'), (1505, 15, 'CAÑETE'),
  (1506, 15, 'HUARAL'), (1507, 15, 'HUAROCHIRI'), (1508, 15, 'HUAURA'), (1509, 15, 'OYON'), (1510, 15, 'YAUYOS');

INSERT INTO ubigeo_distritos(idciu, idprov, ciudad, ubigeo) VALUES
  (40101, 401, 'AREQUIPA', '040101'), (40102, 401, 'ALTO SELVA ALEGRE', '040102'), (40103, 401, 'CAYMA', '040103'),
  (40104, 401, 'CERRO COLORADO', '040104'),
  (70101, 701, 'CALLAO', '070101'), (70102, 701, 'BELLAVISTA', '070102'),
  (70103, 701, 'CARMEN DE LA LEGUA REYNOSO', '070103'), (70104, 701, 'LA PERLA', '070104'),
  (70105, 701, 'LA PUNTA', '070105'), (70106, 701, 'VENTANILLA', '070106'), (70107, 701, 'MI PERU', '070107'),
  (80101, 801, 'CUSCO', '080101'), (80102, 801, 'CCORCA', '080102'), (80103, 801, 'POROY', '080103'),
  (80104, 801, 'SAN JERONIMO', '080104'), (80105, 801, 'SAN SEBASTIAN', '080105'), (80106, 801, 'SANTIAGO', '080106'),
  (80107, 801, 'SAYLLA', '080107'), (80108, 801, 'WANCHAQ', '080108'),
  (130101, 1301, 'TRUJILLO', '130101'), (130102, 1301, 'EL PORVENIR', '130102'),
  (130103, 1301, 'FLORENCIA DE MORA', '130103'), (130104, 1301, 'HUANCHACO', '130104'),
  (130105, 1301, 'LA ESPERANZA', '130105'), (130106, 1301, 'LAREDO', '130106'), (130107, 1301, 'MOCHE', '130107'),
  (130108, 1301, 'POROTO', '130108'), (130109, 1301, 'SALAVERRY', '130109'), (130110, 1301, 'SIMBAL', '130110'),
  (130111, 1301, 'VICTOR LARCO HERRERA', '130111'),
  (150101, 1501, 'LIMA', '150101'), (150102, 1501, 'ANCON', '150102'), (150103, 1501, 'ATE', '150103'),
  (150104, 1501, 'BARRANCO', '150104'), (150105, 1501, 'BREÑA', '150105'), (150106, 1501, 'CARABAYLLO', '150106'),
  (150107, 1501, 'CHACLACAYO', '150107'), (150108, 1501, 'CHORRILLOS', '150108'),
  (150109, 1501, 'CIENEGUILLA', '150109'), (150110, 1501, 'COMAS', '150110'), (150111, 1501, 'EL AGUSTINO', '150111'),
  (150112, 1501, 'INDEPENDENCIA', '150112'), (150113, 1501, 'JESUS MARIA', '150113'),
  (150114, 1501, 'LA MOLINA', '150114'), (150115, 1501, 'LA VICTORIA', '150115'), (150116, 1501, 'LINCE', '150116'),
  (150117, 1501, 'LOS OLIVOS', '150117'), (150118, 1501, 'LURIGANCHO', '150118'), (150119, 1501, 'LURIN', '150119'),
  (150120, 1501, 'MAGDALENA DEL MAR', '150120'), (150121, 1501, 'PUEBLO LIBRE', '150121'),
  (150122, 1501, 'MIRAFLORES', '150122'), (150123, 1501, 'PACHACAMAC', '150123'), (150124, 1501, 'PUCUSANA', '150124'),
  (150125, 1501, 'PUENTE PIEDRA', '150125'), (150126, 1501, 'PUNTA HERMOSA', '150126'),
  (150127, 1501, 'PUNTA NEGRA', '150127'), (150128, 1501, 'RIMAC', '150128'), (150129, 1501, 'SAN BARTOLO', '150129'),
  (150130, 1501, 'SAN BORJA', '150130'), (150131, 1501, 'SAN ISIDRO', '150131'),
  (150132, 1501, 'SAN JUAN DE LURIGANCHO', '150132'), (150133, 1501, 'SAN JUAN DE MIRAFLORES', '150133'),
  (150134, 1501, 'SAN LUIS', '150134'), (150135, 1501, 'SAN MARTIN DE PORRES', '150135'),
  (150136, 1501, 'SAN MIGUEL', '150136'), (150137, 1501, 'SANTA ANITA', '150137'),
  (150138, 1501, 'SANTA MARIA DEL MAR', '150138'), (150139, 1501, 'SANTA ROSA', '150139'),
  (150140, 1501, 'SANTIAGO DE SURCO', '150140'), (150141, 1501, 'SURQUILLO', '150141'),
  (150142, 1501, 'VILLA EL SALVADOR', '150142'), (150143, 1501, 'VILLA MARIA DEL TRIUNFO', '150143');

-- SUNAT product classifier (UNSPSC classes), a sample covering the demo catalogue and the
-- business types offered at sign-up. 01010101 is the code for goods without a class.
CREATE TABLE sunat_product_classes(
  idclase TEXT PRIMARY KEY,
  clase TEXT NOT NULL,
  familia TEXT NOT NULL,
  segmento TEXT NOT NULL
);
INSERT INTO sunat_product_classes(idclase, clase, familia, segmento) VALUES
  ('01010101', 'Producto o servicio sin clasificar', 'Sin clasificar', 'Sin clasificar'),
  ('14111500', 'Papel de imprenta y papel de escribir', 'Productos de papel', 'Materiales y productos de papel'),
  ('31162800', 'Ferretería en general', 'Ferretería', 'Componentes y suministros de manufactura'),
  ('43211500', 'Computadores', 'Equipo informático y accesorios',
   'Difusión de tecnologías de información y telecomunicaciones'),
  ('44121700', 'Instrumentos de escritura', 'Suministros de oficina',
   'Equipos de oficina, accesorios y suministros'),
  ('47131800', 'Soluciones de limpieza y desinfección', 'Suministros de aseo y limpieza',
   'Equipos de limpieza y suministros'),
  ('50131700', 'Productos de leche y mantequilla', 'Productos lácteos y huevos', 'Alimentos, bebidas y tabaco'),
  ('50151500', 'Aceites y grasas vegetales comestibles', 'Aceites y grasas comestibles',
   'Alimentos, bebidas y tabaco'),
  ('50161500', 'Endulzantes naturales y artificiales', 'Chocolates, azúcares, edulcorantes y confitería',
   'Alimentos, bebidas y tabaco'),
  ('50181900', 'Pan, galletas y pastelitos dulces', 'Productos de panadería', 'Alimentos, bebidas y tabaco'),
  ('50192100', 'Aperitivos', 'Alimentos preparados y conservados', 'Alimentos, bebidas y tabaco'),
  ('50202300', 'Bebidas no alcohólicas', 'Bebidas', 'Alimentos, bebidas y tabaco'),
  ('50301500', 'Frutas frescas', 'Fruta fresca', 'Alimentos, bebidas y tabaco'),
  ('50401500', 'Verduras frescas', 'Vegetales frescos', 'Alimentos, bebidas y tabaco'),
  ('51101500', 'Antibióticos', 'Medicamentos antiinfecciosos', 'Medicamentos y productos farmacéuticos'),
  ('53101600', 'Faldas y blusas', 'Ropa', 'Ropa, maletas y productos de aseo personal'),
  ('53111600', 'Zapatos', 'Calzado', 'Ropa, maletas y productos de aseo personal'),
  ('55101500', 'Publicaciones impresas', 'Medios impresos', 'Editorial, diseño, artes gráficas y bellas artes'),
  ('72101500', 'Servicios de apoyo para la construcción', 'Servicios de mantenimiento y reparación de edificios',
   'Servicios de edificación, construcción y mantenimiento'),
  ('78102200', 'Servicios postales, de paquetería y de mensajería', 'Transporte de correo y carga',
   'Servicios de transporte, almacenaje y correo'),
  ('78111800', 'Transporte de pasajeros por carretera', 'Transporte de pasajeros',
   'Servicios de transporte, almacenaje y correo'),
  ('80101500', 'Servicios de consultoría de negocios y administración', 'Servicios de asesoría de gestión',
   'Servicios de gestión y servicios profesionales de empresa'),
  ('81112200', 'Mantenimiento y soporte de software', 'Servicios informáticos',
   'Servicios basados en ingeniería, investigación y tecnología'),
  ('82121500', 'Impresión', 'Reproducción', 'Servicios editoriales, de diseño y de artes gráficas'),
  ('90101500', 'Establecimientos para comer y beber', 'Restaurantes y catering',
   'Servicios de viajes, alimentación, alojamiento y entretenimiento');
)sql";

// Whether the company collects perception, and its perception and retention rates (percent, exact
// decimal text), as the payment dialog offers them.
constexpr std::string_view kRetentionSchema = R"sql(
ALTER TABLE company_tax_defaults ADD COLUMN es_agente_percepcion INTEGER NOT NULL DEFAULT 0;
ALTER TABLE company_tax_defaults ADD COLUMN tasa_percepcion TEXT NOT NULL DEFAULT '2';
ALTER TABLE company_tax_defaults ADD COLUMN tasa_retencion TEXT NOT NULL DEFAULT '3';
-- The demo company is a perception agent, so the dialog's perception option shows at once.
UPDATE company_tax_defaults SET es_agente_percepcion = 1, tasa_percepcion = '2', tasa_retencion = '3'
WHERE idempresa = 1;
)sql";

}  // namespace

// cash_master can be added with REFERENCES because it has no default, which SQLite requires of a
// foreign-key column added by ALTER TABLE when foreign keys are enforced. location_credentials
// uses loc_id as its primary key, so a branch has at most one credentials row. sales_plans'
// UNIQUE(loc_id, period_type, year, period_number) and sales_plan_items' (plan_id, category_id)
// key are the conflict targets the sales plan upserts use. The CHECK on period_type admits exactly
// the four names the sales plan code accepts. Deleting a branch cascades to its credentials and
// plans, deleting a plan cascades to its items, and updated_at defaults to the UTC insertion time.
std::string_view companySchemaSql() {
  // Returns a view over a constant with static storage, so the view stays valid for the whole run
  // and needs no copy. In the ubigeo tables an id drops the leading zero of its code: district
  // 40101 has ubigeo '040101', so lookups by six-digit code must go through the ubigeo text
  // column. sunat_product_classes keeps idclase as TEXT, which preserves the leading zero of
  // '01010101'.
  return kCompanySchema;
}

// The retention step adds three columns to company_tax_defaults, which must exist by then because
// the company step already reads it. The two rates are stored as text, '2' and '3' by default, and
// the flag is an integer defaulting to 0. The closing UPDATE touches only the row with idempresa =
// 1. Its rates equal the column defaults, so for that row only the perception flag ends up
// different. Like the first script it can run once per database, since re-adding the columns
// fails.
std::string_view companyRetentionSql() {
  // Returns a view over a static constant that stays valid for the whole run; every call yields
  // the same text.
  return kRetentionSchema;
}

}  // namespace qm::sandbox
