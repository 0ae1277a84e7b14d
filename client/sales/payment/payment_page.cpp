#include "client/sales/payment/payment_page.hpp"

#include <cctype>
#include <chrono>

#include <fmt/format.h>
#include <random>

#include "client/cash/cash_ops.hpp"
#include "client/company/tax_defaults.hpp"
#include "client/core/answers.hpp"
#include "client/core/log.hpp"
#include "client/core/shell/screen_endpoint.hpp"
#include "client/core/store/local_store.hpp"
#include "client/printing/base64_document.hpp"
#include "client/sales/payment/delivery_search.hpp"
#include "client/sales/payment/gift_cards.hpp"
#include "client/sales/payment/instalments.hpp"
#include "client/sales/payment/issue_checks.hpp"
#include "client/sales/payment/issue_request.hpp"
#include "client/sales/payment/offline_sale.hpp"
#include "client/sales/payment/payment_lines.hpp"
#include "client/sales/payment/payment_state.hpp"
#include "client/sales/payment/sale_print.hpp"
#include "client/sales/payment/sunat_extras.hpp"
#include "client/sales/pos/pos_ops.hpp"
#include "client/sales/pos/pos_state.hpp"
#include "client/shared/currency.hpp"
#include "client/shared/dates.hpp"
#include "client/shared/text.hpp"

