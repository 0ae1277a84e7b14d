/*
 * Holds the rules behind the customer and supplier screens. It checks and serialises the edit
 * forms, reads RUC/DNI lookup answers into values that fill a form, validates collection amounts
 * and reversal reasons, derives paid percentages, status labels and a simple pager, and builds the
 * customer chosen in a sale's picker. Every function is pure and works on the record structs and
 * JSON answers passed in. A lookup answer flows through readCustomerLookup or readPickerLookup
 * into a LookupFill, and applyLookup then copies that fill into a CustomerForm before
 * checkCustomerForm and customerFormFields run on it.
 */
#include "client/customers/customer_rules.hpp"

#include <algorithm>
#include <cctype>

#include "client/shared/address.hpp"
#include "client/shared/documents.hpp"
#include "client/shared/json_fields.hpp"
#include "client/shared/text.hpp"

namespace qm::customers {

using nlohmann::json;

namespace {

bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string lowerAscii(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The lookup result: the answer's `data` when it is an object, else the answer.
const json& payloadOf(const json& answer) {
  // Lookup answers come either wrapped in a `data` object or flat. Both shapes are read the same
  // way from here on.
  const json& data = memberOf(answer, "data");
  return data.is_object() ? data : answer;
}

bool notFound(const json& answer) {
  const json& inner = payloadOf(answer);
  // The address comparison tells whether a `data` object was found. Only then are its own status
  // and success flags checked too, so a false flag at either level means not found.
  return saysFalse(memberOf(answer, "status")) || saysFalse(memberOf(answer, "success")) ||
         (&inner != &answer && (saysFalse(memberOf(inner, "status")) || saysFalse(memberOf(inner, "success"))));
}

std::string resultText(const json& answer) {
  auto why = firstText(payloadOf(answer), {"result"});
  return why.empty() ? firstText(answer, {"result"}) : why;
}

// Returns empty when the member is missing, null, or an array or object, so applyLookup can leave
// the form's flag alone. Numbers count only when they equal 1, and text is trimmed and lowercased
// before being matched against "1", "true", "si" and "sí".
std::optional<int> retentionFlag(const json& payload) {
  const json& v = memberOf(payload, "es_agente_retencion");
  if (v.is_null()) return std::nullopt;
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number()) return v.get<double>() == 1.0 ? 1 : 0;
  if (v.is_string()) {
    auto s = lowerAscii(trimmed(v.get<std::string>()));
    return s == "1" || s == "true" || s == "si" || s == "sí" ? 1 : 0;
  }
  return std::nullopt;
}

// Surnames (non-empty ones joined by a blank) and the given names after them; the given
// names alone when there are no surnames.
std::string personName(const json& p) {
  // As an example, apellidoPaterno "Pérez", an empty apellidoMaterno and nombres "Ana" give "Pérez
  // Ana".
  std::string surnames;
  for (const char* key : {"apellidoPaterno", "apellidoMaterno"}) {
    auto part = trimmed(firstText(p, {key}));
    if (part.empty()) continue;
    if (!surnames.empty()) surnames += ' ';
    surnames += part;
  }
  auto given = trimmed(firstText(p, {"nombres", "nombre"}));
  if (surnames.empty()) return given;
  return given.empty() ? surnames : surnames + " " + given;
}

enum class NameRule { CustomerForm, Picker };

std::expected<LookupFill, std::string> readLookup(const json& answer, std::string_view type, NameRule rule) {
  const json& p = payloadOf(answer);
  if (!p.is_object() || notFound(answer)) {
    auto why = resultText(answer);
    return std::unexpected(why.empty() ? std::string("No encontrado en SUNAT/RENIEC") : why);
  }
  LookupFill fill;
  // Any type other than "6" is read as a person. The fill's tipodoc then becomes "1", even if the
  // caller passed something else.
  bool ruc = type == "6";
  if (ruc) {
    fill.name = firstText(p, {"razonSocial", "nombreCompleto", "nombre"});
  } else {
    fill.name = firstText(p, {"nombreCompleto"});
    if (fill.name.empty())
      fill.name = rule == NameRule::CustomerForm ? firstText(p, {"razonSocial"}) : firstText(p, {"nombre"});
    if (fill.name.empty()) fill.name = personName(p);
  }
  fill.name = trimmed(fill.name);
  auto department = firstText(p, {"departamento", "region"});
  auto province = firstText(p, {"provincia"});
  auto district = firstText(p, {"distrito", "city"});
  fill.address =
      composeAddress(firstText(p, {"direccion", "direccion_completa", "address"}), department, province, district);
  auto plainDistrict = firstText(p, {"distrito"});
  // The address may take `region` and `city`, but the form's city is `distrito`, else `provincia`,
  // and its region is only `departamento`.
  fill.city = plainDistrict.empty() ? province : plainDistrict;
  fill.region = firstText(p, {"departamento"});
  fill.tipodoc = ruc ? "6" : "1";
  fill.retentionAgent = retentionFlag(p);
  fill.notice = ruc ? "RUC verificado en SUNAT" : "DNI verificado en RENIEC";
  return fill;
}

bool knownType(std::string_view t) {
  const auto& types = documentTypes();
  return std::any_of(types.begin(), types.end(), [&](const Choice& c) { return c.value == t; });
}

// What is wrong with a RUC, if anything: SUNAT rejects documents issued to an invalid one.
std::optional<std::string> rucProblem(std::string_view numdoc) {
  // The length and digit check comes first, so an input like "2060" gets the length message rather
  // than the validity one.
  if (!(numdoc.size() == 11 && allDigits(numdoc))) return "El RUC debe tener 11 dígitos";
  if (!isValidRuc(numdoc)) return "El RUC no es válido";
  return std::nullopt;
}

}  // namespace

// --- Documents ------------------------------------------------------------------------------

const std::vector<Choice>& documentTypes() {
  static const std::vector<Choice> kTypes{
      {"1", "DNI"}, {"6", "RUC"}, {"0", "OTROS / SIN DOC"}, {"4", "CE"}, {"7", "Pasaporte"}};
  return kTypes;
}

std::string documentKind(std::string_view numdoc) {
  auto n = charCount(numdoc);
  if (n == 8) return "DNI";
  if (n == 11) return "RUC";
  return "DOC";
}

std::string initialOf(std::string_view name) {
  auto s = trimmed(name);
  if (s.empty()) return "?";
  auto c0 = static_cast<unsigned char>(s[0]);
  // ASCII is simply uppercased. Other lead bytes take two, three or four bytes according to the
  // UTF-8 lead byte, so the initial is never cut in the middle of a character.
  if (c0 < 0x80) return std::string(1, static_cast<char>(std::toupper(c0)));
  // Two-byte letters of Latin-1 ("á", "ñ"): the capital sits 0x20 below.
  if ((c0 == 0xC3) && s.size() >= 2) {
    auto c1 = static_cast<unsigned char>(s[1]);
    // 0xB7 is skipped because it is not a letter. For example "ñ" (C3 B1) becomes C3 91, which is
    // "Ñ".
    if (c1 >= 0xA0 && c1 <= 0xBE && c1 != 0xB7) c1 = static_cast<unsigned char>(c1 - 0x20);
    return std::string{static_cast<char>(c0), static_cast<char>(c1)};
  }
  size_t len = c0 >= 0xF0 ? 4 : c0 >= 0xE0 ? 3 : 2;
  return s.substr(0, std::min(len, s.size()));
}

// --- Customer form --------------------------------------------------------------------------

CustomerForm newCustomerForm(std::string loc) {
  CustomerForm f;
  f.loc = std::move(loc);
  return f;
}

CustomerForm editCustomerForm(const ListedCustomer& c, std::string loc) {
  CustomerForm f;
  f.id = c.id;
  f.name = c.name;
  f.numdoc = c.numdoc;
  // A stored document type wins. Otherwise 11 characters means RUC ("6") and anything else means
  // DNI ("1").
  f.tipodoc = !c.iddoc.empty() ? c.iddoc : charCount(c.numdoc) == 11 ? "6" : "1";
  f.phone = c.phone;
  f.email = c.email;
  f.address = c.address;
  f.loc = std::move(loc);
  // An empty group falls back to "1", the same default customerFormFields sends.
  f.customergroup = c.gid.empty() ? "1" : c.gid;
  f.createUser = false;
  f.retentionAgent = c.retentionAgent == 1;
  return f;
}

bool isEmailShape(std::string_view email) {
  auto at = email.find('@');
  if (at == std::string_view::npos || at == 0 || email.find('@', at + 1) != std::string_view::npos) return false;
  if (std::any_of(email.begin(), email.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }))
    return false;
  auto domain = email.substr(at + 1);
  auto dot = domain.rfind('.');
  return dot != std::string_view::npos && dot > 0 && dot + 1 < domain.size() &&
         domain.find("..") == std::string_view::npos;
}

