/*
 * Serves a branch's cash-register endpoints: checking, opening and closing a cash session, listing
 * and correcting its movements, session history, the closing report PDF, and miscellaneous income
 * and expense entries together with their account balances. Each handler first validates request
 * fields, then does its database work inside call.storage.read or
 * call.storage.transactionOrRefuse, so checks against stored rows and the writes that follow run
 * within one call. BranchCash decides who may run a session and whose open session collects the
 * money; in a shared-cash branch that is the configured manager. Which sessions a caller may see
 * is settled by maySee and mayUseBranch. registerCashOperations binds each path to its handler and
 * access rule.
 */
#include "sandbox/cash/cash_operations.hpp"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/VariadicBind.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/shared/dates.hpp"
#include "client/shared/json_fields.hpp"
#include "client/shared/money.hpp"
#include "client/shared/text.hpp"
#include "sandbox/cash/cash_pdf.hpp"
#include "sandbox/cash/cash_session.hpp"
#include "sandbox/core/sessions.hpp"
#include "sandbox/core/storage.hpp"

namespace qm::sandbox {

namespace {

using Json = nlohmann::json;
using cash::Flow;
using cash::FormAmounts;
using cash::moneyOf;
using cash::PaymentForm;

// Module keys and permission ids that open these operations.
constexpr int kSales = 1;
constexpr int kFinance = 5;
constexpr int kCashScreen = 32;
constexpr int kMiscScreen = 33;
constexpr int kReceivables = 34;
constexpr int kPayables = 35;
constexpr int kBankAccounts = 36;
// A role level compared with >=, not a permission id, even though it has the same value as
// kFinance.
constexpr int kAdministrator = 5;  // role level: sees every session of the branch

constexpr const char* kSessionNotFound = "Caja no encontrada";
constexpr const char* kNoEmployee = "Tu usuario no tiene un empleado asociado";
constexpr const char* kMovementNotFound = "Movimiento no encontrado";
constexpr const char* kMiscIncome = "Ingreso Vario";
constexpr const char* kMiscExpense = "Gasto Vario";

// The exact spellings readMiscForm accepts, compared with case.
constexpr std::array<std::string_view, 6> kMiscMethods{
    "Efectivo", "Pase de Tarjeta (POS)", "yape", "plin", "Transferencia Bancaria", "Tarjeta de Regalo (GiftCard)",
};
// Offered when correcting a movement from the cash screen.
constexpr std::array<std::string_view, 7> kCorrectionMethods{
    "Efectivo", "Tarjeta de Débito", "Tarjeta de Crédito", "Transferencia Bancaria", "Yape", "Plin", "Cheque",
};

// Lowers only ASCII letters. The cast to unsigned char stops bytes above 0x7F from reaching
// tolower as negative values, and multi-byte UTF-8 passes through untouched.
std::string lowerAscii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Accepts 1, true, on or yes in any ASCII case, with surrounding spaces ignored; any other value,
// or a missing field, is false.
bool flag(const Call& call, std::string_view field) {
  auto value = lowerAscii(trimmed(call.text(field, "")));
  return value == "1" || value == "true" || value == "on" || value == "yes";
}

std::string moneyText(Decimal amount) {
  return amount.toString(2);
}

// Null (for example from a LEFT JOIN), strings and floats read as 0, which callers treat as none.
std::int64_t integerOf(const Json& value) {
  return value.is_number_integer() ? value.get<std::int64_t>() : 0;
}

// An amount field: empty is zero; otherwise a plain decimal, not negative, at most two decimals.
std::expected<Decimal, Reply> amountField(const Call& call, std::string_view field, std::string_view label) {
  // Example: "12.50" passes; "12.505" fails because it differs from its r2 rounding; "-1" fails
  // because it is negative.
  auto text = trimmed(call.text(field, ""));
  if (text.empty()) return Decimal{};
  auto value = Decimal::parse(text);
  if (!value || *value != r2(*value) || *value < Decimal{})
    return std::unexpected(fail(422, fmt::format("Monto no válido: {}", label)));
  return *value;
}

// The caller's employee. A `userid` naming someone else is refused: sessions are opened, closed
// and recorded by their own employee only.
std::expected<std::int64_t, Reply> ownEmployee(const Call& call, std::string_view refusal = kNoPermission) {
  auto employee = call.user().employeeId;
  // An employeeId of 0 or less means the user has no linked employee.
  if (employee <= 0) return std::unexpected(fail(422, kNoEmployee));
  auto sent = trimmed(call.text("userid", ""));
  // A userid equal to the caller's own employee passes; any other value, including one that does
  // not read as a number, is refused.
  if (!sent.empty() && call.integer("userid") != employee) return std::unexpected(fail(403, std::string(refusal)));
  return employee;
}

// --- Branch cash settings --------------------------------------------------------------------

struct BranchCash {
  // In a shared branch only master may open or close, and every employee's money goes to master's
  // session. With master at 0 nobody passes mayRun and holderFor returns 0.
  bool shared = false;
  std::int64_t master = 0;  // 0: no manager
  std::string masterName;

