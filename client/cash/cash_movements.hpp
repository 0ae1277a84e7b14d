#pragma once
// How a cash movement reads: its kind, origin and detail labels, its party, and the moment it
// stands at. Dates and times are the branch's local clock as the service writes them
// ("YYYY-MM-DD HH:MM:SS").
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "client/shared/dates.hpp"

namespace qm::cash {

using Json = nlohmann::json;

// --- Labels ----------------------------------------------------------------------------------------

enum class MovementKind { Other, Receivable, Payable };
MovementKind kindOf(const Json& movement);
bool isCreditNote(const Json& movement);
// type "income" in any case; else "expense" is not; else credit > 0.
bool isIncome(const Json& movement);
// "Reintegro por Anulación de NC", "Egreso por Nota de Crédito", "Cobro de cuenta por cobrar",
// "Pago de cuenta por pagar", else origin, origin_label, type_label or "Movimiento de caja".
std::string originLabel(const Json& movement);
std::string detailLabel(const Json& movement);
// "venta" → "Venta", "expense" → "Egreso"...; otherwise the text itself, or "—".
std::string categoryLabel(std::string_view text);
std::string documentNumber(const Json& movement);
std::string customerOf(const Json& movement);
std::string supplierOf(const Json& movement);

// --- Moments ---------------------------------------------------------------------------------------

// A moment on the local clock.
struct Stamp {
  DateTime at;
  bool exact = false;  // it had a time; a bare date stands at its noon
  // Since 1970-01-01 00:00:00 of the same clock.
  std::int64_t seconds() const;
};
// "YYYY-MM-DD" (noon, not exact), "YYYY-MM-DD HH:MM[:SS][.fff]" or with "T" (exact; a zone
// suffix is ignored). Nothing for the zero date 0000-00-00 or anything unreadable.
std::optional<Stamp> readStamp(std::string_view text);
std::string dateText(const Stamp& s);  // "20/05/2025"
std::string timeText(const Stamp& s);  // "14:05"

struct MovementTime {
  std::optional<Stamp> stamp;
  std::string docLabel;  // "Emisión doc: 12/05/2025" or "Doc. afectado: ..." when shown
};
// Collections, payments and credit notes: datetime, else fecha_cobro, else date; other
// movements: datetime, else invoicedate, else date.
MovementTime movementTime(const Json& movement);

}  // namespace qm::cash
