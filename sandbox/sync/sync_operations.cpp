/*
 * Answers GET /sync with one streamed JSON document holding what a device needs to work offline in
 * the caller's company and branch. That covers branches, warehouses, categories, series, products
 * with branch stock, customers, the company as the branch presents it, SUNAT credential details,
 * fixed catalogues, recent invoices and quotes with their items, dashboard figures and the open
 * cash session. fullSync checks the company and branch first. It then writes each member in turn
 * inside a single storage read, through list and object, which prepare, bind and stream one query
 * each. The sales figures come from shared SQL pieces joined by salesWith, so every figure is
 * summed in integer cents before being shown as text.
 */
#include "sandbox/sync/sync_operations.hpp"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/VariadicBind.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/shared/dates.hpp"
#include "sandbox/cash/cash_session.hpp"
#include "sandbox/company/company_scope.hpp"
#include "sandbox/core/json_stream.hpp"
#include "sandbox/core/storage.hpp"

namespace qm::sandbox {

namespace {

using Json = nlohmann::json;

// Settings keys that may see the company's SUNAT user.
constexpr int kSettings = 6;
// The second permission that, together with kSettings, lets credentials_sunat carry usuariosol;
// either one is enough.
constexpr int kMyCompany = 53;

// How many of the branch's newest invoices and quotes, by id, the sync carries, and with them
// their items.
constexpr int kRecentDocuments = 200;

// A type code as a letter: the SUNAT numbers some rows carry read as F, B and N.
std::string letterOf(std::string_view column) {
  auto c = std::string(column);
  // For example, letterOf("i.tipocomprobante") maps '01' to 'F'. Any other value, such as an
  // already-lettered 'B', passes through unchanged.
  return "CASE " + c + " WHEN '01' THEN 'F' WHEN '03' THEN 'B' WHEN '00' THEN 'N' ELSE " + c + " END";
}

// Stock is exact decimal text: summed as thousandths, written back with three decimals.
constexpr const char* kBranchStock =
    "SELECT s.pid, SUM(CAST(round(CAST(s.qty AS REAL) * 1000) AS INTEGER)) AS milli FROM product_stock s"
    " JOIN warehouses w ON w.id = s.warehouse_id WHERE w.idempresa = ? AND w.loc_id = ? GROUP BY s.pid";

// A document's total in soles, in cents (foreign currency at the document's rate).
constexpr const char* kCentsInSoles =
    "round(CAST(i.total AS REAL) * (CASE WHEN i.currency = 'PEN' OR CAST(i.tc AS REAL) <= 0 THEN 1.0"
    " ELSE CAST(i.tc AS REAL) END) * 100)";
// Sales that count in the figures: the branch's boletas, facturas and notes not cancelled.
constexpr const char* kCountedSales =
    " FROM invoices i LEFT JOIN customers c ON c.id = i.cid WHERE i.idempresa = ? AND i.loc_id = ?"
    " AND i.status <> 'canceled' AND i.tipocomprobante IN ('B', 'F', 'N')";
// COALESCE turns an empty set into "0.00"; for example, 1050 summed cents is written as "10.50".
constexpr const char* kCentsText = "printf('%.2f', COALESCE(SUM(cents), 0) / 100.0)";

// The result starts with two placeholders (company, branch), followed by any in the condition. A
// USD total of 10.00 at tc 3.75 gives round(10 * 3.75 * 100) = 3750 cents, while PEN or a tc of 0
// or less uses rate 1.
std::string salesWith(std::string_view columns, std::string_view condition) {
  return "SELECT " + std::string(columns) + ", " + kCentsInSoles + " AS cents" + kCountedSales + " AND " +
         std::string(condition);
}

// Small lists the service keeps as SUNAT catalogues rather than tables.
const Json& currencies() {
  // Each catalogue is parsed once, on its first call, into a function-local static, and is
  // returned by reference.
  static const Json list = Json::parse(R"json([
    {"id": 1, "code": "PEN", "symbol": "S/", "name": "Soles"},
    {"id": 2, "code": "USD", "symbol": "$", "name": "Dólares americanos"},
    {"id": 3, "code": "EUR", "symbol": "€", "name": "Euros"}])json");
  return list;
}

const Json& documentTypes() {
  // The letters here are the ones letterOf produces from the numbers in numtipo_comprobante.
  static const Json list = Json::parse(R"json([
    {"id": 1, "idtipocomprobante": "F", "nombre_docu": "FACTURA ELECTRÓNICA", "numtipo_comprobante": "01"},
    {"id": 2, "idtipocomprobante": "B", "nombre_docu": "BOLETA DE VENTA ELECTRÓNICA", "numtipo_comprobante": "03"},
    {"id": 3, "idtipocomprobante": "N", "nombre_docu": "NOTA DE VENTA", "numtipo_comprobante": "00"},
    {"id": 4, "idtipocomprobante": "C", "nombre_docu": "NOTA DE CRÉDITO", "numtipo_comprobante": "07"},
    {"id": 5, "idtipocomprobante": "D", "nombre_docu": "NOTA DE DÉBITO", "numtipo_comprobante": "08"},
    {"id": 6, "idtipocomprobante": "T", "nombre_docu": "GUÍA DE REMISIÓN REMITENTE", "numtipo_comprobante": "09"}])json");
  return list;
}

