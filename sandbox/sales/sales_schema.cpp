/*
 * Holds three migration scripts as raw SQL literals and hands each one out through an accessor;
 * the migration list runs them as steps 11, 12 and 14. The sales script widens the existing
 * invoices and invoice_items tables with ALTER TABLE and adds payments, instalments, gift cards
 * and their balance movements, so it can only run once those two tables exist. The quotes script
 * makes its own quote and quote line tables beside the invoices. The warehouse script adds one
 * nullable column. Each accessor returns a view of a constexpr literal with static storage, so the
 * view stays valid for the whole run.
 */
#include "sandbox/sales/sales_schema.hpp"

namespace qm::sandbox {

namespace {

// Money is exact decimal text. An issued document stays one row of `invoices`, so the receivables,
// cash and kardex screens see a sale the moment it is issued; this step adds what the tax
// authority and the printed ticket need.
constexpr std::string_view kSalesSchema = R"sql(
-- The customer as written on the document (a later edit of the customer does not change it),
-- the totals per affectation, the change handed back, the SUNAT answer and the request that
-- issued it: `idempotency_key` and the SHA-256 of the request without it (`request_digest`), so
-- a retried request answers the first document again. issued_at is Lima local time.
ALTER TABLE invoices ADD COLUMN idserie INTEGER REFERENCES series(id) ON DELETE SET NULL;
ALTER TABLE invoices ADD COLUMN customer_name TEXT NOT NULL DEFAULT '';
ALTER TABLE invoices ADD COLUMN customer_doc TEXT NOT NULL DEFAULT '';
ALTER TABLE invoices ADD COLUMN customer_tipodoc TEXT NOT NULL DEFAULT '';
ALTER TABLE invoices ADD COLUMN customer_address TEXT NOT NULL DEFAULT '';
ALTER TABLE invoices ADD COLUMN opgravadas TEXT NOT NULL DEFAULT '0.00';
ALTER TABLE invoices ADD COLUMN opexoneradas TEXT NOT NULL DEFAULT '0.00';
ALTER TABLE invoices ADD COLUMN opinafectas TEXT NOT NULL DEFAULT '0.00';
ALTER TABLE invoices ADD COLUMN opexportacion TEXT NOT NULL DEFAULT '0.00';
ALTER TABLE invoices ADD COLUMN discount TEXT NOT NULL DEFAULT '0.00';
ALTER TABLE invoices ADD COLUMN anticipo TEXT NOT NULL DEFAULT '0.00';
ALTER TABLE invoices ADD COLUMN vuelto TEXT NOT NULL DEFAULT '0.00';
ALTER TABLE invoices ADD COLUMN tc TEXT NOT NULL DEFAULT '1.00';
ALTER TABLE invoices ADD COLUMN notes TEXT NOT NULL DEFAULT '';
ALTER TABLE invoices ADD COLUMN issued_at TEXT NOT NULL DEFAULT '';
ALTER TABLE invoices ADD COLUMN offline INTEGER NOT NULL DEFAULT 0;
ALTER TABLE invoices ADD COLUMN sunat_estado TEXT NOT NULL DEFAULT '';
ALTER TABLE invoices ADD COLUMN sunat_mensaje TEXT NOT NULL DEFAULT '';
ALTER TABLE invoices ADD COLUMN hash TEXT NOT NULL DEFAULT '';
ALTER TABLE invoices ADD COLUMN idempotency_key TEXT;
ALTER TABLE invoices ADD COLUMN request_digest TEXT NOT NULL DEFAULT '';
ALTER TABLE invoices ADD COLUMN request TEXT NOT NULL DEFAULT '';
CREATE UNIQUE INDEX invoices_idempotency ON invoices(idempresa, idempotency_key) WHERE idempotency_key IS NOT NULL;

-- valor_unitario is the unit value as sent (without IGV for taxed lines, 6 decimals); price the
-- unit price the customer paid and subtotal the line amount, as the existing rows hold them.
ALTER TABLE invoice_items ADD COLUMN product_code TEXT NOT NULL DEFAULT '';
ALTER TABLE invoice_items ADD COLUMN codigosunat TEXT NOT NULL DEFAULT '';
ALTER TABLE invoice_items ADD COLUMN valor_unitario TEXT NOT NULL DEFAULT '0.00';
ALTER TABLE invoice_items ADD COLUMN taxrate TEXT NOT NULL DEFAULT '0.00';
ALTER TABLE invoice_items ADD COLUMN totaltax TEXT NOT NULL DEFAULT '0.00';
ALTER TABLE invoice_items ADD COLUMN discount TEXT NOT NULL DEFAULT '0.00';

-- How a document was paid, line by line as the payment dialog sent it. gift_code is the card a
-- gift-card line was paid with; transaction_id the money movement it made (none for gift cards).
CREATE TABLE invoice_payments(
  id INTEGER PRIMARY KEY,
  invoice_id INTEGER NOT NULL REFERENCES invoices(id) ON DELETE CASCADE,
  metodo TEXT NOT NULL,
  monto TEXT NOT NULL,
  cuenta_id INTEGER REFERENCES accounts(id) ON DELETE SET NULL,
  referencia TEXT NOT NULL DEFAULT '',
  gift_code TEXT NOT NULL DEFAULT '',
  transaction_id INTEGER REFERENCES transactions(id) ON DELETE SET NULL
);
CREATE INDEX invoice_payments_invoice ON invoice_payments(invoice_id);

-- The instalments (cuotas) of a credit sale, numbered from 1.
CREATE TABLE invoice_instalments(
  id INTEGER PRIMARY KEY,
  invoice_id INTEGER NOT NULL REFERENCES invoices(id) ON DELETE CASCADE,
  numero INTEGER NOT NULL,
  fecha TEXT NOT NULL,
  monto TEXT NOT NULL,
  UNIQUE(invoice_id, numero)
);

-- Gift cards: the code is what the customer types (upper case); balance what is left.
-- expires_at is a date (YYYY-MM-DD) or NULL for none.
CREATE TABLE gift_cards(
  id INTEGER PRIMARY KEY,
  idempresa INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
  code TEXT NOT NULL,
  initial_amount TEXT NOT NULL,
  balance TEXT NOT NULL,
  expires_at TEXT,
  active INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ','now')),
  UNIQUE(idempresa, code)
);

-- Every change of a card's balance: amount negative for a use. tid is the document it paid;
-- a card pays one document once, so a repeated use for the same document changes nothing.
CREATE TABLE gift_card_movements(
  id INTEGER PRIMARY KEY,
  card_id INTEGER NOT NULL REFERENCES gift_cards(id) ON DELETE CASCADE,
  tid TEXT NOT NULL DEFAULT '',
  invoice_id INTEGER REFERENCES invoices(id) ON DELETE SET NULL,
  amount TEXT NOT NULL,
  balance_after TEXT NOT NULL,
  employee_id INTEGER,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ','now'))
);
CREATE UNIQUE INDEX gift_card_movements_document ON gift_card_movements(card_id, tid) WHERE tid <> '';

-- Two demo cards, only in the demo company.
INSERT INTO gift_cards(idempresa, code, initial_amount, balance, expires_at)
SELECT * FROM (VALUES (1, 'GC100050', '50.00', '50.00', NULL), (1, 'GC200020', '20.00', '20.00', NULL))
WHERE EXISTS(SELECT 1 FROM companies WHERE id = 1);
INSERT INTO gift_card_movements(card_id, amount, balance_after)
SELECT id, initial_amount, balance FROM gift_cards;
)sql";

// A quote is an offer, not a document: it moves no stock, cash or debt. tid is its number in the
// company ("PF-" + tid). The customer is kept as written on the quote, like on a sale document.
// created_at is Lima local time; status pending, accepted, invoiced or rejected.
constexpr std::string_view kQuotesSchema = R"sql(
CREATE TABLE quotes(
  id INTEGER PRIMARY KEY,
  idempresa INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
  loc_id INTEGER REFERENCES locations(id) ON DELETE SET NULL,
  tid INTEGER NOT NULL,
  csd INTEGER REFERENCES customers(id) ON DELETE SET NULL,
  customer_name TEXT NOT NULL,
  customer_doc TEXT NOT NULL DEFAULT '',
  customer_tipodoc TEXT NOT NULL DEFAULT '',
  customer_address TEXT NOT NULL DEFAULT '',
  invoicedate TEXT NOT NULL,
  created_at TEXT NOT NULL,
  currency TEXT NOT NULL DEFAULT 'PEN',
  subtotal TEXT NOT NULL,
  tax TEXT NOT NULL,
  total TEXT NOT NULL,
  notes TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'pending',
  eid INTEGER,
  UNIQUE(idempresa, tid)
);

-- Lines as the quote was made: price is the unit value without IGV for taxed lines, tax the
-- rate, subtotal and totaltax the net amount and its IGV. pid is NULL for an unsaved service.
CREATE TABLE quote_items(
  id INTEGER PRIMARY KEY,
  quote_id INTEGER NOT NULL REFERENCES quotes(id) ON DELETE CASCADE,
  pid INTEGER REFERENCES products(pid) ON DELETE SET NULL,
  product_name TEXT NOT NULL,
  product_code TEXT NOT NULL DEFAULT '',
  unit TEXT NOT NULL DEFAULT 'NIU',
  qty TEXT NOT NULL,
  price TEXT NOT NULL,
  tax TEXT NOT NULL DEFAULT '0.00',
  idtipoafectacion TEXT NOT NULL DEFAULT '10',
  subtotal TEXT NOT NULL,
  totaltax TEXT NOT NULL DEFAULT '0.00'
);
CREATE INDEX quote_items_quote ON quote_items(quote_id);
)sql";