  // Who may open and close in this branch.
  bool mayRun(std::int64_t employee) const { return !shared || (master > 0 && master == employee); }
  // Whose open session collects the employee's money.
  std::int64_t holderFor(std::int64_t employee) const { return shared ? master : employee; }
};

// An unknown branch id, or one of another company, gives the defaults: not shared and no manager,
// so each employee runs their own session.
BranchCash branchCash(SQLite::Database& db, std::int64_t companyId, std::int64_t branchId) {
  auto row = selectOne(db,
                       "SELECT l.cash_mode, l.cash_master, e.name AS master_name FROM locations l"
                       " LEFT JOIN employees e ON e.id = l.cash_master WHERE l.id = ? AND l.idempresa = ?",
                       branchId, companyId);
  BranchCash out;
  if (row.is_null()) return out;
  // Only cash_mode 1 means shared; any other value, including null, means individual sessions.
  out.shared = row["cash_mode"] == 1;
  out.master = integerOf(row["cash_master"]);
  out.masterName = textOf(row["master_name"]);
  return out;
}

// --- Sessions --------------------------------------------------------------------------------

constexpr const char* kSessionColumns =
    "SELECT s.*, e.name AS employee_name, u.username, l.name AS location_name, l.currency,"
    " (SELECT COUNT(*) FROM transactions t WHERE t.cajaid = s.id) AS trans_count"
    " FROM cash_sessions s JOIN locations l ON l.id = s.loc_id"
    " LEFT JOIN employees e ON e.id = s.uid LEFT JOIN users u ON u.id = e.user_id";

// A session row with the figures the screens show: opening total, what came in (net of change),
// the theoretical total (live while open) and, once closed, the count and the difference.
Json withTotals(Json row) {
  // total_ingresos is the theoretical total minus the four opening amounts; for example, an
  // opening of 100.00 and a theoretical total of 350.00 give 250.00.
  auto theoretical = cash::theoreticalOf(row);
  auto opening =
      moneyOf(row["inicash"]) + moneyOf(row["inicard"]) + moneyOf(row["inibank"]) + moneyOf(row["inicheque"]);
  row["total_inicial"] = moneyText(opening);
  row["total_ingresos"] = moneyText(theoretical.total() - opening);
  row["teorico"] = theoretical.toJson();
  // For an open session these figures are computed now, and any stored real or difference values
  // are blanked. A closed row keeps the total_teorico, total_real and diff written at closing.
  if (row["active"] == 1) {
    row["total_teorico"] = moneyText(theoretical.total());
    row["total_real"] = nullptr;
    row["diff"] = nullptr;
  }
  if (row["employee_name"].is_null()) row["employee_name"] = "";
  return row;
}

Json sessionById(SQLite::Database& db, std::int64_t companyId, std::int64_t id) {
  // Returns null for an unknown id or a session of another company, which maySee then rejects.
  auto row = selectOne(db, std::string(kSessionColumns) + " WHERE s.id = ? AND s.idempresa = ?", id, companyId);
  return row.is_null() ? row : withTotals(std::move(row));
}

std::optional<std::int64_t> openSessionOf(SQLite::Database& db, std::int64_t companyId, std::int64_t branchId,
                                          std::int64_t employee) {
  // openCaja refuses a second open session for the same company, branch and employee, so at most
  // one row is expected.
  auto row = selectOne(db, "SELECT id FROM cash_sessions WHERE idempresa = ? AND loc_id = ? AND uid = ? AND active = 1",
                       companyId, branchId, employee);
  if (row.is_null()) return std::nullopt;
  return row["id"].get<std::int64_t>();
}

// Administrators see every session of a branch they may use; others their own, and in a
// shared-cash branch the manager's, which holds their money too.
bool maySee(SQLite::Database& db, const Session& user, const Json& session) {
  // Callers answer a hidden session with the same 404 as a missing one.
  if (session.is_null()) return false;
  auto branch = session["loc_id"].get<std::int64_t>();
  if (!mayUseBranch(db, user, branch)) return false;
  if (user.role >= kAdministrator) return true;
  auto owner = session["uid"].get<std::int64_t>();
  if (owner == user.employeeId) return true;
  auto settings = branchCash(db, user.companyId, branch);
  // A non-administrator in a shared branch also sees the manager's session, because their own
  // money lands there.
  return settings.shared && settings.master == owner;
}

// GET /check_caja
Reply checkCaja(Call& call) {
  auto branch = branchOf(call);
  if (!branch) return branch.error();
  const auto& user = call.user();
  auto employee = user.employeeId;
  // An administrator may look at another cashier's session; everyone else at their own.
  if (auto sent = call.integer("userid"); sent && *sent != employee) {
    if (user.role < kAdministrator) return fail(403, kNoPermission);
    employee = *sent;
  }
  return call.storage.read([&](SQLite::Database& db) -> Reply {
    // An administrator who names an employee of another company gets a 404, not that employee's
    // session.
    if (employee != user.employeeId &&
        selectOne(db, "SELECT id FROM employees WHERE id = ? AND idempresa = ?", employee, user.companyId).is_null())
      return fail(404, "Empleado no encontrado");
    auto settings = branchCash(db, user.companyId, *branch);
    Json session = nullptr;
    // holderFor chooses whose open session to report: the manager's in a shared branch, otherwise
    // the employee's. A shared branch with no manager gives 0, and then no session.
    if (auto holder = settings.holderFor(employee); holder > 0)
      if (auto id = openSessionOf(db, user.companyId, *branch, holder)) session = sessionById(db, user.companyId, *id);
    // is_cash_master matches mayRun: always true in an individual branch, and only true for the
    // manager in a shared one.
    Json info{{"cash_mode", settings.shared ? 1 : 0},
              {"is_cash_master", !settings.shared || (settings.master > 0 && settings.master == employee)},
              {"cash_master", settings.master > 0 ? Json(settings.master) : Json()},
              {"cash_master_name", settings.masterName}};
    return ok(Json{{"estado_caja", session}, {"location_info", info}})
        .with("estado_caja", session)
        .with("location_info", info);
  });
}

// GET /check_setup: what a branch needs before its cash opens and it sells.
Reply checkSetup(Call& call) {
  auto branch = branchOf(call);
  if (!branch) return branch.error();
  auto companyId = call.user().companyId;
  return call.storage.read([&](SQLite::Database& db) {
    auto exists = [&](const std::string& sql, std::int64_t id) { return !selectOne(db, sql, id).is_null(); };
    // Each check is an existence query, and complete needs all four to be true.
    bool series = exists(
        "SELECT 1 FROM series WHERE loc_id = ? AND active = 1 AND idtipocomprobante IN ('B', 'F', 'N')", *branch);
    bool certificate =
        exists("SELECT 1 FROM location_credentials WHERE loc_id = ? AND length(certificate) > 0", *branch);
    bool warehouse = exists("SELECT 1 FROM warehouses WHERE loc_id = ?", *branch);
    bool categories = exists("SELECT 1 FROM categories WHERE idempresa = ?", companyId);
    Json setup{{"complete", series && certificate && warehouse && categories},
               {"series", series},
               {"certificate", certificate},
               {"warehouse", warehouse},
               {"categories", categories}};
    return ok(Json{{"setup", setup}}).with("setup", setup);
  });
}

// POST /open_caja
Reply openCaja(Call& call) {
  // The employee, the branch and all four amounts are checked before the transaction, so a bad
  // field fails without touching the database.
  auto employee = ownEmployee(call);
  if (!employee) return employee.error();
  auto branch = branchOf(call);
  if (!branch) return branch.error();
  // The order follows kFields and the inicash, inicard, inibank, inicheque columns of the INSERT
  // below.
  std::array<Decimal, 4> opening;
  constexpr std::array<std::pair<const char*, const char*>, 4> kFields{
      {{"cash", "Efectivo"}, {"card", "Tarjeta"}, {"bank", "Banco"}, {"cheque", "Cheques"}}};
  for (size_t i = 0; i < kFields.size(); ++i) {
    auto amount = amountField(call, kFields[i].first, kFields[i].second);
    if (!amount) return amount.error();
    opening[i] = *amount;
  }
  const auto& user = call.user();
  return call.storage.transactionOrRefuse([&](SQLite::Database& db) -> Reply {
    auto settings = branchCash(db, user.companyId, *branch);
    // In a shared branch only the manager gets past this check; in an individual branch every
    // employee does.
    if (!settings.mayRun(*employee)) return fail(403, "Solo el encargado de caja puede abrir la caja compartida");
    if (openSessionOf(db, user.companyId, *branch, *employee)) return fail(409, "Ya tienes una caja abierta");
    auto id = insert(db,
                     "INSERT INTO cash_sessions(idempresa, loc_id, uid, o_date, inicash, inicard, inibank, inicheque)"
                     " VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
                     user.companyId, *branch, *employee, formatDateTime(nowInLima()), moneyText(opening[0]),
                     moneyText(opening[1]), moneyText(opening[2]), moneyText(opening[3]));
    // The reply carries the new session row with its totals as well as its id.
    return ok(sessionById(db, user.companyId, id), "Caja abierta correctamente").with("id", id);
  });
}

// --- Bill and coin count -----------------------------------------------------------------------

struct Denomination {
  // cents is the face value in cents. bill says whether it is a banknote or a coin, and
  // readBreakdown requires the key to be sent in the matching group.
  std::int64_t cents;
  const char* label;
  bool bill;
};
constexpr std::array<Denomination, 11> kDenominations{{
    {20000, "S/ 200", true},
    {10000, "S/ 100", true},
    {5000, "S/ 50", true},
    {2000, "S/ 20", true},
    {1000, "S/ 10", true},
    {500, "S/ 5.00", false},
    {200, "S/ 2.00", false},
    {100, "S/ 1.00", false},
    {50, "50 céntimos", false},
    {20, "20 céntimos", false},
    {10, "10 céntimos", false},
}};

struct Breakdown {
  Json stored = Json::object();  // {"bills": {...}, "coins": {...}} as counted
  Decimal total;
  // A label and count for each denomination counted more than zero, for the closing report.
  std::vector<std::pair<std::string, std::int64_t>> lines;
};

// Accepts a JSON integer or a string of 1 to 9 digits; the length cap keeps stoll in range. A
// string with a sign fails the digit check, and negative JSON integers are refused by
// readBreakdown.
std::optional<std::int64_t> countOf(const Json& value) {
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_string()) {
    auto text = value.get<std::string>();
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }) ||
        text.size() > 9)
      return std::nullopt;
    return std::stoll(text);
  }
  return std::nullopt;
}

