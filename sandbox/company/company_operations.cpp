#include "sandbox/company/company_operations.hpp"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <system_error>

#include "client/shared/documents.hpp"
#include "client/shared/json_fields.hpp"
#include "client/shared/money.hpp"
#include "client/shared/text.hpp"
#include "sandbox/company/branch_operations.hpp"
#include "sandbox/company/company_files.hpp"
#include "sandbox/company/company_scope.hpp"
#include "sandbox/company/sales_plans.hpp"
#include "sandbox/core/secrets.hpp"
#include "sandbox/session/credentials.hpp"

namespace qm::sandbox {

namespace {

using company::exec;
using Json = nlohmann::json;

constexpr std::size_t kMaxLogoBytes = std::size_t{2} << 20;
constexpr const char* kGreIncomplete = "Completa Client ID, Secret, Usuario SOL y Clave SOL para probar";

// ---------------------------------------------------------------------------------------------
// Tax defaults

struct TaxPair {
  std::string affectation;  // "10", "20" or "30"
  std::string rate;         // "18", "10" or "0"
};

// The IGV rate as a number of percent: "18", "18%", and a stored 1.18 all read as 18.
std::optional<Decimal> ratePercent(std::string_view text) {
  std::string t = qm::trimmed(text);
  if (!t.empty() && t.back() == '%') t = qm::trimmed(std::string_view(t).substr(0, t.size() - 1));
  auto value = Decimal::parse(t);
  if (!value) return std::nullopt;
  if (*value > Decimal::fromUnits(1) && *value < Decimal::fromUnits(2))
    return (*value - Decimal::fromUnits(1)) * Decimal::fromUnits(100);
  return value;
}

// Only three affectations are company defaults, and each implies its rate: taxed at 18 % (or 10 %
// for the small restaurants' law), exonerated and unaffected at 0 %. Anything else stored reads as
// taxed when it carries a rate, else exonerated.
TaxPair normalizeTax(std::string_view affectation, std::string_view rate) {
  auto percent = ratePercent(rate).value_or(Decimal());
  TaxPair out;
  out.affectation = affectation == "10" || affectation == "20" || affectation == "30" ? std::string(affectation)
                    : percent > Decimal()                                             ? "10"
                                                                                      : "20";
  if (out.affectation != "10")
    out.rate = "0";
  else
    out.rate = percent == Decimal::fromUnits(10) ? "10" : "18";
  return out;
}

// ---------------------------------------------------------------------------------------------
// Reading the settings

Json companyJson(SQLite::Database& db, std::int64_t companyId) {
  auto system = selectOne(db,
                          "SELECT c.razon_social AS cname, c.razon_social, c.ncomercial, c.ruc, c.email,"
                          " c.telefono AS phone, c.direccion AS address, c.ubigeo, c.logo, c.config_version,"
                          " c.lookup_token <> '' AS has_decolecta_token,"
                          " COALESCE(NULLIF(t.codigosunat, ''), '0101') AS codigosunat,"
                          " COALESCE(t.modo_igv, '10') AS modo_igv, COALESCE(t.taxid, '18') AS taxid,"
                          " COALESCE(t.precio_igv, 'inclusive') AS precio_igv, COALESCE(t.modo, 0) AS modo,"
                          " COALESCE(t.rubro, '') AS rubro"
                          " FROM companies c LEFT JOIN company_tax_defaults t ON t.idempresa = c.id WHERE c.id = ?",
                          companyId);
  if (system.is_null()) return system;
  auto tax = normalizeTax(textOf(system, "modo_igv"), textOf(system, "taxid"));
  system["modo_igv"] = tax.affectation;
  system["taxid"] = tax.rate;
  system["has_decolecta_token"] = system["has_decolecta_token"] == 1;
  system["decolecta_token"] = "";
  if (textOf(system, "ncomercial").empty()) system["ncomercial"] = system["cname"];
  return system;
}

Json locationSettingsJson(SQLite::Database& db, std::int64_t branchId) {
  auto location = selectOne(
      db,
      "SELECT l.id, l.idempresa, l.name,"
      " CASE WHEN c.ncomercial = '' THEN c.razon_social ELSE c.ncomercial END AS ncomercial, l.codlocal, l.is_main,"
      " l.email, l.website, l.phone, l.phone_secondary, l.business_description, l.address, l.city, l.region,"
      " l.country, l.ubigeo, l.departamento, l.provincia, l.distrito, l.currency, l.taxid AS branch_taxid,"
      " l.cash_mode, l.cash_master, c.logo,"
      " COALESCE(k.usuariosol, '') AS usuariosol, COALESCE(k.clavesol, '') <> '' AS has_clavesol,"
      " COALESCE(k.certificate_password, '') <> '' AS has_password,"
      " COALESCE(k.certificate_name, '') AS certificado, COALESCE(k.certificate_expires, '') AS vencimiento"
      " FROM locations l JOIN companies c ON c.id = l.idempresa"
      " LEFT JOIN location_credentials k ON k.loc_id = l.id WHERE l.id = ?",
      branchId);
  if (location.is_null()) return location;
  location["has_clavesol"] = location["has_clavesol"] == 1;
  location["has_password"] = location["has_password"] == 1;
  location["clavesol"] = "";
  location["password"] = "";
  return location;
}

Json greJson(SQLite::Database& db, std::int64_t branchId) {
  auto gre = selectOne(db,
                       "SELECT gre_client_id AS client_id, gre_username AS username,"
                       " gre_client_secret <> '' AS has_client_secret, gre_password <> '' AS has_password"
                       " FROM location_credentials WHERE loc_id = ?",
                       branchId);
  if (gre.is_null()) gre = {{"client_id", ""}, {"username", ""}, {"has_client_secret", 0}, {"has_password", 0}};
  gre["has_client_secret"] = gre["has_client_secret"] == 1;
  gre["has_password"] = gre["has_password"] == 1;
  gre["client_secret"] = "";
  gre["password"] = "";
  return gre;
}

Reply getSettings(Call& call) {
  if (auto refused = company::requireCompany(call)) return *refused;
  return call.storage.read([&](SQLite::Database& db) -> Reply {
    auto branch = company::branchOf(call, db);
    if (!branch) return branch.error();
    auto location = locationSettingsJson(db, *branch);
    auto gre = greJson(db, *branch);
    // Reports read the company's identity here too; who does not configure sees no credentials at all.
    if (!call.user().may(6) && !call.user().may(53)) {
      for (const char* key : {"usuariosol", "clavesol", "has_clavesol", "password", "has_password"})
        location.erase(key);
      gre = Json::object();
    }
    return ok({{"system", companyJson(db, call.user().companyId)},
               {"location", std::move(location)},
               {"gre_config", std::move(gre)}});
  });
}

// The tax defaults and the company's identity as the sale, catalog and purchase screens read them,
// with the branch's own contact data where it has them.
Reply systemConfig(Call& call) {
  if (auto refused = company::requireCompany(call)) return *refused;
  return call.storage.read([&](SQLite::Database& db) -> Reply {
    auto branch = company::branchOf(call, db);
    if (!branch) return branch.error();
    auto system = companyJson(db, call.user().companyId);
    auto location = locationSettingsJson(db, *branch);
    auto pick = [&](const char* branchKey, const char* companyKey) {
      auto own = textOf(location, branchKey);
      return own.empty() ? textOf(system, companyKey) : own;
    };
    auto address = pick("address", "address");
    auto phone = pick("phone", "phone");
    Json data = {
        {"loc", *branch},
        {"modo_igv", system["modo_igv"]},
        {"precio_igv", system["precio_igv"]},
        {"taxid", system["taxid"]},
        {"codigosunat", system["codigosunat"]},
        {"modo", system["modo"]},
        {"cname", system["cname"]},
        {"razon_social", system["cname"]},
        {"nombre", system["cname"]},
        {"ncomercial", system["ncomercial"]},
        {"business_description", location["business_description"]},
        {"ruc", system["ruc"]},
        {"direccion", address},
        {"address", address},
        {"telefono", phone},
        {"phone", phone},
        {"email", pick("email", "email")},
        {"website", location["website"]},
        {"ubigeo", pick("ubigeo", "ubigeo")},
        {"logo", system["logo"]},
        {"certificado", location["certificado"]},
        {"vencimiento", location["vencimiento"]},
        {"config_version", system["config_version"]},
    };
    return ok(std::move(data));
  });
}

// A stored rate as a number: whole rates as integers (2, not 2.0).
Json rateNumber(const std::string& text, std::int64_t fallback) {
  auto rate = Decimal::parse(qm::trimmed(text));
  if (!rate) return fallback;
  if (rate->round(0) == *rate) return rate->raw() / Decimal::kScale;
  return rate->toDouble();
}

// Whether the company collects perception and its rates, as the payment dialog reads them. Always
// the caller's company, whatever `idempresa` says.
Reply retentionConfig(Call& call) {
  if (auto refused = company::requireCompany(call)) return *refused;
  return call.storage.read([&](SQLite::Database& db) -> Reply {
    auto row = selectOne(db,
                         "SELECT es_agente_percepcion, tasa_percepcion, tasa_retencion FROM company_tax_defaults"
                         " WHERE idempresa = ?",
                         call.user().companyId);
    Json config = {{"es_agente_percepcion", row.is_null() ? 0 : row.value("es_agente_percepcion", 0)},
                   {"tasa_percepcion", rateNumber(textOf(row, "tasa_percepcion"), 2)},
                   {"tasa_retencion", rateNumber(textOf(row, "tasa_retencion"), 3)}};
    return ok({{"data", std::move(config)}});
  });
}

// ---------------------------------------------------------------------------------------------
// Saving the settings

bool employeeOfCompany(SQLite::Database& db, std::int64_t companyId, std::int64_t employeeId) {
  SQLite::Statement query(db, "SELECT 1 FROM employees WHERE id = ? AND idempresa = ?");
  SQLite::bind(query, employeeId, companyId);
  return query.executeStep();
}

bool allDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A secret the request carries with a value; blank means "keep the stored one".
std::optional<std::string> sentSecret(const Call& call, std::string_view field) {
  auto value = call.text(field);
  if (!value || qm::trimmed(*value).empty()) return std::nullopt;
  return value;
}

struct SettingsForm {
  // Company
  std::optional<std::string> cname, ncomercial, ruc, codigosunat, modoIgv, taxid, modo, lookupToken;
  // Branch
  std::optional<std::string> email, website, phone, phoneSecondary, description, address, city, region, country, ubigeo,
      cashMode, cashMaster;
  // Credentials (secrets only when they carry a value)
  std::optional<std::string> solUser, solPassword, certPassword, greClientId, greSecret, greUser, grePassword;
};

SettingsForm readSettingsForm(const Call& call) {
  SettingsForm f;
  f.cname = company::sentText(call, "cname");
  f.ncomercial = company::sentText(call, "ncomercial");
  if (auto ruc = company::sentText(call, "ruc")) f.ruc = qm::digitsOnly(*ruc, 11);
  f.codigosunat = company::sentText(call, "codigosunat");
  f.modoIgv = company::sentText(call, "modo_igv");
  f.taxid = company::sentText(call, "taxid");
  f.modo = company::sentText(call, "modo");
  f.lookupToken = sentSecret(call, "decolecta_token");
  f.email = company::sentText(call, "email");
  f.website = company::sentText(call, "website");
  f.phone = company::sentText(call, "phone");
  f.phoneSecondary = company::sentText(call, "phone_secondary");
  f.description = company::sentText(call, "business_description");
  f.address = company::sentText(call, "address");
  f.city = company::sentText(call, "city");
  f.region = company::sentText(call, "region");
  f.country = company::sentText(call, "country");
  f.ubigeo = company::sentText(call, "ubigeo");
  f.cashMode = company::sentText(call, "cash_mode");
  f.cashMaster = company::sentText(call, "cash_master");
  f.solUser = company::sentText(call, "usuariosol");
  f.solPassword = sentSecret(call, "clavesol");
  f.certPassword = sentSecret(call, "password_pfx");
  f.greClientId = company::sentText(call, "gre_client_id");
  f.greSecret = sentSecret(call, "gre_client_secret");
  f.greUser = company::sentText(call, "gre_username");
  f.grePassword = sentSecret(call, "gre_password");
  return f;
}

std::string orKept(const std::optional<std::string>& sent, const Json& row, std::string_view key) {
  return sent ? *sent : textOf(row, key);
}

Reply saveSettings(Call& call) {
  if (auto refused = company::requireCompany(call)) return *refused;
  auto form = readSettingsForm(call);
  auto companyId = call.user().companyId;

  return company::configWrite(call, [&](SQLite::Database& db) -> Reply {
    auto branch = company::branchOf(call, db);
    if (!branch) return branch.error();
    auto current =
        selectOne(db,
                  "SELECT c.razon_social, c.ncomercial, c.ruc, COALESCE(t.codigosunat, '0101') AS codigosunat,"
                  " COALESCE(t.modo_igv, '10') AS modo_igv, COALESCE(t.taxid, '18') AS taxid,"
                  " COALESCE(t.modo, 0) AS modo"
                  " FROM companies c LEFT JOIN company_tax_defaults t ON t.idempresa = c.id WHERE c.id = ?",
                  companyId);
    auto location = selectOne(db, "SELECT * FROM locations WHERE id = ?", *branch);
    auto stored = selectOne(db, "SELECT * FROM location_credentials WHERE loc_id = ?", *branch);
    if (stored.is_null()) stored = Json::object();

    // Company identity.
    auto cname = orKept(form.cname, current, "razon_social");
    if (cname.empty()) return fail(422, "La razón social es requerida");
    if (auto r = company::refuseLonger(cname, 255, "La razón social")) return *r;
    auto ncomercial = orKept(form.ncomercial, current, "ncomercial");
    if (auto r = company::refuseLonger(ncomercial, 255, "El nombre comercial")) return *r;
    auto ruc = form.ruc && !form.ruc->empty() ? *form.ruc : textOf(current, "ruc");
    if (ruc != textOf(current, "ruc")) {
      if (!isValidRuc(ruc)) return fail(422, "RUC inválido");
      SQLite::Statement taken(db, "SELECT 1 FROM companies WHERE ruc = ? AND id <> ?");
      SQLite::bind(taken, ruc, companyId);
      if (taken.executeStep()) return fail(409, "Ya existe una empresa registrada con este RUC");
    }

    // Tax defaults and SUNAT environment.
    auto codigosunat =
        form.codigosunat && !form.codigosunat->empty() ? *form.codigosunat : textOf(current, "codigosunat");
    if (!codigosunat.empty() && (!allDigits(codigosunat) || codigosunat.size() < 4 || codigosunat.size() > 8))
      return fail(422, "Código SUNAT inválido");
    auto tax = normalizeTax(orKept(form.modoIgv, current, "modo_igv"), orKept(form.taxid, current, "taxid"));
    auto modoText = orKept(form.modo, current, "modo");
    if (modoText != "0" && modoText != "1") return fail(422, "Modo SUNAT inválido");
    int modo = modoText == "1" ? 1 : 0;

    // Branch contact and fiscal address.
    auto email = orKept(form.email, location, "email");
    if (!email.empty() && !session::isEmailShape(email)) return fail(422, "Ingresa un correo electrónico válido");
    auto website = orKept(form.website, location, "website");
    auto phone = orKept(form.phone, location, "phone");
    auto phoneSecondary = orKept(form.phoneSecondary, location, "phone_secondary");
    auto description = orKept(form.description, location, "business_description");
    auto address = orKept(form.address, location, "address");
    auto city = orKept(form.city, location, "city");
    auto region = orKept(form.region, location, "region");
    auto country = orKept(form.country, location, "country");
    for (auto [value, max, label] :
         {std::tuple{&email, 255, "El correo"}, std::tuple{&website, 255, "La web"},
          std::tuple{&phone, 100, "El teléfono"}, std::tuple{&phoneSecondary, 100, "El teléfono secundario"},
          std::tuple{&description, 500, "La descripción del negocio"}, std::tuple{&address, 500, "La dirección"},
          std::tuple{&city, 100, "La ciudad"}, std::tuple{&region, 100, "La región"},
          std::tuple{&country, 100, "El país"}})
      if (auto r = company::refuseLonger(*value, static_cast<std::size_t>(max), label)) return *r;
    auto ubigeo = orKept(form.ubigeo, location, "ubigeo");
    if (!ubigeo.empty() && (ubigeo.size() != 6 || !allDigits(ubigeo)))
      return fail(422, "El ubigeo debe tener 6 dígitos");
    auto place = ubigeo.empty() ? Json(nullptr)
                                : selectOne(db,
                                            "SELECT d.departamento, p.provincia, x.ciudad FROM ubigeo_distritos x"
                                            " JOIN ubigeo_provincias p ON p.idprov = x.idprov"
                                            " JOIN ubigeo_departamentos d ON d.iddepa = p.iddepa WHERE x.ubigeo = ?",
                                            ubigeo);

    // Shared cash.
    auto cashMode =
        form.cashMode ? company::flagOf(*form.cashMode) : std::optional<int>(location["cash_mode"].get<int>());
    if (!cashMode) return fail(422, "Modo caja compartida inválido");
    std::optional<std::int64_t> cashMaster;
    if (form.cashMaster) {
      if (!form.cashMaster->empty()) {
        auto id = call.integer("cash_master");
        if (!id || !employeeOfCompany(db, companyId, *id))
          return fail(422, "El encargado de caja no es un empleado de la empresa");
        cashMaster = *id;
      }
    } else if (location["cash_master"].is_number_integer()) {
      cashMaster = location["cash_master"].get<std::int64_t>();
    }
    if (*cashMode == 1 && !cashMaster) return fail(422, "Elige el encargado de caja para el modo caja compartida");

    // Credentials.
    auto solUser = orKept(form.solUser, stored, "usuariosol");
    if (auto r = company::refuseLonger(solUser, 30, "El usuario SOL")) return *r;
    auto solPassword = form.solPassword.value_or(textOf(stored, "clavesol"));
    auto certPassword = form.certPassword.value_or(textOf(stored, "certificate_password"));
    auto greClientId = orKept(form.greClientId, stored, "gre_client_id");
    auto greSecret = form.greSecret.value_or(textOf(stored, "gre_client_secret"));
    auto greUser = orKept(form.greUser, stored, "gre_username");
    auto grePassword = form.grePassword.value_or(textOf(stored, "gre_password"));
    if (!greUser.empty() && (greUser.size() <= ruc.size() || !greUser.starts_with(ruc)))
      return fail(422, "El usuario GRE debe ser el RUC seguido del usuario SOL");
    // Production documents are signed and sent for real: the branch must be able to do both.
    if (modo == 1 && (textOf(stored, "certificate_name").empty() || solUser.empty() || solPassword.empty()))
      return fail(422, "Para pasar a producción carga el certificado digital y las credenciales SOL de la sede");

    exec(db, "UPDATE companies SET razon_social = ?, ncomercial = ?, ruc = ? WHERE id = ?", cname, ncomercial, ruc,
         companyId);
    if (form.lookupToken) exec(db, "UPDATE companies SET lookup_token = ? WHERE id = ?", *form.lookupToken, companyId);
    exec(db, "INSERT OR IGNORE INTO company_tax_defaults(idempresa) VALUES(?)", companyId);
    exec(db, "UPDATE company_tax_defaults SET codigosunat = ?, modo_igv = ?, taxid = ?, modo = ? WHERE idempresa = ?",
         codigosunat, tax.affectation, tax.rate, modo, companyId);

    auto departamento = place.is_null() ? textOf(location, "departamento") : textOf(place, "departamento");
    auto provincia = place.is_null() ? textOf(location, "provincia") : textOf(place, "provincia");
    auto distrito = place.is_null() ? textOf(location, "distrito") : textOf(place, "ciudad");
    if (ubigeo.empty()) departamento = provincia = distrito = "";
    SQLite::Statement branchUpdate(db,
                                   "UPDATE locations SET email = ?, website = ?, phone = ?, phone_secondary = ?,"
                                   " business_description = ?, address = ?, city = ?, region = ?, country = ?,"
                                   " ubigeo = ?, departamento = ?, provincia = ?, distrito = ?, cash_mode = ?,"
                                   " cash_master = ? WHERE id = ?");
    SQLite::bind(branchUpdate, email, website, phone, phoneSecondary, description, address, city, region, country,
                 ubigeo, departamento, provincia, distrito, *cashMode);
    if (cashMaster)
      branchUpdate.bind(15, *cashMaster);
    else
      branchUpdate.bind(15);
    branchUpdate.bind(16, *branch);
    branchUpdate.exec();
    // The main establishment's address is the company's fiscal address.
    if (location["is_main"] == 1)
      exec(db,
           "UPDATE companies SET direccion = ?, telefono = ?, email = ?, ubigeo = ?, departamento = ?, provincia = ?,"
           " distrito = ? WHERE id = ?",
           address, phone, email, ubigeo, departamento, provincia, distrito, companyId);

    bool anyCredential = !stored.empty();
    for (const auto* value : {&solUser, &solPassword, &certPassword, &greClientId, &greSecret, &greUser, &grePassword})
      anyCredential = anyCredential || !value->empty();
    if (anyCredential) exec(db, "INSERT OR IGNORE INTO location_credentials(loc_id) VALUES(?)", *branch);
    exec(db,
         "UPDATE location_credentials SET usuariosol = ?, clavesol = ?, certificate_password = ?, gre_client_id = ?,"
         " gre_client_secret = ?, gre_username = ?, gre_password = ? WHERE loc_id = ?",
         solUser, solPassword, certPassword, greClientId, greSecret, greUser, grePassword, *branch);
    return ok(nullptr, "Configuración de la empresa guardada con éxito");
  });
}

// ---------------------------------------------------------------------------------------------
// Files: logo and certificate

std::filesystem::path logoFolder(const SandboxOptions& options) {
  return options.dataDir / "userfiles" / "company";
}

// Only names we generate are ever served or removed.
bool isLogoName(const std::string& name) {
  static const std::regex pattern("logo_[0-9]+_[0-9a-f]{24}\\.(png|jpg|gif|webp)");
  return std::regex_match(name, pattern);
}

std::expected<void, std::string> writeFile(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  auto partial = path;
  partial += ".part";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return std::unexpected("no se pudo escribir");
  }
  std::filesystem::rename(partial, path, ec);
  if (ec) {
    std::filesystem::remove(partial, ec);
    return std::unexpected("no se pudo guardar");
  }
  return {};
}

Reply uploadLogo(Call& call, const UploadedFile& upload) {
  if (upload.bytes.size() > kMaxLogoBytes) return fail(413, "El logo no debe pesar más de 2 MB");
  auto kind = company::sniffImage(upload.bytes);
  if (!kind) return fail(415, "El logo debe ser una imagen PNG, JPG, GIF o WEBP");
  auto random = randomToken();
  if (!random) return fail(500, "No se pudo guardar el logo");
  auto companyId = call.user().companyId;
  auto name = "logo_" + std::to_string(companyId) + "_" + random->substr(0, 24) + "." + std::string(kind->extension);
  auto folder = logoFolder(call.options);
  if (!writeFile(folder / name, upload.bytes)) return fail(500, "No se pudo guardar el logo");

  std::string previous;
  auto reply = company::configWrite(call, [&](SQLite::Database& db) -> Reply {
    auto row = selectOne(db, "SELECT logo FROM companies WHERE id = ?", companyId);
    previous = textOf(row, "logo");
    exec(db, "UPDATE companies SET logo = ? WHERE id = ?", name, companyId);
    return ok({{"logo", name}}, "Logo actualizado");
  });
  std::error_code ec;
  if (reply.status >= 400)
    std::filesystem::remove(folder / name, ec);
  else if (isLogoName(previous))
    std::filesystem::remove(folder / previous, ec);
  return reply;
}

Reply uploadCertificate(Call& call, const UploadedFile& upload) {
  auto sentPassword = call.text("password");
  return company::configWrite(call, [&](SQLite::Database& db) -> Reply {
    auto branch = company::branchOf(call, db);
    if (!branch) return branch.error();
    auto stored = selectOne(db, "SELECT certificate_password FROM location_credentials WHERE loc_id = ?", *branch);
    // The form masks a stored password: blank means the one already kept.
    auto password =
        sentPassword && !qm::trimmed(*sentPassword).empty() ? *sentPassword : textOf(stored, "certificate_password");
    auto info = company::readCertificate(upload.bytes, password, std::time(nullptr));
    if (!info) return fail(422, info.error());
    auto names = selectOne(db,
                           "SELECT c.ruc, l.codlocal FROM locations l JOIN companies c ON c.id = l.idempresa"
                           " WHERE l.id = ?",
                           *branch);
    auto fileName = textOf(names, "ruc") + "-" + textOf(names, "codlocal") + ".pfx";
    exec(db, "INSERT OR IGNORE INTO location_credentials(loc_id) VALUES(?)", *branch);
    SQLite::Statement update(db,
                             "UPDATE location_credentials SET certificate = ?, certificate_name = ?,"
                             " certificate_password = ?, certificate_expires = ? WHERE loc_id = ?");
    update.bind(1, upload.bytes.data(), static_cast<int>(upload.bytes.size()));
    update.bind(2, fileName);
    update.bind(3, password);
    update.bind(4, info->expires);
    update.bind(5, *branch);
    update.exec();
    return ok({{"certificado", fileName}, {"vencimiento", info->expires}},
              "Certificado cargado. Vence el " + info->expires);
  });
}

Reply uploadSettingsFile(Call& call) {
  if (auto refused = company::requireCompany(call)) return *refused;
  auto type = company::sentText(call, "type").value_or("");
  if (type != "logo" && type != "cert") return fail(422, "Tipo de archivo inválido");
  const auto* upload = call.file("file");
  if (!upload || upload->bytes.empty()) return fail(422, "Selecciona un archivo");
  return type == "logo" ? uploadLogo(call, *upload) : uploadCertificate(call, *upload);
}

Reply serveLogo(Call& call) {
  return companyLogo(call.options, call.param("name").value_or(""));
}

// ---------------------------------------------------------------------------------------------
// Credentials archive and the dispatch-guide API test

Reply downloadCredentials(Call& call) {
  if (auto refused = company::requireCompany(call)) return *refused;
  return call.storage.read([&](SQLite::Database& db) -> Reply {
    auto branch = company::branchOf(call, db);
    if (!branch) return branch.error();
    auto row = selectOne(db,
                         "SELECT c.razon_social, c.ruc, l.name, l.codlocal, k.usuariosol, k.clavesol,"
                         " k.certificate_name, k.certificate_password, k.certificate_expires, k.gre_client_id,"
                         " k.gre_client_secret, k.gre_username, k.gre_password"
                         " FROM locations l JOIN companies c ON c.id = l.idempresa"
                         " JOIN location_credentials k ON k.loc_id = l.id WHERE l.id = ?",
                         *branch);
    constexpr const char* kStored[] = {"usuariosol",    "clavesol",          "certificate_name", "certificate_password",
                                       "gre_client_id", "gre_client_secret", "gre_username",     "gre_password"};
    if (row.is_null() ||
        std::all_of(std::begin(kStored), std::end(kStored), [&](const char* key) { return textOf(row, key).empty(); }))
      return fail(404, "No hay credenciales guardadas para esta sede");

    std::vector<company::ZipEntry> entries;
    if (auto name = textOf(row, "certificate_name"); !name.empty()) {
      SQLite::Statement certificate(db, "SELECT certificate FROM location_credentials WHERE loc_id = ?");
      SQLite::bind(certificate, *branch);
      if (certificate.executeStep()) {
        auto column = certificate.getColumn(0);
        const auto* bytes = static_cast<const char*>(column.getBlob());
        entries.push_back({name, std::string(bytes ? bytes : "", static_cast<size_t>(column.getBytes()))});
      }
    }

    std::string text;
    auto line = [&](std::string_view label, const std::string& value) {
      text += std::string(label) + ": " + value + "\r\n";
    };
    line("Empresa", textOf(row, "razon_social"));
    line("RUC", textOf(row, "ruc"));
    line("Sede", textOf(row, "name") + " (" + textOf(row, "codlocal") + ")");
    line("Usuario SOL", textOf(row, "usuariosol"));
    line("Clave SOL", textOf(row, "clavesol"));
    line("Certificado", textOf(row, "certificate_name"));
    line("Vencimiento del certificado", textOf(row, "certificate_expires"));
    line("Clave del certificado", textOf(row, "certificate_password"));
    line("GRE Client ID", textOf(row, "gre_client_id"));
    line("GRE Client Secret", textOf(row, "gre_client_secret"));
    line("GRE Usuario", textOf(row, "gre_username"));
    line("GRE Clave", textOf(row, "gre_password"));
    entries.insert(entries.begin(), company::ZipEntry{"credenciales.txt", text});

    auto ruc = textOf(row, "ruc");
    auto name = "credenciales_" + (ruc.empty() ? std::to_string(*branch) : ruc) + ".zip";
    return file(company::storedZip(entries, std::time(nullptr)), "application/zip", name)
        .header("Cache-Control", "no-store");
  });
}

bool isUuidShape(std::string_view id) {
  static const std::regex pattern("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}");
  return std::regex_match(id.begin(), id.end(), pattern);
}

// The sandbox reaches no tax authority: it checks what SUNAT would refuse outright and reports
// the rest as a successful, simulated connection.
Reply testGreApi(Call& call) {
  if (auto refused = company::requireCompany(call)) return *refused;
  auto clientId = company::sentText(call, "client_id").value_or("");
  auto secret = sentSecret(call, "client_secret");
  auto username = company::sentText(call, "username").value_or("");
  auto password = sentSecret(call, "password");
  return call.storage.read([&](SQLite::Database& db) -> Reply {
    auto branch = company::branchOf(call, db);
    if (!branch) return branch.error();
    auto stored =
        selectOne(db, "SELECT gre_client_secret, gre_password FROM location_credentials WHERE loc_id = ?", *branch);
    auto useSecret = secret.value_or(textOf(stored, "gre_client_secret"));
    auto usePassword = password.value_or(textOf(stored, "gre_password"));
    if (clientId.empty() || useSecret.empty() || username.empty() || usePassword.empty())
      return fail(422, kGreIncomplete);
    auto ruc = textOf(selectOne(db, "SELECT ruc FROM companies WHERE id = ?", call.user().companyId), "ruc");
    if (username.size() <= ruc.size() || !username.starts_with(ruc))
      return fail(422, "El usuario debe ser el RUC seguido del usuario SOL");
    if (!isUuidShape(clientId)) return fail(422, "El Client ID no tiene el formato que entrega SUNAT");
    return ok({{"simulated", true}}, "Conexión GRE SUNAT exitosa (servicio de prueba: SUNAT no fue contactada)");
  });
}

// ---------------------------------------------------------------------------------------------
// Lookups: ubigeo and SUNAT product classes

Reply departamentos(Call& call) {
  return ok(call.storage.read([](SQLite::Database& db) {
    return selectAll(db,
                     "SELECT iddepa, iddepa AS id, departamento, departamento AS name FROM ubigeo_departamentos"
                     " ORDER BY departamento");
  }));
}

Reply provincias(Call& call) {
  auto department = call.integer("iddepa");
  if (!department) return fail(422, "Elige un departamento");
  return ok(call.storage.read([&](SQLite::Database& db) {
    return selectAll(db,
                     "SELECT idprov, idprov AS id, provincia, provincia AS name, iddepa FROM ubigeo_provincias"
                     " WHERE iddepa = ? ORDER BY provincia",
                     *department);
  }));
}

Reply ciudades(Call& call) {
  auto province = call.integer("idprov");
  if (!province) return fail(422, "Elige una provincia");
  return ok(call.storage.read([&](SQLite::Database& db) {
    return selectAll(db,
                     "SELECT idciu, idciu AS id, ciudad, ciudad AS name, ubigeo, idprov FROM ubigeo_distritos"
                     " WHERE idprov = ? ORDER BY ciudad",
                     *province);
  }));
}

// By district id, or by the six-digit code.
Reply ubigeoDetail(Call& call) {
  auto district = call.integer("idciu");
  auto code = company::sentText(call, "ubigeo").value_or("");
  if (!district && code.empty()) return fail(422, "Indica el distrito");
  auto row = call.storage.read([&](SQLite::Database& db) {
    return selectOne(db,
                     "SELECT p.iddepa, x.idprov, x.idciu, x.ubigeo, d.departamento, p.provincia, x.ciudad"
                     " FROM ubigeo_distritos x JOIN ubigeo_provincias p ON p.idprov = x.idprov"
                     " JOIN ubigeo_departamentos d ON d.iddepa = p.iddepa WHERE x.idciu = ? OR x.ubigeo = ?",
                     district.value_or(-1), code);
  });
  if (row.is_null()) return fail(404, "Ubigeo no encontrado");
  return ok(std::move(row));
}

// Lower case without the Spanish accents, so "cafe" finds "Café" and "LACTEOS" finds "lácteos".
std::string folded(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kAccents[] = {
      {"á", 'a'}, {"é", 'e'}, {"í", 'i'}, {"ó", 'o'}, {"ú", 'u'}, {"ü", 'u'}, {"ñ", 'n'},
      {"Á", 'a'}, {"É", 'e'}, {"Í", 'i'}, {"Ó", 'o'}, {"Ú", 'u'}, {"Ü", 'u'}, {"Ñ", 'n'},
  };
  std::string out;
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto& [accent, plain] : kAccents) {
      if (text.substr(i).starts_with(accent)) {
        out.push_back(plain);
        i += accent.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(text[i++]))));
  }
  return out;
}

