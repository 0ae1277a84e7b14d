/*
 * Tests printPdf and printPdfBase64 against a RecordingBackend whose printFile snapshots the
 * ticket while it exists: its path, printer name, bytes and permission bits. Each test uses its
 * own mkdtemp folder as tempDir. Counting the entries left there afterwards shows whether the
 * ticket was removed. The tests cover the file name format, refused input, printer name handling,
 * backend failures, name collisions and unusable folders.
 */
#include "host/printing/pdf_ticket.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "client/shared/base64.hpp"

namespace qm::host {
namespace {

namespace fs = std::filesystem;

// A minimal document whose only relevant property is the "%PDF" header that printPdf checks.
const std::string kPdf = "%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n";

// Everything is captured during printFile because the ticket is already deleted by the time the
// test inspects it.
struct SeenCall {
  fs::path path;
  std::optional<std::string> printerName;
  bool existed = false;
  std::string bytes;
  unsigned mode = 0;
};

class RecordingBackend final : public PrinterBackend {
 public:
  std::expected<std::vector<PrinterEntry>, std::string> listPrinters() override { return {}; }

  std::expected<void, std::string> printFile(const fs::path& pdf,
                                             const std::optional<std::string>& printerName) override {
    // Existence is recorded before reading, so a missing file shows up as existed=false rather
    // than as empty bytes.
    SeenCall call{pdf, printerName, fs::exists(pdf), {}, 0};
    std::ifstream in(pdf, std::ios::binary);
    call.bytes.assign(std::istreambuf_iterator<char>(in), {});
    struct stat st {};
    // Masking with 0777 keeps only the permission bits, so 0600 can be compared directly.
    if (::stat(pdf.c_str(), &st) == 0) call.mode = st.st_mode & 0777U;
    calls.push_back(std::move(call));
    // The call is recorded even when failing, so a test can check that the file existed during a
    // failed print.
    if (failWith) return std::unexpected(*failWith);
    return {};
  }

  std::vector<SeenCall> calls;
  std::optional<std::string> failWith;
};

class PdfTicketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "qm-ticket-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir_ = templ;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Counts entries directly in the fixture folder; 0 means no ticket was left behind.
  std::size_t filesLeft() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }

  fs::path dir_;
  RecordingBackend backend_;
};

TEST_F(PdfTicketTest, PrintsTheDecodedBytesFromAPrivateTicketFile) {
  const auto result = printPdfBase64(backend_, base64Encode(kPdf), "Caja 1", dir_);
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_EQ(backend_.calls.size(), 1U);
  const auto& call = backend_.calls[0];
  EXPECT_TRUE(call.existed);
  EXPECT_EQ(call.bytes, kPdf);
  EXPECT_EQ(call.mode, 0600U);
  EXPECT_EQ(call.printerName, "Caja 1");
  EXPECT_EQ(call.path.parent_path(), dir_);
  // The regex requires 13 decimal digits for the millisecond count and exactly 16 lowercase hex
  // digits for the random part.
  EXPECT_TRUE(
      std::regex_match(call.path.filename().string(), std::regex(R"(quillmar-ticket-\d{13}-[0-9a-f]{16}\.pdf)")))
      << call.path;
  EXPECT_EQ(filesLeft(), 0U);
}

TEST_F(PdfTicketTest, DataUrlPrefixIsDropped) {
  const auto result = printPdfBase64(backend_, "data:application/pdf;base64," + base64Encode(kPdf), std::nullopt, dir_);
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_EQ(backend_.calls.size(), 1U);
  EXPECT_EQ(backend_.calls[0].bytes, kPdf);
}

// The first three inputs fail while decoding: the '!' sits at zero-based index 8, a 7-character
// input is not a whole number of base64 quads, and "===" is bad padding. The rest decode but fail
// the header check: PNG bytes, the too-short "%PD", lowercase "%pdf", and the empty input, which
// decodes to nothing.
TEST_F(PdfTicketTest, RefusesWhatIsNotAPdfBeforeWritingAnything) {
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  const std::pair<std::string, std::string> cases[] = {
      {"JVBERi0x!", "PDF inválido: carácter no válido en la posición 8"},
      {"JVBERi0", "PDF inválido: longitud no válida"},
      {"data:application/pdf;base64,JVBER===", "PDF inválido: relleno no válido"},
      {base64Encode(png), "El documento recibido no es un PDF"},
      {"data:image/png;base64," + base64Encode(png), "El documento recibido no es un PDF"},
      {base64Encode("%PD"), "El documento recibido no es un PDF"},
      {base64Encode("%pdf-1.4"), "El documento recibido no es un PDF"},
      {"", "El documento recibido no es un PDF"},
  };
  for (const auto& [input, error] : cases) {
    const auto result = printPdfBase64(backend_, input, std::nullopt, dir_);
    ASSERT_FALSE(result.has_value()) << input;
    EXPECT_EQ(result.error(), error) << input;
  }
  // None of the refused inputs reached the backend or created a file.
  EXPECT_TRUE(backend_.calls.empty());
  EXPECT_EQ(filesLeft(), 0U);
}

