/*
 * Keeps each window's point-of-sale sale between requests and turns it into the model that the
 * sales panel renders. loadState and saveState keep a PosState as a shared const object under
 * kStateKey. prepare reloads the series, currency, rates and walk-in customer when the branch or
 * offline mode changes, and pickSeries then settles the document type, series and next number.
 * sideAnswer runs one cart edit against the loaded state and saves it. It answers with out-of-band
 * fragments for the changed line and summary, or with the whole side or form fragment, plus client
 * triggers. Series and numbers come from the local offline store when one exists, else from the
 * service.
 */
#include "client/sales/pos/pos_state.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "client/catalog/catalog_ops.hpp"
#include "client/catalog/product_rules.hpp"
#include "client/company/company_ops.hpp"
#include "client/company/tax_defaults.hpp"
#include "client/core/answers.hpp"
#include "client/core/shell/screen_endpoint.hpp"
#include "client/core/shell/shell.hpp"
#include "client/customers/picker/customer_picker.hpp"
#include "client/sales/pos/customer_box.hpp"
#include "client/sales/pos/offline_numbering.hpp"
#include "client/sales/pos/pos_ops.hpp"
#include "client/shared/currency.hpp"
#include "client/shared/dates.hpp"
#include "client/shared/json_fields.hpp"
#include "client/shared/text.hpp"

