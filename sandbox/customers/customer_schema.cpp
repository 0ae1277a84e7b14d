/*
 * Keeps two SQL scripts for the sandbox database as compile-time text and hands each one out
 * through its own accessor, without running anything itself. The first script extends the
 * customers table, creates the tables for groups, portal accounts, suppliers, money accounts,
 * sales documents, their items, payments and ledger entries, and then adds demo rows only when the
 * seeded demo company is still as it was. The second gives the walk-in customer a DNI document
 * type and filters on the def column that the first adds, so the schema must run before it. The
 * schema script has unguarded ALTER TABLE and CREATE statements, so it can run only once per
 * database; a second run fails at its first ALTER TABLE.
 */
#include "sandbox/customers/customer_schema.hpp"

namespace qm::sandbox {

namespace {

// Money is exact decimal text, as everywhere in the sandbox. Statuses are plain text so the sales
// side can add its own later without rebuilding the tables.
constexpr std::string_view kCustomerSchema = R"sql(
-- The branch a customer was registered in, the trade name the sale screen sends, and the
-- walk-in customer ("CLIENTES VARIOS"), which is never deleted.
ALTER TABLE customers ADD COLUMN loc_id INTEGER REFERENCES locations(id) ON DELETE SET NULL;
ALTER TABLE customers ADD COLUMN company TEXT NOT NULL DEFAULT '';
ALTER TABLE customers ADD COLUMN def INTEGER NOT NULL DEFAULT 0;
UPDATE customers SET def = 1 WHERE tipodoc = '0' AND numdoc = '00000000' AND name = 'CLIENTES VARIOS';
-- One customer per document number in a company; customers without a document ("0") may repeat.
CREATE UNIQUE INDEX customers_document ON customers(idempresa, numdoc) WHERE tipodoc <> '0';

-- Groups with no company are offered to every company.
CREATE TABLE customer_groups(
  id INTEGER PRIMARY KEY,
  idempresa INTEGER REFERENCES companies(id) ON DELETE CASCADE,
  title TEXT NOT NULL
);
INSERT INTO customer_groups(id, idempresa, title) VALUES (1, NULL, 'General');

-- The customer-portal account: only a hash of its password, which the sandbox generates.
CREATE TABLE customer_portal_accounts(
  customer_id INTEGER PRIMARY KEY REFERENCES customers(id) ON DELETE CASCADE,
  username TEXT NOT NULL,
  password_hash TEXT NOT NULL,
  must_change INTEGER NOT NULL DEFAULT 1,
  updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ','now'))
);

CREATE TABLE suppliers(
  id INTEGER PRIMARY KEY,
  idempresa INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
  loc_id INTEGER REFERENCES locations(id) ON DELETE SET NULL,
  name TEXT NOT NULL,
  ruc TEXT NOT NULL,
  ncomer TEXT NOT NULL DEFAULT '',
  phone TEXT NOT NULL DEFAULT '',
  email TEXT NOT NULL DEFAULT '',
  address TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ','now')),
  UNIQUE(idempresa, ruc)
);

-- Where money goes in and out: the petty cash ("caja chica"), bank accounts, the detraction account.
CREATE TABLE accounts(
  id INTEGER PRIMARY KEY,
  idempresa INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
  holder TEXT NOT NULL,
  bank TEXT NOT NULL DEFAULT '',
  acn TEXT NOT NULL DEFAULT '',
  code TEXT NOT NULL DEFAULT '',
  currency TEXT NOT NULL DEFAULT 'PEN',
  lastbal TEXT NOT NULL DEFAULT '0.00',
  es_cuenta_detraccion INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ','now'))
);
CREATE INDEX accounts_company ON accounts(idempresa);

-- Sales documents. tipocomprobante B boleta, F factura, N nota de venta; pamnt is what has been
-- paid; status 'due', 'partial', 'paid' or 'canceled'. fecha is the issue date (YYYY-MM-DD).
CREATE TABLE invoices(
  id INTEGER PRIMARY KEY,
  idempresa INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
  loc_id INTEGER NOT NULL REFERENCES locations(id),
  cid INTEGER NOT NULL REFERENCES customers(id),
  tipocomprobante TEXT NOT NULL,
  serie TEXT NOT NULL,
  correlativo INTEGER NOT NULL,
  tid TEXT NOT NULL DEFAULT '',
  fecha TEXT NOT NULL,
  invoicedate TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ','now')),
  fecha_vencimiento TEXT NOT NULL DEFAULT '',
  currency TEXT NOT NULL DEFAULT 'PEN',
  subtotal TEXT NOT NULL DEFAULT '0.00',
  tax TEXT NOT NULL DEFAULT '0.00',
  total TEXT NOT NULL,
  pamnt TEXT NOT NULL DEFAULT '0.00',
  status TEXT NOT NULL DEFAULT 'due',
  payment_type TEXT NOT NULL DEFAULT 'contado',
  pmethod TEXT NOT NULL DEFAULT '',
  eid INTEGER REFERENCES employees(id) ON DELETE SET NULL,
  -- "Marcar como pagado": settled by hand, with no money recorded.
  marked_paid_by INTEGER REFERENCES employees(id) ON DELETE SET NULL,
  marked_paid_at TEXT,
  UNIQUE(idempresa, serie, correlativo)
);
CREATE INDEX invoices_customer ON invoices(cid, loc_id);

CREATE TABLE invoice_items(
  id INTEGER PRIMARY KEY,
  invoice_id INTEGER NOT NULL REFERENCES invoices(id) ON DELETE CASCADE,
  pid INTEGER REFERENCES products(pid) ON DELETE SET NULL,
  product TEXT NOT NULL,
  product_type TEXT NOT NULL DEFAULT 'P',
  unit TEXT NOT NULL DEFAULT 'NIU',
  qty TEXT NOT NULL,
  price TEXT NOT NULL,
  subtotal TEXT NOT NULL,
  idtipoafectacion TEXT NOT NULL DEFAULT '10'
);
CREATE INDEX invoice_items_invoice ON invoice_items(invoice_id);

-- A payment received against one sales document. A reversed one keeps its row, with the reason.
CREATE TABLE cobros(
  id INTEGER PRIMARY KEY,
  idempresa INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
  loc_id INTEGER NOT NULL,
  invoice_id INTEGER NOT NULL REFERENCES invoices(id) ON DELETE CASCADE,
  cid INTEGER NOT NULL REFERENCES customers(id),
  cuenta_id INTEGER REFERENCES accounts(id) ON DELETE SET NULL,
  monto TEXT NOT NULL,
  metodo_pago TEXT NOT NULL,
  notas TEXT NOT NULL DEFAULT '',
  origen TEXT NOT NULL DEFAULT 'cliente',
  fecha_cobro TEXT NOT NULL,
  employee_id INTEGER REFERENCES employees(id) ON DELETE SET NULL,
  status TEXT NOT NULL DEFAULT 'active',
  reversal_reason TEXT NOT NULL DEFAULT '',
  reversed_at TEXT,
  reversed_by INTEGER REFERENCES employees(id) ON DELETE SET NULL,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ','now'))
);
CREATE INDEX cobros_invoice ON cobros(invoice_id);
CREATE INDEX cobros_branch ON cobros(idempresa, loc_id);

-- Money in (credit) or out (debit) of an account. type 'Income' or 'Expense'.
CREATE TABLE transactions(
  id INTEGER PRIMARY KEY,
  idempresa INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
  loc_id INTEGER NOT NULL,
  account_id INTEGER REFERENCES accounts(id) ON DELETE SET NULL,
  cid INTEGER REFERENCES customers(id) ON DELETE SET NULL,
  invoice_id INTEGER REFERENCES invoices(id) ON DELETE SET NULL,
  cobro_id INTEGER REFERENCES cobros(id) ON DELETE SET NULL,
  type TEXT NOT NULL,
  cat TEXT NOT NULL DEFAULT '',
  credit TEXT NOT NULL DEFAULT '0.00',
  debit TEXT NOT NULL DEFAULT '0.00',
  method TEXT NOT NULL DEFAULT '',
  note TEXT NOT NULL DEFAULT '',
  date TEXT NOT NULL,
  eid INTEGER REFERENCES employees(id) ON DELETE SET NULL,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ','now'))
);
CREATE INDEX transactions_customer ON transactions(cid, loc_id);

-- Demo rows, only where the demo company is as the seed left it (a fresh sandbox).
CREATE TEMP TABLE demo_seed AS
SELECT EXISTS(SELECT 1 FROM customers WHERE id = 3 AND idempresa = 1 AND numdoc = '70451236')
   AND EXISTS(SELECT 1 FROM customers WHERE id = 6 AND idempresa = 1 AND numdoc = '20999543210')
   AND EXISTS(SELECT 1 FROM employees WHERE id = 103 AND idempresa = 1) AS ready;

INSERT INTO accounts(id, idempresa, holder, bank, acn, code, currency, lastbal, es_cuenta_detraccion)
SELECT * FROM (VALUES
  (1, 1, 'Caja Chica Principal', '', '', '', 'PEN', '555.00', 0),
  (2, 1, 'Cuenta Corriente BCP', 'BCP', '193-2456789-0-12', '00219300245678901215', 'PEN', '12500.00', 0),
  (3, 1, 'Cuenta de Detracciones', 'Banco de la Nación', '00-068-123456', '', 'PEN', '0.00', 1))
WHERE (SELECT ready FROM demo_seed);
-- Every company collects into a petty cash at least.
INSERT INTO accounts(idempresa, holder)
SELECT c.id, 'Caja Chica Principal' FROM companies c WHERE NOT EXISTS(SELECT 1 FROM accounts a WHERE a.idempresa = c.id)
ORDER BY c.id;

INSERT INTO customer_groups(id, idempresa, title)
SELECT * FROM (VALUES (2, 1, 'Mayoristas'), (3, 1, 'Clientes frecuentes')) WHERE (SELECT ready FROM demo_seed);
UPDATE customers SET gid = 2 WHERE idempresa = 1 AND id IN (6, 7) AND (SELECT ready FROM demo_seed);
UPDATE customers SET gid = 3 WHERE idempresa = 1 AND id = 3 AND (SELECT ready FROM demo_seed);

INSERT INTO customers(idempresa, name, tipodoc, numdoc, address, city, region, phone, email, gid, es_agente_retencion,
                      loc_id)
SELECT * FROM (VALUES
  (1, 'Ana Lucía Ramos Ticona', '1', '43218765', 'Av. Bolognesi 1215, Tacna', 'Tacna', 'Tacna', '952314876',
   'ana.ramos@correo.test', 1, 0, 1),
  (1, 'Tecnología y Sistemas Inca S.A.C.', '6', '20999014144', 'Av. Canaval y Moreyra 380 piso 7, San Isidro',
   'San Isidro', 'Lima', '01 4410022', 'compras@sistemasinca.test', 2, 1, 1))
WHERE (SELECT ready FROM demo_seed);

INSERT INTO suppliers(id, idempresa, loc_id, name, ruc, ncomer, phone, email, address)
SELECT * FROM (VALUES
  (1, 1, 1, 'AGROINDUSTRIAS VALLE VERDE S.A.', '20999001018', 'VALLE VERDE', '044 485120', 'ventas@valleverde.test',
   'CAR. PANAMERICANA NORTE KM. 558 LA LIBERTAD - TRUJILLO - TRUJILLO'),
  (2, 1, 1, 'FERRETERIA EL MARTILLO DE ORO E.I.R.L.', '20999003037', 'EL MARTILLO DE ORO', '074 231456', '',
   'CAL. ELIAS AGUIRRE NRO. 455 LAMBAYEQUE - CHICLAYO - CHICLAYO'),
  (3, 1, 1, 'PANIFICADORA LA ESPIGA DORADA E.I.R.L.', '20999010106', 'LA ESPIGA DORADA', '064 215380',
   'pedidos@espigadorada.test', 'JR. ANCASH NRO. 215 JUNIN - HUANCAYO - HUANCAYO'))
WHERE (SELECT ready FROM demo_seed);

-- José Luis Ramírez owes on a sales note and part of a boleta; Distribuidora Los Andes on a factura.
-- Their series (BV01, FV01, NV01) are from before the branch's current ones, which still start at zero.
INSERT INTO invoices(id, idempresa, loc_id, cid, tipocomprobante, serie, correlativo, tid, fecha, invoicedate,
                     fecha_vencimiento, subtotal, tax, total, pamnt, status, payment_type, pmethod, eid)
SELECT * FROM (VALUES
  (1, 1, 1, 3, 'N', 'NV01', 1, '1', '2025-01-10', '2025-01-10T15:20:00Z', '2025-02-09', '126.69', '22.81', '149.50',
   '0.00', 'due', 'credito', 'Crédito', 103),
  (2, 1, 1, 3, 'B', 'BV01', 1, '2', '2025-01-15', '2025-01-15T16:05:00Z', '2025-02-14', '72.46', '8.54', '81.00',
   '30.00', 'partial', 'credito', 'Crédito', 103),
  (3, 1, 1, 3, 'B', 'BV01', 2, '3', '2025-02-03', '2025-02-03T14:40:00Z', '', '25.00', '0.00', '25.00', '25.00',
   'paid', 'contado', 'Efectivo', 103),
  (4, 1, 1, 6, 'F', 'FV01', 1, '4', '2025-01-28', '2025-01-28T17:30:00Z', '2025-02-27', '500.00', '90.00', '590.00',
   '0.00', 'due', 'credito', 'Crédito', 103))
WHERE (SELECT ready FROM demo_seed);

INSERT INTO invoice_items(invoice_id, pid, product, product_type, unit, qty, price, subtotal, idtipoafectacion)
SELECT * FROM (VALUES
  (1, 1, 'Aceite vegetal 1 L', 'P', 'NIU', '10.000', '9.50', '95.00', '10'),
  (1, 2, 'Azúcar rubia 1 kg', 'P', 'NIU', '10.000', '4.20', '42.00', '10'),
  (1, 3, 'Gaseosa sabor naranja 500 ml', 'P', 'NIU', '5.000', '2.50', '12.50', '10'),
  (2, 7, 'Cuaderno cuadriculado A4 100 hojas', 'P', 'NIU', '5.000', '5.90', '29.50', '10'),
  (2, 6, 'Libro de cuentos infantiles', 'P', 'NIU', '1.000', '25.00', '25.00', '30'),
  (2, 1, 'Aceite vegetal 1 L', 'P', 'NIU', '2.000', '9.50', '19.00', '10'),
  (2, 3, 'Gaseosa sabor naranja 500 ml', 'P', 'NIU', '3.000', '2.50', '7.50', '10'),
  (3, 6, 'Libro de cuentos infantiles', 'P', 'NIU', '1.000', '25.00', '25.00', '30'),
  (4, 1, 'Aceite vegetal 1 L', 'P', 'NIU', '50.000', '9.50', '475.00', '10'),
  (4, 3, 'Gaseosa sabor naranja 500 ml', 'P', 'NIU', '46.000', '2.50', '115.00', '10'))
WHERE (SELECT ready FROM demo_seed);

INSERT INTO cobros(id, idempresa, loc_id, invoice_id, cid, cuenta_id, monto, metodo_pago, notas, fecha_cobro,
                   employee_id, created_at)
SELECT 1, 1, 1, 2, 3, 1, '30.00', 'Efectivo', 'Adelanto', '2025-01-20', 103, '2025-01-20T15:00:00Z'
WHERE (SELECT ready FROM demo_seed);

INSERT INTO transactions(idempresa, loc_id, account_id, cid, invoice_id, cobro_id, type, cat, credit, method, note,
                         date, eid, created_at)
SELECT * FROM (VALUES
  (1, 1, 1, 3, 2, 1, 'Income', 'Cobro de deuda', '30.00', 'Efectivo', 'Cobro BV01-00000001 - Adelanto', '2025-01-20',
   103, '2025-01-20T15:00:00Z'),
  (1, 1, 1, 3, 3, NULL, 'Income', 'Venta', '25.00', 'Efectivo', 'Venta BV01-00000002', '2025-02-03', 103,
   '2025-02-03T14:40:00Z'))
WHERE (SELECT ready FROM demo_seed);

DROP TABLE temp.demo_seed;
)sql";

// The walk-in customer's "00000000" is a DNI-shaped number, so its type is DNI ("1"): a new sale
// starts with that type and its boleta says so. A company that already registered that number as
// a real DNI keeps its walk-in as it was (one customer per document number).
constexpr std::string_view kWalkInDocumentType = R"sql(
UPDATE customers SET tipodoc = '1'
WHERE def = 1 AND tipodoc = '0' AND numdoc = '00000000'
  AND NOT EXISTS(SELECT 1 FROM customers o WHERE o.idempresa = customers.idempresa AND o.numdoc = '00000000'
                 AND o.tipodoc <> '0');
)sql";

}  // namespace

