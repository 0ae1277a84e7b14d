/*
 * Lays out a sale's thermal ticket with cairo and writes it as a one-page PDF whose height fits
 * its content. renderThermalTicketPdf runs draw twice: first on a recording surface, only to learn
 * where the last line ends, then on a PDF surface of that height, which append streams into a
 * string. draw walks the ThermalTicket from top to bottom through a Pen. The Pen holds the running
 * baseline y and the current font size: each call writes at y, and line, down, rule, boxed and qr
 * move it down. The Pen also uses wrapText and drawQrCode, which other callers can use as well.
 */
#include "client/printing/sale_ticket.hpp"

#include <qrencode.h>

#include <cairo-pdf.h>
#include <cairo.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qm::printing {

namespace {

// These deleters let the Surface and Context aliases release their cairo objects on every early
// return of renderThermalTicketPdf.
struct SurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextFree {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceFree>;
using Context = std::unique_ptr<cairo_t, ContextFree>;

// This is cairo's write callback for the PDF stream. closure is the std::string being filled, and
// each chunk is appended in the order cairo emits it. It always reports success.
cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// 80 mm paper; thermal heads print about 72 mm of it.
constexpr double kWidth = 80.0 / 25.4 * 72.0;
// Side margin in points. kWidth is about 226.77 points, so kRight is about 215.77 and kUsable, the
// text width, about 204.77.
constexpr double kMargin = 11.0;
constexpr double kRight = kWidth - kMargin;
constexpr double kUsable = kRight - kMargin;

// Pen down a ticket: each call writes at the current baseline, `down` moves it.
class Pen {
 public:
  explicit Pen(cairo_t* cr) : cr_(cr) {}

  // size_ is kept because line, rule and boxed take their spacing from the last size chosen here,
  // so font must come before them.
  void font(double size, bool bold = false) {
    size_ = size;
    cairo_select_font_face(cr_, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr_, size);
  }
  // Measures by x_advance, the pen's horizontal travel, so right-aligned and centred text line up
  // by advance rather than by ink bounds. The copy gives cairo the NUL-terminated string it needs.
  double width(std::string_view text) {
    std::string s(text);
    cairo_text_extents_t extents;
    cairo_text_extents(cr_, s.c_str(), &extents);
    return extents.x_advance;
  }
  void left(std::string_view text, double x = kMargin) { show(x, text); }
  // The text ends at x, so with the default it ends at kRight.
  void right(std::string_view text, double x = kRight) { show(x - width(text), text); }
  // Centres within the usable width: a piece 100 points wide starts at 11 + (204.77 − 100) / 2 ≈
  // 63.4.
  void center(std::string_view text) { show(kMargin + (kUsable - width(text)) / 2, text); }
  // Moves down 1.35 font sizes, e.g. 10.125 points at size 7.5.
  void line() { y += size_ * 1.35; }
  void down(double points) { y += points; }
  // A dashed rule across the paper, as thermal tickets separate their blocks.
  void rule() {
    // The rule sits 3 points below the current baseline, and the next baseline goes one line plus
    // 2 points below the rule.
    y += 3;
    const double dashes[] = {2.0, 1.5};
    // save and restore keep the dash pattern and the thin width from carrying over to later
    // strokes such as the boxed frame.
    cairo_save(cr_);
    cairo_set_dash(cr_, dashes, 2, 0);
    cairo_set_line_width(cr_, 0.5);
    cairo_move_to(cr_, kMargin, y);
    cairo_line_to(cr_, kRight, y);
    cairo_stroke(cr_);
    cairo_restore(cr_);
    y += size_ * 1.35 + 2;
  }

