/*
 * Grows the demo company by generated products and customers, only as far as the options ask
 * beyond what earlier runs made. seedAtScale clamps the requested counts and reads the counts
 * already made from sandbox_settings. It then calls addProducts or addCustomers for the missing
 * range and stores the new totals. Products come from the bulk catalogue by index. They are
 * inserted with the search trigger dropped, indexed in one statement, and given opening stock
 * through stock_movements first and product_stock second. Customers get deterministic names,
 * addresses and DNIs built from their index n.
 */
#include "sandbox/seed_scale.hpp"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/VariadicBind.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <string_view>

#include "sandbox/catalog/bulk_catalog.hpp"
#include "sandbox/seed.hpp"

namespace qm::sandbox {

namespace {

// Keys in sandbox_settings holding how many products and customers have been generated so far.
constexpr const char* kProductsDone = "seed_extra_products";
constexpr const char* kCustomersDone = "seed_extra_customers";
// Upper bound on both requested counts. Larger requests are clamped to it.
constexpr std::int64_t kMostGenerated = 1'000'000;
// The catalog's trigger that adds a new product to its search index.
constexpr const char* kSearchTrigger = "products_search_insert";

constexpr std::array<std::string_view, 24> kGivenNames = {
    "María",  "José",  "Juan",   "Rosa",   "Luis",     "Carmen",   "Carlos", "Ana",
    "Jorge",  "Lucía", "Miguel", "Elena",  "Pedro",    "Julia",    "César",  "Patricia",
    "Víctor", "Sofía", "Raúl",   "Gloria", "Fernando", "Milagros", "Walter", "Yolanda"};
constexpr std::array<std::string_view, 30> kSurnames = {
    "Quispe",     "Flores",   "Sánchez",  "Rodríguez", "García",  "Rojas",    "Huamán", "Mamani",
    "Chávez",     "Vásquez",  "Ramírez",  "Torres",    "Mendoza", "Castillo", "Díaz",   "Condori",
    "Gutiérrez",  "Espinoza", "Cárdenas", "Salazar",   "Paredes", "Ccori",    "Apaza",  "Ticona",
    "Villanueva", "Cruz",     "Romero",   "Morales",   "Ríos",    "Aguilar"};
constexpr std::array<std::string_view, 12> kStreets = {
    "Av. Arequipa", "Jr. Huallaga",      "Av. Túpac Amaru",  "Calle Los Olivos", "Av. Grau",     "Jr. Junín",
    "Av. Brasil",   "Av. Universitaria", "Calle Las Flores", "Jr. Cusco",        "Av. Próceres", "Calle San Martín"};
constexpr std::array<std::string_view, 10> kDistricts = {
    "Cercado de Lima",      "Los Olivos",        "Comas", "San Juan de Lurigancho", "Ate", "Surquillo", "La Victoria",
    "San Martín de Porres", "Villa El Salvador", "Breña"};

template <std::size_t N>
std::string_view pick(const std::array<std::string_view, N>& list, std::int64_t index) {
  return list[static_cast<std::size_t>(index) % N];
}

// A missing row means nothing has been generated yet, and 0 is returned. The value is stored as
// text and cast back to an integer here.
std::int64_t generatedSoFar(SQLite::Database& db, const char* name) {
  SQLite::Statement query(db, "SELECT CAST(value AS INTEGER) FROM sandbox_settings WHERE name = ?");
  query.bind(1, name);
  return query.executeStep() ? query.getColumn(0).getInt64() : 0;
}

void remember(SQLite::Database& db, const char* name, std::int64_t count) {
  // The upsert overwrites an earlier count for the same name instead of failing on the duplicate
  // key.
  SQLite::Statement upsert(db,
                           "INSERT INTO sandbox_settings(name, value) VALUES(?, ?)"
                           " ON CONFLICT(name) DO UPDATE SET value = excluded.value");
  SQLite::bind(upsert, std::string(name), std::to_string(count));
  upsert.exec();
}

// The demo category a generated product goes in, by the kind its name starts with.
std::string_view categoryOf(const catalog::BulkProduct& product) {
  // Services are checked first, so a service never falls under a product rule.
  if (product.service) return "Servicios";
  struct Rule {
    std::string_view kind;
    std::string_view category;
  };
  // Rules are tried in order and the first prefix that matches wins. "Té " keeps its trailing
  // space, so it only matches a name whose first word is exactly "Té". A name matching no rule
  // goes to "Abarrotes".
  static constexpr std::array<Rule, 13> kRules{{
      {"Gaseosa", "Bebidas"},
      {"Agua", "Bebidas"},
      {"Néctar", "Bebidas"},
      {"Té ", "Bebidas"},
      {"Cerveza", "Licores"},
      {"Pisco", "Licores"},
      {"Vino", "Licores"},
      {"Pañal", "Limpieza y cuidado personal"},
      {"Jabón", "Limpieza y cuidado personal"},
      {"Detergente", "Limpieza y cuidado personal"},
      {"Papel Higiénico", "Limpieza y cuidado personal"},
      {"Champú", "Limpieza y cuidado personal"},
      {"Lejía", "Limpieza y cuidado personal"},
  }};
  for (const auto& rule : kRules)
    if (product.name.starts_with(rule.kind)) return rule.category;
  return "Abarrotes";
}

// Bulk catalogue products `from` to `to`; the goods get opening stock in every warehouse of the
// company, through the ledger as any stock does (the movement first, then the stock it leaves).
void addProducts(SQLite::Database& db, std::int64_t companyId, std::int64_t from, std::int64_t to) {
  // The std::less<> comparator allows find with the string_view that categoryOf returns. MIN(id)
  // keeps the lowest id when a company has two categories with the same title.
  std::map<std::string, std::int64_t, std::less<>> categories;
  SQLite::Statement titles(db, "SELECT title, MIN(id) FROM categories WHERE idempresa = ? GROUP BY title");
  titles.bind(1, companyId);
  while (titles.executeStep()) categories.emplace(titles.getColumn(0).getString(), titles.getColumn(1).getInt64());

  // Every pid at or above this value is taken as new in this batch. For example, with the seed's
  // nine products this is 10, and the index and stock queries below select only pid >= 10.
  auto firstPid = db.execAndGet("SELECT COALESCE(MAX(pid), 0) + 1 FROM products").getInt64();
  // The search index takes the batch in one statement: its trigger, row by row, costs ten times
  // more. The trigger is put back as it was, inside the same transaction.
  std::string searchTrigger;
  {
    // The trigger's full CREATE statement is saved so that it can be run again unchanged after the
    // batch.
    SQLite::Statement trigger(db, "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?");
    trigger.bind(1, kSearchTrigger);
    if (trigger.executeStep()) searchTrigger = trigger.getColumn(0).getString();
  }
  // If no such trigger exists, nothing is dropped and the batch indexing below is skipped as well.
  if (!searchTrigger.empty()) db.exec(std::string("DROP TRIGGER ") + kSearchTrigger);
  // A code or barcode someone already gave a product of their own keeps theirs; that one is skipped.
  SQLite::Statement insert(db,
                           "INSERT OR IGNORE INTO products(idempresa, tipo, product_name, marca, pcat, product_code,"
                           " barcode, unit, fproduct_price, product_price, preciomin, idtipoafectacion, product_tax,"
                           " codigosunat, idtipoexistencia, alert) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '10', '18',"
                           " '01010101', ?, '5')");
  // Both ends are inclusive: from = 3001 and to = 3500 insert 500 catalogue entries.
  for (auto index = from; index <= to; ++index) {
    auto product = catalog::bulkProduct(index);
    // reset clears the previous step so that the same prepared statement can run once per row.
    insert.reset();
    insert.bind(1, companyId);
    insert.bind(2, product.service ? "S" : "P");
    insert.bind(3, product.name);
    insert.bind(4, product.brand);
    // A category title the company lacks leaves pcat NULL instead of failing the insert. The seed
    // defines no "Licores" category, so those products get no category.
    if (auto category = categories.find(categoryOf(product)); category != categories.end())
      insert.bind(5, category->second);
    else
      insert.bind(5);
    insert.bind(6, product.code);
    insert.bind(7, product.barcode);
    insert.bind(8, product.service ? "ZZ" : "NIU");
    insert.bind(9, product.cost);
    insert.bind(10, product.price);
    // The price is bound both as the selling price and as the minimum price.
    insert.bind(11, product.price);
    insert.bind(12, product.service ? "00" : "01");
    insert.exec();
  }
  if (!searchTrigger.empty()) {
    // One INSERT…SELECT indexes the whole batch in pid order. Only after this is the trigger
    // recreated, so later products are indexed row by row again.
    SQLite::Statement index(db,
                            "INSERT INTO product_search(rowid, search_key) SELECT pid, search_key FROM products"
                            " WHERE pid >= ? ORDER BY pid");
    index.bind(1, firstPid);
    index.exec();
    db.exec(searchTrigger);
  }

  // The opening quantity depends only on the pid and the warehouse id, and ranges from 1 to 120,
  // so it is never zero. For example, pid 10 in warehouse 1 gives 370 + 11 = 381; 381 % 120 = 21;
  // plus 1 gives '22.000'.
  const std::string opening = "printf('%d.000', 1 + (p.pid * 37 + w.id * 11) % 120)";
  // Joining on the company's warehouses gives each new good one row per warehouse. The tipo = 'P'
  // filter leaves services without stock.
  const std::string newGoods =
      " FROM products p JOIN warehouses w ON w.idempresa = p.idempresa"
      " WHERE p.idempresa = ? AND p.pid >= ? AND p.tipo = 'P' ORDER BY p.pid, w.id";
  // Quantity and balance are the same expression because this is the first movement for the pid.
  // The product_stock row below uses that expression too, so it equals the movement's balance.
  SQLite::Statement movements(
      db,
      "INSERT INTO stock_movements(idempresa, loc_id, warehouse_id, pid, tipo, qty, balance, unit_cost, reason,"
      " created_at) SELECT p.idempresa, w.loc_id, w.id, p.pid, 'INICIAL', " +
          opening + ", " + opening + ", p.fproduct_price, 'STOCK INICIAL', '2025-01-01T13:00:00Z'" + newGoods);
  SQLite::bind(movements, companyId, firstPid);
  // The movements are written before product_stock, the ledger order described above the function.
  movements.exec();
  SQLite::Statement stock(
      db, "INSERT INTO product_stock(pid, warehouse_id, qty) SELECT p.pid, w.id, " + opening + newGoods);
  SQLite::bind(stock, companyId, firstPid);
  stock.exec();
}

// Customers `from` to `to`, each with a DNI, registered at the company's main branch.
void addCustomers(SQLite::Database& db, std::int64_t companyId, std::int64_t from, std::int64_t to) {
  // Picks the branch flagged as main, otherwise the lowest id. If the company has no branch, 0 is
  // used and NULLIF stores loc_id as NULL.
  SQLite::Statement main(db, "SELECT id FROM locations WHERE idempresa = ? ORDER BY is_main DESC, id LIMIT 1");
  main.bind(1, companyId);
  std::int64_t branch = main.executeStep() ? main.getColumn(0).getInt64() : 0;
  SQLite::Statement insert(db,
                           "INSERT OR IGNORE INTO customers(idempresa, name, tipodoc, numdoc, address, city, region,"
                           " phone, email, loc_id) VALUES(?, ?, '1', ?, ?, ?, 'Lima', ?, ?, NULLIF(?, 0))");
  for (auto n = from; n <= to; ++n) {
    // The district index mixes n with n / 10, so neighbouring customers differ. For n = 1 the
    // index is 3.
    auto district = pick(kDistricts, n * 3 + n / 10);
    insert.reset();
    insert.bind(1, companyId);
    // The surnames use n / 24 + n * 7 and n / 720 + n * 13, so the name combination changes with
    // n. For n = 1 the indices are 1, 7 and 13.
    insert.bind(2, fmt::format("{} {} {}", pick(kGivenNames, n), pick(kSurnames, n / 24 + n * 7),
                               pick(kSurnames, n / 720 + n * 13)));
    insert.bind(3, generatedDni(n));
    // The street number is 100 + (n * 37) % 2900, which falls between 100 and 2999. For n = 1 it
    // is 137.
    insert.bind(4, fmt::format("{} {}, {}", pick(kStreets, n), 100 + (n * 37) % 2900, district));
    insert.bind(5, std::string(district));
    // The phone is '9' followed by eight digits. For n = 1, 104729 % 10^8 gives "900104729".
    insert.bind(6, fmt::format("9{:08}", (n * 104'729) % 100'000'000));
    // Only every third customer gets an email; the others get an empty string.
    insert.bind(7, n % 3 == 0 ? fmt::format("cliente{}@correo.test", n) : std::string());
    insert.bind(8, branch);
    insert.exec();
  }
}

}  // namespace

// The value lies between 60,000,000 and 69,999,999, so it always has eight digits. For n = 1 it is
// "60007919".
std::string generatedDni(std::int64_t n) {
  // 7919 is prime, so n -> n * 7919 mod 10^7 never repeats below 10^7; the demo's DNIs start with 4 or 7.
  return fmt::format("{:08}", 60'000'000 + (n * 7'919) % 10'000'000);
}

ScaledSeed seedAtScale(SQLite::Database& db, const SandboxOptions& options) {
  ScaledSeed added;
  // Negative requests become 0, and requests above the limit become 1,000,000.
  auto products = std::clamp<std::int64_t>(options.seedExtraProducts, 0, kMostGenerated);
  auto customers = std::clamp<std::int64_t>(options.seedExtraCustomers, 0, kMostGenerated);
  if (products == 0 && customers == 0) return added;
  SQLite::Statement demoCompany(db, "SELECT 1 FROM companies WHERE id = ?");
  demoCompany.bind(1, demo::kCompanyId);
  // Without company 1, nothing is generated and both counts stay 0.
  if (!demoCompany.executeStep()) return added;

  // Only growth is acted on. If done = 3000 and products = 3500, entries 3001 to 3500 are added
  // and added.products is 500. A request of 100 adds nothing and deletes nothing.
  if (auto done = generatedSoFar(db, kProductsDone); products > done) {
    addProducts(db, demo::kCompanyId, done + 1, products);
    // The total is stored after the rows, in the caller's transaction, so the stored count and the
    // rows are committed or rolled back together.
    remember(db, kProductsDone, products);
    added.products = products - done;
  }
  if (auto done = generatedSoFar(db, kCustomersDone); customers > done) {
    addCustomers(db, demo::kCompanyId, done + 1, customers);
    remember(db, kCustomersDone, customers);
    added.customers = customers - done;
  }
  return added;
}

}  // namespace qm::sandbox
