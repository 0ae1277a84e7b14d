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
#include "client/sales/pos/pos_state.hpp"
#include "client/shared/currency.hpp"
#include "client/shared/text.hpp"

namespace qm::sales {

using catalog::numberOf;
using catalog::param;
using catalog::textOf;
using catalog::trimmedText;
using nlohmann::json;

namespace {

constexpr const char* kRoute = kPosRoute;
constexpr const char* kScreen = "sales/pos/pos";
constexpr const char* kCards = "sales/pos/pos_cards";
constexpr int kCardsPerPage = 36;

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
  if (auto made = customers::registerCustomerPicker(engine, kPosPicker, std::move(action)); !made)
    log::warn("ventas: selector de clientes no registrado: {}", made.error());
}

}  // namespace qm::sales
