#include "client/sales/pos/pos_page.hpp"

#include <algorithm>
#include <cctype>
#include <functional>
#include <tuple>

#include "client/catalog/catalog_ops.hpp"
#include "client/catalog/catalog_views.hpp"
#include "client/company/company_ops.hpp"
#include "client/company/tax_defaults.hpp"
#include "client/core/log.hpp"
#include "client/core/service/customer_ops.hpp"
#include "client/core/shell/shell.hpp"
#include "client/core/store/product_search.hpp"
#include "client/customers/picker/customer_picker.hpp"
#include "client/sales/pos/cart.hpp"
#include "client/sales/pos/pos_ops.hpp"
#include "client/shared/currency.hpp"
#include "client/shared/text.hpp"

namespace qm::sales {

using catalog::numberOf;
using catalog::param;
using catalog::textOf;
using catalog::trimmedText;
using nlohmann::json;

namespace {

constexpr const char* kRoute = "/ventas";
constexpr const char* kScreen = "sales/pos/pos";
constexpr const char* kCards = "sales/pos/pos_cards";
constexpr const char* kSide = "sales/pos/pos_side";
constexpr const char* kPicker = "ventas";
constexpr const char* kStateKey = "qm_pos_state";
// Cards and the search box listen to it: the cart changed (badges), or a product was added
// (the scanned text is cleared).
constexpr const char* kCartChanged = "qm:pos-cart-changed";
constexpr const char* kAdded = "qm:pos-added";
constexpr int kCardsPerPage = 36;

// What the window keeps between requests.
struct PosState {
  Cart cart;
  std::string docType = "B";
  SaleCustomer customer;
  bool customerLoaded = false;
  std::string discountKind = "amount";  // "amount" or "percent"
  std::string discountValue;            // as typed
  json series = json::array();          // every B/F/N series of the branch
  std::string serieId;
  std::string correlativo = "00000001";
  std::string lastDate;
  std::string loc;  // the branch the series were read for
};

PosState loadState(const Ctx& ctx) {
  PosState st;
  auto stored = json::parse(ctx.windowGet(kStateKey).value_or("null"), nullptr, false);
  if (!stored.is_object()) return st;
  st.cart = cartFromJson(stored.value("cart", json::array()));
  st.docType = stored.value("docType", std::string("B"));
  st.customer = customerFromJson(stored.value("customer", json::object()));
  st.customerLoaded = stored.value("customerLoaded", false);
  st.discountKind = stored.value("discountKind", std::string("amount"));
  st.discountValue = stored.value("discountValue", std::string());
  st.series = stored.value("series", json::array());
  st.serieId = stored.value("serieId", std::string());
  st.correlativo = stored.value("correlativo", std::string("00000001"));
  st.lastDate = stored.value("lastDate", std::string());
  st.loc = stored.value("loc", std::string());
  return st;
}

void saveState(Ctx& ctx, const PosState& st) {
  json stored = {{"cart", toJson(st.cart)},
                 {"docType", st.docType},
                 {"customer", toJson(st.customer)},
                 {"customerLoaded", st.customerLoaded},
                 {"discountKind", st.discountKind},
                 {"discountValue", st.discountValue},
                 {"series", st.series},
                 {"serieId", st.serieId},
                 {"correlativo", st.correlativo},
                 {"lastDate", st.lastDate},
                 {"loc", st.loc}};
  ctx.windowSet(kStateKey, stored.dump());
}

bool isSaleType(std::string_view type) {
  return type == "B" || type == "F" || type == "N";
}

// The branch's series: the sale operation first; a service without it still lists them for
// the company settings.
json loadSeries(Ctx& ctx, const std::string& loc) {
  auto client = ctx.service();
  auto got = getSeries(client, loc, "", catalog::quiet());
  json all = got ? *got : json::array();
  if (!got) {
    auto listed = company::getSeries(client, loc, catalog::quiet());
    if (listed) all = *listed;
  }
  json out = json::array();
  for (const auto& s : all) {
    auto type = textOf(s, "idtipocomprobante");
    auto state = textOf(s, "estado");
    if (!isSaleType(type) || state == "0") continue;
    out.push_back({{"id", textOf(s, "id")}, {"serie", textOf(s, "serie")}, {"type", type}});
  }
  return out;
}

std::vector<json> seriesOf(const PosState& st, std::string_view type) {
  std::vector<json> out;
  for (const auto& s : st.series)
    if (s.value("type", "") == type) out.push_back(s);
  return out;
}

// The selected series and its next number; the first series of the type when the selection
// is not one of them.
void pickSeries(Ctx& ctx, PosState& st) {
  auto mine = seriesOf(st, st.docType);
  if (mine.empty()) {
    // The current type has none: the first series of B, F or N decides the type.
    for (const auto* t : {"B", "F", "N"})
      if (!seriesOf(st, t).empty()) {
        st.docType = t;
        mine = seriesOf(st, t);
        break;
      }
  }
  if (mine.empty()) {
    st.serieId.clear();
    st.correlativo = "00000001";
    st.lastDate.clear();
    return;
  }
  bool known = std::any_of(mine.begin(), mine.end(), [&](const json& s) { return s.value("id", "") == st.serieId; });
  if (!known) st.serieId = mine.front().value("id", "");
  auto client = ctx.service();
  auto got = getCorrelativo(client, st.loc, st.docType, st.serieId, catalog::quiet());
  st.correlativo = got ? got->number : "00000001";
  st.lastDate = got ? got->lastDate : "";
}

// The walk-in customer: the branch's listed "CLIENTES VARIOS" / "PUBLICO GENERAL" (or id 1).
SaleCustomer genericCustomer(Ctx& ctx, const std::string& loc) {
  auto client = ctx.service();
  auto got = service::getClients(client, loc, "", 50, catalog::quiet());
  if (got) {
    for (const auto& c : *got) {
      std::string upper = c.name;
      std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char ch) { return std::toupper(ch); });
      if (c.id == "1" || upper.find("PUBLICO GENERAL") != std::string::npos ||
          upper.find("VARIOS") != std::string::npos)
        return SaleCustomer{c.id, c.name, c.numdoc, "0", ""};
    }
  }
  return SaleCustomer{"", "CLIENTES VARIOS", "", "0", ""};
}