namespace qm::sales {

using nlohmann::json;
using shell::param;

namespace {

constexpr const char* kDialog = "sales/payment/payment_dialog";
constexpr const char* kBody = "sales/payment/payment_body";
constexpr const char* kSuccess = "sales/payment/payment_success";
constexpr const char* kPlaces = "sales/payment/payment_places";
// The company's retention and perception settings, read when the dialog opens.
constexpr const char* kRetentionConfig = "qm_pos_retention_config";

SaleFigures figuresOf(Ctx& ctx, const PosState& st) {
  auto tax = company::taxDefaults(ctx);
  return computeSale(saleLines(st.cart), globalDiscount(st), tax.rate, tax.pricesIncludeIgv());
}

std::vector<Account> loadAccounts(Ctx& ctx, const session::SessionContext& s) {
  std::vector<Account> out;
  if (auto* local = shell::offlineStore(ctx, s)) {
    auto rows = local->port().select("SELECT id, holder, bank FROM accounts ORDER BY id", json::array());
    if (rows)
      for (const auto& r : *rows) out.push_back(accountFromJson(r));
    return out;
  }
  auto client = ctx.service();
  auto got = cash::getAccounts(client, quiet());
  if (got)
    for (const auto& a : *got) out.push_back(Account{a.id, a.holder, ""});
  return out;
}

// The dialog's state is ready: accounts read once, the first line on the cash drawer and, for
// a cash sale, following the total as it changes.
void preparePayment(Ctx& ctx, PosState& st, const session::SessionContext& s, Decimal total) {
  if (!st.paymentReady) {
    if (st.payment.lines.empty()) st.payment = initialPaymentState(todayText());
    st.accounts = loadAccounts(ctx, s);
    onAccountsLoaded(st.payment, st.accounts, total);
    st.paymentReady = true;
  } else {
    // The cart changed since (or a new sale began): a cash line that showed the old total follows.
    followTotal(st.payment, st.paymentTotal, total);
  }
  st.paymentTotal = total;
}

std::string serieCodeOf(const PosState& st) {
  for (const auto& sr : st.series)
    if (sr.value("id", "") == st.serieId) return sr.value("serie", "");
  return {};
}

// What one answer shows beyond the kept state: the gift card code as typed and its refusal, and
// the SUNAT section kept open while it is being edited.
struct BodyView {
  std::optional<std::size_t> giftLine;
  std::string giftCode;
  std::string giftError;
  bool extrasOpen = false;
};

json retentionConfig(Ctx& ctx, const session::SessionContext& s, bool refresh) {
  if (!refresh)
    if (auto kept = ctx.windowGet(kRetentionConfig); kept && !kept->empty()) {
      auto config = json::parse(*kept, nullptr, false);
      if (config.is_object()) return config;
    }
  json config = json::object();
  if (!shell::offlineStore(ctx, s)) {
    auto client = ctx.service();
    if (auto got = getRetencionConfig(client, s.idempresa, quiet())) config = *got;
  }
  ctx.windowSet(kRetentionConfig, config.dump());
  return config;
}

// A rate from the service (number or text), else `fallback`.
std::string configRate(const json& config, std::string_view key, std::string_view fallback) {
  auto it = config.find(key);
  if (it == config.end() || it->is_null()) return std::string(fallback);
  auto text = trimmed(it->is_string() ? it->get<std::string>() : it->dump());
  auto rate = Decimal::parse(text);
  return rate ? rateText(*rate) : std::string(fallback);
}

json extrasModel(const PosState& st, Decimal total, Currency currency, const json& config, const BodyView& view) {
  const auto& p = st.payment;
  const auto code = std::string(currencyCode(currency));
  json codes = json::array();
  for (const auto& c : detractionCodes())
    codes.push_back({{"value", c.code}, {"label", detractionOptionLabel(c)}, {"selected", c.code == p.detractionCode}});
  const Decimal detractionRate = amountOf(p.detractionRate);
  json detraction = {{"on", p.detraction}, {"codes", codes}, {"rate", p.detractionRate}};
  detraction["spot"] = detractionSpotText(total, detractionRate, currency == Currency::PEN ? "S/" : code);
  if (currency != Currency::PEN) {
    auto tc = exchangeRateOf(st.rateText);
    if (auto pen = detractionAmountPen(total, detractionRate, currency, tc))
      detraction["law"] = detractionLawText(*pen, *tc);
    else
      detraction["warning"] =
          "El tipo de cambio (T.C.) debe ser mayor a 1.00 para calcular la detracción en soles (PEN). "
          "Corríjalo en la venta.";
  }
  json retention = {{"on", p.retention},
                    {"rate", p.retentionRate},
                    {"amount", formatMoney(retentionAmount(total, amountOf(p.retentionRate)), code)}};
  json perception = nullptr;
  if (perceptionOffered(config.value("es_agente_percepcion", json())))
    perception = {{"on", p.perception}, {"rate", configRate(config, "tasa_percepcion", "2")}};
  json types = json::array();
  for (const auto& [value, label] : {std::pair{"04", "Factura (04)"}, std::pair{"05", "Boleta de Venta (05)"}})
    types.push_back({{"value", value}, {"label", label}, {"selected", p.advanceType == value}});
  json advance = {{"on", p.advanceDeduction}, {"types", types}, {"number", p.advanceNumber}, {"amount", p.advance}};
  json out = {{"detraction", detraction}, {"retention", retention}, {"perception", perception}, {"advance", advance}};
  out["open"] = p.detraction || p.retention || p.perception || p.advanceDeduction || view.extrasOpen;
  out["currency"] = code;
  return out;
}

json deliveryModel(const PaymentState& p) {
  auto coord = [](const std::optional<Decimal>& d) { return d ? d->toString(6) : std::string(); };
  return {{"on", p.delivery},
          {"address", p.deliveryAddress},
          {"reference", p.deliveryReference},
          {"latitude", coord(p.latitude)},
          {"longitude", coord(p.longitude)}};
}

json bodyModel(const PosState& st, Decimal total, Currency currency, const json& config, const BodyView& view = {}) {
  const auto code = std::string(currencyCode(currency));
  const auto& p = st.payment;
  auto money = [&](Decimal d) { return formatMoney(d, code); };
  json lines = json::array();
  for (std::size_t i = 0; i < p.lines.size(); ++i) {
    const auto& l = p.lines[i];
    const bool gift = l.metodo == kMethodGiftCard;
    json methods = json::array();
    for (auto m : paymentMethods()) methods.push_back({{"value", m}, {"selected", m == l.metodo}});
    json accounts = json::array({{{"id", "0"}, {"label", "Sin cuenta"}, {"selected", l.cuentaId == "0"}}});
    for (const auto& a : st.accounts)
      accounts.push_back({{"id", a.id}, {"label", accountLabel(a)}, {"selected", a.id == l.cuentaId}});
    json line = {{"index", std::to_string(i)},
                 {"methods", methods},
                 {"amount", l.monto},
                 {"accounts", accounts},
                 {"reference", l.referencia},
                 {"removable", i > 0},
                 {"vals", json{{"linea", std::to_string(i)}}.dump()}};
    // A card line is the card's own (its code and the amount it covers); a line switched to the
    // card method asks for the code first.
    if (gift && !l.ref.empty()) line["giftApplied"] = {{"giftCode", l.ref}, {"giftAmount", l.monto}};
    if (gift && l.ref.empty()) {
      bool typed = view.giftLine == i;
      line["giftPending"] = {{"giftCode", typed ? view.giftCode : std::string()},
                             {"giftError", typed && !view.giftError.empty() ? json(view.giftError) : json(nullptr)}};
    }
    lines.push_back(std::move(line));
  }
  bool credit = p.condition == "2";
  json instalments = json::array();
  for (std::size_t i = 0; i < p.instalments.size(); ++i)
    instalments.push_back(
        {{"title", instalmentTitle(i)}, {"date", p.instalments[i].fecha}, {"amount", p.instalments[i].monto}});
  auto change = changeDue(p, total);
  return {{"lines", lines},
          {"credit", credit},
          {"cash", !credit},
          {"advance", p.advance},
          {"currency", code},
          {"dueDate", p.dueDate},
          {"count", std::to_string(std::max<std::size_t>(1, p.instalments.size()))},
          {"maxCount", kMaxInstalments},
          {"instalments", instalments},
          {"financed", money(financedBalance(p, total))},
          {"paid", money(paidAmount(p))},
          {"change", change > Decimal() ? json(money(change)) : json(nullptr)},
          {"owed", !credit && amountOwed(p, total) > Decimal() ? json(money(amountOwed(p, total))) : json(nullptr)},
          {"extras", extrasModel(st, total, currency, config, view)},
          {"delivery", deliveryModel(p)},
          {"notes", st.notes},
          {"error", st.paymentError.empty() ? json(nullptr) : json(st.paymentError)}};
}

json dialogModel(Ctx& ctx, const PosState& st, const session::SessionContext& s, Decimal total) {
  auto code = std::string(currencyCode(saleCurrency(st, s)));
  auto serie = serieCodeOf(st);
  return {{"total", formatMoney(total, code)},
          {"docLabel", docTypeLabel(st.docType)},
          {"number", serie.empty() ? std::string("—") : serie + "-" + st.correlativo},
          {"confirmLabel", confirmLabel(st.docType)},
          {"body", bodyModel(st, total, saleCurrency(st, s), retentionConfig(ctx, s, false))}};
}

using PaymentEdit = std::function<void(PosState&, Decimal, const session::SessionContext&, BodyView&)>;

// A payment edit: apply it and answer the dialog's body again.
http::Response editAnswer(Ctx& ctx, const PaymentEdit& edit) {
  auto s = shell::sessionOf(ctx);
  auto st = loadState(ctx);
  prepare(ctx, st, s);
  auto total = figuresOf(ctx, st).totals.total;
  preparePayment(ctx, st, s, total);
  BodyView view;
  edit(st, total, s, view);
  st.issueKey.clear();  // the request changes with the payment
  saveState(ctx, st);
  return ctx.fragment(kBody, bodyModel(st, total, saleCurrency(st, s), retentionConfig(ctx, s, false), view));
}

// "APLICAR" on a line switched to the card method: the service tells the card's balance and the
// card takes that line's place. A refusal stays under the code, as typed, and as a notice.
void applyGiftCardOn(Ctx& ctx, const session::SessionContext& s, PosState& st, std::size_t index,
                     std::string_view typed, Decimal total, BodyView& view) {
  view.giftLine = index;
  view.giftCode = giftCardCode(typed).substr(0, 40);
  auto refused = [&](std::string message) {
    view.giftError = message;
    ctx.notice(Notice::error(std::move(message)));
  };
  if (view.giftCode.empty()) return refused(std::string(kGiftCardEmpty));
  auto& p = st.payment;
  // The check tells the whole balance, not what this sale already took from it.
  for (const auto& l : p.lines)
    if (l.ref == view.giftCode) return refused("La tarjeta " + view.giftCode + " ya está aplicada en esta venta");
  if (shell::offlineStore(ctx, s)) return refused(std::string(kGiftCardUnreachable));
  auto client = ctx.service();
  auto checked = checkGiftCard(client, view.giftCode, quiet());
  if (!checked && (checked.error().status == 0 || checked.error().status >= 500))
    return refused(std::string(kGiftCardUnreachable));
  auto balance = readGiftCardCheck(checked ? *checked : checked.error().json);
  if (!balance) return refused(balance.error());

  const PaymentState before = p;
  const bool onlyLine = p.lines.size() == 1;
  if (onlyLine) {
    // The first line always stays: it becomes the cash line for whatever the card leaves.
    setPaymentMethod(p, 0, kMethodCash, st.accounts);
    p.lines[0].monto.clear();
  } else {
    removePaymentLine(p, index, total);
  }
  auto applied = applyGiftCard(p, view.giftCode, *balance, total);
  if (!applied) {
    p = before;
    return refused(applied.error());
  }
  if (onlyLine) {
    auto owed = amountOwed(p, total);
    p.lines[0].monto = p.credit() ? "0.00" : owed > Decimal() ? owed.toString(2) : "";
  }
  view.giftLine.reset();
  view.giftCode.clear();
  ctx.notice(Notice::success(*applied));
}

// Each card line is charged for the issued document. A service that already took the card with
// the issue answers the same document's charge without taking it twice.
void chargeGiftCards(Ctx& ctx, const PaymentState& payment, const std::string& tid) {
  auto charges = giftCardCharges(payment);
  if (charges.empty()) return;
  auto client = ctx.service();
  for (const auto& charge : charges) {
    if (amountOf(charge.amount) <= Decimal()) continue;
    auto used = useGiftCard(client, charge.code, amountOf(charge.amount).toString(2), tid, quiet());
    if (!used)
      ctx.notice(
          Notice::error("Venta registrada, pero no se pudo descontar la GiftCard " + charge.code + ": " +
                        (used.error().message.empty() ? std::string("Error de conexión") : used.error().message)));
  }
}

std::string freshIssueKey() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
  static thread_local std::mt19937 rng{std::random_device{}()};
  return saleIdempotencyKey(ms, std::uniform_int_distribution<int>(1000, 9999)(rng));
}

http::Response refuse(Ctx& ctx, PosState& st, const session::SessionContext& s, Decimal total, std::string message,
                      std::string notice = {}) {
  st.paymentError = std::move(message);
  saveState(ctx, st);
  if (!notice.empty()) ctx.notice(Notice::error(notice));
  return ctx.fragment(kBody, bodyModel(st, total, saleCurrency(st, s), retentionConfig(ctx, s, false)));
}

// The sale is issued (or kept for later): it starts over with the walk-in customer and the next
// number, and the success dialog replaces the payment dialog. `id` empty: no ticket to show.
// `shown` adds to (or replaces) what the dialog shows: a quote's own ticket.
http::Response issuedAnswer(Ctx& ctx, PosState& st, const std::string& message, const std::string& number,
                            const std::string& id, const json& shown = nullptr) {
  const bool delivery = st.payment.delivery;
  st.cart.lines.clear();
  st.discountValue.clear();
  st.notes.clear();
  st.issueDate.clear();
  st.customerLoaded = false;
  st.issueKey.clear();
  st.paymentError.clear();
  resetAfterIssue(st.payment, st.accounts);
  // The next sale starts with the walk-in customer, who cannot receive a factura.
  if (st.docType == "F") st.docType = "B";
  pickSeries(ctx, st);
  saveState(ctx, st);
  json model = {{"message", message}, {"number", number}};
  if (!id.empty()) {
    model["ticketUrl"] = "/ventas/ticket?id=" + http::urlEncode(id);
    model["downloadUrl"] = "/ventas/ticket?descargar=1&id=" + http::urlEncode(id);
    model["printVals"] = json{{"id", id}}.dump();
  }
  if (delivery) model["deliveryUrl"] = "/despachos";  // "Gestionar Despacho"
  if (shown.is_object()) model.update(shown);
  auto res = ctx.fragment(kSuccess, model);
  retarget(res, "#qm-modal", "innerHTML");
  res.trigger(kCloseDialog);
  res.trigger("qm:pos-sale-issued");
  res.trigger(kCartChanged);
  return res;
}

constexpr const char* kQuoteFailed = "Error al crear proforma";

// The quote ticket's file name: the service's, else "proforma-PF-" + number + ".pdf"; only
// characters a Content-Disposition header carries safely.
std::string quoteFileName(std::string_view given, std::string_view number) {
  std::string name;
  for (char c : given.empty() ? "proforma-PF-" + std::string(number) + ".pdf" : std::string(given))
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.') name += c;
  return name.empty() || name == ".pdf" ? std::string("proforma.pdf") : name;
}

// Type Q: a quote is made instead of a document. It takes no money, so the sale screen's button
// makes it without the payment dialog; only the issue routine's checks that concern a quote apply.
// A refusal is a notice and the sale stays as it was.
http::Response confirmQuote(Ctx& ctx) {
  auto s = shell::sessionOf(ctx);
  auto st = loadState(ctx);
  prepare(ctx, st, s);
  auto refused = [&](const std::string& message) {
    ctx.notice(Notice::error(message));
    return nothing();
  };
  auto figures = figuresOf(ctx, st);
  IssueCheck check;
  check.cartEmpty = st.cart.empty();
  check.docType = "Q";
  check.customer = &st.customer;
  check.issueDate = todayText();
  check.today = todayText();
  check.total = figures.totals.total;
  if (auto ok = checkIssue(check); !ok) return refused(ok.error().message);
  // Quotes are kept by the service alone.
  if (shell::offlineStore(ctx, s)) return refused(kQuoteFailed);

  auto fields = quoteForm(st.cart, figures, st.customer.id, st.notes, todayText());
  // The customer as the quote shows it, also one typed at the counter and never saved.
  fields["customer_name"] = st.customer.name;
  fields["customer_numdoc"] = st.customer.numdoc;
  fields["customer_iddoc"] = st.customer.idtipodoc;
  fields["customer_address"] = st.customer.address;
  fields["currency"] = std::string(currencyCode(saleCurrency(st, s)));
  auto client = ctx.service();
  auto made = createQuote(client, fields, quiet());
  if (!made) {
    log::warn("ventas: proforma no creada: {}", made.error().message);
    return refused(kQuoteFailed);
  }
  json shown = json::object();
  if (!made->id.empty()) {
    auto url = "/ventas/proforma/ticket?id=" + http::urlEncode(made->id) + "&numero=" + http::urlEncode(made->tid);
    shown = {{"ticketUrl", url}, {"downloadUrl", url + "&descargar=1"}};
  }
  return issuedAnswer(ctx, st, "Proforma generada con éxito", made->tid.empty() ? "" : "PF-" + made->tid, {}, shown);
}

// A quote's ticket, decoded, kept for the window: the preview and the download ask for it.
struct QuotePdf {
  std::string bytes;
  std::string name;
};
std::expected<std::shared_ptr<const QuotePdf>, std::string> quoteTicketPdf(Ctx& ctx, const std::string& id,
                                                                           const std::string& number) {
  if (id.empty()) return std::unexpected("No se pudo generar el ticket");
  auto key = "quote_ticket:" + id;
  if (auto kept = ctx.windowObject(key)) return std::static_pointer_cast<const QuotePdf>(kept);
  auto client = ctx.service();
  auto got = getQuoteTicket(client, id, quiet());
  if (!got) return std::unexpected(got.error().message);
  auto pdf = printing::decodeDocument(got->ticket);
  if (!pdf) return std::unexpected(pdf.error());
  auto out = std::make_shared<const QuotePdf>(QuotePdf{std::move(*pdf), quoteFileName(got->name, number)});
  ctx.setWindowObject(key, out);
  return out;
}

// "Generar …": the checks, the request, the service's answer; on success the sale starts over
// and the success dialog takes the place of this one.
http::Response confirm(Ctx& ctx) {
  auto s = shell::sessionOf(ctx);
  auto st = loadState(ctx);
  prepare(ctx, st, s);
  auto figures = figuresOf(ctx, st);
  auto total = figures.totals.total;
  preparePayment(ctx, st, s, total);
  st.notes = param(ctx, "notas").substr(0, 500);
  if (st.docType == "Q") {
    saveState(ctx, st);
    return confirmQuote(ctx);
  }
  auto currency = saleCurrency(st, s);
  auto code = std::string(currencyCode(currency));
  const auto config = retentionConfig(ctx, s, false);
  if (!perceptionOffered(config.value("es_agente_percepcion", json()))) st.payment.perception = false;

  if (auto ok = checkConfirm(st.payment, total, code); !ok) return refuse(ctx, st, s, total, ok.error());
  IssueCheck check;
  check.cartEmpty = st.cart.empty();
  check.docType = st.docType;
  check.hasSeries = !st.serieId.empty();
  for (const auto& sr : st.series)
    if (sr.value("id", "") == st.serieId) check.seriesType = sr.value("type", "");
  check.customer = &st.customer;
  check.issueDate = st.issueDate.empty() ? todayText() : st.issueDate;
  check.today = todayText();
  check.lastDate = st.lastDate;
  check.total = total;
  check.detraction = st.payment.detraction;
  check.currency = currency;
  check.exchangeRate = exchangeRateOf(st.rateText);
  if (auto ok = checkIssue(check); !ok) {
    if (ok.error().fix == IssueRefusal::Fix::ToFactura) {
      st.docType = "F";
      pickSeries(ctx, st);
    }
    return refuse(ctx, st, s, total, ok.error().message, ok.error().notice);
  }

  if (st.issueKey.empty()) st.issueKey = freshIssueKey();
  IssueInput in;
  in.idempotencyKey = st.issueKey;
  in.loc = s.loc;
  in.employee = s.empleadoId;
  in.customer = &st.customer;
  in.serieId = st.serieId;
  in.serie = serieCodeOf(st);
  in.docType = st.docType;
  in.notes = st.notes;
  in.cart = &st.cart;
  in.figures = &figures;
  in.discountKind = globalDiscount(st).kind;
  in.discountTyped = st.discountValue;
  in.payment = &st.payment;
  in.accounts = st.accounts;
  in.currency = currency;
  in.exchangeRate = st.rateText;
  in.issueDate = check.issueDate;
  in.companyRetentionRate = config.value("tasa_retencion", json());
  in.companyPerceptionRate = config.value("tasa_percepcion", json());
  auto request = issueRequest(in);
  // A card line carries its code: the service needs it to take the card.
  auto& pagos = request["pagos"];
  for (std::size_t i = 0; i < st.payment.lines.size() && i < pagos.size(); ++i)
    if (!st.payment.lines[i].ref.empty()) pagos[i]["ref"] = st.payment.lines[i].ref;

  // The desktop without network keeps the sale in its queue; so it does when the service cannot
  // be reached at the moment of sending (the key goes with it).
  auto saveLocally = [&](store::LocalStore& local) {
    OfflineSale sale{s.idempresa,
                     s.loc,
                     s.empleadoId,
                     st.docType,
                     serieCodeOf(st),
                     st.customer.id,
                     st.customer.name.empty() ? std::string("CLIENTE VARIOS") : st.customer.name,
                     st.customer.numdoc,
                     total.toString(2),
                     figures.totals.subtotal.toString(2),
                     figures.totals.igv.toString(2),
                     currencyOf(s),
                     request};
    auto saved = saveOfflineSale(local, sale, isoUtcNow());
    if (!saved) return refuse(ctx, st, s, total, saved.error());
    // The customer still leaves with a receipt: a provisional ticket, shown and printed as usual.
    auto ticket = keepProvisionalTicket(ctx, provisionalTicket(request, *saved, offlineIssuer(local, s)));
    return issuedAnswer(ctx, st, "¡Venta registrada localmente! Se sincronizará automáticamente al detectar internet.",
                        saved->number, ticket);
  };
  if (auto* local = shell::offlineStore(ctx, s)) return saveLocally(*local);

  auto client = ctx.service();
  service::RequestOptions options;
  options.acceptBelow500 = true;
  options.skipErrorToast = true;
  auto sent = client.post("/generar_comprobante", service::JsonBody{request}, options);
  if (!sent && (sent.error().status == 0 || sent.error().status >= 500) && ctx.isDesktop() && ctx.engine.localStore()) {
    ctx.notice(Notice::plain("Error de conexión. Guardando localmente..."));
    return saveLocally(*ctx.engine.localStore());
  }
  if (!sent) {
    // No definite answer: the same key goes with the next attempt.
    return refuse(ctx, st, s, total,
                  sent.error().message.empty() ? std::string("Error inesperado") : sent.error().message);
  }
  auto answer = readIssueAnswer(sent->json);
  if (!answer.issued) {
    st.issueKey.clear();  // refused for good: a corrected sale is another request
    return refuse(ctx, st, s, total, answer.message);
  }

  auto id = answer.id.is_string() ? answer.id.get<std::string>() : answer.id.dump();
  chargeGiftCards(ctx, st.payment, giftCardTid(answer));
  return issuedAnswer(ctx, st, answer.message, serieCodeOf(st) + "-" + st.correlativo, id);
}

// At most `max` characters (not bytes: an accented letter is never cut in half).
std::string clip(std::string_view text, std::size_t max) {
  std::size_t chars = 0, at = 0;
  for (; at < text.size(); ++at)
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && chars++ == max) break;
  return std::string(text.substr(0, at));
}

