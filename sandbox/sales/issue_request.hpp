#pragma once
// The sale screen's issue request (POST /generar_comprobante), read and judged on its own: the
// document type and series, the customer, the lines and their totals, the payment lines, the
// credit terms and their instalments, and the offline number. What needs the store is judged
// when the document is written (issue_effects.hpp).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/shared/money.hpp"

namespace qm::sandbox::sales {

inline constexpr std::string_view kGiftCardMethod = "Tarjeta de Regalo (GiftCard)";

struct IssueItem {
  std::int64_t pid = 0;
  std::string name;
  std::string tipo;  // "P" or "S" as sent; the catalogue decides what moves stock
  std::string code;
  std::string unit;
  std::string codigoSunat;
  std::string affectation;
  Decimal quantity;
  Decimal unitValue;  // without IGV for taxed lines
  Decimal taxRate;
  Decimal tax;
  Decimal discount;
  Decimal amount;  // what the customer pays for the line
  std::int64_t warehouse = 0;
};

struct PaymentLine {
  std::string method;
  Decimal amount;
  std::int64_t account = 0;
  std::string reference;
  std::string giftCode;
};

struct Instalment {
  std::string date;
  Decimal amount;
};

struct IssueRequest {
  std::string key;
  std::string digest;  // SHA-256 of the request without its key
  std::string body;
  char type = 'B';
  std::optional<std::int64_t> seriesId;
  std::string series;
  std::optional<std::int64_t> customerId;
  std::string numdoc;
  std::string name;
  std::string address;
  std::string docType;
  bool credit = false;
  Decimal total;
  Decimal discount;
  Decimal gravadas, exoneradas, inafectas, exportacion, igv;
  Decimal paid;  // all payment lines
  std::string currency = "PEN";
  std::string rate = "1.00";
  std::string notes;
  std::string dueDate;
  std::string date;  // as sent (invoicedate)
  bool offline = false;
  std::int64_t offlineNumber = 0;
  std::string offlineTime;  // ISO 8601 UTC
  std::vector<IssueItem> items;
  std::vector<PaymentLine> payments;
  std::vector<Instalment> instalments;
};

// The request as sent, judged on its own; the key and digest leave out how the sale travelled.
std::expected<IssueRequest, std::string> readIssueRequest(const nlohmann::json& body);

// The generic customer: no document, or a name SUNAT treats as anonymous.
bool anonymousCustomer(std::string_view numdoc, std::string_view name);

}  // namespace qm::sandbox::sales
