/*
 * Converts the payment dialog's state to and from stored JSON, builds a new sale's state and
 * clears it after an issue, and sorts the branch's accounts into a cash drawer and destination
 * accounts. toJson and paymentStateFromJson are meant to round-trip. Reading falls back field by
 * field to PaymentState's defaults. The same holder test serves cashDrawerAccount and
 * destinationAccounts.
 */
#include "client/sales/payment/payment_state.hpp"

#include <algorithm>
#include <array>

#include "client/sales/payment/instalments.hpp"
#include "client/shared/json_fields.hpp"
#include "client/shared/text.hpp"

namespace qm::sales {

using nlohmann::json;

namespace {

// Six entries in selector order; the cash and gift-card labels reuse the header constants so
// comparisons elsewhere match.
constexpr std::array<std::string_view, 6> kMethods{
    kMethodCash, "Pase de Tarjeta (POS)", "yape", "plin", "Transferencia Bancaria", kMethodGiftCard,
};

// A stored flag; anything but true is false.
bool flagAt(const json& obj, std::string_view key) {
  auto it = obj.find(key);
  // A missing key, a non-boolean such as the string "true" or the number 1, and false all read as
  // false.
  return it != obj.end() && it->is_boolean() && it->get<bool>();
}

bool isCashDrawer(const Account& a) {
  // Matches on the folded holder, so "CAJA CHICA" counts too, as the test expects; the bank is not
  // looked at.
  return foldForSearch(a.holder).find("caja chica") != std::string::npos;
}

}  // namespace

std::span<const std::string_view> paymentMethods() {
  return kMethods;
}

Account accountFromJson(const json& row) {
  return {trimmed(textOf(row, "id")), textOf(row, "holder"), textOf(row, "bank")};
}

// ---- state storage ----

json toJson(const PaymentState& s) {
  json lines = json::array();
  for (const auto& l : s.lines)
    lines.push_back({{"metodo", l.metodo},
                     {"monto", l.monto},
                     {"cuentaId", l.cuentaId},
                     {"referencia", l.referencia},
                     {"ref", l.ref}});
  return {{"lines", lines},
          {"condition", s.condition},
          {"dueDate", s.dueDate},
          {"advance", s.advance},
          {"instalments", toJson(s.instalments)},
          {"retention", s.retention},
          {"retentionRate", s.retentionRate},
          {"perception", s.perception},
          {"detraction", s.detraction},
          {"detractionCode", s.detractionCode},
          {"detractionRate", s.detractionRate},
          {"advanceDeduction", s.advanceDeduction},
          {"advanceType", s.advanceType},
          {"advanceNumber", s.advanceNumber},
          {"delivery", s.delivery},
          {"deliveryAddress", s.deliveryAddress},
          {"deliveryReference", s.deliveryReference},
          {"latitude", coordinateJson(s.latitude)},
          {"longitude", coordinateJson(s.longitude)}};
}

PaymentState paymentStateFromJson(const json& stored) {
  PaymentState s;
  // Any non-object, such as a bare string, yields a default-constructed state, whose due date is
  // empty.
  if (!stored.is_object()) return s;
  auto text = [&](std::string_view key, std::string& out) {
    if (auto it = stored.find(key); it != stored.end() && it->is_string()) out = it->get<std::string>();
  };
  // Lines are replaced only by a non-empty array; a missing or empty one keeps the single default
  // cash line, so lines stay non-empty.
  if (auto it = stored.find("lines"); it != stored.end() && it->is_array() && !it->empty()) {
    s.lines.clear();
    for (const auto& l : *it) {
      PaymentLine p;
      // An empty method or account id keeps the defaults "Efectivo" and "0" instead of storing
      // blanks.
      if (auto m = textOf(l, "metodo"); !m.empty()) p.metodo = m;
      p.monto = textOf(l, "monto");
      if (auto c = textOf(l, "cuentaId"); !c.empty()) p.cuentaId = c;
      p.referencia = textOf(l, "referencia");
      p.ref = textOf(l, "ref");
      s.lines.push_back(std::move(p));
    }
  }
  text("condition", s.condition);
  // Any value other than "2", a missing one included, becomes cash, so credit() holds only for an
  // exact "2".
  if (s.condition != kCreditCondition) s.condition = std::string(kCashCondition);
  text("dueDate", s.dueDate);
  text("advance", s.advance);
  if (auto it = stored.find("instalments"); it != stored.end() && it->is_array())
    for (const auto& c : *it) s.instalments.push_back({textOf(c, "fecha"), textOf(c, "monto")});
  s.retention = flagAt(stored, "retention");
  text("retentionRate", s.retentionRate);
  s.perception = flagAt(stored, "perception");
  s.detraction = flagAt(stored, "detraction");
  text("detractionCode", s.detractionCode);
  text("detractionRate", s.detractionRate);
  s.advanceDeduction = flagAt(stored, "advanceDeduction");
  text("advanceType", s.advanceType);
  text("advanceNumber", s.advanceNumber);
  s.delivery = flagAt(stored, "delivery");
  text("deliveryAddress", s.deliveryAddress);
  text("deliveryReference", s.deliveryReference);
  auto coord = [&](std::string_view key) -> std::optional<Decimal> {
    auto t = textOf(stored, key);
    // Empty text gives no coordinate; otherwise parse's own optional is returned, so text that is
    // not a number also gives none.
    return t.empty() ? std::nullopt : Decimal::parse(t);
  };
  s.latitude = coord("latitude");
  s.longitude = coord("longitude");
  return s;
}

json toJson(std::span<const Instalment> instalments) {
  json out = json::array();
  for (const auto& c : instalments) out.push_back({{"fecha", c.fecha}, {"monto", c.monto}});
  return out;
}

json coordinateJson(const std::optional<Decimal>& coordinate) {
  return coordinate ? json(coordinate->toString(6)) : json(nullptr);
}

PaymentState initialPaymentState(std::string_view today) {
  PaymentState s;
  // Example: today "2026-12-15" gives "2027-01-14", crossing the year end, as the test checks.
  s.dueDate = addDays(today, 30);
  return s;
}

void resetAfterIssue(PaymentState& state, std::span<const Account> accounts) {
  PaymentLine cash;
  // Picks the first account, not the cash drawer; with no accounts cuentaId stays "0".
  if (!accounts.empty()) cash.cuentaId = accounts.front().id;
  state.lines = {cash};
  state.condition = std::string(kCashCondition);
  state.instalments.clear();
  // Written as "0.00", unlike the "0" a new state starts with.
  state.advance = "0.00";
  state.delivery = false;
  state.deliveryAddress.clear();
  state.deliveryReference.clear();
  state.latitude.reset();
  // The due date and the retention, perception, detraction and advance-deduction fields are left
  // as they were.
  state.longitude.reset();
}

Decimal amountOf(std::string_view typed) {
  auto t = trimmed(typed);
  // Blank or whitespace-only input gives a zero Decimal; unparseable text also gives zero through
  // value_or.
  if (t.empty()) return {};
  return Decimal::parse(t).value_or(Decimal());
}

// ---- accounts ----

std::optional<Account> cashDrawerAccount(std::span<const Account> accounts) {
  if (accounts.empty()) return std::nullopt;
  auto it = std::find_if(accounts.begin(), accounts.end(), isCashDrawer);
  // Falls back to the first account when no holder matches, so a non-empty list always yields an
  // account.
  return it != accounts.end() ? *it : accounts.front();
}

std::vector<Account> destinationAccounts(std::span<const Account> accounts) {
  std::vector<Account> out;
  for (const auto& a : accounts)
    if (!isCashDrawer(a)) out.push_back(a);
  return out;
}

std::string accountLabel(const Account& account) {
  return account.holder + " · " + account.bank;
}

}  // namespace qm::sales
