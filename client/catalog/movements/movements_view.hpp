#pragma once
// The product movements viewer's own rules: reading the service's answer, the type counts and
// filters, how quantities, stock and dates read, the footer and the export's file name. Pure.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/shared/money.hpp"

namespace qm::catalog {

enum class MovementKind { Sale, Purchase, Return, Other };

struct Movement {
  std::string fecha;  // as the service sends it (ISO 8601)
  std::string tipo;   // as sent: "VENTA", "COMPRA", "DEVOLUCION"
  MovementKind kind = MovementKind::Other;
  std::string tipoDoc;
  std::string comprobante;
  std::string entidad;
  std::string entidadDoc;
  Decimal quantity;  // without sign: the kind gives it
  Decimal price;
  Decimal subtotal;
  Decimal total;
  std::string estado;
  std::string locationName;
};

struct MovementProduct {
  std::string pid;
  std::string name;
  std::string code;
  std::string barcode;
  std::string category;
  std::string unit;      // unit code; "" when none
  std::string currency;  // "PEN", "USD"
  Decimal price;
  Decimal cost;
  Decimal stock;
  std::optional<Decimal> alert;  // none when the product has no alert set
};

struct MovementSummary {
  Decimal currentStock;
  Decimal soldQty;
  Decimal soldAmount;
  Decimal purchasedQty;
  Decimal purchasedAmount;
  std::string lastSaleDate;
  std::string lastPurchaseDate;
  std::optional<Decimal> lastPurchaseCost;
};

struct ProductMovements {
  MovementProduct product;
  MovementSummary summary;
  std::vector<Movement> movements;
};

// The body of a GET /product_movements answer (`product`, `summary`, `movements`); numbers may
// come as text or JSON numbers, missing members read as empty or zero.
ProductMovements readProductMovements(const nlohmann::json& body);

MovementKind movementKindOf(std::string_view tipo);
// "VENTA", "COMPRA", "DEVOLUCIÓN"; another kind as it came.
std::string kindLabel(const Movement& m);

// The document type, else "Venta" for a sale and "Documento" for the others.
std::string documentTypeText(const Movement& m);
// The entity's name, else "Cliente varios" for a sale and "Proveedor" for the others.
std::string entityText(const Movement& m);
// The state, "OK" when the service sent none.
std::string stateText(const Movement& m);

// The type filter buttons: "" all, "VENTA", "COMPRA", "DEVOLUCION".
enum class KindFilter { All, Sales, Purchases, Returns };
// Unknown texts read as All.
KindFilter kindFilterOf(std::string_view text);
std::string kindFilterValue(KindFilter filter);

struct KindCounts {
  std::size_t all = 0;
  std::size_t sales = 0;
  std::size_t purchases = 0;
  std::size_t returns = 0;
};
KindCounts countKinds(const std::vector<Movement>& movements);

// The movements the table shows: of the chosen kind, and holding `text` (case ignored) in the
// document number, entity name, entity document or document type.
std::vector<Movement> shownMovements(const std::vector<Movement>& movements, KindFilter filter, std::string_view text);

// "Mostrando 3 de 7 movimientos", plus " (Filtro: Solo Ventas)" while a type filter is on.
std::string footerText(std::size_t shown, std::size_t all, KindFilter filter);

// A quantity with at most two decimals and no trailing zeros: "12", "1.5", "0.33".
std::string quantityText(Decimal qty);
// Sales take a minus sign, every other kind a plus sign: "-1.5", "+12".
std::string signedQuantity(const Movement& m);
// The quantity as the export writes it: negative for sales.
Decimal signedQuantityValue(const Movement& m);
// The unit shown after quantities: the product's code, "und" when it has none.
std::string unitLabel(const MovementProduct& p);

enum class StockTone { Out, Low, Ok };
struct StockLabel {
  std::string text;
  StockTone tone = StockTone::Ok;
};
// "Agotado (0)" at 0 or below; else the stock and the unit, low while it is at or below the
// product's alert (5 when the product has none).
StockLabel stockLabel(Decimal stock, const MovementProduct& p);

// "Movimientos_" + the name with every character outside A-Z a-z 0-9 _ - as "_" (one per
// character, so "é" is one) + "_" + the date + ".xlsx".
std::string exportFileName(std::string_view productName, std::string_view isoDate);

// "2025-01-15T16:05:00Z" → "15/01/2025 11:05" (times in UTC are shown in Lima); a time without
// zone is shown as it is; a date alone → "15/01/2025"; anything else unchanged.
std::string displayDateTime(std::string_view text);
// Only the day of displayDateTime: "15/01/2025".
std::string displayDate(std::string_view text);

}  // namespace qm::catalog
