#pragma once
// The "Cobrar venta" dialog without I/O: how a sale is paid (payment lines, gift cards, cash or
// credit with instalments), the SUNAT extras (detraction, retention, perception, advance
// deduction), delivery, the checks before issuing and the issue request's JSON.
//
// What needs the service comes in as plain values: the branch's accounts (getCuentas or the
// local `accounts` table), a gift card's balance (read from checkGiftCard's answer with
// readGiftCardCheck), and the retention and perception rates of the customer and company as the
// service gave them. Amounts typed in the dialog are kept as text, as typed; a text that is not
// a number counts as 0.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/sales/pos/cart.hpp"
#include "client/sales/sale_math.hpp"
#include "client/shared/currency.hpp"
#include "client/shared/money.hpp"

namespace qm::sales {

inline constexpr std::string_view kMethodCash = "Efectivo";
inline constexpr std::string_view kMethodGiftCard = "Tarjeta de Regalo (GiftCard)";
// The method selector, in its order.
std::span<const std::string_view> paymentMethods();

inline constexpr std::string_view kCashCondition = "1";    // "Contado"
inline constexpr std::string_view kCreditCondition = "2";  // "Crédito"
inline constexpr int kMaxInstalments = 60;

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

// A new sale's state; the due date is `today` (UTC, "YYYY-MM-DD") + 30 days.
PaymentState initialPaymentState(std::string_view today);

// "YYYY-MM-DD" moved by days, or by months on the same day clamped to the month's last day
// (31 January + 1 month is the last day of February). Unreadable dates give empty text.
std::string addDays(std::string_view date, int days);
std::string addMonths(std::string_view date, int months);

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
// Accounts have loaded: the first line gets the cash drawer when it has no account and, for a
// cash sale, the total when its amount is empty.
void onAccountsLoaded(PaymentState& state, std::span<const Account> accounts, Decimal total);

// ---- Payment lines ----

Decimal paidAmount(const PaymentState& state);
// "Vuelto": max(0, paid − total); "Saldo a adeudar": max(0, total − paid).
Decimal changeDue(const PaymentState& state, Decimal total);
Decimal amountOwed(const PaymentState& state, Decimal total);

// "Agregar forma de pago": cash on the cash drawer, for what is still unpaid ("" when nothing
// is left) or "0.00" on credit, where the advance becomes the sum of the payments.
void addPaymentLine(PaymentState& state, std::span<const Account> accounts, Decimal total);
// The first line always stays. When one line is left it takes the total (cash) or keeps its
// amount (credit); on credit the advance becomes the sum of the payments.
void removePaymentLine(PaymentState& state, std::size_t index, Decimal total);
// A typed amount. Cash with exactly two lines: the other one takes max(0, total − this).
// Credit: the advance becomes the sum of the payments and the instalments are spread again.
void editPaymentAmount(PaymentState& state, std::size_t index, std::string_view typed, Decimal total);
// Cash takes the cash drawer account; other methods keep theirs.
void setPaymentMethod(PaymentState& state, std::size_t index, std::string_view method,
                      std::span<const Account> accounts);
// The sale total changed: on cash, a single line that is empty or still shows the previous total
// (within 0.01) follows it.
void followTotal(PaymentState& state, Decimal previousTotal, Decimal total);

// ---- Credit ----

// n instalments (1 to 60) of `amount` from `firstDate`: none when the amount is 0.01 or less;
// floor(amount × 100 / n) cents each, the last taking the rest; instalment i falls on the first
// date's day i months later (clamped to the month's end). No instalment is ever 0.00: a count
// too large for the amount is lowered to fit.
std::vector<Instalment> buildSchedule(Decimal amount, int count, std::string_view firstDate);
// total − advance.
Decimal financedBalance(const PaymentState& state, Decimal total);
// "Crédito": every payment "0.00", advance "0.00", as many instalments as before (at least 1)
// for the whole total from the due date. "Contado": one line with the total, advance "0.00", no
// instalments.
void setCondition(PaymentState& state, std::string_view condition, Decimal total);
// A typed advance goes on the first payment line (the others to "0.00") and the balance is
// spread again.
void setAdvance(PaymentState& state, std::string_view typed, Decimal total);
// The balance over the existing instalments' dates (one on the due date when there are none),
// equal cents and the rest on the last; none when the balance is 0.01 or less.
void respreadInstalments(PaymentState& state, Decimal total);
// "Cantidad": a new schedule of n instalments from the due date (n clamped to 1..60).
void setInstalmentCount(PaymentState& state, int count, Decimal total);
// "Fecha de vencimiento": not before today (refused: false); moves the first instalment too.
bool setDueDate(PaymentState& state, std::string_view date, std::string_view today);
// An instalment's date: not before the due date (refused: false); the first one's moves the due
// date too.
bool setInstalmentDate(PaymentState& state, std::size_t index, std::string_view date);
void setInstalmentAmount(PaymentState& state, std::size_t index, std::string_view typed);
// "Cuota 01".
std::string instalmentTitle(std::size_t index);
Decimal instalmentsSum(const PaymentState& state);

// ---- Gift cards ----

// Shown before asking the service when the code field is empty.
inline constexpr std::string_view kGiftCardEmpty = "Ingrese el código de la tarjeta";
inline constexpr std::string_view kGiftCardUnreachable = "No se pudo verificar la tarjeta. Verifique su conexión.";
// The code as it is checked: trimmed, upper case.
std::string giftCardCode(std::string_view typed);
// checkGiftCard's `data`: the balance when `status` is "true", else its `result` or the
// default refusal.
std::expected<Decimal, std::string> readGiftCardCheck(const nlohmann::json& data);
// Applies a checked card's balance to the payments; the answer is the success notice. The card
// is charged only after the document is issued (giftCardCharges).
std::expected<std::string, std::string> applyGiftCard(PaymentState& state, std::string_view code, Decimal balance,
                                                      Decimal total);
struct GiftCardCharge {
  std::string code;
  std::string amount;  // the line's amount as typed
};
// useGiftCard calls due after an issue: every gift card line with a code.
std::vector<GiftCardCharge> giftCardCharges(const PaymentState& state);

// ---- SUNAT extras ----

struct DetractionCode {
  std::string_view code;
  std::string_view label;
  std::string_view rate;  // percent
};
std::span<const DetractionCode> detractionCodes();
// code + " - " + label + " (" + rate + "%)".
std::string detractionOptionLabel(const DetractionCode& code);
// Sets the code and, for a known code, its rate.
void setDetractionCode(PaymentState& state, std::string_view code);
// Detraction and retention exclude each other.
void setDetraction(PaymentState& state, bool on);
void setRetention(PaymentState& state, bool on);

// "Percepción" is offered only to a perception agent: the company's `es_agente_percepcion` is 1.
bool perceptionOffered(const nlohmann::json& esAgentePercepcion);

// total × rate / 100 in the sale currency, 2 decimals.
Decimal detractionAmount(Decimal total, Decimal rate);
// The same in soles: multiplied by the exchange rate for a sale not in PEN, rounded once. A
// foreign sale without an exchange rate above 1 has none.
std::optional<Decimal> detractionAmountPen(Decimal total, Decimal rate, Currency currency,
                                           std::optional<Decimal> exchangeRate);
// "Monto SPOT (12%): S/ 120.00".
std::string detractionSpotText(Decimal total, Decimal rate);
// "⚖️ Detracción por Ley SUNAT: S/ 450.00 (T.C.: 3.750)".
std::string detractionLawText(Decimal amountPen, Decimal exchangeRate);
// total × rate / 100, 2 decimals.
Decimal retentionAmount(Decimal total, Decimal rate);
// "12", "1.5": a rate without trailing zeros.
std::string rateText(Decimal rate);
// The exchange rate typed on the sale screen; empty or unreadable gives none.
std::optional<Decimal> exchangeRateOf(std::string_view typed);

// ---- Checks ----

// The confirm button's checks, in order; `currency` is what the messages show ("S/").
std::expected<void, std::string> checkConfirm(const PaymentState& state, Decimal total, std::string_view currency);

// What the issue routine checks before sending.
struct IssueCheck {
  bool cartEmpty = false;
  std::string docType;  // B, F, N, Q
  bool hasSeries = false;
  std::string seriesType;  // the selected series' type; empty when unknown
  const SaleCustomer* customer = nullptr;
  std::string issueDate;  // "YYYY-MM-DD"
  std::string today;
  std::string lastDate;  // the series' last document date
  Decimal total;
  bool detraction = false;
  Currency currency = Currency::PEN;
  std::optional<Decimal> exchangeRate;
};
struct IssueRefusal {
  enum class Fix {
    None,
    ToFactura,      // switch the document to F
    FacturaSeries,  // select the first series of type F and fetch its number
    BoletaSeries,   // the same for B
  };
  std::string message;  // the dialog's error line
  std::string notice;   // also shown as a notice when not empty
  Fix fix = Fix::None;
};
// The issue routine's checks, in order; the first refusal stops it.
std::expected<void, IssueRefusal> checkIssue(const IssueCheck& check);

// ---- The issue request ----

// "qm_web_" + epoch milliseconds + "_" + a number 1000–9999; the caller makes it once per sale.
std::string saleIdempotencyKey(std::int64_t epochMillis, int random);

// What the catalogue adds to a cart line for the issue items.
struct ItemProduct {
  std::string codsunat;         // codsunat, else codigosunat
  std::string warehouse;        // empty: "1"
  bool unsavedService = false;  // a direct service not saved to the catalogue
};

// One IssueItem. `figures` is the line's figures from computeSale.
nlohmann::json issueItem(const PosLine& line, const LineFigures& figures, const ItemProduct& product);

// `pagos`: each line's method, amount (number), account (the first account's when the line has
// none; 0 when not a number) and reference.
nlohmann::json paymentRecords(const PaymentState& state, std::span<const Account> accounts);

struct IssueInput {
  std::string idempotencyKey;
  nlohmann::json loc;                      // as the session gave it
  nlohmann::json employee;                 // session empleadoId
  const SaleCustomer* customer = nullptr;  // none: the walk-in defaults
  nlohmann::json serieId;
  std::string serie;
  std::string docType;
  std::string notes;
  const Cart* cart = nullptr;
  const SaleFigures* figures = nullptr;  // computeSale of the cart's lines
  std::vector<ItemProduct> products;     // per cart line; missing ones are defaults
  GlobalDiscount::Kind discountKind = GlobalDiscount::Kind::Amount;
  std::string discountTyped;  // "disc_val" as entered
  const PaymentState* payment = nullptr;
  std::vector<Account> accounts;
  nlohmann::json customerRetentionRate;  // null or "" when the service gave none
  nlohmann::json companyRetentionRate;
  nlohmann::json companyPerceptionRate;
  Currency currency = Currency::PEN;
  std::string exchangeRate;  // "T.C." as typed; empty sends "1.00"
  std::string issueDate;
};
// The body of generarComprobante.
nlohmann::json issueRequest(const IssueInput& input);

// createQuote's form fields (a quote is not issued): `customer_id`, `total`, `subtotal` (op.
// gravadas), `tax` (IGV), `notes`, `invoicedate` and `items` as JSON text. Each item's `price`
// is the unit price without IGV when the price carries it; `tax` is the IGV rate for code "10",
// else 0; `subtotal` and `totaltax` split price × quantity into net and IGV, without line
// discounts and without rounding to cents.
nlohmann::json quoteForm(const Cart& cart, const SaleFigures& figures, std::span<const ItemProduct> products,
                         std::string_view customerId, std::string_view notes, std::string_view today);

// What a device without network keeps to upload later: the request with `isOffline`,
// `correlativo` and `fecha` (ISO 8601 UTC).
nlohmann::json offlineRequest(nlohmann::json request, std::string_view correlativo, std::string_view isoTime);

// The confirm button: "Generar " + the document's name.
std::string confirmLabel(std::string_view docType);

// generarComprobante's answer (status below 500).
struct IssueAnswer {
  bool issued = false;  // `code` is the number 200
  std::string message;  // refused: `message` or "Error al generar el comprobante"; issued: `message` or
                        // "¡Venta registrada!"
  nlohmann::json id;    // the document id as given; null when absent
  std::string ticket;   // base64 PDF; empty when absent
};
IssueAnswer readIssueAnswer(const nlohmann::json& answer);
// useGiftCard's `tid`: the answer's id, else "N/A".
std::string giftCardTid(const IssueAnswer& answer);

// A phone the PDF can be sent to without asking: 9 digits or more.
bool hasMobilePhone(std::string_view phone);
// sendInvoiceWhatsAppPDF's answer: `data.status`, `status` or `success` truthy.
bool whatsappSent(const nlohmann::json& answer);

// ---- Delivery address search ----

// The typed text with Jr, Av, Psje, Car and Urb (whole words, with or without a point, any
// case) written out and N°, Nº, N# dropped; blanks collapsed.
std::string expandAddressSearch(std::string_view typed);
// The geocoder queries in order, for a search of 2 characters or more (none otherwise): the
// expanded text in Tarapoto, the same without digits (when 3 characters or more remain), then
// the text in the region.
std::vector<std::string> addressSearchQueries(std::string_view typed);
// A geocoder result as the address: road, else pedestrian way, else suburb, else the first part
// of its display name; then the house number, else the first number typed.
std::string placeAddress(const nlohmann::json& place, std::string_view typed);

// After an issue (or an offline save): one cash line on the first account, cash, no
// instalments, advance "0.00", delivery off; the SUNAT choices stay.
void resetAfterIssue(PaymentState& state, std::span<const Account> accounts);

}  // namespace qm::sales