// The counter's breakdown: known denominations only, whole counts that are not negative.
std::expected<Breakdown, std::string> readBreakdown(std::string_view text) {
  constexpr const char* kBad = "El conteo de billetes y monedas no es válido";
  auto parsed = Json::parse(text, nullptr, false);
  if (!parsed.is_object()) return std::unexpected(kBad);
  Breakdown out;
  // A missing group is skipped, so an empty object is a valid count with a total of 0.
  for (const char* group : {"bills", "coins"}) {
    if (!parsed.contains(group)) continue;
    const auto& counts = parsed[group];
    if (!counts.is_object()) return std::unexpected(kBad);
    for (const auto& [key, value] : counts.items()) {
      // Keys are face values written as decimals. A key like "0.505" fails the r2 check, and "200"
      // sent under coins matches nothing because the bill flag must fit the group.
      auto face = Decimal::parse(key);
      auto count = countOf(value);
      if (!face || !count || *count < 0) return std::unexpected(kBad);
      auto it = std::find_if(kDenominations.begin(), kDenominations.end(), [&](const Denomination& d) {
        return d.cents == face->cents() && d.bill == (std::string_view(group) == "bills") && *face == r2(*face);
      });
      if (it == kDenominations.end()) return std::unexpected(kBad);
      // Kept under the key exactly as sent, so arqueoPdf can read the stored breakdown back with
      // this same function.
      out.stored[group][key] = *count;
      // Example: bills {"20": 3} and coins {"0.5": "4"} add 6000 + 200 cents, a total of 62.00.
      out.total += Decimal::fromCents(it->cents * *count);
      if (*count > 0) out.lines.emplace_back(it->label, *count);
    }
  }
  return out;
}

// --- Closing ---------------------------------------------------------------------------------

