#include "client/sales/payment/offline_sale.hpp"

#include "client/sales/payment/payment_rules.hpp"
#include "client/sales/pos/offline_numbering.hpp"
#include "client/sales/pos/pos_ops.hpp"
#include "client/shared/text.hpp"

namespace qm::sales {

using nlohmann::json;

namespace {

long long numberOf(const std::optional<std::string>& text) {
  if (!text) return 0;
  auto digits = digitsOnly(*text);
  if (digits.empty() || digits.size() > 15) return 0;
  return std::stoll(digits);
}

}  // namespace

std::expected<SavedOffline, std::string> saveOfflineSale(store::LocalStore& store, const OfflineSale& sale,
                                                         std::string_view isoTime) {
  if (trimmed(sale.empresaId).empty() || trimmed(sale.loc).empty() || trimmed(sale.employeeId).empty())
    return std::unexpected("Selecciona empresa y sede antes de guardar una venta pendiente.");
  SavedOffline saved;
  saved.time = std::string(isoTime);
  auto key = "last_corr_" + sale.type + "_" + sale.serie;
  auto done = store.transaction([&](store::SqlPort& port) -> std::expected<void, std::string> {
    // The number the screen showed: past the stored key and every document known in the series,
    // so a queued sale never takes a number below one already issued.
    auto shown = offlineCorrelativo(store, sale.type, sale.serie);
    if (!shown) return std::unexpected(shown.error());
    auto next = numberOf(shown->correlativo);
    // A number already queued or cached (a restore, another window) is skipped.
    for (;; ++next) {
      auto candidate = padCorrelativo(std::to_string(next));
      auto taken = port.select(
          "SELECT 1 FROM offline_invoices WHERE serie = ? AND CAST(correlativo AS INTEGER) = ? "
          "UNION ALL SELECT 1 FROM invoices_cache WHERE serie = ? AND correlativo = ? LIMIT 1",
          json::array({sale.serie, next, sale.serie, candidate}));
      if (!taken) return std::unexpected(taken.error());
      if (taken->empty()) break;
    }
    saved.correlativo = padCorrelativo(std::to_string(next));
    saved.number = sale.serie + "-" + saved.correlativo;
    auto payload = offlineRequest(sale.request, saved.correlativo, isoTime);
    auto queued = port.execute(
        "INSERT INTO offline_invoices(loc, empresa_id, actor_id, tipocomprobante, serie, correlativo, customer_id,"
        " customer_name, customer_doc, total, subtotal, tax, moneda, fecha, status, payload)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'PENDIENTE', ?)",
        json::array({sale.loc, sale.empresaId, sale.employeeId, sale.type, sale.serie, next,
                     sale.customerId.empty() ? "1" : sale.customerId, sale.customerName, sale.customerDoc, sale.total,
                     sale.subtotal, sale.tax, sale.currency, saved.time, payload.dump()}));
    if (!queued) return std::unexpected(queued.error());
    auto kept = port.execute("INSERT OR REPLACE INTO offline_settings(key, value) VALUES (?, ?)",
                             json::array({key, std::to_string(next)}));
    if (!kept) return std::unexpected(kept.error());
    auto listed = port.execute(
        "INSERT INTO invoices_cache(iid, numf, invoicedate, fecha, name, numdoc, total, status, sunat,"
        " tipocomprobante, serie, correlativo) VALUES (NULL, ?, ?, ?, ?, ?, ?, 'PENDIENTE SYNC', '◌ PENDIENTE SYNC',"
        " ?, ?, ?)",
        json::array({saved.number, saved.time, saved.time, sale.customerName, sale.customerDoc, sale.total, sale.type,
                     sale.serie, saved.correlativo}));
    if (!listed) return std::unexpected(listed.error());
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return saved;
}

}  // namespace qm::sales
