#pragma once
// The customer and supplier records as the service sends them, read defensively: a member
// may come as text or as a number, or be missing. Pure: no I/O.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/shared/json_fields.hpp"
#include "client/shared/money.hpp"

namespace qm::customers {

struct ListedCustomer {
  std::string id;
  std::string name;
  std::string numdoc;
  std::string iddoc;
  std::string idtipodoc;
  std::string gid;
  std::string phone;
  std::string email;
  std::string address;
  int retentionAgent = 0;  // es_agente_retencion
  std::string portalUser;  // the portal account's user name, "" when it has none
  std::string def;         // "1": the company's walk-in customer
};
ListedCustomer readListedCustomer(const nlohmann::json& row);

struct Debtor {
  std::string id;
  std::string name;
  std::string numdoc;
  std::string phone;
  long invoices = 0;  // num_facturas
  Decimal billed;     // total_facturado
  Decimal paid;       // total_pagado
  Decimal debt;       // total_deuda
};
Debtor readDebtor(const nlohmann::json& row);

struct PendingInvoice {
  std::string id;
  std::string numero;  // `numero`, else `tid`
  std::string fecha;
  Decimal total;
  Decimal paid;     // pamnt
  Decimal pending;  // pendiente
  std::string status;
  std::string tipocomprobante;
  std::string pmethod;
};
PendingInvoice readPendingInvoice(const nlohmann::json& row);

struct Cobro {
  std::string id;
  std::string fecha;  // `fecha_cobro`, else `created_at`
  std::string metodo;
  Decimal monto;
  std::string status;
  std::string cliente;
  std::string numero;  // `numero`, else `tid`
  std::string numdoc;
};
Cobro readCobro(const nlohmann::json& row);

struct CollectionAccount {
  std::string id;
  std::string holder;
  std::string accountNumber;
  std::string bank;
};
CollectionAccount readCollectionAccount(const nlohmann::json& row);

struct CustomerProfile {
  std::string id;
  std::string name;
  std::string numdoc;
  std::string phone;
  std::string email;
  std::string address;
  Decimal billed;   // stats.monto_total
  Decimal paid;     // stats.monto_pagado
  Decimal pending;  // stats.monto_pendiente
  long invoices = 0;
  long invoicesPaid = 0;
  long invoicesDue = 0;
  long invoicesPartial = 0;
  long transactions = 0;
  Decimal collected;  // transacciones.total_cobrado
  std::string lastDate;
  std::optional<Decimal> lastTotal;
};
CustomerProfile readCustomerProfile(const nlohmann::json& data);

struct ProfileTransaction {
  std::string id;
  Decimal credit;
  Decimal debit;
  std::string note;
  std::string type;
  std::string method;
  std::string account;
  std::string date;
  std::string cat;
};
ProfileTransaction readProfileTransaction(const nlohmann::json& row);

struct InvoiceLine {
  std::string description;  // `product`, else `description`, else `descripcion`
  Decimal quantity;
  Decimal price;
  Decimal subtotal;  // `subtotal`, else quantity × price
};
InvoiceLine readInvoiceLine(const nlohmann::json& row);

struct Supplier {
  std::string id;
  std::string name;
  std::string ruc;
  std::string ncomer;
  std::string phone;
  std::string email;
  std::string address;
};
Supplier readSupplier(const nlohmann::json& row);

struct CustomerGroup {
  std::string id;
  std::string title;  // `title`, else `name`
};
CustomerGroup readCustomerGroup(const nlohmann::json& row);

// A page of a list and the count of all its rows.
template <typename T>
struct ListPage {
  std::vector<T> rows;
  int total = 0;
};

// Every object row of `list` read by `read` (other elements skipped).
template <typename T, typename Read>
std::vector<T> readRows(const nlohmann::json& list, Read read) {
  std::vector<T> out;
  if (list.is_array())
    for (const auto& row : list)
      if (row.is_object()) out.push_back(read(row));
  return out;
}

}  // namespace qm::customers
