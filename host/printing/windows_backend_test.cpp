/*
 * Tests the Windows printing backend without Windows. RecordingRunner takes the place of the
 * process runner: it returns one recorded outcome and keeps every call, so a test can assert both
 * the exact command built and how each kind of PowerShell output is read. Separate tests fix the
 * print script's exact text and check the UTF-8 decoding and trimming helpers.
 */
#include "host/printing/windows_backend.hpp"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qm::host::windows {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Answers with a recorded outcome and keeps what it was asked to run.
class RecordingRunner final : public ProcessRunner {
 public:
  // Every call returns a copy of the same outcome, either a finished run or a start failure.
  explicit RecordingRunner(std::expected<ProcessResult, std::string> outcome) : outcome_(std::move(outcome)) {}

  std::expected<ProcessResult, std::string> run(const std::string& program, const std::vector<std::string>& args,
                                                const EnvVars& extraEnv) override {
    // Each call is stored as a Command, so a whole call can be compared through Command's
    // defaulted ==, and calls.size() counts the processes a method started.
    calls.push_back({program, args, extraEnv});
    return outcome_;
  }

  std::vector<Command> calls;

 private:
  std::expected<ProcessResult, std::string> outcome_;
};

// A run that ended normally with this exit code; standard error is empty unless one is given.
ProcessResult exited(int code, std::string out, std::string err = {}) {
  return ProcessResult{code, std::move(out), std::move(err)};
}

TEST(WindowsListPrinters, RunsPowerShellWithTheCimQuery) {
  RecordingRunner runner(exited(0, ""));
  WindowsPrinterBackend backend(runner);
  ASSERT_TRUE(backend.listPrinters().has_value());
  ASSERT_EQ(runner.calls.size(), 1U);
  EXPECT_EQ(runner.calls[0].program, "powershell.exe");
  EXPECT_THAT(runner.calls[0].args,
              ElementsAre("-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command",
                          "Get-CimInstance Win32_Printer | Select-Object Name,Default | "
                          "ConvertTo-Json -Compress"));
  // Listing printers passes nothing through the environment.
  EXPECT_THAT(runner.calls[0].env, IsEmpty());
}

struct ListCase {
  const char* label;
  std::string out;
  std::vector<PrinterEntry> expected;
};

// Each case gets a fresh runner and backend, so recorded calls never pile up between cases, and
// the label goes with every assertion to name the case that failed.
TEST(WindowsListPrinters, ParsesRecordedOutputs) {
  // The cases follow parsePrinterListOutput's rules: a bare object is one printer, PowerShell's
  // order is kept, and unparsable output or JSON that is neither an array nor an object means no
  // printers. Bad elements are skipped, and only a JSON true marks the default. In the last case
  // the byte F3 is not valid UTF-8; it becomes U+FFFD before parsing, so the JSON still parses.
  const ListCase cases[] = {
      {"one printer is a bare object",
       "{\"Name\":\"EPSON TM-T20III\",\"Default\":true}\r\n",
       {{"EPSON TM-T20III", true}}},
      {"several, in PowerShell's order",
       "[{\"Name\":\"Microsoft Print to PDF\",\"Default\":false},"
       "{\"Name\":\"Caja 1\",\"Default\":true},{\"Name\":\"Fax\",\"Default\":false}]",
       {{"Microsoft Print to PDF", false}, {"Caja 1", true}, {"Fax", false}}},
      {"no printers: empty output", "", {}},
      {"no printers: only white space", " \r\n\t", {}},
      {"Default missing or not a boolean",
       "[{\"Name\":\"A\"},{\"Name\":\"B\",\"Default\":\"True\"},{\"Name\":\"C\",\"Default\":1},"
       "{\"Name\":\"D\",\"Default\":null}]",
       {{"A", false}, {"B", false}, {"C", false}, {"D", false}}},
      {"Name not a string is skipped",
       "[{\"Name\":42,\"Default\":true},{\"Default\":true},{\"Name\":null},\"Caja\",7,"
       "{\"Name\":\"Caja 2\",\"Default\":true}]",
       {{"Caja 2", true}}},
      {"garbage", "Get-CimInstance : Acceso denegado", {}},
      {"JSON that is neither array nor object", "\"Caja 1\"", {}},
      {"truncated JSON", "[{\"Name\":\"Caja 1\"", {}},
      {"UTF-8 BOM before the JSON", "\xEF\xBB\xBF[{\"Name\":\"Caja\",\"Default\":true}]", {{"Caja", true}}},
      {"invalid UTF-8 in a name is replaced, not fatal",
       "{\"Name\":\"Impresi\xF3n\",\"Default\":true}",
       {{"Impresi\xEF\xBF\xBDn", true}}},
  };
  for (const auto& c : cases) {
    RecordingRunner runner(exited(0, c.out));
    WindowsPrinterBackend backend(runner);
    const auto printers = backend.listPrinters();
    ASSERT_TRUE(printers.has_value()) << c.label;
    EXPECT_EQ(*printers, c.expected) << c.label;
  }
}