// A typed rate in percent (0 to 100); none when it is not one.
std::optional<std::string> typedRate(std::string_view typed) {
  auto text = trimmed(typed);
  auto rate = Decimal::parse(text);
  if (!rate || *rate < Decimal() || *rate > Decimal::fromUnits(100)) return std::nullopt;
  return rateText(*rate);
}

// A checkbox's posted value.
bool isOn(std::string_view value) {
  return value == "1" || value == "on";
}

// The SUNAT section's switches and fields. Any edit there keeps the section open.
void editExtras(Ctx& ctx, PosState& st, std::string_view action, const std::string& value, BodyView& view) {
  static constexpr std::string_view kActions[] = {"detraccion", "detraccion-codigo", "detraccion-tasa",
                                                  "retencion",  "retencion-tasa",    "percepcion",
                                                  "anticipo",   "anticipo-tipo",     "anticipo-numero"};
  if (std::find(std::begin(kActions), std::end(kActions), action) == std::end(kActions)) return;
  view.extrasOpen = true;
  auto& p = st.payment;
  auto rate = [&](std::string& into) {
    if (auto r = typedRate(value))
      into = *r;
    else
      ctx.notice(Notice::error("Ingresa una tasa válida (de 0 a 100)."));
  };
  if (action == "detraccion") setDetraction(p, isOn(value));
  if (action == "detraccion-codigo") {
    auto codes = detractionCodes();
    if (std::any_of(codes.begin(), codes.end(), [&](const DetractionCode& c) { return c.code == value; }))
      setDetractionCode(p, value);
  }
  if (action == "detraccion-tasa") rate(p.detractionRate);
  if (action == "retencion") setRetention(p, isOn(value));
  if (action == "retencion-tasa") rate(p.retentionRate);
  if (action == "percepcion") {
    auto config = json::parse(ctx.windowGet(kRetentionConfig).value_or("{}"), nullptr, false);
    p.perception = isOn(value) && config.is_object() && perceptionOffered(config.value("es_agente_percepcion", json()));
  }
  if (action == "anticipo") p.advanceDeduction = isOn(value);
  if (action == "anticipo-tipo" && (value == "04" || value == "05")) p.advanceType = value;
  if (action == "anticipo-numero") p.advanceNumber = giftCardCode(value).substr(0, 20);  // trimmed, upper case
}