// POST /close_caja
Reply closeCaja(Call& call) {
  auto employee = ownEmployee(call, "No puedes cerrar la caja de otro usuario");
  if (!employee) return employee.error();
  auto branch = branchOf(call);
  if (!branch) return branch.error();
  FormAmounts counted;
  const std::array<std::tuple<const char*, const char*, Decimal*>, 6> fields{{
      {"real_cash", "Efectivo", &counted.cash},
      {"real_card", "Tarjeta", &counted.card},
      {"real_bank", "Banco", &counted.bank},
      {"real_yape", "Yape", &counted.yape},
      {"real_plin", "Plin", &counted.plin},
      {"real_cheque", "Cheque", &counted.cheque},
  }};
  // Each of the six counted amounts must pass amountField; an absent one counts as zero.
  for (const auto& [field, label, target] : fields) {
    auto amount = amountField(call, field, label);
    if (!amount) return amount.error();
    *target = *amount;
  }
  std::optional<Breakdown> breakdown;
  if (auto text = trimmed(call.text("arqueo_detalle", "")); !text.empty()) {
    auto read = readBreakdown(text);
    if (!read) return fail(422, read.error());
    // A breakdown, when one is sent, must add up exactly to the counted cash.
    if (read->total != counted.cash)
      return fail(422, fmt::format("El conteo de billetes y monedas ({}) no coincide con el efectivo real ({})",
                                   formatMoney(read->total), formatMoney(counted.cash)));
    breakdown = std::move(*read);
  }
  auto note = trimmed(call.text("note", ""));
  if (charCount(note) > 500) return fail(422, "La nota de cierre admite como máximo 500 caracteres");
  const auto& user = call.user();

  return call.storage.transactionOrRefuse([&](SQLite::Database& db) -> Reply {
    auto settings = branchCash(db, user.companyId, *branch);
    if (!settings.mayRun(*employee)) return fail(403, "El cierre de la caja compartida corresponde al encargado");
    // The session closed is the caller's own open one; in a shared branch only the manager gets
    // past mayRun, so it is the manager's.
    auto id = openSessionOf(db, user.companyId, *branch, *employee);
    if (!id) return fail(404, "No tienes una caja abierta");
    auto session = sessionById(db, user.companyId, *id);
    // The theoretical figures come from the session row as it stands, read in the same transaction
    // as the update below.
    auto theoretical = cash::theoreticalOf(session);
    // Positive when more was counted than expected; for example, 505.00 counted against 500.00
    // gives 5.00.
    auto difference = counted.total() - theoretical.total();
    // arqueo_detalle is stored as an empty string when no breakdown was sent, and arqueoPdf then
    // prints no breakdown lines.
    run(db,
        "UPDATE cash_sessions SET active = 0, c_date = ?, real_cash = ?, real_card = ?, real_bank = ?, real_yape = ?,"
        " real_plin = ?, real_cheque = ?, total_teorico = ?, total_real = ?, diff = ?, arqueo_detalle = ?,"
        " note_caja = ?, closed_by = ? WHERE id = ?",
        formatDateTime(nowInLima()), moneyText(counted.cash), moneyText(counted.card), moneyText(counted.bank),
        moneyText(counted.yape), moneyText(counted.plin), moneyText(counted.cheque), moneyText(theoretical.total()),
        moneyText(counted.total()), moneyText(difference), breakdown ? breakdown->stored.dump() : std::string(), note,
        *employee, *id);
    Json result{{"id", *id},
                {"teorico", theoretical.toJson()},
                {"real", counted.toJson()},
                {"total_teorico", moneyText(theoretical.total())},
                {"total_real", moneyText(counted.total())},
                {"diferencia", moneyText(difference)}};
    return ok(std::move(result), "Caja cerrada correctamente").with("id", *id);
  });
}

// --- Movements -------------------------------------------------------------------------------

constexpr const char* kMovementColumns =
    "SELECT t.id, t.type, t.credit, t.debit, t.method, t.payer, t.cat, t.cat AS category, t.cat AS categoria,"
    " t.date, strftime('%Y-%m-%d %H:%M:%S', t.created_at, '-5 hours') AS datetime, i.fecha AS invoicedate,"
    " k.fecha_cobro, CASE WHEN t.cobro_id IS NOT NULL THEN i.fecha END AS original_invoicedate, t.eid,"
    " COALESCE(u.username, e.name, '') AS usuario,"
    " CASE WHEN t.cobro_id IS NOT NULL THEN 'cobro' WHEN t.payer <> '' THEN t.payer"
    "      WHEN t.invoice_id IS NOT NULL THEN 'Venta' ELSE t.cat END AS origin,"
    " CASE WHEN t.cobro_id IS NOT NULL THEN 'accounts_receivable' WHEN t.payer <> '' THEN 'misc'"
    "      WHEN t.invoice_id IS NOT NULL THEN 'sale' ELSE '' END AS origin_type,"
    " i.serie || '-' || printf('%08d', i.correlativo) AS reference, t.note AS detail, t.note,"
    " c.name AS cliente, c.numdoc AS customer_doc, i.tid, t.cobro_id IS NOT NULL AS is_cobro_cc,"
    " 0 AS is_credit_note, a.holder AS account, t.account_id AS acid, t.cajaid, t.cash_form, t.loc_id"
    " FROM transactions t LEFT JOIN invoices i ON i.id = t.invoice_id LEFT JOIN cobros k ON k.id = t.cobro_id"
    " LEFT JOIN customers c ON c.id = t.cid LEFT JOIN accounts a ON a.id = t.account_id"
    " LEFT JOIN employees e ON e.id = t.eid LEFT JOIN users u ON u.id = e.user_id";

// The service's verdict on a movement's dates: its accounting date must fall between the opening
// day and the closing day (today while open), and the moment it was recorded between the opening
// minus 10 minutes and the closing (now while open) plus 10 minutes.
void audit(Json& movement, const Json& session, const std::string& now) {
  // The comparisons below are on text, so they order correctly only while every value uses the
  // same "YYYY-MM-DD HH:MM:SS" layout that the query's strftime and datetime produce.
  std::string opened = textOf(session["o_date"]);
  std::string closed = session["c_date"].is_string() ? textOf(session["c_date"]) : now;
  // Only the first 10 characters, the day, count for the accounting date.
  std::string date = textOf(movement["date"]).substr(0, 10);
  std::string at = textOf(movement["datetime"]);
  std::string note;
  // The checks run in order and only the first failure is reported. A movement with no recorded
  // moment skips the last two.
  if (date < opened.substr(0, 10))
    note = fmt::format("Fecha contable {} anterior a la apertura ({})", date, opened);
  else if (date > closed.substr(0, 10))
    note = fmt::format("Fecha contable {} posterior al cierre ({})", date, closed);
  else if (!at.empty() && at < textOf(session["window_from"]))
    note = fmt::format("Registrado el {}, antes de la apertura ({})", at, opened);
  else if (!at.empty() && at > textOf(session["window_to"]))
    note = fmt::format("Registrado el {}, después del cierre ({})", at, closed);
  // date_verified is true exactly when no check produced a note.
  movement["date_verified"] = note.empty();
  movement["date_audit_note"] = note;
}

