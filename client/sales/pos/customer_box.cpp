/*
 * Serves the point-of-sale customer box: searching, looking up a document number, choosing a
 * listed customer and finding the walk-in customer. A search first clears the sale's customer and
 * saves that state. It then lists from the desktop's local cache when an offline store is active,
 * or else from the service, adding debts when text was typed. Online, an 8- or 11-digit search
 * picks an exact listed match at once or offers a lookup. The lookup reads the answer, registers
 * the customer when no id came back, and falls back to searching by number. Every choice ends in
 * chooseSaleCustomer, which lets selectCustomer set the document type and picks a new series when
 * that type changed.
 */
#include "client/sales/pos/customer_box.hpp"

#include <algorithm>
#include <initializer_list>

#include "client/core/answers.hpp"
#include "client/core/log.hpp"
#include "client/core/shell/screen_endpoint.hpp"
#include "client/core/store/local_store.hpp"
#include "client/customers/customer_ops.hpp"
#include "client/customers/customer_records.hpp"
#include "client/shared/address.hpp"
#include "client/shared/currency.hpp"
#include "client/shared/json_fields.hpp"
#include "client/shared/text.hpp"

namespace qm::sales {

using nlohmann::json;
using service::ServiceClient;

namespace {

// Name of the fragment that renders the search results and the lookup's failure line.
constexpr const char* kResults = "sales/pos/customer_box_results";
constexpr int kOnlineCustomerRows = 20;
// The walk-in customer is looked for among this many customers of the unfiltered list.
constexpr int kWalkInRows = 50;
// Row limit sent with the /clients_debt request.
constexpr int kDebtRows = 100;

// The first of `keys` whose text is not blank, trimmed.
std::string firstFilled(const json& row, std::initializer_list<std::string_view> keys) {
  // `keys` are tried in order, so earlier keys win over later ones.
  for (auto key : keys) {
    auto v = trimmed(textOf(row, key));
    if (!v.empty()) return v;
  }
  return {};
}

// Why a lookup found nothing: its `result`, which some deployments send as JSON text.
std::string lookupRefusal(const json& result) {
  // A string result is trimmed and parsed as JSON. Text that does not parse is kept as a plain
  // message, and an object is searched for its first filled message field. Anything else, or a
  // blank message, falls back to kLookupNothing.
  json value = result;
  if (value.is_string()) {
    auto text = trimmed(value.get<std::string>());
    auto decoded = json::parse(text, nullptr, false);
    value = decoded.is_discarded() ? json(text) : decoded;
  }
  std::string why;
  if (value.is_string())
    why = trimmed(value.get<std::string>());
  else if (value.is_object())
    why = firstFilled(value, {"message", "mensaje", "result", "error"});
  return why.empty() ? std::string(kLookupNothing) : why;
}

// Names are compared upper-cased and without accents ("Público General" is the walk-in too).
bool namesWalkIn(std::string_view name, std::initializer_list<std::string_view> marks) {
  // Matching is by substring, so any folded name containing a mark counts, such as "CLIENTES
  // VARIOS" for "VARIOS".
  auto upper = foldPlaceName(name);
  return std::any_of(marks.begin(), marks.end(),
                     [&](std::string_view m) { return upper.find(m) != std::string::npos; });
}

// Escapes `%`, `_` and the backslash so typed text matches literally under ESCAPE '\\', and wraps
// it in `%` for a contains match. For example, "10_%" becomes "%10\\_\\%%". Empty text gives "%%",
// which lists the first rows by name.
std::string likePattern(std::string_view text) {
  std::string out = "%";
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "%";
}

// --- Loading the list -------------------------------------------------------------------------

// Offline: the desktop's copy, by name or number.
std::vector<BoxCustomer> cachedCustomers(store::LocalStore& local, std::string_view text,
                                         int limit = kOfflineCustomerRows) {
  // The same pattern is tried on the name and the number. Ordering by name and then id keeps the
  // order stable when names repeat.
  auto pattern = likePattern(trimmed(text));
  auto rows = local.port().select(
      "SELECT id, name, numdoc, iddoc, address FROM customers_cache"
      " WHERE name LIKE ? ESCAPE '\\' OR numdoc LIKE ? ESCAPE '\\' ORDER BY name, id LIMIT ?",
      json::array({pattern, pattern, limit}));
  std::vector<BoxCustomer> out;
  // A failed query is logged and lists nothing, so the box shows no rows instead of an error.
  if (!rows) {
    log::warn("ventas: búsqueda local de clientes fallida: {}", rows.error());
    return out;
  }
  for (const auto& row : *rows)
    if (row.is_object()) out.push_back(readBoxCustomer(row));
  return out;
}

// GET /clients_debt with `limit` 100: who owes, to mark the listed customers.
std::vector<DebtRecord> loadDebts(ServiceClient& client, const std::string& loc, const std::string& text) {
  auto options = quiet();
  // The typed text filters the debts on the service side as well.
  options.query = {{"loc", loc}, {"search_text", text}, {"limit", std::to_string(kDebtRows)}};
  auto got = client.get("/clients_debt", options);
  // A failed request yields no debts, so the listed customers simply show none.
  return got ? readDebtRecords(got->json) : std::vector<DebtRecord>{};
}

// Online: the service's customers with what they owe. A failed load lists nothing.
std::vector<BoxCustomer> serviceCustomers(Ctx& ctx, const std::string& loc, const std::string& text,
                                          int limit = kOnlineCustomerRows) {
  auto client = ctx.service();
  std::vector<BoxCustomer> out;
  // Asks for the first `limit` rows from offset 0. On failure the box lists nothing.
  auto got = customers::getClients(client, loc, text, limit, 0, quiet());
  if (!got) return out;
  for (const auto& c : got->rows)
    out.push_back(
        BoxCustomer{c.id, c.name, c.numdoc, c.idtipodoc.empty() ? c.iddoc : c.idtipodoc, c.address, {}, c.def});
  // Debts are fetched only when text was typed, so the unfiltered walk-in listing makes a single
  // request.
  if (!text.empty()) mergeDebts(out, loadDebts(client, loc, text));
  return out;
}

// POST /clients: the id the service gave the new customer, "" when it gave none.
std::string registerCustomer(ServiceClient& client, const json& fields) {
  // Returns "" on a failed request and when the body has an integer "code" other than 200 or 201.
  // A missing or non-integer code still reads the id, taking data.id before data.cid.
  auto got = client.post("/clients", service::FormBody{fields}, quiet());
  if (!got) return {};
  const json& body = got->json;
  const json& code = memberOf(body, "code");
  if (code.is_number_integer() && code != 200 && code != 201) return {};
  return firstFilled(memberOf(body, "data"), {"id", "cid"});
}

// --- Answers ----------------------------------------------------------------------------------

SaleCustomer saleCustomerOf(const BoxCustomer& c) {
  // Drops the debt and `def`, which the sale does not keep.
  return SaleCustomer{c.id, c.name, c.numdoc, c.idtipodoc, c.address};
}

// The sale panel again with the customer chosen, wherever the request meant to swap.
http::Response chosenAnswer(Ctx& ctx, const SaleCustomer& chosen, std::string_view notice) {
  // The success notice is queued before the panel is rendered so the answer can carry it.
  if (!notice.empty()) ctx.notice(Notice::success(std::string(notice)));
  // The callback applies the choice to the loaded state and never refuses.
  auto res = sideAnswer(ctx, [&](PosState& st) -> std::expected<void, std::string> {
    chooseSaleCustomer(ctx, st, chosen);
    return {};
  });
  // The answer always replaces the contents of #pos-side, whichever element sent the request.
  retarget(res, "#pos-side", "innerHTML");
  return res;
}

// Builds at most kCustomerBoxRows rows, and `exact` flags the row whose number equals the typed
// one. Each row's `vals` holds the fields for the pick endpoint; its dump uses the replace handler
// so bad UTF-8 in a name cannot throw. `empty` stays false when a lookup is offered, so the lookup
// line takes the place of the "no results" text. The lookup carries only the typed digits.
json resultsModel(const std::vector<BoxCustomer>& listed, std::string_view text, const session::SessionContext& s,
                  bool lookUp) {
  auto symbol = std::string(currencySymbol(normalizeCurrency(s.moneda)));
  auto exact = exactDocumentMatch(listed, text);
  json rows = json::array();
  for (std::size_t i = 0; i < listed.size() && i < kCustomerBoxRows; ++i) {
    const auto& c = listed[i];
    rows.push_back(
        {{"domId", domId("pos-customer-hit", i)},
         {"name", c.name},
         {"doc", documentLabel(c.idtipodoc, c.numdoc)},
         {"debt", shell::optional(debtLabel(c.debt, symbol))},
         {"exact", exact == i},
         {"vals",
          json{{"id", c.id}, {"name", c.name}, {"numdoc", c.numdoc}, {"idtipodoc", c.idtipodoc}, {"address", c.address}}
              .dump(-1, ' ', false, json::error_handler_t::replace)}});
  }
  json model = {{"rows", rows}, {"hasRows", !rows.empty()}, {"empty", rows.empty() && !lookUp}};
  if (lookUp) model["lookup"] = {{"vals", json{{"numdoc", digitsOnly(text)}}.dump()}};
  return model;
}

// The lookup's failure, in place of its "Consultando Lookup…" line.
http::Response lookupFailed(Ctx& ctx, std::string message) {
  return ctx.fragment(kResults, {{"lookupMessage", std::move(message)}});
}

// Clears the customer and saves the state before listing, so the cleared choice stands even when
// the listing fails.
http::Response searchCustomers(Ctx& ctx, const session::SessionContext& s) {
  auto text = trimmed(shell::param(ctx, "q"));
  // Typing replaces the chosen customer: until a new one is chosen there is none.
  auto st = loadState(ctx);
  prepare(ctx, st, s);
  st.customer = SaleCustomer{};
  st.customerLoaded = true;
  saveState(ctx, st);

  auto* local = shell::offlineStore(ctx, s);
  // An active offline store selects the cache; otherwise the service lists the customers.
  auto listed = local ? cachedCustomers(*local, text) : serviceCustomers(ctx, s.loc, text);
  bool lookUp = false;
  // Offline searches never match exactly or offer a lookup. Online, an 8- or 11-digit search that
  // is already listed is chosen at once with kFoundListed.
  if (!local && isDocumentSearch(text)) {
    if (auto at = exactDocumentMatch(listed, text)) return chosenAnswer(ctx, saleCustomerOf(listed[*at]), kFoundListed);
    lookUp = true;
  }
  auto model = resultsModel(listed, text, s, lookUp);
  // With the customer just cleared, customerBoxModel gives kWalkInName as the line under the box.
  model["cleared"] = customerBoxModel(st)["walkIn"];  // the line under the box forgets the customer too
  return ctx.fragment(kResults, model);
}

http::Response lookUpCustomer(Ctx& ctx) {
  auto s = shell::sessionOf(ctx);
  auto digits = digitsOnly(shell::param(ctx, "numdoc"));
  // Text that is not 8 or 11 digits, or an offline session, fails with kLookupUnreachable before
  // any request is made.
  if (!isDocumentSearch(digits) || shell::offlineStore(ctx, s)) return lookupFailed(ctx, kLookupUnreachable);
  auto tpdoc = lookupDocumentType(digits);
  auto client = ctx.service();
  auto answer = customers::lookUpCustomerDocument(client, digits, tpdoc, s.loc, quiet());
  // A failed request shows its own failure text, or kLookupUnreachable when failureText has none
  // to give.
  if (!answer) return lookupFailed(ctx, failureText(answer.error(), kLookupUnreachable));
  auto found = readLookupAnswer(*answer, tpdoc);
  if (!found) return lookupFailed(ctx, found.error());

  std::string id = found->id;
  // Registers only when the lookup gave no id. A failed registration also returns "".
  if (id.empty()) id = registerCustomer(client, newCustomerFields(*found, digits, s.loc));
  if (id.empty()) {
    // Registered without an answer, or already registered: the list knows it by its number.
    auto again = customers::getClients(client, s.loc, digits, kOnlineCustomerRows, 0, quiet());
    if (again)
      for (const auto& c : again->rows)
        if (digitsOnly(c.numdoc) == digits && !c.id.empty()) {
          id = c.id;
          break;
        }
  }
  if (id.empty()) return lookupFailed(ctx, kLookupNotRegistered);
  // The chosen customer takes the digits without separators and the type from the lookup, "6" for
  // 11 digits and "1" otherwise.
  return chosenAnswer(ctx, SaleCustomer{id, found->name, digits, found->tipodoc, found->address},
                      kLookedUpAndRegistered);
}

http::Response pickListedCustomer(Ctx& ctx) {
  // Every posted field is trimmed. A pick without a name changes nothing.
  SaleCustomer chosen{trimmed(shell::param(ctx, "id")), trimmed(shell::param(ctx, "name")),
                      trimmed(shell::param(ctx, "numdoc")), trimmed(shell::param(ctx, "idtipodoc")),
                      trimmed(shell::param(ctx, "address"))};
  if (chosen.name.empty()) return nothing();
  return chosenAnswer(ctx, chosen, "");
}

}  // namespace

// --- Waiting and matching the typed text -----------------------------------------------------

bool isDocumentSearch(std::string_view text) {
  // Only digits are counted, so "4578-1236" is an 8-digit search.
  auto n = digitsOnly(text).size();
  return n == 8 || n == 11;
}

int customerSearchDelayMs(std::string_view text) {
  // Document numbers wait 650 ms before searching; other text waits 300 ms.
  return isDocumentSearch(text) ? 650 : 300;
}

std::string lookupDocumentType(std::string_view digits) {
  // Separators are ignored, so "20-999543210" gives "6".
  return digitsOnly(digits).size() == 11 ? "6" : "1";
}

// --- Listed customers and their debts ----------------------------------------------------------

BoxCustomer readBoxCustomer(const json& row) {
  BoxCustomer c;
  c.id = trimmed(textOf(row, "id"));
  c.name = trimmed(textOf(row, "name"));
  c.numdoc = trimmed(textOf(row, "numdoc"));
  // idtipodoc is preferred; iddoc is used when it is blank.
  c.idtipodoc = firstFilled(row, {"idtipodoc", "iddoc"});
  c.address = trimmed(textOf(row, "address"));
  c.def = trimmed(textOf(row, "def"));
  return c;
}

DebtRecord readDebtRecord(const json& row) {
  // A missing "total_deuda" reads as zero and a missing "num_facturas" as 0 documents.
  return {trimmed(textOf(row, "id")), trimmed(textOf(row, "numdoc")),
          CustomerDebt{decimalOrZero(row, "total_deuda"), integerOf(row, "num_facturas").value_or(0)}};
}

std::vector<DebtRecord> readDebtRecords(const json& answer) {
  // Accepts a bare array, {"data": [...]}, or {"data": {"data": [...]}}. Any other shape, and any
  // non-object row, is skipped.
  const json* list = &answer;
  const json& data = memberOf(answer, "data");
  if (!data.is_null()) list = data.is_object() ? &memberOf(data, "data") : &data;
  std::vector<DebtRecord> out;
  if (!list->is_array()) return out;
  for (const auto& row : *list)
    if (row.is_object()) out.push_back(readDebtRecord(row));
  return out;
}

void mergeDebts(std::vector<BoxCustomer>& listed, const std::vector<DebtRecord>& debts) {
  // A debt is matched by id first, then by the number's digits. A customer with neither matches
  // nothing and keeps its debt as it was.
  for (auto& c : listed) {
    auto byId =
        std::find_if(debts.begin(), debts.end(), [&](const DebtRecord& d) { return !c.id.empty() && d.id == c.id; });
    if (byId == debts.end()) {
      auto digits = digitsOnly(c.numdoc);
      byId = std::find_if(debts.begin(), debts.end(),
                          [&](const DebtRecord& d) { return !digits.empty() && digitsOnly(d.numdoc) == digits; });
    }
    if (byId != debts.end()) c.debt = byId->debt;
  }
}

// Only 8- or 11-digit text can match. The first listed number with the same digits wins, so "20
// 999 543 210" finds "20999543210".
std::optional<std::size_t> exactDocumentMatch(const std::vector<BoxCustomer>& listed, std::string_view text) {
  if (!isDocumentSearch(text)) return std::nullopt;
  auto digits = digitsOnly(text);
  for (std::size_t i = 0; i < listed.size(); ++i)
    if (digitsOnly(listed[i].numdoc) == digits) return i;
  return std::nullopt;
}

// A blank number shows "Cliente". Otherwise the prefix is "RUC " or "Doc. ", chosen by
// isRucHolder.
std::string documentLabel(std::string_view idtipodoc, std::string_view numdoc) {
  auto number = trimmed(numdoc);
  if (number.empty()) return "Cliente";
  return (isRucHolder(trimmed(idtipodoc), number) ? "RUC " : "Doc. ") + number;
}

std::string debtLabel(const std::optional<CustomerDebt>& debt, std::string_view currencySymbol) {
  // No debt, or an amount of zero or less, gives "". One document reads "comprobante" and any
  // other count reads "comprobantes".
  if (!debt || debt->amount <= Decimal()) return {};
  return "Deuda pendiente: " + formatMoney(debt->amount, currencySymbol) + " · " + std::to_string(debt->documents) +
         (debt->documents == 1 ? " comprobante" : " comprobantes");
}

// --- Generic and identified customers ----------------------------------------------------------

bool isGenericCustomer(std::string_view id, std::string_view def, std::string_view name) {
  // Generic when `def` or the id is "1", or when the folded name contains a walk-in mark.
  return trimmed(def) == "1" || trimmed(id) == "1" || namesWalkIn(name, {"PUBLICO GENERAL", "VARIOS"});
}

bool isIdentifiedCustomer(const SaleCustomer& customer, std::string_view def, std::string_view taxid) {
  auto id = trimmed(customer.id);
  // A customer without an id, with id "1", with def "1" or with a walk-in name is never
  // identified.
  if (id.empty() || id == "1" || trimmed(def) == "1") return false;
  if (namesWalkIn(customer.name, {"PUBLICO GENERAL", "CLIENTES VARIOS", "VARIOS"})) return false;
  auto document = trimmed(customer.numdoc);
  // The tax id stands in when the customer has no number. "00000000" and "0" are refused, as is
  // anything with a charCount under 8.
  if (document.empty()) document = trimmed(taxid);
  return !document.empty() && document != "00000000" && document != "0" && charCount(document) >= 8;
}

SaleCustomer walkInAmong(const std::vector<BoxCustomer>& listed) {
  // The default customer (`def` "1") is preferred, then any generic one. With neither, a
  // nameless-id kWalkInName customer of type "1" is returned.
  auto found = std::find_if(listed.begin(), listed.end(), [](const BoxCustomer& c) { return c.def == "1"; });
  if (found == listed.end())
    found = std::find_if(listed.begin(), listed.end(),
                         [](const BoxCustomer& c) { return isGenericCustomer(c.id, c.def, c.name); });
  if (found == listed.end()) return SaleCustomer{"", kWalkInName, "", "1", ""};
  auto walkIn = saleCustomerOf(*found);
  // A listed walk-in without a document type is given "1".
  if (walkIn.idtipodoc.empty()) walkIn.idtipodoc = "1";
  return walkIn;
}

// --- The document lookup --------------------------------------------------------------------

std::expected<LookedUpCustomer, std::string> readLookupAnswer(const json& answer, std::string_view tpdoc) {
  const json& data = memberOf(answer, "data");
  // Fields are read from "data" when it is an object, or else from the answer itself.
  const json& p = data.is_object() ? data : answer;
  if (!p.is_object()) return std::unexpected(std::string(kLookupNothing));
  // A false status on either level is a refusal. Its reason comes from the inner "result", or from
  // the top-level one when the inner is null.
  if (saysFalse(memberOf(p, "status")) || saysFalse(memberOf(answer, "status"))) {
    const json& result = memberOf(p, "result");
    return std::unexpected(lookupRefusal(result.is_null() ? memberOf(answer, "result") : result));
  }
  bool ruc = tpdoc == "6";
  LookedUpCustomer out;
  // Type "6" reads company-name keys and other types read full-name keys. A lookup without any
  // name is refused with kLookupNoName.
  out.name = ruc ? firstFilled(p, {"razonSocial", "razon_social", "nombre", "nombreCompleto"})
                 : firstFilled(p, {"nombreCompleto", "nombre_completo", "full_name", "nombre"});
  if (out.name.empty()) return std::unexpected(std::string(kLookupNoName));
  auto department = firstFilled(p, {"departamento", "region"});
  auto province = firstFilled(p, {"provincia"});
  auto district = firstFilled(p, {"distrito", "city"});
  out.address =
      composeAddress(firstFilled(p, {"direccion", "direccion_completa", "address"}), department, province, district);
  // The city is the district, or the province when the district is blank.
  out.city = district.empty() ? province : district;
  out.region = department;
  out.tradeName = ruc ? firstFilled(p, {"ncomercial", "nombreComercial"}) : std::string();
  // Only type "6" reads a trade name; otherwise, or when it is blank, the name is used.
  if (out.tradeName.empty()) out.tradeName = out.name;
  out.tipodoc = ruc ? "6" : "1";
  out.id = firstFilled(p, {"id"});
  // An id of "0" counts as none, so the caller registers the customer.
  if (out.id == "0") out.id.clear();
  return out;
}

json newCustomerFields(const LookedUpCustomer& found, std::string_view numdoc, std::string_view loc) {
  // The number is stored as digits only. "create_user" is sent as the text "false".
  return {{"name", found.name},       {"company", found.tradeName}, {"numdoc", digitsOnly(numdoc)},
          {"tipodoc", found.tipodoc}, {"address", found.address},   {"city", found.city},
          {"region", found.region},   {"country", "Peru"},          {"loc", std::string(loc)},
          {"create_user", "false"}};
}

// --- The box ----------------------------------------------------------------------------------

json customerBoxModel(const PosState& st) {
  const auto& c = st.customer;
  // Generic customers count as not chosen, so the box stays empty for them. An empty `def` leaves
  // only id "1" or a walk-in name to decide that. The line under the box shows the customer's
  // name, or kWalkInName when there is none.
  bool chosen = !c.name.empty() && !isGenericCustomer(c.id, "", c.name);
  json model = {{"value", chosen ? c.name : std::string()},
                {"chosen", chosen},
                {"walkIn", c.name.empty() ? std::string(kWalkInName) : c.name}};
  if (chosen) {
    model["doc"] = documentLabel(c.idtipodoc, c.numdoc);
    // A blank address or "-" is sent as null.
    model["address"] = c.address.empty() || c.address == "-" ? json(nullptr) : json(c.address);
  }
  return model;
}

SaleCustomer walkInCustomer(Ctx& ctx, const session::SessionContext& s) {
  auto* local = shell::offlineStore(ctx, s);
  // The walk-in is searched among the first kWalkInRows unfiltered customers. An empty search
  // never loads debts.
  return walkInAmong(local ? cachedCustomers(*local, "", kWalkInRows) : serviceCustomers(ctx, s.loc, "", kWalkInRows));
}

void chooseSaleCustomer(Ctx& ctx, PosState& st, SaleCustomer chosen) {
  auto before = st.docType;
  // selectCustomer may rewrite both the sale's type and the customer's idtipodoc before the
  // customer is stored.
  selectCustomer(chosen, st.docType);
  st.customer = std::move(chosen);
  st.customerLoaded = true;
  // A new series is picked only when the document type actually changed.
  if (st.docType != before) pickSeries(ctx, st);
}

void registerCustomerBox(Engine& engine) {
  // Search is a GET through shell::endpoint; the lookup and the pick go through cartEndpoint.
  shell::endpoint(engine, "GET", "/ventas/clientes/buscar", kPosRoute, searchCustomers);
  cartEndpoint(engine, "/ventas/clientes/consultar", lookUpCustomer);
  cartEndpoint(engine, "/ventas/clientes/elegir", pickListedCustomer);
}

}  // namespace qm::sales