// Standard output holds valid JSON but is ignored because the exit code is nonzero, and the CR, LF
// and spaces around the standard error text are trimmed.
TEST(WindowsListPrinters, NonZeroExitAnswersTrimmedStandardError) {
  RecordingRunner runner(
      exited(1, "[{\"Name\":\"ignored\"}]", "\r\n  Get-CimInstance : Servicio de cola de impresión detenido\r\n"));
  WindowsPrinterBackend backend(runner);
  const auto printers = backend.listPrinters();
  ASSERT_FALSE(printers.has_value());
  EXPECT_EQ(printers.error(), "Get-CimInstance : Servicio de cola de impresión detenido");
}

TEST(WindowsListPrinters, NonZeroExitWithSilentStandardErrorStillExplains) {
  // Standard error holds only white space, which trims to empty, so the message names exit code 3
  // instead.
  RecordingRunner runner(exited(3, "", " \n"));
  WindowsPrinterBackend backend(runner);
  EXPECT_EQ(backend.listPrinters().error(), "PowerShell terminó con el código 3");
}

TEST(WindowsListPrinters, StartFailureNamesTheOsError) {
  // The runner's OS text is shown after the prefix for the listing step.
  RecordingRunner runner(std::unexpected(std::string("No such file or directory")));
  WindowsPrinterBackend backend(runner);
  EXPECT_EQ(backend.listPrinters().error(), "No se pudo consultar las impresoras: No such file or directory");
}

TEST(WindowsPrintFile, DefaultPrinterPassesAnEmptyName) {
  RecordingRunner runner(exited(0, ""));
  WindowsPrinterBackend backend(runner);
  // std::nullopt reaches the script as an empty QUILLMAR_PRINTER_NAME, which the script treats as
  // a request for the default printer.
  ASSERT_TRUE(backend.printFile("C:/Temp/quillmar-ticket-1.pdf", std::nullopt).has_value());
  ASSERT_EQ(runner.calls.size(), 1U);
  const auto& call = runner.calls[0];
  EXPECT_EQ(call.program, "powershell.exe");
  // Five fixed switches, followed by the script as the sixth argument.
  ASSERT_EQ(call.args.size(), 6U);
  EXPECT_THAT(std::vector(call.args.begin(), call.args.begin() + 5),
              ElementsAre("-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command"));
  EXPECT_EQ(call.args[5], kPrintScript);
  // ElementsAre also checks order: the PDF path comes first, then the printer name.
  EXPECT_THAT(call.env,
              ElementsAre(std::pair<std::string, std::string>("QUILLMAR_PDF_PATH", "C:/Temp/quillmar-ticket-1.pdf"),
                          std::pair<std::string, std::string>("QUILLMAR_PRINTER_NAME", "")));
}

TEST(WindowsPrintFile, NamedPrinterTravelsWholeInTheEnvironment) {
  RecordingRunner runner(exited(0, ""));
  WindowsPrinterBackend backend(runner);
  // Spaces and parentheses would need quoting on a command line; in the environment they travel
  // unchanged.
  const std::string name = "EPSON TM-T20III Receipt (Caja 1)";
  ASSERT_TRUE(backend.printFile("/tmp/t.pdf", name).has_value());
  const auto& call = runner.calls.at(0);
  // The name is never spliced into the command line: the script is the same
  // for every printer and reads the name from the environment.
  ASSERT_EQ(call.args.size(), 6U);
  EXPECT_EQ(call.args[5], kPrintScript);
  EXPECT_THAT(call.env, ElementsAre(std::pair<std::string, std::string>("QUILLMAR_PDF_PATH", "/tmp/t.pdf"),
                                    std::pair<std::string, std::string>("QUILLMAR_PRINTER_NAME", name)));
}

