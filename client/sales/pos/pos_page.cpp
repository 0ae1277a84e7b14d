/*
 * Serves the sale screen and its fragments and registers every endpoint that edits the window's
 * sale. posScreen renders the page. Product cards (touch layout) or a short list (form layout)
 * come from the service, or offline from the local store. Editing endpoints hand a change to
 * sideAnswer as a function over PosState, and sideAnswer re-renders the side panel, guided by the
 * CardsEffect and EditScope passed with it. A change function returns an error text to refuse the
 * change. The gate, layout, notes, hand-over and desktop-prompt endpoints also keep their state in
 * the window's PosState or in ctx.settings.
 */
#include "client/sales/pos/pos_page.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <tuple>

#include "client/catalog/catalog_ops.hpp"
#include "client/catalog/catalog_views.hpp"
#include "client/company/company_ops.hpp"
#include "client/company/tax_defaults.hpp"
#include "client/core/answers.hpp"
#include "client/core/log.hpp"
#include "client/core/service/customer_ops.hpp"
#include "client/core/shell/shell.hpp"
#include "client/core/store/product_search.hpp"
#include "client/customers/picker/customer_picker.hpp"
#include "client/sales/issue_date.hpp"
#include "client/sales/pos/cart.hpp"
#include "client/sales/pos/customer_box.hpp"
#include "client/sales/pos/hand_over.hpp"
#include "client/sales/pos/pos_gates.hpp"
#include "client/sales/pos/pos_ops.hpp"
#include "client/sales/pos/pos_state.hpp"
#include "client/sales/pos/product_info.hpp"
#include "client/shared/currency.hpp"
#include "client/shared/json_fields.hpp"
#include "client/shared/text.hpp"