// A typed coordinate: empty clears it; out of range or unreadable is refused with a notice.
void editCoordinate(Ctx& ctx, std::optional<Decimal>& into, const std::string& value, int limit, const char* name) {
  auto text = trimmed(value);
  if (text.empty()) {
    into.reset();
    return;
  }
  auto d = Decimal::parse(text);
  if (!d || d->abs() > Decimal::fromUnits(limit)) {
    ctx.notice(Notice::error(std::string(name) + " no válida: escribe grados decimales, por ejemplo -6.486400."));
    return;
  }
  into = r6(*d);
}

// "Necesita Despacho": the panel starts with the customer's address; switched off, it forgets
// what it held so nothing of it travels with the sale.
void editDelivery(Ctx& ctx, PosState& st, std::string_view action, const std::string& value) {
  auto& p = st.payment;
  if (action == "despacho") {
    p.delivery = isOn(value);
    if (p.delivery && trimmed(p.deliveryAddress).empty()) p.deliveryAddress = st.customer.address;
    if (!p.delivery) {
      p.deliveryAddress.clear();
      p.deliveryReference.clear();
      p.latitude.reset();
      p.longitude.reset();
    }
  }
  if (!p.delivery) return;
  if (action == "despacho-direccion") p.deliveryAddress = clip(trimmed(value), 250);
  if (action == "despacho-referencia") p.deliveryReference = clip(trimmed(value), 250);
  if (action == "despacho-lat") editCoordinate(ctx, p.latitude, value, 90, "Latitud");
  if (action == "despacho-lon") editCoordinate(ctx, p.longitude, value, 180, "Longitud");
  if (action == "lugar") {
    auto lat = Decimal::parse(trimmed(param(ctx, "lugar-lat")));
    auto lon = Decimal::parse(trimmed(param(ctx, "lugar-lon")));
    auto address = clip(trimmed(param(ctx, "lugar-direccion")), 250);
    if (!lat || !lon || lat->abs() > Decimal::fromUnits(90) || lon->abs() > Decimal::fromUnits(180)) return;
    if (!address.empty()) p.deliveryAddress = address;
    p.latitude = r6(*lat);
    p.longitude = r6(*lon);
  }
}

}  // namespace