// GET /cash_movements
Reply cashMovements(Call& call) {
  auto id = call.integer("cajaid");
  if (!id) return fail(422, "Falta la caja");
  // limit is forced into 1..500, with 20 when absent, and a negative offset becomes 0.
  auto limit = std::clamp<std::int64_t>(call.integer("limit").value_or(20), 1, 500);
  auto offset = std::max<std::int64_t>(call.integer("offset").value_or(0), 0);
  // Collections of receivables are movements of the session too, but listed only when asked for.
  // Payments of payables are not recorded in sessions yet.
  int receivables = flag(call, "include_accounts_receivable") ? 1 : 0;
  const auto& user = call.user();
  return call.storage.read([&](SQLite::Database& db) -> Reply {
    auto now = formatDateTime(nowInLima());
    // window_from and window_to are the two bounds audit reads: the opening minus 10 minutes, and
    // the closing (or now, while open) plus 10 minutes.
    auto session = selectOne(db,
                             "SELECT id, loc_id, uid, o_date, c_date, datetime(o_date, '-10 minutes') AS window_from,"
                             " datetime(COALESCE(c_date, ?), '+10 minutes') AS window_to FROM cash_sessions"
                             " WHERE id = ? AND idempresa = ?",
                             now, *id, user.companyId);
    // A session the caller may not see gets the same 404 as a missing one.
    if (!maySee(db, user, session)) return fail(404, kSessionNotFound);
    // Numbered parameters let the count query below reuse this WHERE with only ?1 and ?2 bound.
    const std::string where = " WHERE t.cajaid = ?1 AND (?2 = 1 OR t.cobro_id IS NULL)";
    auto rows = selectAll(db, kMovementColumns + where + " ORDER BY t.created_at DESC, t.id DESC LIMIT ?3 OFFSET ?4",
                          *id, receivables, limit, offset);
    for (auto& row : rows) audit(row, session, now);
    // total counts every matching row, ignoring limit and offset, so the screen can page.
    auto total = selectOne(db, "SELECT COUNT(*) AS n FROM transactions t" + where, *id, receivables);
    return ok(std::move(rows)).with("total", total["n"]);
  });
}

// A miscellaneous movement is recognised only by payer holding one of the two labels that
// createMiscMovement writes.
bool isMisc(const Json& movement) {
  auto payer = textOf(movement["payer"]);
  return payer == kMiscIncome || payer == kMiscExpense;
}

// Case-insensitive over both lists, so "yape" and "Yape" are both accepted.
bool knownMethod(std::string_view method) {
  auto same = [&](std::string_view m) { return lowerAscii(m) == lowerAscii(method); };
  return std::any_of(kMiscMethods.begin(), kMiscMethods.end(), same) ||
         std::any_of(kCorrectionMethods.begin(), kCorrectionMethods.end(), same);
}

// PUT /cash_movements: corrects the amount, method or date of a miscellaneous movement. With
// update_cash_totals the old amount leaves its form's running total and the new one enters the
// new form's; the account balance follows the amount either way.
Reply updateCashMovement(Call& call) {
  auto id = call.integer("id");
  if (!id) return fail(422, "Falta el movimiento");
  auto amount = Decimal::parse(trimmed(call.text("amount", "")));
  // Zero, negative amounts and amounts with more than two decimals are refused.
  if (!amount || *amount <= Decimal{} || *amount != r2(*amount)) return fail(422, "Ingrese un monto válido");
  auto method = trimmed(call.text("method", ""));
  if (method.empty()) method = trimmed(call.text("payment_method", ""));
  if (method.empty()) method = "Efectivo";
  if (!knownMethod(method)) return fail(422, "Método de pago no válido");
  // Only the first 10 characters are kept; an empty date leaves the stored one unchanged through
  // COALESCE and NULLIF in the final UPDATE.
  auto date = trimmed(call.text("date", "")).substr(0, 10);
  if (!date.empty() && !parseDate(date)) return fail(422, "Fecha no válida");
  if (!date.empty() && date > formatDate(todayInLima())) return fail(422, "La fecha no puede ser posterior a hoy");
  bool updateTotals = flag(call, "update_cash_totals");
  const auto& user = call.user();

  return call.storage.transactionOrRefuse([&](SQLite::Database& db) -> Reply {
    auto row =
        selectOne(db, std::string(kMovementColumns) + " WHERE t.id = ? AND t.idempresa = ?", *id, user.companyId);
    if (row.is_null() || !mayUseBranch(db, user, row["loc_id"].get<std::int64_t>()))
      return fail(404, kMovementNotFound);
    // Sales and collections are refused here; only rows that isMisc accepts can be edited.
    if (!isMisc(row)) return fail(409, "Solo se pueden editar ingresos y gastos varios");
    // Non-administrators may only edit movements they recorded themselves.
    if (user.role < kAdministrator && integerOf(row["eid"]) != user.employeeId) return fail(403, kNoPermission);
    bool income = row["type"] == "Income";
    // old is read from the side the type uses: credit for income, debit for expense.
    auto old = income ? moneyOf(row["credit"]) : moneyOf(row["debit"]);
    auto session = integerOf(row["cajaid"]);

    // Totals are moved only when asked for and only for a movement linked to a session, and that
    // session must still be open.
    if (updateTotals && session > 0) {
      if (selectOne(db, "SELECT id FROM cash_sessions WHERE id = ? AND active = 1", session).is_null())
        return fail(409, "La caja de este movimiento ya está cerrada");
      auto flow = income ? Flow::Income : Flow::Expense;
      auto reverse = income ? Flow::Expense : Flow::Income;
      // The old amount is recorded as the opposite flow in its old form; for example, a 50.00 cash
      // income goes back out as a 50.00 cash expense. A cash_form that formOfColumn does not
      // recognise reverses nothing.
      if (auto form = cash::formOfColumn(textOf(row["cash_form"])))
        (void)cash::recordInSession(db, session, reverse, *form, old);  // checked open just above
      // Cleared before the new form is recorded, so a method with no payment form leaves the
      // movement without one.
      run(db, "UPDATE transactions SET cash_form = '' WHERE id = ?", *id);
      if (auto form = cash::paymentFormOf(method)) (void)cash::recordInSession(db, session, flow, *form, *amount, *id);
    }
    if (auto account = integerOf(row["acid"]); account > 0) {
      auto balance = moneyOf(selectOne(db, "SELECT lastbal FROM accounts WHERE id = ?", account)["lastbal"]);
      // The account moves by the difference only. Changing an income from 50.00 to 80.00 adds
      // 30.00; the same change on an expense subtracts 30.00.
      auto change = *amount - old;
      run(db, "UPDATE accounts SET lastbal = ? WHERE id = ?", moneyText(income ? balance + change : balance - change),
          account);
    }
    // The type never changes: the new amount goes on the same side, and the other side is set to
    // 0.00.
    run(db,
        "UPDATE transactions SET credit = ?, debit = ?, method = ?, date = COALESCE(NULLIF(?, ''), date) WHERE id = ?",
        income ? moneyText(*amount) : std::string("0.00"), income ? std::string("0.00") : moneyText(*amount), method,
        date, *id);
    // The row is read back after the updates, inside the same transaction.
    return ok(selectOne(db, std::string(kMovementColumns) + " WHERE t.id = ?", *id), "Movimiento actualizado");
  });
}

