/*
 * Routes a page command by name to the window control, the printer backend, the SQL plug-in or the
 * shell opener, and turns each failure into its error text; plug-in commands are accepted only
 * from the main window's page.
 */
#include "host/commands.hpp"

#include "host/plugins/shell_plugin.hpp"
#include "host/printing/pdf_ticket.hpp"

namespace qm::host {

using nlohmann::json;

std::expected<json, std::string> CommandHandler::invoke(std::string_view label, std::string_view command,
                                                        const json& args) {
  if (command == "close_splashscreen") {
    windows_.close(kSplashWindow);
    // The splash is closed before the main window is shown.
    windows_.show(kMainWindow);
    return json(nullptr);
  }
  if (command == "list_printers") {
    auto list = printers_.listPrinters();
    if (!list) return std::unexpected(list.error());
    return json(*list);
  }
  if (command == "print_pdf_base64") {
    if (!args.is_object() || !args.contains("pdfBase64") || !args["pdfBase64"].is_string())
      return std::unexpected("PDF inválido: falta pdfBase64");
    std::optional<std::string> printer;
    // A missing or non-string printerName, null included, leaves the choice to the default
    // printer.
    if (auto it = args.find("printerName"); it != args.end() && it->is_string()) printer = it->get<std::string>();
    auto done = printPdfBase64(printers_, args["pdfBase64"].get<std::string>(), printer);
    if (!done) return std::unexpected(done.error());
    return json(nullptr);
  }
  if (command.starts_with("plugin:")) {
    if (label != kMainWindow) return std::unexpected("Comando no permitido en esta ventana: " + std::string(command));
    auto bar = command.find('|');
    // Seven is the length of "plugin:", so "plugin:sql|load" gives plugin "sql" and op "load";
    // with no bar the whole rest is the plugin and op is empty.
    auto plugin = command.substr(7, bar == std::string_view::npos ? std::string_view::npos : bar - 7);
    auto op = bar == std::string_view::npos ? std::string_view{} : command.substr(bar + 1);
    if (plugin == "sql") {
      // The mutex lets only one SQL dispatch run at a time through this handler.
      std::lock_guard lock(sqlMutex_);
      return sql_.dispatch(op, args);
    }
    if (plugin == "shell" && op == "open") {
      if (!args.is_object() || !args.contains("path") || !args["path"].is_string())
        return std::unexpected("Dirección no permitida: ");
      auto opened = openExternal(args["path"].get<std::string>(), runner_);
      if (!opened) return std::unexpected(opened.error());
      return json(nullptr);
    }
  }
  // A plug-in name or shell op that matches nothing also ends here.
  return std::unexpected("Comando desconocido: " + std::string(command));
}

}  // namespace qm::host