// A bare list, as the catalog and settings screens read it. Codes match by prefix, words anywhere
// in the class, family or segment.
Reply sunatSearch(Call& call) {
  constexpr size_t kLimit = 20;
  auto query = folded(qm::trimmed(call.text("query", "")));
  auto found = Json::array();
  if (session::characterCount(query).value_or(0) >= 2) {
    auto classes = call.storage.read(
        [](SQLite::Database& db) { return selectAll(db, "SELECT * FROM sunat_product_classes ORDER BY idclase"); });
    bool code = allDigits(query);
    for (auto& c : classes) {
      if (found.size() >= kLimit) break;
      bool hit =
          code ? textOf(c, "idclase").starts_with(query)
               : folded(textOf(c, "clase") + " " + textOf(c, "familia") + " " + textOf(c, "segmento")).find(query) !=
                     std::string::npos;
      if (hit) found.push_back(std::move(c));
    }
  }
  return raw(200, found.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json; charset=utf-8");
}

}  // namespace

// The name is one we generated, so nothing else in the data folder can be reached.
Reply companyLogo(const SandboxOptions& options, std::string_view name) {
  std::string file(name);
  if (!isLogoName(file)) return fail(404, "Archivo no encontrado");
  auto type = company::imageTypeOf(file);
  std::ifstream in(logoFolder(options) / file, std::ios::binary);
  if (!in || !type) return fail(404, "Archivo no encontrado");
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return raw(200, bytes.str(), std::string(*type))
      .header("X-Content-Type-Options", "nosniff")
      .header("Cache-Control", "public, max-age=86400");
}