// Returns the whole schema-and-seed script as one text of many semicolon-separated statements, so
// whatever runs it must execute each statement in order. Every demo statement reads the single
// ready flag of the temporary demo_seed table, which is computed once before any demo row is
// written, so the demo rows go in whole or not at all. The petty-cash insert is not gated. For
// example, a fresh sandbox with companies 1 and 2 gives company 1 its three demo accounts and
// company 2 one petty cash in PEN with a balance of 0.00. Company 1 gets no extra petty cash
// because it already has accounts by then.
std::string_view customerSchemaSql() {
  // The view refers to a constant with static storage duration, so it stays valid for the whole
  // run of the program. The demo figures agree with each other. The second document's items add up
  // to 29.50 + 25.00 + 19.00 + 7.50 = 81.00. Its pamnt of 30.00 equals both its one payment and
  // that payment's ledger credit, which is why its status is partial. The first document's items
  // sum to 149.50 and the fourth's to 590.00, and both have nothing paid.
  return kCustomerSchema;
}

// Returns the update that moves the walk-in customer from document type '0' to '1', and it must
// run after the schema because it filters on def. The partial unique index on company and document
// number covers only rows whose type is not '0'. Retyping therefore brings the walk-in into that
// index, and the NOT EXISTS check skips any company where another customer already holds
// '00000000' with a non-zero type, so the change cannot collide there. Running the update again
// changes nothing, since retyped rows no longer match tipodoc = '0'.
std::string_view walkInDocumentTypeSql() {
  // Like the schema text, this view points at a static constant, so callers can keep it or pass it
  // on for the life of the program without copying it. A company whose walk-in has no def flag is
  // left untouched. That happens when its name or number differed from the walk-in values when the
  // schema set def.
  return kWalkInDocumentType;
}

}  // namespace qm::sandbox
