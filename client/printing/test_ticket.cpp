/*
 * Draws the fixed printer test ticket on one 80 × 90 mm PDF page and streams the PDF into a string
 * through collect. Every position is given in millimetres and converted to points by mm. Page is a
 * thin wrapper over the cairo context, used only by renderTestTicketPdf, and localDateTimeText
 * supplies the local time in the form the ticket prints.
 */
#include "client/printing/test_ticket.hpp"

#include <ctime>
#include <memory>

#include <cairo-pdf.h>
#include <cairo.h>
#include <fmt/format.h>

namespace qm::printing {
namespace {

// 1 mm is about 2.835 points, so mm(80) is about 226.77.
constexpr double kPointsPerMm = 72.0 / 25.4;
constexpr double mm(double v) {
  return v * kPointsPerMm;
}

cairo_status_t collect(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Page does not own cr. Positions are in millimetres, while the rule's line width is in points.
struct Page {
  cairo_t* cr;
  void font(double size, bool bold) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
  }
  void text(double xMm, double yMm, std::string_view s) {
    std::string t(s);
    cairo_move_to(cr, mm(xMm), mm(yMm));
    cairo_show_text(cr, t.c_str());
  }
  void centred(double xMm, double yMm, std::string_view s) {
    std::string t(s);
    cairo_text_extents_t e;
    cairo_text_extents(cr, t.c_str(), &e);
    // Shifted left by half the advance, so the text is centred on xMm. 40 mm is the middle of the
    // page.
    cairo_move_to(cr, mm(xMm) - (e.x_advance / 2), mm(yMm));
    cairo_show_text(cr, t.c_str());
  }
  void rule(double x1, double y, double x2) {
    cairo_set_line_width(cr, 0.6);
    cairo_move_to(cr, mm(x1), mm(y));
    cairo_line_to(cr, mm(x2), mm(y));
    cairo_stroke(cr);
  }
};

}  // namespace

std::expected<std::string, std::string> renderTestTicketPdf(std::string_view branchId, std::string_view when) {
  std::string out;
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_pdf_surface_create_for_stream(collect, &out, mm(80), mm(90)), cairo_surface_destroy);
  std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()), cairo_destroy);
  Page p{cr.get()};
  cairo_set_source_rgb(p.cr, 0, 0, 0);
  p.font(15, true);
  p.centred(40, 14, "QUILLMAR");
  p.font(9, true);
  p.centred(40, 23, "PRUEBA DE IMPRESIÓN LOCAL");
  p.rule(6, 29, 74);
  p.font(9, false);
  p.text(7, 37, "Sede: " + (branchId.empty() ? std::string("-") : std::string(branchId)));
  p.text(7, 44, "Fecha: " + std::string(when));
  p.centred(40, 57, "Si puede leer este comprobante,");
  p.centred(40, 63, "la impresora quedó configurada.");
  p.rule(6, 70, 74);
  p.centred(40, 79, kProductWebAddress);
  cairo_show_page(p.cr);
  // The context is released before the surface is finished. Only the surface status is checked
  // afterwards.
  cr.reset();
  // finish flushes the PDF through collect, so out is complete only after it.
  cairo_surface_finish(surface.get());
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    return std::unexpected(std::string("No se pudo dibujar el ticket de prueba: ") +
                           cairo_status_to_string(cairo_surface_status(surface.get())));
  return out;
}

std::string localDateTimeText() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills local in the process's time zone. tm_mon counts from 0 and tm_year from
  // 1900, hence the offsets, e.g. tm_mon 11 prints as 12.
  localtime_r(&now, &local);
  return fmt::format("{:02}/{:02}/{:04}, {:02}:{:02}:{:02}", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900,
                     local.tm_hour, local.tm_min, local.tm_sec);
}

}  // namespace qm::printing
