#pragma once
// What the customers and suppliers screens decide: form checks, reading a RUC/DNI lookup,
// collection amounts, paging of the card and debt views, the picked customer. Pure: no I/O.
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/customers/customer_records.hpp"
#include "client/shared/money.hpp"

namespace qm::customers {

// Field name → message, rendered beside the field.
using FieldErrors = std::map<std::string, std::string>;

struct Choice {
  std::string value;
  std::string label;
};

// --- Documents ------------------------------------------------------------------------------

// "1" DNI, "6" RUC, "0" OTROS / SIN DOC, "4" CE, "7" Pasaporte, in the order offered.
const std::vector<Choice>& documentTypes();
// The kind shown beside a number: "DNI" for 8 characters, "RUC" for 11, else "DOC".
std::string documentKind(std::string_view numdoc);
// Upper-case first letter of a name ("?" for an empty one), for the coloured circle.
std::string initialOf(std::string_view name);
// Seven circle colours used in turn down a list.
inline constexpr int kAvatarColours = 7;

// --- Customer form --------------------------------------------------------------------------

struct CustomerForm {
  std::string id;  // empty when creating
  std::string name;
  std::string numdoc;
  std::string tipodoc = "1";
  std::string phone;
  std::string email;
  std::string address;
  std::string loc;
  std::string customergroup = "1";
  bool createUser = true;
  bool retentionAgent = false;
  std::string city;    // sent only when a lookup set it
  std::string region;  // idem
};

CustomerForm newCustomerForm(std::string loc);
// Editing a listed customer: `tipodoc` is its `iddoc`, else "6" for an 11-character number,
// else "1"; the group its `gid`, else "1"; no portal account is created.
CustomerForm editCustomerForm(const ListedCustomer& listed, std::string loc);

bool isEmailShape(std::string_view email);
// Name and number required (at most 11 characters), the number fits its type (DNI 8 digits,
// RUC 11 digits with a valid check digit), a known type, an e-mail that looks like one.
FieldErrors checkCustomerForm(const CustomerForm& form);
// The fields as the service takes them, all as text; `id` only on update, `city` and
// `region` only when a lookup set them.
nlohmann::json customerFormFields(const CustomerForm& form);

// The portal user name: the document number, else the e-mail, else `fallback`.
std::string portalUser(std::string_view numdoc, std::string_view email, std::string_view fallback);
// What a card's "Copiar" puts on the clipboard: the portal and the user. The password is
// never the document number and is not kept here, so it is not part of it.
std::string portalAccessText(std::string_view portalUrl, std::string_view user);
// The one-time credentials of a new or reset portal account, as copied from their dialog.
std::string portalCredentialsText(std::string_view portalUrl, std::string_view user, std::string_view password);

// --- RUC/DNI lookup -------------------------------------------------------------------------

// The lookup type for a customer number: "6" for 11 characters, "1" for 8; otherwise
// "Ingrese un DNI (8) o RUC (11)".
std::expected<std::string, std::string> customerLookupType(std::string_view numdoc);

struct LookupFill {
  std::string name;
  std::string address;  // composed; empty: keep what the form has
  std::string city;     // district, else province
  std::string region;   // department
  std::string tipodoc;
  std::optional<int> retentionAgent;
  std::string notice;  // "RUC verificado en SUNAT" / "DNI verificado en RENIEC"
};

// The customer form's reading of a lookup answer (the whole body; its `data` holds the
// result when present). Not found when `status` is false/"false", `success` is false or the
// inner `status` is "false": the answer's `result`, else "No encontrado en SUNAT/RENIEC".
std::expected<LookupFill, std::string> readCustomerLookup(const nlohmann::json& answer, std::string_view type);
// The picker's reading: the same, with its own name rule for a DNI (`nombreCompleto`, else
// `nombre`, else surnames and given names).
std::expected<LookupFill, std::string> readPickerLookup(const nlohmann::json& answer, std::string_view type);
// Puts a lookup into the form: name, type, the address when composed, city and region, the
// withholding flag when the answer had one.
void applyLookup(CustomerForm& form, const LookupFill& fill);

// --- Supplier form --------------------------------------------------------------------------

struct SupplierForm {
  std::string id;  // empty when creating
  std::string name;
  std::string numdoc;
  std::string phone;
  std::string email;
  std::string address;
  std::string comer;  // trade name
  std::string loc;
};

// Editing a listed supplier: `numdoc` its `ruc`, `comer` its `ncomer`, else its name.
SupplierForm editSupplierForm(const Supplier& supplier, std::string loc);
FieldErrors checkSupplierForm(const SupplierForm& form);
// `tipodoc` is always "6"; `comer` defaults to the name.
nlohmann::json supplierFormFields(const SupplierForm& form);
// A supplier lookup needs exactly 11 characters: "Ingrese un RUC válido (11 dígitos)".
std::expected<std::string, std::string> supplierLookupNumber(std::string_view numdoc);

struct SupplierFill {
  std::string name;  // also the trade name
  std::string address;
};
// Found when the answer has `success` or its data carry `razonSocial`.
std::optional<SupplierFill> readSupplierLookup(const nlohmann::json& answer);

// --- Debts and collections ------------------------------------------------------------------

// Σ `pendiente` of the pending invoices.
Decimal totalDebt(const std::vector<PendingInvoice>& invoices);

enum class CollectionVariant { Debts, Profile };

// The payment methods offered when collecting, "Efectivo" first (the default); the text is
// sent as it stands.
const std::vector<std::string>& paymentMethods();

struct CollectionInput {
  std::string amount;   // as typed
  std::string account;  // the account id chosen
};

// The amount to send: a number above 0 ("Ingrese un monto válido"), at most D + 0.01 ("El
// monto no puede superar la deuda (D)" / "Máximo: D"), an account chosen ("Seleccione una
// cuenta"). An amount within the cent of tolerance above D is sent as D: the service takes no
// more than what is owed.
std::expected<Decimal, std::string> checkCollection(const CollectionInput& input, Decimal debt,
                                                    CollectionVariant variant);
// What stays owed after a partial payment: D − amount when the amount is valid and below D.
std::optional<Decimal> remainingAfter(std::string_view amount, Decimal debt);
// "1 factura pendiente", "3 facturas pendientes" (debts); "1 factura", "3 facturas" (profile).
std::string invoiceCount(long count, CollectionVariant variant);

// The reason of a reversal, trimmed: at least 5 characters, else "Escribe un motivo de al
// menos 5 caracteres".
std::expected<std::string, std::string> checkReversalReason(std::string_view reason);

// A debtor's paid share: 100 − round(debt / billed × 100), 100 when nothing was billed.
int debtorPaidPercent(Decimal billed, Decimal debt);
// The profile's paid share, min(100, round(paid / total × 100)); nothing when total is 0.
std::optional<int> profilePaidPercent(Decimal total, Decimal paid);

struct StatusLabel {
  std::string label;
  std::string tone;  // "danger", "warning", "success", "muted": the badge colour
};
// "due" "Por Cobrar", "partial" "Pago Parcial", "paid" "Pagado"; any other status keeps its
// own text with the colour of "due".
StatusLabel invoiceStatus(std::string_view status);
// "reversed" "Revertido"; anything else, also empty, "Vigente".
StatusLabel cobroStatus(std::string_view status);
// "F" "Factura", "B" "Boleta", "N" "Nota de Venta", "C" "Nota de Crédito", "D" "Nota de Débito".
std::string documentTypeName(std::string_view code);

// --- Paging of the card and debt views ------------------------------------------------------

struct SimplePager {
  int page = 1;   // within [1, pages]
  int pages = 1;  // at least 1
  int total = 0;
  int offset = 0;  // rows to skip: (page − 1) × size
  bool hasPrev = false;
  bool hasNext = false;
  std::vector<int> buttons;  // the cards' page buttons: 1 to min(5, pages)
  bool more = false;         // "..." after them: more than 5 pages
};
SimplePager simplePager(int total, int page, int pageSize);

inline constexpr int kCardPageSize = 24;
inline constexpr int kDebtsPageSize = 20;
inline constexpr int kProfileInvoicesPageSize = 10;
inline constexpr int kProfileTransactions = 20;
inline constexpr int kPickerHits = 8;

// --- The customer picker --------------------------------------------------------------------

// What the picker hands to the screen that opened it.
struct PickedCustomer {
  std::optional<std::string> id;  // nothing: a new customer, not stored yet
  std::string name;
  std::string numdoc;
  std::string iddoc;
  std::string idtipodoc;
  std::string address;
  std::string phone;
  std::string email;
  std::string gid;
  int retentionAgent = 0;  // es_agente_retencion, 1 or 0
  int retentionRate = 0;   // tasa_retencion, 3 or 0
  bool isNew() const { return !id.has_value(); }
};

// A registered customer: a company (11-digit number, or `iddoc` or `idtipodoc` "6") gets both
// types "6"; otherwise `iddoc` is kept (else "1") and `idtipodoc` kept (else `iddoc`, else "1").
PickedCustomer pickListed(const ListedCustomer& listed);
// A new customer: the types are "6" for an 11-digit number or the chosen type "6", else the
// chosen type ("1" when none).
PickedCustomer pickNew(std::string_view name, std::string_view number, std::string_view chosenType,
                       std::string_view address, bool retentionAgent);
// The picked customer as the service's customer fields: a new one has `id` null and carries
// `document_id` beside `numdoc`.
nlohmann::json toJson(const PickedCustomer& picked);

// What the search box says: its digits (non-digits removed), whether they make a DNI or RUC
// (8 or 11), the type they set, and whether the box is a plain name or empty.
struct PickerBox {
  std::string digits;
  bool complete = false;
  std::string type;  // "6" for 11 digits, "1" for 8, "" otherwise
  bool nameOnly = false;
  bool empty = false;
};
PickerBox readPickerBox(std::string_view box);

// The new-customer form of the picker.
struct PickerForm {
  std::string type = "1";  // "1" DNI, "6" RUC, "0" OTROS
  std::string number;
  std::string name;
  std::string address;
  bool retentionAgent = false;
};
// "RUC", "DNI" or "Doc" after "N° ".
std::string pickerNumberLabel(std::string_view type);
// At most 11, 8 or 15 digits.
size_t pickerNumberMax(std::string_view type);
// The number kept to its digits and the type's length; 8 or 11 digits set the type.
void normalisePickerForm(PickerForm& form);
// "Confirmar Cliente" needs a name and a number: "Ingresa el nombre y número de documento del cliente";
// a RUC must be one SUNAT accepts (11 digits and its check digit).
std::expected<PickedCustomer, std::string> confirmPickerForm(const PickerForm& form);

}  // namespace qm::customers