// SUNAT catalogue 07: the ids are the affectation codes.
const Json& taxTypes() {
  static const Json list = Json::parse(R"json([
    {"id": 10, "descripcion": "Gravado - Operación Onerosa"},
    {"id": 11, "descripcion": "Gravado - Retiro por premio"},
    {"id": 12, "descripcion": "Gravado - Retiro por donación"},
    {"id": 13, "descripcion": "Gravado - Retiro"},
    {"id": 14, "descripcion": "Gravado - Retiro por publicidad"},
    {"id": 15, "descripcion": "Gravado - Bonificaciones"},
    {"id": 16, "descripcion": "Gravado - Retiro por entrega a trabajadores"},
    {"id": 17, "descripcion": "Gravado - IVAP"},
    {"id": 20, "descripcion": "Exonerado - Operación Onerosa"},
    {"id": 21, "descripcion": "Exonerado - Transferencia gratuita"},
    {"id": 30, "descripcion": "Inafecto - Operación Onerosa"},
    {"id": 31, "descripcion": "Inafecto - Retiro por bonificación"},
    {"id": 32, "descripcion": "Inafecto - Retiro"},
    {"id": 33, "descripcion": "Inafecto - Retiro por muestras médicas"},
    {"id": 34, "descripcion": "Inafecto - Retiro por convenio colectivo"},
    {"id": 35, "descripcion": "Inafecto - Retiro por premio"},
    {"id": 36, "descripcion": "Inafecto - Retiro por publicidad"},
    {"id": 40, "descripcion": "Exportación de bienes o servicios"}])json");
  return list;
}

// SUNAT catalogue 51; the id is the code read as a number.
const Json& operationTypes() {
  static const Json list = Json::parse(R"json([
    {"id": 101, "codigo": "0101", "descripcion": "Venta interna"},
    {"id": 200, "codigo": "0200", "descripcion": "Exportación de bienes"},
    {"id": 1001, "codigo": "1001", "descripcion": "Operación sujeta a detracción"},
    {"id": 2001, "codigo": "2001", "descripcion": "Operación sujeta a percepción"}])json");
  return list;
}

// SUNAT catalogue 16.
const Json& priceTypes() {
  static const Json list = Json::parse(R"json([
    {"id": 1, "codigo": "01", "descripcion": "Precio unitario (incluye el IGV)"},
    {"id": 2, "codigo": "02", "descripcion": "Valor referencial unitario en operaciones no onerosas"}])json");
  return list;
}

template <class... Args>
SQLite::Statement prepare(SQLite::Database& db, const std::string& sql, const Args&... binds) {
  SQLite::Statement query(db, sql);
  // Binding is skipped when a query has no parameters, as for units.
  if constexpr (sizeof...(Args) > 0) SQLite::bind(query, binds...);
  return query;
}

