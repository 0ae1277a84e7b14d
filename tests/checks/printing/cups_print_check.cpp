// Prints a real ticket through the local CUPS scheduler, the way the
// print_pdf_base64 command does. Run by cups_pdf_test.sh, which provides the
// scheduler and a cups-pdf queue and then looks for the produced file.
//
//   cups_print_check QUEUE
//
// Exit 0 when every check passed, 1 otherwise.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "client/shared/base64.hpp"
#include "host/printing/cups_backend.hpp"
#include "host/printing/pdf_ticket.hpp"

namespace {

namespace fs = std::filesystem;

// A one-page PDF with one line of text; the cross-reference offsets are
// computed so strict readers accept it.
std::string ticketPdf() {
  const std::string text = "BT /F1 14 Tf 20 120 Td (Quillmar - ticket de prueba) Tj ET\n";
  const std::string objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 226 170] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>",
      fmt::format("<< /Length {} >>\nstream\n{}endstream", text.size(), text),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  std::string pdf = "%PDF-1.4\n";
  std::string xref = fmt::format("xref\n0 {}\n0000000000 65535 f \n", std::size(objects) + 1);
  for (std::size_t i = 0; i < std::size(objects); ++i) {
    xref += fmt::format("{:010} 00000 n \n", pdf.size());
    pdf += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
  }
  const auto xrefOffset = pdf.size();
  pdf += xref;
  pdf += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", std::size(objects) + 1, xrefOffset);
  return pdf;
}

int failures = 0;

void check(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  if (!ok) ++failures;
}

bool emptyDir(const fs::path& dir) {
  return fs::directory_iterator(dir) == fs::directory_iterator();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "uso: %s COLA\n", argv[0]);
    return 2;
  }
  const std::string queue = argv[1];
  qm::host::CupsPrinterBackend backend;

  const auto printers = backend.listPrinters();
  check(printers.has_value(), "listPrinters" + (printers ? "" : ": " + printers.error()));
  if (!printers) return 1;
  bool found = false;
  bool anyDefault = false;
  for (const auto& p : *printers) {
    std::printf("     printer %s%s\n", p.name.c_str(), p.is_default ? " (default)" : "");
    found = found || p.name == queue;
    anyDefault = anyDefault || p.is_default;
  }
  check(found, "queue " + queue + " is listed");

  std::string templ = (fs::temp_directory_path() / "qm-cups-check-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path tempDir = templ;

  const auto pdf = ticketPdf();
  const auto printed =
      qm::host::printPdfBase64(backend, "data:application/pdf;base64," + qm::base64Encode(pdf), queue, tempDir);
  check(printed.has_value(), "print to " + queue + (printed ? "" : ": " + printed.error()));
  check(emptyDir(tempDir), "no ticket left in the temporary folder after printing");

  const auto missing = qm::host::printPdfBase64(backend, qm::base64Encode(pdf), "QuillmarNoExiste", tempDir);
  check(!missing.has_value() && missing.error().starts_with("No se pudo iniciar la impresión: "),
        "unknown queue is refused" + (missing ? "" : ": " + missing.error()));
  check(emptyDir(tempDir), "no ticket left after a refused job");

  // Never send a test page to a real default printer; only check the
  // answer when the machine has none.
  if (!anyDefault) {
    const auto noDefault = qm::host::printPdfBase64(backend, qm::base64Encode(pdf), std::nullopt, tempDir);
    check(!noDefault.has_value() &&
              noDefault.error() == "No se pudo iniciar la impresión: no hay impresora predeterminada",
          "no default printer" + (noDefault ? "" : ": " + noDefault.error()));
  }

  fs::remove_all(tempDir);
  std::printf("%s\n", failures == 0 ? "all checks passed" : "some checks FAILED");
  return failures == 0 ? 0 : 1;
}
