/*
 * Holds one SQLite script that extends the catalog schema and seeds demo data; its statements run
 * in the order written. The script adds a folded search column on products, with a trigram FTS5
 * index that triggers keep in step. It also adds a stock_movements ledger whose latest balance
 * guards every product_stock quantity, the SUNAT stock kinds and daily exchange rates. The order
 * matters: the triggers exist before the demo barcodes and products are written, so the search
 * index follows those writes. Each opening movement is inserted before its product_stock row, so
 * the guard trigger accepts that row.
 */
#include "sandbox/catalog/catalog_schema.hpp"

namespace qm::sandbox {

namespace {

// search_key folds exactly as catalog::foldForSearch does (ASCII lower case, Spanish accents and
// ñ dropped), so a folded query matches it with a plain LIKE. It is a generated column: whoever
// writes a product (imports, purchases) keeps it right without knowing about it.
//
// product_search is a trigram index over search_key; triggers keep it in step with products.
//
// Every change of product_stock.qty needs a movement written just before it whose balance is the
// new quantity (the ledger helper does both); a bare UPDATE is refused, so stock never drifts
// away from its history.
constexpr std::string_view kCatalogSchema = R"sql(
ALTER TABLE products ADD COLUMN search_key TEXT GENERATED ALWAYS AS (
  replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(
  lower(product_name || ' ' || product_code || ' ' || barcode || ' ' || marca),
  'á', 'a'), 'é', 'e'), 'í', 'i'), 'ó', 'o'), 'ú', 'u'), 'ü', 'u'), 'ñ', 'n'),
  'Á', 'a'), 'É', 'e'), 'Í', 'i'), 'Ó', 'o'), 'Ú', 'u'), 'Ü', 'u'), 'Ñ', 'n')) VIRTUAL;

-- The catalog pages by folded name (accents and case do not scatter it); codes and barcodes are unique among a company's live products
-- (a deleted product keeps its row for history and frees its codes).
CREATE INDEX products_catalog ON products(idempresa, active, search_key, pid);
CREATE UNIQUE INDEX products_code_unique ON products(idempresa, product_code)
  WHERE product_code <> '' AND active = 1;
CREATE UNIQUE INDEX products_barcode_unique ON products(idempresa, barcode) WHERE barcode <> '' AND active = 1;
CREATE INDEX product_stock_warehouse ON product_stock(warehouse_id, pid);

CREATE VIRTUAL TABLE product_search USING fts5(search_key, content = 'products', content_rowid = 'pid',
                                                tokenize = 'trigram');
INSERT INTO product_search(product_search) VALUES ('rebuild');
CREATE TRIGGER products_search_insert AFTER INSERT ON products BEGIN
  INSERT INTO product_search(rowid, search_key) VALUES (new.pid, new.search_key);
END;
CREATE TRIGGER products_search_delete AFTER DELETE ON products BEGIN
  INSERT INTO product_search(product_search, rowid, search_key) VALUES ('delete', old.pid, old.search_key);
END;
CREATE TRIGGER products_search_update AFTER UPDATE OF product_name, product_code, barcode, marca ON products BEGIN
  INSERT INTO product_search(product_search, rowid, search_key) VALUES ('delete', old.pid, old.search_key);
  INSERT INTO product_search(rowid, search_key) VALUES (new.pid, new.search_key);
END;

