#include "client/sales/payment/payment_page.hpp"

#include <chrono>

#include <fmt/format.h>
#include <random>

#include "client/cash/cash_ops.hpp"
#include "client/catalog/catalog_views.hpp"
#include "client/company/tax_defaults.hpp"
#include "client/core/log.hpp"
#include "client/core/shell/screen_endpoint.hpp"
#include "client/core/store/local_store.hpp"
#include "client/printing/base64_document.hpp"
#include "client/sales/payment/offline_sale.hpp"
#include "client/sales/payment/payment_rules.hpp"
#include "client/sales/pos/pos_ops.hpp"
#include "client/sales/pos/pos_state.hpp"
#include "client/shared/currency.hpp"
#include "client/shared/text.hpp"

namespace qm::sales {

using nlohmann::json;
using shell::param;

namespace {

constexpr const char* kDialog = "sales/payment/payment_dialog";
constexpr const char* kBody = "sales/payment/payment_body";
constexpr const char* kSuccess = "sales/payment/payment_success";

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
  auto got = cash::getAccounts(client, catalog::quiet());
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

std::string docLabel(std::string_view type) {
  if (type == "F") return "Factura electrónica";
  if (type == "N") return "Nota de venta";
  if (type == "Q") return "Proforma";
  return "Boleta de venta electrónica";
}

json bodyModel(const PosState& st, Decimal total, const std::string& code) {
  const auto& p = st.payment;
  auto money = [&](Decimal d) { return formatMoney(d, code); };
  json lines = json::array();
  for (std::size_t i = 0; i < p.lines.size(); ++i) {
    const auto& l = p.lines[i];
    json methods = json::array();
    for (auto m : paymentMethods())
      if (m != kMethodGiftCard) methods.push_back({{"value", m}, {"selected", m == l.metodo}});
    json accounts = json::array({{{"id", "0"}, {"label", "Sin cuenta"}, {"selected", l.cuentaId == "0"}}});
    for (const auto& a : st.accounts)
      accounts.push_back({{"id", a.id}, {"label", accountLabel(a)}, {"selected", a.id == l.cuentaId}});
    lines.push_back({{"index", std::to_string(i)},
                     {"methods", methods},
                     {"amount", l.monto},
                     {"accounts", accounts},
                     {"reference", l.referencia},
                     {"removable", i > 0},
                     {"vals", json{{"linea", std::to_string(i)}}.dump()}});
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
          {"dueDate", p.dueDate},
          {"count", std::to_string(std::max<std::size_t>(1, p.instalments.size()))},
          {"instalments", instalments},
          {"financed", money(financedBalance(p, total))},
          {"paid", money(paidAmount(p))},
          {"change", change > Decimal() ? json(money(change)) : json(nullptr)},
          {"owed", !credit && amountOwed(p, total) > Decimal() ? json(money(amountOwed(p, total))) : json(nullptr)},
          {"notes", st.notes},
          {"error", st.paymentError.empty() ? json(nullptr) : json(st.paymentError)}};
}

json dialogModel(Ctx& ctx, const PosState& st, const session::SessionContext& s, Decimal total) {
  auto code = std::string(currencyCode(saleCurrency(st, s)));
  auto serie = serieCodeOf(st);
  (void)ctx;
  return {{"total", formatMoney(total, code)},
          {"docLabel", docLabel(st.docType)},
          {"number", serie.empty() ? std::string("—") : serie + "-" + st.correlativo},
          {"confirmLabel", confirmLabel(st.docType)},
          {"body", bodyModel(st, total, code)}};
}

// A payment edit: apply it and answer the dialog's body again.
http::Response editAnswer(Ctx& ctx, const std::function<void(PosState&, Decimal)>& edit) {
  auto s = shell::sessionOf(ctx);
  auto st = loadState(ctx);
  prepare(ctx, st, s);
  auto total = figuresOf(ctx, st).totals.total;
  preparePayment(ctx, st, s, total);
  edit(st, total);
  st.issueKey.clear();  // the request changes with the payment
  saveState(ctx, st);
  return ctx.fragment(kBody, bodyModel(st, total, std::string(currencyCode(saleCurrency(st, s)))));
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
  return ctx.fragment(kBody, bodyModel(st, total, std::string(currencyCode(saleCurrency(st, s)))));
}

std::string isoUtcNow() {
  auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  auto day = std::chrono::floor<std::chrono::days>(now);
  std::chrono::year_month_day ymd{day};
  std::chrono::hh_mm_ss time{now - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count());
}

// The sale is issued (or kept for later): it starts over with the walk-in customer and the next
// number, and the success dialog replaces the payment dialog. `id` empty: no ticket to show.
http::Response issuedAnswer(Ctx& ctx, PosState& st, const std::string& message, const std::string& number,
                            const std::string& id) {
  st.cart.lines.clear();
  st.discountValue.clear();
  st.notes.clear();
  st.issueDate.clear();
  st.customerLoaded = false;
  st.issueKey.clear();
  st.paymentError.clear();
  resetAfterIssue(st.payment, st.accounts);
  pickSeries(ctx, st);
  saveState(ctx, st);
  json model = {{"message", message}, {"number", number}};
  if (!id.empty()) {
    model["ticketUrl"] = "/ventas/ticket?id=" + http::urlEncode(id);
    model["downloadUrl"] = "/ventas/ticket?descargar=1&id=" + http::urlEncode(id);
  }
  auto res = ctx.fragment(kSuccess, model);
  catalog::retarget(res, "#qm-modal", "innerHTML");
  catalog::raise(res, {"qm:close-dialog", "qm:pos-sale-issued", kCartChanged});
  return res;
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
  auto currency = saleCurrency(st, s);
  auto code = std::string(currencyCode(currency));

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
  auto request = issueRequest(in);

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
    return issuedAnswer(ctx, st, "Venta guardada sin conexión: se enviará al volver la conexión.", saved->number, {});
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
  return issuedAnswer(ctx, st, answer.message, serieCodeOf(st) + "-" + st.correlativo, id);
}

}  // namespace

void registerPaymentDialog(Engine& engine) {
  shell::endpoint(engine, "GET", "/ventas/cobro", kPosRoute, [](Ctx& ctx, const session::SessionContext& s) {
    auto st = loadState(ctx);
    prepare(ctx, st, s);
    if (st.cart.empty()) {
      ctx.notice(Notice::error("Agrega productos al carrito"));
      return catalog::nothing();
    }
    auto total = figuresOf(ctx, st).totals.total;
    preparePayment(ctx, st, s, total);
    st.paymentError.clear();
    saveState(ctx, st);
    return ctx.fragment(kDialog, dialogModel(ctx, st, s, total));
  });
  shell::endpoint(engine, "POST", "/ventas/cobro/editar", kPosRoute, [](Ctx& ctx, const session::SessionContext&) {
    auto action = param(ctx, "accion");
    auto index = static_cast<std::size_t>(std::max(0, shell::intParam(ctx, "linea", 0)));
    // Each field has its own name (the whole form travels with every edit); the edit says which.
    auto field = param(ctx, "campo");
    auto value = field.empty() ? param(ctx, "valor") : param(ctx, field);
    return editAnswer(ctx, [&](PosState& st, Decimal total) {
      auto& p = st.payment;
      bool valid = index < p.lines.size();
      if (action == "metodo" && valid) setPaymentMethod(p, index, value, st.accounts);
      if (action == "monto" && valid) editPaymentAmount(p, index, value, total);
      if (action == "cuenta" && valid) p.lines[index].cuentaId = trimmed(value).empty() ? "0" : trimmed(value);
      if (action == "referencia" && valid) p.lines[index].referencia = value.substr(0, 120);
      if (action == "agregar") addPaymentLine(p, st.accounts, total);
      if (action == "quitar" && valid) removePaymentLine(p, index, total);
      if (action == "condicion") setCondition(p, value == "2" ? "2" : "1", total);
      if (action == "adelanto") setAdvance(p, value, total);
      if (action == "cuotas") setInstalmentCount(p, std::clamp(std::atoi(value.c_str()), 1, 36), total);
      if (action == "vence") setDueDate(p, value, todayText());
      if (action == "notas") st.notes = value.substr(0, 500);
    });
  });
  shell::endpoint(engine, "POST", "/ventas/cobro/confirmar", kPosRoute,
                  [](Ctx& ctx, const session::SessionContext&) { return confirm(ctx); });
  // The issued document's ticket, fetched through the service client with the session.
  shell::endpoint(engine, "GET", "/ventas/ticket", kPosRoute, [](Ctx& ctx, const session::SessionContext&) {
    auto id = trimmed(param(ctx, "id"));
    auto client = ctx.service();
    service::RequestOptions options = catalog::quiet();
    options.query = {{"id", id}, {"doc_origin", ""}};
    auto got = id.empty() ? service::Result<service::ServiceResponse>(std::unexpected(service::ServiceError{}))
                          : client.get("/ticket", options);
    std::string ticket;
    if (got && got->json.is_object()) {
      const auto& j = got->json;
      ticket = j.value("ticket", std::string());
      if (ticket.empty() && j.contains("data") && j["data"].is_object()) ticket = j["data"].value("ticket", "");
    }
    auto pdf = printing::decodeDocument(ticket);
    if (!pdf) return http::Response::text("No hay vista previa disponible", 404);
    auto res = http::Response::html(std::move(*pdf));
    res.setHeader("Content-Type", "application/pdf");
    res.setHeader("Content-Disposition",
                  std::string(param(ctx, "descargar") == "1" ? "attachment" : "inline") + "; filename=\"ticket.pdf\"");
    res.setHeader("Cache-Control", "no-store");
    return res;
  });
}

}  // namespace qm::sales