FieldErrors checkCustomerForm(const CustomerForm& f) {
  FieldErrors errors;
  if (trimmed(f.name).empty()) errors["name"] = "Ingrese el nombre o razón social";
  auto numdoc = trimmed(f.numdoc);
  if (!knownType(f.tipodoc)) errors["tipodoc"] = "Seleccione un tipo de documento";
  // Only the first failing numdoc rule is reported. Types other than DNI and RUC get only the
  // presence and 11-character checks.
  if (numdoc.empty()) {
    errors["numdoc"] = "Ingrese el número de documento";
  } else if (charCount(numdoc) > 11) {
    errors["numdoc"] = "El documento admite como máximo 11 caracteres";
  } else if (f.tipodoc == "1" && !isValidDni(numdoc)) {
    errors["numdoc"] = "El DNI debe tener 8 dígitos";
  } else if (auto problem = f.tipodoc == "6" ? rucProblem(numdoc) : std::nullopt) {
    errors["numdoc"] = *problem;
  }
  auto email = trimmed(f.email);
  if (!email.empty() && !isEmailShape(email)) errors["email"] = "Ingrese un email válido";
  return errors;
}

json customerFormFields(const CustomerForm& f) {
  json fields{{"name", trimmed(f.name)},
              {"numdoc", trimmed(f.numdoc)},
              {"tipodoc", f.tipodoc},
              {"phone", trimmed(f.phone)},
              {"email", trimmed(f.email)},
              {"address", trimmed(f.address)},
              {"loc", f.loc},
              {"customergroup", f.customergroup.empty() ? "1" : f.customergroup},
              {"create_user", f.id.empty() && f.createUser ? "true" : "false"},
              {"es_agente_retencion", f.retentionAgent ? "1" : "0"}};
  if (!f.id.empty()) fields["id"] = f.id;
  // city and region are sent only when a lookup filled them, so an edit without a lookup does not
  // send them.
  if (!f.city.empty()) fields["city"] = f.city;
  if (!f.region.empty()) fields["region"] = f.region;
  return fields;
}

