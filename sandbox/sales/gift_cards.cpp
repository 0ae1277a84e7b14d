/*
 * Answers the sale screen's two gift-card calls: a read-only lookup of a live card by its
 * upper-cased code, and a charge that lowers the balance and records a movement in one
 * transaction. A card is live only while active = 1 and its expiry is empty or not before today's
 * Lima date. The charge looks for an earlier movement with the same `tid` before touching the
 * balance, so repeating a charge for one document never takes twice.
 */
#include "sandbox/sales/gift_cards.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>

#include "client/shared/dates.hpp"
#include "client/shared/money.hpp"
#include "client/shared/text.hpp"
#include "sandbox/cash/cash_session.hpp"
#include "sandbox/core/storage.hpp"
#include "sandbox/sales/sale_fields.hpp"

namespace qm::sandbox::sales {

using Json = nlohmann::json;

// GET /giftcards_check?code=
Reply checkGiftCard(Call& call) {
  auto code = upperAscii(trimmed(call.text("code", "")));
  if (code.empty()) return fail(422, "Ingrese el código de la tarjeta");
  // Expiry is inclusive: a card whose expires_at is today's Lima date still passes.
  auto card = call.storage.read([&](SQLite::Database& db) {
    return selectOne(db,
                     "SELECT code, balance, expires_at FROM gift_cards WHERE idempresa = ? AND code = ? AND active = 1"
                     " AND (expires_at IS NULL OR expires_at >= ?)",
                     call.user().companyId, code, formatDate(todayInLima()));
  });
  if (card.is_null()) return ok(nullptr, kCardInvalid).with("status", "false").with("result", kCardInvalid);
  return ok(card, "Tarjeta válida").with("status", "true").with("result", "Tarjeta válida");
}

// POST /giftcards_use: code, amount, tid. A card pays a document once: a second use for the same
// `tid` answers the first and takes nothing more (the issue already charged the cards it was
// paid with, under the document's id).
Reply useGiftCard(Call& call) {
  auto code = upperAscii(trimmed(call.text("code", "")));
  auto amount = Decimal::parse(trimmed(call.text("amount", "")));
  auto tid = trimmed(call.text("tid", ""));
  if (code.empty()) return fail(422, "Ingrese el código de la tarjeta");
  // An unreadable, zero or negative amount, or one that differs from its r2 value, is refused
  // before the store is opened.
  if (!amount || *amount <= Decimal{} || *amount != r2(*amount)) return fail(422, "Monto no válido");
  // "N/A" counts as no document at all, so such a charge neither deduplicates nor links an
  // invoice.
  if (tid == "N/A") tid.clear();
  const auto& user = call.user();
  return call.storage.transactionOrRefuse([&](SQLite::Database& db) -> Reply {
    auto card = selectOne(db,
                          "SELECT id, balance FROM gift_cards WHERE idempresa = ? AND code = ? AND active = 1"
                          " AND (expires_at IS NULL OR expires_at >= ?)",
                          user.companyId, code, formatDate(todayInLima()));
    if (card.is_null()) return fail(422, kCardInvalid);
    auto cardId = card["id"].get<std::int64_t>();
    // With a `tid`, an earlier movement of this card answers with its recorded balance_after and
    // nothing is charged; without one, every call charges again.
    if (!tid.empty()) {
      auto prior =
          selectOne(db, "SELECT balance_after FROM gift_card_movements WHERE card_id = ? AND tid = ?", cardId, tid);
      if (!prior.is_null())
        return ok(Json{{"code", code}, {"balance", prior["balance_after"]}},
                  "La tarjeta ya se aplicó a este comprobante");
    }
    auto balance = cash::moneyOf(card["balance"]);
    if (balance < *amount)
      return fail(422, fmt::format("Saldo insuficiente en la tarjeta {} ({})", code, formatMoney(balance, "S/")));
    auto after = balance - *amount;
    std::optional<std::int64_t> invoice;
    // Only a numeric `tid` naming one of this company's invoices links the movement to it; other
    // values are kept only as text.
    if (allDigits(tid)) {
      auto row = selectOne(db, "SELECT id FROM invoices WHERE id = ? AND idempresa = ?",
                           static_cast<std::int64_t>(std::stoll(tid)), user.companyId);
      if (!row.is_null()) invoice = row["id"].get<std::int64_t>();
    }
    run(db, "UPDATE gift_cards SET balance = ? WHERE id = ?", after.toString(2), cardId);
    // NULLIF stores the 0 placeholders as NULL; the amount is stored negative: 20.00 taken from
    // 50.00 stores -20.00 with balance_after 30.00.
    run(db,
        "INSERT INTO gift_card_movements(card_id, tid, invoice_id, amount, balance_after, employee_id)"
        " VALUES(?, ?, NULLIF(?, 0), ?, ?, NULLIF(?, 0))",
        cardId, tid, invoice.value_or(0), (-*amount).toString(2), after.toString(2), user.employeeId);
    return ok(Json{{"code", code}, {"balance", after.toString(2)}}, "Tarjeta aplicada");
  });
}

}  // namespace qm::sandbox::sales
