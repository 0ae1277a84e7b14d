#pragma once
// The "Cobrar venta" dialog's state without I/O: how a sale is paid (payment lines, cash or
// credit with instalments), the SUNAT extras and delivery, and the branch's accounts it pays
// into. The rules that change it live by topic: payment_lines, instalments, gift_cards,
// sunat_extras, issue_checks and issue_request.
//
// What needs the service comes in as plain values (the branch's accounts from getCuentas or the
// local `accounts` table). Amounts typed in the dialog are kept as text, as typed; a text that is
// not a number counts as 0.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/shared/money.hpp"

namespace qm::sales {

inline constexpr std::string_view kMethodCash = "Efectivo";
inline constexpr std::string_view kMethodGiftCard = "Tarjeta de Regalo (GiftCard)";
// The method selector, in its order.
std::span<const std::string_view> paymentMethods();

inline constexpr std::string_view kCashCondition = "1";    // "Contado"
inline constexpr std::string_view kCreditCondition = "2";  // "Crédito"

// Amounts within a cent of each other count as equal.
inline constexpr Decimal kCent = Decimal::fromRaw(10'000);  // 0.01

struct PaymentLine {
  std::string metodo{kMethodCash};
  std::string monto;           // as typed
  std::string cuentaId = "0";  // "0": none
  std::string referencia;
  std::string ref;  // the gift card's code, on lines that applied one
};

struct Instalment {
  std::string fecha;  // "YYYY-MM-DD"
  std::string monto;  // 2 decimals
};

struct Account {
  std::string id;
  std::string holder;
  std::string bank;
};
// One account record of getCuentas or of the local `accounts` table (`id`, `holder`, `bank`).
Account accountFromJson(const nlohmann::json& row);

// The dialog's state. It lives with the sale and is reset only after an issue.
struct PaymentState {
  std::vector<PaymentLine> lines{PaymentLine{}};  // never empty
  std::string condition{kCashCondition};
  std::string dueDate;        // "YYYY-MM-DD"
  std::string advance = "0";  // "Anticipo / Adelanto"
  std::vector<Instalment> instalments;

  bool retention = false;
  std::string retentionRate = "3";
  bool perception = false;
  bool detraction = false;
  std::string detractionCode = "022";
  std::string detractionRate = "12";
  bool advanceDeduction = false;   // "Descontar Anticipo anterior"
  std::string advanceType = "04";  // "04" factura, "05" boleta
  std::string advanceNumber;       // "F001-00000001"

  bool delivery = false;  // "Necesita Despacho"
  std::string deliveryAddress;
  std::string deliveryReference;
  std::optional<Decimal> latitude;
  std::optional<Decimal> longitude;

  bool credit() const { return condition == kCreditCondition; }
};

nlohmann::json toJson(const PaymentState& state);
// Unreadable parts keep their initial values (with an empty due date).
PaymentState paymentStateFromJson(const nlohmann::json& stored);
// `[{fecha, monto}]`: how instalments are kept and how the service takes its `cuotas`.
nlohmann::json toJson(std::span<const Instalment> instalments);
// A delivery coordinate as it is kept and sent: text with 6 decimals, null when there is none.
nlohmann::json coordinateJson(const std::optional<Decimal>& coordinate);

// A new sale's state; the due date is `today` (UTC, "YYYY-MM-DD") + 30 days.
PaymentState initialPaymentState(std::string_view today);

// After an issue (or an offline save): one cash line on the first account, cash, no
// instalments, advance "0.00", delivery off; the SUNAT choices stay.
void resetAfterIssue(PaymentState& state, std::span<const Account> accounts);

// A typed amount; empty or not a number gives 0.
Decimal amountOf(std::string_view typed);

// ---- Accounts ----

// The first account whose holder contains "caja chica" (any case), else the first; none when
// there are no accounts.
std::optional<Account> cashDrawerAccount(std::span<const Account> accounts);
// "Cuenta de destino / Caja" for methods other than cash: the accounts that are not a cash drawer.
std::vector<Account> destinationAccounts(std::span<const Account> accounts);
// holder + " · " + bank.
std::string accountLabel(const Account& account);

}  // namespace qm::sales