std::string portalUser(std::string_view numdoc, std::string_view email, std::string_view fallback) {
  auto n = trimmed(numdoc);
  if (!n.empty()) return n;
  auto e = trimmed(email);
  return e.empty() ? std::string(fallback) : e;
}

std::string portalAccessText(std::string_view portalUrl, std::string_view user) {
  return "Portal: " + std::string(portalUrl) + "\nUsuario: " + std::string(user);
}

std::string portalCredentialsText(std::string_view portalUrl, std::string_view user, std::string_view password) {
  return portalAccessText(portalUrl, user) + "\nClave: " + std::string(password);
}

// --- RUC/DNI lookup -------------------------------------------------------------------------

std::expected<std::string, std::string> customerLookupType(std::string_view numdoc) {
  // Only the length decides the type: 11 characters ask for a RUC and 8 ask for a DNI, and other
  // lengths are refused before any request is made.
  auto n = charCount(trimmed(numdoc));
  if (n == 11) return "6";
  if (n == 8) return "1";
  return std::unexpected(std::string("Ingrese un DNI (8) o RUC (11)"));
}

std::expected<LookupFill, std::string> readCustomerLookup(const json& answer, std::string_view type) {
  return readLookup(answer, type, NameRule::CustomerForm);
}

std::expected<LookupFill, std::string> readPickerLookup(const json& answer, std::string_view type) {
  return readLookup(answer, type, NameRule::Picker);
}

void applyLookup(CustomerForm& form, const LookupFill& fill) {
  // An empty name or address from the lookup keeps what the user typed. City, region and type are
  // always replaced, and the retention flag changes only when the answer carried one.
  if (!fill.name.empty()) form.name = fill.name;
  if (!fill.address.empty()) form.address = fill.address;
  form.city = fill.city;
  form.region = fill.region;
  form.tipodoc = fill.tipodoc;
  if (fill.retentionAgent) form.retentionAgent = *fill.retentionAgent == 1;
}

// --- Supplier form --------------------------------------------------------------------------

SupplierForm editSupplierForm(const Supplier& s, std::string loc) {
  // The brace list follows SupplierForm's field order. The trade name falls back to the legal name
  // when none is stored.
  return {s.id, s.name, s.ruc, s.phone, s.email, s.address, s.ncomer.empty() ? s.name : s.ncomer, std::move(loc)};
}