namespace qm::sales {

using nlohmann::json;

// Each window's sale is kept as it is between requests: reading it back from text on every
// press would cost more than the rest of the answer once the cart is long.
constexpr const char* kStateKey = "qm_pos_state";

PosState loadState(const Ctx& ctx) {
  // A missing key yields null and a default PosState. The kept object is dereferenced into a
  // returned value, so edits stay off it until saveState.
  auto kept = std::static_pointer_cast<const PosState>(ctx.windowObject(kStateKey));
  return kept ? *kept : PosState{};
}

void saveState(Ctx& ctx, const PosState& st) {
  // Each save stores a new const object rather than changing the previous one, so a state already
  // loaded elsewhere keeps what it had.
  ctx.setWindowObject(kStateKey, std::make_shared<const PosState>(st));
}

bool isSaleType(std::string_view type) {
  // Only boleta, factura and nota de venta count; the quote type "Q" is deliberately not a sale
  // type.
  return type == "B" || type == "F" || type == "N";
}

// The branch's series: the sale operation first; a service without it still lists them for
// the company settings.
static std::optional<json> loadSeries(Ctx& ctx, const std::string& loc) {
  auto client = ctx.service();
  // When the sale operation fails, the company listing is tried. nullopt comes back only if both
  // fail, and prepare records that as seriesUnknown.
  auto got = getSeries(client, loc, "", quiet());
  json all = got ? *got : json::array();
  if (!got) {
    auto listed = company::getSeries(client, loc, quiet());
    if (!listed) return std::nullopt;
    all = *listed;
  }
  json out = json::array();
  for (const auto& s : all) {
    auto type = textOf(s, "idtipocomprobante");
    auto state = textOf(s, "estado");
    // Types other than B, F and N and series with estado "0" are dropped. Each kept entry is cut
    // down to id, serie and type, the only fields seriesOf and sideModel read.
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
  if (st.docType == "Q") {
    // A quote has no series and no number of its own.
    st.serieId.clear();
    st.correlativo = "00000001";
    st.lastDate.clear();
    return;
  }
  auto mine = seriesOf(st, st.docType);
  // Example: docType "F" with only B and N series listed gives docType "B", the first of B, F, N
  // that has any.
  if (mine.empty()) {
    // The current type has none: the first series of B, F or N decides the type.
    for (const auto* t : {"B", "F", "N"})
      if (!seriesOf(st, t).empty()) {
        st.docType = t;
        mine = seriesOf(st, t);
        break;
      }
  }
  // With no series of any type the document type stays as it was and the number restarts at
  // "00000001".
  if (mine.empty()) {
    st.serieId.clear();
    st.correlativo = "00000001";
    st.lastDate.clear();
    return;
  }
  bool known = std::any_of(mine.begin(), mine.end(), [&](const json& s) { return s.value("id", "") == st.serieId; });
  // A selected series that belongs to the type survives; otherwise the first listed series of the
  // type is chosen.
  if (!known) st.serieId = mine.front().value("id", "");
  if (st.offline) {
    auto s = shell::sessionOf(ctx);
    auto* local = shell::offlineStore(ctx, s);
    std::string code;
    for (const auto& sr : mine)
      if (sr.value("id", "") == st.serieId) code = sr.value("serie", "");
    // A missing local store is treated as a failed lookup. Any failure gives number "00000001" and
    // an empty last date.
    auto got = local ? offlineCorrelativo(*local, st.docType, code)
                     : std::expected<OfflineNumber, std::string>(std::unexpected("sin almacén local"));
    st.correlativo = got ? got->correlativo : "00000001";
    st.lastDate = got ? got->lastDate : "";
    return;
  }
  auto client = ctx.service();
  // Online numbering falls back the same way when the service does not answer.
  auto got = getCorrelativo(client, st.loc, st.docType, st.serieId, quiet());
  st.correlativo = got ? got->number : "00000001";
  st.lastDate = got ? got->lastDate : "";
}

// The branch's series and the walk-in customer, read once per window and branch, and again
// when the desktop goes offline or comes back.
void prepare(Ctx& ctx, PosState& st, const session::SessionContext& s) {
  auto* local = shell::offlineStore(ctx, s);
  bool offline = local != nullptr;
  // Series are reloaded only when the branch or offline mode changed; otherwise the list from an
  // earlier request is reused as it stands.
  if (st.loc != s.loc || st.offline != offline) {
    st.loc = s.loc;
    st.offline = offline;
    std::optional<json> series;
    if (local) {
      auto got = offlineSeries(*local);
      if (got) series = *got;
    } else {
      series = loadSeries(ctx, s.loc);
    }
    // seriesUnknown marks that neither the store nor the service gave a list, as opposed to a
    // branch that has none.
    st.seriesUnknown = !series.has_value();
    st.series = series.value_or(json::array());
    pickSeries(ctx, st);
    // Forces the walk-in customer back in below, so a customer chosen for another branch or mode
    // does not carry over.
    st.customerLoaded = false;
  }
  // Currency is empty only on a window's first prepare, so rates are fetched here just that once.
  if (st.currency.empty()) {
    st.currency = currencyOf(s);
    refreshRates(ctx, st, s);
  }
  if (!st.customerLoaded) {
    st.customer = walkInCustomer(ctx, s);
    st.customerLoaded = true;
  }
}

// The requested type is uppercased, so "q" and "f" work. A quote is always accepted. B, F or N is
// taken only on entry or when leaving a quote, and only if checkDocType accepts it for the
// customer. Leaving a quote otherwise falls to F for a RUC holder and B for anyone else. Example:
// entry false, type "B", request "F" changes nothing.
void applyPageType(Ctx& ctx, PosState& st, std::string_view type, bool entry) {
  std::string wanted(type);
  std::transform(wanted.begin(), wanted.end(), wanted.begin(), [](unsigned char c) { return std::toupper(c); });
  if (wanted == "Q") {
    if (st.docType != "Q") {
      st.docType = "Q";
      pickSeries(ctx, st);
    }
    return;
  }
  const bool quote = st.docType == "Q";
  if (isSaleType(wanted) && (entry || quote) && checkDocType(st.customer, wanted)) {
    st.docType = wanted;
    pickSeries(ctx, st);
  } else if (quote) {
    st.docType = isRucHolder(st.customer.idtipodoc, st.customer.numdoc) ? "F" : "B";
    pickSeries(ctx, st);
  }
}

std::optional<std::string> pageType(const Ctx& ctx) {
  // A plain request reads "type" from its own parameters. An HTMX request reads it from the
  // browser's address, and only while that page is the POS route.
  if (!ctx.req.isHtmx()) return shell::param(ctx, "type");
  auto url = ctx.req.header("HX-Current-URL");
  if (!url || ctx.currentPath() != kPosRoute) return std::nullopt;
  auto query = url->find('?');
  // An empty string means the page has no type, unlike nullopt, which means it cannot be known.
  if (query == std::string::npos) return std::string();
  // With no '#', find gives npos and the length wraps to a huge count, so substr takes the rest of
  // the query. With "?type=F#x" only "type=F" is parsed.
  auto fields = http::parseQuery(url->substr(query + 1, url->find('#', query) - query - 1));
  auto it = fields.find("type");
  return it == fields.end() ? std::string() : it->second;
}

GlobalDiscount globalDiscount(const PosState& st) {
  GlobalDiscount d;
  // Any kind other than "percent" counts as a fixed amount.
  d.kind = st.discountKind == "percent" ? GlobalDiscount::Kind::Percent : GlobalDiscount::Kind::Amount;
  auto v = Decimal::parse(trimmed(st.discountValue));
  // Unparsable, zero or negative input becomes a zero discount.
  d.value = v && *v > Decimal() ? *v : Decimal();
  return d;
}

std::string currencyOf(const session::SessionContext& s) {
  return std::string(currencyCode(normalizeCurrency(s.moneda)));
}

Currency saleCurrency(const PosState& st, const session::SessionContext& s) {
  return normalizeCurrency(st.currency.empty() ? currencyOf(s) : st.currency);
}

ExchangeRates ratesOf(const PosState& st) {
  ExchangeRates out;
  for (const auto& [code, value] : st.rates.items()) {
    // Rates may be kept as strings or numbers; numbers are parsed from their JSON text.
    // Non-positive or unparsable rates are left out.
    auto rate = Decimal::parse(value.is_string() ? value.get<std::string>() : value.dump());
    if (rate && *rate > Decimal()) out[normalizeCurrency(code)] = *rate;
  }
  return out;
}

// The cached rate is shown first, so offline keeps the last known value. Online, st.rates is
// replaced wholesale by the USD and EUR rates fetched for today, kept as text with 3 decimals. A
// failed fetch therefore drops that currency. false comes back only for a non-PEN sale with no
// rate left.
bool refreshRates(Ctx& ctx, PosState& st, const session::SessionContext& s) {
  auto currency = saleCurrency(st, s);
  if (currency == Currency::PEN) {
    st.rateText = "1.00";
  } else if (st.rates.contains(currencyCode(currency))) {
    st.rateText = st.rates[std::string(currencyCode(currency))].get<std::string>();
  }
  if (!st.offline) {
    auto client = ctx.service();
    auto date = isoUtcNow().substr(0, 10);  // the exchange-rate service is asked by UTC date
    json fresh = json::object();
    for (const auto* code : {"USD", "EUR"}) {
      auto got = catalog::getExchangeRate(client, code, date, quiet());
      if (!got) continue;
      if (auto rate = catalog::pickRate(*got)) fresh[code] = rate->toString(3);
    }
    st.rates = fresh;
  }
  if (currency == Currency::PEN) return true;
  auto code = std::string(currencyCode(currency));
  if (!st.rates.contains(code)) return false;
  st.rateText = st.rates[code].get<std::string>();
  return true;
}

std::string salesMode(const Ctx& ctx) {
  // Anything but "form", including a missing setting, means the POS layout.
  return ctx.settings.getOr(kSalesModeKey, "pos") == "form" ? "form" : "pos";
}

std::string todayText() {
  return formatDate(todayInLima());
}

static json totalsModel(Ctx& ctx, const PosState& st, const std::string& code) {
  auto tax = company::taxDefaults(ctx);
  // Totals come from the cart lines, the global discount, the company tax rate and whether prices
  // already include IGV.
  auto figures = computeSale(saleLines(st.cart), globalDiscount(st), tax.rate, tax.pricesIncludeIgv());
  const auto& t = figures.totals;
  auto money = [&](Decimal d) { return formatMoney(d, code); };
  json rows = json::array();
  auto row = [&](std::string label, Decimal amount, std::string id) {
    rows.push_back({{"label", std::move(label)}, {"amount", money(amount)}, {"id", std::move(id)}});
  };
  // Only categories with a positive amount get a row; the IGV row appears only alongside taxed
  // operations.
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
  // Shown as a negative: a subtotal of 100 and 90 after line discounts gives -10 in the sale
  // currency.
  if (lineDiscounts) itemDiscounts = money(-(t.subtotal - t.afterLineDiscount));
  json applied = nullptr;
  // The applied global discount is shown only when a positive discount value is set.
  if (globalDiscount(st).value > Decimal()) applied = money(-t.discountApplied);
  return {{"rows", rows},
          {"itemDiscounts", itemDiscounts},
          {"applied", applied},
          {"total", money(t.total)},
          {"discountValue", st.discountValue},
          {"isPercent", st.discountKind == "percent"},
          {"code", code}};
}

static json lineModel(const PosLine& l, const std::string& code) {
  // Example: price 10, quantity 2, discount 25 gives -5, which the amount field below shows as
  // zero.
  auto lineAmount = r2(l.unitPrice() * l.quantity - l.discount);
  // A price under cost plus 5 % is worth a warning, never a refusal.
  json lowMargin = nullptr;
  // Example: cost 10 warns at price 10.49 but not at 10.50; a missing or zero cost never warns.
  if (l.cost && *l.cost > Decimal() && l.unitPrice() < *l.cost * Decimal::parse("1.05").value_or(Decimal()))
    lowMargin = "MARGEN BAJO (Costo: " + code + " " + l.cost->toString(2) + ")";
  // The vals entries are JSON text for the markup to send back, with the minus and plus buttons
  // carrying deltas of -1 and 1. Services show "Servicio" instead of stock, and the unit defaults
  // to "und".
  return {
      {"pid", l.pid},
      {"domId", domId("pos-line", l.pid)},
      {"name", l.name},
      {"code", l.code},
      {"qty", quantityText(l.quantity)},
      {"price", l.unitPrice().toString(2)},
      {"custom", l.customPrice.has_value()},
      {"discount", l.discount.isZero() ? std::string() : l.discount.toString(2)},
      {"amount", formatMoney(lineAmount < Decimal() ? Decimal() : lineAmount, code)},
      {"vals", json{{"pid", l.pid}}.dump()},
      {"lowMargin", lowMargin},
      {"renamed", !l.originalName.empty()},
      {"stock", l.service ? json("Servicio") : json(quantityText(l.stock) + " " + (l.unit.empty() ? "und" : l.unit))},
      {"minusVals", json{{"pid", l.pid}, {"delta", "-1"}}.dump()},
      {"plusVals", json{{"pid", l.pid}, {"delta", "1"}}.dump()}};
}

static json currencyChoices(const std::string& chosen) {
  json out = json::array();
  for (const auto* c : {"PEN", "USD", "EUR"}) out.push_back({{"code", c}, {"selected", chosen == c}});
  return out;
}

// The number before the next one, as the offline screen shows it.
static std::string lastNumberText(const std::string& next) {
  // Only the digits count, and none means "1". Example: "00000123" gives 122, padded by
  // padCorrelativo; 0 stays 0.
  auto n = std::stoll(digitsOnly(next).empty() ? "1" : digitsOnly(next));
  return padCorrelativo(std::to_string(n > 0 ? n - 1 : 0));
}

static json customerModel(const SaleCustomer& c) {
  auto digits = digitsOnly(c.numdoc);
  bool ruc = isRucHolder(c.idtipodoc, c.numdoc);
  // A document number that is empty, all eight zeros or "0" is not shown; RUC or DNI is chosen by
  // isRucHolder. An address of "-" counts as none.
  bool shown = !digits.empty() && digits != "00000000" && digits != "0";
  return {{"name", c.name.empty() ? kWalkInName : c.name},
          {"doc", shown ? json((ruc ? "RUC " : "DNI ") + c.numdoc) : json(nullptr)},
          {"address", c.address.empty() || c.address == "-" ? json(nullptr) : json(c.address)}};
}

std::string docTypeLabel(std::string_view type) {
  if (type == "F") return "Factura electrónica";
  if (type == "N") return "Nota de venta";
  if (type == "Q") return "Proforma";
  // Any other type, B included, is labelled as a boleta.
  return "Boleta de venta electrónica";
}

json sideModel(Ctx& ctx, const PosState& st, const session::SessionContext& s) {
  auto code = std::string(currencyCode(saleCurrency(st, s)));
  json lines = json::array();
  for (const auto& l : st.cart.lines) lines.push_back(lineModel(l, code));
  const bool quote = st.docType == "Q";
  json types = json::array();
  for (const auto& [type, icon] : {std::pair{"B", "🧾"}, std::pair{"F", "📄"}, std::pair{"N", "📝"}}) {
    // A quote is made from its own address ("?type=Q"), not chosen beside the documents.
    if (quote || seriesOf(st, type).empty()) continue;
    types.push_back({{"type", type},
                     {"label", docTypeLabel(type)},
                     {"icon", icon},
                     {"active", st.docType == type},
                     {"id", domId("pos-type", type)},
                     {"vals", json{{"tipo", type}}.dump()}});
  }
  json series = json::array();
  std::string serieCode;
  // serieCode stays empty unless the selected id is among the current type's series, and then the
  // number is null.
  for (const auto& sr : seriesOf(st, st.docType)) {
    bool chosen = sr.value("id", "") == st.serieId;
    if (chosen) serieCode = sr.value("serie", "");
    series.push_back({{"id", sr.value("id", "")}, {"serie", sr.value("serie", "")}, {"selected", chosen}});
  }
  return {
      {"lines", lines},
      {"hasLines", !lines.empty()},
      {"count", std::to_string(st.cart.lines.size())},
      {"types", types},
      {"docType", st.docType},
      {"series", series},
      {"manySeries", series.size() > 1},
      {"noSeries", series.empty() && !quote},
      {"quote", quote},
      {"number", serieCode.empty() ? json(nullptr) : json(serieCode + "-" + st.correlativo)},
      {"customer", customerModel(st.customer)},
      {"pickerUrl", customers::customerPickerUrl(kPosPicker, s.loc)},
      {"totals", totalsModel(ctx, st, code)},
      {"currencies", currencyChoices(code)},
      {"rateText", st.rateText},
      {"rateFixed", code == "PEN"},
      {"showDate", st.docType != "Q"},
      {"issueDate", st.issueDate.empty() ? todayText() : st.issueDate},
      {"today", todayText()},
      {"lastNumber", st.offline && st.correlativo != "00000001" ? json("Último TID: " + lastNumberText(st.correlativo))
                                                                : json(nullptr)},
      {"offline", st.offline},
      {"notes", st.notes},
      {"canCharge", !lines.empty()},
      {"customerBox", salesMode(ctx) == "form" ? customerBoxModel(st) : json(nullptr)}};
}

// Only the changed line, the count, the totals and "Cobrar", swapped out of band; the rest of
// the panel (customer, series, the field being typed in) stays as it is.
static std::optional<std::string> partialPanel(Ctx& ctx, const PosState& before, const PosState& st,
                                               const session::SessionContext& s, const EditScope& scope) {
  // A whole-panel scope, or a cart empty before or after the edit, returns nullopt and the caller
  // renders the full panel. The first line added and the last one removed therefore redraw
  // everything.
  if (scope.kind == EditScope::Kind::Whole || before.cart.empty() || st.cart.empty()) return std::nullopt;
  bool form = salesMode(ctx) == "form";
  auto code = std::string(currencyCode(saleCurrency(st, s)));
  std::string html;
  if (scope.kind == EditScope::Kind::Line) {
    const auto* was = before.cart.find(scope.pid);
    const auto* now = st.cart.find(scope.pid);
    const char* tpl = form ? "sales/pos/pos_form_line" : "sales/pos/pos_line";
    if (now) {
      auto model = lineModel(*now, code);
      // oob tells the template an existing line replaces itself. A new line is wrapped in a
      // container appended out of band to the list, or to the table body in form mode.
      model["oob"] = was != nullptr;
      auto line = ctx.engine.renderer().render(tpl, model);
      // A failed render falls back to the full panel; the same applies to the summary below.
      if (!line) return std::nullopt;
      html += was ? *line
                  : (form ? "<tbody hx-swap-oob=\"beforeend:#pos-lines > tbody\">" + *line + "</tbody>"
                          : "<ul hx-swap-oob=\"beforeend:#pos-lines\">" + *line + "</ul>");
    } else if (was) {
      // A removed line is sent as an empty element with a delete swap, which removes it by its id.
      html += std::string(form ? "<tr" : "<li") + " id=\"" + domId("pos-line", scope.pid) +
              "\" hx-swap-oob=\"delete\">" + (form ? "</tr>" : "</li>");
    }
  }
  json summary = {{"oob", true},
                  {"count", std::to_string(st.cart.lines.size())},
                  {"totals", totalsModel(ctx, st, code)},
                  {"canCharge", !st.cart.empty()},
                  {"quote", st.docType == "Q"}};
  auto rest = ctx.engine.renderer().render("sales/pos/pos_summary", summary);
  if (!rest) return std::nullopt;
  return html + *rest;
}

http::Response sideAnswer(Ctx& ctx, const CartEdit& edit, CardsEffect effect, const EditScope& scope) {
  auto s = shell::sessionOf(ctx);
  auto st = loadState(ctx);
  prepare(ctx, st, s);
  // The before copy is only needed for a partial answer, which a Whole scope never gives.
  auto before = scope.kind == EditScope::Kind::Whole ? PosState{} : st;
  auto done = edit(st);
  if (!done) ctx.notice(Notice::error(done.error()));
  if (done) st.issueKey.clear();  // another sale for the service
  // Saved even when the edit was refused, so the reloads done by prepare are kept.
  saveState(ctx, st);
  std::optional<std::string> partial;
  if (!done) {
    // Refused: nothing changed, but a typed field must show the kept value again.
    if (scope.kind == EditScope::Kind::Line) partial = partialPanel(ctx, st, st, s, scope);
  } else {
    partial = partialPanel(ctx, before, st, s, scope);
  }
  http::Response res;
  if (partial) {
    res = http::Response::html(std::move(*partial));
    // Only the out-of-band parts apply; the request's own target is left untouched.
    res.setHeader("HX-Reswap", "none");
  } else {
    res = ctx.fragment(salesMode(ctx) == "form" ? kPosForm : kPosSide, sideModel(ctx, st, s));
  }
  // kAdded fires only when an adding edit succeeded; the cart triggers below fire for any effect,
  // refused edits included.
  if (done && effect == CardsEffect::Added) res.trigger(kAdded);
  if (effect != CardsEffect::None) {
    // A removed line finds no entry and sends an empty qty for its card.
    if (partial && scope.kind == EditScope::Kind::Line) {
      // One product's quantity changed: its card (when shown) updates itself, no reload of
      // the whole page of cards.
      const auto* line = st.cart.find(scope.pid);
      res.trigger(kCardChanged, {{"card", domId("pos-card", scope.pid)},
                                 {"qty", line ? quantityText(line->quantity) : std::string()}});
    } else {
      res.trigger(kCartChanged);
    }
  }
  return res;
}

void cartEndpoint(Engine& engine, const std::string& path, std::function<http::Response(Ctx&)> handler) {
  // The handler ignores the session argument; it only gets the POST registration at path through
  // shell::endpoint under kPosRoute.
  shell::endpoint(engine, "POST", path, kPosRoute,
                  [handler = std::move(handler)](Ctx& ctx, const session::SessionContext&) { return handler(ctx); });
}

}  // namespace qm::sales