  std::vector<std::string> wrap(std::string_view text, double maxWidth) { return wrapText(cr_, text, maxWidth); }
  // Each wrapped piece gets its own line, so a text that wraps to no lines writes nothing and
  // leaves y unchanged.
  void paragraph(std::string_view text, bool centered = false) {
    for (const auto& piece : wrap(text, kUsable)) {
      centered ? center(piece) : left(piece);
      line();
    }
  }
  // "label" on the left, "value" on the right, on one line.
  void pair(std::string_view label, std::string_view value) {
    // Label and value share one baseline and are not wrapped.
    left(label);
    right(value);
    line();
  }
  // Centred lines inside a solid frame, which a cashier or a customer cannot overlook.
  void boxed(const std::vector<std::string>& lines) {
    constexpr double pad = 4;
    down(3);
    // top sits one font size plus the padding above the first baseline, so the frame encloses the
    // first line's capitals.
    const double top = y - size_ - pad;
    for (const auto& text : lines)
      for (const auto& piece : wrap(text, kUsable - 2 * pad)) {
        center(piece);
        line();
      }
    // line has already moved y 1.35 sizes past the last baseline, so bottom lands 0.25 sizes plus
    // the padding below that baseline.
    const double bottom = y - size_ * 1.1 + pad;
    cairo_save(cr_);
    cairo_set_line_width(cr_, 1.2);
    cairo_rectangle(cr_, kMargin, top, kUsable, bottom - top);
    cairo_stroke(cr_);
    cairo_restore(cr_);
    // Leaves 14 points between the frame and the next baseline.
    y = bottom + 14;
  }

  // The QR of `payload`, centred, `side` points wide.
  void qr(const std::string& payload, double side) {
    // The code's top edge is placed at the current baseline. When encoding fails nothing is drawn
    // and y stays where it was, so the ticket simply has no QR.
    if (drawQrCode(cr_, payload, kMargin + (kUsable - side) / 2, y, side)) y += side + 12;
  }

  // First baseline, 8 points below the top margin. draw adds kMargin to the final y to get the
  // page height.
  double y = kMargin + 8;

 private:
  void show(double x, std::string_view text) {
    std::string s(text);
    cairo_move_to(cr_, x, y);
    cairo_show_text(cr_, s.c_str());
  }

  cairo_t* cr_;
  // Size used for spacing until font is first called.
  double size_ = 8;
};

// Draws the whole ticket; answers the height it took.
double draw(cairo_t* cr, const ThermalTicket& t) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  Pen pen(cr);
  auto money = [&](Decimal amount) { return formatMoney(amount, t.currencySymbol); };

  pen.font(11, true);
  // Company-name lines step a fixed 13 points rather than using line, whose step would be 1.35 ×
  // 11 = 14.85.
  for (const auto& piece : pen.wrap(t.companyName, kUsable)) {
    pen.center(piece);
    pen.down(13);
  }
  pen.font(7.5);
  // The legal name is printed only when it is set and differs from the trade name.
  if (!t.legalName.empty() && t.legalName != t.companyName) pen.paragraph(t.legalName, true);
  pen.font(8, true);
  pen.center("RUC " + t.ruc);
  pen.line();
  pen.font(7.5);
  if (!t.address.empty()) pen.paragraph(t.address, true);
  if (!t.branch.empty()) pen.paragraph(t.branch, true);
  if (!t.phone.empty()) pen.paragraph("Telf.: " + t.phone, true);
  pen.rule();

  if (!t.banner.empty()) {
    pen.font(8.5, true);
    pen.boxed(t.banner);
  }
  pen.font(9, true);
  pen.paragraph(t.title, true);
  pen.font(10, true);
  pen.center(t.number);
  pen.line();
  pen.font(7.5);
  pen.rule();

  for (const auto& [label, value] : t.details) pen.pair(label, value);
  pen.paragraph("Cliente: " + t.customerName);
  // The generic document number is not printed. The label comes from the catalogue code and falls
  // back to "DOC.".
  if (!t.customerDoc.empty() && t.customerDoc != "00000000")
    pen.paragraph(std::string(documentTypeLabel(t.customerDocType)) + ": " + t.customerDoc);
  if (!t.customerAddress.empty() && t.customerAddress != "-") pen.paragraph("Dirección: " + t.customerAddress);
  pen.rule();

