#pragma once
// What "/ventas" keeps per window between requests (the cart, document type, series and
// number, customer, discount), how it is read and kept, and the answer every cart action
// gives: the side panel (cart, customer, totals) rendered again.
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/core/engine.hpp"
#include "client/core/session/session.hpp"
#include "client/sales/pos/cart.hpp"

namespace qm::sales {

inline constexpr const char* kPosRoute = "/ventas";
inline constexpr const char* kPosSide = "sales/pos/pos_side";
inline constexpr const char* kPosPicker = "ventas";  // the customer picker's name
// Cards and the search box listen to it: the cart changed (badges), or a product was added
// (the scanned text is cleared).
inline constexpr const char* kCartChanged = "qm:pos-cart-changed";
inline constexpr const char* kAdded = "qm:pos-added";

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
  std::string loc;  // the branch the series were read for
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

std::string currencyOf(const session::SessionContext& s);
GlobalDiscount globalDiscount(const PosState& st);
// The side panel's model: types, series and number, customer, lines, totals.
nlohmann::json sideModel(Ctx& ctx, const PosState& st, const session::SessionContext& s);

using CartEdit = std::function<std::expected<void, std::string>(PosState&)>;
// What the cards must hear: quantities changed (their badges), or a product was added (the
// scanned text goes too). Prices, discounts, type and customer leave the cards as they are.
enum class CardsEffect { None, Quantities, Added };
// A cart action: apply it, keep the state, answer the side panel; a refusal is a notice.
http::Response sideAnswer(Ctx& ctx, const CartEdit& edit, CardsEffect effect = CardsEffect::None);
// A POST endpoint under the screen's guard.
void cartEndpoint(Engine& engine, const std::string& path, std::function<http::Response(Ctx&)> handler);

}  // namespace qm::sales