// The warehouse each sold line was taken from (the one the sale screen sent when it is the
// branch's, else the branch's first).
constexpr std::string_view kItemWarehouseSchema = R"sql(
ALTER TABLE invoice_items ADD COLUMN warehouse_id INTEGER REFERENCES warehouses(id) ON DELETE SET NULL;
)sql";

}  // namespace

// Returns the sales step. Every NOT NULL column added by ALTER TABLE carries a DEFAULT, which
// SQLite requires for such a column and which fills the rows already in invoices (money '0.00', tc
// '1.00'). Only idempotency_key stays nullable, and the unique index covers just rows that have a
// key: older rows never collide, while a second row with the same (idempresa, key) fails. The demo
// cards go in only if company 1 exists. The movement insert then turns each card just made into
// one opening movement equal to its balance, with tid '' so the per-document index skips it.
std::string_view salesSchemaSql() {
  return kSalesSchema;
}

// Returns the step that adds warehouse_id to invoice_items. The column is nullable with no
// default, so every line stored before this step reads NULL. Deleting a warehouse sets its lines
// back to NULL rather than removing them, so code reading this column has to accept a sold line
// with no warehouse. It alters invoice_items after the sales step has already extended that table.
std::string_view itemWarehouseSchemaSql() {
  return kItemWarehouseSchema;
}

// Returns the quotes step. A quote's tid is unique only within its company, so two companies can
// each have a quote 1, and quote_items rows go with their quote through the cascade. The
// customer's name, document and address are copied as text, so deleting the customer only clears
// csd and the quote still shows who it was for. A product deleted later leaves its lines with pid
// NULL, the same as an unsaved service line.
std::string_view quotesSchemaSql() {
  return kQuotesSchema;
}

}  // namespace qm::sandbox
