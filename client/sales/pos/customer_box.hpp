#pragma once
// The sale form's customer box: a search by name or document that lists customers with what
// they owe, picks a listed customer by its full DNI/RUC, or looks the number up and registers
// it. The rules are pure; registerCustomerBox adds the box's endpoints under "/ventas".
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/core/engine.hpp"
#include "client/sales/pos/cart.hpp"
#include "client/sales/pos/pos_state.hpp"
#include "client/shared/money.hpp"

namespace qm::sales {

inline constexpr std::size_t kCustomerBoxRows = 8;
inline constexpr int kOfflineCustomerRows = 20;

// The walk-in customer's name when the service lists none.
inline constexpr const char* kWalkInName = "CLIENTES VARIOS";
inline constexpr const char* kFoundListed = "Cliente encontrado en tus registros.";
inline constexpr const char* kLookedUpAndRegistered = "Cliente consultado y registrado.";
inline constexpr const char* kLookupNothing = "Lookup no encontró información para este documento.";
inline constexpr const char* kLookupNoName = "Lookup no devolvió un nombre para este documento.";
inline constexpr const char* kLookupNotRegistered =
    "Se encontró el cliente en Lookup, pero no se pudo registrar automáticamente.";
inline constexpr const char* kLookupUnreachable = "No se pudo consultar Lookup.";

// --- Waiting and matching the typed text -----------------------------------------------------

// A full DNI (8) or RUC (11) in the text's digits: it waits longer, and may be looked up.
bool isDocumentSearch(std::string_view text);
// How long the box waits after a keystroke: 650 ms for a full DNI/RUC, else 300 ms.
int customerSearchDelayMs(std::string_view text);
// "6" for 11 digits, "1" otherwise.
std::string lookupDocumentType(std::string_view digits);

// --- Listed customers and their debts ----------------------------------------------------------

struct CustomerDebt {
  Decimal amount;      // total_deuda
  long documents = 0;  // num_facturas
};

struct BoxCustomer {
  std::string id;
  std::string name;
  std::string numdoc;
  std::string idtipodoc;  // idtipodoc, else iddoc
  std::string address;
  std::optional<CustomerDebt> debt;
  std::string def = {};  // "1": the service's walk-in customer
};
// A customer row of the service or of the desktop's copy (`iddoc` or `idtipodoc`).
BoxCustomer readBoxCustomer(const nlohmann::json& row);

struct DebtRecord {
  std::string id;
  std::string numdoc;
  CustomerDebt debt;
};
DebtRecord readDebtRecord(const nlohmann::json& row);
// The debt list of an answer: `data.data`, else `data`, else the body.
std::vector<DebtRecord> readDebtRecords(const nlohmann::json& answer);

// Each listed customer gets the debt record with its id, else the one with its document digits.
void mergeDebts(std::vector<BoxCustomer>& listed, const std::vector<DebtRecord>& debts);
// The listed customer whose document digits are the text's, when those make a full DNI/RUC.
std::optional<std::size_t> exactDocumentMatch(const std::vector<BoxCustomer>& listed, std::string_view text);

// "RUC " or "Doc. " and the number; "Cliente" without a number.
std::string documentLabel(std::string_view idtipodoc, std::string_view numdoc);
// "Deuda pendiente: S/ 120.00 · 2 comprobantes"; "" when nothing is owed.
std::string debtLabel(const std::optional<CustomerDebt>& debt, std::string_view currencySymbol);

// --- Generic and identified customers ----------------------------------------------------------

// The walk-in customer: `def` "1", id "1", or a name with "PUBLICO GENERAL" or "VARIOS".
bool isGenericCustomer(std::string_view id, std::string_view def, std::string_view name);
// A customer the sale can learn about (last prices, suggestions): an id other than "1", `def`
// not "1", none of the walk-in names, and a document (the number, else `taxid`) of at least 8
// characters that is not "0" nor "00000000".
bool isIdentifiedCustomer(const SaleCustomer& customer, std::string_view def = {}, std::string_view taxid = {});
// The walk-in customer of an unfiltered list: the one marked `def` "1" (a name that merely looks
// generic, "AGRO VARIOS S.A.C.", must not win over it), else the first generic one, else
// "CLIENTES VARIOS" without an id. Its own document type, else "1" (DNI).
SaleCustomer walkInAmong(const std::vector<BoxCustomer>& listed);

// --- The document lookup --------------------------------------------------------------------

struct LookedUpCustomer {
  std::string id;  // when the service already has the customer
  std::string name;
  std::string tradeName;  // RUC: ncomercial/nombreComercial, else the name
  std::string address;    // composed with department, province and district
  std::string city;       // district, else province
  std::string region;     // department
  std::string tipodoc;    // "6" or "1"
};
// The lookup's answer (its `data`, else the body) for document type `tpdoc`. Not found: its
// `result` (read inside when it is JSON text), else kLookupNothing; no name: kLookupNoName.
std::expected<LookedUpCustomer, std::string> readLookupAnswer(const nlohmann::json& answer, std::string_view tpdoc);
// The fields that register a looked-up customer.
nlohmann::json newCustomerFields(const LookedUpCustomer& found, std::string_view numdoc, std::string_view loc);

// --- The box ----------------------------------------------------------------------------------

// What "sales/pos/customer_box" shows: the chosen customer in the input and below it.
nlohmann::json customerBoxModel(const PosState& st);
// A customer chosen for the sale: its type and the document type follow it, and the series
// when the type changed.
void chooseSaleCustomer(Ctx& ctx, PosState& st, SaleCustomer chosen);

// The branch's walk-in customer, from the service's list (offline: the desktop's copy).
SaleCustomer walkInCustomer(Ctx& ctx, const session::SessionContext& s);

// GET /ventas/clientes/buscar, POST /ventas/clientes/consultar, POST /ventas/clientes/elegir.
void registerCustomerBox(Engine& engine);

}  // namespace qm::sales
