/*
 * Serves an issued or provisional sale's ticket as PDF bytes for preview, download and printing.
 * saleTicket asks the service once per document id and keeps the decoded bytes among the window's
 * objects; keepProvisionalTicket draws an offline sale's ticket and stores it under the same kind
 * of key. The GET route and the print job both read through saleTicket, so they share that window
 * copy. missingTicket gives the answer when there is no ticket.
 */
#include "client/sales/payment/sale_print.hpp"

#include "client/core/answers.hpp"
#include "client/core/log.hpp"
#include "client/core/shell/screen_endpoint.hpp"
#include "client/printing/base64_document.hpp"
#include "client/printing/print_routing.hpp"
#include "client/sales/pos/pos_state.hpp"
#include "client/shared/text.hpp"

namespace qm::sales {

using shell::param;

namespace {

// Ids with this prefix name tickets drawn on this window and never sent to the service.
constexpr std::string_view kLocalPrefix = "local-";

// saleTicket's lookup and both writers in this file build the key through this function, so they
// must stay in step.
std::string ticketKey(const std::string& id) {
  return "sale_ticket:" + id;
}

}  // namespace

std::expected<std::shared_ptr<const std::string>, std::string> saleTicket(Ctx& ctx, const std::string& id) {
  if (id.empty()) return std::unexpected("El servidor no devolvió el ticket PDF");
  auto key = ticketKey(id);
  // The window copy is checked before the local prefix, so a provisional ticket kept by
  // keepProvisionalTicket is found here; swapping the two steps would refuse it. The cast holds
  // for the writers in this file, which store a const std::string under this key.
  if (auto kept = ctx.windowObject(key)) return std::static_pointer_cast<const std::string>(kept);
  // A provisional ticket lives only where it was drawn: the service has no such document.
  if (id.starts_with(kLocalPrefix)) return std::unexpected("No hay vista previa disponible");
  auto client = ctx.service();
  // The request is quiet and asks for the id with an empty doc_origin.
  service::RequestOptions options = quiet();
  options.query = {{"id", id}, {"doc_origin", ""}};
  auto got = client.get("/ticket", options);
  std::string ticket;
  if (got && got->json.is_object()) {
    const auto& j = got->json;
    ticket = j.value("ticket", std::string());
    // The ticket text may come at the top level or inside a data object; a non-empty top-level
    // value wins.
    if (ticket.empty() && j.contains("data") && j["data"].is_object()) ticket = j["data"].value("ticket", "");
  }
  if (ticket.empty()) return std::unexpected("El servidor no devolvió el ticket PDF");
  auto pdf = printing::decodeDocument(ticket);
  if (!pdf) return std::unexpected(pdf.error());
  auto bytes = std::make_shared<const std::string>(std::move(*pdf));
  // Only a decoded ticket is kept, so an empty answer or a decode error is asked of the service
  // again on the next call.
  ctx.setWindowObject(key, bytes);
  return bytes;
}

std::string keepProvisionalTicket(Ctx& ctx, const printing::ThermalTicket& ticket) {
  auto pdf = printing::renderThermalTicketPdf(ticket);
  if (!pdf) {
    log::warn("venta sin conexión: no se pudo dibujar el ticket provisional {}: {}", ticket.number, pdf.error());
    // An empty id tells the caller there is nothing to preview; the failure only goes to the log.
    return {};
  }
  auto id = std::string(kLocalPrefix) + ticket.number;
  ctx.setWindowObject(ticketKey(id), std::make_shared<const std::string>(std::move(*pdf)));
  return id;
}

http::Response missingTicket(Ctx& ctx) {
  // A preview gets a plain 404 text; a download instead raises a notice and answers nothing.
  if (param(ctx, "descargar") != "1") return http::Response::text("No hay vista previa disponible", 404);
  ctx.notice(Notice::error("No se pudo obtener el ticket"));
  return nothing();
}

void registerSalePrinting(Engine& engine) {
  shell::endpoint(engine, "GET", "/ventas/ticket", kPosRoute, [](Ctx& ctx, const session::SessionContext&) {
    auto pdf = saleTicket(ctx, trimmed(param(ctx, "id")));
    if (!pdf) return missingTicket(ctx);
    // The response is built as HTML and then relabelled as a PDF. The no-store header keeps the
    // browser from caching it, so the window copy stays the only one.
    auto res = http::Response::html(std::string(**pdf));
    res.setHeader("Content-Type", "application/pdf");
    res.setHeader("Content-Disposition",
                  std::string(param(ctx, "descargar") == "1" ? "attachment" : "inline") + "; filename=\"ticket.pdf\"");
    res.setHeader("Cache-Control", "no-store");
    return res;
  });
  // Asked by the success dialog once it shows: the sale is already issued, so nothing here can
  // undo it; a failure is a notice.
  shell::endpoint(engine, "POST", "/ventas/imprimir", kPosRoute, [](Ctx& ctx, const session::SessionContext& s) {
    auto id = trimmed(param(ctx, "id"));
    printing::PrintJob job;
    job.url = "/ventas/ticket?id=" + http::urlEncode(id);
    // The bytes are fetched only when the print path calls this, and through saleTicket, so a
    // ticket already previewed is not asked of the service again.
    job.pdf = [&ctx, id]() -> std::expected<std::string, std::string> {
      auto pdf = saleTicket(ctx, id);
      if (!pdf) return std::unexpected(pdf.error());
      return std::string(**pdf);
    };
    return printing::printDocument(ctx, s.loc, job);
  });
}

}  // namespace qm::sales
