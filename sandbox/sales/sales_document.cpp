/*
 * Draws a SaleTicket as an A4 or A5 PDF with cairo. Sheets lays out the issuer header, the
 * customer box, the line table (headings repeated on each page), the closing with totals and
 * credit, and the QR seal or internal-document note, with a footer on every page. Layout and
 * drawing share one path: measure runs a block with ink off to learn its height, and place uses
 * that height to move the block whole to a new page. renderSaleDocumentPdf renders twice, first
 * discarding output to count pages, then drawing with the known total for "Página n de m".
 */
#include "sandbox/sales/sales_document.hpp"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "client/printing/amount_words.hpp"

namespace qm::sandbox::sales {

namespace {

// Deleters so unique_ptr releases cairo objects with their own destroy calls.
struct SurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextFree {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceFree>;
using Context = std::unique_ptr<cairo_t, ContextFree>;

// cairo's write callback. In the counting pass the closure is null and the bytes are dropped; it
// always reports success.
cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  if (closure) static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Sizes are written for A4 and multiplied by `scale`. A5 is 0.71 of A4 across; its text at 0.82
// keeps the same layout readable on the narrower sheet.
struct Paper {
  // Width, height and margin are in PDF points, the unit of cairo's PDF surface.
  double width, height, margin, scale;
};

Paper paperOf(PaperSize size) {
  // Any size other than A5 gets A4.
  return size == PaperSize::A5 ? Paper{420, 595, 22, 0.82} : Paper{595, 842, 34, 1.0};
}

enum class Align { Left, Center, Right };

struct Column {
  std::string_view title;
  double share;  // of the usable width
  Align align;
};
// The shares add up to 1.00, so the five columns fill the usable width exactly.
constexpr std::array<Column, 5> kColumns{{
    {"CANT.", 0.09, Align::Right},
    {"UNID.", 0.08, Align::Center},
    {"DESCRIPCIÓN", 0.53, Align::Left},
    {"P. UNIT.", 0.14, Align::Right},
    {"IMPORTE", 0.16, Align::Right},
}};

constexpr double kBand = 0.9;  // the grey behind headings

// The sheets of one document. Layout and drawing are one code path: with the ink off the same
// calls only advance the pen, which is how a block learns its height before it is placed.
class Sheets {
 public:
  // Keeps a reference to the ticket, so the ticket must outlive the Sheets object.
  Sheets(cairo_t* cr, const SaleTicket& t, Paper paper, int pages) : cr_(cr), t_(t), p_(paper), pages_(pages) {}

  // Draws every page; answers how many there were.
  int draw() {
    cairo_set_source_rgb(cr_, 0, 0, 0);
    startPage();
    customer();
    items();
    // The line table handles its own page breaks; the closing and the seal are each kept whole on
    // one page.
    place([this] { closing(); });
    place([this] { seal(); });
    finishPage();
    return page_;
  }

 private:
  // Scales an A4 size to the paper, e.g. on A5 s(10) is 8.2 points.
  double s(double points) const { return points * p_.scale; }
  double left() const { return p_.margin; }
  double right() const { return p_.width - p_.margin; }
  double usable() const { return right() - left(); }
  double footerHeight() const { return s(18); }
  // Content stops above the margin and the band reserved for the footer.
  double bottom() const { return p_.height - p_.margin - footerHeight(); }

  void font(double size, bool bold = false) {
    // size_ holds the scaled size, which lineHeight and the text baseline read, so line spacing
    // always follows the most recent font call.
    size_ = s(size);
    cairo_select_font_face(cr_, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr_, size_);
  }
  double lineHeight() const { return size_ * 1.3; }
  double width(std::string_view text) {
    std::string str(text);
    cairo_text_extents_t extents;
    // Measured with the current font; x_advance is the pen movement, which includes trailing
    // spacing.
    cairo_text_extents(cr_, str.c_str(), &extents);
    return extents.x_advance;
  }
  // At least one line, so an empty value still takes its row.
  std::vector<std::string> wrap(std::string_view text, double maxWidth) {
    auto lines = wrapText(cr_, text, maxWidth);
    if (lines.empty()) lines.emplace_back();
    return lines;
  }