void registerCompanyOperations(Registry& registry) {
  auto settingsKeys = {6, 53};  // the "Configuración" module or its "Mi Empresa" screen
  registry.get("/system_config", Access::signedIn(), systemConfig);
  registry.get("/settings", Access::signedIn(), getSettings);
  registry.get("/retencion_config", Access::signedIn(), retentionConfig);
  registry.post("/settings", Access::permission(settingsKeys), saveSettings);
  registry.post("/settings_upload", Access::permission(settingsKeys), uploadSettingsFile);
  // The archive holds every secret of the branch in clear: the owner's alone.
  registry.get("/settings_credentials", Access::role(7), downloadCredentials);
  registry.post("/test_gre_api", Access::permission(settingsKeys), testGreApi);
  registry.get("/userfiles/company/:name", Access::open(), serveLogo);

  registry.get("/departamentos", Access::signedIn(), departamentos);
  registry.get("/provincias", Access::signedIn(), provincias);
  registry.get("/ciudades", Access::signedIn(), ciudades);
  registry.get("/ubigeo_detail", Access::signedIn(), ubigeoDetail);
  registry.get("/sunat_search", Access::signedIn(), sunatSearch);

  registerSeriesOperations(registry);
  registerBranchOperations(registry);
  registerSalesPlanOperations(registry);
}

}  // namespace qm::sandbox
