#pragma once
// Where a PDF goes to print, per branch and computer: the desktop program's own printer (silent),
// the local print agent (silent, for the browser build) or the browser's print dialog. The agent
// and the dialog live on the user's computer, so the page runs those routes (event "qm:print");
// the desktop's printer is the engine's own.
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "client/core/engine.hpp"
#include "client/printing/print_settings.hpp"

namespace qm::printing {

enum class Route { Desktop, Agent, Browser };

struct PrintPlan {
  Route route = Route::Browser;
  std::string refusal;  // the chosen silent route cannot run here (the browser print takes over)
};

inline constexpr std::string_view kNeedsDesktop = "Esta modalidad requiere la aplicación Quillmar para Windows";

// Any mode other than the two silent ones prints through the browser.
PrintPlan planPrint(const PrinterSettings& settings, bool insideDesktop);

PrinterSettings readPrinterSettings(Ctx& ctx, std::string_view branchId);
void savePrinterSettings(Ctx& ctx, std::string_view branchId, const PrinterSettings& settings);

struct PrintJob {
  std::string url;  // where the engine serves the PDF, for the page's routes
  std::function<std::expected<std::string, std::string>()> pdf;  // its bytes, for the desktop's printer
  bool fallback = true;                                          // the browser print when a silent route fails
  int delayMs = 800;                                             // before the print dialog opens
  std::string success = "Ticket enviado a la impresora local";
  std::string failurePrefix = "Venta registrada, pero no se pudo imprimir: ";
  std::string report;        // engine address told the outcome of a page route (optional)
  std::string reportTarget;  // where its answer goes (a screen part); none: nothing is swapped
};

// Runs the branch's route for the job and answers with its notice or the page's instructions.
http::Response printDocument(Ctx& ctx, std::string_view branchId, const PrintJob& job);

}  // namespace qm::printing