// The branch's series and the walk-in customer, read once per window and branch.
void prepare(Ctx& ctx, PosState& st, const session::SessionContext& s) {
  if (st.loc != s.loc) {
    st.loc = s.loc;
    st.series = loadSeries(ctx, s.loc);
    pickSeries(ctx, st);
    st.customerLoaded = false;
  }
  if (!st.customerLoaded) {
    st.customer = genericCustomer(ctx, s.loc);
    st.customerLoaded = true;
  }
}

GlobalDiscount globalDiscount(const PosState& st) {
  GlobalDiscount d;
  d.kind = st.discountKind == "percent" ? GlobalDiscount::Kind::Percent : GlobalDiscount::Kind::Amount;
  auto v = Decimal::parse(trimmed(st.discountValue));
  d.value = v && *v > Decimal() ? *v : Decimal();
  return d;
}

std::string currencyOf(const session::SessionContext& s) {
  return std::string(currencyCode(normalizeCurrency(s.moneda)));
}

json totalsModel(Ctx& ctx, const PosState& st, const std::string& code) {
  auto tax = company::taxDefaults(ctx);
  auto figures = computeSale(saleLines(st.cart), globalDiscount(st), tax.rate, tax.pricesIncludeIgv());
  const auto& t = figures.totals;
  auto money = [&](Decimal d) { return formatMoney(d, code); };
  json rows = json::array();
  auto row = [&](std::string label, Decimal amount, std::string id) {
    rows.push_back({{"label", std::move(label)}, {"amount", money(amount)}, {"id", std::move(id)}});
  };
  if (t.opGravadas > Decimal()) {
    row("Op. Gravada", t.opGravadas, "pos-op-gravada");
    row("IGV (" + tax.rateText() + "%)", t.igv, "pos-igv");
  }
  if (t.opExoneradas > Decimal()) row("Op. Exonerada", t.opExoneradas, "pos-op-exonerada");
  if (t.opInafectas > Decimal()) row("Op. Inafecta", t.opInafectas, "pos-op-inafecta");
  if (t.opExportacion > Decimal()) row("Op. Exportación", t.opExportacion, "pos-op-exportacion");
  bool lineDiscounts =
      std::any_of(st.cart.lines.begin(), st.cart.lines.end(), [](const PosLine& l) { return l.discount > Decimal(); });
  json itemDiscounts = nullptr;
  if (lineDiscounts) itemDiscounts = money(-(t.subtotal - t.afterLineDiscount));
  json applied = nullptr;
  if (globalDiscount(st).value > Decimal()) applied = money(-t.discountApplied);
  return {{"rows", rows},
          {"itemDiscounts", itemDiscounts},
          {"applied", applied},
          {"total", money(t.total)},
          {"discountValue", st.discountValue},
          {"isPercent", st.discountKind == "percent"},
          {"code", code}};
}