// --- History ---------------------------------------------------------------------------------

// GET /cajas_history: the branch's sessions, newest first.
Reply cajasHistory(Call& call) {
  auto branch = branchOf(call);
  if (!branch) return branch.error();
  // limit is kept within 1..200, with 200 when absent.
  auto limit = std::clamp<std::int64_t>(call.integer("limit").value_or(200), 1, 200);
  auto offset = std::max<std::int64_t>(call.integer("offset").value_or(0), 0);
  auto status = lowerAscii(trimmed(call.text("status", "")));
  // status must be empty, open or closed; any other value is refused.
  if (status != "" && status != "open" && status != "closed") return fail(422, "Estado no válido");
  auto from = trimmed(call.text("from", ""));
  auto to = trimmed(call.text("to", ""));
  if ((!from.empty() && !parseDate(from)) || (!to.empty() && !parseDate(to)))
    return fail(422, "Rango de fechas no válido");
  auto search = trimmed(call.text("search", ""));
  // "#12" finds session 12.
  auto number = search.starts_with('#') ? search.substr(1) : search;
  const auto& user = call.user();
  // When everyone is 1 the owner filter is dropped. Otherwise ?4 keeps the caller's own sessions
  // plus, in a shared branch, the manager's, as maySee does.
  int everyone = user.role >= kAdministrator ? 1 : 0;

  // A parameter equal to '' turns its clause off; the dates are compared against the first 10
  // characters of o_date.
  const std::string where =
      " WHERE s.idempresa = ?1 AND s.loc_id = ?2"
      " AND (?3 = 1 OR s.uid = ?4 OR (l.cash_mode = 1 AND s.uid = l.cash_master))"
      " AND (?5 = '' OR (?5 = 'open' AND s.active = 1) OR (?5 = 'closed' AND s.active = 0))"
      " AND (?6 = '' OR substr(s.o_date, 1, 10) >= ?6) AND (?7 = '' OR substr(s.o_date, 1, 10) <= ?7)"
      " AND (?8 = '' OR e.name LIKE ?9 ESCAPE '\\' OR u.username LIKE ?9 ESCAPE '\\' OR l.name LIKE ?9 ESCAPE '\\'"
      "      OR CAST(s.id AS TEXT) = ?10)";
  return call.storage.read([&](SQLite::Database& db) {
    auto rows = selectAll(db, kSessionColumns + where + " ORDER BY s.o_date DESC, s.id DESC LIMIT ?11 OFFSET ?12",
                          user.companyId, *branch, everyone, user.employeeId, status, from, to, search,
                          containsPattern(search), number, limit, offset);
    for (auto& row : rows) row = withTotals(std::move(row));
    // The count query joins the same tables the WHERE refers to, without limit or offset.
    auto total = selectOne(db,
                           "SELECT COUNT(*) AS n FROM cash_sessions s JOIN locations l ON l.id = s.loc_id"
                           " LEFT JOIN employees e ON e.id = s.uid LEFT JOIN users u ON u.id = e.user_id" +
                               where,
                           user.companyId, *branch, everyone, user.employeeId, status, from, to, search,
                           containsPattern(search), number);
    return ok(std::move(rows)).with("total", total["n"]);
  });
}

// --- Closing report ----------------------------------------------------------------------------

// GET /cash_arqueo_pdf: a session the caller may see by `id`, else the one open for the caller.
Reply arqueoPdf(Call& call) {
  const auto& user = call.user();
  auto id = call.integer("id");
  std::optional<std::int64_t> branch;
  // Without an id the caller's own open session in the branch is used, which requires a linked
  // employee and a branch.
  if (!id) {
    auto employee = ownEmployee(call);
    if (!employee) return employee.error();
    auto b = branchOf(call);
    if (!b) return b.error();
    branch = *b;
  }
  // The read returns either a filled report or the failure reply; the PDF is rendered only after
  // the read has finished.
  auto report = call.storage.read([&](SQLite::Database& db) -> std::expected<cash::ArqueoReport, Reply> {
    std::int64_t sessionId = id.value_or(0);
    if (!id) {
      auto open = cash::openSessionFor(db, user.companyId, *branch, user.employeeId);
      if (!open) return std::unexpected(fail(404, "No tienes una caja abierta"));
      sessionId = *open;
    }
    auto session = sessionById(db, user.companyId, sessionId);
    if (!maySee(db, user, session)) return std::unexpected(fail(404, kSessionNotFound));
    auto company = selectOne(db, "SELECT razon_social, ruc FROM companies WHERE id = ?", user.companyId);
    cash::ArqueoReport r;
    r.sessionId = sessionId;
    r.company = textOf(company["razon_social"]);
    r.ruc = textOf(company["ruc"]);
    r.branch = textOf(session["location_name"]);
    r.employee = textOf(session["employee_name"]);
    r.opened = textOf(session["o_date"]);
    r.closed = textOf(session["c_date"]);
    // An empty currency leaves the default that r.currency already holds.
    if (auto currency = textOf(session["currency"]); !currency.empty()) r.currency = currency;
    r.opening.cash = moneyOf(session["inicash"]);
    r.opening.card = moneyOf(session["inicard"]);
    r.opening.bank = moneyOf(session["inibank"]);
    r.opening.cheque = moneyOf(session["inicheque"]);
    r.change = moneyOf(session["r_change"]);
    r.theoretical = cash::theoreticalOf(session);
    // Counted amounts exist only for a closed session; an open one prints its theoretical figures
    // without them.
    if (session["active"] == 0) {
      FormAmounts counted;
      counted.cash = moneyOf(session["real_cash"]);
      counted.card = moneyOf(session["real_card"]);
      counted.bank = moneyOf(session["real_bank"]);
      counted.yape = moneyOf(session["real_yape"]);
      counted.plin = moneyOf(session["real_plin"]);
      counted.cheque = moneyOf(session["real_cheque"]);
      r.counted = counted;
      // A stored breakdown that no longer reads is dropped, and the report is still produced.
      if (auto stored = textOf(session["arqueo_detalle"]); !stored.empty())
        if (auto breakdown = readBreakdown(stored)) r.breakdown = std::move(breakdown->lines);
    }
    r.note = textOf(session["note_caja"]);
    r.printedAt = formatDateTime(nowInLima());
    return r;
  });
  if (!report) return report.error();
  auto pdf = cash::renderArqueoPdf(*report);
  // A render failure becomes a 500; on success the file is named after the session, for example
  // arqueo-caja-12.pdf.
  if (!pdf) return fail(500, "No se pudo generar el reporte de arqueo");
  return file(std::move(*pdf), "application/pdf", fmt::format("arqueo-caja-{}.pdf", report->sessionId));
}

