/*
 * Builds the PowerShell command lines that list printers and print a PDF, and turns PowerShell's
 * output back into values: bytes are decoded as lenient UTF-8, trimmed of Unicode white space,
 * then parsed as JSON or shown as an error message. WindowsPrinterBackend connects the two halves
 * through the injected ProcessRunner, and a start failure, a nonzero exit and a clean exit each
 * lead to a different answer. Everything except the two backend methods is text work that runs on
 * any system.
 */
#include "host/printing/windows_backend.hpp"

#include <cstdint>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace qm::host::windows {
namespace {

// U+FFFD, the replacement character, encoded as UTF-8.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Matches the code points of the Unicode White_Space list.
bool isUnicodeWhiteSpace(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// Reads the length from the lead byte alone and validates nothing; trimWhitespace relies on its
// input already being valid UTF-8.
std::size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  return 2;
}

// Joins the payload bits of len bytes starting at pos; for example C2 A0 gives (0x02 << 6) | 0x20
// = 0xA0. Callers make sure that pos + len fits inside text.
std::uint32_t codePointAt(std::string_view text, std::size_t pos, std::size_t len) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[pos + k]); };
  switch (len) {
    case 1:
      return byte(0);
    case 2:
      return ((byte(0) & 0x1FU) << 6) | (byte(1) & 0x3FU);
    case 3:
      return ((byte(0) & 0x0FU) << 12) | ((byte(1) & 0x3FU) << 6) | (byte(2) & 0x3FU);
    default:
      return ((byte(0) & 0x07U) << 18) | ((byte(1) & 0x3FU) << 12) | ((byte(2) & 0x3FU) << 6) | (byte(3) & 0x3FU);
  }
}

std::string utf8Of(std::string_view v) {
  return std::string(v);
}

// u8string returns char8_t text, so its bytes are copied into a std::string; on Windows this turns
// the native wide path into UTF-8.
std::string pathText(const std::filesystem::path& p) {
  const auto u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

}  // namespace

Command listPrintersCommand() {
  Command c{utf8Of(kPowerShell), {}, {}};
  for (const auto arg : kListPrintersArgs) c.args.emplace_back(arg);
  return c;
}

Command printCommand(const std::filesystem::path& pdf, const std::optional<std::string>& printerName) {
  // Every print uses the same script; only the environment changes between calls, so the path and
  // the printer name are never read as PowerShell code.
  Command c{utf8Of(kPowerShell), {}, {}};
  for (const auto arg : kPrintArgsPrefix) c.args.emplace_back(arg);
  c.args.emplace_back(kPrintScript);
  c.env.emplace_back(kPdfPathVar, pathText(pdf));
  c.env.emplace_back(kPrinterNameVar, printerName.value_or(""));
  return c;
}

// ASCII bytes are copied one at a time. For a lead byte, each continuation byte is checked against
// a range that only the first continuation narrows; the first mismatch emits one U+FFFD, and
// decoding resumes at the byte that failed. Example: E2 82 41 gives U+FFFD followed by 'A'.
std::string decodeUtf8Lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  while (i < bytes.size()) {
    const unsigned char lead = at(i);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    // Bounds for the first continuation byte rule out overlong forms,
    // surrogates and code points above U+10FFFF.
    std::size_t need = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    // C0, C1, F5–FF and lone continuation bytes 80–BF never start a sequence; each one falls to
    // the else branch and becomes one replacement.
    if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2;
      // E0 needs A0..BF next, which excludes overlong three-byte forms; ED needs 80..9F next,
      // which excludes the surrogates D800–DFFF.
      if (lead == 0xE0) lower = 0xA0;
      if (lead == 0xED) upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3;
      // F0 needs 90..BF next, which excludes overlong four-byte forms; F4 needs 80..8F next, which
      // stops the range at U+10FFFF.
      if (lead == 0xF0) lower = 0x90;
      if (lead == 0xF4) upper = 0x8F;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool complete = true;
    for (std::size_t k = 0; k < need; ++k, ++j) {
      if (j >= bytes.size() || at(j) < lower || at(j) > upper) {
        complete = false;
        break;
      }
      // Only the first continuation byte gets the narrowed range; every later one accepts the full
      // 80–BF.
      lower = 0x80;
      upper = 0xBF;
    }
    if (complete) {
      out.append(bytes.substr(i, j - i));
    } else {
      out += kReplacement;  // the offending byte at j is looked at again
    }
    // On failure j points at the byte that failed, or at the end. So ED A0 80 yields three
    // replacements: ED fails on A0, and then A0 and 80 are each a lone continuation.
    i = j;
  }
  return out;
}