json lineModel(const PosLine& l, const std::string& code) {
  auto lineAmount = r2(l.unitPrice() * l.quantity - l.discount);
  return {{"pid", l.pid},
          {"domId", domId("pos-line", l.pid)},
          {"name", l.name},
          {"code", l.code},
          {"qty", quantityText(l.quantity)},
          {"price", l.unitPrice().toString(2)},
          {"custom", l.customPrice.has_value()},
          {"discount", l.discount.isZero() ? std::string() : l.discount.toString(2)},
          {"amount", formatMoney(lineAmount < Decimal() ? Decimal() : lineAmount, code)},
          {"vals", json{{"pid", l.pid}}.dump()},
          {"minusVals", json{{"pid", l.pid}, {"delta", "-1"}}.dump()},
          {"plusVals", json{{"pid", l.pid}, {"delta", "1"}}.dump()}};
}

json customerModel(const SaleCustomer& c) {
  auto digits = digitsOnly(c.numdoc);
  bool ruc = isRucHolder(c.idtipodoc, c.numdoc);
  bool shown = !digits.empty() && digits != "00000000" && digits != "0";
  return {{"name", c.name.empty() ? "CLIENTES VARIOS" : c.name},
          {"doc", shown ? json((ruc ? "RUC " : "DNI ") + c.numdoc) : json(nullptr)},
          {"address", c.address.empty() || c.address == "-" ? json(nullptr) : json(c.address)}};
}

json sideModel(Ctx& ctx, const PosState& st, const session::SessionContext& s) {
  auto code = currencyOf(s);
  json lines = json::array();
  for (const auto& l : st.cart.lines) lines.push_back(lineModel(l, code));
  json types = json::array();
  for (const auto& [type, label, icon] :
       {std::tuple{"B", "Boleta", "🧾"}, std::tuple{"F", "Factura", "📄"}, std::tuple{"N", "Nota de venta", "📝"}}) {
    if (seriesOf(st, type).empty()) continue;
    types.push_back({{"type", type},
                     {"label", label},
                     {"icon", icon},
                     {"active", st.docType == type},
                     {"id", domId("pos-type", type)},
                     {"vals", json{{"tipo", type}}.dump()}});
  }
  json series = json::array();
  std::string serieCode;
  for (const auto& sr : seriesOf(st, st.docType)) {
    bool chosen = sr.value("id", "") == st.serieId;
    if (chosen) serieCode = sr.value("serie", "");
    series.push_back({{"id", sr.value("id", "")}, {"serie", sr.value("serie", "")}, {"selected", chosen}});
  }
  return {{"lines", lines},
          {"hasLines", !lines.empty()},
          {"count", std::to_string(st.cart.lines.size())},
          {"types", types},
          {"docType", st.docType},
          {"series", series},
          {"manySeries", series.size() > 1},
          {"noSeries", series.empty()},
          {"number", serieCode.empty() ? json(nullptr) : json(serieCode + "-" + st.correlativo)},
          {"customer", customerModel(st.customer)},
          {"pickerUrl", customers::customerPickerUrl(kPicker, s.loc)},
          {"totals", totalsModel(ctx, st, code)}};
}