// Blank names reach the backend as nullopt, and non-ASCII UTF-8 passes. A quote, a newline or an
// embedded NUL is refused before the backend is called.
TEST_F(PdfTicketTest, PrinterNameHandling) {
  struct Case {
    std::optional<std::string> given;
    std::optional<std::string> toBackend;  // nullopt: default printer
    bool refused;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, false},
      {"", std::nullopt, false},
      {"  ", std::nullopt, false},
      {"EPSON TM-T20III (Caja 1)", "EPSON TM-T20III (Caja 1)", false},
      {"Impresora Ñandú", "Impresora Ñandú", false},
      {"Caja\" -Verb Open \"1", std::nullopt, true},
      {"Caja\n1", std::nullopt, true},
      {std::string("Caja\0", 5), std::nullopt, true},
  };
  for (const auto& c : cases) {
    // Calls are cleared for each case so that calls[0] is always this case's call.
    backend_.calls.clear();
    const auto result = printPdfBase64(backend_, base64Encode(kPdf), c.given, dir_);
    const auto label = c.given.value_or("<null>");
    if (c.refused) {
      ASSERT_FALSE(result.has_value()) << label;
      EXPECT_EQ(result.error(), "Nombre de impresora no válido") << label;
      EXPECT_TRUE(backend_.calls.empty()) << label;
    } else {
      ASSERT_TRUE(result.has_value()) << label;
      ASSERT_EQ(backend_.calls.size(), 1U) << label;
      EXPECT_EQ(backend_.calls[0].printerName, c.toBackend) << label;
    }
  }
  EXPECT_EQ(filesLeft(), 0U);
}

// The backend's text is returned unchanged, and the ticket existed during the call but is gone
// afterwards.
TEST_F(PdfTicketTest, BackendFailureIsPassedOnAndTheTicketRemoved) {
  backend_.failWith = "No se pudo iniciar la impresión: The printer or class does not exist.";
  const auto result = printPdfBase64(backend_, base64Encode(kPdf), "Nadie", dir_);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), *backend_.failWith);
  ASSERT_EQ(backend_.calls.size(), 1U);
  EXPECT_TRUE(backend_.calls[0].existed);
  EXPECT_EQ(filesLeft(), 0U);
}

// Collisions from the shared millisecond are settled by the random part rather than by O_EXCL
// retries exhausting the 16 attempts.
TEST_F(PdfTicketTest, TicketsOfTheSameMillisecondGetDistinctFiles) {
  constexpr int kPrints = 200;
  const auto encoded = base64Encode(kPdf);
  for (int i = 0; i < kPrints; ++i) {
    ASSERT_TRUE(printPdfBase64(backend_, encoded, std::nullopt, dir_).has_value());
  }
  std::set<fs::path> paths;
  std::set<std::string> stamps;
  for (const auto& call : backend_.calls) {
    paths.insert(call.path);
    const auto name = call.path.filename().string();
    // Cutting at the last '-' drops the random part and keeps the prefix plus the millisecond
    // count.
    stamps.insert(name.substr(0, name.rfind('-')));
  }
  EXPECT_EQ(paths.size(), static_cast<std::size_t>(kPrints));
  // 200 tickets in a loop share milliseconds; the random part must separate them.
  EXPECT_LT(stamps.size(), static_cast<std::size_t>(kPrints));
  EXPECT_EQ(filesLeft(), 0U);
}

// open reports ENOENT for a missing folder and ENOTDIR when the folder is a regular file. Both end
// the attempts at once.
TEST_F(PdfTicketTest, UnusableTempFolderIsReported) {
  std::ofstream(dir_ / "plain-file") << "x";
  const std::pair<fs::path, std::string> cases[] = {
      {dir_ / "missing", "No se pudo crear el ticket temporal: No such file or directory"},
      {dir_ / "plain-file", "No se pudo crear el ticket temporal: Not a directory"},
  };
  for (const auto& [folder, error] : cases) {
    const auto result = printPdfBase64(backend_, base64Encode(kPdf), std::nullopt, folder);
    ASSERT_FALSE(result.has_value()) << folder;
    EXPECT_EQ(result.error(), error) << folder;
  }
  EXPECT_TRUE(backend_.calls.empty());
}

TEST_F(PdfTicketTest, ReadOnlyTempFolderIsReported) {
  // Root ignores directory permissions, so the open would succeed and the test would prove
  // nothing.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes through directory permissions";
  // Read and execute without write make the exclusive create fail with EACCES.
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  const auto result = printPdfBase64(backend_, base64Encode(kPdf), std::nullopt, dir_);
  // Permissions are restored before any assertion can stop the test, so TearDown can still remove
  // the folder.
  fs::permissions(dir_, fs::perms::owner_all);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "No se pudo crear el ticket temporal: Permission denied");
}

}  // namespace
}  // namespace qm::host
