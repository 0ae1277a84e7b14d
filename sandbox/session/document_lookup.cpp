/*
 * Answers RUC and DNI queries from two fixed in-memory tables, falling back to the caller's own
 * customers. lookUp reads numdoc and tpdoc, decides between RUC and DNI and validates the number.
 * It then searches the directory through findTaxpayer or findPerson and, when a company session
 * exists, the customers table through localCustomer. A directory hit is rendered by taxpayerJson
 * or personJson. With no hit, a stored customer row supplies a smaller record, and either way a
 * matching customer's id is attached before found flattens the result into the reply. The tables
 * are constexpr and never change, so the spans and pointers handed out stay valid for the whole
 * run.
 */
#include "sandbox/session/document_lookup.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "client/shared/documents.hpp"
#include "sandbox/core/storage.hpp"
#include "sandbox/session/credentials.hpp"

namespace qm::sandbox {

namespace lookup {

namespace {

// Invented names and numbers. Company RUCs use the unassigned 20999 block; a person's RUC is 10,
// the DNI and the check digit, as SUNAT builds them.
constexpr std::array<Taxpayer, 24> kTaxpayers{{
    {"20999123458", "COMERCIAL DON LUCHO S.A.C.", "BODEGA DON LUCHO", "AV. NICOLAS DE PIEROLA NRO. 1250", "LIMA",
     "LIMA", "LIMA", "150101", "ACTIVO", "HABIDO"},
    {"20999543210", "DISTRIBUIDORA LOS ANDES E.I.R.L.", "LOS ANDES", "AV. ARGENTINA NRO. 2451", "LIMA", "LIMA", "LIMA",
     "150101", "ACTIVO", "HABIDO"},
    {"20999678905", "INVERSIONES SANTA ROSA S.A.C.", "SANTA ROSA", "AV. JAVIER PRADO ESTE NRO. 4120", "LIMA", "LIMA",
     "SANTIAGO DE SURCO", "150140", "ACTIVO", "HABIDO", true},
    {"10412356786", "MENDOZA PAREDES CARLOS", "", "AV. UNIVERSITARIA NRO. 1840", "LIMA", "LIMA", "SAN MARTIN DE PORRES",
     "150135", "ACTIVO", "HABIDO"},
    {"20999001018", "AGROINDUSTRIAS VALLE VERDE S.A.", "VALLE VERDE", "CAR. PANAMERICANA NORTE KM. 558", "LA LIBERTAD",
     "TRUJILLO", "TRUJILLO", "130101", "ACTIVO", "HABIDO"},
    {"20999002022", "TRANSPORTES RAPIDO DEL SUR S.R.L.", "RAPIDO DEL SUR", "AV. EJERCITO NRO. 710", "AREQUIPA",
     "AREQUIPA", "AREQUIPA", "040101", "ACTIVO", "HABIDO"},
    {"20999003037", "FERRETERIA EL MARTILLO DE ORO E.I.R.L.", "EL MARTILLO DE ORO", "CAL. ELIAS AGUIRRE NRO. 455",
     "LAMBAYEQUE", "CHICLAYO", "CHICLAYO", "140101", "ACTIVO", "HABIDO"},
    {"20999004041", "BOTICA SAN JUDAS TADEO S.A.C.", "BOTICA SAN JUDAS", "AV. GRAU NRO. 1020", "PIURA", "PIURA",
     "PIURA", "200101", "ACTIVO", "HABIDO"},
    {"20999005056", "RESTAURANTE EL SABOR CUSQUEÑO S.A.C.", "EL SABOR CUSQUEÑO", "CAL. PLATEROS NRO. 348", "CUSCO",
     "CUSCO", "CUSCO", "080101", "ACTIVO", "HABIDO"},
    {"20999006061", "TEXTILES ALPACA ANDINA S.A.C.", "ALPACA ANDINA", "JR. SAN MARTIN NRO. 620", "PUNO", "SAN ROMAN",
     "JULIACA", "211101", "ACTIVO", "HABIDO"},
    {"20999007075", "MIRANDA & ASOCIADOS CONTADORES S. CIVIL DE R.L.", "MIRANDA & ASOCIADOS",
     "AV. JOSE LARCO NRO. 812 OFI. 504", "LIMA", "LIMA", "MIRAFLORES", "150122", "ACTIVO", "HABIDO"},
    {"20999008080", "CONSTRUCTORA PIEDRA ANGULAR S.A.C.", "", "AV. LOS PROCERES NRO. 2250", "LIMA", "LIMA",
     "SANTIAGO DE SURCO", "150140", "BAJA DE OFICIO", "NO HABIDO"},
    {"20999009094", "IMPORTACIONES PACIFICO NORTE S.A.C.", "PACIFICO NORTE", "AV. ARGENTINA NRO. 3093", "CALLAO",
     "CALLAO", "CALLAO", "070101", "SUSPENSION TEMPORAL", "HABIDO"},
    {"20999010106", "PANIFICADORA LA ESPIGA DORADA E.I.R.L.", "LA ESPIGA DORADA", "JR. ANCASH NRO. 215", "JUNIN",
     "HUANCAYO", "HUANCAYO", "120101", "ACTIVO", "NO HABIDO"},
    {"20999011111", "LIBRERIA Y BAZAR EL ESTUDIANTE S.R.L.", "EL ESTUDIANTE", "JR. PUNO NRO. 433", "JUNIN", "HUANCAYO",
     "HUANCAYO", "120101", "ACTIVO", "HABIDO"},
    {"20999012125", "PESQUERA BAHIA BLANCA S.A.", "BAHIA BLANCA", "AV. LOS PESCADORES NRO. 150 ZONA INDUSTRIAL",
     "ANCASH", "SANTA", "CHIMBOTE", "021801", "ACTIVO", "HABIDO"},
    {"20999013130", "CAFE ORGANICO SELVA CENTRAL S.A.C.", "SELVA CENTRAL", "JR. TARMA NRO. 390", "JUNIN", "CHANCHAMAYO",
     "CHANCHAMAYO", "120301", "ACTIVO", "HABIDO"},
    {"20999014144", "TECNOLOGIA Y SISTEMAS INCA S.A.C.", "SISTEMAS INCA", "AV. CANAVAL Y MOREYRA NRO. 380 PISO 7",
     "LIMA", "LIMA", "SAN ISIDRO", "150131", "ACTIVO", "HABIDO", true},
    {"20999015159", "MINIMARKET LOS PORTALES S.A.C.", "LOS PORTALES", "AV. BOLOGNESI NRO. 560", "TACNA", "TACNA",
     "TACNA", "230101", "BAJA DEFINITIVA", "HABIDO"},
    {"10457812367", "QUISPE HUAMAN MARIA ELENA", "", "JR. HUANUCO NRO. 742", "LIMA", "LIMA", "LA VICTORIA", "150115",
     "ACTIVO", "HABIDO"},
    {"10401258740", "FLORES CHAVEZ PEDRO PABLO", "", "AV. TUPAC AMARU NRO. 1190", "LIMA", "LIMA", "COMAS", "150110",
     "SUSPENSION TEMPORAL", "HABIDO"},
    {"10432187654", "RAMOS TICONA ANA LUCIA", "DULCES ANITA", "AV. BOLOGNESI NRO. 1215", "TACNA", "TACNA", "TACNA",
     "230101", "ACTIVO", "HABIDO"},
    {"10076543211", "SALAZAR GUTIERREZ JUAN CARLOS", "", "CAL. LOS CEDROS NRO. 145", "ICA", "ICA", "ICA", "110101",
     "ACTIVO", "NO HABIDO"},
    {"10723456181", "TORRES QUISPE LUCIA FERNANDA", "", "AV. CESAR VALLEJO NRO. 880", "LA LIBERTAD", "TRUJILLO",
     "TRUJILLO", "130101", "ACTIVO", "HABIDO"},
}};

// People by DNI. Each person-type RUC in kTaxpayers (the ones starting with 10) has an entry here
// with the same names and address, so the DNI and the RUC of one person give the same details. One
// entry has empty address fields, which come out as empty strings.
constexpr std::array<Person, 15> kPeople{{
    {"45781236", "MARIA ELENA", "QUISPE", "HUAMAN", "JR. HUANUCO NRO. 742", "LIMA", "LIMA", "LA VICTORIA", "150115"},
    {"70451236", "JOSE LUIS", "RAMIREZ", "TORRES", "CAL. LAS BEGONIAS NRO. 215", "LIMA", "LIMA", "SAN ISIDRO",
     "150131"},
    {"46789012", "ROSA", "CONDORI", "MAMANI", "AV. TUPAC AMARU NRO. 3520", "LIMA", "LIMA", "COMAS", "150110"},
    {"41235678", "CARLOS", "MENDOZA", "PAREDES", "AV. UNIVERSITARIA NRO. 1840", "LIMA", "LIMA", "SAN MARTIN DE PORRES",
     "150135"},
    {"40125874", "PEDRO PABLO", "FLORES", "CHAVEZ", "AV. TUPAC AMARU NRO. 1190", "LIMA", "LIMA", "COMAS", "150110"},
    {"43218765", "ANA LUCIA", "RAMOS", "TICONA", "AV. BOLOGNESI NRO. 1215", "TACNA", "TACNA", "TACNA", "230101"},
    {"07654321", "JUAN CARLOS", "SALAZAR", "GUTIERREZ", "CAL. LOS CEDROS NRO. 145", "ICA", "ICA", "ICA", "110101"},
    {"72345618", "LUCIA FERNANDA", "TORRES", "QUISPE", "AV. CESAR VALLEJO NRO. 880", "LA LIBERTAD", "TRUJILLO",
     "TRUJILLO", "130101"},
    {"41876532", "LUIS ALBERTO", "HUAMAN", "ROJAS", "JR. CALLAO NRO. 455", "LIMA", "LIMA", "LIMA", "150101"},
    {"42765109", "CARMEN ROSA", "VILCHEZ", "SOTO", "AV. BRASIL NRO. 1720", "LIMA", "LIMA", "JESUS MARIA", "150113"},
    {"47651230", "JORGE", "CCORI", "APAZA", "CAL. LOS PINOS NRO. 318", "LIMA", "LIMA", "LOS OLIVOS", "150117"},
    {"15975346", "ELENA PATRICIA", "NUÑEZ", "DEL CASTILLO", "AV. LA MARINA NRO. 2355", "LIMA", "LIMA", "SAN MIGUEL",
     "150136"},
    {"76543210", "DIEGO ALONSO", "HUAMANI", "YUPANQUI", "", "", "", "", ""},
    {"44556677", "GLORIA ESPERANZA", "MAMANI", "APAZA", "JR. LAMPA NRO. 190", "PUNO", "PUNO", "PUNO", "210101"},
    {"48123579", "MIGUEL ANGEL", "CHAVEZ", "CCAHUANA", "AV. LA CULTURA NRO. 1020", "CUSCO", "CUSCO", "WANCHAQ",
     "080108"},
}};

}  // namespace

// Read-only view over the whole taxpayer table, in table order; it points into static storage, so
// it may outlive any call.
std::span<const Taxpayer> taxpayers() {
  return kTaxpayers;
}

// Same as taxpayers(), over the people table.
std::span<const Person> people() {
  return kPeople;
}

// Linear scan with exact, case-sensitive comparison. Nothing is trimmed or reformatted here, so
// callers pass the number already trimmed. Returns the first match, or nullptr when there is none.
const Taxpayer* findTaxpayer(std::string_view ruc) {
  auto it = std::find_if(kTaxpayers.begin(), kTaxpayers.end(), [&](const Taxpayer& t) { return t.ruc == ruc; });
  return it == kTaxpayers.end() ? nullptr : &*it;
}

// Same scan as findTaxpayer, keyed by the DNI text; a number stored with a leading zero, such as
// "07654321", only matches when given with that zero.
const Person* findPerson(std::string_view dni) {
  auto it = std::find_if(kPeople.begin(), kPeople.end(), [&](const Person& p) { return p.dni == dni; });
  return it == kPeople.end() ? nullptr : &*it;
}

}  // namespace lookup

namespace {

// Used both as the message and as the "result" field of the invalid-number refusal.
constexpr const char* kInvalidNumber = "Número de documento inválido";
// Used both as the message and as the "result" field of the not-found answer.
constexpr const char* kNotFound = "No se encontraron resultados para el documento";

// Emits some values under two names ("ruc" and "numdoc", "razonSocial" and "razon_social"), so
// clients using either spelling read the same value. The retention flag becomes the integer 1 or 0
// rather than a boolean.
nlohmann::json taxpayerJson(const lookup::Taxpayer& t) {
  return {{"ruc", t.ruc},
          {"numdoc", t.ruc},
          {"razonSocial", t.razonSocial},
          {"razon_social", t.razonSocial},
          {"ncomercial", t.ncomercial},
          {"direccion", t.direccion},
          {"departamento", t.departamento},
          {"provincia", t.provincia},
          {"distrito", t.distrito},
          {"ubigeo", t.ubigeo},
          {"estado", t.estado},
          {"condicion", t.condicion},
          {"es_agente_retencion", t.retentionAgent ? 1 : 0}};
}

nlohmann::json personJson(const lookup::Person& p) {
  // Given names first: readers that only have the full name take its last two words as surnames.
  std::string full =
      std::string(p.nombres) + " " + std::string(p.apellidoPaterno) + " " + std::string(p.apellidoMaterno);
  // Example: MARIA ELENA, QUISPE, HUAMAN gives "MARIA ELENA QUISPE HUAMAN" in both "nombre" and
  // "nombreCompleto", while the three parts are also sent separately.
  return {{"dni", p.dni},
          {"numdoc", p.dni},
          {"nombre", full},
          {"nombreCompleto", full},
          {"nombres", p.nombres},
          {"apellidoPaterno", p.apellidoPaterno},
          {"apellidoMaterno", p.apellidoMaterno},
          {"direccion", p.direccion},
          {"departamento", p.departamento},
          {"provincia", p.provincia},
          {"distrito", p.distrito},
          {"ubigeo", p.ubigeo}};
}

// A customer of the caller's company with this number: the sale screen uses its id rather than
// registering the customer again.
nlohmann::json localCustomer(Call& call, const std::string& numdoc) {
  // No customer lookup without a company session. The route is open, so registration calls arrive
  // with no session, and a companyId of 0 names no company.
  if (!call.session || call.session->companyId == 0) return nullptr;
  auto bypass = call.text("bypass_local", "");
  // Only "1" or "true" skip the customer search and leave the directory as the sole source; any
  // other value, including "0", keeps it.
  if (bypass == "1" || bypass == "true") return nullptr;
  // Read-only access to storage; lookUp treats a null result as no such customer.
  return call.storage.read([&](SQLite::Database& db) {
    // Scoped to the caller's company. If the same number was stored more than once, the lowest id
    // wins, so repeated lookups return the same customer.
    return selectOne(db,
                     "SELECT id, name, address, city, region, es_agente_retencion FROM customers"
                     " WHERE idempresa = ? AND numdoc = ? ORDER BY id LIMIT 1",
                     call.session->companyId, numdoc);
  });
}

// Starts from a successful reply with status and success true, then copies every key of the result
// to the top level. A client therefore reads "ruc" or "nombre" directly rather than under a nested
// object.
Reply found(nlohmann::json result) {
  Reply reply = ok(nullptr, "Consulta exitosa");
  reply.with("status", true).with("success", true);
  for (auto& [key, value] : result.items()) reply.with(key, std::move(value));
  return reply;
}

Reply lookUp(Call& call) {
  using session::trim;
  auto numdoc = trim(call.text("numdoc", ""));
  auto type = trim(call.text("tpdoc", ""));
  // RUC when tpdoc is "6", never when it is "1", and otherwise decided by length. Example: with
  // tpdoc empty, "20999123458" (11 characters) takes the RUC path; with tpdoc "1", the same number
  // takes the DNI path and is judged by isValidDni.
  bool ruc = type == "6" || (type != "1" && numdoc.size() == 11);
  // Without tpdoc "1", a DNI must also be exactly 8 characters before isValidDni is asked; with
  // tpdoc "1", the length is left to isValidDni.
  bool valid = ruc ? isValidRuc(numdoc) : (type == "1" || numdoc.size() == 8) && isValidDni(numdoc);
  // This refusal carries status "Error" as a string, unlike the not-found answer, whose status is
  // false.
  if (!valid)
    return fail(422, kInvalidNumber).with("status", "Error").with("success", false).with("result", kInvalidNumber);

  // Looked up before the directory, even when the directory will answer, because a matching
  // customer's id is attached to either kind of result below.
  auto local = localCustomer(call, numdoc);
  nlohmann::json result;
  if (ruc) {
    if (const auto* taxpayer = lookup::findTaxpayer(numdoc)) result = taxpayerJson(*taxpayer);
  } else if (const auto* person = lookup::findPerson(numdoc)) {
    result = personJson(*person);
  }
  // Directory miss but known customer: the record is built from the customer row. Address, city
  // and region map onto direccion, distrito and departamento, and provincia and ubigeo are absent.
  if (result.is_null() && !local.is_null()) {
    auto name = local["name"];
    result = {{"numdoc", numdoc},
              {"direccion", local["address"]},
              {"distrito", local["city"]},
              {"departamento", local["region"]},
              {"es_agente_retencion", local["es_agente_retencion"]}};
    // The one stored name goes under the RUC or the DNI name keys, where a directory answer would
    // put it.
    if (ruc) {
      result["razonSocial"] = name;
      result["razon_social"] = name;
    } else {
      result["nombre"] = name;
      result["nombreCompleto"] = name;
    }
  }
  // Not found is answered through ok rather than fail, with status and success false, which sets
  // it apart from the invalid-number refusal above.
  if (result.is_null())
    return ok(nullptr, kNotFound).with("status", false).with("success", false).with("result", kNotFound);
  // Applies to both branches: a directory hit that is also a stored customer gets that customer's
  // id as well.
  if (!local.is_null()) result["id"] = local["id"];
  return found(std::move(result));
}

}  // namespace

void registerLookupOperations(Registry& registry) {
  // Registered as a GET with open access, so no session is required; lookUp skips the customer
  // search by itself when there is none.
  registry.get("/buscarsunat", Access::open(), lookUp);
}

}  // namespace qm::sandbox
