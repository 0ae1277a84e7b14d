/*
 * Converts the per-branch printer record to and from its stored JSON text, and builds the key it
 * is stored under. Parsing never throws: with exceptions off, bad text yields a value that is not
 * an object, so the result is all defaults, and a field overwrites its default only when it is a
 * JSON string.
 */
#include "client/printing/print_settings.hpp"

#include <nlohmann/json.hpp>

namespace qm::printing {

using nlohmann::json;

std::string printerSettingsKey(std::string_view branchId) {
  return "quillmar-printer:" + (branchId.empty() ? std::string("default") : std::string(branchId));
}

PrinterSettings parsePrinterSettings(std::string_view text) {
  PrinterSettings out;
  auto j = json::parse(text, nullptr, false);
  if (!j.is_object()) return out;
  auto take = [&](const char* key, std::string& field) {
    if (auto it = j.find(key); it != j.end() && it->is_string()) field = it->get<std::string>();
  };
  take("mode", out.mode);
  take("printerName", out.printerName);
  take("agentUrl", out.agentUrl);
  take("agentToken", out.agentToken);
  // An empty mode or address falls back to its default, so an empty agentUrl that was saved reads
  // back as the local default. Any other non-empty mode string is kept as is.
  if (out.mode.empty()) out.mode = kModeBrowser;
  if (out.agentUrl.empty()) out.agentUrl = kDefaultAgentUrl;
  return out;
}

std::string serializePrinterSettings(const PrinterSettings& s) {
  return json{{"mode", s.mode}, {"printerName", s.printerName}, {"agentUrl", s.agentUrl}, {"agentToken", s.agentToken}}
      .dump();
}

std::string trimAgentUrl(std::string_view url) {
  while (!url.empty() && (url.back() == '/' || url.back() == ' ')) url.remove_suffix(1);
  while (!url.empty() && url.front() == ' ') url.remove_prefix(1);
  return std::string(url);
}

}  // namespace qm::printing