FieldErrors checkSupplierForm(const SupplierForm& f) {
  FieldErrors errors;
  if (trimmed(f.name).empty()) errors["name"] = "Ingrese la razón social";
  // Unlike checkCustomerForm, no digit or RUC validity check is made here, only presence and
  // length.
  auto ruc = trimmed(f.numdoc);
  if (ruc.empty())
    errors["numdoc"] = "Ingrese el RUC";
  else if (charCount(ruc) > 11)
    errors["numdoc"] = "El RUC admite como máximo 11 caracteres";
  auto email = trimmed(f.email);
  if (!email.empty() && !isEmailShape(email)) errors["email"] = "Ingrese un email válido";
  return errors;
}

json supplierFormFields(const SupplierForm& f) {
  auto name = trimmed(f.name);
  auto comer = trimmed(f.comer);
  json fields{{"name", name},
              {"numdoc", trimmed(f.numdoc)},
              {"tipodoc", "6"},
              {"phone", trimmed(f.phone)},
              {"email", trimmed(f.email)},
              {"address", trimmed(f.address)},
              {"comer", comer.empty() ? name : comer},
              {"loc", f.loc}};
  if (!f.id.empty()) fields["id"] = f.id;
  return fields;
}

std::expected<std::string, std::string> supplierLookupNumber(std::string_view numdoc) {
  auto n = trimmed(numdoc);
  if (charCount(n) != 11) return std::unexpected(std::string("Ingrese un RUC válido (11 dígitos)"));
  return n;
}

std::optional<SupplierFill> readSupplierLookup(const json& answer) {
  const json& p = payloadOf(answer);
  const json& success = memberOf(answer, "success");
  // A boolean `success` is taken as is. A text one counts unless it reads as false, and any other
  // type counts as not said.
  bool said = success.is_boolean() ? success.get<bool>() : (success.is_string() && !saysFalse(success));
  auto legal = firstText(p, {"razonSocial"});
  // A legal name in the payload is enough even without a success flag, but the payload must still
  // be an object.
  if (!(said || !legal.empty()) || !p.is_object()) return std::nullopt;
  return SupplierFill{legal,
                      composeAddress(firstText(p, {"direccion", "direccion_completa"}), firstText(p, {"departamento"}),
                                     firstText(p, {"provincia"}), firstText(p, {"distrito"}))};
}

// --- Debts and collections ------------------------------------------------------------------

Decimal totalDebt(const std::vector<PendingInvoice>& invoices) {
  Decimal sum;
  for (const auto& i : invoices) sum += i.pending;
  return sum;
}

const std::vector<std::string>& paymentMethods() {
  static const std::vector<std::string> kMethods{"Efectivo", "Pase de Tarjeta (POS)",  "yape",
                                                 "plin",     "Transferencia Bancaria", "Tarjeta de Regalo (GiftCard)"};
  return kMethods;
}

namespace {

std::optional<Decimal> amountOf(std::string_view text) {
  auto value = Decimal::parse(trimmed(text));
  // Zero, negative amounts and amounts with more than two decimals are refused. For example
  // "10.005" fails because it differs from its two-decimal rounding, while "10.50" passes.
  if (!value || *value <= Decimal{} || *value != r2(*value)) return std::nullopt;
  return value;
}

}  // namespace

std::expected<Decimal, std::string> checkCollection(const CollectionInput& input, Decimal debt,
                                                    CollectionVariant variant) {
  auto amount = amountOf(input.amount);
  if (!amount) return std::unexpected(std::string("Ingrese un monto válido"));
  // One cent of slack is allowed above the debt. With a debt of 100.00, an amount of 100.01 passes
  // and is cut to 100.00 on return, while 100.02 is refused.
  if (*amount > debt + Decimal::fromCents(1)) {
    auto d = formatMoney(debt, "S/");
    return std::unexpected(variant == CollectionVariant::Debts ? "El monto no puede superar la deuda (" + d + ")"
                                                               : "Máximo: " + d);
  }
  // The account is checked only after the amount, so a bad amount is reported first.
  if (trimmed(input.account).empty()) return std::unexpected(std::string("Seleccione una cuenta"));
  return std::min(*amount, debt);
}

std::optional<Decimal> remainingAfter(std::string_view amount, Decimal debt) {
  auto value = amountOf(amount);
  // Empty means nothing is left to show: the amount is invalid or covers the debt. With a debt of
  // 100 and "30", the result is 70.
  if (!value || *value >= debt) return std::nullopt;
  return debt - *value;
}