  // `text` on the line whose top is `top`, within [x0, x1].
  void text(std::string_view text, double x0, double x1, double top, Align align = Align::Left) {
    if (!ink_ || text.empty()) return;
    double w = width(text);
    // Centred example: a 40-wide string in [100, 200] starts at 100 + (100 − 40)/2 = 130.
    double x = align == Align::Left ? x0 : align == Align::Right ? x1 - w : x0 + (x1 - x0 - w) / 2;
    std::string str(text);
    // The baseline sits at 0.95 of the font size below the line's top.
    cairo_move_to(cr_, x, top + size_ * 0.95);
    cairo_show_text(cr_, str.c_str());
  }
  // Wrapped lines from the pen down.
  void paragraph(std::string_view text, double x0, double x1, Align align = Align::Left) {
    // The pen advances even with ink off, which is what measure counts.
    for (const auto& line : wrap(text, x1 - x0)) {
      this->text(line, x0, x1, y_, align);
      y_ += lineHeight();
    }
  }
  // A frame, its corners rounded when `radius` is above zero.
  void box(double x, double y, double w, double h, double radius = 0) {
    if (!ink_) return;
    cairo_save(cr_);
    if (radius > 0) {
      cairo_new_sub_path(cr_);
      // Arcs in clockwise order from the top-right corner; kQuarter is π/2 radians.
      cairo_arc(cr_, x + w - radius, y + radius, radius, -kQuarter, 0);
      cairo_arc(cr_, x + w - radius, y + h - radius, radius, 0, kQuarter);
      cairo_arc(cr_, x + radius, y + h - radius, radius, kQuarter, 2 * kQuarter);
      cairo_arc(cr_, x + radius, y + radius, radius, 2 * kQuarter, 3 * kQuarter);
      cairo_close_path(cr_);
    } else {
      cairo_rectangle(cr_, x, y, w, h);
    }
    cairo_set_line_width(cr_, s(0.8));
    cairo_stroke(cr_);
    cairo_restore(cr_);
  }
  void band(double x, double y, double w, double h) {
    if (!ink_) return;
    cairo_save(cr_);
    cairo_set_source_rgb(cr_, kBand, kBand, kBand);
    cairo_rectangle(cr_, x, y, w, h);
    cairo_fill(cr_);
    cairo_restore(cr_);
  }
  void rule(double x0, double x1, double y, double lineWidth, double gray) {
    if (!ink_) return;
    cairo_save(cr_);
    cairo_set_source_rgb(cr_, gray, gray, gray);
    cairo_set_line_width(cr_, lineWidth);
    cairo_move_to(cr_, x0, y);
    cairo_line_to(cr_, x1, y);
    cairo_stroke(cr_);
    cairo_restore(cr_);
  }
  std::string money(Decimal amount) const { return formatMoney(amount, t_.currencySymbol); }

  // How far `block` would move the pen.
  template <class Block>
  double measure(Block&& block) {
    // Only ink_ and y_ are restored; the current font size stays as the block left it.
    auto saved = std::pair(ink_, y_);
    ink_ = false;
    block();
    double height = y_ - saved.second;
    std::tie(ink_, y_) = saved;
    return height;
  }
  // `block` whole on this page, else on the next.
  template <class Block>
  void place(Block&& block) {
    // The break happens only when something is already below the header. A block taller than a
    // page is therefore drawn on the fresh page instead of forcing endless empty pages.
    if (y_ + measure(block) > bottom() && y_ > contentTop_) {
      finishPage();
      startPage();
    }
    block();
  }

  void startPage() {
    // page_ counts pages as they start, so after draw it is the total. contentTop_ marks where
    // content begins below this page's header.
    ++page_;
    y_ = p_.margin;
    header();
    contentTop_ = y_;
  }
  void finishPage() {
    // The footer is drawn before the page is emitted, because page_ still names this page.
    footer();
    cairo_show_page(cr_);
  }