// One member holding every row of one query.
template <class... Args>
void list(JsonStream& out, SQLite::Database& db, std::string_view name, const std::string& sql, const Args&... binds) {
  auto query = prepare(db, sql, binds...);
  // Every row the statement yields is streamed as one array under the name.
  out.key(name).rows(query);
}

// One member holding the query's first row, or null.
template <class... Args>
void object(JsonStream& out, SQLite::Database& db, std::string_view name, const std::string& sql,
            const Args&... binds) {
  auto query = prepare(db, sql, binds...);
  out.key(name).row(query);
}

// The day's and the year's sales of the branch, as the dashboard's offline copy reads them.
void dashboardStats(JsonStream& out, SQLite::Database& db, std::int64_t companyId, std::int64_t branch) {
  // The date is taken in Lima time, so the day and year follow the business's calendar, not the
  // server's.
  auto today = formatDate(todayInLima());
  // The first four characters are taken as the year. That assumes formatDate yields YYYY-MM-DD,
  // which the BETWEEN bounds and the substr(fecha, 6, 2) month also rely on.
  auto year = today.substr(0, 4);
  auto from = year + "-01-01";
  auto to = year + "-12-31";
  std::string inYear = "i.fecha BETWEEN '" + from + "' AND '" + to + "'";  // built from our own clock
  out.key("dashboard_stats").beginObject();
  out.key("fecha").string(today);
  out.key("year").string(year);
  // The binds are company, branch and today's date, in the order salesWith places their
  // placeholders.
  object(out, db, "today",
         "SELECT COUNT(*) AS count, " + std::string(kCentsText) + " AS total FROM (" +
             salesWith("i.id", "i.fecha = ?") + ")",
         companyId, branch, today);
  // The month is read from characters 6-7 of fecha; months without counted sales have no entry.
  list(out, db, "monthly",
       "SELECT CAST(substr(fecha, 6, 2) AS INTEGER) AS mes, " + std::string(kCentsText) +
           " AS total, COUNT(*) AS count FROM (" + salesWith("i.fecha", inYear) + ") GROUP BY mes ORDER BY mes",
       companyId, branch);
  // One entry per letter among B, F and N that had sales this year.
  list(out, db, "by_tipo",
       "SELECT tipocomprobante AS name, " + std::string(kCentsText) + " AS total, COUNT(*) AS count FROM (" +
           salesWith("i.tipocomprobante", inYear) + ") GROUP BY tipocomprobante ORDER BY tipocomprobante",
       companyId, branch);
  // The walk-in customer is everybody; the ranking is of customers who can be told apart.
  list(out, db, "top_clients",
       "SELECT MAX(name) AS name, " + std::string(kCentsText) + " AS total FROM (" +
           salesWith("i.cid, COALESCE(NULLIF(i.customer_name, ''), c.name, '') AS name",
                     inYear + " AND COALESCE(c.def, 0) = 0") +
           ") GROUP BY cid ORDER BY SUM(cents) DESC, cid LIMIT 5",
       companyId, branch);
  auto total =
      prepare(db, "SELECT " + std::string(kCentsText) + " FROM (" + salesWith("i.id", inYear) + ")", companyId, branch);
  // An aggregate with no GROUP BY always gives one row, so the single step always has a value to
  // read.
  total.executeStep();
  out.key("total_year").string(total.getColumn(0).getString());
  out.endObject();
}

