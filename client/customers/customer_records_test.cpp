/*
 * Checks the record readers against hand-written service answers. It covers members sent as text
 * or numbers, fallback keys, non-object rows skipped by readRows, the derived line subtotal, and a
 * profile whose sections are null or missing.
 */
#include "client/customers/customer_records.hpp"

#include <gtest/gtest.h>

namespace qm::customers {

using nlohmann::json;

TEST(CustomerRecords, ListedCustomerAndRows) {
  // The second element is a bare string, so readRows must skip it. That is why four elements yield
  // three customers.
  auto rows = json::parse(R"([{"id":3,"name":"Ana","numdoc":"45781236","iddoc":"1","gid":2,
      "es_agente_retencion":1,"portal_user":"45781236"}, "odd", {"id":"4","es_agente_retencion":true},
      {"id":"5","es_agente_retencion":"0","portal_user":null}])");
  auto list = readRows<ListedCustomer>(rows, readListedCustomer);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].id, "3");
  EXPECT_EQ(list[0].gid, "2");
  EXPECT_EQ(list[0].retentionAgent, 1);
  EXPECT_EQ(list[0].portalUser, "45781236");
  // The boolean true counts as a retention agent just like the integer 1.
  EXPECT_EQ(list[1].retentionAgent, 1);
  // The text "0" does not count, and a null portal_user reads as empty text.
  EXPECT_EQ(list[2].retentionAgent, 0);
  EXPECT_EQ(list[2].portalUser, "");
}

TEST(CustomerRecords, InvoicesCollectionsAndLines) {
  auto invoice =
      readPendingInvoice(json::parse(R"({"id":1,"tid":"T-9","total":"118.00","pamnt":"18","pendiente":"100.00"})"));
  EXPECT_EQ(invoice.numero, "T-9");  // no `numero`: the tid
  EXPECT_EQ(invoice.pending, Decimal::fromUnits(100));
  auto cobro = readCobro(
      json::parse(R"({"id":5,"created_at":"2025-03-01T10:00:00Z","monto":"20.00","numero":"B001-00000004"})"));
  EXPECT_EQ(cobro.fecha, "2025-03-01T10:00:00Z");
  EXPECT_EQ(cobro.numero, "B001-00000004");
  // No `product` or `description` is present, so the description falls through to `descripcion`.
  // No subtotal is sent either, so 2 × 10.125 is rounded to 20.25.
  auto line = readInvoiceLine(json::parse(R"({"descripcion":"Servicio","qty":"2","price":"10.125"})"));
  EXPECT_EQ(line.description, "Servicio");
  EXPECT_EQ(line.subtotal, Decimal::parse("20.25").value());  // no subtotal: quantity × price, rounded
  // Both `product` and `description` are present and `product` wins. The sent subtotal 4.50 is
  // kept even though qty × price is 5.
  line = readInvoiceLine(json::parse(R"({"product":"Arroz","description":"x","qty":1,"price":5,"subtotal":"4.50"})"));
  EXPECT_EQ(line.description, "Arroz");
  EXPECT_EQ(line.subtotal, Decimal::parse("4.5").value());
}

TEST(CustomerRecords, Profile) {
  auto p = readCustomerProfile(json::parse(R"({"cliente":{"id":3,"name":"Ana"},
      "stats":{"monto_total":"300.00","monto_pagado":"100","monto_pendiente":200,"total_facturas":3,
               "facturas_pagadas":1,"facturas_debe":1,"facturas_parcial":"1"},
      "transacciones":{"total_transacciones":2,"total_cobrado":"100.00"},
      "ultima_venta":{"ultima_fecha":null,"ultimo_total":null}})"));
  EXPECT_EQ(p.id, "3");
  EXPECT_EQ(p.pending, Decimal::fromUnits(200));
  // `facturas_parcial` arrives as the text "1" yet is counted as the integer 1 next to the numeric
  // `facturas_debe`.
  EXPECT_EQ(p.invoicesDue + p.invoicesPartial, 2);
  EXPECT_EQ(p.collected, Decimal::fromUnits(100));
  EXPECT_EQ(p.lastDate, "");
  EXPECT_FALSE(p.lastTotal.has_value());
  // A profile with only `ultima_venta` still parses, and a text total becomes a present decimal.
  EXPECT_EQ(readCustomerProfile(json::parse(R"({"ultima_venta":{"ultimo_total":"59.90"}})")).lastTotal,
            Decimal::parse("59.9").value());
  // A null answer gives a profile with empty text rather than a failure.
  EXPECT_EQ(readCustomerProfile(json()).name, "");
}

}  // namespace qm::customers
