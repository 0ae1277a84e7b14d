/*
 * Carries out a sale document's issue in two passes over one database handle. `resolve` reads and
 * checks everything the request depends on (series and number, customer, warehouses, product
 * kinds, open cash session, petty-cash account, gift-card balances) and returns a Resolved record
 * or a refusal before anything is written. `write` then inserts the invoice and its lines, moves
 * stock for goods, books each payment to gift cards or to transactions, accounts, collections and
 * the cash session, takes the change out and stores instalments. `recordIssue` runs them in that
 * order, and `write` indexes the maps and vectors that `resolve` filled for the same request.
 */
#include "sandbox/sales/issue_effects.hpp"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/VariadicBind.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/shared/base64.hpp"
#include "client/shared/dates.hpp"
#include "sandbox/cash/cash_session.hpp"
#include "sandbox/catalog/stock_ledger.hpp"
#include "sandbox/core/secrets.hpp"
#include "sandbox/core/storage.hpp"
#include "sandbox/sales/gift_cards.hpp"
#include "sandbox/sales/sale_fields.hpp"

namespace qm::sandbox::sales {

namespace {

// "2026-12-14T20:30:00.000Z" (UTC) -> "2026-12-14 15:30:00" in Lima; nothing when unreadable.
std::optional<std::string> limaTimeOfIso(std::string_view iso) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  std::string text(iso);
  // Only the date and time are read and taken as UTC; fractions and the zone suffix after the
  // seconds are ignored.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s) != 6) return std::nullopt;
  using namespace std::chrono;
  year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // year_month_day::ok rejects impossible days such as the 30th of February; seconds up to 60
  // pass, allowing a leap second.
  if (!date.ok() || h > 23 || mi > 59 || s > 60) return std::nullopt;
  // The result's first ten characters become the document date in resolve.
  return formatDateTime(limaTimeOf(sys_days{date} + hours{h} + minutes{mi} + seconds{s}));
}

// A SUNAT-like digest of the document's key fields: base64 of their SHA-256.
std::string documentHash(std::string_view ruc, char type, std::string_view number, std::string_view date, Decimal total,
                         Decimal igv, std::string_view customerDoc) {
  // Type 'F' is coded 01 and every other type 03; amounts enter with two decimals and the fields
  // are joined by '|'.
  auto hex = sha256Hex(fmt::format("{}|{}|{}|{}|{}|{}|{}", ruc, type == 'F' ? "01" : "03", number, date,
                                   total.toString(2), igv.toString(2), customerDoc));
  std::string raw;
  // Turns the hex digest back into bytes, two hex digits per byte, so base64 encodes the 32-byte
  // digest rather than its 64-character hex text.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    raw.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return base64Encode(raw);
}

// Output of resolve, read by write for the same request: goods and itemWarehouses are indexed by
// item position, giftCards by the payment lines' codes.
struct Resolved {
  std::int64_t seriesId = 0;
  std::string series;
  std::int64_t number = 0;
  std::int64_t customerId = 0;
  std::string date;      // YYYY-MM-DD
  std::string issuedAt;  // Lima local time
  std::int64_t warehouse = 0;
  // Set only when money enters the drawer on a sale dated today; write records in the session only
  // when it is present.
  std::optional<std::int64_t> cashSession;
  std::int64_t pettyCash = 0;                                         // where cash lines go without an account
  std::map<std::string, std::pair<std::int64_t, Decimal>> giftCards;  // code -> card id, amount to take
  // Only items with a pid appear; an item absent here moves no stock.
  std::map<std::size_t, bool> goods;                                  // item index -> moves stock
  // One entry for every request item, in order, so write can index it by item position.
  std::vector<std::int64_t> itemWarehouses;                           // per item; 0: none
};

// Everything the issue needs from the database, judged before anything is written.
std::expected<Resolved, Reply> resolve(SQLite::Database& db, const Session& user, std::int64_t branch,
                                       const IssueRequest& r) {
  Resolved out;
  auto type = std::string(1, r.type);
  // A sent series id takes precedence over the series text; either way the series must be this
  // company's.
  auto series = r.seriesId ? selectOne(db,
                                       "SELECT id, serie, idtipocomprobante, correlativo, loc_id, active FROM series"
                                       " WHERE id = ? AND idempresa = ?",
                                       *r.seriesId, user.companyId)
                           : selectOne(db,
                                       "SELECT id, serie, idtipocomprobante, correlativo, loc_id, active FROM series"
                                       " WHERE serie = ? AND idempresa = ?",
                                       r.series, user.companyId);
  // loc_id and active are compared as JSON values: the series must be this branch's and active
  // must be exactly 1.
  if (series.is_null() || series["loc_id"] != branch || series["active"] != 1)
    return std::unexpected(fail(422, "La serie no pertenece a esta sede o está inactiva"));
  out.seriesId = series["id"].get<std::int64_t>();
  out.series = series["serie"].get<std::string>();
  if (series["idtipocomprobante"] != type)
    return std::unexpected(
        fail(422, fmt::format("La serie {} no corresponde a {}", out.series, documentLabel(r.type))));

  // An offline sale keeps the number and time its till gave it; a clash with an existing document
  // of this company is a 409, never a renumbering.
  if (r.offline) {
    out.number = r.offlineNumber;
    if (!selectOne(db, "SELECT id FROM invoices WHERE idempresa = ? AND serie = ? AND correlativo = ?", user.companyId,
                   out.series, out.number)
             .is_null())
      return std::unexpected(fail(409, fmt::format("El comprobante {}-{} ya existe", out.series, pad8(out.number))));
    auto when = limaTimeOfIso(r.offlineTime);
    if (!when) return std::unexpected(fail(422, "Fecha del comprobante no válida"));
    out.issuedAt = *when;
    out.date = when->substr(0, 10);
  } else {
    // The same rule as the next number the sale screen shows.
    auto last = selectOne(db,
                          "SELECT MAX(correlativo) AS n FROM invoices WHERE idempresa = ? AND serie = ?"
                          " AND tipocomprobante = ?",
                          user.companyId, out.series, type);
    // With no documents yet MAX gives NULL, taken as 0.
    auto issued = last["n"].is_number() ? last["n"].get<std::int64_t>() : std::int64_t{0};
    // One past the larger of the series counter and the highest number issued: a counter of 120
    // with documents up to 125 gives 126.
    out.number = std::max(series["correlativo"].get<std::int64_t>(), issued) + 1;
    auto today = formatDate(todayInLima());
    // An unreadable or missing date falls back to today; an earlier date is allowed, a later one
    // refused by the text comparison of YYYY-MM-DD.
    out.date = parseDate(r.date) ? r.date : today;
    if (out.date > today) return std::unexpected(fail(422, "La fecha de emisión no puede ser posterior a hoy"));
    // Appends the current Lima time, everything after the first ten characters of the formatted
    // date-time, to the chosen date.
    out.issuedAt = out.date + formatDateTime(nowInLima()).substr(10);
  }

  // A sent customer must be this company's; otherwise customerId stays 0 and customerFor picks one
  // during write.
  if (r.customerId) {
    auto row = selectOne(db, "SELECT id FROM customers WHERE id = ? AND idempresa = ?", *r.customerId, user.companyId);
    if (row.is_null()) return std::unexpected(fail(422, "Cliente no encontrado"));
    out.customerId = *r.customerId;
  }

  // The branch's lowest-id warehouse is its default; 0 when the branch has none.
  auto warehouse = selectOne(db, "SELECT id FROM warehouses WHERE idempresa = ? AND loc_id = ? ORDER BY id LIMIT 1",
                             user.companyId, branch);
  out.warehouse = warehouse.is_null() ? 0 : warehouse["id"].get<std::int64_t>();
  for (std::size_t i = 0; i < r.items.size(); ++i) {
    const auto& item = r.items[i];
    // The line's own warehouse when it is one of this branch's; a sale never takes stock elsewhere.
    bool ours =
        item.warehouse > 0 && !selectOne(db, "SELECT id FROM warehouses WHERE id = ? AND idempresa = ? AND loc_id = ?",
                                         item.warehouse, user.companyId, branch)
                                   .is_null();
    // Every item gets an entry, even one without a pid, so itemWarehouses stays aligned with
    // items.
    out.itemWarehouses.push_back(ours ? item.warehouse : out.warehouse);
    // Lines without a pid are free text: no product check and no stock.
    if (item.pid == 0) continue;
    auto product = selectOne(db, "SELECT tipo FROM products WHERE pid = ? AND idempresa = ?", item.pid, user.companyId);
    if (product.is_null()) return std::unexpected(fail(422, "Producto no encontrado: " + item.name));
    // Only products of tipo "P" move stock, and such a line needs the branch to have a warehouse
    // even when the line names its own.
    bool good = product["tipo"] == "P";
    out.goods[i] = good;
    if (good && out.warehouse == 0)
      return std::unexpected(fail(422, "La sede no tiene un almacén para descontar stock"));
  }

  // Money enters the drawer on a sale dated today: it needs the cashier's open session. A sale
  // uploaded later from an offline till is back-dated and joins no session.
  bool money = std::any_of(r.payments.begin(), r.payments.end(),
                           [](const PaymentLine& p) { return p.method != kGiftCardMethod; });
  if (money && out.date == formatDate(todayInLima())) {
    // A sale paid only by gift cards never reaches this lookup and needs no open session.
    out.cashSession = cash::openSessionFor(db, user.companyId, branch, user.employeeId);
    if (!out.cashSession)
      return std::unexpected(fail(422, "Caja cerrada: abre tu caja antes de registrar ventas con cobro"));
  }
  // Petty cash is the company's first account whose holder contains "caja chica", else its
  // lowest-id account, else 0.
  auto petty = selectOne(db,
                         "SELECT id FROM accounts WHERE idempresa = ?"
                         " ORDER BY CASE WHEN lower(holder) LIKE '%caja chica%' THEN 0 ELSE 1 END, id LIMIT 1",
                         user.companyId);
  out.pettyCash = petty.is_null() ? 0 : petty["id"].get<std::int64_t>();

  for (const auto& line : r.payments) {
    if (line.method != kGiftCardMethod) continue;
    // Lines of the same card are summed before the balance check: two lines of 30 on a card
    // holding 50 are refused together.
    auto& [cardId, amount] = out.giftCards[line.giftCode];
    amount += line.amount;
    // The card must be live on the document's date, so a back-dated offline sale checks expiry at
    // its own date rather than today.
    auto card = selectOne(db,
                          "SELECT id, balance FROM gift_cards WHERE idempresa = ? AND code = ? AND active = 1"
                          " AND (expires_at IS NULL OR expires_at >= ?)",
                          user.companyId, line.giftCode, out.date);
    if (card.is_null()) return std::unexpected(fail(422, std::string(kCardInvalid) + ": " + line.giftCode));
    cardId = card["id"].get<std::int64_t>();
    auto balance = cash::moneyOf(card["balance"]);
    if (balance < amount)
      return std::unexpected(fail(
          422, fmt::format("Saldo insuficiente en la tarjeta {} ({})", line.giftCode, formatMoney(balance, "S/"))));
  }
  return out;
}

// The customer the document is charged to: the one sent, the one with this document number, a new
// one, or the company's walk-in customer.
std::int64_t customerFor(SQLite::Database& db, const Session& user, std::int64_t branch, const IssueRequest& r,
                         std::int64_t known) {
  // A customer resolve has already checked is used as it stands.
  if (known > 0) return known;
  // A non-anonymous document number reuses this company's lowest-id customer with that number, or
  // creates one at this branch.
  if (!anonymousCustomer(r.numdoc, "")) {
    auto row = selectOne(db, "SELECT id FROM customers WHERE idempresa = ? AND numdoc = ? ORDER BY id LIMIT 1",
                         user.companyId, r.numdoc);
    if (!row.is_null()) return row["id"].get<std::int64_t>();
    return insert(db,
                  "INSERT INTO customers(idempresa, name, tipodoc, numdoc, address, loc_id) VALUES(?, ?, ?, ?, ?, ?)",
                  user.companyId, r.name, r.docType, r.numdoc, r.address, branch);
  }
  // The customer flagged as default comes first, else one numbered '00000000'; when neither exists
  // one is created, and later issues find it.
  auto walkIn = selectOne(db,
                          "SELECT id FROM customers WHERE idempresa = ? AND (def = 1 OR numdoc = '00000000')"
                          " ORDER BY def DESC, id LIMIT 1",
                          user.companyId);
  if (!walkIn.is_null()) return walkIn["id"].get<std::int64_t>();
  return insert(db,
                "INSERT INTO customers(idempresa, name, tipodoc, numdoc, address, def) VALUES(?, 'CLIENTES VARIOS',"
                " '1', '00000000', '-', 1)",
                user.companyId);
}

// Reads lastbal and writes it back with the amount added; a negative amount, as for change, lowers
// it. No account or a zero amount does nothing.
void addToAccount(SQLite::Database& db, std::int64_t account, Decimal amount) {
  if (account <= 0 || amount.isZero()) return;
  auto balance = cash::moneyOf(selectOne(db, "SELECT lastbal FROM accounts WHERE id = ?", account)["lastbal"]);
  run(db, "UPDATE accounts SET lastbal = ? WHERE id = ?", (balance + amount).toString(2), account);
}

// Writes the document and everything it moves. Fails only on what a concurrent change could
// make true after `resolve`; the refusal then rolls the writes back.
std::expected<std::int64_t, std::string> write(SQLite::Database& db, const Session& user, std::int64_t branch,
                                               const IssueRequest& r, const Resolved& d) {
  // May insert a customer, so it runs inside the same transaction as the invoice.
  auto customer = customerFor(db, user, branch, r, d.customerId);
  auto company = selectOne(db, "SELECT ruc FROM companies WHERE id = ?", user.companyId);
  auto numero = d.series + "-" + pad8(d.number);
  // A nota de venta ('N') gets no hash and a not-sent status; the other types get a hash and an
  // accepted status.
  bool electronic = r.type != 'N';
  auto hash = electronic
                  ? documentHash(company["ruc"].get<std::string>(), r.type, numero, d.date, r.total, r.igv, r.numdoc)
                  : std::string();
  auto estado = electronic ? "ACEPTADO" : "NO APLICA";
  auto mensaje = electronic
                     ? fmt::format("La {} numero {}, ha sido aceptada", r.type == 'F' ? "Factura" : "Boleta", numero)
                     : std::string("Nota de venta: no se envía a SUNAT");

  // Change exists only on a cash sale: 100.00 paid on a total of 86.50 gives 13.50. On credit,
  // what was paid counts up to the total as an advance and no change is given.
  auto change = r.credit ? Decimal{} : std::max(Decimal{}, r.paid - r.total);
  auto paid = r.credit ? std::min(r.paid, r.total) : r.total;
  // A cash sale always has paid equal to the total and so is "paid"; a credit sale is paid,
  // partial or due by its advance.
  auto status = paid >= r.total ? "paid" : paid.isZero() ? "due" : "partial";
  // The first payment's method, Efectivo when there are none, Mixto when lines differ, and Crédito
  // for any credit sale.
  std::string method = r.credit ? "Crédito" : r.payments.empty() ? "Efectivo" : r.payments.front().method;
  if (!r.credit && std::any_of(r.payments.begin(), r.payments.end(),
                               [&](const PaymentLine& p) { return p.method != r.payments.front().method; }))
    method = "Mixto";
  // The stored subtotal is the sum of the four operation bases.
  auto net = r.gravadas + r.exoneradas + r.inafectas + r.exportacion;

  auto id = insert(
      db,
      "INSERT INTO invoices(idempresa, loc_id, cid, tipocomprobante, serie, correlativo, fecha, fecha_vencimiento,"
      " currency, subtotal, tax, total, pamnt, status, payment_type, pmethod, eid, idserie, customer_name,"
      " customer_doc, customer_tipodoc, customer_address, opgravadas, opexoneradas, opinafectas, opexportacion,"
      " discount, anticipo, vuelto, tc, notes, issued_at, offline, sunat_estado, sunat_mensaje, hash,"
      " idempotency_key, request_digest, request)"
      " VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULLIF(?, 0), ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?,"
      " ?, ?, ?, ?, ?, ?, ?, ?)",
      user.companyId, branch, customer, std::string(1, r.type), d.series, d.number, d.date, r.dueDate, r.currency,
      net.toString(2), r.igv.toString(2), r.total.toString(2), paid.toString(2), status,
      r.credit ? "credito" : "contado", method, user.employeeId, d.seriesId, r.name, r.numdoc, r.docType, r.address,
      r.gravadas.toString(2), r.exoneradas.toString(2), r.inafectas.toString(2), r.exportacion.toString(2),
      r.discount.toString(2), (r.credit ? paid : Decimal{}).toString(2), change.toString(2), r.rate, r.notes,
      d.issuedAt, r.offline ? 1 : 0, estado, mensaje, hash, r.key, r.digest, r.body);
  // The id as text becomes the invoice's tid; gift-card movements below use the same text, which
  // is what useGiftCard matches when that document is charged again.
  run(db, "UPDATE invoices SET tid = ? WHERE id = ?", std::to_string(id), id);
  // MAX keeps the series counter from going back when an offline number is below what was already
  // issued.
  run(db, "UPDATE series SET correlativo = MAX(correlativo, ?) WHERE id = ?", d.number, d.seriesId);

  for (std::size_t i = 0; i < r.items.size(); ++i) {
    const auto& item = r.items[i];
    // The same derived unit price goes on the line and prices the stock move.
    auto unitPrice = r6(item.amount / item.quantity);
    auto itemId = insert(db,
                         "INSERT INTO invoice_items(invoice_id, pid, product, product_type, unit, qty, price, subtotal,"
                         " idtipoafectacion, product_code, codigosunat, valor_unitario, taxrate, totaltax, discount,"
                         " warehouse_id)"
                         " VALUES(?, NULLIF(?, 0), ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULLIF(?, 0))",
                         id, item.pid, item.name, item.tipo, item.unit, catalog::quantityText(item.quantity),
                         catalog::amountText(unitPrice), item.amount.toString(2), item.affectation, item.code,
                         item.codigoSunat, catalog::amountText(item.unitValue), item.taxRate.toString(2),
                         item.tax.toString(2), item.discount.toString(2), d.itemWarehouses[i]);
    // Only lines resolve marked as goods move stock; services and free-text lines stop after their
    // row.
    auto good = d.goods.find(i);
    if (good == d.goods.end() || !good->second) continue;
    catalog::StockMove move;
    move.companyId = user.companyId;
    move.pid = item.pid;
    move.warehouseId = d.itemWarehouses[i];
    move.qty = -item.quantity;
    move.tipo = "VENTA";
    move.reason = "Venta " + numero;
    move.price = unitPrice;
    move.total = item.amount;
    move.tipoDoc = r.type == 'F' ? "FACTURA" : r.type == 'B' ? "BOLETA" : "NOTA DE VENTA";
    move.comprobante = numero;
    move.entidad = r.name;
    move.entidadDoc = r.numdoc;
    move.docId = id;
    move.itemId = itemId;
    move.employeeId = user.employeeId;
    move.allowNegative = true;
    // A stock failure ends the write with its message; recordIssue turns it into a 422 and the
    // refusal undoes what was written.
    if (auto moved = catalog::moveStock(db, move); !moved) return std::unexpected(moved.error());
  }

  std::optional<std::int64_t> cashAccount;
  for (const auto& line : r.payments) {
    std::int64_t transaction = 0;
    std::int64_t account = 0;
    // A payment's account is used only when it belongs to this company; otherwise it stays 0.
    if (line.account > 0 &&
        !selectOne(db, "SELECT id FROM accounts WHERE id = ? AND idempresa = ?", line.account, user.companyId)
             .is_null())
      account = line.account;
    if (line.method == kGiftCardMethod) {
      auto [cardId, _] = d.giftCards.at(line.giftCode);
      // The balance is read again rather than taken from resolve, and each line is subtracted as
      // it comes, so a use of the card between resolve and write is caught here.
      auto balance = cash::moneyOf(selectOne(db, "SELECT balance FROM gift_cards WHERE id = ?", cardId)["balance"]);
      auto after = balance - line.amount;
      if (after < Decimal{}) return std::unexpected("Saldo insuficiente en la tarjeta " + line.giftCode);
      run(db, "UPDATE gift_cards SET balance = ? WHERE id = ?", after.toString(2), cardId);
      // One movement per card and document: two lines of the same card add up.
      auto prior = selectOne(db, "SELECT id, amount FROM gift_card_movements WHERE card_id = ? AND tid = ?", cardId,
                             std::to_string(id));
      // A card's first line for this document inserts the movement; a later line of the same card
      // subtracts from it and updates balance_after.
      if (prior.is_null())
        run(db,
            "INSERT INTO gift_card_movements(card_id, tid, invoice_id, amount, balance_after, employee_id)"
            " VALUES(?, ?, ?, ?, ?, NULLIF(?, 0))",
            cardId, std::to_string(id), id, (-line.amount).toString(2), after.toString(2), user.employeeId);
      else
        run(db, "UPDATE gift_card_movements SET amount = ?, balance_after = ? WHERE id = ?",
            (cash::moneyOf(prior["amount"]) - line.amount).toString(2), after.toString(2),
            prior["id"].get<std::int64_t>());
      // Gift-card lines credit no account and create no transaction; the payment row stores both
      // as NULL.
      account = 0;
    } else {
      // Cash without an account goes to petty cash; the first cash line's account is where the
      // change is later taken from.
      if (account == 0 && line.method == "Efectivo") account = d.pettyCash;
      if (line.method == "Efectivo" && !cashAccount) cashAccount = account;
      std::optional<std::int64_t> cobro;
      // On credit each non-card line is also an advance collection, linked to its transaction.
      if (r.credit)
        cobro = insert(db,
                       "INSERT INTO cobros(idempresa, loc_id, invoice_id, cid, cuenta_id, monto, metodo_pago, notas,"
                       " origen, fecha_cobro, employee_id) VALUES(?, ?, ?, ?, NULLIF(?, 0), ?, ?, 'Adelanto', 'venta',"
                       " ?, NULLIF(?, 0))",
                       user.companyId, branch, id, customer, account, line.amount.toString(2), line.method, d.date,
                       user.employeeId);
      transaction =
          insert(db,
                 "INSERT INTO transactions(idempresa, loc_id, account_id, cid, invoice_id, cobro_id, type,"
                 " cat, credit, method, note, date, eid) VALUES(?, ?, NULLIF(?, 0), ?, ?, NULLIF(?, 0), 'Income',"
                 " 'Venta', ?, ?, ?, ?, NULLIF(?, 0))",
                 user.companyId, branch, account, customer, id, cobro.value_or(0), line.amount.toString(2), line.method,
                 (r.credit ? "Adelanto " : "Venta ") + numero + (line.reference.empty() ? "" : " - " + line.reference),
                 d.date, user.employeeId);
      // Only sales dated today have a session, so back-dated sales stay out of the drawer.
      if (d.cashSession) cash::recordTransaction(db, transaction);
      addToAccount(db, account, line.amount);
    }
    run(db,
        "INSERT INTO invoice_payments(invoice_id, metodo, monto, cuenta_id, referencia, gift_code, transaction_id)"
        " VALUES(?, ?, ?, NULLIF(?, 0), ?, ?, NULLIF(?, 0))",
        id, line.method, line.amount.toString(2), account, line.reference, line.giftCode, transaction);
  }
  // Change leaves the drawer as its own flow and lowers the first cash line's account, or petty
  // cash when no line was cash.
  if (change > Decimal{}) {
    if (d.cashSession) {
      if (auto recorded =
              cash::recordInSession(db, *d.cashSession, cash::Flow::Change, cash::PaymentForm::Cash, change);
          !recorded)
        return std::unexpected(recorded.error());
    }
    addToAccount(db, cashAccount.value_or(d.pettyCash), -change);
  }

  // Instalments are numbered 1, 2, 3 in request order.
  int position = 0;
  for (const auto& cuota : r.instalments)
    run(db, "INSERT INTO invoice_instalments(invoice_id, numero, fecha, monto) VALUES(?, ?, ?, ?)", id, ++position,
        cuota.date, cuota.amount.toString(2));
  return id;
}

}  // namespace

// A refusal from resolve leaves nothing written; a write failure becomes a 422 carrying its
// message.
std::expected<std::int64_t, Reply> recordIssue(SQLite::Database& db, const Session& user, std::int64_t branch,
                                               const IssueRequest& request) {
  auto resolved = resolve(db, user, branch, request);
  if (!resolved) return std::unexpected(resolved.error());
  auto id = write(db, user, branch, request, *resolved);
  if (!id) return std::unexpected(fail(422, id.error()));
  return *id;
}

}  // namespace qm::sandbox::sales
