#include "sandbox/company/branch_operations.hpp"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>

#include "client/shared/json_fields.hpp"
#include "client/shared/money.hpp"
#include "client/shared/text.hpp"
#include "sandbox/company/company_scope.hpp"
#include "sandbox/core/sessions.hpp"
#include "sandbox/session/credentials.hpp"

namespace qm::sandbox {

namespace {

using company::exec;
using Json = nlohmann::json;

constexpr std::string_view kMainCode = "0000";

// ---------------------------------------------------------------------------------------------
// Series

// Document types a branch numbers, and the first letter SUNAT expects of their series.
struct SeriesRule {
  std::string_view type;
  std::string_view firstLetters;  // empty: any
  const char* refusal;
};
constexpr SeriesRule kSeriesRules[] = {
    {"F", "F", "Una serie de factura empieza con F (F001)"},
    {"B", "B", "Una serie de boleta empieza con B (B001)"},
    {"C", "FB", "Una serie de nota de crédito empieza con F o B (FC01, BC01)"},
    {"D", "FB", "Una serie de nota de débito empieza con F o B (FD01, BD01)"},
    {"T", "T", "Una serie de guía de remisión empieza con T (T001)"},
    {"N", "", nullptr},
    {"Q", "", nullptr},
};

std::string upperAscii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

// Nothing when the pair is acceptable, else the refusal.
std::optional<Reply> checkSeries(const std::string& type, const std::string& serie) {
  const auto* rule = std::find_if(std::begin(kSeriesRules), std::end(kSeriesRules),
                                  [&](const SeriesRule& r) { return r.type == type; });
  if (rule == std::end(kSeriesRules)) return fail(422, "Tipo de comprobante inválido");
  bool shape = serie.size() == 4 && std::all_of(serie.begin(), serie.end(), [](char c) {
                 return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
               });
  if (!shape) return fail(422, "La serie debe tener 4 caracteres alfanuméricos");
  if (!rule->firstLetters.empty() && rule->firstLetters.find(serie[0]) == std::string_view::npos)
    return fail(422, rule->refusal);
  return std::nullopt;
}

Json seriesRow(SQLite::Database& db, std::int64_t id) {
  return selectOne(db,
                   "SELECT id, idtipocomprobante, serie, active AS estado, correlativo, loc_id AS loc FROM series"
                   " WHERE id = ?",
                   id);
}

// Series numbers are the company's (one RUC), not the branch's: F001 exists once per company.
std::optional<Reply> refuseTaken(SQLite::Database& db, std::int64_t companyId, const std::string& serie,
                                 std::int64_t exceptId) {
  SQLite::Statement taken(db, "SELECT 1 FROM series WHERE idempresa = ? AND serie = ? AND id <> ?");
  SQLite::bind(taken, companyId, serie, exceptId);
  if (taken.executeStep()) return fail(409, "La serie " + serie + " ya existe");
  return std::nullopt;
}

Reply listSeries(Call& call) {
  if (auto refused = company::requireCompany(call)) return *refused;
  return call.storage.read([&](SQLite::Database& db) -> Reply {
    auto branch = company::branchOf(call, db);
    if (!branch) return branch.error();
    return ok(selectAll(db,
                        "SELECT id, idtipocomprobante, serie, active AS estado, correlativo, loc_id AS loc"
                        " FROM series WHERE idempresa = ? AND loc_id = ? ORDER BY idtipocomprobante, serie",
                        call.user().companyId, *branch));
  });
}

// POST /serie: the branch's active series (`id`), of one document type when `documentType` is
// sent — what the sale screen offers.
Reply saleSeries(Call& call) {
  if (auto refused = company::requireCompany(call)) return *refused;
  auto type = upperAscii(company::sentText(call, "documentType").value_or(""));
  return call.storage.read([&](SQLite::Database& db) -> Reply {
    auto branch = company::branchOf(call, db, "id");
    if (!branch) return branch.error();
    if (!mayUseBranch(db, call.user(), *branch)) return fail(403, kBranchRefused);
    std::string sql =
        "SELECT id, serie, idtipocomprobante, loc_id AS loc FROM series"
        " WHERE idempresa = ? AND loc_id = ? AND active = 1";
    if (type.empty())
      return ok(selectAll(db, sql + " ORDER BY idtipocomprobante, serie", call.user().companyId, *branch));
    return ok(selectAll(db, sql + " AND idtipocomprobante = ? ORDER BY serie", call.user().companyId, *branch, type));
  });
}

// POST /correlativo: the next number of a series of the branch (8 digits) and the date of its
// last document, after the series' own counter and every document issued in it.
Reply nextNumber(Call& call) {
  if (auto refused = company::requireCompany(call)) return *refused;
  auto id = call.integer("idserie");
  if (!id) return fail(422, "Serie inválida");
  auto companyId = call.user().companyId;
  return call.storage.read([&](SQLite::Database& db) -> Reply {
    auto branch = company::branchOf(call, db, "id");
    if (!branch) return branch.error();
    if (!mayUseBranch(db, call.user(), *branch)) return fail(403, kBranchRefused);
    auto series = selectOne(db,
                            "SELECT serie, idtipocomprobante, correlativo FROM series"
                            " WHERE id = ? AND idempresa = ? AND loc_id = ?",
                            *id, companyId, *branch);
    if (series.is_null()) return fail(404, "Serie no encontrada");
    auto last = selectOne(db,
                          "SELECT MAX(correlativo) AS n, MAX(fecha) AS fecha FROM invoices"
                          " WHERE idempresa = ? AND serie = ? AND tipocomprobante = ?",
                          companyId, textOf(series, "serie"), textOf(series, "idtipocomprobante"));
    auto counter = series.value("correlativo", std::int64_t{0});
    auto issued = last["n"].is_number() ? last["n"].get<std::int64_t>() : std::int64_t{0};
    auto next = std::max(counter, issued) + 1;
    auto number = std::to_string(next);
    if (number.size() < 8) number.insert(0, 8 - number.size(), '0');
    return ok(Json{{"correlativo", number}, {"last_date", last["fecha"].is_string() ? last["fecha"] : Json("")}});
  });
}

Reply createSeries(Call& call) {
  if (auto refused = company::requireCompany(call)) return *refused;
  auto type = upperAscii(company::sentText(call, "idtipocomprobante").value_or(""));
  auto serie = upperAscii(company::sentText(call, "serie").value_or(""));
  if (auto refused = checkSeries(type, serie)) return *refused;
  auto companyId = call.user().companyId;
  return company::configWrite(call, [&](SQLite::Database& db) -> Reply {
    auto branch = company::branchOf(call, db);
    if (!branch) return branch.error();
    if (auto taken = refuseTaken(db, companyId, serie, 0)) return *taken;
    exec(db, "INSERT INTO series(idempresa, loc_id, idtipocomprobante, serie) VALUES(?, ?, ?, ?)", companyId, *branch,
         type, serie);
    return ok(seriesRow(db, db.getLastInsertRowid()), "Serie creada con éxito");
  });
}

Reply updateSeries(Call& call) {
  if (auto refused = company::requireCompany(call)) return *refused;
  auto id = call.integer("id");
  if (!id) return fail(422, "Falta la serie");
  auto sentType = company::sentText(call, "idtipocomprobante");
  auto sentSerie = company::sentText(call, "serie");
  auto sentState = company::sentText(call, "estado");
  std::optional<int> state;
  if (sentState) {
    state = company::flagOf(*sentState);
    if (!state) return fail(422, "Estado de serie inválido");
  }
  bool edit = sentType || sentSerie;
  if (!edit && !state) return fail(422, "Nada que actualizar");
  auto companyId = call.user().companyId;

  return company::configWrite(call, [&](SQLite::Database& db) -> Reply {
    auto row = selectOne(db, "SELECT * FROM series WHERE id = ? AND idempresa = ?", *id, companyId);
    if (row.is_null()) return fail(404, "Serie no encontrada");
    if (edit) {
      auto type = sentType ? upperAscii(*sentType) : textOf(row, "idtipocomprobante");
      auto serie = sentSerie ? upperAscii(*sentSerie) : textOf(row, "serie");
      if (auto refused = checkSeries(type, serie)) return *refused;
      // Numbers already given stay tied to their series and type.
      bool renamed = type != textOf(row, "idtipocomprobante") || serie != textOf(row, "serie");
      if (renamed && row["correlativo"].get<std::int64_t>() > 0)
        return fail(409, "La serie " + textOf(row, "serie") + " ya tiene comprobantes emitidos; no se puede cambiar");
      if (auto taken = refuseTaken(db, companyId, serie, *id)) return *taken;
      auto branch = row["loc_id"].get<std::int64_t>();
      if (company::sentText(call, "loc").value_or("") != "") {
        auto moved = company::branchOf(call, db);
        if (!moved) return moved.error();
        branch = *moved;
      }
      exec(db, "UPDATE series SET idtipocomprobante = ?, serie = ?, loc_id = ? WHERE id = ?", type, serie, branch, *id);
    }
    if (state) exec(db, "UPDATE series SET active = ? WHERE id = ?", *state, *id);
    const char* message = edit ? "Serie actualizada con éxito" : *state == 1 ? "Serie activada" : "Serie desactivada";
    return ok(seriesRow(db, *id), message);
  });
}

Reply deleteSeries(Call& call) {
  if (auto refused = company::requireCompany(call)) return *refused;
  auto id = call.integer("id");
  if (!id) return fail(422, "Falta la serie");
  auto companyId = call.user().companyId;
  return company::configWrite(call, [&](SQLite::Database& db) -> Reply {
    auto row = selectOne(db, "SELECT serie, correlativo FROM series WHERE id = ? AND idempresa = ?", *id, companyId);
    if (row.is_null()) return fail(404, "Serie no encontrada");
    if (row["correlativo"].get<std::int64_t>() > 0)
      return fail(409, "La serie " + textOf(row, "serie") +
                           " ya tiene comprobantes emitidos; desactívala en lugar de eliminarla");
    exec(db, "DELETE FROM series WHERE id = ?", *id);
    return ok(nullptr, "Serie eliminada");
  });
}

// ---------------------------------------------------------------------------------------------
// Branches

// As the branches screen, the sale screen and the guides read a branch. The business name and RUC
// are always the company's: a branch is an establishment of the same taxpayer.
constexpr const char* kBranchSelect =
    "SELECT l.id, l.idempresa, c.razon_social AS cname, l.name AS ncomercial, l.name, c.ruc, l.codlocal, l.taxid,"
    " l.address, l.city, l.region, l.country, l.phone, l.email, l.ubigeo, l.cash_mode, l.cash_master, l.is_main,"
    " l.currency, c.razon_social AS empresa_nombre, c.ruc AS empresa_ruc,"
    " COALESCE(u.username, e.name, '') AS cash_master_username"
    " FROM locations l JOIN companies c ON c.id = l.idempresa"
    " LEFT JOIN employees e ON e.id = l.cash_master LEFT JOIN users u ON u.id = e.user_id";

Json branchRow(SQLite::Database& db, std::int64_t id) {
  return selectOne(db, std::string(kBranchSelect) + " WHERE l.id = ?", id);
}

// An IGV percentage from 0 to 100 as plain text ("18", "10.5"); nothing when it is not one.
std::optional<std::string> percentText(std::string_view text) {
  std::string t = qm::trimmed(text);
  if (!t.empty() && t.back() == '%') t.pop_back();
  auto value = Decimal::parse(qm::trimmed(t));
  if (!value || *value < Decimal() || *value > Decimal::fromUnits(100)) return std::nullopt;
  auto out = value->toString(2);
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  return out;
}

struct BranchForm {
  std::optional<std::string> ncomercial, codlocal, taxid, address, city, region, country, phone, email, cashMode,
      cashMaster;
};

BranchForm readBranchForm(const Call& call) {
  BranchForm f;
  f.ncomercial = company::sentText(call, "ncomercial");
  if (!f.ncomercial) f.ncomercial = company::sentText(call, "name");
  f.codlocal = company::sentText(call, "codlocal");
  f.taxid = company::sentText(call, "taxid");
  f.address = company::sentText(call, "address");
  f.city = company::sentText(call, "city");
  f.region = company::sentText(call, "region");
  f.country = company::sentText(call, "country");
  f.phone = company::sentText(call, "phone");
  f.email = company::sentText(call, "email");
  f.cashMode = company::sentText(call, "cash_mode");
  f.cashMaster = company::sentText(call, "cash_master");
  return f;
}

// The branch as it will be stored: `current` (null for a new one) with the sent fields over it.
struct BranchValues {
  std::string name, codlocal, taxid, address, city, region, country, phone, email;
  int cashMode = 0;
  std::optional<std::int64_t> cashMaster;
};

std::expected<BranchValues, Reply> branchValues(const Call& call, SQLite::Database& db, const BranchForm& form,
                                                const Json& current) {
  auto companyId = call.user().companyId;
  auto kept = [&](const std::optional<std::string>& sent, const char* key) {
    return sent ? *sent : textOf(current, key);
  };
  BranchValues v;
  v.name = kept(form.ncomercial, "name");
  if (v.name.empty()) return std::unexpected(fail(422, "El nombre del establecimiento es requerido"));
  v.codlocal = upperAscii(kept(form.codlocal, "codlocal"));
  v.address = kept(form.address, "address");
  v.city = kept(form.city, "city");
  v.region = kept(form.region, "region");
  v.country = kept(form.country, "country");
  if (v.country.empty()) v.country = "Peru";
  v.phone = kept(form.phone, "phone");
  v.email = kept(form.email, "email");
  for (auto [value, max, label] : {std::tuple{&v.name, 150, "El nombre del establecimiento"},
                                   std::tuple{&v.address, 500, "La dirección"}, std::tuple{&v.city, 100, "La ciudad"},
                                   std::tuple{&v.region, 100, "La región"}, std::tuple{&v.country, 100, "El país"},
                                   std::tuple{&v.phone, 100, "El teléfono"}, std::tuple{&v.email, 255, "El correo"}})
    if (auto r = company::refuseLonger(*value, static_cast<std::size_t>(max), label))
      return std::unexpected(std::move(*r));
  if (!v.email.empty() && !session::isEmailShape(v.email))
    return std::unexpected(fail(422, "Ingresa un correo electrónico válido"));

  if (form.taxid) {
    auto rate = percentText(*form.taxid);
    if (!rate) return std::unexpected(fail(422, "El IGV debe ser un porcentaje entre 0 y 100"));
    v.taxid = *rate;
  } else if (!current.is_null()) {
    v.taxid = textOf(current, "taxid");
  } else {
    auto rate = selectOne(db, "SELECT taxid FROM company_tax_defaults WHERE idempresa = ?", companyId);
    v.taxid = percentText(textOf(rate, "taxid")).value_or("18");
  }

  auto mode = form.cashMode ? company::flagOf(*form.cashMode)
                            : std::optional<int>(current.is_null() ? 0 : current["cash_mode"].get<int>());
  if (!mode) return std::unexpected(fail(422, "Modo caja compartida inválido"));
  v.cashMode = *mode;
  if (form.cashMaster) {
    if (!form.cashMaster->empty()) {
      auto id = call.integer("cash_master");
      SQLite::Statement employee(db, "SELECT 1 FROM employees WHERE id = ? AND idempresa = ?");
      SQLite::bind(employee, id.value_or(0), companyId);
      if (!id || !employee.executeStep())
        return std::unexpected(fail(422, "El encargado de caja no es un empleado de la empresa"));
      v.cashMaster = *id;
    }
  } else if (!current.is_null() && current["cash_master"].is_number_integer()) {
    v.cashMaster = current["cash_master"].get<std::int64_t>();
  }
  if (v.cashMode == 1 && !v.cashMaster)
    return std::unexpected(fail(422, "Elige el encargado de caja para el modo caja compartida"));
  return v;
}

// A free SUNAT establishment code: one above the highest numeric code in use.
std::string nextCode(SQLite::Database& db, std::int64_t companyId) {
  SQLite::Statement query(db,
                          "SELECT COALESCE(MAX(CAST(codlocal AS INTEGER)), 0) FROM locations"
                          " WHERE idempresa = ? AND codlocal GLOB '[0-9]*' AND codlocal NOT GLOB '*[^0-9]*'");
  SQLite::bind(query, companyId);
  query.executeStep();
  auto next = std::to_string(query.getColumn(0).getInt64() + 1);
  return std::string(next.size() < 4 ? 4 - next.size() : 0, '0') + next;
}

std::optional<Reply> checkCode(SQLite::Database& db, std::int64_t companyId, const std::string& code, bool main,
                               std::int64_t exceptId) {
  bool shape = !code.empty() && code.size() <= 10 && std::all_of(code.begin(), code.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
  if (!shape) return fail(422, "El código SUNAT del establecimiento admite hasta 10 letras o dígitos");
  if (main && code != kMainCode) return fail(422, "La sede principal usa el código SUNAT 0000");
  if (!main && code == kMainCode) return fail(422, "El código SUNAT 0000 es de la sede principal");
  SQLite::Statement taken(db, "SELECT name FROM locations WHERE idempresa = ? AND codlocal = ? AND id <> ?");
  SQLite::bind(taken, companyId, code, exceptId);
  if (taken.executeStep())
    return fail(409, "El código SUNAT " + code + " ya es de la sucursal " + taken.getColumn(0).getString());
  return std::nullopt;
}

void bindBranch(SQLite::Statement& statement, const BranchValues& v, int cashMasterIndex) {
  if (v.cashMaster)
    statement.bind(cashMasterIndex, *v.cashMaster);
  else
    statement.bind(cashMasterIndex);
}

Reply listBranches(Call& call) {
  if (auto refused = company::requireCompany(call)) return *refused;
  auto companyId = call.user().companyId;
  if (auto asked = call.integer("idempresa"); asked && *asked != companyId)
    return fail(403, "No tienes acceso a esta empresa");
  return ok(call.storage.read([&](SQLite::Database& db) {
    return selectAll(db, std::string(kBranchSelect) + " WHERE l.idempresa = ? ORDER BY l.is_main DESC, l.id",
                     companyId);
  }));
}

Reply createBranch(Call& call) {
  if (auto refused = company::requireCompany(call)) return *refused;
  auto form = readBranchForm(call);
  auto companyId = call.user().companyId;
  return company::configWrite(call, [&](SQLite::Database& db) -> Reply {
    auto values = branchValues(call, db, form, nullptr);
    if (!values) return values.error();
    if (values->codlocal.empty()) values->codlocal = nextCode(db, companyId);
    if (auto refused = checkCode(db, companyId, values->codlocal, false, 0)) return *refused;
    auto main = selectOne(db, "SELECT currency FROM locations WHERE idempresa = ? ORDER BY is_main DESC, id LIMIT 1",
                          companyId);
    auto currency = textOf(main, "currency");
    SQLite::Statement insert(db,
                             "INSERT INTO locations(idempresa, name, codlocal, taxid, address, city, region, country,"
                             " phone, email, cash_mode, currency, is_main, cash_master)"
                             " VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?)");
    SQLite::bind(insert, companyId, values->name, values->codlocal, values->taxid, values->address, values->city,
                 values->region, values->country, values->phone, values->email, values->cashMode,
                 currency.empty() ? std::string("S/") : currency);
    bindBranch(insert, *values, 13);
    insert.exec();
    auto id = db.getLastInsertRowid();
    // Stock needs a place from the first day, and whoever opened the branch may work in it.
    exec(db, "INSERT INTO warehouses(idempresa, loc_id, title) VALUES(?, ?, ?)", companyId, id,
         "Almacén " + values->name);
    exec(db, "INSERT OR IGNORE INTO user_locations(user_id, loc_id) VALUES(?, ?)", call.user().userId, id);
    return ok(branchRow(db, id), "Sucursal creada");
  });
}

Reply updateBranch(Call& call) {
  if (auto refused = company::requireCompany(call)) return *refused;
  auto id = call.integer("id");
  if (!id) return fail(422, "Falta la sucursal");
  auto form = readBranchForm(call);
  auto companyId = call.user().companyId;
  return company::configWrite(call, [&](SQLite::Database& db) -> Reply {
    auto current = selectOne(db, "SELECT * FROM locations WHERE id = ? AND idempresa = ?", *id, companyId);
    if (current.is_null()) return fail(404, company::kBranchNotFound);
    auto values = branchValues(call, db, form, current);
    if (!values) return values.error();
    if (auto refused = checkCode(db, companyId, values->codlocal, current["is_main"] == 1, *id)) return *refused;
    SQLite::Statement update(db,
                             "UPDATE locations SET name = ?, codlocal = ?, taxid = ?, address = ?, city = ?,"
                             " region = ?, country = ?, phone = ?, email = ?, cash_mode = ?, cash_master = ?"
                             " WHERE id = ?");
    SQLite::bind(update, values->name, values->codlocal, values->taxid, values->address, values->city, values->region,
                 values->country, values->phone, values->email, values->cashMode);
    bindBranch(update, *values, 11);
    update.bind(12, *id);
    update.exec();
    return ok(branchRow(db, *id), "Sucursal actualizada");
  });
}

Reply deleteBranch(Call& call) {
  if (auto refused = company::requireCompany(call)) return *refused;
  auto id = call.integer("id");
  if (!id) return fail(422, "Falta la sucursal");
  auto companyId = call.user().companyId;
  return company::configWrite(call, [&](SQLite::Database& db) -> Reply {
    auto current =
        selectOne(db, "SELECT is_main, codlocal FROM locations WHERE id = ? AND idempresa = ?", *id, companyId);
    if (current.is_null()) return fail(404, company::kBranchNotFound);
    if (current["is_main"] == 1 || textOf(current, "codlocal") == kMainCode)
      return fail(422, "No se puede eliminar la sede principal");
    if (*id == call.user().branchId) return fail(409, "No puedes eliminar la sede en la que estás trabajando");
    SQLite::Statement issued(db, "SELECT 1 FROM series WHERE loc_id = ? AND correlativo > 0");
    SQLite::bind(issued, *id);
    if (issued.executeStep()) return fail(409, "La sucursal tiene comprobantes emitidos; no se puede eliminar");
    SQLite::Statement stock(db,
                            "SELECT 1 FROM product_stock s JOIN warehouses w ON w.id = s.warehouse_id"
                            " WHERE w.loc_id = ? AND CAST(s.qty AS REAL) <> 0");
    SQLite::bind(stock, *id);
    if (stock.executeStep())
      return fail(409, "La sucursal tiene stock en sus almacenes; transfiérelo antes de eliminarla");
    try {
      exec(db, "DELETE FROM locations WHERE id = ?", *id);
    } catch (const SQLite::Exception& e) {
      // Records of later modules that keep the branch (sales, cash) refuse the delete.
      if ((e.getErrorCode() & 0xFF) != SQLITE_CONSTRAINT) throw;
      return fail(409, "La sucursal tiene registros asociados; no se puede eliminar");
    }
    return ok(nullptr, "Sucursal eliminada");
  });
}

}  // namespace

void registerSeriesOperations(Registry& registry) {
  auto settingsKeys = {6, 53};  // the "Configuración" module or its "Mi Empresa" screen
  // Every seller reads the series (sale screen, synchronisation); only configuration edits them.
  registry.get("/series_crud", Access::signedIn(), listSeries);
  registry.post("/series_crud", Access::permission(settingsKeys), createSeries);
  registry.put("/series_crud", Access::permission(settingsKeys), updateSeries);
  registry.del("/series_crud", Access::permission(settingsKeys), deleteSeries);
  registry.post("/serie", Access::signedIn(), saleSeries);
  registry.post("/correlativo", Access::signedIn(), nextNumber);
}

void registerBranchOperations(Registry& registry) {
  auto branchKeys = {6, 48};  // the "Configuración" module or its "Sucursales / Locaciones" screen
  registry.get("/locations", Access::signedIn(), listBranches);
  registry.post("/locations", Access::permission(branchKeys), createBranch);
  registry.put("/locations", Access::permission(branchKeys), updateBranch);
  registry.del("/locations", Access::permission(branchKeys), deleteBranch);
}

}  // namespace qm::sandbox
