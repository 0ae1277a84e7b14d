/*
 * Serves the sandbox's customer, debt and collection operations. Each handler validates its fields
 * from the Call and takes the caller's company, and often the branch. It then works inside
 * call.storage.read for lookups, or inside transactionOrRefuse for writes, where a refusal
 * returned after a write undoes it. Customers are checked against the database before insert or
 * update and may get a portal account whose generated password is returned once. A debt payment
 * spreads one amount over the customer's pending sales documents, oldest first, with one
 * collection and one cash transaction per document. Reversing a collection undoes one such share.
 */
#include "sandbox/customers/customer_operations.hpp"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/VariadicBind.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <expected>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/shared/dates.hpp"
#include "client/shared/money.hpp"
#include "client/shared/text.hpp"
#include "sandbox/cash/cash_session.hpp"
#include "sandbox/core/secrets.hpp"
#include "sandbox/core/sessions.hpp"
#include "sandbox/core/storage.hpp"
#include "sandbox/customers/supplier_operations.hpp"
#include "sandbox/session/credentials.hpp"

namespace qm::sandbox {

namespace {

using Json = nlohmann::json;

// Module keys and permission ids that open these operations.
constexpr int kSales = 1;
constexpr int kCustomers = 3;
constexpr int kFinance = 5;
constexpr int kReports = 10;
constexpr int kReceivables = 34;
constexpr int kCustomerDirectory = 47;
constexpr int kStatistics = 52;
constexpr int kAdministrator = 5;  // role level

// The customers screens; the receivables screens reuse the collection operations.
Access customerScreens() {
  return Access::permission({kCustomers, kCustomerDirectory});
}
Access collecting() {
  return Access::permission({kCustomers, kCustomerDirectory, kFinance, kReceivables});
}

// These are the only accepted pay_method values; payCustomerDebt compares the trimmed text
// exactly, so case and spelling must match.
constexpr std::array<std::string_view, 6> kPaymentMethods{
    "Efectivo", "Pase de Tarjeta (POS)", "yape", "plin", "Transferencia Bancaria", "Tarjeta de Regalo (GiftCard)",
};
// Accepted tipodoc codes. readCustomerForm picks "1" or "6" when none is sent, and checkCustomer
// never treats a "0" customer as a duplicate.
constexpr std::array<std::string_view, 5> kDocumentTypes{"0", "1", "4", "6", "7"};

constexpr const char* kCustomerNotFound = "Cliente no encontrado";
constexpr const char* kInvoiceNotFound = "Comprobante no encontrado";

// Sales documents a customer can owe on; canceled ones count for nothing.
constexpr const char* kSaleDocuments = " i.tipocomprobante IN ('B', 'F', 'N') AND i.status <> 'canceled'";
// Like kSaleDocuments, this starts with a space so it can follow a literal ending in AND; both use
// the i alias of invoices.
constexpr const char* kPending = " i.status IN ('due', 'partial')";
// numero joins the series and the correlative padded to eight digits: serie F001 with correlativo
// 42 gives F001-00000042. recentCobros builds the same expression to search on it.
constexpr const char* kInvoiceColumns =
    "SELECT i.id, i.cid, i.serie || '-' || printf('%08d', i.correlativo) AS numero, i.tid, i.tipocomprobante,"
    " i.fecha, i.fecha_vencimiento, i.total, i.pamnt, i.status, i.pmethod, i.loc_id FROM invoices i";
// tipodoc appears under three names. tasa_retencion is 3 for a retention agent and 0 otherwise.
// portal_user comes from a LEFT JOIN, so it is null for a customer without a portal account.
constexpr const char* kCustomerColumns =
    "SELECT c.id, c.name, c.numdoc, c.tipodoc, c.tipodoc AS iddoc, c.tipodoc AS idtipodoc, c.gid, c.phone, c.email,"
    " c.address, c.city, c.region, c.company, c.es_agente_retencion,"
    " CASE WHEN c.es_agente_retencion = 1 THEN 3 ELSE 0 END AS tasa_retencion, c.def, c.loc_id,"
    " p.username AS portal_user"
    " FROM customers c LEFT JOIN customer_portal_accounts p ON p.customer_id = c.id";
// account and cuenta both carry the account holder. The LEFT JOIN keeps a collection whose
// cuenta_id matches no account, with those fields null, while the inner joins drop a collection
// whose invoice or customer row is missing.
constexpr const char* kCobroColumns =
    "SELECT k.id, k.invoice_id, k.cid, k.fecha_cobro, k.created_at, k.metodo_pago, k.monto, k.status, k.cuenta_id,"
    " a.holder AS account, a.holder AS cuenta, k.notas, k.reversal_reason, k.origen,"
    " i.serie || '-' || printf('%08d', i.correlativo) AS numero, i.tid, c.name AS cliente, c.numdoc"
    " FROM cobros k JOIN invoices i ON i.id = k.invoice_id JOIN customers c ON c.id = k.cid"
    " LEFT JOIN accounts a ON a.id = k.cuenta_id";

// The value is trimmed and lower-cased, so "TRUE" or " on " count. A missing field reads as "" and
// so as false, as does any other text such as "0" or "no".
bool flag(const Call& call, std::string_view field) {
  auto value = session::lowerAscii(trimmed(call.text(field, "")));
  return value == "1" || value == "true" || value == "on" || value == "yes";
}

// Stored amounts may come back as text or as numbers; unparsable text, null and any other JSON
// kind all read as zero rather than failing.
Decimal money(const Json& value) {
  if (value.is_string()) return Decimal::parse(value.get<std::string>()).value_or(Decimal{});
  if (value.is_number()) return Decimal::fromDouble(value.get<double>());
  return Decimal{};
}

// Renders an amount with two decimals, the form in which this file writes pamnt, monto, credit,
// debit and lastbal.
std::string moneyText(Decimal amount) {
  return amount.toString(2);
}

// An amount the user typed: a plain decimal with at most two decimals.
std::optional<Decimal> moneyField(const Call& call, std::string_view field) {
  // Empty or non-numeric text gives nullopt, and so does any value that r2 changes.
  auto value = Decimal::parse(trimmed(call.text(field, "")));
  if (!value || *value != r2(*value)) return std::nullopt;
  return value;
}

// With total 100: paid 100 or more gives paid, paid 0 gives due, and paid 40 gives partial. An
// overpayment still counts as paid.
std::string settledStatus(Decimal total, Decimal paid) {
  if (paid >= total) return "paid";
  return paid.isZero() ? "due" : "partial";
}

// An invoice row with what is still owed on it.
Json withPending(Json row) {
  auto pending = money(row["total"]) - money(row["pamnt"]);
  // Clamped at zero, so total 100 with pamnt 120 shows 0.00 rather than a negative debt.
  row["pendiente"] = moneyText(std::max(pending, Decimal{}));
  return row;
}

Json customerOf(SQLite::Database& db, std::int64_t companyId, std::int64_t id) {
  // Filtering on idempresa makes a customer of another company read as null, which every caller
  // answers with a 404.
  return selectOne(db, std::string(kCustomerColumns) + " WHERE c.id = ? AND c.idempresa = ?", id, companyId);
}

// --- Portal accounts -------------------------------------------------------------------------

struct PortalCredentials {
  // The plain password, kept only long enough to return it in the reply.
  std::string password;
  // What storePortalAccount saves; the plain password is never stored.
  std::string hash;
};

// 12 characters out of 32 that are not mistaken for one another (no I, O, 0 or 1): 60 random bits.
// Never the customer's document number, which anyone who has an invoice of theirs can read.
std::expected<PortalCredentials, std::string> newPortalCredentials() {
  static constexpr std::string_view kAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  // The token's text is read two characters at a time as hexadecimal, and each pair gives one
  // byte, so the first 24 characters are used.
  auto token = randomToken();
  if (!token) return std::unexpected(token.error());
  PortalCredentials out;
  for (size_t i = 0; i < 12; ++i) {
    unsigned byte = 0;
    // Example: the pair ff is 255, and 255 % 32 = 31 picks the alphabet's last character, 9.
    std::from_chars(token->data() + 2 * i, token->data() + 2 * i + 2, byte, 16);
    out.password += kAlphabet[byte % kAlphabet.size()];  // 256 is a multiple of 32: no bias
  }
  // A failure in making the token or the hash comes back as error text, which both callers throw
  // before opening a transaction.
  auto hash = hashPassword(out.password);
  if (!hash) return std::unexpected(hash.error());
  out.hash = std::move(*hash);
  return out;
}

// Forms always carry a document number, so the email is used only for a stored customer whose
// numdoc is empty.
std::string portalUsername(const std::string& numdoc, const std::string& email) {
  return numdoc.empty() ? email : numdoc;
}

void storePortalAccount(SQLite::Database& db, std::int64_t customerId, const std::string& username,
                        const std::string& hash) {
  // Upserts on customer_id: a second call replaces the username and hash instead of adding a row,
  // and sets must_change back to 1.
  run(db,
      "INSERT INTO customer_portal_accounts(customer_id, username, password_hash) VALUES(?1, ?2, ?3)"
      " ON CONFLICT(customer_id) DO UPDATE SET username = ?2, password_hash = ?3, must_change = 1,"
      " updated_at = strftime('%Y-%m-%dT%H:%M:%SZ','now')",
      customerId, username, hash);
}

// --- Customers -------------------------------------------------------------------------------

struct CustomerForm {
  std::string name;
  std::string numdoc;
  std::string tipodoc;
  std::string phone;
  std::string email;
  std::string address;
  // Optional so that an update can tell a field that was not sent from one sent empty;
  // updateClient keeps the stored value only when the field is unset.
  std::optional<std::string> company;
  std::optional<std::string> city;
  std::optional<std::string> region;
  // Used when customergroup is absent or blank.
  std::int64_t group = 1;
  // 0 or 1, stored as es_agente_retencion.
  int retentionAgent = 0;
  bool createUser = false;
};

// An absent field gives nullopt, while a field sent blank gives an empty string.
std::optional<std::string> trimmedField(const Call& call, std::string_view field) {
  auto value = call.text(field);
  if (!value) return std::nullopt;
  return trimmed(*value);
}

std::expected<CustomerForm, Reply> readCustomerForm(const Call& call) {
  CustomerForm form;
  form.name = trimmed(call.text("name", ""));
  form.numdoc = trimmed(call.text("numdoc", ""));
  form.tipodoc = trimmed(call.text("tipodoc", ""));
  form.phone = trimmed(call.text("phone", ""));
  form.email = trimmed(call.text("email", ""));
  form.address = trimmed(call.text("address", ""));
  form.company = trimmedField(call, "company");
  form.city = trimmedField(call, "city");
  form.region = trimmedField(call, "region");
  form.retentionAgent = flag(call, "es_agente_retencion") ? 1 : 0;
  form.createUser = flag(call, "create_user");

  // The checks run in this order and the first failure becomes the reply; every one of them is a
  // 422.
  if (form.name.empty()) return std::unexpected(fail(422, "Ingresa el nombre o razón social del cliente"));
  if (form.numdoc.empty()) return std::unexpected(fail(422, "Ingresa el número de documento del cliente"));
  // With no type sent, an 11-character number is taken as type 6 and anything else as type 1:
  // 20123456789 gets 6, and 12345678 gets 1.
  if (form.tipodoc.empty()) form.tipodoc = form.numdoc.size() == 11 ? "6" : "1";
  if (std::find(kDocumentTypes.begin(), kDocumentTypes.end(), form.tipodoc) == kDocumentTypes.end())
    return std::unexpected(fail(422, "Tipo de documento no válido"));
  // DNI and RUC fit in 11; a foreign card or passport may run longer.
  size_t longest = form.tipodoc == "1" || form.tipodoc == "6" ? 11 : 15;
  // Types 1 and 6 allow 11 characters, the others 15; a 12-character number of type 1 is refused.
  if (charCount(form.numdoc) > longest)
    return std::unexpected(fail(422, fmt::format("El número de documento admite como máximo {} caracteres", longest)));
  if (!form.email.empty() && !session::isEmailShape(form.email))
    return std::unexpected(fail(422, "El correo electrónico no es válido"));
  // Blank text keeps the default group; sent text for which call.integer gives nothing is refused
  // rather than ignored.
  auto group = trimmed(call.text("customergroup", ""));
  if (!group.empty()) {
    auto id = call.integer("customergroup");
    if (!id) return std::unexpected(fail(422, "Grupo de cliente no válido"));
    form.group = *id;
  }
  return form;
}

// Refusals that need the database: an unknown group, a document number already registered.
std::optional<Reply> checkCustomer(SQLite::Database& db, std::int64_t companyId, const CustomerForm& form,
                                   std::int64_t self) {
  // Groups with a null idempresa are shared, so they pass for any company.
  auto group = selectOne(db, "SELECT id FROM customer_groups WHERE id = ? AND (idempresa IS NULL OR idempresa = ?)",
                         form.group, companyId);
  if (group.is_null()) return fail(422, "Grupo de cliente no válido");
  if (form.tipodoc == "0") return std::nullopt;  // no document: nothing to collide with
  // self leaves out the customer being updated, so keeping one's own number is no conflict; create
  // passes 0. Apart from type 0, the match ignores tipodoc, so a number registered under type 1
  // also blocks type 6.
  auto taken = selectOne(db,
                         "SELECT id, name FROM customers WHERE idempresa = ? AND numdoc = ? AND tipodoc <> '0'"
                         " AND id <> ?",
                         companyId, form.numdoc, self);
  if (taken.is_null()) return std::nullopt;
  // The 409 names the existing customer and returns its id in data.
  return fail(409, fmt::format("Ya existe un cliente con el documento {}: {}", form.numdoc,
                               taken["name"].get<std::string>()))
      .with("data", Json{{"id", taken["id"]}});
}

// GET /clients: `search_text` in the name or the document number; pages by `limit` and `offset`.
Reply listClients(Call& call) {
  auto search = trimmed(call.text("search_text", ""));
  // limit defaults to 20 and is clamped into 1..200; a negative offset becomes 0.
  auto limit = std::clamp<std::int64_t>(call.integer("limit").value_or(20), 1, 200);
  auto offset = std::max<std::int64_t>(call.integer("offset").value_or(0), 0);
  auto pattern = containsPattern(search);
  const std::string where =
      " WHERE c.idempresa = ?1 AND (?2 = '' OR c.name LIKE ?3 ESCAPE '\\' OR c.numdoc LIKE ?3 ESCAPE '\\')";
  auto companyId = call.user().companyId;
  return call.storage.read([&](SQLite::Database& db) {
    // Ordered by name and then by id, so pages stay stable when names repeat.
    auto rows = selectAll(db, kCustomerColumns + where + " ORDER BY c.name, c.id LIMIT ?4 OFFSET ?5", companyId, search,
                          pattern, limit, offset);
    // The count reuses the filter with only its first three parameters, so total is the full
    // number of matches regardless of paging.
    auto total = selectOne(db, "SELECT COUNT(*) AS n FROM customers c" + where, companyId, search, pattern);
    return ok(std::move(rows)).with("total", total["n"]);
  });
}

Reply createClient(Call& call) {
  auto form = readCustomerForm(call);
  if (!form) return form.error();
  auto branch = branchOf(call);
  if (!branch) return branch.error();
  std::optional<PortalCredentials> portal;
  // Credentials are generated outside the transaction, and a failure throws instead of returning a
  // reply.
  if (form->createUser) {
    auto made = newPortalCredentials();
    if (!made) throw std::runtime_error(made.error());
    portal = std::move(*made);
  }
  auto companyId = call.user().companyId;
  return call.storage.transactionOrRefuse([&](SQLite::Database& db) -> Reply {
    // The duplicate check runs inside the same transaction as the insert.
    if (auto refused = checkCustomer(db, companyId, *form, 0)) return *refused;
    auto id = insert(db,
                     "INSERT INTO customers(idempresa, loc_id, name, tipodoc, numdoc, phone, email, address, company,"
                     " city, region, gid, es_agente_retencion) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                     companyId, *branch, form->name, form->tipodoc, form->numdoc, form->phone, form->email,
                     form->address, form->company.value_or(""), form->city.value_or(""), form->region.value_or(""),
                     form->group, form->retentionAgent);
    // The new id is returned under both id and cid.
    Json data{{"id", id}, {"cid", id}};
    if (portal) {
      auto username = portalUsername(form->numdoc, form->email);
      storePortalAccount(db, id, username, portal->hash);
      // The only time this password is shown: only its hash is kept.
      data["portal"] = {{"usuario", username}, {"clave", portal->password}};
    }
    return ok(std::move(data), "Cliente creado");
  });
}

Reply updateClient(Call& call) {
  auto id = call.integer("id");
  if (!id) return fail(422, "Falta el cliente a actualizar");
  auto form = readCustomerForm(call);
  if (!form) return form.error();
  auto companyId = call.user().companyId;
  return call.storage.transactionOrRefuse([&](SQLite::Database& db) -> Reply {
    // Loaded first for two reasons: to scope the id to the company, and to supply company, city
    // and region when the form leaves them out.
    auto current = customerOf(db, companyId, *id);
    if (current.is_null()) return fail(404, kCustomerNotFound);
    if (auto refused = checkCustomer(db, companyId, *form, *id)) return *refused;
    // City, region and trade name come only from a document lookup: kept unless sent.
    run(db,
        "UPDATE customers SET name = ?, tipodoc = ?, numdoc = ?, phone = ?, email = ?, address = ?,"
        " company = ?, city = ?, region = ?, gid = ?, es_agente_retencion = ? WHERE id = ?",
        form->name, form->tipodoc, form->numdoc, form->phone, form->email, form->address,
        form->company.value_or(current["company"].get<std::string>()),
        form->city.value_or(current["city"].get<std::string>()),
        form->region.value_or(current["region"].get<std::string>()), form->group, form->retentionAgent, *id);
    // Renames the portal account to follow the new document number or email; with no portal row
    // this updates nothing.
    run(db, "UPDATE customer_portal_accounts SET username = ? WHERE customer_id = ?",
        portalUsername(form->numdoc, form->email), *id);
    return ok(Json{{"id", *id}}, "Cliente actualizado");
  });
}

Reply deleteClient(Call& call) {
  auto id = call.integer("id");
  if (!id) return fail(422, "Falta el cliente a eliminar");
  auto companyId = call.user().companyId;
  return call.storage.transactionOrRefuse([&](SQLite::Database& db) -> Reply {
    auto current = customerOf(db, companyId, *id);
    if (current.is_null()) return fail(404, kCustomerNotFound);
    // The default customer (def = 1) is refused, and so is any customer referenced by an invoice,
    // whatever that invoice's status.
    if (current["def"] == 1) return fail(409, "El cliente por defecto no se puede eliminar");
    // Issued documents keep their customer.
    if (!selectOne(db, "SELECT 1 FROM invoices WHERE cid = ? LIMIT 1", *id).is_null())
      return fail(409, "El cliente tiene comprobantes registrados y no se puede eliminar");
    run(db, "DELETE FROM customers WHERE id = ?", *id);
    return ok(nullptr, "Cliente eliminado");
  });
}

// POST /reset_client_password: a new generated password, whatever `password` was sent (the client
// offers the document number, which is no secret). Opens the portal account if there was none.
Reply resetClientPassword(Call& call) {
  auto id = call.integer("id");
  if (!id) return fail(422, "Falta el cliente");
  // Generated before the transaction, so a password is made even when the reply turns out to be a
  // 404.
  auto made = newPortalCredentials();
  if (!made) throw std::runtime_error(made.error());
  auto companyId = call.user().companyId;
  return call.storage.transactionOrRefuse([&](SQLite::Database& db) -> Reply {
    auto current = customerOf(db, companyId, *id);
    if (current.is_null()) return fail(404, kCustomerNotFound);
    // The default customer is refused. A customer without a portal account gets one created by the
    // upsert.
    if (current["def"] == 1) return fail(409, "El cliente por defecto no tiene acceso al portal");
    // The username follows the stored numdoc and email, not any field sent with the call.
    auto username = portalUsername(current["numdoc"].get<std::string>(), current["email"].get<std::string>());
    storePortalAccount(db, *id, username, made->hash);
    return ok(Json{{"id", *id}, {"usuario", username}, {"clave", made->password}}, "Contraseña restablecida");
  });
}

Reply customerGroups(Call& call) {
  auto rows = call.storage.read([&](SQLite::Database& db) {
    // Returns the shared groups (null idempresa) and the company's own, ordered by id.
    return selectAll(db,
                     "SELECT id, title, title AS name FROM customer_groups"
                     " WHERE idempresa IS NULL OR idempresa = ? ORDER BY id",
                     call.user().companyId);
  });
  return ok(std::move(rows));
}

// --- Debts -----------------------------------------------------------------------------------

// GET /clients_debt: customers who owe in the branch, largest debt first.
Reply clientsDebt(Call& call) {
  auto branch = branchOf(call);
  if (!branch) return branch.error();
  auto search = trimmed(call.text("search_text", ""));
  // The query returns one row per pending invoice. Grouping, summing, sorting and paging all
  // happen here in C++, with limit clamped into 1..1000.
  auto limit = std::clamp<std::int64_t>(call.integer("limit").value_or(20), 1, 1000);
  auto offset = std::max<std::int64_t>(call.integer("offset").value_or(0), 0);
  auto rows = call.storage.read([&](SQLite::Database& db) {
    return selectAll(db,
                     std::string("SELECT c.id, c.name, c.numdoc, c.phone, i.total, i.pamnt"
                                 " FROM invoices i JOIN customers c ON c.id = i.cid"
                                 " WHERE i.idempresa = ?1 AND i.loc_id = ?2 AND") +
                         kSaleDocuments + " AND" + kPending +
                         " AND (?3 = '' OR c.name LIKE ?4 ESCAPE '\\' OR c.numdoc LIKE ?4 ESCAPE '\\')",
                     call.user().companyId, *branch, search, containsPattern(search));
  });

  struct Debtor {
    Json row;
    std::int64_t invoices = 0;
    Decimal billed, paid;
  };
  // Keyed by customer id. The map visits customers in ascending id, and the stable sort keeps that
  // order between equal debts.
  std::map<std::int64_t, Debtor> byCustomer;
  for (const auto& row : rows) {
    auto& debtor = byCustomer[row["id"].get<std::int64_t>()];
    // The identity fields are copied only from each customer's first invoice row.
    if (debtor.row.is_null())
      debtor.row = {{"id", row["id"]}, {"name", row["name"]}, {"numdoc", row["numdoc"]}, {"phone", row["phone"]}};
    ++debtor.invoices;
    debtor.billed += money(row["total"]);
    debtor.paid += money(row["pamnt"]);
  }
  std::vector<std::pair<Decimal, Json>> owing;
  for (auto& [id, debtor] : byCustomer) {
    auto owed = debtor.billed - debtor.paid;
    // A customer whose pending rows net zero or less, such as total 50 and pamnt 50 on a row still
    // marked partial, is left out of both the page and the total.
    if (owed <= Decimal{}) continue;
    debtor.row["num_facturas"] = debtor.invoices;
    debtor.row["total_facturado"] = moneyText(debtor.billed);
    debtor.row["total_pagado"] = moneyText(debtor.paid);
    debtor.row["total_deuda"] = moneyText(owed);
    owing.emplace_back(owed, std::move(debtor.row));
  }
  // Largest debt first: debts of 70, 120 and 70 for customers 3, 5 and 9 come out in the order 5,
  // 3, 9.
  std::stable_sort(owing.begin(), owing.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  auto page = Json::array();
  // Paging happens after sorting: offset 20 with limit 20 takes positions 20 to 39. An offset past
  // the end gives an empty page, while total still counts every debtor.
  for (size_t i = static_cast<size_t>(offset); i < owing.size() && page.size() < static_cast<size_t>(limit); ++i)
    page.push_back(std::move(owing[i].second));
  return ok(std::move(page)).with("total", owing.size());
}

// The customer's unpaid documents in the branch, oldest first: the order payments settle them in.
Json pendingInvoices(SQLite::Database& db, std::int64_t companyId, std::int64_t branch, std::int64_t customer) {
  // Ordered by date and then id, which is the order payCustomerDebt settles documents in.
  auto rows = selectAll(db,
                        std::string(kInvoiceColumns) + " WHERE i.idempresa = ? AND i.loc_id = ? AND i.cid = ? AND" +
                            kSaleDocuments + " AND" + kPending + " ORDER BY i.fecha, i.id",
                        companyId, branch, customer);
  // Each row gains pendiente, clamped at zero.
  for (auto& row : rows) row = withPending(std::move(row));
  return rows;
}

Reply customerInvoicesDue(Call& call) {
  auto branch = branchOf(call);
  if (!branch) return branch.error();
  auto customer = call.integer("cid");
  if (!customer) return fail(422, "Falta el cliente");
  auto companyId = call.user().companyId;
  return call.storage.read([&](SQLite::Database& db) -> Reply {
    // The customer must belong to the company. An empty list then just means there is no debt in
    // this branch.
    if (customerOf(db, companyId, *customer).is_null()) return fail(404, kCustomerNotFound);
    return ok(pendingInvoices(db, companyId, *branch, *customer));
  });
}

Reply clientAccounts(Call& call) {
  auto rows = call.storage.read([&](SQLite::Database& db) {
    return selectAll(db,
                     "SELECT id, holder, acn AS account_number, bank, currency FROM accounts WHERE idempresa = ?"
                     " ORDER BY id",
                     call.user().companyId);
  });
  return ok(std::move(rows));
}

// POST /pay_customer_debt: the amount settles the customer's unpaid documents in the branch, oldest
// first; each document touched gets its own collection (so each can be reversed) and its own
// income in the account. Never more than what is owed.
Reply payCustomerDebt(Call& call) {
  auto customer = call.integer("cid");
  if (!customer) return fail(422, "Falta el cliente");
  // The amount must pass moneyField and be positive. Every other field gets its default or is
  // validated before the transaction opens.
  auto amount = moneyField(call, "amount");
  if (!amount || *amount <= Decimal{}) return fail(422, "Ingrese un monto válido");
  auto account = call.integer("account");
  if (!account) return fail(422, "Seleccione una cuenta");
  auto method = trimmed(call.text("pay_method", "Efectivo"));
  if (std::find(kPaymentMethods.begin(), kPaymentMethods.end(), method) == kPaymentMethods.end())
    return fail(422, "Método de pago no válido");
  auto date = trimmed(call.text("date", ""));
  // An empty date becomes today's date, and any date must pass parseDate.
  if (date.empty()) date = formatDate(todayInLima());
  if (!parseDate(date)) return fail(422, "Fecha de cobro no válida");
  auto note = trimmed(call.text("note", ""));
  auto branch = branchOf(call);
  if (!branch) return branch.error();
  const auto& user = call.user();

  return call.storage.transactionOrRefuse([&](SQLite::Database& db) -> Reply {
    if (customerOf(db, user.companyId, *customer).is_null()) return fail(404, kCustomerNotFound);
    if (selectOne(db, "SELECT id FROM accounts WHERE id = ? AND idempresa = ?", *account, user.companyId).is_null())
      return fail(404, "Cuenta no encontrada");
    // owed is the sum of this customer's pending amounts in the branch. An amount above owed is
    // refused, so each share below is applied in full and left ends at zero.
    auto invoices = pendingInvoices(db, user.companyId, *branch, *customer);
    Decimal owed;
    for (const auto& invoice : invoices) owed += money(invoice["pendiente"]);
    if (owed <= Decimal{}) return fail(422, "El cliente no tiene deudas pendientes");
    if (*amount > owed) return fail(422, fmt::format("El monto no puede superar la deuda ({})", formatMoney(owed)));

    auto left = *amount;
    auto applied = Json::array();
    for (const auto& invoice : invoices) {
      if (left <= Decimal{}) break;
      // Worked example: pending amounts of 50 and then 80 with an amount of 100. The first
      // document takes 50 and becomes paid, the second takes 50 and becomes partial, and left is
      // 0.
      auto take = std::min(left, money(invoice["pendiente"]));
      // Skips a document that is still due or partial but already has nothing pending.
      if (take <= Decimal{}) continue;
      left -= take;
      auto total = money(invoice["total"]);
      auto paid = money(invoice["pamnt"]) + take;
      auto invoiceId = invoice["id"].get<std::int64_t>();
      auto numero = invoice["numero"].get<std::string>();
      // pamnt and status are rewritten from the row read above, with the share added.
      run(db, "UPDATE invoices SET pamnt = ?, status = ? WHERE id = ?", moneyText(paid), settledStatus(total, paid),
          invoiceId);
      // An employeeId of 0 is stored as NULL.
      auto cobro = insert(db,
                          "INSERT INTO cobros(idempresa, loc_id, invoice_id, cid, cuenta_id, monto, metodo_pago, notas,"
                          " fecha_cobro, employee_id) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, NULLIF(?, 0))",
                          user.companyId, *branch, invoiceId, *customer, *account, moneyText(take), method, note, date,
                          user.employeeId);
      // A collection is money into the collector's open cash session.
      cash::recordTransaction(
          db, insert(db,
                     "INSERT INTO transactions(idempresa, loc_id, account_id, cid, invoice_id, cobro_id, type, cat,"
                     " credit, method, note, date, eid)"
                     " VALUES(?, ?, ?, ?, ?, ?, 'Income', 'Cobro de deuda', ?, ?, ?, ?, NULLIF(?, 0))",
                     user.companyId, *branch, *account, *customer, invoiceId, cobro, moneyText(take), method,
                     note.empty() ? "Cobro " + numero : "Cobro " + numero + " - " + note, date, user.employeeId));
      applied.push_back({{"id", cobro}, {"invoice_id", invoiceId}, {"numero", numero}, {"monto", moneyText(take)}});
    }
    // The account balance rises once, by the whole amount, after the loop; because left reached
    // zero, this equals the sum of the shares.
    auto balance = money(selectOne(db, "SELECT lastbal FROM accounts WHERE id = ?", *account)["lastbal"]);
    run(db, "UPDATE accounts SET lastbal = ? WHERE id = ?", moneyText(balance + *amount), *account);
    // deuda_restante is the debt before this payment minus the amount.
    return ok(Json{{"pagado", moneyText(*amount)}, {"deuda_restante", moneyText(owed - *amount)}, {"cobros", applied}},
              "Pago registrado correctamente");
  });
}

// An invoice of the caller's company in a branch the caller may use; null otherwise.
Json reachableInvoice(SQLite::Database& db, const Session& user, std::int64_t id) {
  auto invoice =
      selectOne(db, std::string(kInvoiceColumns) + " WHERE i.id = ? AND i.idempresa = ?", id, user.companyId);
  // Null both for another company's invoice and for one in a branch the user may not use, so
  // callers answer 404 without telling the two apart.
  if (invoice.is_null() || !mayUseBranch(db, user, invoice["loc_id"].get<std::int64_t>())) return nullptr;
  return invoice;
}

// POST /mark_invoice_paid: settled by hand, with no money moving into any account.
Reply markInvoicePaid(Call& call) {
  auto id = call.integer("id");
  if (!id) return fail(422, "Falta el comprobante");
  const auto& user = call.user();
  return call.storage.transactionOrRefuse([&](SQLite::Database& db) -> Reply {
    auto invoice = reachableInvoice(db, user, *id);
    if (invoice.is_null()) return fail(404, kInvoiceNotFound);
    // A canceled or already paid document gets a 409; due and partial documents are settled.
    if (invoice["status"] == "canceled") return fail(409, "El comprobante está anulado");
    if (invoice["status"] == "paid") return fail(409, "El comprobante ya está pagado");
    // pamnt is set to total in SQL. No collection, transaction or account balance is written.
    run(db,
        "UPDATE invoices SET pamnt = total, status = 'paid', marked_paid_by = NULLIF(?, 0),"
        " marked_paid_at = strftime('%Y-%m-%dT%H:%M:%SZ','now') WHERE id = ?",
        user.employeeId, *id);
    return ok(nullptr, "Factura marcada como pagada");
  });
}

// --- Collections -----------------------------------------------------------------------------

Reply invoiceCobros(Call& call) {
  auto id = call.integer("invoice_id");
  if (!id) return fail(422, "Falta el comprobante");
  const auto& user = call.user();
  return call.storage.read([&](SQLite::Database& db) -> Reply {
    // Answers 404 unless the invoice is reachable, then lists all of its collections, reversed
    // ones included, newest first.
    if (reachableInvoice(db, user, *id).is_null()) return fail(404, kInvoiceNotFound);
    return ok(selectAll(
        db, std::string(kCobroColumns) + " WHERE k.invoice_id = ? ORDER BY k.fecha_cobro DESC, k.id DESC", *id));
  });
}

// GET /cobros_recent: the branch's latest collections, reversed ones too, `search` in the
// customer's name or document or the document number.
Reply recentCobros(Call& call) {
  auto branch = branchOf(call);
  if (!branch) return branch.error();
  auto search = trimmed(call.text("search", ""));
  // limit defaults to 50 and is clamped into 1..200; there is no offset.
  auto limit = std::clamp<std::int64_t>(call.integer("limit").value_or(50), 1, 200);
  auto rows = call.storage.read([&](SQLite::Database& db) {
    return selectAll(db,
                     std::string(kCobroColumns) +
                         " WHERE k.idempresa = ?1 AND k.loc_id = ?2 AND (?3 = '' OR c.name LIKE ?4 ESCAPE '\\'"
                         " OR c.numdoc LIKE ?4 ESCAPE '\\'"
                         " OR i.serie || '-' || printf('%08d', i.correlativo) LIKE ?4 ESCAPE '\\')"
                         " ORDER BY k.created_at DESC, k.id DESC LIMIT ?5",
                     call.user().companyId, *branch, search, containsPattern(search), limit);
  });
  return ok(std::move(rows));
}

// POST /cobros_reverse: the amount goes back onto the document's debt and out of the account.
Reply reverseCobro(Call& call) {
  auto id = call.integer("id");
  if (!id) return fail(422, "Falta el cobro");
  auto reason = trimmed(call.text("reason", ""));
  // A reason under five characters, or none at all, is refused before the transaction opens.
  if (charCount(reason) < 5) return fail(422, "Escribe un motivo de al menos 5 caracteres");
  const auto& user = call.user();
  return call.storage.transactionOrRefuse([&](SQLite::Database& db) -> Reply {
    auto cobro = selectOne(db, std::string(kCobroColumns) + " WHERE k.id = ? AND k.idempresa = ?", *id, user.companyId);
    if (cobro.is_null()) return fail(404, "Cobro no encontrado");
    auto invoiceId = cobro["invoice_id"].get<std::int64_t>();
    // The collection must belong to the company, and its invoice must be reachable; an unreachable
    // branch gets the same 404 as a missing collection.
    auto invoice = reachableInvoice(db, user, invoiceId);
    if (invoice.is_null()) return fail(404, "Cobro no encontrado");
    // A collection already reversed gets a 409, so a share is never put back twice.
    if (cobro["status"] == "reversed") return fail(409, "Este cobro ya fue revertido");

    auto amount = money(cobro["monto"]);
    auto total = money(invoice["total"]);
    // The share leaves pamnt, floored at zero: with total 100, pamnt 100 and a share of 40, pamnt
    // becomes 60 and the status partial.
    auto paid = std::max(money(invoice["pamnt"]) - amount, Decimal{});
    // A canceled document keeps its status; any other status is recomputed from the new pamnt.
    auto status = invoice["status"] == "canceled" ? std::string("canceled") : settledStatus(total, paid);
    run(db, "UPDATE invoices SET pamnt = ?, status = ? WHERE id = ?", moneyText(paid), status, invoiceId);
    run(db,
        "UPDATE cobros SET status = 'reversed', reversal_reason = ?, reversed_by = NULLIF(?, 0),"
        " reversed_at = strftime('%Y-%m-%dT%H:%M:%SZ','now') WHERE id = ?",
        reason, user.employeeId, *id);
    // A collection without an integer cuenta_id gives account 0. No balance then changes, and the
    // transaction gets a NULL account through NULLIF.
    std::int64_t account = cobro["cuenta_id"].is_number_integer() ? cobro["cuenta_id"].get<std::int64_t>() : 0;
    if (account > 0) {
      auto balance = money(selectOne(db, "SELECT lastbal FROM accounts WHERE id = ?", account)["lastbal"]);
      run(db, "UPDATE accounts SET lastbal = ? WHERE id = ?", moneyText(balance - amount), account);
    }
    // An Expense dated today, not on the collection's date. It carries the collection's method and
    // the reason in its note, and goes through cash::recordTransaction like the income did.
    cash::recordTransaction(
        db, insert(db,
                   "INSERT INTO transactions(idempresa, loc_id, account_id, cid, invoice_id, cobro_id, type, cat, "
                   "debit, method,"
                   " note, date, eid) VALUES(?, ?, NULLIF(?, 0), ?, ?, ?, 'Expense', 'Reversión de cobro', ?, ?, ?, ?,"
                   " NULLIF(?, 0))",
                   user.companyId, invoice["loc_id"].get<std::int64_t>(), account, cobro["cid"].get<std::int64_t>(),
                   invoiceId, *id, moneyText(amount), cobro["metodo_pago"].get<std::string>(),
                   "Reversión de cobro " + cobro["numero"].get<std::string>() + ": " + reason,
                   formatDate(todayInLima()), user.employeeId));
    // pendiente is total minus the new pamnt.
    return ok(Json{{"id", *id}, {"invoice_id", invoiceId}, {"pendiente", moneyText(total - paid)}},
              "Cobro revertido correctamente");
  });
}

// --- Profile ---------------------------------------------------------------------------------

Reply customerProfile(Call& call) {
  auto branch = branchOf(call);
  if (!branch) return branch.error();
  auto customer = call.integer("cid");
  if (!customer) return fail(422, "Falta el cliente");
  auto companyId = call.user().companyId;
  return call.storage.read([&](SQLite::Database& db) -> Reply {
    auto record = customerOf(db, companyId, *customer);
    if (record.is_null()) return fail(404, kCustomerNotFound);
    // All of the customer's non-canceled sales documents in the branch, newest first, so row 0 is
    // the latest sale used for ultima_venta.
    auto invoices =
        selectAll(db,
                  std::string(kInvoiceColumns) + " WHERE i.idempresa = ? AND i.loc_id = ? AND i.cid = ? AND" +
                      kSaleDocuments + " ORDER BY i.fecha DESC, i.id DESC",
                  companyId, *branch, *customer);
    Decimal billed, paid;
    std::int64_t settled = 0, due = 0, partial = 0;
    for (const auto& invoice : invoices) {
      billed += money(invoice["total"]);
      paid += money(invoice["pamnt"]);
      // Status counters. Documents with any other status still add to the amounts but to no
      // counter.
      if (invoice["status"] == "paid") ++settled;
      if (invoice["status"] == "due") ++due;
      if (invoice["status"] == "partial") ++partial;
    }
    // Counts every transaction of the customer in the branch, reversal expenses included.
    auto movements =
        selectOne(db, "SELECT COUNT(*) AS n FROM transactions WHERE idempresa = ? AND loc_id = ? AND cid = ?",
                  companyId, *branch, *customer);
    Decimal collected;
    // total_cobrado adds up only the collections that have not been reversed.
    for (const auto& cobro : selectAll(db,
                                       "SELECT monto FROM cobros WHERE idempresa = ? AND loc_id = ? AND cid = ?"
                                       " AND status <> 'reversed'",
                                       companyId, *branch, *customer))
      collected += money(cobro["monto"]);

    Json profile;
    profile["cliente"] = {{"id", record["id"]},           {"name", record["name"]},   {"numdoc", record["numdoc"]},
                          {"tipodoc", record["tipodoc"]}, {"phone", record["phone"]}, {"email", record["email"]},
                          {"address", record["address"]}};
    profile["stats"] = {{"monto_total", moneyText(billed)},
                        {"monto_pagado", moneyText(paid)},
                        {"monto_pendiente", moneyText(std::max(billed - paid, Decimal{}))},
                        {"total_facturas", invoices.size()},
                        {"facturas_pagadas", settled},
                        {"facturas_debe", due},
                        {"facturas_parcial", partial}};
    profile["transacciones"] = {{"total_transacciones", movements["n"]}, {"total_cobrado", moneyText(collected)}};
    profile["ultima_venta"] =
        invoices.empty() ? Json{{"ultima_fecha", nullptr}, {"ultimo_total", nullptr}}
                         : Json{{"ultima_fecha", invoices[0]["fecha"]}, {"ultimo_total", invoices[0]["total"]}};
    return ok(std::move(profile));
  });
}

Reply customerInvoices(Call& call) {
  auto branch = branchOf(call);
  if (!branch) return branch.error();
  auto customer = call.integer("cid");
  if (!customer) return fail(422, "Falta el cliente");
  // limit defaults to 10 and is clamped into 1..100; offset is floored at 0; total counts every
  // matching document.
  auto limit = std::clamp<std::int64_t>(call.integer("limit").value_or(10), 1, 100);
  auto offset = std::max<std::int64_t>(call.integer("offset").value_or(0), 0);
  auto companyId = call.user().companyId;
  return call.storage.read([&](SQLite::Database& db) -> Reply {
    if (customerOf(db, companyId, *customer).is_null()) return fail(404, kCustomerNotFound);
    const std::string where = std::string(" WHERE i.idempresa = ? AND i.loc_id = ? AND i.cid = ? AND") + kSaleDocuments;
    auto rows = selectAll(db, kInvoiceColumns + where + " ORDER BY i.fecha DESC, i.id DESC LIMIT ? OFFSET ?", companyId,
                          *branch, *customer, limit, offset);
    for (auto& row : rows) row = withPending(std::move(row));
    auto total = selectOne(db, "SELECT COUNT(*) AS n FROM invoices i" + where, companyId, *branch, *customer);
    return ok(std::move(rows)).with("total", total["n"]);
  });
}

Reply customerTransactions(Call& call) {
  auto branch = branchOf(call);
  if (!branch) return branch.error();
  auto customer = call.integer("cid");
  if (!customer) return fail(422, "Falta el cliente");
  // limit defaults to 20 and is clamped into 1..100, newest first; there is no offset.
  auto limit = std::clamp<std::int64_t>(call.integer("limit").value_or(20), 1, 100);
  auto companyId = call.user().companyId;
  return call.storage.read([&](SQLite::Database& db) -> Reply {
    if (customerOf(db, companyId, *customer).is_null()) return fail(404, kCustomerNotFound);
    return ok(selectAll(db,
                        "SELECT t.id, t.credit, t.debit, t.note, t.type, t.method, a.holder AS account, t.date, t.cat"
                        " FROM transactions t LEFT JOIN accounts a ON a.id = t.account_id"
                        " WHERE t.idempresa = ? AND t.loc_id = ? AND t.cid = ? ORDER BY t.date DESC, t.id DESC LIMIT ?",
                        companyId, *branch, *customer, limit));
  });
}

// GET /detail_invoice: the lines of a sales document, as a bare list. Credit and debit notes
// ("nc", "nd") are not kept here and have none.
Reply invoiceDetail(Call& call) {
  auto id = call.integer("tid");
  if (!id) return fail(422, "Falta el comprobante");
  auto origin = trimmed(call.text("doc_origin", ""));
  const auto& user = call.user();
  auto lines = call.storage.read([&](SQLite::Database& db) -> std::optional<Json> {
    // Any doc_origin returns an empty list at once, without looking the invoice up.
    if (!origin.empty()) return Json::array();
    if (reachableInvoice(db, user, *id).is_null()) return std::nullopt;
    return selectAll(db,
                     "SELECT id, pid, product, product AS description, product_type, product_type AS item_type, unit,"
                     " qty, price, subtotal, idtipoafectacion FROM invoice_items WHERE invoice_id = ? ORDER BY id",
                     *id);
  });
  // nullopt means the invoice was not reachable.
  if (!lines) return fail(404, kInvoiceNotFound);
  // Sent raw rather than through ok, so the body is the bare array. It is compact, non-ASCII text
  // is kept as it is, and invalid UTF-8 is replaced instead of throwing.
  return raw(200, lines->dump(-1, ' ', false, Json::error_handler_t::replace), "application/json; charset=utf-8");
}

}  // namespace

// Each route pairs a path and a method with an Access rule and a handler. /clients is registered
// four times, with a different rule for each method.
void registerCustomerOperations(Registry& registry) {
  // Any signed-in screen searches customers: the header, the sale screen, the pickers.
  registry.get("/clients", Access::signedIn(), listClients);
  // The sale screens register the customer of a document too.
  registry.post("/clients", Access::permission({kSales, kCustomers, kCustomerDirectory}), createClient);
  registry.put("/clients", customerScreens(), updateClient);
  auto administrators = customerScreens();
  // Deleting also requires the administrator role level on top of the customer screens'
  // permissions.
  administrators.minRole = kAdministrator;
  registry.del("/clients", administrators, deleteClient);
  registry.post("/reset_client_password", customerScreens(), resetClientPassword);
  registry.get("/customer_groups", Access::signedIn(), customerGroups);

  // The sale screen shows a customer's debt; reports rank debtors.
  registry.get(
      "/clients_debt",
      Access::permission({kSales, kCustomers, kCustomerDirectory, kFinance, kReceivables, kReports, kStatistics}),
      clientsDebt);
  registry.get("/customer_invoices_due", collecting(), customerInvoicesDue);
  registry.get("/client_accounts", collecting(), clientAccounts);
  registry.post("/pay_customer_debt", collecting(), payCustomerDebt);
  registry.post("/mark_invoice_paid", collecting(), markInvoicePaid);
  registry.get("/cobros", collecting(), invoiceCobros);
  registry.get("/cobros_recent", collecting(), recentCobros);
  registry.post("/cobros_reverse", collecting(), reverseCobro);

  registry.get("/customer_profile", customerScreens(), customerProfile);
  registry.get("/customer_invoices", customerScreens(), customerInvoices);
  registry.get("/customer_transactions", customerScreens(), customerTransactions);
  registry.get("/detail_invoice", Access::permission({kSales, kCustomers, kCustomerDirectory, kFinance, kReceivables}),
               invoiceDetail);

  // Supplier operations are registered through this same entry point.
  registerSupplierOperations(registry);
}

}  // namespace qm::sandbox