  // Issuer on the left; the boxed RUC, title and number on the right.
  void header() {
    const double top = p_.margin;
    // The right box takes 38% of the usable width; the issuer text gets the left 57%.
    const double boxWidth = usable() * 0.38;
    const double boxX = right() - boxWidth;
    const double pad = s(9);

    double y = top + pad;
    font(11, true);
    text("R.U.C. N° " + t_.ruc, boxX, right(), y, Align::Center);
    y += lineHeight() + s(4);
    font(11.5, true);
    auto title = wrap(documentTitle(t_.type), boxWidth - 2 * pad);
    // The band height comes from the number of wrapped title lines before any of them is drawn.
    band(boxX, y, boxWidth, static_cast<double>(title.size()) * lineHeight() + s(7));
    y += s(3.5);
    for (const auto& line : title) {
      text(line, boxX, right(), y, Align::Center);
      y += lineHeight();
    }
    y += s(3.5) + s(4);
    font(12.5, true);
    text(t_.number, boxX, right(), y, Align::Center);
    y += lineHeight() + pad - s(2);
    // The frame is drawn last because its height is known only after the number line.
    box(boxX, top, boxWidth, y - top, s(6));
    const double boxBottom = y;

    const double x1 = left() + usable() * 0.57;
    y_ = top;
    font(15, true);
    // The trade name heads the page when present, with the legal name below it when different;
    // otherwise only the legal name shows.
    paragraph(t_.tradeName.empty() ? t_.legalName : t_.tradeName, left(), x1);
    if (!t_.tradeName.empty() && t_.tradeName != t_.legalName) {
      font(9, true);
      paragraph(t_.legalName, left(), x1);
    }
    y_ += s(3);
    font(8);
    if (!t_.address.empty()) paragraph(t_.address, left(), x1);
    if (!t_.phone.empty()) paragraph("Telf.: " + t_.phone, left(), x1);
    if (!t_.email.empty()) paragraph("Email: " + t_.email, left(), x1);
    // Content continues 12 points (scaled) below whichever ends lower, the issuer text or the box.
    y_ = std::max(y_, boxBottom) + s(12);
  }

  struct Field {
    std::string label, value;
  };
  // Labels in bold in a column as wide as the widest, values wrapped beside them; answers where
  // the last line ends.
  double fields(const std::vector<Field>& rows, double x0, double x1, double top) {
    font(8, true);
    double labelWidth = 0;
    // The label column is measured in the bold font over all rows, plus a 5-point gap.
    for (const auto& row : rows) labelWidth = std::max(labelWidth, width(row.label));
    labelWidth += s(5);
    double y = top;
    for (const auto& row : rows) {
      font(8, true);
      text(row.label, x0, x1, y);
      font(8);
      for (const auto& line : wrap(row.value, x1 - x0 - labelWidth)) {
        text(line, x0 + labelWidth, x1, y);
        y += lineHeight();
      }
      y += s(1.5);
    }
    return y;
  }

  void customer() {
    const double top = y_;
    const double pad = s(7);
    const double split = left() + usable() * 0.57;
    std::vector<Field> who{{"Señor(es):", t_.customerName}};
    // A document of "00000000" is left out, as an empty one is.
    if (!t_.customerDoc.empty() && t_.customerDoc != "00000000")
      who.push_back({std::string(documentTypeLabel(t_.customerDocType)) + ":", t_.customerDoc});
    if (!t_.customerAddress.empty() && t_.customerAddress != "-") who.push_back({"Dirección:", t_.customerAddress});
    std::vector<Field> terms{{"Fecha de emisión:", displayTime(t_.issuedAt)}};
    if (t_.credit && !t_.dueDate.empty()) terms.push_back({"Fecha de vencimiento:", displayTime(t_.dueDate)});
    terms.push_back({"Moneda:", currencyLabel(t_.currencyCode)});
    terms.push_back({"Forma de pago:", t_.credit ? "Crédito" : "Contado"});
    if (!t_.seller.empty()) terms.push_back({"Vendedor:", t_.seller});
    // Both columns start at the same top and the frame's height follows the longer one.
    double end = std::max(fields(who, left() + pad, split - s(8), top + pad),
                          fields(terms, split + s(4), right() - pad, top + pad));
    end += pad - s(1.5);
    box(left(), top, usable(), end - top, s(4));
    y_ = end + s(12);
  }

  double columnWidth(std::size_t i) const { return kColumns[i].share * usable(); }

  void tableHeader() {
    font(7.5, true);
    double height = lineHeight() + s(8);
    band(left(), y_, usable(), height);
    double x = left();
    for (std::size_t i = 0; i < kColumns.size(); ++i) {
      text(kColumns[i].title, x + s(4), x + columnWidth(i) - s(4), y_ + s(4), kColumns[i].align);
      x += columnWidth(i);
    }
    y_ += height;
  }