std::string_view trimWhitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto len = sequenceLength(static_cast<unsigned char>(text[begin]));
    if (begin + len > text.size() || !isUnicodeWhiteSpace(codePointAt(text, begin, len))) break;
    begin += len;
  }
  std::size_t end = text.size();
  // Steps back over continuation bytes to find where the last character starts. Trimming stops
  // when that span is not exactly one sequence of its lead's length, or when it is not white
  // space.
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const auto len = end - start;
    if (len != sequenceLength(static_cast<unsigned char>(text[start])) ||
        !isUnicodeWhiteSpace(codePointAt(text, start, len))) {
      break;
    }
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string errorTextFrom(std::string_view stderrBytes) {
  return std::string(trimWhitespace(decodeUtf8Lossy(stderrBytes)));
}

std::vector<PrinterEntry> parsePrinterListOutput(std::string_view stdoutBytes) {
  const auto text = decodeUtf8Lossy(stdoutBytes);
  // With exceptions turned off, a failed parse gives a discarded value, which is neither an array
  // nor an object, so garbage or truncated output means no printers. Trimming first removes
  // PowerShell's trailing CRLF.
  const auto doc = nlohmann::json::parse(trimWhitespace(text), nullptr, /*allow_exceptions=*/false);

  std::vector<const nlohmann::json*> elements;
  if (doc.is_array()) {
    for (const auto& e : doc) elements.push_back(&e);
  } else if (doc.is_object()) {
    elements.push_back(&doc);
  }

  std::vector<PrinterEntry> printers;
  for (const auto* e : elements) {
    if (!e->is_object()) continue;
    const auto name = e->find("Name");
    if (name == e->end() || !name->is_string()) continue;
    const auto def = e->find("Default");
    // Only a JSON true marks the default; a string "True" or a number 1 does not.
    const bool isDefault = def != e->end() && def->is_boolean() && def->get<bool>();
    printers.push_back({name->get<std::string>(), isDefault});
  }
  return printers;
}

namespace {

// A failing PowerShell normally explains itself on standard error; keep the
// exit code for the rare case where it does not.
std::string failureText(const ProcessResult& r) {
  auto text = errorTextFrom(r.err);
  // Used only when standard error trims to nothing; for example exit code 3 with " \n" on standard
  // error.
  if (text.empty()) text = fmt::format("PowerShell terminó con el código {}", r.exitCode);
  return text;
}

}  // namespace

std::expected<std::vector<PrinterEntry>, std::string> WindowsPrinterBackend::listPrinters() {
  const auto cmd = listPrintersCommand();
  const auto result = runner_.run(cmd.program, cmd.args, cmd.env);
  // A start failure gets a prefix that names the step. On a nonzero exit, PowerShell's own text is
  // shown and standard output is ignored even if it holds valid JSON.
  if (!result) return std::unexpected("No se pudo consultar las impresoras: " + result.error());
  if (result->exitCode != 0) return std::unexpected(failureText(*result));
  return parsePrinterListOutput(result->out);
}

std::expected<void, std::string> WindowsPrinterBackend::printFile(const std::filesystem::path& pdf,
                                                                  const std::optional<std::string>& printerName) {
  const auto cmd = printCommand(pdf, printerName);
  const auto result = runner_.run(cmd.program, cmd.args, cmd.env);
  // The same three-way split as listPrinters, with a prefix that names the print step.
  if (!result) return std::unexpected("No se pudo iniciar la impresión: " + result.error());
  if (result->exitCode != 0) return std::unexpected(failureText(*result));
  return {};
}

}  // namespace qm::host::windows