// --- Miscellaneous income and expenses ---------------------------------------------------------

// Failures of the miscellaneous screen carry the text in `result` as well.
Reply miscFail(int status, std::string message) {
  auto reply = fail(status, message);
  reply.with("result", std::move(message));
  return reply;
}

// GET /transactions_misc: the branch's miscellaneous movements, `from` and `to` on their date.
Reply miscMovements(Call& call) {
  auto branch = branchOf(call);
  if (!branch) return branch.error();
  auto from = trimmed(call.text("from", ""));
  auto to = trimmed(call.text("to", ""));
  if ((!from.empty() && !parseDate(from)) || (!to.empty() && !parseDate(to)))
    return fail(422, "Rango de fechas no válido");
  auto rows = call.storage.read([&](SQLite::Database& db) {
    // Filters on the same two payer labels as isMisc. from and to are optional and compared with
    // t.date as text.
    return selectAll(db,
                     std::string(kMovementColumns) +
                         " WHERE t.idempresa = ?1 AND t.loc_id = ?2 AND t.payer IN ('Ingreso Vario', 'Gasto Vario')"
                         " AND (?3 = '' OR t.date >= ?3) AND (?4 = '' OR t.date <= ?4)"
                         " ORDER BY t.date DESC, t.id DESC",
                     call.user().companyId, *branch, from, to);
  });
  return ok(std::move(rows));
}

struct MiscForm {
  bool income = false;
  Decimal amount;
  std::int64_t account = 0;
  std::string method;
  std::string note;
  std::string category;
  std::string date;
  // 0 when cajaid was not sent; any other value must later equal the caller's open session.
  std::int64_t sessionSent = 0;
};

std::expected<MiscForm, Reply> readMiscForm(const Call& call) {
  MiscForm f;
  // type is Expense when absent.
  auto type = trimmed(call.text("type", "Expense"));
  if (type != "Income" && type != "Expense") return std::unexpected(miscFail(422, "Tipo de movimiento no válido"));
  f.income = type == "Income";
  auto amount = Decimal::parse(trimmed(call.text("amount", "")));
  auto account = call.integer("acid");
  // A missing or unparsable amount or acid gets the generic message about required fields.
  if (!amount || !account) return std::unexpected(miscFail(422, "Complete los campos obligatorios"));
  if (*amount <= Decimal{} || *amount != r2(*amount)) return std::unexpected(miscFail(422, "Ingrese un monto válido"));
  f.amount = *amount;
  f.account = *account;
  // Unlike in updateCashMovement, the method must match kMiscMethods exactly, case included.
  f.method = trimmed(call.text("method", "Efectivo"));
  if (std::find(kMiscMethods.begin(), kMiscMethods.end(), f.method) == kMiscMethods.end())
    return std::unexpected(miscFail(422, "Método de pago no válido"));
  f.category = trimmed(call.text("cat", ""));
  if (f.category.empty()) f.category = f.income ? "Otros Ingresos" : "Otros";
  if (charCount(f.category) > 60) return std::unexpected(miscFail(422, "Categoría no válida"));
  f.note = trimmed(call.text("note", ""));
  if (charCount(f.note) > 500) return std::unexpected(miscFail(422, "La nota admite como máximo 500 caracteres"));
  f.date = trimmed(call.text("date", ""));
  // date is today when absent, and a future date is refused.
  if (f.date.empty()) f.date = formatDate(todayInLima());
  if (!parseDate(f.date)) return std::unexpected(miscFail(422, "Fecha no válida"));
  if (f.date > formatDate(todayInLima()))
    return std::unexpected(miscFail(422, "La fecha no puede ser posterior a hoy"));
  auto sent = trimmed(call.text("cajaid", ""));
  if (!sent.empty()) {
    auto session = call.integer("cajaid");
    // A cajaid of 0 counts the same as not naming a session.
    if (!session || *session < 0) return std::unexpected(miscFail(422, "Caja no válida"));
    f.sessionSent = *session;
  }
  return f;
}

// The scope value under which this endpoint's keys are stored and looked up in idempotency_keys.
constexpr std::string_view kMiscScope = "/transactions_misc";