  // The lines, a page at a time: each page that carries some repeats the column headings.
  void items() {
    tableHeader();
    double rowsTop = y_;
    for (const auto& item : t_.lines) {
      font(8);
      const double pad = s(4);
      auto description = wrap(item.description, columnWidth(2) - 2 * pad);
      double height = static_cast<double>(description.size()) * lineHeight() + s(6);
      // A row that would cross the bottom starts a new page, but only after at least one row on
      // this page, so a tall row cannot loop.
      if (y_ + height > bottom() && y_ > rowsTop) {
        // A heavy rule closes the table on the page being left.
        rule(left(), right(), y_, s(0.9), 0);
        finishPage();
        startPage();
        tableHeader();
        rowsTop = y_;
        // The font is set again because tableHeader switched to the 7.5 bold heading font.
        font(8);
      }
      const double top = y_ + s(3);
      // The description cell is left empty here; the wrapped lines are drawn separately so they
      // can span several rows.
      std::array<std::string, 5> cells{item.quantity, item.unit, "", formatAmount(item.unitPrice),
                                       formatAmount(item.amount)};
      double x = left();
      for (std::size_t i = 0; i < kColumns.size(); ++i) {
        if (i == 2) {
          double line = top;
          for (const auto& piece : description) {
            text(piece, x + pad, x + columnWidth(i) - pad, line);
            line += lineHeight();
          }
        } else {
          text(cells[i], x + pad, x + columnWidth(i) - pad, top, kColumns[i].align);
        }
        x += columnWidth(i);
      }
      y_ += height;
      rule(left(), right(), y_, s(0.4), 0.72);
    }
    rule(left(), right(), y_, s(0.9), 0);
    y_ += s(10);
  }

  // The amount in words, the credit and the notes on the left; the totals on the right.
  void closing() {
    const double top = y_;
    const double totalsX = right() - usable() * 0.4;
    const double x1 = totalsX - s(16);

    font(8, true);
    paragraph(printing::amountInWords(t_.total, t_.currencyCode), left(), x1);
    y_ += s(8);
    if (t_.credit) credit(left(), x1);
    if (!t_.notes.empty()) {
      font(8, true);
      paragraph("Observaciones:", left(), x1);
      font(8);
      paragraph(t_.notes, left(), x1);
      y_ += s(6);
    }
    // The left column's end is saved, the totals start again at the same top, and the pen then
    // moves below whichever column ends lower.
    double end = y_;
    y_ = top;
    totals(totalsX, right());
    y_ = std::max(end, y_) + s(14);
  }

  void credit(double x0, double x1) {
    Decimal advance, owed;
    // The advance is the sum of the payments. The amount owed is the sum of the instalments, or
    // the total less the advance when there are none: a total of 100 with 30 paid gives 70.
    for (const auto& [method, amount] : t_.payments) advance += amount;
    for (const auto& [date, amount] : t_.instalments) owed += amount;
    if (t_.instalments.empty()) owed = t_.total - advance;
    font(8.5, true);
    paragraph("Información del crédito", x0, x1);
    y_ += s(2);
    std::vector<Field> summary;
    if (advance > Decimal{}) summary.push_back({"Adelanto:", money(advance)});
    summary.push_back({"Monto neto pendiente de pago:", money(owed)});
    summary.push_back({"Total de cuotas:", std::to_string(t_.instalments.size())});
    y_ = fields(summary, x0, x1, y_) + s(3);
    if (t_.instalments.empty()) return;

    const double w = x1 - x0;
    // The instalment table splits its width 22%, 42% and 36%.
    const std::array<double, 3> edges{x0 + w * 0.22, x0 + w * 0.64, x1};
    font(7.5, true);
    double height = lineHeight() + s(6);
    band(x0, y_, w, height);
    text("N° Cuota", x0 + s(4), edges[0] - s(4), y_ + s(3), Align::Center);
    text("Fecha de vencimiento", edges[0] + s(4), edges[1] - s(4), y_ + s(3), Align::Center);
    text("Monto", edges[1] + s(4), edges[2] - s(4), y_ + s(3), Align::Right);
    y_ += height;
    font(8);
    int n = 0;
    for (const auto& [date, amount] : t_.instalments) {
      height = lineHeight() + s(4);
      // Instalments are numbered from 01 in list order.
      text(fmt::format("{:02}", ++n), x0 + s(4), edges[0] - s(4), y_ + s(2), Align::Center);
      text(displayTime(date), edges[0] + s(4), edges[1] - s(4), y_ + s(2), Align::Center);
      text(money(amount), edges[1] + s(4), edges[2] - s(4), y_ + s(2), Align::Right);
      y_ += height;
      rule(x0, x1, y_, s(0.4), 0.72);
    }
    y_ += s(8);
  }