std::string invoiceCount(long count, CollectionVariant variant) {
  bool one = count == 1;
  std::string text = std::to_string(count) + (one ? " factura" : " facturas");
  // As examples, 1 gives "1 factura pendiente" in the Debts variant and 3 gives "3 facturas" in
  // the other.
  if (variant == CollectionVariant::Debts) text += one ? " pendiente" : " pendientes";
  return text;
}

std::expected<std::string, std::string> checkReversalReason(std::string_view reason) {
  auto r = trimmed(reason);
  // The limit applies after trimming, so padding with blanks does not reach five characters. The
  // trimmed text is what is returned.
  if (charCount(r) < 5) return std::unexpected(std::string("Escribe un motivo de al menos 5 caracteres"));
  return r;
}

namespace {

int percentOf(Decimal part, Decimal whole) {
  // The result is rounded to whole percent before the integer part is taken from the raw scaled
  // value. For example, 200 of 300 gives 66.67, which rounds to 67. Callers must keep whole
  // non-zero.
  auto share = (part * Decimal::fromUnits(100) / whole).round(0);
  return static_cast<int>(share.raw() / Decimal::kScale);
}

}  // namespace

int debtorPaidPercent(Decimal billed, Decimal debt) {
  if (billed.isZero()) return 100;
  // With billed 300 and debt 200, the result is 100 − 67 = 33. A debt above the bill or below zero
  // is clamped to 0–100, and nothing billed counts as fully paid.
  return std::clamp(100 - percentOf(debt, billed), 0, 100);
}

std::optional<int> profilePaidPercent(Decimal total, Decimal paid) {
  // Empty when there is no positive total, so no percentage is shown. Paid 100 of 300 gives 33.
  if (total <= Decimal{}) return std::nullopt;
  return std::clamp(percentOf(paid, total), 0, 100);
}

StatusLabel invoiceStatus(std::string_view status) {
  if (status == "due") return {"Por Cobrar", "danger"};
  if (status == "partial") return {"Pago Parcial", "warning"};
  if (status == "paid") return {"Pagado", "success"};
  // An unknown status is shown as sent, in the danger style, and an empty one reads as "Por
  // Cobrar".
  return {status.empty() ? "Por Cobrar" : std::string(status), "danger"};
}

StatusLabel cobroStatus(std::string_view status) {
  if (status == "reversed") return {"Revertido", "muted"};
  // Any status other than "reversed", including an empty one, shows as current.
  return {"Vigente", "success"};
}

std::string documentTypeName(std::string_view code) {
  if (code == "F") return "Factura";
  if (code == "B") return "Boleta";
  if (code == "N") return "Nota de Venta";
  if (code == "C") return "Nota de Crédito";
  if (code == "D") return "Nota de Débito";
  // Unknown codes are shown as sent.
  return std::string(code);
}

// --- Paging ---------------------------------------------------------------------------------

SimplePager simplePager(int total, int page, int pageSize) {
  SimplePager p;
  p.total = std::max(total, 0);
  pageSize = std::max(pageSize, 1);
  // As an example, total 45 with size 10 gives 5 pages, and page 9 is clamped to 5 with offset 40.
  // A total of 0 still yields one page, and a page size below 1 is treated as 1.
  p.pages = std::max(1, (p.total + pageSize - 1) / pageSize);
  p.page = std::clamp(page, 1, p.pages);
  p.offset = (p.page - 1) * pageSize;
  p.hasPrev = p.page > 1;
  p.hasNext = p.page < p.pages;
  // The buttons are always the first five pages at most, whatever page is current. The `more` flag
  // signals that pages exist past them.
  for (int i = 1; i <= std::min(5, p.pages); ++i) p.buttons.push_back(i);
  p.more = p.pages > 5;
  return p;
}

// --- The customer picker --------------------------------------------------------------------

