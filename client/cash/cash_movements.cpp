/*
 * Reads a loosely shaped cash movement object into display labels and a moment on the local clock.
 * Classification lower-cases several text members, joins them and searches keyword patterns.
 * originLabel and detailLabel build on isCreditNote and kindOf, and they test for a credit note
 * first. readStamp parses date-time text by fixed character positions. movementTime chooses which
 * member to read depending on whether the movement settles a document, and it falls back to the
 * bare date when the chosen text carries no time.
 */
#include "client/cash/cash_movements.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <regex>
#include <utility>
#include <vector>

#include "client/shared/json_fields.hpp"
#include "client/shared/money.hpp"
#include "client/shared/text.hpp"

namespace qm::cash {

namespace {

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// The texts of some members, joined by blanks and lower-cased.
std::string joinedLower(const Json& m, std::initializer_list<std::string_view> keys) {
  // A blank is added only once some text is in `out`, so leading empty members add nothing. Later
  // empty members still add a blank, which keyword search ignores.
  std::string out;
  for (auto key : keys) {
    if (!out.empty()) out.push_back(' ');
    out += textOf(m, key);
  }
  return lowerText(out);
}

int twoDigits(std::string_view text, size_t at) {
  // Returns -1 when fewer than two characters remain or either is not a digit, so callers need no
  // separate bounds check.
  if (at + 2 > text.size()) return -1;
  char a = text[at], b = text[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
  return (a - '0') * 10 + (b - '0');
}

}  // namespace

// --- Labels ----------------------------------------------------------------------------------------

MovementKind kindOf(const Json& m) {
  // The patterns are compiled once. ".?" allows one separator character or none between words, so
  // "cuenta_por_cobrar" and "cuentaporcobrar" both match. Receivable is tested before payable, so
  // text matching both counts as Receivable.
  static const std::regex receivable("cuenta.?por.?cobrar|accounts?_receivable|customer.?payment|cobro");
  static const std::regex payable("cuenta.?por.?pagar|accounts?_payable|supplier.?payment|pago.?proveedor|purchase");
  auto text = joinedLower(m, {"origin", "origin_type", "type", "category", "reference", "detail", "detalle"});
  if (std::regex_search(text, receivable)) return MovementKind::Receivable;
  if (std::regex_search(text, payable)) return MovementKind::Payable;
  // A bare "payment" is settled by the amounts, and a tie counts as Receivable. For example,
  // credit 10 and debit 10 give Receivable, while credit 1 and debit 10 give Payable.
  if (contains(text, "payment"))
    return decimalOrZero(m, "credit") >= decimalOrZero(m, "debit") ? MovementKind::Receivable : MovementKind::Payable;
  return MovementKind::Other;
}

bool isCreditNote(const Json& m) {
  // Unlike kindOf, this also searches `cat` and `note`. "\\bpor nc\\b" needs "por nc" as whole
  // words, as in a note "por NC de la venta" after lower-casing.
  static const std::regex creditNote("nota.?de.?cr(e|é)dito|credit.?note|\\bpor nc\\b");
  auto text =
      joinedLower(m, {"origin", "origin_type", "type", "category", "cat", "reference", "detail", "detalle", "note"});
  return std::regex_search(text, creditNote);
}

bool isIncome(const Json& m) {
  // The type is trimmed and lower-cased. Any other type, or none, is decided by a positive credit,
  // and a missing credit counts as zero.
  auto type = lowerText(trimmed(textOf(m, "type")));
  if (type == "income") return true;
  if (type == "expense") return false;
  return decimalOrZero(m, "credit") > Decimal{};
}

std::string documentNumber(const Json& m) {
  return firstText(m, {"reference", "comprobante", "document_number", "numero", "invoice_number"});
}

std::string customerOf(const Json& m) {
  return firstText(m, {"cliente", "customer", "client", "client_name", "customer_name"});
}

std::string supplierOf(const Json& m) {
  return firstText(m, {"proveedor", "supplier", "supplier_name"});
}

std::string originLabel(const Json& m) {
  if (isCreditNote(m)) {
    // A credit note counts as the income side when its type is "income" or its credit is positive.
    // Otherwise it reads as an outgoing note.
    bool income = lowerText(textOf(m, "type")) == "income" || decimalOrZero(m, "credit") > Decimal{};
    return income ? "Reintegro por Anulación de NC" : "Egreso por Nota de Crédito";
  }
  // The credit note test comes first, so a credit note whose text also matches a collection
  // keyword keeps its credit note label.
  switch (kindOf(m)) {
    case MovementKind::Receivable:
      return "Cobro de cuenta por cobrar";
    case MovementKind::Payable:
      return "Pago de cuenta por pagar";
    case MovementKind::Other:
      break;
  }
  auto origin = firstText(m, {"origin", "origin_label", "type_label"});
  return origin.empty() ? "Movimiento de caja" : origin;
}

std::string detailLabel(const Json& m) {
  auto note = textOf(m, "note");
  // For a credit note, a non-blank note is shown exactly as written, before any document or party
  // is considered.
  if (isCreditNote(m) && !trimmed(note).empty()) return note;
  auto kind = kindOf(m);
  auto doc = documentNumber(m);
  if (kind != MovementKind::Other) {
    // A payment shows its supplier and a collection shows its customer, so a `customer` member on
    // a payable row is ignored.
    auto party = kind == MovementKind::Payable ? supplierOf(m) : customerOf(m);
    if (!doc.empty() || !party.empty()) {
      // The result is "Comprobante <doc> · <party>", and either part alone stands without the
      // separator.
      std::string out = doc.empty() ? std::string() : "Comprobante " + doc;
      if (!party.empty()) out += (out.empty() ? "" : " · ") + party;
      return out;
    }
  }
  auto detail = firstText(m, {"detail", "detalle", "description", "concept"});
  if (!detail.empty()) return detail;
  // The last resorts are the document number, then "—".
  return doc.empty() ? "—" : doc;
}

std::string categoryLabel(std::string_view text) {
  // Matching needs the whole trimmed, lower-cased text to equal one of the names. A partial word
  // such as "ventas" does not match. The first entry that matches wins.
  static const std::vector<std::pair<std::vector<std::string_view>, std::string_view>> kLabels{
      {{"sale", "venta"}, "Venta"},
      {{"income", "ingreso"}, "Ingreso"},
      {{"payment", "collection", "cobro"}, "Cobro"},
      {{"purchase", "compra"}, "Compra"},
      {{"expense", "egreso"}, "Egreso"},
      {{"refund", "devolucion"}, "Devolución"},
      {{"transfer", "transferencia"}, "Transferencia"},
      {{"cash"}, "Caja"},
      {{"adjustment", "ajuste"}, "Ajuste"},
      {{"credit note", "credit_note", "nota de credito", "nota de crédito"}, "Nota de Crédito"},
  };
  auto key = lowerText(trimmed(text));
  if (key.empty()) return "—";
  for (const auto& [names, label] : kLabels)
    if (std::find(names.begin(), names.end(), key) != names.end()) return std::string(label);
  // Unknown text comes back trimmed with its case kept, such as "Servicios".
  return trimmed(text);
}

// --- Moments ---------------------------------------------------------------------------------------

std::int64_t Stamp::seconds() const {
  // There is no zone, so results compare only between stamps of the same clock. For example,
  // 1970-01-02 12:00:00 is 1·86400 + 12·3600 = 129600.
  return daysSinceEpoch(at.date) * 86400 + at.hour * 3600 + at.minute * 60 + at.second;
}

std::optional<Stamp> readStamp(std::string_view raw) {
  auto text = trimmed(raw);
  auto date = leadingDate(text);
  if (!date) return std::nullopt;
  Stamp s{{*date}};
  // A text of exactly ten characters is a bare date, placed at noon with `exact` left false.
  if (text.size() == 10) {
    s.at.hour = 12;
    return s;
  }
  // The time must start at the eleventh character after a blank or "T". The hour is at positions
  // 11–12, a colon at 13 and the minutes at 14–15.
  if (text[10] != ' ' && text[10] != 'T') return std::nullopt;
  int hour = twoDigits(text, 11), minute = twoDigits(text, 14);
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || text.size() < 16 || text[13] != ':') return std::nullopt;
  int second = 0;
  // Seconds are optional. Unreadable seconds become 0, and they are capped at 59. Anything after
  // them, such as ".123Z", is ignored.
  if (text.size() >= 19 && text[16] == ':') second = std::max(0, twoDigits(text, 17));
  s.at.hour = hour;
  s.at.minute = minute;
  s.at.second = std::min(second, 59);
  s.exact = true;
  return s;
}

std::string dateText(const Stamp& s) {
  return dayMonthYear(s.at.date);
}

std::string timeText(const Stamp& s) {
  return fmt::format("{:02}:{:02}", s.at.hour, s.at.minute);
}

MovementTime movementTime(const Json& m) {
  auto origin = originLabel(m);
  bool creditNote = isCreditNote(m);
  // A movement counts as a settlement when it is a receivable or payable origin, carries the
  // is_cobro_cc flag or is a credit note. For these, the collection date is preferred over the
  // invoice date.
  bool settlement = origin == "Cobro de cuenta por cobrar" || flagOf(m, "is_cobro_cc") ||
                    origin == "Pago de cuenta por pagar" || creditNote;
  auto chosen = settlement ? firstText(m, {"datetime", "fecha_cobro", "date"})
                           : firstText(m, {"datetime", "invoicedate", "date"});
  MovementTime out;
  // Only a stamp with a time is taken as it stands. Otherwise the first ten characters of `date`,
  // or of the chosen text when `date` is empty, give a date-only stamp. For example, invoicedate
  // "2025-05-19" with date "2025-05-18" yields 18/05/2025.
  if (auto stamp = readStamp(chosen); stamp && stamp->exact) {
    out.stamp = stamp;
  } else {
    auto date = textOf(m, "date");
    auto day = trimmed(date.empty() ? chosen : date).substr(0, 10);
    out.stamp = readStamp(day);
  }
  // Only settlements get a document label, read from the date part of original_invoicedate. Credit
  // notes say "Doc. afectado" and collections or payments say "Emisión doc".
  if (settlement)
    if (auto original = readStamp(textOf(m, "original_invoicedate").substr(0, 10)))
      out.docLabel = (creditNote ? "Doc. afectado: " : "Emisión doc: ") + dateText(*original);
  return out;
}

}  // namespace qm::cash
