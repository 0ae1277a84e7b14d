#include "client/customers/customer_ops.hpp"
#include "client/shared/json_fields.hpp"

namespace qm::customers {

using nlohmann::json;
using service::FormBody;
using service::ServiceError;
using service::ServiceResponse;

namespace {

// The answer's JSON, or a failure when its envelope says so (`code` other than 200/201,
// `status` "error"): those come with HTTP 200 from some deployments.
Result<json> envelope(Result<ServiceResponse> answer) {
  if (!answer) return std::unexpected(std::move(answer.error()));
  json body = std::move(answer->json);
  if (body.is_object()) {
    auto code = body.find("code");
    bool refused = code != body.end() && code->is_number_integer() && *code != 200 && *code != 201;
    auto status = body.find("status");
    refused = refused || (status != body.end() && status->is_string() && (*status == "error" || *status == "Error"));
    if (refused) {
      ServiceError e;
      e.status = answer->status;
      e.body = answer->body;
      e.message = service::messageOr(body, "Error en la solicitud");
      e.json = std::move(body);
      return std::unexpected(std::move(e));
    }
  }
  return body;
}

std::string messageOf(const json& body) {
  return service::messageOr(body, "");
}

template <typename T, typename Read>
Result<std::vector<T>> rowsOf(Result<ServiceResponse> answer, Read read) {
  auto body = envelope(std::move(answer));
  if (!body) return std::unexpected(std::move(body.error()));
  return readRows<T>(listOf(*body), read);
}

template <typename T, typename Read>
Result<ListPage<T>> pageOf(Result<ServiceResponse> answer, Read read) {
  auto body = envelope(std::move(answer));
  if (!body) return std::unexpected(std::move(body.error()));
  ListPage<T> page;
  page.rows = readRows<T>(listOf(*body), read);
  page.total = static_cast<int>(integerOf(*body, "total").value_or(0));
  if (page.total < static_cast<int>(page.rows.size())) page.total = static_cast<int>(page.rows.size());
  return page;
}

Result<std::string> messageAnswer(Result<ServiceResponse> answer) {
  auto body = envelope(std::move(answer));
  if (!body) return std::unexpected(std::move(body.error()));
  return messageOf(*body);
}

std::optional<PortalCredentials> credentialsIn(const json& data) {
  PortalCredentials c{firstText(data, {"usuario", "username", "user"}), firstText(data, {"clave", "password"})};
  if (c.password.empty()) return std::nullopt;
  return c;
}

Result<SavedCustomer> savedCustomer(Result<ServiceResponse> answer) {
  auto body = envelope(std::move(answer));
  if (!body) return std::unexpected(std::move(body.error()));
  SavedCustomer saved;
  saved.message = messageOf(*body);
  const json& data = body->is_object() && body->contains("data") ? (*body)["data"] : json::object();
  saved.id = firstText(data, {"id", "cid"});
  if (data.is_object() && data.contains("portal")) saved.portal = credentialsIn(data["portal"]);
  return saved;
}

std::string text(std::string_view v) {
  return std::string(v);
}

}  // namespace

Result<ListPage<ListedCustomer>> getClients(ServiceClient& client, std::string_view loc, std::string_view search,
                                            int limit, int offset, RequestOptions options) {
  options.query = {{"loc", text(loc)},
                   {"search_text", text(search)},
                   {"limit", std::to_string(limit)},
                   {"offset", std::to_string(offset)}};
  return pageOf<ListedCustomer>(client.get("/clients", options), readListedCustomer);
}

Result<SavedCustomer> createClient(ServiceClient& client, const CustomerForm& form, RequestOptions options) {
  auto fields = customerFormFields(form);
  fields.erase("id");
  return savedCustomer(client.post("/clients", FormBody{fields}, options));
}

Result<SavedCustomer> updateClient(ServiceClient& client, const CustomerForm& form, RequestOptions options) {
  return savedCustomer(client.put("/clients", FormBody{customerFormFields(form)}, options));
}

Result<std::string> deleteClient(ServiceClient& client, std::string_view id, RequestOptions options) {
  options.query = {{"id", text(id)}};
  return messageAnswer(client.del("/clients", options));
}

Result<PortalCredentials> resetClientPassword(ServiceClient& client, std::string_view id, RequestOptions options) {
  // No password is sent: the service makes one (never the document number) and answers it once.
  auto body = envelope(client.post("/reset_client_password", FormBody{{{"id", text(id)}}}, options));
  if (!body) return std::unexpected(std::move(body.error()));
  const json& data = body->is_object() && body->contains("data") ? (*body)["data"] : *body;
  auto credentials = credentialsIn(data);
  if (!credentials) {
    ServiceError e;
    e.message = "El servicio no devolvió la nueva clave";
    e.status = 200;
    return std::unexpected(std::move(e));
  }
  return *credentials;
}

Result<std::vector<CustomerGroup>> getCustomerGroups(ServiceClient& client, RequestOptions options) {
  return rowsOf<CustomerGroup>(client.get("/customer_groups", options), readCustomerGroup);
}

Result<ListPage<Debtor>> getClientsDebt(ServiceClient& client, std::string_view loc, std::string_view search,
                                        int offset, RequestOptions options) {
  options.query = {{"loc", text(loc)},
                   {"search_text", text(search)},
                   {"limit", std::to_string(kDebtsPageSize)},
                   {"offset", std::to_string(offset)}};
  return pageOf<Debtor>(client.get("/clients_debt", options), readDebtor);
}

Result<std::vector<PendingInvoice>> getCustomerInvoicesDue(ServiceClient& client, std::string_view cid,
                                                           std::string_view loc, RequestOptions options) {
  options.query = {{"cid", text(cid)}, {"loc", text(loc)}};
  return rowsOf<PendingInvoice>(client.get("/customer_invoices_due", options), readPendingInvoice);
}

Result<std::vector<CollectionAccount>> getClientAccounts(ServiceClient& client, std::string_view loc,
                                                         RequestOptions options) {
  options.query = {{"loc", text(loc)}};
  return rowsOf<CollectionAccount>(client.get("/client_accounts", options), readCollectionAccount);
}

Result<std::string> payCustomerDebt(ServiceClient& client, const DebtPayment& p, RequestOptions options) {
  FormBody body{{{"cid", p.cid},
                 {"amount", p.amount.toString(2)},
                 {"account", p.account},
                 {"pay_method", p.payMethod},
                 {"note", p.note},
                 {"loc", p.loc},
                 {"date", p.date}}};
  return messageAnswer(client.post("/pay_customer_debt", body, options));
}

Result<std::string> markInvoicePaid(ServiceClient& client, std::string_view id, RequestOptions options) {
  return messageAnswer(client.post("/mark_invoice_paid", FormBody{{{"id", text(id)}}}, options));
}

Result<std::vector<Cobro>> getCobros(ServiceClient& client, std::string_view invoiceId, RequestOptions options) {
  options.query = {{"invoice_id", text(invoiceId)}};
  return rowsOf<Cobro>(client.get("/cobros", options), readCobro);
}

Result<std::vector<Cobro>> getRecentCobros(ServiceClient& client, std::string_view loc, std::string_view search,
                                           RequestOptions options) {
  options.query = {{"loc", text(loc)}, {"search", text(search)}};
  return rowsOf<Cobro>(client.get("/cobros_recent", options), readCobro);
}

Result<std::string> reverseCobro(ServiceClient& client, std::string_view id, std::string_view reason,
                                 RequestOptions options) {
  return messageAnswer(client.post("/cobros_reverse", FormBody{{{"id", text(id)}, {"reason", text(reason)}}}, options));
}

Result<CustomerProfile> getCustomerProfile(ServiceClient& client, std::string_view cid, std::string_view loc,
                                           RequestOptions options) {
  options.query = {{"cid", text(cid)}, {"loc", text(loc)}};
  auto body = envelope(client.get("/customer_profile", options));
  if (!body) return std::unexpected(std::move(body.error()));
  const json& data = body->is_object() && body->contains("data") ? (*body)["data"] : *body;
  return readCustomerProfile(data);
}

Result<ListPage<PendingInvoice>> getCustomerInvoices(ServiceClient& client, std::string_view cid, std::string_view loc,
                                                     int offset, RequestOptions options) {
  options.query = {{"cid", text(cid)},
                   {"loc", text(loc)},
                   {"limit", std::to_string(kProfileInvoicesPageSize)},
                   {"offset", std::to_string(offset)}};
  return pageOf<PendingInvoice>(client.get("/customer_invoices", options), readPendingInvoice);
}

Result<std::vector<ProfileTransaction>> getCustomerTransactions(ServiceClient& client, std::string_view cid,
                                                                std::string_view loc, RequestOptions options) {
  options.query = {{"cid", text(cid)}, {"loc", text(loc)}, {"limit", std::to_string(kProfileTransactions)}};
  return rowsOf<ProfileTransaction>(client.get("/customer_transactions", options), readProfileTransaction);
}

Result<std::vector<InvoiceLine>> getInvoiceDetail(ServiceClient& client, std::string_view tid, RequestOptions options) {
  options.query = {{"tid", text(tid)}, {"doc_origin", ""}};
  return rowsOf<InvoiceLine>(client.get("/detail_invoice", options), readInvoiceLine);
}

Result<json> lookUpCustomerDocument(ServiceClient& client, std::string_view numdoc, std::string_view tpdoc,
                                    std::string_view loc, RequestOptions options) {
  options.query = {{"numdoc", text(numdoc)}, {"tpdoc", text(tpdoc)}, {"loc", text(loc)}};
  auto answer = client.get("/buscarsunat", options);
  if (!answer) return std::unexpected(std::move(answer.error()));
  return std::move(answer->json);
}

Result<std::vector<Supplier>> getProveedores(ServiceClient& client, std::string_view loc, std::string_view search,
                                             RequestOptions options) {
  options.query = {{"loc", text(loc)}, {"search_text", text(search)}};
  return rowsOf<Supplier>(client.get("/proveedores", options), readSupplier);
}

Result<std::string> createSupplier(ServiceClient& client, const SupplierForm& form, RequestOptions options) {
  auto fields = supplierFormFields(form);
  fields.erase("id");
  return messageAnswer(client.post("/proveedores", FormBody{fields}, options));
}

Result<std::string> updateSupplier(ServiceClient& client, const SupplierForm& form, RequestOptions options) {
  return messageAnswer(client.put("/proveedores", FormBody{supplierFormFields(form)}, options));
}

Result<std::string> deleteSupplier(ServiceClient& client, std::string_view id, RequestOptions options) {
  options.query = {{"id", text(id)}};
  return messageAnswer(client.del("/proveedores", options));
}

}  // namespace qm::customers
