/*
 * Accepts a PDF as raw bytes or base64, writes it to a newly created file with a random name,
 * gives that path to a PrinterBackend and deletes the file when the backend returns.
 * printPdfBase64 removes any data-URL prefix, decodes, and hands over to printPdf. printPdf checks
 * the "%PDF" header and the printer name before anything reaches the disk. writeTicket creates the
 * file exclusively with owner-only permissions, trying up to 16 fresh names. It wraps the path in
 * a TempTicket whose destructor unlinks it on every return path, write failures included.
 */
#include "host/printing/pdf_ticket.hpp"

#include <cerrno>
#include <chrono>
#include <memory>
#include <random>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <fmt/format.h>

#include "client/shared/base64.hpp"

namespace qm::host {
namespace {

// This prefix starts every failure while creating, writing or closing the file. The tests compare
// the whole text, including the system message after it.
constexpr std::string_view kTempFailure = "No se pudo crear el ticket temporal: ";

// Gives the system's text for an errno value; for example ENOENT gives "No such file or
// directory".
std::string osText(int err) {
  return std::system_category().message(err);
}

// An empty string also counts as blank, because find_first_not_of returns npos.
bool isBlank(std::string_view s) {
  return s.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos;
}

// Rejects a double quote, every byte below 0x20 (NUL and newline included) and DEL. Bytes from
// 0x80 up pass, so UTF-8 names such as "Ñandú" are accepted.
bool isAcceptablePrinterName(std::string_view name) {
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

// GRND_NONBLOCK makes getrandom fail instead of waiting for the pool. A short read falls through
// to the fallback as well.
std::uint64_t randomBits() {
  std::uint64_t v = 0;
  if (::getrandom(&v, sizeof v, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof v)) return v;
  // Without the kernel's pool, a per-thread generator still keeps two tickets
  // of the same millisecond apart; O_EXCL catches the rest.
  thread_local std::mt19937_64 gen(
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  return gen();
}

// {:016x} zero-pads the random part to 16 hex digits. For example, millis 42 and random 0x1f give
// a name ending in "-42-000000000000001f.pdf".
std::string ticketFileName() {
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  return fmt::format("quillmar-ticket-{}-{:016x}.pdf", millis, randomBits());
}

// Closes its descriptor on scope exit unless release() has handed ownership back to the caller.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Removes the ticket when it goes out of scope, so no path leaves one behind.
class TempTicket {
 public:
  explicit TempTicket(std::filesystem::path path) : path_(std::move(path)) {}
  TempTicket(const TempTicket&) = delete;
  TempTicket& operator=(const TempTicket&) = delete;
  // The unlink result is ignored, so a file already gone is not an error.
  ~TempTicket() { ::unlink(path_.c_str()); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// write may accept fewer bytes than asked, so the loop advances past what was written. An
// interrupted call is retried, and any other failure returns its errno.
std::expected<void, int> writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<std::unique_ptr<TempTicket>, std::string> writeTicket(const std::filesystem::path& requestedDir,
                                                                    std::string_view bytes) {
  std::filesystem::path dir = requestedDir;
  // An empty folder means the system temporary folder. If that cannot be found, its message is
  // reported.
  if (dir.empty()) {
    std::error_code ec;
    dir = std::filesystem::temp_directory_path(ec);
    if (ec) return std::unexpected(std::string(kTempFailure) + ec.message());
  }

  // A fresh random part per attempt; an existing file is never reused or
  // followed through a link.
  constexpr int kAttempts = 16;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    auto path = dir / ticketFileName();
    // O_EXCL fails on any existing name and O_NOFOLLOW refuses a symlink in the last component.
    // Mode 0600 leaves the ticket readable only by its owner.
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) {
      const int err = errno;
      // EEXIST is the one error that means "try another name". Every other error ends the
      // attempts.
      if (err == EEXIST) continue;
      return std::unexpected(std::string(kTempFailure) + osText(err));
    }
    // The TempTicket is made straight after a successful open, so a failed write or close still
    // unlinks the file.
    auto ticket = std::make_unique<TempTicket>(std::move(path));
    if (auto written = writeAll(fd.get(), bytes); !written) {
      return std::unexpected(std::string(kTempFailure) + osText(written.error()));
    }
    // close is checked because write errors can surface only there. release() keeps Fd's
    // destructor from closing the descriptor a second time.
    if (::close(fd.release()) != 0) {
      return std::unexpected(std::string(kTempFailure) + osText(errno));
    }
    return ticket;
  }
  // This is reached only after all 16 names already existed.
  return std::unexpected(std::string(kTempFailure) + osText(EEXIST));
}

}  // namespace

// Every check runs before writeTicket, so refused input leaves no file and reaches no backend.
std::expected<void, std::string> printPdf(PrinterBackend& backend, std::string_view pdf,
                                          std::optional<std::string> printerName,
                                          const std::filesystem::path& tempDir) {
  // The comparison is case-sensitive, so "%pdf" is refused.
  if (pdf.size() < 4 || !pdf.starts_with("%PDF")) {
    return std::unexpected(std::string("El documento recibido no es un PDF"));
  }

  // A blank name is turned into "no name", which the backend treats as the default printer.
  if (printerName.has_value() && isBlank(*printerName)) printerName.reset();
  if (printerName.has_value() && !isAcceptablePrinterName(*printerName)) {
    return std::unexpected(std::string("Nombre de impresora no válido"));
  }

  auto ticket = writeTicket(tempDir, pdf);
  if (!ticket) return std::unexpected(ticket.error());
  // The ticket is removed when this returns: CUPS has spooled its own copy by
  // then, and the Windows script waits for the print application itself.
  return backend.printFile((*ticket)->path(), printerName);
}

// Decoding errors are prefixed "PDF inválido: ". A payload that decodes fine but lacks the header
// fails later, in printPdf.
std::expected<void, std::string> printPdfBase64(PrinterBackend& backend, std::string_view pdfBase64,
                                                std::optional<std::string> printerName,
                                                const std::filesystem::path& tempDir) {
  // Everything up to and including the first comma is dropped. Plain base64 contains no comma, so
  // it passes through unchanged.
  if (const auto comma = pdfBase64.find(','); comma != std::string_view::npos) {
    pdfBase64.remove_prefix(comma + 1);
  }
  const auto pdf = base64Decode(pdfBase64);
  if (!pdf) return std::unexpected("PDF inválido: " + pdf.error());
  return printPdf(backend, *pdf, std::move(printerName), tempDir);
}

}  // namespace qm::host