namespace qm::sales {

using nlohmann::json;
using shell::param;

namespace {

constexpr const char* kRoute = kPosRoute;
constexpr const char* kScreen = "sales/pos/pos";
constexpr const char* kCards = "sales/pos/pos_cards";
constexpr const char* kList = "sales/pos/pos_list";
constexpr const char* kGate = "sales/pos/pos_gate";
constexpr const char* kDesktopPrompt = "sales/pos/desktop_prompt";
// Also the divisor for the page count in cardsModel, so card paging and service paging agree.
constexpr int kCardsPerPage = 36;
// "no" once the cashier declined the form layout's invitation.
constexpr const char* kFormHintKey = "qm_sales_form_hint";

// The products of the search box, 36 a card page: from the service, or offline in the
// desktop from the local store.
struct CardPage {
  // Only rows that are an array are kept, and total is the match count across all pages.
  json rows = json::array();
  long long total = 0;
};

struct CardFilter {
  std::string category;  // pcat; "" all
  std::string type;      // "P", "S"; "" both
};

// The category keeps only its digits. The kind is kept only as "P" or "S", anything else means
// both.
CardFilter filterOf(const Ctx& ctx) {
  auto type = param(ctx, "tipo");
  return {digitsOnly(param(ctx, "cat")), type == "P" || type == "S" ? type : ""};
}

CardPage loadCards(Ctx& ctx, const session::SessionContext& s, const std::string& q, int page,
                   const CardFilter& filter = {}, int perPage = kCardsPerPage) {
  CardPage out;
  // Pages count from 1: page 3 at 36 per page skips 72 rows.
  int offset = (page - 1) * perPage;
  if (auto* local = shell::offlineStore(ctx, s)) {
    auto found = store::searchProducts(*local, q, perPage, offset, filter.category, filter.type);
    // A failed local search is logged and shows as no products rather than an error.
    if (!found) {
      log::warn("ventas: búsqueda local fallida: {}", found.error());
      return out;
    }
    out.rows = found->rows.is_array() ? found->rows : json::array();
    out.total = found->total;
    return out;
  }
  auto client = ctx.service();
  auto got = catalog::getProducts(
      client, catalog::ProductQuery{s.loc, q, perPage, offset, "", filter.type, filter.category}, quiet());
  if (!got) return out;  // loaders fail silently: an empty list
  out.rows = std::move(got->rows);
  out.total = got->total;
  return out;
}

// Builds one card from a product row. Services never count as out of stock, while goods with
// quantity 0 or less are marked "AGOTADO". The price is product_price when the row has that key,
// else price. The currency is the product's own or, failing that, the session's.
json cardModel(const json& row, const Cart& cart, const std::string& sessionCurrency) {
  auto pid = textOf(row, "pid");
  bool service = textOf(row, "tipo") == "S";
  auto qty = decimalOrZero(row, "qty");
  bool noStock = !service && qty <= Decimal();
  auto unit = trimmed(textOf(row, "unit_code"));
  if (unit.empty()) unit = "und";
  auto currency = trimmed(textOf(row, "product_currency"));
  auto symbol = currencySymbol(normalizeCurrency(currency.empty() ? sessionCurrency : currency));
  auto price = row.contains("product_price") ? decimalOrZero(row, "product_price") : decimalOrZero(row, "price");
  auto inCart = cart.quantityOf(pid);
  std::string stock = service ? "SRV" : noStock ? "Sin stock" : quantityText(qty) + " " + unit;
  std::string action = noStock ? "AGOTADO" : inCart > Decimal() ? "✓ CARGADO" : "+ AÑADIR";
  auto picture = catalog::pictureAddress(trimmed(textOf(row, "image")));
  return {{"pid", pid},
          {"domId", domId("pos-card", pid)},
          {"name", textOf(row, "product_name")},
          {"brand", shell::optional(trimmed(textOf(row, "marca")))},
          {"price", formatMoney(price, symbol)},
          {"stock", stock},
          {"noStock", noStock},
          {"icon", service   ? "🛠️"
                   : noStock ? "🚫"
                             : "📦"},
          {"picture", shell::optional(picture)},
          {"inCart", inCart > Decimal() ? json(quantityText(inCart)) : json(nullptr)},
          {"action", action},
          {"vals", json{{"producto", row.dump(-1, ' ', false, json::error_handler_t::replace)}}.dump()}};
}

std::string cardsUrl(const std::string& q, int page, const CardFilter& f) {
  return "/ventas/productos?q=" + http::urlEncode(q) + "&page=" + std::to_string(page) +
         "&cat=" + http::urlEncode(f.category) + "&tipo=" + http::urlEncode(f.type);
}

// Page count rounds up: 73 products make 3 pages. A page beyond the last still shows "3 / 3" in
// pageText, with hasNext false.
json cardsModel(Ctx& ctx, const session::SessionContext& s, const PosState& st, const std::string& q, int page,
                const CardFilter& filter = {}) {
  page = std::max(1, page);
  auto loaded = loadCards(ctx, s, q, page, filter);
  int pages = static_cast<int>(std::max<long long>(1, (loaded.total + kCardsPerPage - 1) / kCardsPerPage));
  json cards = json::array();
  for (const auto& row : loaded.rows) cards.push_back(cardModel(row, st.cart, s.moneda));
  return {
      {"cards", cards},
      {"empty", cards.empty()},
      {"q", q},
      {"paged", pages > 1},
      {"pageText", std::to_string(std::min(page, pages)) + " / " + std::to_string(pages)},
      {"hasPrev", page > 1},
      {"hasNext", page < pages},
      {"prevUrl", cardsUrl(q, page - 1, filter)},
      {"nextUrl", cardsUrl(q, page + 1, filter)},
      {"reloadUrl", cardsUrl(q, page, filter)},
  };
}

// The form layout's list under the search box: the first 8 matches, with the stock here and
// (asked per row) at the other branches. A good without stock here cannot be chosen.
json listModel(Ctx& ctx, const session::SessionContext& s, const std::string& q, const CardFilter& filter) {
  // An empty search closes the list and loads nothing.
  if (q.empty()) return {{"rows", json::array()}, {"closed", true}};
  auto loaded = loadCards(ctx, s, q, 1, filter, 8);
  json rows = json::array();
  for (const auto& row : loaded.rows) {
    // An empty Cart is passed, so list rows never show an in-cart quantity.
    auto card = cardModel(row, Cart{}, s.moneda);
    card["service"] = textOf(row, "tipo") == "S";
    auto unit = trimmed(textOf(row, "unit_code"));
    card["here"] = card["service"].get<bool>() ? json("Servicio")
                                               : json("Stock sede actual: " + quantityText(decimalOrZero(row, "qty")) +
                                                      " " + (unit.empty() ? "und" : unit));
    // origen=lista makes addAnswer refuse goods without stock here. vista=sedes asks for the stock
    // at the other branches.
    card["listVals"] =
        json{{"producto", row.dump(-1, ' ', false, json::error_handler_t::replace)}, {"origen", "lista"}}.dump();
    card["infoVals"] =
        json{{"producto", row.dump(-1, ' ', false, json::error_handler_t::replace)}, {"vista", "sedes"}}.dump();
    rows.push_back(std::move(card));
  }
  return {{"rows", rows}, {"empty", rows.empty()}, {"q", q}};
}

json categoryChips(Ctx& ctx, const session::SessionContext& s, const std::string& chosen) {
  // "Todas" is always first and checked when no category is chosen. Rows without an id are
  // skipped.
  json chips = json::array({{{"id", ""}, {"title", "Todas"}, {"checked", chosen.empty()}}});
  json listed = json::array();
  if (auto* local = shell::offlineStore(ctx, s)) {
    auto rows = local->port().select("SELECT id, title FROM categories ORDER BY title", json::array());
    if (rows) listed = *rows;
  } else {
    auto client = ctx.service();
    auto got = catalog::getCategorias(client, s.loc, quiet());
    // The service may answer the list itself or an object holding it under data.
    if (got) listed = got->is_array() ? *got : got->value("data", json::array());
  }
  for (const auto& c : listed) {
    auto id = textOf(c, "id");
    if (id.empty()) continue;
    chips.push_back({{"id", id}, {"title", textOf(c, "title")}, {"checked", id == chosen}});
  }
  return chips;
}

json kindChips(const std::string& chosen) {
  json out = json::array();
  for (const auto& [value, label] : {std::pair{"", "Todos"}, std::pair{"P", "Productos"}, std::pair{"S", "Servicios"}})
    out.push_back({{"value", value}, {"label", label}, {"checked", chosen == value}});
  return out;
}

// Enter in the search box: the only product found, else the one whose barcode or code is the
// text (case aside).
std::optional<json> scanned(const json& rows, std::string_view text) {
  // A single result is taken even if its codes do not match the text.
  if (rows.size() == 1) return rows[0];
  auto wanted = foldForSearch(trimmed(text));
  for (const auto& row : rows)
    for (const auto* key : {"barcode", "product_code"}) {
      auto value = trimmed(textOf(row, key));
      if (!value.empty() && foldForSearch(value) == wanted) return row;
    }
  return std::nullopt;
}

// A product pressed, scanned or chosen: the price dialog first when it has other prices and
// is not in the cart yet; then its prices in the sale currency, and the stock rules.
http::Response addAnswer(Ctx& ctx, const json& product, const std::string& chosenText, bool fromList) {
  auto s = shell::sessionOf(ctx);
  // Only list picks are refused for missing stock; a card press, scan or other add goes on to the
  // cart.
  if (fromList && textOf(product, "tipo") != "S" && decimalOrZero(product, "qty") <= Decimal()) {
    ctx.notice(Notice::error(
        "Este producto no tiene stock en la sede actual. Puedes consultar las otras sedes en el resultado."));
    return nothing();
  }
  // With no chosen price, the price dialog may answer instead of an add. priceChooserFor decides
  // from the product and the cart.
  if (chosenText.empty()) {
    auto st = loadState(ctx);
    if (auto chooser = priceChooserFor(ctx, product, st.cart)) return std::move(*chooser);
  }
  return sideAnswer(
      ctx,
      [&](PosState& st) -> std::expected<void, std::string> {
        auto sessionCurrency = normalizeCurrency(s.moneda);
        auto to = saleCurrency(st, s);
        auto converted = productInCurrency(product, to, sessionCurrency, ratesOf(st));
        if (!converted) return std::unexpected(converted.error());
        std::optional<Decimal> chosen;
        // A chosen price that does not parse, or is 0 or less, is ignored and the converted
        // product's own price is used. A positive one is converted from the product's currency to
        // the sale's, and a missing rate refuses the add.
        if (auto typed = Decimal::parse(chosenText); typed && *typed > Decimal()) {
          auto stated = trimmed(textOf(product, "product_currency"));
          auto from = stated.empty() ? sessionCurrency : normalizeCurrency(stated, sessionCurrency);
          chosen = convertAmount(*typed, from, to, ratesOf(st));
          if (!chosen)
            return std::unexpected("No hay tipo de cambio disponible para convertir " +
                                   std::string(currencyCode(from)) + " a " + std::string(currencyCode(to)));
        }
        return addProduct(st.cart, *converted, chosen);
      },
      CardsEffect::Added, EditScope::line(textOf(product, "pid")));
}

http::Response posScreen(Ctx& ctx) {
  auto s = shell::sessionOf(ctx);
  auto st = loadState(ctx);
  auto q = trimmed(param(ctx, "q"));
  auto filter = filterOf(ctx);
  // Only the touch layout loads cards on the first render; the form layout fills its list as the
  // cashier types.
  bool formMode = salesMode(ctx) == "form";
  json model = {{"q", q},
                {"mode", formMode ? "form" : "pos"},
                {"formMode", formMode},
                {"offline", shell::offlineStore(ctx, s) != nullptr},
                {"categories", categoryChips(ctx, s, filter.category)},
                {"kinds", kindChips(filter.type)},
                {"desktopPrompt", !ctx.isDesktop()}};
  if (!formMode) model["cards"] = cardsModel(ctx, s, st, q, shell::intParam(ctx, "page", 1), filter);
  // The invitation is shown on each visit until "Ahora no"; the one after switching once.
  if (formMode && ctx.settings.getOr("qm_sales_mode_hint", "") == "trying")
    model["hint"] = {{"tryingForm", true}};
  else if (!formMode && ctx.settings.getOr(kFormHintKey, "") != "no")
    model["hint"] = {{"tryForm", true}};
  ctx.settings.set("qm_sales_mode_hint", "");
  // A page loaded by the browser does not say its window yet: the cart asks for itself.
  if (ctx.window.empty()) {
    model["sideLoading"] = true;
  } else {
    // The state is prepared and the page's type applied before saving, so sideModel renders the
    // same sale that was stored.
    prepare(ctx, st, s);
    if (auto type = pageType(ctx)) applyPageType(ctx, st, *type, !ctx.req.isHtmx());
    saveState(ctx, st);
    model["side"] = sideModel(ctx, st, s);
  }
  return shell::page(ctx, kScreen, model, "Nueva Venta");
}

}  // namespace

void registerPosPage(Engine& engine) {
  shell::addScreen(engine, kRoute, posScreen);

  shell::endpoint(engine, "GET", "/ventas/productos", kRoute, [](Ctx& ctx, const session::SessionContext& s) {
    auto q = trimmed(param(ctx, "q"));
    // vista=lista serves the form layout's list instead of a card page.
    if (param(ctx, "vista") == "lista") return ctx.fragment(kList, listModel(ctx, s, q, filterOf(ctx)));
    auto st = loadState(ctx);
    return ctx.fragment(kCards, cardsModel(ctx, s, st, q, shell::intParam(ctx, "page", 1), filterOf(ctx)));
  });
  // The window's sale; the page asks for it when it loads ("entrada") and after each sale.
  shell::endpoint(engine, "GET", "/ventas/carrito", kRoute, [](Ctx& ctx, const session::SessionContext&) {
    return sideAnswer(
        ctx,
        [&](PosState& st) -> std::expected<void, std::string> {
          // entrada=1 marks the first request after the page loads.
          if (auto type = pageType(ctx)) applyPageType(ctx, st, *type, param(ctx, "entrada") == "1");
          return {};
        },
        CardsEffect::Quantities);
  });

  // Enter in the search box (a scanner ends with it). Without a match nothing happens.
  shell::endpoint(engine, "POST", "/ventas/escanear", kRoute, [](Ctx& ctx, const session::SessionContext& s) {
    auto q = trimmed(param(ctx, "q"));
    if (q.empty()) return nothing();
    // Only the first page of matches is looked at, with the active filters.
    auto found = loadCards(ctx, s, q, 1, filterOf(ctx));
    auto product = scanned(found.rows, q);
    if (!product) return nothing();
    return addAnswer(ctx, *product, "", param(ctx, "vista") == "lista");
  });
  cartEndpoint(engine, "/ventas/carrito/agregar", [](Ctx& ctx) {
    // An unparsable or non-object producto is ignored without a notice.
    auto product = json::parse(param(ctx, "producto"), nullptr, false);
    if (!product.is_object()) return nothing();
    auto res = addAnswer(ctx, product, trimmed(param(ctx, "precio")), param(ctx, "origen") == "lista");
    // Chosen in the price dialog: it closes.
    if (!param(ctx, "precio").empty()) res.trigger(kCloseDialog);
    return res;
  });
  cartEndpoint(engine, "/ventas/carrito/cantidad", [](Ctx& ctx) {
    auto pid = param(ctx, "pid");
    auto delta = param(ctx, "delta");
    auto typed = param(ctx, "cantidad");
    return sideAnswer(
        ctx,
        [&](PosState& st) -> std::expected<void, std::string> {
          // Without a delta the typed quantity replaces the line's; a delta that does not parse
          // changes nothing.
          if (delta.empty()) return setQuantity(st.cart, pid, typed);
          auto d = Decimal::parse(delta);
          return d ? changeQuantity(st.cart, pid, *d) : std::expected<void, std::string>{};
        },
        CardsEffect::Quantities, EditScope::line(pid));
  });
  cartEndpoint(engine, "/ventas/carrito/precio", [](Ctx& ctx) {
    auto pid = param(ctx, "pid");
    auto typed = param(ctx, "precio");
    return sideAnswer(
        ctx, [&](PosState& st) { return setPrice(st.cart, pid, typed); }, CardsEffect::None, EditScope::line(pid));
  });
  cartEndpoint(engine, "/ventas/carrito/descuento", [](Ctx& ctx) {
    auto pid = param(ctx, "pid");
    auto typed = param(ctx, "descuento");
    return sideAnswer(
        ctx, [&](PosState& st) { return setDiscount(st.cart, pid, typed); }, CardsEffect::None, EditScope::line(pid));
  });
  cartEndpoint(engine, "/ventas/carrito/quitar", [](Ctx& ctx) {
    auto pid = param(ctx, "pid");
    return sideAnswer(
        ctx,
        [&](PosState& st) -> std::expected<void, std::string> {
          removeLine(st.cart, pid);
          return {};
        },
        CardsEffect::Quantities, EditScope::line(pid));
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
    // Any kind other than "percent" is stored as "amount". The value is kept as typed and read
    // when totals are computed.
    auto kind = param(ctx, "tipo_descuento") == "percent" ? std::string("percent") : std::string("amount");
    auto value = trimmed(param(ctx, "descuento_global"));
    return sideAnswer(
        ctx,
        [&](PosState& st) -> std::expected<void, std::string> {
          st.discountKind = kind;
          st.discountValue = value;
          return {};
        },
        CardsEffect::None, EditScope::totals());
  });
  cartEndpoint(engine, "/ventas/tipo", [](Ctx& ctx) {
    auto type = param(ctx, "tipo");
    return sideAnswer(ctx, [&](PosState& st) -> std::expected<void, std::string> {
      // Choosing the current type, or something that is not a sale type, changes nothing. A type
      // the customer cannot take returns checkDocType's error and leaves the sale as it was.
      if (!isSaleType(type) || type == st.docType) return {};
      if (auto ok = checkDocType(st.customer, type); !ok) return ok;
      st.docType = type;
      // A new type needs a series of that type, so the series is picked again.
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

  cartEndpoint(engine, "/ventas/carrito/nombre", [](Ctx& ctx) {
    auto pid = param(ctx, "pid");
    auto typed = param(ctx, "nombre");
    return sideAnswer(
        ctx,
        [&](PosState& st) -> std::expected<void, std::string> {
          renameLine(st.cart, pid, typed);
          return {};
        },
        CardsEffect::None, EditScope::line(pid));
  });
  // The sale currency: every line (and an amount discount) converted, or nothing at all.
  cartEndpoint(engine, "/ventas/moneda", [](Ctx& ctx) {
    auto s = shell::sessionOf(ctx);
    auto to = normalizeCurrency(param(ctx, "moneda"));
    return sideAnswer(ctx, [&](PosState& st) -> std::expected<void, std::string> {
      // Rates are refreshed before converting. An amount discount is converted first but written
      // only after the cart converted, so a refusal leaves the discount as it was.
      auto from = saleCurrency(st, s);
      if (from == to) return {};
      refreshRates(ctx, st, s);
      auto rates = ratesOf(st);
      auto refused = std::unexpected("No hay tipo de cambio para convertir " + std::string(currencyCode(from)) + " a " +
                                     std::string(currencyCode(to)));
      std::optional<Decimal> discount;
      if (st.discountKind == "amount" && !trimmed(st.discountValue).empty()) {
        auto typed = Decimal::parse(trimmed(st.discountValue));
        if (typed) {
          discount = convertAmount(*typed, from, to, rates);
          if (!discount) return refused;
        }
      }
      if (!convertCart(st.cart, from, to, rates)) return refused;
      if (discount) st.discountValue = r2(*discount).toString(2);
      st.currency = std::string(currencyCode(to));
      // Soles have rate 1.00. For another currency the rate is taken from the refreshed rates, and
      // a missing rate only raises a notice after the conversion is kept.
      if (to == Currency::PEN) {
        st.rateText = "1.00";
      } else if (auto it = st.rates.find(currencyCode(to)); it != st.rates.end()) {
        st.rateText = it->get<std::string>();
      } else {
        ctx.notice(Notice::error("No se pudo obtener el tipo de cambio " + std::string(currencyCode(to))));
      }
      return {};
    });
  });
  cartEndpoint(engine, "/ventas/tipo-cambio", [](Ctx& ctx) {
    auto s = shell::sessionOf(ctx);
    auto typed = trimmed(param(ctx, "tc"));
    return sideAnswer(ctx, [&](PosState& st) -> std::expected<void, std::string> {
      auto currency = saleCurrency(st, s);
      // A rate typed while the sale is in soles is ignored. Otherwise it is stored with 3 decimals
      // both as the shown rate and in the rates used for conversions.
      if (currency == Currency::PEN) return {};
      auto rate = Decimal::parse(typed);
      if (!rate || *rate <= Decimal()) return std::unexpected("Ingresa un tipo de cambio mayor a 0.");
      st.rateText = rate->toString(3);
      st.rates[std::string(currencyCode(currency))] = st.rateText;
      return {};
    });
  });
  cartEndpoint(engine, "/ventas/fecha", [](Ctx& ctx) {
    auto date = trimmed(param(ctx, "fecha"));
    return sideAnswer(ctx, [&](PosState& st) -> std::expected<void, std::string> {
      if (auto ok = checkIssueDate(date, todayText(), st.docType, st.lastDate); !ok) return ok;
      // Today is stored as "", so the sale takes the current date when issued rather than the day
      // it was typed.
      st.issueDate = date == todayText() ? "" : date;
      return {};
    });
  });
  cartEndpoint(engine, "/ventas/notas", [](Ctx& ctx) {
    auto st = loadState(ctx);
    // Notes are cut to their first 500 characters and saved without re-rendering anything.
    st.notes = param(ctx, "notas").substr(0, 500);
    saveState(ctx, st);
    return nothing();
  });
  // The layout is the browser's (or the desktop's) choice; the cart stays as it is.
  cartEndpoint(engine, "/ventas/modo", [](Ctx& ctx) {
    auto mode = param(ctx, "modo") == "form" ? "form" : "pos";
    // "trying" is set only when actually switching to the form layout; any other change clears the
    // hint.
    if (salesMode(ctx) != mode) ctx.settings.set("qm_sales_mode_hint", std::string(mode) == "form" ? "trying" : "");
    ctx.settings.set(kSalesModeKey, mode);
    auto res = http::Response::html("");
    // A quote stays one in the other layout.
    res.setHeader("HX-Redirect", loadState(ctx).docType == "Q" ? std::string(kRoute) + "?type=Q" : kRoute);
    return res;
  });
  // "Ahora no" to the form layout's invitation: this browser is not asked again.
  cartEndpoint(engine, "/ventas/modo/no-invitar", [](Ctx& ctx) {
    ctx.settings.set(kFormHintKey, "no");
    return nothing();
  });
  // The blocking panel (series, certificate, cash session), asked once the page knows its window.
  shell::endpoint(engine, "GET", "/ventas/bloqueo", kRoute, [](Ctx& ctx, const session::SessionContext& s) {
    auto st = loadState(ctx);
    // The sale is prepared and saved here too, since this request may arrive before the cart's
    // own. applyPageType gets false because this is not the first load. A null gate answers an
    // empty body, which removes the panel.
    prepare(ctx, st, s);
    // Asked as the page loads, maybe before the sale itself: a quote needs no gate.
    if (auto type = pageType(ctx)) applyPageType(ctx, st, *type, false);
    saveState(ctx, st);
    auto gate = gateModel(ctx, s, st);
    if (gate.is_null()) return http::Response::html("");
    return ctx.fragment(kGate, gate);
  });
  // Another screen hands a sale over (a customer, products, or a search text).
  cartEndpoint(engine, "/ventas/llenar", [](Ctx& ctx) {
    auto handOver = json::parse(param(ctx, "datos"), nullptr, false);
    std::string search;
    auto res = sideAnswer(
        ctx,
        [&](PosState& st) -> std::expected<void, std::string> {
          auto applied = applyHandOver(st, handOver);
          if (!applied) return std::unexpected(applied.error());
          search = *applied;
          // Only a handed-over customer can change which series fit the sale.
          if (handOver.contains("client")) pickSeries(ctx, st);
          return {};
        },
        CardsEffect::Quantities);
    // The hand-over's search text is sent to the page as a qm:pos-search event after the swap
    // settles, so the new search box is there to receive it.
    if (!search.empty()) res.trigger("qm:pos-search", search, http::EventTime::AfterSettle);
    return res;
  });
  // The web build advertises the desktop program: 10 s at most every 10 minutes.
  shell::endpoint(engine, "GET", "/ventas/aviso-escritorio", kRoute, [](Ctx& ctx, const session::SessionContext&) {
    if (ctx.isDesktop()) return http::Response::html("");
    // Seconds since the epoch. With last = 1000 and now = 1500 nothing is shown, and from now =
    // 1600 the prompt appears and stores the new time. A missing setting reads as 0, so the first
    // visit shows it.
    auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    auto last = std::atoll(ctx.settings.getOr("last_desktop_prompt_time", "0").c_str());
    if (now - last < 600) return http::Response::html("");
    ctx.settings.set("last_desktop_prompt_time", std::to_string(now));
    return ctx.fragment(kDesktopPrompt, json::object());
  });

  customers::PickerAction action;
  action.guardRoute = kRoute;
  action.target = "#pos-side";
  action.swap = "innerHTML";
  // A picked customer becomes the sale's customer. The document type id falls back to iddoc when
  // idtipodoc is empty.
  action.onPick = [](Ctx& ctx, const customers::PickedCustomer& c) {
    return sideAnswer(ctx, [&](PosState& st) -> std::expected<void, std::string> {
      chooseSaleCustomer(
          ctx, st,
          SaleCustomer{c.id.value_or(""), c.name, c.numdoc, c.idtipodoc.empty() ? c.iddoc : c.idtipodoc, c.address});
      return {};
    });
  };
  // A picker that fails to register is only logged; the rest of the screen keeps its endpoints.
  if (auto made = customers::registerCustomerPicker(engine, kPosPicker, std::move(action)); !made)
    log::warn("ventas: selector de clientes no registrado: {}", made.error());
}

}  // namespace qm::sales
