#pragma once
// What is sent to issue a sale (generarComprobante's body), to make a quote, or kept to upload
// later without network; and how the answers are read.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/sales/payment/payment_state.hpp"
#include "client/sales/pos/cart.hpp"
#include "client/sales/sale_math.hpp"
#include "client/shared/currency.hpp"

namespace qm::sales {

// "qm_web_" + epoch milliseconds + "_" + a number 1000–9999; the caller makes it once per sale.
std::string saleIdempotencyKey(std::int64_t epochMillis, int random);

// One IssueItem. `figures` is the line's figures from computeSale.
nlohmann::json issueItem(const PosLine& line, const LineFigures& figures);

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
nlohmann::json quoteForm(const Cart& cart, const SaleFigures& figures, std::string_view customerId,
                         std::string_view notes, std::string_view today);

// What a device without network keeps to upload later: the request with `isOffline`,
// `correlativo` and `fecha` (ISO 8601 UTC).
nlohmann::json offlineRequest(nlohmann::json request, std::string_view correlativo, std::string_view isoTime);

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

}  // namespace qm::sales
