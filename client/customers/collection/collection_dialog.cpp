#include "client/customers/collection/collection_dialog.hpp"

#include <algorithm>

#include "client/core/view_helpers.hpp"
#include "client/customers/customer_ops.hpp"
#include "client/customers/customer_views.hpp"
#include "client/shared/dates.hpp"
#include "client/shared/text.hpp"

namespace qm::customers {

using nlohmann::json;

namespace {

constexpr const char* kDialog = "customers/collection/collection";
constexpr const char* kPartial = "customers/collection/partial_line";
constexpr const char* kInlineError = "customers/debts/inline_error";

CollectionVariant variantOf(const Ctx& ctx) {
  return param(ctx, "variante") == "perfil" ? CollectionVariant::Profile : CollectionVariant::Debts;
}

json partialModel(std::string_view amount, Decimal debt, CollectionVariant variant) {
  auto left = remainingAfter(amount, debt);
  if (!left) return {{"partial", false}};
  return {{"partial", true},
          {"text", variant == CollectionVariant::Debts ? "Pago parcial: quedará pendiente"
                                                       : "Pago parcial — quedará pendiente "},
          {"amount", money(*left)}};
}

}  // namespace

std::string collectionUrl(std::string_view cid, std::string_view name, std::string_view variant) {
  return withQuery(withQuery(withQuery("/clientes/cobro", "cid", cid), "nombre", name), "variante", variant);
}

void registerCollectionDialog(Engine& engine) {
  endpoint(engine, "GET", "/clientes/cobro", "/clientes", [](Ctx& ctx, const session::SessionContext& s) {
    auto variant = variantOf(ctx);
    bool debts = variant == CollectionVariant::Debts;
    auto cid = param(ctx, "cid");
    auto client = ctx.service();
    auto accounts = getClientAccounts(client, s.loc, quiet());
    auto invoices = accounts ? getCustomerInvoicesDue(client, cid, s.loc, quiet())
                             : Result<std::vector<PendingInvoice>>(std::unexpected(accounts.error()));
    if (!invoices) {
      noticeFailure(ctx, invoices.error(), "Error al cargar datos");
      return nothing();
    }
    auto debt = totalDebt(*invoices);
    json invoiceRows = json::array();
    for (const auto& i : *invoices)
      invoiceRows.push_back({{"numero", i.numero},
                             {"fecha", i.fecha.substr(0, 10)},
                             {"status", badge(invoiceStatus(i.status))},
                             {"pending", money(i.pending)}});
    json accountRows = json::array();
    for (const auto& a : *accounts) {
      std::string label = debts ? a.holder + (a.accountNumber.empty() ? "" : " · " + a.accountNumber)
                                : a.holder + (a.bank.empty() ? "" : " (" + a.bank + ")");
      accountRows.push_back({{"id", a.id}, {"label", label}, {"selected", accountRows.empty()}});
    }
    json methods = json::array();
    for (const auto& m : paymentMethods()) methods.push_back({{"value", m}, {"selected", m == "Efectivo"}});
    json model{{"cid", cid},
               {"name", param(ctx, "nombre")},
               {"variant", debts ? "deudas" : "perfil"},
               {"debtLabel", debts ? "DEUDA TOTAL PENDIENTE" : "DEUDA PENDIENTE"},
               {"debt", money(debt)},
               {"debtValue", debt.toString(2)},
               {"count", invoiceCount(static_cast<long>(invoices->size()), variant)},
               {"showInvoices", debts && !invoiceRows.empty()},
               {"invoices", invoiceRows},
               {"accounts", accountRows},
               {"hasAccounts", !accountRows.empty()},
               {"methods", methods},
               {"date", formatDate(todayInLima())}};
    return ctx.fragment(kDialog, model);
  });

  // The partial-payment line, as the amount is typed.
  endpoint(engine, "POST", "/clientes/cobro/saldo", "/clientes", [](Ctx& ctx, const session::SessionContext&) {
    auto debt = Decimal::parse(param(ctx, "deuda")).value_or(Decimal{});
    return ctx.fragment(kPartial, partialModel(param(ctx, "amount"), debt, variantOf(ctx)));
  });

  endpoint(engine, "POST", "/clientes/cobro", "/clientes", [](Ctx& ctx, const session::SessionContext& s) {
    auto variant = variantOf(ctx);
    bool debts = variant == CollectionVariant::Debts;
    auto debt = Decimal::parse(param(ctx, "deuda")).value_or(Decimal{});
    auto amount = checkCollection({param(ctx, "amount"), param(ctx, "account")}, debt, variant);
    if (!amount) return ctx.fragment(kInlineError, {{"message", amount.error()}});
    DebtPayment payment;
    payment.cid = param(ctx, "cid");
    payment.amount = *amount;
    payment.account = trimmed(param(ctx, "account"));
    payment.payMethod = param(ctx, "pay_method");
    const auto& methods = paymentMethods();
    if (std::find(methods.begin(), methods.end(), payment.payMethod) == methods.end()) payment.payMethod = methods[0];
    payment.note = trimmed(param(ctx, "note"));
    payment.loc = s.loc;
    payment.date = trimmed(param(ctx, "date"));
    if (!parseDate(payment.date)) payment.date = formatDate(todayInLima());
    auto client = ctx.service();
    auto paid = payCustomerDebt(client, payment, quiet());
    if (!paid)
      return ctx.fragment(
          kInlineError,
          {{"message", failureText(paid.error(), debts ? "Error al registrar el pago" : "Error al registrar pago")}});
    ctx.notice(Notice::success(debts ? "Pago registrado correctamente" : "Pago registrado"));
    return closeDialog({kDebtChanged});
  });
}

}  // namespace qm::customers