  // Items: the description on its own lines, then quantity × unit price and the amount.
  pen.font(7.5, true);
  pen.left("CANT. / DESCRIPCIÓN");
  // The unit-price column ends 52 points left of kRight and the amount column ends at kRight.
  // Header and item lines share these two right edges.
  pen.right("P.UNIT", kRight - 52);
  pen.right("IMPORTE");
  pen.line();
  pen.font(7.5);
  for (const auto& item : t.items) {
    pen.paragraph(item.description);
    // The quantity line is indented two spaces and carries the unit only when one is set.
    pen.left("  " + item.quantity + (item.unit.empty() ? "" : " " + item.unit));
    pen.right(formatAmount(item.unitPrice), kRight - 52);
    pen.right(formatAmount(item.amount));
    pen.line();
  }
  pen.rule();

  for (const auto& [label, amount] : t.subtotals) pen.pair(label, money(amount));
  pen.font(10, true);
  // Adds 2 points of space before the larger TOTAL line.
  pen.down(2);
  pen.pair("TOTAL", money(t.total));
  pen.font(7.5);
  if (!t.amountInWords.empty()) pen.paragraph(t.amountInWords);
  pen.rule();

  // paid decides whether a rule closes the payment block. Notes or a seller alone do not add one.
  const bool paid = !t.paymentTerms.empty() || !t.payments.empty();
  if (!t.paymentTerms.empty()) pen.pair("Condición de pago:", t.paymentTerms);
  for (const auto& [label, amount] : t.payments) pen.pair(label, money(amount));
  if (!t.notes.empty()) pen.paragraph("Obs.: " + t.notes);
  if (!t.seller.empty()) pen.paragraph("Atendido por: " + t.seller);
  if (paid) pen.rule();

  // The QR block appears only when there is a QR payload or a digest. The digest is printed at 6.5
  // points, and the font is then set back to 7.5.
  if (!t.qrText.empty() || !t.hash.empty()) {
    pen.down(2);
    if (!t.qrText.empty()) pen.qr(t.qrText, 96);
    if (!t.hash.empty()) {
      pen.font(6.5);
      pen.paragraph("Resumen: " + t.hash, true);
      pen.font(7.5);
    }
    pen.down(2);
  }
  for (const auto& text : t.legend) pen.paragraph(text, true);
  pen.down(4);
  pen.font(8, true);
  pen.center(t.thanks);
  pen.line();
  // Adds the bottom margin, so the recording pass yields the full page height.
  return pen.y + kMargin;
}

}  // namespace

std::string currencyLabel(std::string_view code) {
  if (code == "PEN") return "SOLES (PEN)";
  if (code == "USD") return "DÓLARES (USD)";
  // Any other code is returned unchanged.
  return std::string(code);
}

std::string displayTime(std::string_view when) {
  // Anything shorter than a date is returned as it is. Otherwise fixed offsets turn "YYYY-MM-DD"
  // into "DD/MM/YYYY", and from 16 characters on, the "hh:mm" at offset 11 is appended.
  if (when.size() < 10) return std::string(when);
  auto out =
      std::string(when.substr(8, 2)) + "/" + std::string(when.substr(5, 2)) + "/" + std::string(when.substr(0, 4));
  if (when.size() >= 16) out += " " + std::string(when.substr(11, 5));
  return out;
}