PickedCustomer pickListed(const ListedCustomer& c) {
  PickedCustomer p;
  p.id = c.id;
  p.name = c.name;
  p.numdoc = c.numdoc;
  p.address = c.address;
  p.phone = c.phone;
  p.email = c.email;
  p.gid = c.gid;
  // Eleven digits or either stored type of "6" makes a company, and then both type fields become
  // "6".
  bool company = (c.numdoc.size() == 11 && allDigits(c.numdoc)) || c.iddoc == "6" || c.idtipodoc == "6";
  if (company) {
    p.iddoc = p.idtipodoc = "6";
  } else {
    p.iddoc = c.iddoc.empty() ? "1" : c.iddoc;
    // idtipodoc prefers its own value, then iddoc, then "1". This lets the two fields differ for
    // non-company customers.
    p.idtipodoc = !c.idtipodoc.empty() ? c.idtipodoc : !c.iddoc.empty() ? c.iddoc : "1";
  }
  p.retentionAgent = c.retentionAgent == 1 ? 1 : 0;
  // The rate is 3 for agents and 0 otherwise, as in pickNew.
  p.retentionRate = p.retentionAgent ? 3 : 0;
  return p;
}

PickedCustomer pickNew(std::string_view name, std::string_view number, std::string_view chosenType,
                       std::string_view address, bool retentionAgent) {
  PickedCustomer p;
  p.name = trimmed(name);
  p.numdoc = trimmed(number);
  std::string type = chosenType.empty() ? "1" : std::string(chosenType);
  // An 11-digit number forces RUC. A chosen "6" stays even with an 8-digit number.
  if ((p.numdoc.size() == 11 && allDigits(p.numdoc)) || type == "6") type = "6";
  p.iddoc = p.idtipodoc = type;
  p.address = trimmed(address);
  p.retentionAgent = retentionAgent ? 1 : 0;
  p.retentionRate = retentionAgent ? 3 : 0;
  return p;
}

json toJson(const PickedCustomer& p) {
  json j{{"name", p.name},
         {"numdoc", p.numdoc},
         {"iddoc", p.iddoc},
         {"idtipodoc", p.idtipodoc},
         {"address", p.address},
         {"es_agente_retencion", p.retentionAgent},
         {"tasa_retencion", p.retentionRate}};
  // A customer picked from the list sends its id and contact fields. A new one sends a null id and
  // repeats the number as document_id.
  if (p.id) {
    j["id"] = *p.id;
    j["phone"] = p.phone;
    j["email"] = p.email;
    j["gid"] = p.gid;
  } else {
    j["id"] = nullptr;
    j["document_id"] = p.numdoc;
  }
  return j;
}

PickerBox readPickerBox(std::string_view box) {
  PickerBox b;
  auto text = trimmed(box);
  b.empty = text.empty();
  b.digits = digitsOnly(text);
  // A box is complete only at 8 or 11 digits, and only those lengths set a type. Text with no
  // digits is a name search.
  b.complete = b.digits.size() == 8 || b.digits.size() == 11;
  b.type = b.digits.size() == 11 ? "6" : b.digits.size() == 8 ? "1" : "";
  b.nameOnly = !b.empty && b.digits.empty();
  return b;
}

std::string pickerNumberLabel(std::string_view type) {
  if (type == "6") return "RUC";
  if (type == "1") return "DNI";
  return "Doc";
}

size_t pickerNumberMax(std::string_view type) {
  if (type == "6") return 11;
  if (type == "1") return 8;
  return 15;
}

void normalisePickerForm(PickerForm& f) {
  // Types other than DNI, RUC and no-document fall back to DNI before the length rules run.
  if (f.type != "1" && f.type != "6" && f.type != "0") f.type = "1";
  auto digits = digitsOnly(f.number, 15);
  // The length decides the type before truncation, so 11 digits typed under DNI become a RUC
  // instead of being cut to 8. Other lengths are cut to the type's maximum, for example 10 digits
  // under DNI keep their first 8.
  if (digits.size() == 11) f.type = "6";
  if (digits.size() == 8) f.type = "1";
  if (digits.size() > pickerNumberMax(f.type)) digits.resize(pickerNumberMax(f.type));
  f.number = digits;
}

std::expected<PickedCustomer, std::string> confirmPickerForm(const PickerForm& f) {
  if (trimmed(f.name).empty() || trimmed(f.number).empty())
    return std::unexpected(std::string("Ingresa el nombre y número de documento del cliente"));
  auto picked = pickNew(f.name, f.number, f.type, f.address, f.retentionAgent);
  // The RUC rules apply only once pickNew has settled the type, so an 11-digit number typed under
  // DNI is checked as a RUC too.
  if (picked.iddoc == "6")
    if (auto problem = rucProblem(picked.numdoc)) return std::unexpected(*problem + ": revisa el número.");
  return picked;
}

}  // namespace qm::customers
