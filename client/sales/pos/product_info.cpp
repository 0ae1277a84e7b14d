/*
 * Builds what "/ventas" shows about one product: the distinct prices for the card's hover box, the
 * price chooser dialog a new cart line can open, and the product's stock at each branch. Product
 * data arrives as the JSON snapshot the page sends in `producto`. Prices are read from several
 * optional fields and merged within 0.0001, so 9.9999 and 10.0001 both count as 10. Branch stock
 * comes from GET /product_branches through one process-wide memo keyed by session branch and
 * product key; it keeps successful answers for 15 s and drops stale entries whenever a new one is
 * stored.
 */
#include "client/sales/pos/product_info.hpp"

#include <algorithm>
#include <initializer_list>

#include "client/catalog/product_rules.hpp"
#include "client/core/answers.hpp"
#include "client/core/shell/screen_endpoint.hpp"
#include "client/core/shell/shell.hpp"
#include "client/sales/pos/pos_state.hpp"
#include "client/shared/currency.hpp"
#include "client/shared/json_fields.hpp"
#include "client/shared/text.hpp"

namespace qm::sales {

using nlohmann::json;

namespace {

// Template names rendered with ctx.fragment: the hover box and the chooser dialog.
constexpr const char* kInfo = "sales/pos/product_info";
constexpr const char* kChooser = "sales/pos/price_chooser";
constexpr const char* kAddRoute = "/ventas/carrito/agregar";

// Two prices closer than this are the same price.
constexpr Decimal kSamePrice = Decimal::fromRaw(100);  // 0.0001

// Inclusive: a difference of exactly 0.0001 is still the same price, so 10 and 10.0001 merge while
// 10.0002 stays apart.
bool samePrice(Decimal a, Decimal b) {
  return (a - b).abs() <= kSamePrice;
}

// The first of the names a minimum price travels under that holds a price above 0.
Decimal minimumPrice(const json& product) {
  // Order decides. With precio_min "0", min_price "", price_min 8.5 and precio_minimo 7, the
  // minimum is 8.5, because zero and blank read as 0 and are passed over.
  for (const auto* key : {"precio_min", "min_price", "price_min", "precio_minimo"}) {
    auto value = decimalOrZero(product, key);
    if (value > Decimal()) return value;
  }
  // When no key holds a price above 0 the result is 0, which addDistinct and needsPriceChooser
  // both treat as no price.
  return Decimal();
}

// Always four rows in a fixed order, zeros included; callers filter them through addDistinct or a
// price > 0 test.
std::vector<PriceChoice> alternatives(const json& product) {
  return {{"Precio mínimo", minimumPrice(product)},
          {"Precio 2", decimalOrZero(product, "precio_2")},
          {"Precio 3", decimalOrZero(product, "precio_3")},
          {"Precio 4", decimalOrZero(product, "precio_4")}};
}

// The first of near-equal prices keeps its label. With precio_min 10 listed before precio_3 10.00,
// only "Precio mínimo" stays.
void addDistinct(std::vector<PriceChoice>& out, const PriceChoice& choice) {
  if (choice.price <= Decimal()) return;
  for (const auto& listed : out)
    if (samePrice(listed.price, choice.price)) return;
  out.push_back(choice);
}

// A service ("S") has no stock, so it skips the branch lookup and the zero-stock check in
// priceChooserFor.
bool isService(const json& product) {
  return textOf(product, "tipo") == "S";
}

// Uses the product's own currency when it sends one, else the session's, so such a product shows
// its own symbol whatever the session's currency.
std::string symbolOf(const json& product, const session::SessionContext& s) {
  auto currency = trimmed(textOf(product, "product_currency"));
  return std::string(currencySymbol(normalizeCurrency(currency.empty() ? s.moneda : currency)));
}

// Parsed without exceptions: malformed text gives a discarded value, which is not an object, so
// both endpoints answer nothing instead of failing.
json productParam(const Ctx& ctx) {
  return json::parse(shell::param(ctx, "producto"), nullptr, false);
}

// A compact dump without ASCII escaping. Invalid UTF-8 is replaced rather than thrown, so a
// product with a bad name still yields a snapshot for the chooser's rows.
std::string snapshotText(const json& product) {
  return product.dump(-1, ' ', false, json::error_handler_t::replace);
}

// A branch without a name shows its id. `current` marks the session's branch, and `empty` marks
// any quantity at or below 0.
json branchRows(const std::vector<BranchStock>& entries, const std::string& current) {
  json rows = json::array();
  for (const auto& e : entries)
    rows.push_back({{"name", e.locationName.empty() ? e.locationId : e.locationName},
                    {"qty", quantityText(e.qty)},
                    {"current", e.locationId == current},
                    {"empty", e.qty <= Decimal()}});
  return rows;
}

// The hover box: the distinct prices and, for a good, its stock per branch (empty when the
// lookup failed: the box is a glance, not a place for errors).
json infoModel(Ctx& ctx, const session::SessionContext& s, const json& product) {
  auto symbol = symbolOf(product, s);
  json prices = json::array();
  for (const auto& p : distinctPrices(product))
    prices.push_back({{"label", p.label}, {"price", formatMoney(p.price, symbol)}});
  // The DOM id is derived from the pid, so each card's box gets its own id.
  json model = {{"domId", domId("pos-info", textOf(product, "pid"))}, {"prices", prices}, {"good", false}};
  if (!isService(product)) {
    auto stock = branchStockOf(ctx, s, product);
    model["good"] = true;
    // A good keeps good=true even when the lookup failed; it then just has no branch rows.
    model["branches"] = branchRows(stock ? *stock : std::vector<BranchStock>{}, s.loc);
  }
  return model;
}

json chooserModel(Ctx& ctx, const session::SessionContext& s, const json& product) {
  auto symbol = symbolOf(product, s);
  auto normal = normalPrice(product);
  auto snapshot = snapshotText(product);
  auto pid = textOf(product, "pid");
  json choices = json::array();
  auto prices = chooserPrices(product);
  // Row 0 is always the normal price, because chooserPrices keeps it even at 0. So row 0 gets no
  // reduction text, and `first` marks it.
  for (std::size_t i = 0; i < prices.size(); ++i) {
    const auto& p = prices[i];
    auto reduction = i == 0 ? std::string() : reductionText(p.price, normal);  // the first is the normal price
    // Each row carries its own `vals`: the whole snapshot plus the chosen price as a plain number,
    // serialized as a JSON string. The displayed price uses three decimals instead.
    choices.push_back({{"label", p.label},
                       {"price", symbol + " " + p.price.toString(3)},
                       {"reduction", shell::optional(reduction)},
                       {"lower", p.price < normal},
                       {"first", i == 0},
                       {"domId", domId("price-choice", i)},
                       {"vals", json{{"producto", snapshot}, {"precio", catalog::plainNumber(p.price)}}.dump()}});
  }
  json branches = json::array();
  if (!isService(product)) {
    auto stock = branchStockOf(ctx, s, product);
    // A failed lookup leaves `branches` empty, so manyBranches is false and no branch is listed.
    if (stock) branches = branchRows(*stock, s.loc);
  }
  auto name = textOf(product, "product_name");
  auto brand = trimmed(textOf(product, "marca"));
  // The brand is appended only when it is non-blank: "Aceite - La Cocinera", else just "Aceite".
  return {{"pid", pid},
          {"addUrl", kAddRoute},
          {"name", brand.empty() ? name : name + " - " + brand},
          {"choices", choices},
          {"manyBranches", branches.size() > 1},
          {"branches", branches}};
}

http::Response chooserAnswer(Ctx& ctx, const session::SessionContext& s, const json& product) {
  auto res = ctx.fragment(kChooser, chooserModel(ctx, s, product));
  // The dialog replaces the contents of #qm-modal, whatever element sent the request.
  retarget(res, "#qm-modal", "innerHTML");
  return res;
}

}  // namespace

// ---- prices ---------------------------------------------------------------------------------

Decimal normalPrice(const json& product) {
  // A non-object, such as a string or a parse failure, has no price and gives 0.
  if (!product.is_object()) return Decimal();
  // product_price wins by presence, not by value: a "0.00" there gives 0 even when `price` holds a
  // real price.
  return product.contains("product_price") ? decimalOrZero(product, "product_price") : decimalOrZero(product, "price");
}

std::vector<PriceChoice> distinctPrices(const json& product) {
  std::vector<PriceChoice> out;
  // Unlike chooserPrices, the normal price also goes through addDistinct here, so a normal price
  // of 0 is left out and the list can be empty.
  addDistinct(out, {"Precio normal", normalPrice(product)});
  for (const auto& alt : alternatives(product)) addDistinct(out, alt);
  return out;
}

bool needsPriceChooser(const json& product) {
  auto normal = normalPrice(product);
  auto alts = alternatives(product);
  // Each alternative is compared only with the normal price. Normal 5 with precio_min 5 and
  // precio_2 5.00005 does not open the chooser.
  return std::any_of(alts.begin(), alts.end(),
                     [&](const PriceChoice& p) { return p.price > Decimal() && !samePrice(p.price, normal); });
}

std::vector<PriceChoice> chooserPrices(const json& product) {
  // The normal row is pushed unconditionally. With normal 0 and precio_2 5 the rows are "Precio
  // normal 0" then "Precio 2 5"; an alternative equal to the normal price merges into it.
  std::vector<PriceChoice> out{{"Precio normal", normalPrice(product)}};
  for (const auto& alt : alternatives(product)) addDistinct(out, alt);
  return out;
}

std::string reductionText(Decimal price, Decimal normal) {
  // Guards the division below against a zero normal price.
  if (normal <= Decimal()) return {};
  // This is the percent below normal, to one decimal. For 9.00 against 9.50 it is 0.5 × 100 / 9.5
  // = 5.263…, shown as "-5.3%".
  auto percent = mulDiv(normal - price, Decimal::fromUnits(100), normal, 1);
  // Above the normal price the percent comes out negative and is flipped: 10.50 against 10 gives
  // -5.0, shown as "+5.0%". An equal price shows "-0.0%".
  return price <= normal ? "-" + percent.toString(1) + "%" : "+" + (-percent).toString(1) + "%";
}

// ---- stock per branch -----------------------------------------------------------------------

std::vector<BranchStock> readProductBranches(const json& answer) {
  // Unwraps data.data, then data, then the answer itself. An object that lacks the expected "data"
  // key is not a list and yields nothing.
  const json* list = &answer;
  if (answer.is_object()) {
    auto data = answer.find("data");
    if (data == answer.end()) return {};
    list = &*data;
    // An object under data must hold its own data; for example {"data":{"total":3}} gives an empty
    // result.
    if (list->is_object()) {
      auto inner = list->find("data");
      if (inner == list->end()) return {};
      list = &*inner;
    }
  }
  std::vector<BranchStock> out;
  // Anything but an array at the end of the unwrapping, such as null or a number, yields no
  // entries.
  if (!list->is_array()) return out;
  for (const auto& e : *list) {
    if (!e.is_object()) continue;
    BranchStock b;
    b.locationId = trimmed(textOf(e, "location_id"));
    // An entry without location_id cannot be matched to any branch, so it is dropped.
    if (b.locationId.empty()) continue;
    b.locationName = trimmed(textOf(e, "location_name"));
    // A missing qty or price reads as 0. A qty of 0 makes the branch count as empty in branchRows
    // and otherBranchesText.
    b.qty = decimalOrZero(e, "qty");
    b.price = decimalOrZero(e, "product_price");
    b.currency = trimmed(textOf(e, "product_currency"));
    out.push_back(std::move(b));
  }
  return out;
}

service::Result<std::vector<BranchStock>> getProductBranches(service::ServiceClient& client,
                                                             std::string_view productName, std::string_view barcode,
                                                             service::RequestOptions options) {
  // The options arrive by value, so adding the query here leaves the caller's options untouched.
  options.query.emplace("product_name", std::string(productName));
  options.query.emplace("barcode", std::string(barcode));
  auto answer = client.get("/product_branches", options);
  // A service error passes through unchanged. An answer in an unknown shape is a success with no
  // entries.
  if (!answer) return std::unexpected(answer.error());
  return readProductBranches(answer->json);
}

std::string branchStockKey(const json& product) {
  // The barcode is trimmed but the name is not. The prefixes keep a barcode "Aceite" apart from a
  // product named "Aceite".
  auto barcode = trimmed(textOf(product, "barcode"));
  if (!barcode.empty()) return "barcode:" + barcode;
  return "name:" + textOf(product, "product_name");
}

BranchStockMemo::BranchStockMemo(Clock clock) : clock_(std::move(clock)) {}

// Returns a copy made under the lock. An entry exactly kKeepFor old is already stale. find never
// removes an entry; only keep does.
std::optional<std::vector<BranchStock>> BranchStockMemo::find(const std::string& branch, const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = kept_.find({branch, key});
  if (it == kept_.end() || clock_() - it->second.at >= kKeepFor) return std::nullopt;
  return it->second.entries;
}

void BranchStockMemo::keep(const std::string& branch, const std::string& key, std::vector<BranchStock> entries) {
  std::lock_guard lock(mutex_);
  auto now = clock_();
  // Whatever has gone stale leaves now, so the map stays as small as the last 15 s of hovers.
  std::erase_if(kept_, [&](const auto& kept) { return now - kept.second.at >= kKeepFor; });
  // Replaces any earlier entry for the same pair and restarts its 15 s.
  kept_[{branch, key}] = Kept{now, std::move(entries)};
}

service::Result<std::vector<BranchStock>> BranchStockMemo::get(const std::string& branch, const std::string& key,
                                                               const Loader& load) {
  // The cache is checked under find's lock, but the loader runs unlocked: a slow lookup blocks no
  // other product, and two concurrent first calls may both load and both keep.
  if (auto kept = find(branch, key)) return std::move(*kept);
  auto loaded = load();
  // Only successes are kept, so after a failure the next call loads again.
  if (loaded) keep(branch, key, *loaded);
  return loaded;
}

BranchStockMemo& branchStockMemo() {
  // A function-local static is built on first use and initialized once even under concurrent first
  // calls, as the language guarantees; every request shares it.
  static BranchStockMemo memo;
  return memo;
}

service::Result<std::vector<BranchStock>> branchStockOf(Ctx& ctx, const session::SessionContext& s,
                                                        const json& product) {
  // With the offline store there is no service to ask. The call fails with the shared message
  // without touching the memo.
  if (shell::offlineStore(ctx, s)) {
    service::ServiceError offline;
    offline.message = kBranchStockFailed;
    return std::unexpected(std::move(offline));
  }
  auto name = textOf(product, "product_name");
  auto barcode = trimmed(textOf(product, "barcode"));
  // The loader captures name and barcode by reference; get invokes it before returning, while both
  // still live.
  return branchStockMemo().get(s.loc, branchStockKey(product), [&] {
    auto client = ctx.service();
    return getProductBranches(client, name, barcode, quiet());
  });
}

std::string otherBranchesText(const std::vector<BranchStock>& entries, std::string_view currentBranch) {
  std::string listed;
  for (const auto& e : entries) {
    // Skips the session's own branch and any branch at or below 0. A current branch that is not in
    // the list, such as "9", leaves every stocked branch in.
    if (e.locationId == currentBranch || e.qty <= Decimal()) continue;
    if (!listed.empty()) listed += ", ";
    listed += (e.locationName.empty() ? e.locationId : e.locationName) + " (" + quantityText(e.qty) + ")";
  }
  // With nothing to list the result is "", not a bare label.
  return listed.empty() ? std::string() : kOtherBranchesLabel + listed;
}

// ---- the screen -----------------------------------------------------------------------------

std::optional<http::Response> priceChooserFor(Ctx& ctx, const json& product, const Cart& cart) {
  // Each check below returns no chooser: a non-object, a product whose pid already has a cart
  // line, no differing alternative price, or a good with no stock. The session is read only once a
  // dialog will actually be built.
  if (!product.is_object()) return std::nullopt;
  if (cart.find(textOf(product, "pid"))) return std::nullopt;
  if (!needsPriceChooser(product)) return std::nullopt;
  if (!isService(product) && decimalOrZero(product, "qty") <= Decimal()) return std::nullopt;
  auto s = shell::sessionOf(ctx);
  return chooserAnswer(ctx, s, product);
}

void registerProductInfo(Engine& engine) {
  // Both routes are registered under the "/ventas" screen guard.
  shell::endpoint(engine, "GET", "/ventas/producto/info", kPosRoute, [](Ctx& ctx, const session::SessionContext& s) {
    auto product = productParam(ctx);
    // An unparsable or non-object snapshot is answered with nothing.
    if (!product.is_object()) return nothing();
    // The form layout's list: one line about the other branches.
    if (shell::param(ctx, "vista") == "sedes") {
      auto got = branchStockOf(ctx, s, product);
      // The answer is escaped plain text, not a fragment: the other-branches line, or the failure
      // message when the lookup failed, offline included.
      auto text = got ? otherBranchesText(*got, s.loc) : std::string(kBranchStockFailed);
      return http::Response::html(http::htmlEscape(text));
    }
    return ctx.fragment(kInfo, infoModel(ctx, s, product));
  });
  shell::endpoint(engine, "GET", "/ventas/precio", kPosRoute, [](Ctx& ctx, const session::SessionContext& s) {
    auto product = productParam(ctx);
    if (!product.is_object()) return nothing();
    // Opens the chooser directly, without priceChooserFor's cart and stock checks.
    return chooserAnswer(ctx, s, product);
  });
}

}  // namespace qm::sales