// POST /transactions_misc. The idempotency key makes a retried request safe: the same key with the
// same fields answers what the first one answered and records nothing more; with other fields it
// is refused. A movement dated today joins the open session; a back-dated one joins none, but an
// open session is still required to record it.
Reply createMiscMovement(Call& call) {
  auto key = trimmed(call.text("idempotency_key", ""));
  if (key.empty()) return miscFail(422, "Falta la clave de idempotencia");
  if (key.size() > 100) return miscFail(422, "Clave de idempotencia no válida");
  const auto& user = call.user();
  if (user.employeeId <= 0) return miscFail(422, kNoEmployee);
  // eid, when sent, must be the caller's own employee.
  if (auto eid = trimmed(call.text("eid", "")); !eid.empty() && call.integer("eid") != user.employeeId)
    return miscFail(403, kNoPermission);
  // The body without the key, dumped compactly with invalid UTF-8 replaced, serves as the
  // request's fingerprint. nlohmann::json keeps object keys sorted, so field order in the body
  // does not matter.
  auto fields = call.body;
  fields.erase("idempotency_key");
  auto request = fields.dump(-1, ' ', false, Json::error_handler_t::replace);
  // The form and the branch are read here, but their failures are answered only after the replay
  // check, so a replay returns the stored answer even if validation would now fail.
  auto form = readMiscForm(call);
  auto branch = branchOf(call);

  return call.storage.transactionOrRefuse([&](SQLite::Database& db) -> Reply {
    // A replay is answered before the form is judged again: the first answer stands.
    auto prior = selectOne(db,
                           "SELECT request, status, answer FROM idempotency_keys WHERE idempresa = ? AND scope = ?"
                           " AND key = ?",
                           user.companyId, std::string(kMiscScope), key);
    if (!prior.is_null()) {
      if (prior["request"] != request) return miscFail(422, "La clave de idempotencia ya se usó con otros datos");
      Reply replay;
      // The stored status and envelope are returned unchanged, and nothing else runs.
      replay.status = static_cast<int>(integerOf(prior["status"]));
      replay.envelope = Json::parse(textOf(prior["answer"]), nullptr, false);
      return replay;
    }
    if (!form) return form.error();
    if (!branch) return branch.error();
    // The account must belong to the caller's company.
    if (selectOne(db, "SELECT id FROM accounts WHERE id = ? AND idempresa = ?", form->account, user.companyId)
            .is_null())
      return miscFail(404, "Cuenta no encontrada");
    auto open = cash::openSessionFor(db, user.companyId, *branch, user.employeeId);
    // An open session is required even for a back-dated movement.
    if (!open) return miscFail(422, "Debe tener una caja abierta para registrar movimientos");
    if (form->sessionSent != 0 && form->sessionSent != *open) return miscFail(422, "La caja indicada no está abierta");
    // Only a movement dated today joins the session; for a back-dated one, joined stays 0.
    bool today = form->date == formatDate(todayInLima());

    auto amount = moneyText(form->amount);
    auto id = insert(db,
                     "INSERT INTO transactions(idempresa, loc_id, account_id, type, cat, credit, debit, method, note,"
                     " date, eid, payer) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                     user.companyId, *branch, form->account, form->income ? "Income" : "Expense", form->category,
                     form->income ? amount : std::string("0.00"), form->income ? std::string("0.00") : amount,
                     form->method, form->note, form->date, user.employeeId, form->income ? kMiscIncome : kMiscExpense);
    std::int64_t joined = 0;
    if (today) {
      // With a known payment form, recordInSession records the amount under that form; a method
      // without one only links the movement through cajaid.
      if (auto paymentForm = cash::paymentFormOf(form->method))
        (void)cash::recordInSession(db, *open, form->income ? Flow::Income : Flow::Expense, *paymentForm, form->amount,
                                    id);  // open: found just above
      else
        run(db, "UPDATE transactions SET cajaid = ? WHERE id = ?", *open, id);
      joined = *open;
    }
    auto balance = moneyOf(selectOne(db, "SELECT lastbal FROM accounts WHERE id = ?", form->account)["lastbal"]);
    // Income adds to the account balance and expense subtracts from it, whatever the date.
    run(db, "UPDATE accounts SET lastbal = ? WHERE id = ?",
        moneyText(form->income ? balance + form->amount : balance - form->amount), form->account);

    Json data{{"id", id},           {"cajaid", joined},       {"type", form->income ? "Income" : "Expense"},
              {"amount", amount},   {"method", form->method}, {"cat", form->category},
              {"date", form->date}, {"acid", form->account}};
    auto reply = ok(std::move(data), "Movimiento registrado correctamente");
    // The answer is saved in the same transaction as the movement, so a retry with this key
    // replays it.
    run(db, "INSERT INTO idempotency_keys(idempresa, scope, key, request, status, answer) VALUES(?, ?, ?, ?, ?, ?)",
        user.companyId, std::string(kMiscScope), key, request, reply.status, reply.payload());
    return reply;
  });
}

// GET /accounts
Reply accountsList(Call& call) {
  // Every account of the company, with no branch filter.
  auto rows = call.storage.read([&](SQLite::Database& db) {
    return selectAll(db,
                     "SELECT id, holder, lastbal, bank, acn, currency, es_cuenta_detraccion FROM accounts"
                     " WHERE idempresa = ? ORDER BY id",
                     call.user().companyId);
  });
  return ok(std::move(rows));
}

}  // namespace

// GET and PUT /cash_movements share one permission set; /cajas_history leaves out the
// miscellaneous screen; /accounts also admits the receivables, payables and bank-account modules.
void registerCashOperations(Registry& registry) {
  // The header's cash badge runs on every screen.
  registry.get("/check_caja", Access::signedIn(), checkCaja);
  registry.get("/check_setup", Access::signedIn(), checkSetup);
  // Whoever sells opens and closes the cash that collects the sales.
  auto cashiers = Access::permission({kSales, kFinance, kCashScreen});
  registry.post("/open_caja", cashiers, openCaja);
  registry.post("/close_caja", cashiers, closeCaja);
  registry.get("/cash_arqueo_pdf", cashiers, arqueoPdf);

  auto cashScreens = Access::permission({kFinance, kCashScreen, kMiscScreen});
  registry.get("/cash_movements", cashScreens, cashMovements);
  registry.put("/cash_movements", cashScreens, updateCashMovement);
  registry.get("/cajas_history", Access::permission({kFinance, kCashScreen}), cajasHistory);

  auto miscScreen = Access::permission({kFinance, kMiscScreen});
  registry.get("/transactions_misc", miscScreen, miscMovements);
  registry.post("/transactions_misc", miscScreen, createMiscMovement);
  registry.get("/accounts",
               Access::permission({kFinance, kCashScreen, kMiscScreen, kReceivables, kPayables, kBankAccounts}),
               accountsList);
}

}  // namespace qm::sandbox