void registerPaymentDialog(Engine& engine) {
  shell::endpoint(engine, "GET", "/ventas/cobro", kPosRoute, [](Ctx& ctx, const session::SessionContext& s) {
    auto st = loadState(ctx);
    prepare(ctx, st, s);
    if (st.cart.empty()) {
      ctx.notice(Notice::error("Agrega productos al carrito"));
      return nothing();
    }
    auto total = figuresOf(ctx, st).totals.total;
    preparePayment(ctx, st, s, total);
    st.paymentError.clear();
    saveState(ctx, st);
    retentionConfig(ctx, s, true);  // read again each time the dialog opens
    return ctx.fragment(kDialog, dialogModel(ctx, st, s, total));
  });
  shell::endpoint(engine, "POST", "/ventas/cobro/editar", kPosRoute, [](Ctx& ctx, const session::SessionContext&) {
    auto action = param(ctx, "accion");
    auto index = static_cast<std::size_t>(std::max(0, shell::intParam(ctx, "linea", 0)));
    // Each field has its own name (the whole form travels with every edit); the edit says which.
    auto field = param(ctx, "campo");
    auto value = field.empty() ? param(ctx, "valor") : param(ctx, field);
    return editAnswer(ctx, [&](PosState& st, Decimal total, const session::SessionContext& s, BodyView& view) {
      auto& p = st.payment;
      bool valid = index < p.lines.size();
      if (action == "metodo" && valid && p.lines[index].ref.empty()) {
        const auto methods = paymentMethods();
        if (std::find(methods.begin(), methods.end(), value) == methods.end()) return;
        if (value == kMethodGiftCard) {
          // The card decides the amount once its code is applied.
          editPaymentAmount(p, index, "", total);
          p.lines[index].metodo = std::string(kMethodGiftCard);
          p.lines[index].cuentaId = "0";
        } else {
          setPaymentMethod(p, index, value, st.accounts);
        }
      }
      if (action == "giftcard" && valid && p.lines[index].metodo == kMethodGiftCard && p.lines[index].ref.empty())
        applyGiftCardOn(ctx, s, st, index, value, total, view);
      if (action == "monto" && valid) editPaymentAmount(p, index, value, total);
      if (action == "cuenta" && valid) p.lines[index].cuentaId = trimmed(value).empty() ? "0" : trimmed(value);
      if (action == "referencia" && valid) p.lines[index].referencia = value.substr(0, 120);
      if (action == "agregar") addPaymentLine(p, st.accounts, total);
      if (action == "quitar" && valid) removePaymentLine(p, index, total);
      if (action == "condicion") setCondition(p, value == "2" ? "2" : "1", total);
      if (action == "adelanto") setAdvance(p, value, total);
      if (action == "cuotas") setInstalmentCount(p, std::atoi(value.c_str()), total);
      if (action == "vence") setDueDate(p, value, todayText());
      if (action == "notas") st.notes = value.substr(0, 500);
      editExtras(ctx, st, action, value, view);
      editDelivery(ctx, st, action, value);
    });
  });
  // The delivery address search: places to choose from, or why there are none.
  shell::endpoint(engine, "GET", "/ventas/cobro/direcciones", kPosRoute, [](Ctx& ctx, const session::SessionContext&) {
    auto typed = clip(trimmed(param(ctx, "despacho-buscar")), 200);
    json model = json::object();
    if (charCount(typed) >= 2) {
      const auto& url = ctx.engine.options().geocodingUrl;
      auto found = url.empty() ? std::expected<std::vector<Place>, std::string>(std::unexpected(std::string(
                                     "La búsqueda de direcciones no está disponible. Escriba la dirección a mano.")))
                               : searchPlaces(url, typed);
      if (!found) {
        model["message"] = found.error();
        model["failed"] = true;
      } else if (found->empty()) {
        model["message"] = "No se encontraron direcciones para \"" + typed + "\". Escriba la dirección a mano.";
      } else {
        json places = json::array();
        for (std::size_t i = 0; i < found->size(); ++i) {
          const auto& place = (*found)[i];
          places.push_back({{"index", std::to_string(i)},
                            {"label", place.label},
                            {"address", place.address},
                            {"vals", json{{"accion", "lugar"},
                                          {"lugar-direccion", place.address},
                                          {"lugar-lat", place.latitude.toString(6)},
                                          {"lugar-lon", place.longitude.toString(6)}}
                                         .dump()}});
        }
        model["places"] = places;
      }
    }
    return ctx.fragment(kPlaces, model);
  });
  shell::endpoint(engine, "POST", "/ventas/cobro/confirmar", kPosRoute,
                  [](Ctx& ctx, const session::SessionContext&) { return confirm(ctx); });
  // "Generar Proforma" on the sale screen in quote mode.
  shell::endpoint(engine, "POST", "/ventas/proforma", kPosRoute,
                  [](Ctx& ctx, const session::SessionContext&) { return confirmQuote(ctx); });
  shell::endpoint(engine, "GET", "/ventas/proforma/ticket", kPosRoute, [](Ctx& ctx, const session::SessionContext&) {
    auto pdf = quoteTicketPdf(ctx, trimmed(param(ctx, "id")), trimmed(param(ctx, "numero")));
    if (!pdf) return missingTicket(ctx);
    auto res = http::Response::html((*pdf)->bytes);
    res.setHeader("Content-Type", "application/pdf");
    res.setHeader("Content-Disposition", std::string(param(ctx, "descargar") == "1" ? "attachment" : "inline") +
                                             "; filename=\"" + (*pdf)->name + "\"");
    res.setHeader("Cache-Control", "no-store");
    return res;
  });
}

}  // namespace qm::sales