TEST(WindowsPrintFile, ScriptIsVerbatim) {
  // Typed out line by line on purpose: any edit to the script shows up here.
  const std::string expected =
      "\n"
      "$ErrorActionPreference = 'Stop'\n"
      "$pdf = $env:QUILLMAR_PDF_PATH\n"
      "$printer = $env:QUILLMAR_PRINTER_NAME\n"
      "if ([string]::IsNullOrWhiteSpace($pdf) -or -not (Test-Path -LiteralPath $pdf -PathType Leaf)) {\n"
      "  throw 'No se encontró el archivo temporal del ticket.'\n"
      "}\n"
      "if ([string]::IsNullOrWhiteSpace($printer)) {\n"
      "  Start-Process -FilePath $pdf -Verb Print -WindowStyle Hidden | Out-Null\n"
      "} else {\n"
      "  Start-Process -FilePath $pdf -Verb PrintTo -ArgumentList ('\"' + $printer + '\"') "
      "-WindowStyle Hidden | Out-Null\n"
      "}\n"
      "Start-Sleep -Seconds 8\n"
      "Remove-Item -LiteralPath $pdf -Force -ErrorAction SilentlyContinue\n";
  // The raw string and this literal must match byte for byte, including the leading line break and
  // the double quotes placed around the PrintTo argument.
  EXPECT_EQ(kPrintScript, expected);
}

TEST(WindowsPrintFile, Failures) {
  {
    // Printing shows trimmed standard error the same way listing does.
    RecordingRunner runner(exited(1, "", "Start-Process : No hay ninguna aplicación asociada\r\n"));
    WindowsPrinterBackend backend(runner);
    EXPECT_EQ(backend.printFile("/tmp/t.pdf", std::nullopt).error(),
              "Start-Process : No hay ninguna aplicación asociada");
  }
  {
    RecordingRunner runner(std::unexpected(std::string("Permission denied")));
    WindowsPrinterBackend backend(runner);
    // A start failure while printing gets its own prefix, different from the listing one.
    EXPECT_EQ(backend.printFile("/tmp/t.pdf", "Caja").error(), "No se pudo iniciar la impresión: Permission denied");
  }
}

// Each case shows one replacement per maximal invalid subpart. Truncated E2 82 gives a single
// replacement. Overlong C0 AF, surrogate ED A0 80 and F4 90 80 80 give one per byte, because
// either the first byte is refused or the second falls outside its narrowed range.
TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubpart) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain ñ €", "plain ñ €"},
      {"\xF0\x9F\x96\xA8", "\xF0\x9F\x96\xA8"},  // printer emoji, 4 bytes
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},                     // never-valid byte
      {"\xC3", "\xEF\xBF\xBD"},  // truncated at the end
      {"\xE2\x82"
       "A",
       "\xEF\xBF\xBD"
       "A"},                                                                     // truncated 3-byte: one U+FFFD
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {"\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // lone continuations
      {"Impresi\xF3n", "Impresi\xEF\xBF\xBDn"},                                  // Latin-1 text
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(decodeUtf8Lossy(in), out) << in;
}

TEST(Trim, StripsUnicodeWhiteSpaceOnly) {
  // ASCII white space is removed at both ends, and the inner space stays.
  EXPECT_EQ(trimWhitespace(" \t\r\n x y \r\n"), "x y");
  // Two-byte and three-byte white space (U+00A0 and U+3000) is removed as whole characters.
  EXPECT_EQ(trimWhitespace("\xC2\xA0"
                           "error"
                           "\xE3\x80\x80"),
            "error");  // NBSP, ideographic space
  // U+FFFD is not white space, so only the trailing space is removed.
  EXPECT_EQ(trimWhitespace("\xEF\xBF\xBD "), "\xEF\xBF\xBD");
  // Text made only of white space trims to an empty view.
  EXPECT_EQ(trimWhitespace("  "), "");
  // A multi-byte character that is not white space stays at the end: its span matches its lead's
  // length, but the code point is not in the list.
  EXPECT_EQ(trimWhitespace("é"), "é");
}

}  // namespace
}  // namespace qm::host::windows