// GET /sync
Reply fullSync(Call& call) {
  // A caller without a company is refused before any storage is opened.
  if (auto refused = company::requireCompany(call)) return *refused;
  auto branch = branchOf(call);
  if (!branch) return branch.error();
  const auto& user = call.user();
  const auto companyId = user.companyId;
  // This is worked out before the read so that the credentials query only binds a 0 or 1.
  const bool seesSolUser = user.may(kSettings) || user.may(kMyCompany);

  return call.storage.read([&](SQLite::Database& db) -> Reply {
    // A branch outside the caller's company gets 404 before anything is written to the stream.
    if (!company::branchOfCompany(db, companyId, *branch)) return fail(404, company::kBranchNotFound);
    JsonStream out;
    // The envelope is written by hand because the answer is streamed; "data" closes at the first
    // endObject below and the envelope at the second.
    out.beginObject();
    out.key("code").integer(200);
    out.key("status").string("Success");
    out.key("message").string("OK");
    out.key("data").beginObject();

    // The main branch comes first, then the others by id.
    list(out, db, "locations",
         "SELECT id, name, address, phone, email FROM locations WHERE idempresa = ? ORDER BY is_main DESC, id",
         companyId);
    // Warehouses of every branch are sent, each with its branch id as loc.
    list(out, db, "warehouses", "SELECT id, title, loc_id AS loc FROM warehouses WHERE idempresa = ? ORDER BY id",
         companyId);
    list(out, db, "categories", "SELECT id, title, extra FROM categories WHERE idempresa = ? ORDER BY id", companyId);
    // What the device can sell offline with: the branch's active boleta, factura and note series.
    list(out, db, "series",
         "SELECT id, serie, " + letterOf("idtipocomprobante") +
             " AS idtipocomprobante FROM series WHERE idempresa = ? AND loc_id = ? AND active = 1"
             " AND idtipocomprobante IN ('B', 'F', 'N', '01', '03', '00') ORDER BY 3, serie",
         companyId, *branch);
    // Barcode and brand too: the till's scanner and search work on them offline.
    list(out, db, "products",
         "SELECT p.pid, p.product_name, p.product_code, p.product_price, p.product_currency, p.fproduct_price,"
         " p.product_tax AS taxrate,"
         " CASE WHEN p.tipo = 'P' THEN printf('%.3f', COALESCE(st.milli, 0) / 1000.0) ELSE '0.000' END AS qty,"
         " p.unit, p.pcat, p.idtipoafectacion, p.tipo, p.unit AS unit_code, p.barcode, p.marca"
         " FROM products p LEFT JOIN (" +
             std::string(kBranchStock) +
             ") st ON st.pid = p.pid"
             " WHERE p.idempresa = ? AND p.active = 1 ORDER BY p.pid",
         companyId, *branch, companyId);
    list(out, db, "customers",
         "SELECT id, name, numdoc, tipodoc AS iddoc, address, email FROM customers WHERE idempresa = ? ORDER BY id",
         companyId);
    // The company as this branch presents it: the branch's own contact data where it has them.
    object(out, db, "company",
           "SELECT c.id, c.razon_social AS cname, c.ruc, COALESCE(NULLIF(l.email, ''), c.email) AS email, l.website,"
           " COALESCE(NULLIF(l.phone, ''), c.telefono) AS phone, l.phone_secondary, l.business_description,"
           " COALESCE(NULLIF(l.address, ''), c.direccion) AS address, l.city, l.region, l.country,"
           " COALESCE(NULLIF(l.ubigeo, ''), c.ubigeo) AS ubigeo, c.logo, COALESCE(t.taxid, '18') AS taxid,"
           " COALESCE(t.modo_igv, '10') AS modo_igv, COALESCE(t.precio_igv, 'inclusive') AS precio_igv,"
           " COALESCE(NULLIF(t.codigosunat, ''), '0101') AS codigosunat, COALESCE(t.modo, 0) AS modo"
           " FROM companies c JOIN locations l ON l.id = ? AND l.idempresa = c.id"
           " LEFT JOIN company_tax_defaults t ON t.idempresa = c.id WHERE c.id = ?",
           *branch, companyId);
    // Passwords stay on the service: the device signs nothing itself.
    object(out, db, "credentials_sunat",
           "SELECT l.id, CASE WHEN ? THEN COALESCE(k.usuariosol, '') ELSE '' END AS usuariosol, '' AS clavesol,"
           " COALESCE(k.certificate_name, '') AS certificado, COALESCE(k.certificate_expires, '') AS vencimiento"
           " FROM locations l LEFT JOIN location_credentials k ON k.loc_id = l.id WHERE l.id = ?",
           seesSolUser ? 1 : 0, *branch);
    list(out, db, "accounts", "SELECT id, holder, acn, lastbal FROM accounts WHERE idempresa = ? ORDER BY id",
         companyId);
    // Units have no company column; every company shares them.
    list(out, db, "units", "SELECT id, code, name FROM units ORDER BY id");
    out.key("currencies").value(currencies());
    out.key("doc_types").value(documentTypes());
    out.key("tax_types").value(taxTypes());
    out.key("operation_types").value(operationTypes());
    out.key("price_types").value(priceTypes());

    // tid is the correlativo as a number: the device numbers its offline sales after it.
    const std::string recent = "SELECT id FROM invoices WHERE idempresa = ? AND loc_id = ? ORDER BY id DESC LIMIT " +
                               std::to_string(kRecentDocuments);
    // For example, serie F001 with correlativo 42 reads "F001-00000042". The only binds are the
    // two in the recent subquery.
    list(out, db, "recent_invoices",
         "SELECT i.id, i.serie || '-' || printf('%08d', i.correlativo) AS numf,"
         " COALESCE(NULLIF(i.issued_at, ''), i.fecha) AS invoicedate,"
         " COALESCE(NULLIF(i.customer_name, ''), c.name, '') AS name,"
         " COALESCE(NULLIF(i.customer_doc, ''), c.numdoc, '') AS numdoc, i.total, i.status,"
         " i.sunat_estado AS status_sunat, " +
             letterOf("i.tipocomprobante") +
             " AS tipocomprobante, i.serie, i.correlativo AS tid, i.sunat_mensaje AS respuesta"
             " FROM invoices i LEFT JOIN customers c ON c.id = i.cid WHERE i.id IN (" +
             recent + ") ORDER BY i.id DESC",
         companyId, *branch);
    // The items are of the same recent invoices, so the binds feed the embedded subquery;
    // invoice_items has no company filter of its own.
    list(out, db, "invoice_items",
         "SELECT id, invoice_id AS tid, product, qty, price, subtotal, unit FROM invoice_items"
         " WHERE invoice_id IN (" +
             recent + ") ORDER BY invoice_id DESC, id",
         companyId, *branch);
    // When either quote table is missing, recent_quotes and quote_items are left out of the answer
    // rather than sent empty.
    if (db.tableExists("quotes") && db.tableExists("quote_items")) {
      const std::string quotes = "SELECT id FROM quotes WHERE idempresa = ? AND loc_id = ? ORDER BY id DESC LIMIT " +
                                 std::to_string(kRecentDocuments);
      list(out, db, "recent_quotes",
           "SELECT id, tid, invoicedate, customer_name AS name, customer_doc AS numdoc, total, status, notes"
           " FROM quotes WHERE id IN (" +
               quotes + ") ORDER BY id DESC",
           companyId, *branch);
      list(out, db, "quote_items",
           "SELECT id, quote_id AS tid, product_name AS product, qty, price, subtotal, unit FROM quote_items"
           " WHERE quote_id IN (" +
               quotes + ") ORDER BY quote_id DESC, id",
           companyId, *branch);
    }

    // dashboard_stats is the last member of data before the cash session.
    dashboardStats(out, db, companyId, *branch);
    // The cash session that takes this employee's money here (the manager's in a shared cash).
    auto session = user.employeeId > 0 ? cash::openSessionFor(db, companyId, *branch, user.employeeId)
                                       : std::optional<std::int64_t>();
    // With no employee or no open session, id 0 is bound, which yields null unless a session row
    // has id 0.
    object(out, db, "active_register",
           "SELECT s.id, s.loc_id AS loc, s.uid, e.name AS employee_name, s.o_date, s.inicash, s.inicard, s.inibank,"
           " s.inicheque, s.cash, s.card, s.bank, s.cheque, s.yape, s.plin, s.r_change, s.active"
           " FROM cash_sessions s LEFT JOIN employees e ON e.id = s.uid WHERE s.id = ?",
           session.value_or(0));

    out.endObject();
    out.endObject();
    // The streamed text is sent as the body as it is, with the JSON content type.
    return raw(200, out.take(), kJsonType);
  });
}

}  // namespace

void registerSyncOperations(Registry& registry) {
  // Only signed-in callers reach fullSync; the company and branch checks happen inside it.
  registry.get("/sync", Access::signedIn(), fullSync);
}

}  // namespace qm::sandbox
