#pragma once
// What "/ventas" keeps per window between requests (the cart, document type, series and
// number, customer, discount), how it is read and kept, and the answer every cart action
// gives: the side panel (cart, customer, totals) rendered again.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/core/engine.hpp"
#include "client/core/session/session.hpp"
#include "client/sales/payment/payment_state.hpp"
#include "client/sales/pos/cart.hpp"

namespace qm::sales {

inline constexpr const char* kPosRoute = "/ventas";
inline constexpr const char* kPosSide = "sales/pos/pos_side";
inline constexpr const char* kPosForm = "sales/pos/pos_form";
inline constexpr const char* kPosPicker = "ventas";  // the customer picker's name
// Cards and the search box listen to it: the cart changed (badges), or a product was added
// (the scanned text is cleared).
inline constexpr const char* kCartChanged = "qm:pos-cart-changed";
inline constexpr const char* kAdded = "qm:pos-added";
// One product's quantity in the cart changed: {card: its card's id, qty: "" when gone}.
inline constexpr const char* kCardChanged = "qm:pos-card";

struct PosState {
  Cart cart;
  std::string docType = "B";
  SaleCustomer customer;
  bool customerLoaded = false;
  std::string discountKind = "amount";              // "amount" or "percent"
  std::string discountValue;                        // as typed
  nlohmann::json series = nlohmann::json::array();  // every B/F/N series of the branch
  std::string serieId;
  std::string correlativo = "00000001";
  std::string lastDate;
  std::string loc;                                  // the branch the series were read for
  bool offline = false;                             // read from the local store
  bool seriesUnknown = false;                       // the series could not be read: they count as present
  std::string currency;                             // PEN, USD, EUR; empty until the screen first opens
  nlohmann::json rates = nlohmann::json::object();  // {"USD": "3.75"}: soles per unit
  std::string rateText = "1.00";                    // "T.C." as shown or typed
  std::string issueDate;                            // empty: today
  std::string notes;
  nlohmann::json seenFills = nlohmann::json::array();  // hand-overs already applied
  // The payment dialog's state lives with the sale: closing and reopening keeps it.
  PaymentState payment;
  bool paymentReady = false;  // accounts read and the first line given the cash drawer
  Decimal paymentTotal;       // the total the payment lines last followed
  std::vector<Account> accounts;
  // Made once per sale and kept with the unchanged request until a definite answer, so a
  // retry after a time-out or a 5xx is the same sale for the service.
  std::string issueKey;
  std::string paymentError;  // the dialog's error line
};

PosState loadState(const Ctx& ctx);
void saveState(Ctx& ctx, const PosState& st);

bool isSaleType(std::string_view type);
std::vector<nlohmann::json> seriesOf(const PosState& st, std::string_view type);
// The selected series and its next number; the first series of the type when the selection
// is not one of them (and the first type that has series when this one has none).
void pickSeries(Ctx& ctx, PosState& st);
// The branch's series and the walk-in customer, read once per window and branch.
void prepare(Ctx& ctx, PosState& st, const session::SessionContext& s);

// The "type" of the address the screen was opened with ("/ventas?type=Q"). "Q" makes the sale a
// quote, and the address decides that for as long as the page shows: any other address ends a
// quote (the sale goes back to boleta, or factura for a RUC holder). B, F and N are applied only
// on `entry`, so the cashier's own choice of document survives the page's later requests.
void applyPageType(Ctx& ctx, PosState& st, std::string_view type, bool entry);
// That "type": the request's own on a page load, the page's (HX-Current-URL) on an htmx request
// from "/ventas"; nothing when the page is not known.
std::optional<std::string> pageType(const Ctx& ctx);

std::string currencyOf(const session::SessionContext& s);
// The sale's currency (the session's until one is chosen) and its rates map.
Currency saleCurrency(const PosState& st, const session::SessionContext& s);
ExchangeRates ratesOf(const PosState& st);
// Reads today's USD and EUR rates into the map (online only) and puts the sale currency's
// rate into "T.C."; false when that rate could not be obtained.
bool refreshRates(Ctx& ctx, PosState& st, const session::SessionContext& s);
// "form" or "pos", as the client settings keep it.
std::string salesMode(const Ctx& ctx);
inline constexpr const char* kSalesModeKey = "qm_sales_mode";
// Today in Lima, "YYYY-MM-DD".
std::string todayText();
GlobalDiscount globalDiscount(const PosState& st);
// The document type's name as the seller reads it: "Boleta de venta electrónica", "Factura
// electrónica", "Nota de venta", "Proforma".
std::string docTypeLabel(std::string_view type);
// The side panel's model: types, series and number, customer, lines, totals.
nlohmann::json sideModel(Ctx& ctx, const PosState& st, const session::SessionContext& s);

using CartEdit = std::function<std::expected<void, std::string>(PosState&)>;
// What the cards must hear: quantities changed (their badges), or a product was added (the
// scanned text goes too). Prices, discounts, type and customer leave the cards as they are.
enum class CardsEffect { None, Quantities, Added };
// What an edit can change: the whole panel, one line (and the totals), or the totals alone. A
// long cart answers only what changed, so a press costs the same with 3 lines or 300.
struct EditScope {
  enum class Kind { Whole, Line, Totals } kind = Kind::Whole;
  std::string pid;  // Kind::Line
  static EditScope line(std::string pid) { return {Kind::Line, std::move(pid)}; }
  static EditScope totals() { return {Kind::Totals, {}}; }
};
// A cart action: apply it, keep the state, answer the side panel (or the part of it the edit
// changed); a refusal is a notice.
http::Response sideAnswer(Ctx& ctx, const CartEdit& edit, CardsEffect effect = CardsEffect::None,
                          const EditScope& scope = {});
// A POST endpoint under the screen's guard.
void cartEndpoint(Engine& engine, const std::string& path, std::function<http::Response(Ctx&)> handler);

}  // namespace qm::sales
