/*
 * Builds, from an issued SaleTicket, the UBL 2.1 Invoice XML for a factura or boleta, and a zipped
 * ApplicationResponse accepting it, along with the file stem both share and the XML escaping they
 * rely on. XmlWriter collects indented markup and keeps a stack of open tags, so close() and
 * text() can write the matching end tags; each helper here closes every element it opens, in the
 * order UBL expects. signedXmlStandIn and cdrZipStandIn each drive one writer from top to bottom.
 * cdrZipStandIn then hands the text to zipOf, which packs it in memory with a timestamp taken from
 * the ticket, so equal tickets give equal bytes.
 */
#include "sandbox/sales/document_files.hpp"

#include <zip.h>

#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/printing/amount_words.hpp"
#include "client/shared/base64.hpp"

namespace qm::sandbox::sales {

namespace {

// UBL 2.1's namespace names, fixed by that standard: SUNAT reads no other.
constexpr std::string_view kUblSchema =
    "urn:oasis:names:spec"
    "ification:ubl:schema:xsd:";

// xmlns[:prefix]="<UBL schema><name>"
std::string ublNamespace(std::string_view prefix, std::string_view name) {
  // With an empty prefix this gives ` xmlns="…Invoice-2"`, and with "cac" it gives `
  // xmlns:cac="…"`. The leading space lets results be joined directly. Callers strip it with
  // substr(1) when the string starts an attribute list, because open() adds its own separator.
  return " xmlns" + (prefix.empty() ? std::string() : ":" + std::string(prefix)) + "=\"" + std::string(kUblSchema) +
         std::string(name) + "\"";
}

// The namespaces every document and receipt declares besides its own.
std::string ublNamespaces() {
  // The prefixes cac, cbc, ds and ext are the ones the builders below write. ds is the W3C
  // signature namespace, not a UBL schema, so it is spelled out in full.
  return ublNamespace("cac", "CommonAggregateComponents-2") + ublNamespace("cbc", "CommonBasicComponents-2") +
         R"( xmlns:ds="http://www.w3.org/2000/09/xmldsig#")" + ublNamespace("ext", "CommonExtensionComponents-2");
}

// SUNAT's own RUC: the sender of every CDR.
constexpr std::string_view kSunatRuc = "20131312955";

// name="value", the value escaped.
std::string attr(std::string_view name, std::string_view value) {
  // The name is written as given, so only literal names belong here; the value may be any text.
  // The result goes into XmlWriter's attribute parameters, which insert it without escaping.
  return fmt::format(R"({}="{}")", name, xmlEscaped(value));
}

// Indented elements written in order; text is escaped here, attributes by `attr`.
class XmlWriter {
 public:
  // Every output starts with the XML declaration, before any element.
  XmlWriter() { out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"; }

  // `attributes` is written verbatim, so it must already be escaped (built with attr). The tag is
  // pushed so close() knows which end tag to write, and so children indent one level deeper.
  void open(std::string_view tag, std::string_view attributes = {}) {
    indent();
    out_ += fmt::format("<{}{}{}>\n", tag, attributes.empty() ? "" : " ", attributes);
    open_.emplace_back(tag);
  }
  // Precondition: at least one element is open, and calls pair with open() in nesting order. The
  // tag is popped before indent(), so the end tag lines up with its start tag.
  void close() {
    auto tag = std::move(open_.back());
    open_.pop_back();
    indent();
    out_ += fmt::format("</{}>\n", tag);
  }
  // Writes start tag, escaped text and end tag on one line without touching the stack, so it never
  // needs a close().
  void leaf(std::string_view tag, std::string_view text, std::string_view attributes = {}) {
    indent();
    out_ += fmt::format("<{}{}{}>{}</{}>\n", tag, attributes.empty() ? "" : " ", attributes, xmlEscaped(text), tag);
  }
  // Always puts a space after the tag, so it is meant for elements that carry attributes.
  void empty(std::string_view tag, std::string_view attributes) {
    indent();
    out_ += fmt::format("<{} {}/>\n", tag, attributes);
  }
  // The text goes in as given, without escaping.
  void comment(std::string_view text) {
    indent();
    out_ += fmt::format("<!-- {} -->\n", text);
  }
  // Rvalue-qualified, so the writer is used up by std::move(x).text(). Any elements still open are
  // closed innermost first, so a builder that leaves its last elements open still yields balanced
  // markup.
  std::string text() && {
    while (!open_.empty()) close();
    return std::move(out_);
  }

 private:
  // Two spaces per open element: a child of the root gets 2, and its child gets 4.
  void indent() { out_.append(open_.size() * 2, ' '); }

  std::string out_;
  std::vector<std::string> open_;
};

// Takes the first ten characters of issuedAt, giving "2026-12-14" from "2026-12-14 10:05:00". A
// shorter string comes back whole.
std::string issueDate(const SaleTicket& t) {
  return t.issuedAt.substr(0, 10);
}

// Takes characters 11 to 18 of a "YYYY-MM-DD HH:MM:SS" stamp, "10:05:00" in the example above. A
// stamp without a time gives midnight.
std::string issueTime(const SaleTicket& t) {
  return t.issuedAt.size() >= 19 ? t.issuedAt.substr(11, 8) : std::string("00:00:00");
}

// A customer without a document is "-" under type "0", as SUNAT takes anonymous boletas.
std::pair<std::string, std::string> customerId(const SaleTicket& t) {
  // A document of all zeros also counts as none and becomes "-". An empty type becomes "0", while
  // a given type is kept even when the number is "-".
  auto type = t.customerDocType.empty() ? std::string("0") : t.customerDocType;
  auto number = t.customerDoc.empty() || t.customerDoc == "00000000" ? std::string("-") : t.customerDoc;
  return {type, number};
}

// SUNAT catalogue 05 for an affectation code (catalogue 07): scheme id, name and type code.
struct TaxScheme {
  std::string_view id, name, code;
};
// Only 10, 20, 30 and 40 are matched exactly; every other code, unknown ones included, falls to
// the gratuitous scheme.
TaxScheme schemeOf(std::string_view affectation) {
  if (affectation == "10") return {"1000", "IGV", "VAT"};
  if (affectation == "20") return {"9997", "EXO", "VAT"};
  if (affectation == "30") return {"9998", "INA", "FRE"};
  if (affectation == "40") return {"9995", "EXP", "FRE"};
  return {"9996", "GRA", "FRE"};  // the gratuitous transfers 11-17, 21, 31-37
}

// Writes the scheme in the order id, name, type code. It is used for each line and for each
// document subtotal, so the two always agree.
void taxScheme(XmlWriter& x, const TaxScheme& s) {
  x.open("cac:TaxScheme");
  x.leaf("cbc:ID", s.id);
  x.leaf("cbc:Name", s.name);
  x.leaf("cbc:TaxTypeCode", s.code);
  x.close();
}

// Writes a UBL Party in schema order: identification with its scheme, an optional trade name, then
// the legal name, and an address block only when a type or line is given. The two final closes end
// PartyLegalEntity and Party. A boleta's customer gets no PartyName because the caller passes an
// empty trade name.
void party(XmlWriter& x, std::string_view schemeId, std::string_view id, std::string_view tradeName,
           std::string_view legalName, std::string_view addressType, std::string_view address) {
  x.open("cac:Party");
  x.open("cac:PartyIdentification");
  x.leaf("cbc:ID", id, attr("schemeID", schemeId));
  x.close();
  if (!tradeName.empty()) {
    x.open("cac:PartyName");
    x.leaf("cbc:Name", tradeName);
    x.close();
  }
  x.open("cac:PartyLegalEntity");
  x.leaf("cbc:RegistrationName", legalName);
  if (!address.empty() || !addressType.empty()) {
    x.open("cac:RegistrationAddress");
    if (!addressType.empty()) x.leaf("cbc:AddressTypeCode", addressType);
    if (!address.empty()) {
      x.open("cac:AddressLine");
      x.leaf("cbc:Line", address);
      x.close();
    }
    x.close();
  }
  x.close();
  x.close();
}

// The document's digital signature. The sandbox holds no certificate: the digest is the hash the
// issue recorded (the one the printed QR carries) and the signature value is a marker, not a
// signature anyone could verify.
void signatureStandIn(XmlWriter& x, const SaleTicket& t) {
  // Nests UBLExtensions > UBLExtension > ExtensionContent > Signature > SignedInfo > Reference >
  // Transforms. The closes below unwind Transforms, Reference and SignedInfo, SignatureValue is
  // written inside Signature, and the last four closes end Signature and the three extension
  // levels. The Id "SignatureSP" must match the "#SignatureSP" URI written in cac:Signature.
  x.open("ext:UBLExtensions");
  x.open("ext:UBLExtension");
  x.open("ext:ExtensionContent");
  x.comment("Firma de prueba: el entorno local no firma con certificado digital");
  x.open("ds:Signature", attr("Id", "SignatureSP"));
  x.open("ds:SignedInfo");
  x.empty("ds:CanonicalizationMethod", attr("Algorithm", "http://www.w3.org/TR/2001/REC-xml-c14n-20010315"));
  x.empty("ds:SignatureMethod", attr("Algorithm", "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"));
  x.open("ds:Reference", attr("URI", ""));
  x.open("ds:Transforms");
  x.empty("ds:Transform", attr("Algorithm", "http://www.w3.org/2000/09/xmldsig#enveloped-signature"));
  x.close();
  x.empty("ds:DigestMethod", attr("Algorithm", "http://www.w3.org/2001/04/xmlenc#sha256"));
  x.leaf("ds:DigestValue", t.hash);
  x.close();
  x.close();
  // The value is Base64 of plain text built from the RUC and number, so the same document always
  // yields the same value.
  x.leaf("ds:SignatureValue", base64Encode("SIN FIRMA " + t.ruc + " " + t.number));
  x.close();
  x.close();
  x.close();
  x.close();
}

// "SON: CUARENTA CON 00/100 SOLES" -> "CUARENTA CON 00/100 SOLES": the legend carries the words alone.
std::string amountLegend(const SaleTicket& t) {
  // Words without the prefix pass through unchanged.
  auto words = printing::amountInWords(t.total, t.currencyCode);
  constexpr std::string_view kPrefix = "SON: ";
  return words.starts_with(kPrefix) ? words.substr(kPrefix.size()) : words;
}

// position is 1-based, counted by the caller. money writes an amount with two decimals and the
// document's currency attribute.
void invoiceLine(XmlWriter& x, const SaleTicket& t, const TicketLine& line, std::size_t position) {
  auto currency = attr("currencyID", t.currencyCode);
  auto money = [&](std::string_view tag, Decimal amount) { x.leaf(tag, amount.toString(2), currency); };
  auto scheme = schemeOf(line.affectation);
  // The base is the tax-included amount less its tax: 19.00 − 2.90 = 16.10 for the tests' oil
  // line. It serves as both the line extension and the taxable amount.
  auto base = line.amount - line.tax;
  x.open("cac:InvoiceLine");
  x.leaf("cbc:ID", std::to_string(position));
  x.leaf("cbc:InvoicedQuantity", line.quantity, attr("unitCode", line.unit));
  money("cbc:LineExtensionAmount", base);
  x.open("cac:PricingReference");
  x.open("cac:AlternativeConditionPrice");
  // This is the unit price with tax, to six decimals; cac:Price below carries unitValue, also to
  // six places.
  x.leaf("cbc:PriceAmount", line.unitPrice.toString(6), currency);
  x.leaf("cbc:PriceTypeCode", "01");
  x.close();
  x.close();
  x.open("cac:TaxTotal");
  money("cbc:TaxAmount", line.tax);
  x.open("cac:TaxSubtotal");
  money("cbc:TaxableAmount", base);
  money("cbc:TaxAmount", line.tax);
  x.open("cac:TaxCategory");
  // Only the IGV scheme carries the ticket's rate; exempt, unaffected, export and gratuitous lines
  // show "0".
  x.leaf("cbc:Percent", scheme.id == "1000" ? t.igvRate : "0");
  x.leaf("cbc:TaxExemptionReasonCode", line.affectation);
  taxScheme(x, scheme);
  x.close();
  x.close();
  x.close();
  x.open("cac:Item");
  x.leaf("cbc:Description", line.description);
  // The seller's item identification is written only when the line has a code.
  if (!line.code.empty()) {
    x.open("cac:SellersItemIdentification");
    x.leaf("cbc:ID", line.code);
    x.close();
  }
  x.close();
  x.open("cac:Price");
  x.leaf("cbc:PriceAmount", line.unitValue.toString(6), currency);
  x.close();
  x.close();
}

// Freeing what libzip leaves to its caller.
struct SourceFree {
  // unique_ptr deleters: zip_source_free drops one reference of a reference-counted source, and
  // zip_discard frees an archive without writing it.
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};
struct ArchiveDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Source = std::unique_ptr<zip_source_t, SourceFree>;
using Archive = std::unique_ptr<zip_t, ArchiveDiscard>;

// The DOS date and time of "YYYY-MM-DD HH:MM:SS", so the same document zips to the same bytes.
std::pair<std::uint16_t, std::uint16_t> dosStamp(const std::string& when) {
  // The defaults give 1980-01-01 00:00:00, the earliest DOS date. sscanf stops at the first
  // mismatch and leaves the later fields at their defaults.
  int y = 1980, mo = 1, d = 1, h = 0, mi = 0, s = 0;
  std::sscanf(when.c_str(), "%4d-%2d-%2d %2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s);
  // DOS dates keep the year as a 7-bit offset from 1980, so only 1980–2107 fit. An out-of-range
  // date resets the whole date to 1980-01-01 but keeps the time. Days are not checked against the
  // month.
  if (y < 1980 || y > 2107 || mo < 1 || mo > 12 || d < 1 || d > 31) {
    y = 1980;
    mo = 1;
    d = 1;
  }
  // Hour goes in bits 11–15, minute in 5–10, and halved seconds in 0–4. For "2026-12-14 10:05:00",
  // time = 10<<11 | 5<<5 | 0 = 20640 and date = 46<<9 | 12<<5 | 14 = 23950. Out-of-range parts are
  // masked, not rejected.
  auto time = static_cast<std::uint16_t>((h & 31) << 11 | (mi & 63) << 5 | (s & 63) / 2);
  auto date = static_cast<std::uint16_t>((y - 1980) << 9 | mo << 5 | d);
  return {time, date};
}

// A zip of one file, built in memory.
std::expected<std::string, std::string> zipOf(const std::string& name, const std::string& content,
                                              const std::string& when) {
  // failure() formats `error` and releases it. Errors raised on the archive itself are read with
  // zip_strerror instead.
  zip_error_t error;
  zip_error_init(&error);
  auto failure = [&](std::string_view what) {
    auto message = fmt::format("{}: {}", what, zip_error_strerror(&error));
    zip_error_fini(&error);
    return std::unexpected(message);
  };
  // An empty, growable buffer source that the archive writes into.
  Source target(zip_source_buffer_create(nullptr, 0, 0, &error));
  if (!target) return failure("zip_source_buffer_create");
  // ZIP_TRUNCATE starts a new archive over the empty buffer.
  Archive archive(zip_open_from_source(target.get(), ZIP_TRUNCATE, &error));
  if (!archive) return failure("zip_open_from_source");
  // The archive now holds a reference to the target; keep ours to read the bytes after closing.
  zip_source_keep(target.get());

  // With freep 0, libzip takes no ownership of content's bytes, so `content` must stay valid until
  // zip_close reads it; as a parameter of this call, it does.
  Source entry(zip_source_buffer_create(content.data(), content.size(), 0, &error));
  if (!entry) return failure("zip_source_buffer_create");
  auto index = zip_file_add(archive.get(), name.c_str(), entry.get(), ZIP_FL_ENC_UTF_8);
  if (index < 0) return std::unexpected(std::string("zip_file_add: ") + zip_strerror(archive.get()));
  entry.release();  // the archive owns it once added
  // The entry's modification time comes from the ticket rather than the clock, which is what makes
  // two calls produce the same bytes.
  auto [time, date] = dosStamp(when);
  zip_file_set_dostime(archive.get(), static_cast<zip_uint64_t>(index), time, date, 0);
  // On success zip_close writes the archive into target and frees it; on failure the Archive
  // deleter discards it.
  if (zip_close(archive.get()) < 0) return std::unexpected(std::string("zip_close: ") + zip_strerror(archive.get()));
  archive.release();  // zip_close freed it

  // After closing, target holds the finished zip. It is opened for reading from the start and
  // drained in 8 KiB chunks.
  if (zip_source_open(target.get()) < 0)
    return std::unexpected(std::string("zip_source_open: ") + zip_error_strerror(zip_source_error(target.get())));
  std::string bytes;
  char buffer[8192];
  zip_int64_t n = 0;
  while ((n = zip_source_read(target.get(), buffer, sizeof buffer)) > 0)
    bytes.append(buffer, static_cast<std::size_t>(n));
  zip_source_close(target.get());
  // zip_source_read returns 0 at the end and a negative value on error. The loop stops on either,
  // and only the error case is reported, after the source is closed.
  if (n < 0)
    return std::unexpected(std::string("zip_source_read: ") + zip_error_strerror(zip_source_error(target.get())));
  zip_error_fini(&error);
  return bytes;
}

}  // namespace

// Types other than 'F' and 'B' take the nota de venta form "NV-" + number. The others join the
// RUC, the type code ("01" for F and "03" for B, as the tests show) and the number with dashes.
std::string documentFileStem(const SaleTicket& t) {
  if (t.type != 'F' && t.type != 'B') return "NV-" + t.number;
  return t.ruc + "-" + std::string(sunatTypeCode(t.type)) + "-" + t.number;
}

// Bytes are handled one at a time, and those at 0x80 and above pass through, so UTF-8 text such as
// "Díaz" survives unchanged.
std::string xmlEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        // Drops control bytes below 0x20 except tab, newline and carriage return, so "a\001\037b"
        // becomes "ab".
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') break;
        out += c;
    }
  }
  return out;
}