// The products of the search box, 36 a card page: from the service, or offline in the
// desktop from the local store.
struct CardPage {
  json rows = json::array();
  long long total = 0;
};

CardPage loadCards(Ctx& ctx, const session::SessionContext& s, const std::string& q, int page) {
  CardPage out;
  int offset = (page - 1) * kCardsPerPage;
  if (auto* local = catalog::offlineStore(ctx, s)) {
    auto found = store::searchProducts(*local, q, kCardsPerPage, offset);
    if (!found) {
      log::warn("ventas: búsqueda local fallida: {}", found.error());
      return out;
    }
    out.rows = found->rows.is_array() ? found->rows : json::array();
    out.total = found->total;
    return out;
  }
  auto client = ctx.service();
  auto got =
      catalog::getProducts(client, catalog::ProductQuery{s.loc, q, kCardsPerPage, offset, "", ""}, catalog::quiet());
  if (!got) return out;  // loaders fail silently: an empty list
  out.rows = std::move(got->rows);
  out.total = got->total;
  return out;
}

json cardModel(const json& row, const Cart& cart, const std::string& sessionCurrency) {
  auto pid = textOf(row, "pid");
  bool service = textOf(row, "tipo") == "S";
  auto qty = numberOf(row, "qty");
  bool noStock = !service && qty <= Decimal();
  auto unit = trimmedText(row, "unit_code");
  if (unit.empty()) unit = "und";
  auto currency = trimmedText(row, "product_currency");
  auto symbol = currencySymbol(normalizeCurrency(currency.empty() ? sessionCurrency : currency));
  auto price = row.contains("product_price") ? numberOf(row, "product_price") : numberOf(row, "price");
  auto inCart = cart.quantityOf(pid);
  std::string stock = service ? "SRV" : noStock ? "Sin stock" : quantityText(qty) + " " + unit;
  std::string action = noStock ? "AGOTADO" : inCart > Decimal() ? "✓ CARGADO" : "+ AÑADIR";
  auto picture = catalog::pictureAddress(trimmedText(row, "image"));
  return {{"pid", pid},
          {"domId", domId("pos-card", pid)},
          {"name", textOf(row, "product_name")},
          {"brand", catalog::optional(trimmedText(row, "marca"))},
          {"price", formatMoney(price, symbol)},
          {"stock", stock},
          {"noStock", noStock},
          {"icon", service   ? "🛠️"
                   : noStock ? "🚫"
                             : "📦"},
          {"picture", catalog::optional(picture)},
          {"inCart", inCart > Decimal() ? json(quantityText(inCart)) : json(nullptr)},
          {"action", action},
          {"vals", json{{"producto", row.dump(-1, ' ', false, json::error_handler_t::replace)}}.dump()}};
}

std::string cardsUrl(const std::string& q, int page) {
  return "/ventas/productos?q=" + http::urlEncode(q) + "&page=" + std::to_string(page);
}

json cardsModel(Ctx& ctx, const session::SessionContext& s, const PosState& st, const std::string& q, int page) {
  page = std::max(1, page);
  auto loaded = loadCards(ctx, s, q, page);
  int pages = static_cast<int>(std::max<long long>(1, (loaded.total + kCardsPerPage - 1) / kCardsPerPage));
  json cards = json::array();
  for (const auto& row : loaded.rows) cards.push_back(cardModel(row, st.cart, s.moneda));
  return {{"cards", cards},
          {"empty", cards.empty()},
          {"q", q},
          {"paged", pages > 1},
          {"pageText", std::to_string(std::min(page, pages)) + " / " + std::to_string(pages)},
          {"hasPrev", page > 1},
          {"hasNext", page < pages},
          {"prevUrl", cardsUrl(q, page - 1)},
          {"nextUrl", cardsUrl(q, page + 1)},
          {"reloadUrl", cardsUrl(q, page)}};
}