std::vector<std::string> wrapText(cairo_t* cr, std::string_view text, double maxWidth) {
  // A line break typed in a note starts a new line; each paragraph is wrapped on its own.
  if (auto end = text.find('\n'); end != std::string_view::npos) {
    auto first = text.substr(0, end);
    // A CR before the LF is dropped, so CRLF line ends leave no stray character.
    if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
    auto lines = wrapText(cr, first, maxWidth);
    // Every further break in the remainder is handled by the recursive call.
    for (auto& line : wrapText(cr, text.substr(end + 1), maxWidth)) lines.push_back(std::move(line));
    return lines;
  }
  auto width = [cr](const std::string& s) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, s.c_str(), &extents);
    return extents.x_advance;
  };
  std::vector<std::string> lines;
  std::string current;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Splits on single spaces. A run of spaces yields empty words, which are skipped, so the run
    // collapses to one space.
    auto end = text.find(' ', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string word(text.substr(pos, end - pos));
    pos = end + 1;
    if (word.empty()) continue;
    auto candidate = current.empty() ? word : current + " " + word;
    // Widths are measured in the context's current font, so the font must be set before wrapping.
    if (width(candidate) <= maxWidth) {
      current = std::move(candidate);
      continue;
    }
    // When the word does not fit, the line built so far is closed and the word starts a fresh
    // line, after being cut if it is too wide even alone.
    if (!current.empty()) lines.push_back(std::move(current));
    current.clear();
    while (width(word) > maxWidth) {
      std::size_t cut = 0;
      std::size_t next = 0;
      // Advance by whole UTF-8 characters while the piece still fits.
      while (next < word.size()) {
        auto step = next + 1;
        while (step < word.size() && (static_cast<unsigned char>(word[step]) & 0xC0) == 0x80) ++step;
        if (width(word.substr(0, step)) > maxWidth) break;
        cut = next = step;
      }
      // If even the first character is too wide, cutting stops and the rest of the word is kept
      // whole.
      if (cut == 0) break;
      lines.push_back(word.substr(0, cut));
      word.erase(0, cut);
    }
    // The remainder, or the whole word, starts the next line, so the following words may join it.
    current = std::move(word);
  }
  if (!current.empty()) lines.push_back(std::move(current));
  return lines;
}

bool drawQrCode(cairo_t* cr, const std::string& payload, double x, double y, double side) {
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString(payload.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
  if (!code) return false;
  // Scales the matrix to side: a 25-module code at side 96 gives modules of 3.84 points.
  double module = side / code->width;
  cairo_save(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  // Only the low bit of each byte marks a dark module. All modules go into one path, which is
  // filled once.
  for (int row = 0; row < code->width; ++row)
    for (int col = 0; col < code->width; ++col)
      if (code->data[row * code->width + col] & 1)
        cairo_rectangle(cr, x + col * module, y + row * module, module, module);
  cairo_fill(cr);
  cairo_restore(cr);
  return true;
}

std::string_view documentTitle(char type) {
  switch (type) {
    case 'F':
      return "FACTURA ELECTRÓNICA";
    case 'B':
      return "BOLETA DE VENTA ELECTRÓNICA";
    case 'Q':
      return "PROFORMA";
    default:
      // Also covers 'N' and every other type.
      return "NOTA DE VENTA";
  }
}

std::string_view documentTypeLabel(std::string_view code) {
  if (code == "1") return "DNI";
  if (code == "6") return "RUC";
  if (code == "4") return "C.E.";
  if (code == "7") return "PASAPORTE";
  // Any other code gets the generic label.
  return "DOC.";
}

std::expected<std::string, std::string> renderThermalTicketPdf(const ThermalTicket& ticket) {
  // First on a recording surface to learn how tall the ticket is, then on a page of that height.
  double height = 0;
  {
    // A null extents argument makes the recording surface unbounded, so nothing is clipped while
    // measuring.
    Surface recording(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr));
    Context context(cairo_create(recording.get()));
    height = draw(context.get(), ticket);
    if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS)
      return std::unexpected(cairo_status_to_string(cairo_status(context.get())));
  }
  std::string bytes;
  // The page is kWidth wide and exactly as tall as the first pass measured.
  Surface surface(cairo_pdf_surface_create_for_stream(append, &bytes, kWidth, height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    return std::unexpected(cairo_status_to_string(cairo_surface_status(surface.get())));
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, ticket.number.c_str());
  {
    Context context(cairo_create(surface.get()));
    // The same drawing is repeated, so the content fits the measured page. Its returned height is
    // not needed here.
    draw(context.get(), ticket);
    cairo_show_page(context.get());
    if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS)
      return std::unexpected(cairo_status_to_string(cairo_status(context.get())));
  }
  // finish flushes the remaining output through append, so bytes is complete only after it.
  // Surface still destroys the surface afterwards.
  cairo_surface_finish(surface.get());
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    return std::unexpected(cairo_status_to_string(cairo_surface_status(surface.get())));
  return bytes;
}

}  // namespace qm::printing
