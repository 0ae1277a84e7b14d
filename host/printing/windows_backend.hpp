#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/printing/printer.hpp"
#include "host/printing/process.hpp"

// Printing on Windows goes through PowerShell: the printer list comes from
// Win32_Printer, and a PDF is printed by whatever application Windows has
// registered for the "Print" / "PrintTo" verbs. Everything that does not need
// a process is exposed here so it can be checked on any system.
namespace qm::host::windows {

inline constexpr std::string_view kPowerShell = "powershell.exe";

inline constexpr std::array<std::string_view, 6> kListPrintersArgs = {
    "-NoProfile",       "-NonInteractive",
    "-ExecutionPolicy", "Bypass",
    "-Command",         "Get-CimInstance Win32_Printer | Select-Object Name,Default | ConvertTo-Json -Compress",
};

// The arguments before the print script.
inline constexpr std::array<std::string_view, 5> kPrintArgsPrefix = {
    "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command",
};

inline constexpr std::string_view kPdfPathVar = "QUILLMAR_PDF_PATH";
inline constexpr std::string_view kPrinterNameVar = "QUILLMAR_PRINTER_NAME";

// Passed verbatim after "-Command"; it starts with a line break. The printer
// name travels in the environment, never inside the command line, and the
// script wraps it in double quotes for PrintTo.
inline constexpr std::string_view kPrintScript = R"PS(
$ErrorActionPreference = 'Stop'
$pdf = $env:QUILLMAR_PDF_PATH
$printer = $env:QUILLMAR_PRINTER_NAME
if ([string]::IsNullOrWhiteSpace($pdf) -or -not (Test-Path -LiteralPath $pdf -PathType Leaf)) {
  throw 'No se encontró el archivo temporal del ticket.'
}
if ([string]::IsNullOrWhiteSpace($printer)) {
  Start-Process -FilePath $pdf -Verb Print -WindowStyle Hidden | Out-Null
} else {
  Start-Process -FilePath $pdf -Verb PrintTo -ArgumentList ('"' + $printer + '"') -WindowStyle Hidden | Out-Null
}
Start-Sleep -Seconds 8
Remove-Item -LiteralPath $pdf -Force -ErrorAction SilentlyContinue
)PS";

struct Command {
  std::string program;
  std::vector<std::string> args;
  EnvVars env;

  bool operator==(const Command&) const = default;
};

Command listPrintersCommand();
// An absent printer name is passed as the empty text: the script then uses
// the default printer.
Command printCommand(const std::filesystem::path& pdf, const std::optional<std::string>& printerName);

// Invalid UTF-8 sequences become U+FFFD (one per maximal invalid subpart).
std::string decodeUtf8Lossy(std::string_view bytes);

// Strips Unicode white space from both ends of valid UTF-8 text.
std::string_view trimWhitespace(std::string_view text);

// What PowerShell wrote on standard error, ready to show: decoded and trimmed.
std::string errorTextFrom(std::string_view stderrBytes);

// Output of the list command: a JSON array, or a bare object for a single
// printer. Empty output, other JSON and non-JSON all mean no printers.
// Elements without a string "Name" are skipped; "Default" counts only when it
// is a JSON boolean.
std::vector<PrinterEntry> parsePrinterListOutput(std::string_view stdoutBytes);

class WindowsPrinterBackend final : public PrinterBackend {
 public:
  explicit WindowsPrinterBackend(ProcessRunner& runner) : runner_(runner) {}

  std::expected<std::vector<PrinterEntry>, std::string> listPrinters() override;

  // Blocks for the script's pause (8 s) so the print application has read the
  // file. Deleting the file is left to the caller (and the script).
  std::expected<void, std::string> printFile(const std::filesystem::path& pdf,
                                             const std::optional<std::string>& printerName) override;

 private:
  ProcessRunner& runner_;
};

}  // namespace qm::host::windows