// Writes the Invoice in UBL element order: extensions with the signature, header fields,
// signatory, supplier and customer, payment terms, optional discount, tax totals, monetary totals,
// and finally the lines.
std::string signedXmlStandIn(const SaleTicket& t) {
  XmlWriter x;
  auto currency = attr("currencyID", t.currencyCode);
  auto money = [&](std::string_view tag, Decimal amount) { x.leaf(tag, amount.toString(2), currency); };

  // substr(1) drops the leading space of the default namespace, since open() adds one; the cac,
  // cbc, ds and ext declarations follow.
  x.open("Invoice", ublNamespace("", "Invoice-2").substr(1) + ublNamespaces());
  signatureStandIn(x, t);
  x.leaf("cbc:UBLVersionID", "2.1");
  x.leaf("cbc:CustomizationID", "2.0");
  x.leaf("cbc:ID", t.number);
  x.leaf("cbc:IssueDate", issueDate(t));
  x.leaf("cbc:IssueTime", issueTime(t));
  // A due date is written only for a credit sale that has one.
  if (t.credit && !t.dueDate.empty()) x.leaf("cbc:DueDate", t.dueDate);
  // 0101: a sale inside the country.
  x.leaf("cbc:InvoiceTypeCode", sunatTypeCode(t.type), attr("listID", "0101"));
  // The note is tagged with languageLocaleID "1000", and its text is amountLegend's words without
  // "SON: ".
  x.leaf("cbc:Note", amountLegend(t), attr("languageLocaleID", "1000"));
  x.leaf("cbc:DocumentCurrencyCode", t.currencyCode);
  // The number of ticket lines, which equals the number of InvoiceLine elements written at the
  // end.
  x.leaf("cbc:LineCountNumeric", std::to_string(t.lines.size()));

  x.open("cac:Signature");
  // The signatory's ID joins "IDSign" with the RUC, and the URI below points at the ds:Signature
  // Id that signatureStandIn writes.
  x.leaf("cbc:ID", "IDSign" + t.ruc);
  x.open("cac:SignatoryParty");
  x.open("cac:PartyIdentification");
  x.leaf("cbc:ID", t.ruc);
  x.close();
  x.open("cac:PartyName");
  x.leaf("cbc:Name", t.legalName);
  x.close();
  x.close();
  x.open("cac:DigitalSignatureAttachment");
  x.open("cac:ExternalReference");
  x.leaf("cbc:URI", "#SignatureSP");
  x.close();
  x.close();
  x.close();

  x.open("cac:AccountingSupplierParty");
  // The supplier is identified by RUC under scheme "6", and an empty branch code becomes "0000".
  party(x, "6", t.ruc, t.tradeName, t.legalName, t.branchCode.empty() ? "0000" : t.branchCode, t.address);
  x.close();
  auto [docType, docNumber] = customerId(t);
  x.open("cac:AccountingCustomerParty");
  // The customer carries no trade name and no address type, and an address of "-" is left out.
  party(x, docType, docNumber, {}, t.customerName, {}, t.customerAddress == "-" ? std::string() : t.customerAddress);
  x.close();

  // How it is paid: "Contado", or "Credito" with what is owed and each instalment.
  x.open("cac:PaymentTerms");
  x.leaf("cbc:ID", "FormaPago");
  x.leaf("cbc:PaymentMeansID", t.credit ? "Credito" : "Contado");
  if (t.credit) {
    Decimal owed;
    // What is owed is the sum of the instalments, not the ticket total: two instalments of 22.00
    // give 44.00.
    for (const auto& [date, amount] : t.instalments) owed += amount;
    money("cbc:Amount", owed);
  }
  x.close();
  // Instalments are numbered from one with three digits: Cuota001, Cuota002.
  int n = 0;
  if (t.credit) {
    for (const auto& [date, amount] : t.instalments) {
      x.open("cac:PaymentTerms");
      x.leaf("cbc:ID", "FormaPago");
      x.leaf("cbc:PaymentMeansID", fmt::format("Cuota{:03}", ++n));
      money("cbc:Amount", amount);
      x.leaf("cbc:PaymentDueDate", date);
      x.close();
    }
  }

  // Written only for a positive discount; a zero or negative discount writes nothing.
  if (t.discount > Decimal{}) {
    // 02: a global discount that lowers the taxed base.
    x.open("cac:AllowanceCharge");
    x.leaf("cbc:ChargeIndicator", "false");
    x.leaf("cbc:AllowanceChargeReasonCode", "02");
    money("cbc:Amount", t.discount);
    x.close();
  }

  x.open("cac:TaxTotal");
  money("cbc:TaxAmount", t.igv);
  struct Subtotal {
    std::string_view affectation;
    Decimal base, tax;
  };
  std::vector<Subtotal> subtotals;
  // One subtotal is written per affectation with a positive base, and only IGV carries tax. If
  // every base is zero, a single zero IGV subtotal keeps TaxTotal from being empty. The tests'
  // factura gets one subtotal: base 37.29, tax 6.71.
  if (t.gravada > Decimal{} || t.igv > Decimal{}) subtotals.push_back({"10", t.gravada, t.igv});
  if (t.exonerada > Decimal{}) subtotals.push_back({"20", t.exonerada, {}});
  if (t.inafecta > Decimal{}) subtotals.push_back({"30", t.inafecta, {}});
  if (t.exportacion > Decimal{}) subtotals.push_back({"40", t.exportacion, {}});
  if (subtotals.empty()) subtotals.push_back({"10", {}, {}});
  for (const auto& s : subtotals) {
    x.open("cac:TaxSubtotal");
    money("cbc:TaxableAmount", s.base);
    money("cbc:TaxAmount", s.tax);
    x.open("cac:TaxCategory");
    taxScheme(x, schemeOf(s.affectation));
    x.close();
    x.close();
  }
  x.close();

  x.open("cac:LegalMonetaryTotal");
  // The sum of the four bases without tax, 37.29 for the tests' factura. Tax-inclusive and payable
  // amounts are both the ticket total, 44.00.
  money("cbc:LineExtensionAmount", t.gravada + t.exonerada + t.inafecta + t.exportacion);
  money("cbc:TaxInclusiveAmount", t.total);
  if (t.discount > Decimal{}) money("cbc:AllowanceTotalAmount", t.discount);
  money("cbc:PayableAmount", t.total);
  x.close();

  // Lines are numbered 1, 2, … in ticket order.
  std::size_t position = 0;
  for (const auto& line : t.lines) invoiceLine(x, t, line, ++position);
  return std::move(x).text();
}