  void totals(double x0, double x1) {
    const double top = y_;
    const double pad = s(7);
    std::vector<std::pair<std::string, Decimal>> rows{
        {"OP. GRAVADAS", t_.gravada}, {"OP. EXONERADAS", t_.exonerada}, {"OP. INAFECTAS", t_.inafecta}};
    if (t_.exportacion > Decimal{}) rows.emplace_back("OP. EXPORTACIÓN", t_.exportacion);
    rows.emplace_back("DESCUENTO", t_.discount);
    rows.emplace_back("IGV (" + t_.igvRate + "%)", t_.igv);
    font(8);
    y_ += s(4);
    for (const auto& [label, amount] : rows) {
      text(label, x0 + pad, x1 - pad, y_);
      text(money(amount), x0 + pad, x1 - pad, y_, Align::Right);
      y_ += lineHeight() + s(2.5);
    }
    y_ += s(2);
    font(10, true);
    double height = lineHeight() + s(8);
    band(x0, y_, x1 - x0, height);
    text("IMPORTE TOTAL", x0 + pad, x1 - pad, y_ + s(4));
    text(money(t_.total), x0 + pad, x1 - pad, y_ + s(4), Align::Right);
    y_ += height;
    box(x0, top, x1 - x0, y_ - top);
  }

  // SUNAT's QR beside the legends; a nota de venta says it is not a tax document instead.
  void seal() {
    const double top = y_;
    // Any type other than F or B gets the internal-document legend and no QR.
    if (t_.type != 'F' && t_.type != 'B') {
      font(8);
      paragraph("Documento interno sin valor tributario. Canjéelo por boleta o factura.", left(), right(),
                Align::Center);
      y_ += s(4);
      font(8.5, true);
      paragraph("¡Gracias por su compra!", left(), right(), Align::Center);
      y_ += s(6);
      return;
    }
    const double side = s(86);
    // The QR is drawn only with ink on. When measuring, its height still counts through the max
    // with top + side below.
    if (ink_) drawQrCode(cr_, qrPayload(t_), left(), top, side);
    const double x0 = left() + side + s(14);
    y_ = top + s(8);
    font(8.5, true);
    paragraph("Representación impresa de la " + std::string(documentTitle(t_.type)), x0, right());
    font(8);
    paragraph("Autorizado mediante R.S. N° 097-2012/SUNAT", x0, right());
    y_ += s(5);
    font(7.5);
    paragraph("Código hash: " + t_.hash, x0, right());
    y_ += s(8);
    font(8.5, true);
    paragraph("¡Gracias por su compra!", x0, right());
    y_ = std::max(y_, top + side) + s(6);
  }

  void footer() {
    // The footer line sits at a fixed height inside the band that bottom() reserves.
    const double top = p_.height - p_.margin - s(9);
    rule(left(), right(), top - s(5), s(0.5), 0.6);
    font(7);
    text(std::string(documentTitle(t_.type)) + " " + t_.number, left(), right(), top);
    text(fmt::format("Página {} de {}", page_, pages_), left(), right(), top, Align::Right);
  }

  static constexpr double kQuarter = 1.5707963267948966;

  cairo_t* cr_;
  const SaleTicket& t_;
  Paper p_;
  int pages_;
  int page_ = 0;
  double y_ = 0;
  double contentTop_ = 0;
  double size_ = 8;
  bool ink_ = true;
};

// One pass over a PDF surface; `bytes` null throws the output away. Answers the pages drawn.
std::expected<int, std::string> renderPass(const SaleTicket& t, Paper paper, int pages, std::string* bytes) {
  // With bytes null, append drops everything, so the counting pass only lays out.
  Surface surface(cairo_pdf_surface_create_for_stream(append, bytes, paper.width, paper.height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    return std::unexpected(cairo_status_to_string(cairo_surface_status(surface.get())));
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, t.number.c_str());
  int drawn = 0;
  {
    Context context(cairo_create(surface.get()));
    // pages is what the footer prints as the total; in the counting pass it is 0, and that output
    // is discarded.
    drawn = Sheets(context.get(), t, paper, pages).draw();
    if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS)
      return std::unexpected(cairo_status_to_string(cairo_status(context.get())));
  }
  // Finishing flushes the remaining PDF output through append before the bytes are returned.
  cairo_surface_finish(surface.get());
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    return std::unexpected(cairo_status_to_string(cairo_surface_status(surface.get())));
  return drawn;
}

}  // namespace

std::expected<std::string, std::string> renderSaleDocumentPdf(const SaleTicket& document, PaperSize size) {
  auto paper = paperOf(size);
  // "Página n de m" needs m: a first pass counts the pages, the second draws them.
  auto pages = renderPass(document, paper, 0, nullptr);
  if (!pages) return std::unexpected(pages.error());
  std::string bytes;
  auto drawn = renderPass(document, paper, *pages, &bytes);
  if (!drawn) return std::unexpected(drawn.error());
  return bytes;
}

}  // namespace qm::sandbox::sales
