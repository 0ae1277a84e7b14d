/*
 * Applies a gift card, once its balance has been checked, to the payment lines and, on credit, to
 * the instalment schedule. giftCardCode normalises the code and readGiftCardCheck turns the
 * service answer into a balance or a refusal. applyGiftCard appends the card line, and
 * giftCardCharges later lists what to charge to each card.
 */
#include "client/sales/payment/gift_cards.hpp"

#include <algorithm>

#include "client/sales/payment/instalments.hpp"
#include "client/sales/payment/payment_lines.hpp"
#include "client/shared/json_fields.hpp"
#include "client/shared/text.hpp"

namespace qm::sales {

using nlohmann::json;

namespace {

// A balance at or below this counts as empty.
constexpr Decimal kGiftDust = Decimal::fromRaw(1'000);  // 0.001

std::string firstInstalmentDate(const PaymentState& state) {
  if (!state.instalments.empty() && !state.instalments.front().fecha.empty()) return state.instalments.front().fecha;
  return state.dueDate;
}

}  // namespace

std::string giftCardCode(std::string_view typed) {
  auto code = trimmed(typed);
  std::transform(code.begin(), code.end(), code.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  return code;
}

std::expected<Decimal, std::string> readGiftCardCheck(const json& data) {
  // The status must read "true"; anything else, including a null answer, is a refusal.
  if (textOf(data, "status") != "true") {
    auto result = textOf(data, "result");
    return std::unexpected(result.empty() ? "La tarjeta no es válida, no existe o ya venció" : result);
  }
  const json* inner = data.is_object() && data.contains("data") ? &data["data"] : nullptr;
  return amountOf(inner ? textOf(*inner, "balance") : std::string());
}

std::expected<std::string, std::string> applyGiftCard(PaymentState& state, std::string_view code, Decimal balance,
                                                      Decimal total) {
  auto card = giftCardCode(code);
  if (card.empty()) return std::unexpected(std::string(kGiftCardEmpty));
  if (balance <= kGiftDust) return std::unexpected("La tarjeta " + card + " no tiene saldo disponible (S/ 0.00)");
  auto paid = paidAmount(state);
  auto amount = std::min(balance, total);
  // When the payments already cover the total within a cent, the card takes its amount from the
  // first line, which must be cash. For example, cash 50, total 50 and balance 20 leave cash at
  // 30.00 and a card line of 20.00.
  if (paid + kCent > total) {
    auto& first = state.lines.front();
    if (first.metodo != kMethodCash)
      return std::unexpected("El total ya está cubierto por otros medios. Ajuste los montos manualmente.");
    first.monto = std::max(amountOf(first.monto) - amount, Decimal()).toString(2);
  } else {
    // Otherwise the card covers only what is unpaid: 30 paid of 50 with a balance of 100 gives 20.
    amount = std::min(balance, total - paid);
  }
  amount = r2(amount);
  state.lines.push_back({std::string(kMethodGiftCard), amount.toString(2), "0", "", card});
  // On credit the card counts as an advance. If the rest is a cent or less, the schedule is
  // cleared; with one instalment or none, it becomes one instalment of the rest at the first date;
  // with several, the rest is respread over the existing count.
  if (state.credit()) {
    advanceFromPayments(state);
    auto rest = financedBalance(state, total);
    if (rest <= kCent) {
      state.instalments.clear();
    } else if (state.instalments.size() <= 1) {
      state.instalments = {{firstInstalmentDate(state), rest.toString(2)}};
    } else {
      respreadInstalments(state, total);
    }
  }
  return "S/ " + amount.toString(2) + " aplicados con éxito";
}

std::vector<GiftCardCharge> giftCardCharges(const PaymentState& state) {
  std::vector<GiftCardCharge> out;
  for (const auto& l : state.lines)
    if (l.metodo == kMethodGiftCard && !l.ref.empty()) out.push_back({l.ref, l.monto});
  return out;
}

}  // namespace qm::sales
