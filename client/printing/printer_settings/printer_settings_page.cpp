/*
 * Registers the printer settings screen and the POST endpoints that redraw its body. Each handler
 * builds a working copy of the settings (the posted form or the stored record), loads the
 * per-window Progress, may save either one, and answers with a fragment rendered from model(). The
 * server never calls the agent itself: askAgent attaches a "qm:agent" event so the page makes the
 * call and posts the outcome back to /impresoras or /agente. Progress is kept in window storage
 * apart from the saved settings, and it only records what the agent, the host or a test reported.
 */
#include "client/printing/printer_settings/printer_settings_page.hpp"

#include <fmt/format.h>

#include "client/core/shell/screen_endpoint.hpp"
#include "client/core/shell/shell.hpp"
#include "client/printing/print_routing.hpp"
#include "client/printing/printer_settings/printer_choice.hpp"
#include "client/printing/test_ticket.hpp"

namespace qm::printing {

using nlohmann::json;
using shell::param;

namespace {

constexpr const char* kRoute = "/configuracion/impresora";
constexpr const char* kScreen = "printing/printer_settings/printer_settings";
constexpr const char* kBody = "printing/printer_settings/printer_settings_body";
constexpr const char* kTestUrl = "/configuracion/impresora/prueba.pdf";
constexpr const char* kAgentDownload = "/downloads/Quillmar-Agente-Impresion-1.0.1-x64.exe";

// What the screen learnt while open (per window and branch): the agent answered, the printers
// found, a test went out.
struct Progress {
  // Set only from an agent answer, at /agente or /impresoras, and cleared whenever the mode,
  // address or token is edited.
  bool connected = false;
  bool found = false;
  bool tested = false;
  std::vector<FoundPrinter> printers;
};

// Keyed by branch, so switching branch in the same window starts from empty progress.
std::string progressKey(std::string_view branch) {
  return "printer_screen:" + std::string(branch);
}

Progress loadProgress(Ctx& ctx, std::string_view branch) {
  Progress p;
  // A missing entry becomes an empty string, which fails to parse and is not an object, so a fresh
  // window gets all-false Progress with no printers.
  auto j = json::parse(ctx.windowGet(progressKey(branch)).value_or(""), nullptr, false);
  if (!j.is_object()) return p;
  p.connected = j.value("connected", false);
  p.found = j.value("found", false);
  p.tested = j.value("tested", false);
  // Stored printers pass through the same filter as an agent's list, so unnamed entries are
  // dropped on every load.
  p.printers = printersFromJson(j.value("printers", json::array()));
  return p;
}

void saveProgress(Ctx& ctx, std::string_view branch, const Progress& p) {
  json printers = json::array();
  // Written with the agent's field names (name, is_default) so that loadProgress can read them
  // back with printersFromJson.
  for (const auto& f : p.printers) printers.push_back({{"name", f.name}, {"is_default", f.isDefault}});
  ctx.windowSet(
      progressKey(branch),
      json{{"connected", p.connected}, {"found", p.found}, {"tested", p.tested}, {"printers", printers}}.dump());
}

// The working copy: the posted form when there is one, else what is stored.
PrinterSettings workingCopy(Ctx& ctx, std::string_view branch) {
  auto stored = readPrinterSettings(ctx, branch);
  // A POST without a mode uses the stored record. A POST with one rebuilds every field from the
  // form, so a printer field posted empty means the system default.
  if (ctx.req.method != "POST" || param(ctx, "modo").empty()) return stored;
  PrinterSettings s;
  s.mode = param(ctx, "modo");
  s.printerName = param(ctx, "impresora");
  s.agentUrl = trimAgentUrl(param(ctx, "agente_url"));
  // Trimming can leave nothing, for example "///", so the default address is put back, as
  // parsePrinterSettings does for stored text.
  if (s.agentUrl.empty()) s.agentUrl = kDefaultAgentUrl;
  s.agentToken = param(ctx, "agente_token");
  return s;
}

json model(Ctx& ctx, std::string_view branch, const PrinterSettings& s, const Progress& p) {
  // The desktop mode only works here when the window is the desktop program and the engine offers
  // a host printer; the hint and canTest both follow this flag.
  bool inside = ctx.isDesktop() && ctx.engine.hostPrinter();
  bool agent = s.mode == kModeAgent;
  bool desktop = s.mode == kModeDesktop;
  bool hasToken = !s.agentToken.empty();
  json modes = json::array();
  auto mode = [&](std::string_view value, const char* label, std::string hint) {
    modes.push_back({{"value", value}, {"label", label}, {"hint", hint}, {"checked", s.mode == value}});
  };
  mode(kModeBrowser, "Navegador", "Mantiene el diálogo de impresión actual.");
  mode(kModeDesktop, "Aplicación Quillmar",
       inside ? "Aplicación de escritorio detectada." : "Disponible al abrir Quillmar desde la aplicación Windows.");
  mode(kModeAgent, "Agente local Quillmar", "Para Chrome o Edge con el agente instalado en Windows.");
  // The first option has an empty value, stands for the system default, and is selected when no
  // printer is chosen. chosenListed starts true in that case so that no extra row is added.
  json printers = json::array(
      {{{"value", ""}, {"label", "Impresora predeterminada de Windows"}, {"selected", s.printerName.empty()}}});
  bool chosenListed = s.printerName.empty();
  for (const auto& f : p.printers) {
    printers.push_back({{"value", f.name},
                        {"label", f.isDefault ? f.name + " (predeterminada)" : f.name},
                        {"selected", f.name == s.printerName}});
    chosenListed = chosenListed || f.name == s.printerName;
  }
  // A printer chosen earlier stays listed even before a search.
  if (!chosenListed) printers.push_back({{"value", s.printerName}, {"label", s.printerName}, {"selected", true}});
  // An empty branch shows as "-". browser is true for any mode other than agent or desktop,
  // including an unknown string. canTest needs inside for desktop and a confirmed connection for
  // the agent, and it is always false in browser mode.
  return {{"branch", branch.empty() ? std::string("-") : std::string(branch)},
          {"modes", modes},
          {"browser", !agent && !desktop},
          {"agent", agent},
          {"desktop", desktop},
          {"inside", inside},
          {"agentUrl", s.agentUrl},
          {"agentToken", s.agentToken},
          {"defaultAgentUrl", kDefaultAgentUrl},
          {"download", kAgentDownload},
          {"printers", printers},
          {"hasToken", hasToken},
          {"connected", p.connected},
          {"found", p.found},
          {"tested", p.tested},
          {"canTest", desktop ? inside : (agent && p.connected)},
          {"stepInstall", p.connected},
          {"stepToken", hasToken},
          {"stepFound", p.found}};
}

http::Response body(Ctx& ctx, std::string_view branch, const PrinterSettings& s, const Progress& p) {
  return ctx.fragment(kBody, model(ctx, branch, s, p));
}

// The page checks the agent (it lives on the user's computer) and tells `report` how it went.
void askAgent(http::Response& res, const PrinterSettings& s, std::string_view op, std::string_view report,
              bool foreground) {
  // foreground comes back as primer_plano so /agente knows whether to show a notice; target names
  // the element the answer's body replaces.
  res.trigger("qm:agent", {{"op", op},
                           {"agentUrl", trimAgentUrl(s.agentUrl)},
                           {"token", s.agentToken},
                           {"report", report},
                           {"target", "#printer-body"},
                           {"values", {{"primer_plano", foreground ? "1" : "0"}}}});
}

}  // namespace

void registerPrinterSettingsPage(Engine& engine) {
  // The first view checks the agent silently, and only in agent mode with a token, because without
  // a token there is nothing to check with.
  shell::addScreen(engine, kRoute, [](Ctx& ctx) {
    auto s = shell::sessionOf(ctx);
    auto settings = readPrinterSettings(ctx, s.loc);
    auto progress = loadProgress(ctx, s.loc);
    auto res = shell::page(ctx, kScreen, model(ctx, s.loc, settings, progress), "Impresora de tickets");
    if (settings.mode == kModeAgent && !settings.agentToken.empty())
      askAgent(res, settings, "health", "/configuracion/impresora/agente", false);
    return res;
  });

  // A change of mode, address or token: the screen follows (nothing is stored until "Guardar").
  shell::endpoint(engine, "POST", "/configuracion/impresora/editar", kRoute,
                  [](Ctx& ctx, const session::SessionContext& s) {
                    auto settings = workingCopy(ctx, s.loc);
                    auto progress = loadProgress(ctx, s.loc);
                    auto field = param(ctx, "campo");
                    // Only the fields that affect the connection reset connected; changing the
                    // printer keeps it. The reset is saved so that a reload also shows
                    // disconnected until the silent check answers.
                    if (field == "modo" || field == "agente_url" || field == "agente_token") {
                      progress.connected = false;
                      saveProgress(ctx, s.loc, progress);
                    }
                    auto res = body(ctx, s.loc, settings, progress);
                    if (settings.mode == kModeAgent && !settings.agentToken.empty())
                      askAgent(res, settings, "health", "/configuracion/impresora/agente", false);
                    return res;
                  });

  // Progress is left as it was: saving confirms nothing by itself.
  shell::endpoint(engine, "POST", "/configuracion/impresora/guardar", kRoute,
                  [](Ctx& ctx, const session::SessionContext& s) {
                    auto settings = workingCopy(ctx, s.loc);
                    savePrinterSettings(ctx, s.loc, settings);
                    ctx.notice(Notice::success("Configuración guardada para esta sede y equipo"));
                    return body(ctx, s.loc, settings, loadProgress(ctx, s.loc));
                  });

  // "Buscar impresoras": stored first; the desktop asks its own printers, the agent is asked by
  // the page.
  shell::endpoint(engine, "POST", "/configuracion/impresora/buscar", kRoute,
                  [](Ctx& ctx, const session::SessionContext& s) {
                    auto settings = workingCopy(ctx, s.loc);
                    // Saved before searching because /impresoras, where the agent's list arrives,
                    // reads the stored record and not the form.
                    savePrinterSettings(ctx, s.loc, settings);
                    auto progress = loadProgress(ctx, s.loc);
                    if (settings.mode == kModeAgent) {
                      auto res = body(ctx, s.loc, settings, progress);
                      askAgent(res, settings, "printers", "/configuracion/impresora/impresoras", true);
                      return res;
                    }
                    // The host search needs both the desktop window and a host printer. Browser
                    // mode, and desktop mode outside the program, end here with the kNeedsDesktop
                    // error.
                    auto* host = ctx.isDesktop() ? ctx.engine.hostPrinter() : nullptr;
                    if (settings.mode != kModeDesktop || !host) {
                      ctx.notice(Notice::error(std::string(kNeedsDesktop)));
                      return body(ctx, s.loc, settings, progress);
                    }
                    auto list = host->listPrinters();
                    if (!list) {
                      ctx.notice(Notice::error(list.error()));
                      return body(ctx, s.loc, settings, progress);
                    }
                    // The list is replaced, not merged, and an empty result clears found.
                    progress.printers.clear();
                    for (const auto& e : *list) progress.printers.push_back({e.name, e.isDefault});
                    progress.found = !progress.printers.empty();
                    // For example, with nothing chosen and a list of [A, B (default)], B is
                    // picked. The record is saved again so that the pick survives a reload.
                    settings.printerName = choosePrinter(settings.printerName, progress.printers);
                    savePrinterSettings(ctx, s.loc, settings);
                    saveProgress(ctx, s.loc, progress);
                    ctx.notice(Notice::success(foundText(progress.printers.size())));
                    return body(ctx, s.loc, settings, progress);
                  });

  // What the agent answered the page: "/printers" (the list) or "/health".
  shell::endpoint(engine, "POST", "/configuracion/impresora/impresoras", kRoute,
                  [](Ctx& ctx, const session::SessionContext& s) {
                    // Uses the stored record because this post carries only the agent's answer;
                    // /buscar saved the form beforehand.
                    auto settings = readPrinterSettings(ctx, s.loc);
                    auto progress = loadProgress(ctx, s.loc);
                    // On failure progress is left untouched, including connected, and only a
                    // notice is added.
                    if (param(ctx, "ok") != "1") {
                      auto error = param(ctx, "error");
                      ctx.notice(Notice::error(error.empty() ? std::string("Agente local no disponible") : error));
                      return body(ctx, s.loc, settings, progress);
                    }
                    progress.connected = true;
                    // Printers text that fails to parse gives an empty list and found false, while
                    // connected stays true.
                    progress.printers = printersFromJson(json::parse(param(ctx, "printers"), nullptr, false));
                    progress.found = !progress.printers.empty();
                    settings.printerName = choosePrinter(settings.printerName, progress.printers);
                    savePrinterSettings(ctx, s.loc, settings);
                    saveProgress(ctx, s.loc, progress);
                    ctx.notice(Notice::success(foundText(progress.printers.size())));
                    return body(ctx, s.loc, settings, progress);
                  });
  shell::endpoint(engine, "POST", "/configuracion/impresora/agente", kRoute,
                  [](Ctx& ctx, const session::SessionContext& s) {
                    auto settings = workingCopy(ctx, s.loc);
                    auto progress = loadProgress(ctx, s.loc);
                    // Any answer other than ok=1 marks the agent disconnected. A silent check
                    // (primer_plano not "1") updates the state without a notice.
                    progress.connected = param(ctx, "ok") == "1";
                    saveProgress(ctx, s.loc, progress);
                    if (param(ctx, "primer_plano") == "1") {
                      if (progress.connected)
                        ctx.notice(Notice::success("Agente Quillmar conectado"));
                      else
                        ctx.notice(Notice::error("Token incorrecto o agente no disponible"));
                    }
                    return body(ctx, s.loc, settings, progress);
                  });
  // "Probar conexión" / "Probar agente": the same check, in the foreground.
  shell::endpoint(engine, "POST", "/configuracion/impresora/probar", kRoute,
                  [](Ctx& ctx, const session::SessionContext& s) {
                    // Nothing is saved: the check uses the form's current values, so a token can
                    // be tried before "Guardar".
                    auto settings = workingCopy(ctx, s.loc);
                    auto res = body(ctx, s.loc, settings, loadProgress(ctx, s.loc));
                    askAgent(res, settings, "health", "/configuracion/impresora/agente", true);
                    return res;
                  });

  // "Imprimir ticket de prueba": stored first, then the branch's route without the browser print.
  shell::endpoint(engine, "POST", "/configuracion/impresora/prueba", kRoute,
                  [](Ctx& ctx, const session::SessionContext& s) {
                    auto settings = workingCopy(ctx, s.loc);
                    savePrinterSettings(ctx, s.loc, settings);
                    PrintJob job;
                    job.url = kTestUrl;
                    std::string branch = s.loc;
                    // The branch is captured by copy, so the callback holds its own string rather
                    // than a reference into s.
                    job.pdf = [branch] { return renderTestTicketPdf(branch, localDateTimeText()); };
                    job.fallback = false;
                    job.success = "Prueba enviada. Confirma que el ticket salió correctamente";
                    job.failurePrefix = "";
                    job.report = "/configuracion/impresora/prueba-resultado";
                    job.reportTarget = "#printer-body";
                    auto sent = printDocument(ctx, s.loc, job);
                    bool printedHere = false;
                    // Any success notice raised while printDocument ran counts as printed here. A
                    // route that leaves the print to the page adds none, so tested waits for
                    // /prueba-resultado.
                    for (const auto& n : ctx.notices) printedHere = printedHere || n.kind == Notice::Kind::Success;
                    auto progress = loadProgress(ctx, s.loc);
                    if (printedHere) {
                      progress.tested = true;
                      saveProgress(ctx, s.loc, progress);
                    }
                    auto res = body(ctx, s.loc, settings, progress);
                    // The print's page events (the print itself, its notices) go with the new body.
                    auto events = nlohmann::json::parse(sent.header("HX-Trigger").value_or(""), nullptr, false);
                    if (events.is_object())
                      for (const auto& [name, detail] : events.items()) res.trigger(name, detail);
                    return res;
                  });
  shell::endpoint(engine, "POST", "/configuracion/impresora/prueba-resultado", kRoute,
                  [](Ctx& ctx, const session::SessionContext& s) {
                    auto progress = loadProgress(ctx, s.loc);
                    // Only ok=1 sets tested, and a failed report never clears an earlier success.
                    if (param(ctx, "ok") == "1") {
                      progress.tested = true;
                      saveProgress(ctx, s.loc, progress);
                    }
                    return body(ctx, s.loc, readPrinterSettings(ctx, s.loc), progress);
                  });
  // Renders the test ticket fresh on each request, with the current local time. A render error
  // becomes a 500 with its text. The body is built with html(), then its Content-Type is set to
  // PDF, and no-store keeps the file from being cached.
  shell::endpoint(engine, "GET", kTestUrl, kRoute, [](Ctx&, const session::SessionContext& s) {
    auto pdf = renderTestTicketPdf(s.loc, localDateTimeText());
    if (!pdf) return http::Response::text(pdf.error(), 500);
    auto res = http::Response::html(std::move(*pdf));
    res.setHeader("Content-Type", "application/pdf");
    res.setHeader("Content-Disposition", "inline; filename=\"prueba.pdf\"");
    res.setHeader("Cache-Control", "no-store");
    return res;
  });
}

}  // namespace qm::printing
