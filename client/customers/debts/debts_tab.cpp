#include "client/customers/debts/debts_tab.hpp"

#include "client/core/view_helpers.hpp"
#include "client/customers/customer_ops.hpp"
#include "client/customers/customer_views.hpp"
#include "client/shared/text.hpp"

namespace qm::customers {

using nlohmann::json;

namespace {

constexpr const char* kInvoices = "customers/debts/debtor_invoices";
constexpr const char* kHistory = "customers/debts/cobros_history";
constexpr const char* kHistoryBody = "customers/debts/cobros_history_body";
constexpr const char* kRecent = "customers/debts/cobros_recent";
constexpr const char* kRecentBody = "customers/debts/cobros_recent_body";
constexpr const char* kReverse = "customers/debts/cobro_reverse";
constexpr const char* kInlineError = "customers/debts/inline_error";

constexpr const char* kFromHistory = "historial";
constexpr const char* kFromRecent = "recientes";

std::string debtsUrl(const std::string& q, int page) {
  return withQuery(withQuery(withQuery("/clientes", "tab", "deudas"), "q", q), "page", std::to_string(page));
}

json debtorModel(const Debtor& d) {
  auto query = [&](std::string url) { return withQuery(withQuery(url, "cid", d.id), "nombre", d.name); };
  return {{"id", d.id},
          {"domId", domId("debtor", d.id)},
          {"name", d.name},
          {"numdoc", optional(d.numdoc)},
          {"phone", optional(d.phone)},
          {"invoices", std::to_string(d.invoices)},
          {"paid", money(d.paid)},
          {"debt", money(d.debt)},
          {"percent", std::to_string(debtorPaidPercent(d.billed, d.debt)) + "% pago"},
          {"profileUrl", "/clientes/" + http::urlEncode(d.id)},
          {"invoicesUrl", query("/clientes/deudas/facturas")},
          {"invoicesId", domId("debtor", d.id, "invoices")},
          {"collectUrl", withQuery(query("/clientes/cobro"), "variante", "deudas")}};
}

std::string reverseUrl(const Cobro& c, std::string_view origin, const http::Params& back) {
  std::string url = withQuery(
      withQuery(withQuery("/clientes/cobros/revertir", "id", c.id), "monto", c.monto.toString(2)), "origen", origin);
  for (const auto& [k, v] : back) url = withQuery(url, k, v);
  return url;
}

json cobroRow(const Cobro& c, std::string_view origin, const http::Params& back) {
  auto status = cobroStatus(c.status);
  bool reversed = c.status == "reversed";
  return {{"id", c.id},
          {"domId", domId("cobro", c.id)},
          {"fecha", c.fecha.substr(0, 10)},
          {"metodo", c.metodo},
          {"monto", money(c.monto)},
          {"status", badge(status)},
          {"cliente", c.cliente},
          {"numero", c.numero},
          {"numdoc", optional(c.numdoc)},
          {"canReverse", !reversed},
          {"reverseUrl", reversed ? "" : reverseUrl(c, origin, back)}};
}

// The body of "Historial de abonos": an invoice's collections, each reversible unless reversed.
json historyModel(Ctx& ctx, const std::string& invoiceId, const std::string& numero, const std::string& cliente) {
  auto client = ctx.service();
  auto got = getCobros(client, invoiceId, quiet());
  std::vector<Cobro> rows;
  if (got)
    rows = std::move(*got);
  else
    noticeFailure(ctx, got.error(), "No se pudo cargar el historial de pagos");
  http::Params back{{"invoice_id", invoiceId}, {"numero", numero}, {"cliente", cliente}};
  json list = json::array();
  for (const auto& c : rows) list.push_back(cobroRow(c, kFromHistory, back));
  return {{"subtitle", (numero.empty() ? invoiceId : numero) + " · " + cliente},
          {"rows", list},
          {"hasRows", !list.empty()}};
}

json recentModel(Ctx& ctx, const session::SessionContext& s, const std::string& q) {
  auto client = ctx.service();
  auto got = getRecentCobros(client, s.loc, q, quiet());
  std::vector<Cobro> rows;
  if (got)
    rows = std::move(*got);
  else
    noticeFailure(ctx, got.error(), "No se pudo cargar el historial de cobros");
  http::Params back{{"q", q}};
  json list = json::array();
  for (const auto& c : rows) list.push_back(cobroRow(c, kFromRecent, back));
  return {{"rows", list}, {"hasRows", !list.empty()}};
}

http::Response inlineError(Ctx& ctx, const std::string& message) {
  return ctx.fragment(kInlineError, {{"message", message}});
}

}  // namespace

json debtsModel(Ctx& ctx, const session::SessionContext& s, const std::string& q, int page) {
  page = std::max(page, 1);
  auto client = ctx.service();
  auto got = getClientsDebt(client, s.loc, q, (page - 1) * kDebtsPageSize, quiet());
  if (got && got->rows.empty() && got->total > 0 && page > 1) {
    page = simplePager(got->total, page, kDebtsPageSize).page;
    got = getClientsDebt(client, s.loc, q, (page - 1) * kDebtsPageSize, quiet());
  }
  ListPage<Debtor> debtors;
  if (got)
    debtors = std::move(*got);
  else
    noticeFailure(ctx, got.error(), "Error al cargar clientes con deuda");

  Decimal owed;
  long invoices = 0;
  json cards = json::array();
  for (const auto& d : debtors.rows) {
    owed += d.debt;
    invoices += d.invoices;
    cards.push_back(debtorModel(d));
  }
  auto pager = simplePager(debtors.total, page, kDebtsPageSize);
  json model{{"q", q},
             {"cards", cards},
             {"hasCards", !cards.empty()},
             {"empty", cards.empty() && q.empty()},
             {"noResults", cards.empty() && !q.empty()},
             {"total", debtors.total},
             {"debtors", std::to_string(debtors.total)},
             {"owed", money(owed)},
             {"pendingInvoices", std::to_string(invoices)},
             {"reloadUrl", debtsUrl(q, pager.page)},
             {"firstPageUrl", debtsUrl(q, 1)}};
  if (debtors.total > kDebtsPageSize)
    model["pager"] = {{"info", "Mostrando " + std::to_string(cards.size()) + " de " + std::to_string(debtors.total)},
                      {"pageText", "Pág. " + std::to_string(pager.page) + " de " + std::to_string(pager.pages)},
                      {"hasPrev", pager.hasPrev},
                      {"hasNext", pager.hasNext},
                      {"prevUrl", debtsUrl(q, pager.page - 1)},
                      {"nextUrl", debtsUrl(q, pager.page + 1)}};
  return model;
}

json debtTabCount(const json& model) {
  auto total = model.value("total", 0);
  if (total <= 0) return nullptr;
  return std::to_string(total);
}

void registerDebtsTab(Engine& engine) {
  // The tab's count, asked once when the customers tab opens.
  endpoint(engine, "GET", "/clientes/deudas/conteo", "/clientes", [](Ctx& ctx, const session::SessionContext& s) {
    auto client = ctx.service();
    auto got = getClientsDebt(client, s.loc, "", 0, quiet());
    json model{{"count", got && got->total > 0 ? json(std::to_string(got->total)) : json(nullptr)}};
    return ctx.fragment("customers/debts/debt_count", model);
  });

  // A debtor's pending invoices, loaded the first time its card unfolds.
  endpoint(engine, "GET", "/clientes/deudas/facturas", "/clientes", [](Ctx& ctx, const session::SessionContext& s) {
    auto cid = param(ctx, "cid");
    auto name = param(ctx, "nombre");
    auto client = ctx.service();
    auto got = getCustomerInvoicesDue(client, cid, s.loc, quiet());
    json rows = json::array();
    if (got) {
      for (const auto& i : *got) {
        auto history = withQuery(withQuery(withQuery("/clientes/cobros", "invoice_id", i.id), "numero", i.numero),
                                 "cliente", name);
        rows.push_back({{"numero", i.numero},
                        {"fecha", i.fecha.substr(0, 10)},
                        {"total", money(i.total)},
                        {"paid", money(i.paid)},
                        {"pending", money(i.pending)},
                        {"status", badge(invoiceStatus(i.status))},
                        {"historyUrl", history}});
      }
    } else {
      noticeFailure(ctx, got.error(), "Error al cargar facturas");
    }
    return ctx.fragment(kInvoices, {{"rows", rows}, {"hasRows", !rows.empty()}, {"failed", !got.has_value()}});
  });

  endpoint(engine, "GET", "/clientes/cobros", "/clientes", [](Ctx& ctx, const session::SessionContext&) {
    return ctx.fragment(kHistory,
                        historyModel(ctx, param(ctx, "invoice_id"), param(ctx, "numero"), param(ctx, "cliente")));
  });

  endpoint(engine, "GET", "/clientes/cobros/recientes", "/clientes", [](Ctx& ctx, const session::SessionContext& s) {
    return ctx.fragment(kRecent, recentModel(ctx, s, trimmed(param(ctx, "q"))));
  });

  endpoint(engine, "GET", "/clientes/cobros/revertir", "/clientes", [](Ctx& ctx, const session::SessionContext&) {
    bool recent = param(ctx, "origen") == kFromRecent;
    auto amount = money(Decimal::parse(param(ctx, "monto")).value_or(Decimal{}));
    json model{{"id", param(ctx, "id")},
               {"origin", recent ? kFromRecent : kFromHistory},
               {"invoiceId", param(ctx, "invoice_id")},
               {"numero", param(ctx, "numero")},
               {"cliente", param(ctx, "cliente")},
               {"q", param(ctx, "q")},
               {"title", recent ? "¿Revertir este cobro?" : "¿Revertir este abono?"},
               {"text", recent ? "El importe de " + amount +
                                     " regresará a la deuda del cliente y se descontará de la cuenta/caja."
                               : "El importe de " + amount + " regresará a la deuda del cliente."},
               {"button", recent ? "Revertir cobro" : "Revertir abono"},
               {"reason", "MONTO REGISTRADO INCORRECTAMENTE"}};
    return ctx.fragment(kReverse, model);
  });

  endpoint(engine, "POST", "/clientes/cobros/revertir", "/clientes", [](Ctx& ctx, const session::SessionContext& s) {
    bool recent = param(ctx, "origen") == kFromRecent;
    auto reason = checkReversalReason(param(ctx, "reason"));
    if (!reason) return inlineError(ctx, reason.error());
    auto client = ctx.service();
    auto done = reverseCobro(client, param(ctx, "id"), *reason, quiet());
    if (!done)
      return inlineError(
          ctx, failureText(done.error(), recent ? "No se pudo revertir el cobro" : "No se pudo revertir el abono"));
    ctx.notice(Notice::success(!done->empty() ? *done
                               : recent       ? "Cobro revertido correctamente"
                                              : "Abono revertido correctamente"));
    // The list the reversal came from, loaded again (the reversal dialog goes with it).
    if (recent) {
      auto res = ctx.fragment(kRecentBody, recentModel(ctx, s, trimmed(param(ctx, "q"))));
      retarget(res, "#cobros-recent-body", "outerHTML");
      res.trigger(kDebtsFirstPage);
      return res;
    }
    auto res = ctx.fragment(kHistoryBody,
                            historyModel(ctx, param(ctx, "invoice_id"), param(ctx, "numero"), param(ctx, "cliente")));
    retarget(res, "#cobros-history-body", "outerHTML");
    res.trigger(kDebtChanged);
    return res;
  });
}

}  // namespace qm::customers
