#pragma once
// A product's other prices and its stock at every branch, as "/ventas" shows them: the card's
// hover box, and the price chooser a new line opens when the product has alternative prices.
// The branch stock lookup is kept 15 s per branch and product, so a hover, the click after it
// and the form-mode list ask the service once.
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/core/engine.hpp"
#include "client/core/service/service_client.hpp"
#include "client/core/session/session.hpp"
#include "client/sales/pos/cart.hpp"
#include "client/shared/money.hpp"

namespace qm::sales {

// What the form-mode list shows beside a product.
inline constexpr const char* kStockHereLabel = "Stock sede actual: ";
inline constexpr const char* kOtherBranchesLabel = "Otras sedes: ";
inline constexpr const char* kCheckingOtherBranches = "Consultando stock en otras sedes…";
inline constexpr const char* kBranchStockFailed = "No se pudo consultar el stock por sucursal";

// ---- prices ---------------------------------------------------------------------------------

struct PriceChoice {
  std::string label;  // "Precio normal", "Precio mínimo", "Precio 2", "Precio 3", "Precio 4"
  Decimal price;
};

// `product_price`, else `price`.
Decimal normalPrice(const nlohmann::json& product);
// The distinct positive prices, normal first, then minimum (`precio_min`, `min_price`,
// `price_min` or `precio_minimo`), `precio_2`, `precio_3`, `precio_4`. Prices within 0.0001 of
// one already listed are the same price.
std::vector<PriceChoice> distinctPrices(const nlohmann::json& product);
// Some alternative price above 0 differs from the normal one by more than 0.0001.
bool needsPriceChooser(const nlohmann::json& product);
// The chooser's rows: the normal price always, then each alternative that differs from it.
std::vector<PriceChoice> chooserPrices(const nlohmann::json& product);
// How far a price sits from the normal one: "-12.5%" below it, "+4.0%" above it; "" when the
// normal price is not above 0.
std::string reductionText(Decimal price, Decimal normal);

// ---- stock per branch -----------------------------------------------------------------------

struct BranchStock {
  std::string locationId;
  std::string locationName;
  Decimal qty;
  Decimal price;         // product_price at that branch
  std::string currency;  // product_currency ("" when not sent)
};

// The entries of an answer of /product_branches: `data.data`, also `data` or the answer itself
// when they are the list. Entries without a branch id are skipped.
std::vector<BranchStock> readProductBranches(const nlohmann::json& answer);
// GET /product_branches with `product_name` and `barcode`.
service::Result<std::vector<BranchStock>> getProductBranches(service::ServiceClient& client,
                                                             std::string_view productName, std::string_view barcode,
                                                             service::RequestOptions options = {});

// What a product's lookup is kept under: its barcode when it has one, else its catalogue name.
std::string branchStockKey(const nlohmann::json& product);

// Lookups kept for 15 s per (branch, product key); only answers are kept, a failure is asked
// again. Safe to share between requests.
class BranchStockMemo {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using Loader = std::function<service::Result<std::vector<BranchStock>>()>;
  static constexpr std::chrono::seconds kKeepFor{15};

  explicit BranchStockMemo(Clock clock = [] { return std::chrono::steady_clock::now(); });

  std::optional<std::vector<BranchStock>> find(const std::string& branch, const std::string& key) const;
  void keep(const std::string& branch, const std::string& key, std::vector<BranchStock> entries);
  // The kept entries, else what `load` answers (kept when it is an answer). The lock is not held
  // while loading: two first askers may both load.
  service::Result<std::vector<BranchStock>> get(const std::string& branch, const std::string& key, const Loader& load);

 private:
  struct Kept {
    std::chrono::steady_clock::time_point at;
    std::vector<BranchStock> entries;
  };
  Clock clock_;
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, Kept> kept_;
};

// The one the whole program shares.
BranchStockMemo& branchStockMemo();

// The product's stock at every branch, seen from the session's branch, through the shared memo.
// Without network (the desktop's offline copy) there is nothing to ask: a failure.
service::Result<std::vector<BranchStock>> branchStockOf(Ctx& ctx, const session::SessionContext& s,
                                                        const nlohmann::json& product);

// "Otras sedes: Sede Norte (24), Sede Sur (2.5)": the branches other than `currentBranch` that
// have stock; "" when none has.
std::string otherBranchesText(const std::vector<BranchStock>& entries, std::string_view currentBranch);

// ---- the screen -----------------------------------------------------------------------------

// GET "/ventas/producto/info" (the card's hover box) and GET "/ventas/precio" (the chooser
// dialog, into "#qm-modal"); both read the product snapshot from `producto`.
void registerProductInfo(Engine& engine);

// A product about to be added: when it is not in the cart yet and has alternative prices, the
// answer that opens the chooser in "#qm-modal"; nothing otherwise (also for a good without stock,
// which the cart refuses on its own).
std::optional<http::Response> priceChooserFor(Ctx& ctx, const nlohmann::json& product, const Cart& cart);

}  // namespace qm::sales
