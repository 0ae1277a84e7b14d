/*
 * Turns JSON rows from the service into the plain record structs, one reader per record kind. Each
 * reader pulls members through the shared field helpers, so a member may arrive as text or as a
 * number and a missing one ends up as empty text, zero or an empty optional. Readers share no
 * state and may be called in any order. Lists are read by passing one of these readers to
 * readRows, which drops non-object elements before any reader sees them.
 */
#include "client/customers/customer_records.hpp"

#include "client/shared/json_fields.hpp"
#include "client/shared/text.hpp"

namespace qm::customers {

using nlohmann::json;

ListedCustomer readListedCustomer(const json& row) {
  ListedCustomer c;
  c.id = textOf(row, "id");
  c.name = textOf(row, "name");
  c.numdoc = textOf(row, "numdoc");
  c.iddoc = textOf(row, "iddoc");
  c.idtipodoc = textOf(row, "idtipodoc");
  c.gid = textOf(row, "gid");
  c.phone = textOf(row, "phone");
  c.email = textOf(row, "email");
  c.address = textOf(row, "address");
  // The flag is 1 when the member reads as the integer 1 or is the JSON boolean true. Anything
  // else, including a missing member or the text "0", gives 0, so the struct only ever holds 0 or
  // 1.
  c.retentionAgent =
      integerOf(row, "es_agente_retencion").value_or(0) == 1 || memberOf(row, "es_agente_retencion") == true ? 1 : 0;
  c.portalUser = textOf(row, "portal_user");
  c.def = textOf(row, "def");
  return c;
}

// The brace list follows the order of Debtor's fields, so reordering the struct's members silently
// reassigns these values.
Debtor readDebtor(const json& row) {
  return {textOf(row, "id"),
          textOf(row, "name"),
          textOf(row, "numdoc"),
          textOf(row, "phone"),
          integerOf(row, "num_facturas").value_or(0),
          decimalOrZero(row, "total_facturado"),
          decimalOrZero(row, "total_pagado"),
          decimalOrZero(row, "total_deuda")};
}

PendingInvoice readPendingInvoice(const json& row) {
  // For `numero` and the other multi-key reads, firstText falls back to `tid` when `numero` is
  // missing. The test sees "T-9" from a row that has only `tid`.
  return {textOf(row, "id"),           firstText(row, {"numero", "tid"}), textOf(row, "fecha"),
          decimalOrZero(row, "total"), decimalOrZero(row, "pamnt"),       decimalOrZero(row, "pendiente"),
          textOf(row, "status"),       textOf(row, "tipocomprobante"),    textOf(row, "pmethod")};
}

Cobro readCobro(const json& row) {
  return {textOf(row, "id"),
          firstText(row, {"fecha_cobro", "created_at"}),
          textOf(row, "metodo_pago"),
          decimalOrZero(row, "monto"),
          textOf(row, "status"),
          textOf(row, "cliente"),
          firstText(row, {"numero", "tid"}),
          textOf(row, "numdoc")};
}

CollectionAccount readCollectionAccount(const json& row) {
  return {textOf(row, "id"), textOf(row, "holder"), textOf(row, "account_number"), textOf(row, "bank")};
}

// The answer nests its figures in four sub-objects. A missing section gives empty text and zeros
// rather than failing, and readCustomerProfile(json()) returns an empty profile.
CustomerProfile readCustomerProfile(const json& data) {
  const json& c = memberOf(data, "cliente");
  const json& stats = memberOf(data, "stats");
  const json& moves = memberOf(data, "transacciones");
  const json& last = memberOf(data, "ultima_venta");
  CustomerProfile p;
  p.id = textOf(c, "id");
  p.name = textOf(c, "name");
  p.numdoc = textOf(c, "numdoc");
  p.phone = textOf(c, "phone");
  p.email = textOf(c, "email");
  p.address = textOf(c, "address");
  p.billed = decimalOrZero(stats, "monto_total");
  p.paid = decimalOrZero(stats, "monto_pagado");
  p.pending = decimalOrZero(stats, "monto_pendiente");
  p.invoices = integerOf(stats, "total_facturas").value_or(0);
  p.invoicesPaid = integerOf(stats, "facturas_pagadas").value_or(0);
  p.invoicesDue = integerOf(stats, "facturas_debe").value_or(0);
  p.invoicesPartial = integerOf(stats, "facturas_parcial").value_or(0);
  p.transactions = integerOf(moves, "total_transacciones").value_or(0);
  p.collected = decimalOrZero(moves, "total_cobrado");
  p.lastDate = textOf(last, "ultima_fecha");
  // decimalOf keeps "no value" apart from zero here. A null `ultimo_total` leaves lastTotal empty,
  // while "59.90" gives 59.9.
  p.lastTotal = decimalOf(last, "ultimo_total");
  return p;
}

ProfileTransaction readProfileTransaction(const json& row) {
  return {textOf(row, "id"),      decimalOrZero(row, "credit"), decimalOrZero(row, "debit"),
          textOf(row, "note"),    textOf(row, "type"),          textOf(row, "method"),
          textOf(row, "account"), textOf(row, "date"),          textOf(row, "cat")};
}

InvoiceLine readInvoiceLine(const json& row) {
  InvoiceLine line;
  line.description = firstText(row, {"product", "description", "descripcion"});
  // The English key wins over the Spanish one, and the fallback to `cantidad` or zero is computed
  // even when `qty` is present.
  line.quantity = decimalOf(row, "qty").value_or(decimalOrZero(row, "cantidad"));
  line.price = decimalOf(row, "price").value_or(decimalOrZero(row, "precio"));
  auto subtotal = decimalOf(row, "subtotal");
  // A sent subtotal is kept as given even when it disagrees with quantity × price: "4.50" stays
  // 4.50 beside 1 × 5. Only a missing subtotal is derived, with rounding: 2 × 10.125 gives 20.25.
  line.subtotal = subtotal ? *subtotal : r2(line.quantity * line.price);
  return line;
}

Supplier readSupplier(const json& row) {
  return {textOf(row, "id"),    textOf(row, "name"),  textOf(row, "ruc"),    textOf(row, "ncomer"),
          textOf(row, "phone"), textOf(row, "email"), textOf(row, "address")};
}

CustomerGroup readCustomerGroup(const json& row) {
  // Groups may carry their label as `title` or `name`, and `title` wins when both are present.
  return {textOf(row, "id"), firstText(row, {"title", "name"})};
}

}  // namespace qm::customers