// Enter in the search box: the only product found, else the one whose barcode or code is the
// text (case aside).
std::optional<json> scanned(const json& rows, std::string_view text) {
  if (rows.size() == 1) return rows[0];
  auto wanted = foldForSearch(trimmed(text));
  for (const auto& row : rows)
    for (const auto* key : {"barcode", "product_code"}) {
      auto value = trimmedText(row, key);
      if (!value.empty() && foldForSearch(value) == wanted) return row;
    }
  return std::nullopt;
}

using CartEdit = std::function<std::expected<void, std::string>(PosState&)>;

// What the cards must hear: quantities changed (their badges), or a product was added (the
// scanned text goes too). Prices, discounts, type and customer leave the cards as they are.
enum class CardsEffect { None, Quantities, Added };

// A cart action: apply it, keep the state, answer the cart, customer and totals.
http::Response sideAnswer(Ctx& ctx, const CartEdit& edit, CardsEffect effect = CardsEffect::None) {
  auto s = shell::sessionOf(ctx);
  auto st = loadState(ctx);
  prepare(ctx, st, s);
  auto done = edit(st);
  if (!done) ctx.notice(Notice::error(done.error()));
  saveState(ctx, st);
  auto res = ctx.fragment(kSide, sideModel(ctx, st, s));
  if (done && effect == CardsEffect::Added)
    catalog::raise(res, {kCartChanged, kAdded});
  else if (effect != CardsEffect::None)
    catalog::raise(res, {kCartChanged});
  return res;
}

void cartEndpoint(Engine& engine, const std::string& path, std::function<http::Response(Ctx&)> handler) {
  catalog::endpoint(engine, "POST", path, kRoute,
                    [handler = std::move(handler)](Ctx& ctx, const session::SessionContext&) { return handler(ctx); });
}

http::Response posScreen(Ctx& ctx) {
  auto s = shell::sessionOf(ctx);
  auto st = loadState(ctx);
  auto q = trimmed(param(ctx, "q"));
  json model = {{"cards", cardsModel(ctx, s, st, q, catalog::intParam(ctx, "page", 1))}, {"q", q}};
  // A page loaded by the browser does not say its window yet: the cart asks for itself.
  if (ctx.window.empty()) {
    model["sideLoading"] = true;
  } else {
    prepare(ctx, st, s);
    saveState(ctx, st);
    model["side"] = sideModel(ctx, st, s);
  }
  return shell::page(ctx, kScreen, model, "Nueva Venta");
}

}  // namespace