-- Every entry and exit of stock. qty is signed (entries positive) and balance is the product's
-- stock in that warehouse after the movement; both exact decimal text with 3 decimals. tipo:
-- INICIAL, AJUSTE, VENTA, COMPRA, DEVOLUCION, TRASLADO. The document members (tipo_doc,
-- comprobante, entidad, entidad_doc, doc_id, item_id) are filled by the operations that come
-- from a document; price and total are what the document charged or paid for the line.
CREATE TABLE stock_movements(
  id INTEGER PRIMARY KEY,
  idempresa INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
  loc_id INTEGER REFERENCES locations(id) ON DELETE SET NULL,
  warehouse_id INTEGER REFERENCES warehouses(id) ON DELETE SET NULL,
  pid INTEGER NOT NULL REFERENCES products(pid) ON DELETE CASCADE,
  tipo TEXT NOT NULL,
  qty TEXT NOT NULL,
  balance TEXT NOT NULL,
  unit_cost TEXT NOT NULL DEFAULT '0.00',
  price TEXT NOT NULL DEFAULT '0.00',
  total TEXT NOT NULL DEFAULT '0.00',
  reason TEXT NOT NULL DEFAULT '',
  tipo_doc TEXT NOT NULL DEFAULT '',
  comprobante TEXT NOT NULL DEFAULT '',
  entidad TEXT NOT NULL DEFAULT '',
  entidad_doc TEXT NOT NULL DEFAULT '',
  doc_id INTEGER,
  item_id INTEGER,
  estado TEXT NOT NULL DEFAULT '',
  employee_id INTEGER REFERENCES employees(id) ON DELETE SET NULL,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
CREATE INDEX stock_movements_product ON stock_movements(pid, warehouse_id, id);
CREATE INDEX stock_movements_company ON stock_movements(idempresa, created_at);

CREATE TRIGGER product_stock_insert_needs_movement BEFORE INSERT ON product_stock
WHEN NEW.qty <> '0.000' AND NEW.qty IS NOT (SELECT m.balance FROM stock_movements m
  WHERE m.pid = NEW.pid AND m.warehouse_id = NEW.warehouse_id ORDER BY m.id DESC LIMIT 1)
BEGIN
  SELECT RAISE(ABORT, 'el stock solo cambia con un movimiento');
END;
CREATE TRIGGER product_stock_update_needs_movement BEFORE UPDATE OF qty ON product_stock
WHEN NEW.qty IS NOT OLD.qty AND NEW.qty IS NOT (SELECT m.balance FROM stock_movements m
  WHERE m.pid = NEW.pid AND m.warehouse_id = NEW.warehouse_id ORDER BY m.id DESC LIMIT 1)
BEGIN
  SELECT RAISE(ABORT, 'el stock solo cambia con un movimiento');
END;

-- SUNAT table 5 (kinds of stock); "00" marks services, which hold none.
CREATE TABLE stock_types(
  idtipoexistencia TEXT PRIMARY KEY,
  tipoexistencia TEXT NOT NULL
);
INSERT INTO stock_types(idtipoexistencia, tipoexistencia) VALUES
  ('00', 'SERVICIOS'), ('01', 'MERCADERÍAS'), ('02', 'PRODUCTOS TERMINADOS'),
  ('03', 'MATERIAS PRIMAS'), ('04', 'ENVASES'), ('05', 'MATERIALES AUXILIARES'), ('06', 'SUMINISTROS'),
  ('07', 'REPUESTOS'), ('08', 'EMBALAJES'), ('09', 'SUBPRODUCTOS'), ('10', 'DESECHOS Y DESPERDICIOS'),
  ('21', 'PRODUCTOS EN PROCESO'), ('99', 'OTROS');

-- Published rates per day (compra / venta, soles per unit of the currency). A day without its own
-- row takes the latest earlier one, as the published rate does on weekends.
CREATE TABLE exchange_rates(
  currency TEXT NOT NULL,
  fecha TEXT NOT NULL,
  compra TEXT NOT NULL,
  venta TEXT NOT NULL,
  PRIMARY KEY(currency, fecha)
);
INSERT INTO exchange_rates(currency, fecha, compra, venta) VALUES
  ('USD', '2025-01-02', '3.748', '3.755'),
  ('USD', '2025-01-03', '3.742', '3.750');
INSERT OR IGNORE INTO exchange_rates(currency, fecha, compra, venta)
VALUES ('USD', date('now', '-5 hours'), '3.712', '3.719');

-- The demo's opening stock, as movements, so its ledger adds up.
INSERT INTO stock_movements(idempresa, loc_id, warehouse_id, pid, tipo, qty, balance, unit_cost, reason, created_at)
SELECT p.idempresa, w.loc_id, s.warehouse_id, s.pid, 'INICIAL', s.qty, s.qty, p.fproduct_price, 'STOCK INICIAL',
       '2025-01-01T13:00:00Z'
FROM product_stock s JOIN products p ON p.pid = s.pid JOIN warehouses w ON w.id = s.warehouse_id
WHERE s.qty <> '0.000'
ORDER BY s.pid, s.warehouse_id;

-- Barcodes for the demo goods (invented, with valid EAN-13 check digits).
UPDATE products SET barcode = '7759991000010' WHERE idempresa = 1 AND product_code = 'P0001';
UPDATE products SET barcode = '7759991000027' WHERE idempresa = 1 AND product_code = 'P0002';
UPDATE products SET barcode = '7759991000034' WHERE idempresa = 1 AND product_code = 'P0003';
UPDATE products SET barcode = '7759991000065' WHERE idempresa = 1 AND product_code = 'P0006';
UPDATE products SET barcode = '7759991000072' WHERE idempresa = 1 AND product_code = 'P0007';

INSERT INTO categories(idempresa, title, extra)
SELECT 1, 'Limpieza y cuidado personal', 'Detergentes, jabones y pañales' WHERE EXISTS(SELECT 1 FROM companies WHERE id = 1);
INSERT INTO categories(idempresa, title, extra)
SELECT 1, 'Licores', 'Bebidas alcohólicas importadas' WHERE EXISTS(SELECT 1 FROM companies WHERE id = 1);

-- Classes of the goods below that the classifier sample lacks.
INSERT OR IGNORE INTO sunat_product_classes(idclase, clase, familia, segmento) VALUES
  ('50221100', 'Cereales procesados', 'Cereales y legumbres', 'Alimentos, bebidas y tabaco'),
  ('50201700', 'Café y té', 'Bebidas', 'Alimentos, bebidas y tabaco'),
  ('50202200', 'Bebidas alcohólicas', 'Bebidas', 'Alimentos, bebidas y tabaco'),
  ('53131600', 'Baño y cuidado corporal', 'Artículos de tocador',
   'Ropa, maletas y productos de aseo personal');

-- More bodega goods: one priced in dollars, one with its price before IGV.
WITH more(name, marca, cat, code, barcode, unit, currency, cost, price, minimum, tax_inc, sunat, alert, peso) AS (
  VALUES
  ('Leche evaporada entera 400 g', 'Vaca Serrana', 'Abarrotes', 'P0010', '7759991000102', 'NIU', 'PEN', '3.10',
   '4.20', '3.90', 1, '50131700', '24', '0.410'),
  ('Arroz extra 5 kg', 'Granero Norteño', 'Abarrotes', 'P0011', '7759991000119', 'NIU', 'PEN', '17.50', '21.90',
   '20.90', 1, '50221100', '6', '5.000'),
  ('Café instantáneo 180 g', 'Montaña Andina', 'Abarrotes', 'P0012', '7759991000126', 'NIU', 'PEN', '13.80',
   '17.50', '16.90', 1, '50201700', '6', '0.200'),
  ('Galletas de soda paquete x 6', 'Crocante', 'Abarrotes', 'P0013', '7759991000133', 'PK', 'PEN', '2.10', '2.90',
   '2.70', 1, '50181900', '12', '0.250'),
  ('Agua mineral sin gas 625 ml', 'Manantial de Chavín', 'Bebidas', 'P0014', '7759991000140', 'NIU', 'PEN', '0.90',
   '1.50', '1.30', 1, '50202300', '24', '0.640'),
  ('Detergente en polvo 900 g', 'Espumín', 'Limpieza y cuidado personal', 'P0015', '7759991000157', 'NIU', 'PEN',
   '7.40', '8.4746', '8.0000', 0, '47131800', '6', '0.900'),
  ('Pañales para niño talla M x 30', 'Angelito', 'Limpieza y cuidado personal', 'P0016', '7759991000164', 'PK',
   'PEN', '31.00', '39.90', '37.90', 1, '53131600', '4', '1.100'),
  ('Whisky escocés 12 años 750 ml', 'Highland Reserve', 'Licores', 'P0017', '7759991000171', 'NIU', 'USD', '22.00',
   '32.50', '30.00', 1, '50202200', '2', '1.300')
)
INSERT INTO products(idempresa, tipo, product_name, marca, pcat, product_code, barcode, code_type, unit,
                     product_currency, fproduct_price, product_price, preciomin, tax_inc, idtipoafectacion,
                     product_tax, codigosunat, idtipoexistencia, alert, peso)
SELECT 1, 'P', more.name, more.marca, (SELECT c.id FROM categories c WHERE c.idempresa = 1 AND c.title = more.cat),
       more.code, more.barcode, 'EAN13', more.unit, more.currency, more.cost, more.price, more.minimum,
       more.tax_inc, '10', '18', more.sunat, '01', more.alert, more.peso
FROM more WHERE EXISTS(SELECT 1 FROM companies WHERE id = 1);

WITH opening(barcode, warehouse_id, qty) AS (
  VALUES ('7759991000102', 1, '96.000'), ('7759991000102', 2, '48.000'), ('7759991000119', 1, '18.000'),
         ('7759991000119', 2, '10.000'), ('7759991000126', 1, '14.000'), ('7759991000126', 2, '0.000'),
         ('7759991000133', 1, '60.000'), ('7759991000140', 1, '120.000'), ('7759991000140', 2, '48.000'),
         ('7759991000157', 1, '9.000'), ('7759991000164', 1, '8.000'), ('7759991000164', 2, '3.000'),
         ('7759991000171', 1, '4.000')
)
INSERT INTO stock_movements(idempresa, loc_id, warehouse_id, pid, tipo, qty, balance, unit_cost, reason, created_at)
SELECT 1, w.loc_id, w.id, p.pid, 'INICIAL', opening.qty, opening.qty, p.fproduct_price, 'STOCK INICIAL',
       '2025-01-01T13:00:00Z'
FROM opening JOIN products p ON p.idempresa = 1 AND p.barcode = opening.barcode
JOIN warehouses w ON w.id = opening.warehouse_id AND w.idempresa = 1
WHERE opening.qty <> '0.000';

WITH opening(barcode, warehouse_id, qty) AS (
  VALUES ('7759991000102', 1, '96.000'), ('7759991000102', 2, '48.000'), ('7759991000119', 1, '18.000'),
         ('7759991000119', 2, '10.000'), ('7759991000126', 1, '14.000'), ('7759991000126', 2, '0.000'),
         ('7759991000133', 1, '60.000'), ('7759991000140', 1, '120.000'), ('7759991000140', 2, '48.000'),
         ('7759991000157', 1, '9.000'), ('7759991000164', 1, '8.000'), ('7759991000164', 2, '3.000'),
         ('7759991000171', 1, '4.000')
)
INSERT INTO product_stock(pid, warehouse_id, qty)
SELECT p.pid, w.id, opening.qty
FROM opening JOIN products p ON p.idempresa = 1 AND p.barcode = opening.barcode
JOIN warehouses w ON w.id = opening.warehouse_id AND w.idempresa = 1;
)sql";

}  // namespace

// Returns a view of a static constant, so the text lives for the whole program. The script assumes
// that products, product_stock, warehouses, companies, categories and sunat_product_classes
// already exist. It cannot be run twice: a second run stops at the ALTER TABLE, because search_key
// is already there. Folding example: name 'Café instantáneo 180 g', code P0012, barcode
// 7759991000126 and marca 'Montaña Andina' become 'cafe instantaneo 180 g p0012 7759991000126
// montana andina'. lower() folds only ASCII letters, which is why the upper-case accented letters
// need their own replace calls.
std::string_view catalogSchemaSql() {
  // The stock guard compares text. A product_stock quantity of '96.000' passes only when the
  // newest movement for that pid and warehouse has a balance of exactly '96.000', so '96' or
  // '96.0' is refused. IS NOT treats a missing movement (NULL) as a mismatch, so a nonzero insert
  // with no ledger entry aborts. A '0.000' insert needs no movement, which is how the coffee's
  // empty second warehouse gets its row even though its movement is filtered out. An update that
  // leaves qty unchanged also passes. The exchange rate for today uses INSERT OR IGNORE, so it is
  // skipped when that day already has a USD row.
  return kCatalogSchema;
}

}  // namespace qm::sandbox