std::expected<std::string, std::string> cdrZipStandIn(const SaleTicket& t) {
  auto stem = documentFileStem(t);
  // Any type other than 'F' is worded as "Boleta".
  auto accepted = fmt::format("La {} numero {}, ha sido aceptada", t.type == 'F' ? "Factura" : "Boleta", t.number);
  auto date = issueDate(t);
  auto time = issueTime(t);
  std::string stamp;
  // The digits of issuedAt form the receipt ID: "2026-12-14 10:05:00" gives "20261214100500". With
  // no digits, the ID is "0".
  for (char c : t.issuedAt)
    if (c >= '0' && c <= '9') stamp += c;

  XmlWriter x;
  x.open("ar:ApplicationResponse", ublNamespace("ar", "ApplicationResponse-2").substr(1) + ublNamespaces());
  // The real receipt is signed by SUNAT; this one is answered by the sandbox and carries no signature.
  x.comment("Constancia de prueba emitida por el entorno local");
  // The response date and time repeat the document's issue date and time, so the receipt depends
  // only on the ticket.
  x.leaf("cbc:UBLVersionID", "2.0");
  x.leaf("cbc:CustomizationID", "1.0");
  x.leaf("cbc:ID", stamp.empty() ? std::string("0") : stamp);
  x.leaf("cbc:IssueDate", date);
  x.leaf("cbc:IssueTime", time);
  x.leaf("cbc:ResponseDate", date);
  x.leaf("cbc:ResponseTime", time);
  x.open("cac:SenderParty");
  x.open("cac:PartyIdentification");
  x.leaf("cbc:ID", kSunatRuc);
  x.close();
  x.close();
  x.open("cac:ReceiverParty");
  x.open("cac:PartyIdentification");
  // The receiver is "6-" plus the issuer's RUC. The recipient below joins the customer's document
  // type and number, as in "1-45781236".
  x.leaf("cbc:ID", "6-" + t.ruc);
  x.close();
  x.close();
  x.open("cac:DocumentResponse");
  x.open("cac:Response");
  x.leaf("cbc:ReferenceID", t.number);
  x.leaf("cbc:ResponseCode", "0");
  x.leaf("cbc:Description", accepted);
  x.close();
  x.open("cac:DocumentReference");
  x.leaf("cbc:ID", t.number);
  x.leaf("cbc:IssueDate", date);
  x.leaf("cbc:IssueTime", time);
  x.leaf("cbc:DocumentTypeCode", sunatTypeCode(t.type));
  x.close();
  auto [docType, docNumber] = customerId(t);
  x.open("cac:RecipientParty");
  x.open("cac:PartyIdentification");
  x.leaf("cbc:ID", docType + "-" + docNumber);
  x.close();
  x.close();
  x.close();

  // The entry name wraps the stem in "R-" and ".xml", and issuedAt stamps the entry, so repeated
  // calls give identical bytes.
  return zipOf("R-" + stem + ".xml", std::move(x).text(), t.issuedAt);
}

}  // namespace qm::sandbox::sales