void registerPosPage(Engine& engine) {
  shell::addScreen(engine, kRoute, posScreen);

  catalog::endpoint(engine, "GET", "/ventas/productos", kRoute, [](Ctx& ctx, const session::SessionContext& s) {
    auto st = loadState(ctx);
    return ctx.fragment(kCards, cardsModel(ctx, s, st, trimmed(param(ctx, "q")), catalog::intParam(ctx, "page", 1)));
  });
  catalog::endpoint(engine, "GET", "/ventas/carrito", kRoute, [](Ctx& ctx, const session::SessionContext&) {
    return sideAnswer(
        ctx, [](PosState&) -> std::expected<void, std::string> { return {}; }, CardsEffect::Quantities);
  });

  // Enter in the search box (a scanner ends with it). Without a match nothing happens.
  catalog::endpoint(engine, "POST", "/ventas/escanear", kRoute, [](Ctx& ctx, const session::SessionContext& s) {
    auto q = trimmed(param(ctx, "q"));
    if (q.empty()) return catalog::nothing();
    auto found = loadCards(ctx, s, q, 1);
    auto product = scanned(found.rows, q);
    if (!product) return catalog::nothing();
    return sideAnswer(
        ctx, [&](PosState& st) { return addProduct(st.cart, *product); }, CardsEffect::Added);
  });
  cartEndpoint(engine, "/ventas/carrito/agregar", [](Ctx& ctx) {
    auto product = json::parse(param(ctx, "producto"), nullptr, false);
    return sideAnswer(
        ctx, [&](PosState& st) { return addProduct(st.cart, product); }, CardsEffect::Added);
  });
  cartEndpoint(engine, "/ventas/carrito/cantidad", [](Ctx& ctx) {
    auto pid = param(ctx, "pid");
    auto delta = param(ctx, "delta");
    auto typed = param(ctx, "cantidad");
    return sideAnswer(
        ctx,
        [&](PosState& st) -> std::expected<void, std::string> {
          if (delta.empty()) return setQuantity(st.cart, pid, typed);
          auto d = Decimal::parse(delta);
          return d ? changeQuantity(st.cart, pid, *d) : std::expected<void, std::string>{};
        },
        CardsEffect::Quantities);
  });
  cartEndpoint(engine, "/ventas/carrito/precio", [](Ctx& ctx) {
    auto pid = param(ctx, "pid");
    auto typed = param(ctx, "precio");
    return sideAnswer(ctx, [&](PosState& st) -> std::expected<void, std::string> {
      setPrice(st.cart, pid, typed);
      return {};
    });
  });
  cartEndpoint(engine, "/ventas/carrito/descuento", [](Ctx& ctx) {
    auto pid = param(ctx, "pid");
    auto typed = param(ctx, "descuento");
    return sideAnswer(ctx, [&](PosState& st) -> std::expected<void, std::string> {
      setDiscount(st.cart, pid, typed);
      return {};
    });
  });
  cartEndpoint(engine, "/ventas/carrito/quitar", [](Ctx& ctx) {
    auto pid = param(ctx, "pid");
    return sideAnswer(
        ctx,
        [&](PosState& st) -> std::expected<void, std::string> {
          removeLine(st.cart, pid);
          return {};
        },
        CardsEffect::Quantities);
  });
  cartEndpoint(engine, "/ventas/carrito/vaciar", [](Ctx& ctx) {
    return sideAnswer(
        ctx,
        [](PosState& st) -> std::expected<void, std::string> {
          st.cart.lines.clear();
          return {};
        },
        CardsEffect::Quantities);
  });
  cartEndpoint(engine, "/ventas/descuento-global", [](Ctx& ctx) {
    auto kind = param(ctx, "tipo_descuento") == "percent" ? std::string("percent") : std::string("amount");
    auto value = trimmed(param(ctx, "descuento_global"));
    return sideAnswer(ctx, [&](PosState& st) -> std::expected<void, std::string> {
      st.discountKind = kind;
      st.discountValue = value;
      return {};
    });
  });
  cartEndpoint(engine, "/ventas/tipo", [](Ctx& ctx) {
    auto type = param(ctx, "tipo");
    return sideAnswer(ctx, [&](PosState& st) -> std::expected<void, std::string> {
      if (!isSaleType(type) || type == st.docType) return {};
      if (auto ok = checkDocType(st.customer, type); !ok) return ok;
      st.docType = type;
      pickSeries(ctx, st);
      return {};
    });
  });
  cartEndpoint(engine, "/ventas/serie", [](Ctx& ctx) {
    auto id = param(ctx, "serie");
    return sideAnswer(ctx, [&](PosState& st) -> std::expected<void, std::string> {
      st.serieId = id;
      pickSeries(ctx, st);
      return {};
    });
  });

  customers::PickerAction action;
  action.guardRoute = kRoute;
  action.target = "#pos-side";
  action.swap = "innerHTML";
  action.onPick = [](Ctx& ctx, const customers::PickedCustomer& c) {
    return sideAnswer(ctx, [&](PosState& st) -> std::expected<void, std::string> {
      SaleCustomer chosen{c.id.value_or(""), c.name, c.numdoc, c.idtipodoc.empty() ? c.iddoc : c.idtipodoc, c.address};
      auto before = st.docType;
      selectCustomer(chosen, st.docType);
      st.customer = chosen;
      if (st.docType != before) pickSeries(ctx, st);
      return {};
    });
  };
  if (auto made = customers::registerCustomerPicker(engine, kPicker, std::move(action)); !made)
    log::warn("ventas: selector de clientes no registrado: {}", made.error());
}

}  // namespace qm::sales
