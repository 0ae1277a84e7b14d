#include "client/printing/print_routing.hpp"

#include "client/core/answers.hpp"

namespace qm::printing {

using nlohmann::json;

PrintPlan planPrint(const PrinterSettings& settings, bool insideDesktop) {
  if (settings.mode == kModeDesktop) {
    if (!insideDesktop) return {Route::Browser, std::string(kNeedsDesktop)};
    return {Route::Desktop, {}};
  }
  if (settings.mode == kModeAgent) return {Route::Agent, {}};
  return {Route::Browser, {}};
}

PrinterSettings readPrinterSettings(Ctx& ctx, std::string_view branchId) {
  return parsePrinterSettings(ctx.settings.getOr(printerSettingsKey(branchId), ""));
}

void savePrinterSettings(Ctx& ctx, std::string_view branchId, const PrinterSettings& settings) {
  ctx.settings.set(printerSettingsKey(branchId), serializePrinterSettings(settings));
}

namespace {

// The page prints: through the agent, or the browser's dialog.
http::Response pageRoute(const PrintJob& job, Route route, const PrinterSettings& settings, bool fallback,
                         const std::string& warning) {
  auto res = nothing();
  json detail = {{"route", route == Route::Agent ? "agent" : "browser"},
                 {"url", job.url},
                 {"delay", job.delayMs},
                 {"fallback", fallback},
                 {"success", job.success},
                 {"failurePrefix", job.failurePrefix}};
  if (!warning.empty()) detail["warning"] = warning;
  if (!job.report.empty()) detail["report"] = job.report;
  if (!job.reportTarget.empty()) detail["target"] = job.reportTarget;
  if (route == Route::Agent) {
    detail["agentUrl"] = trimAgentUrl(settings.agentUrl);
    detail["token"] = settings.agentToken;
    detail["printer"] = settings.printerName.empty() ? json(nullptr) : json(settings.printerName);
  }
  res.trigger("qm:print", detail);
  return res;
}

}  // namespace

http::Response printDocument(Ctx& ctx, std::string_view branchId, const PrintJob& job) {
  auto settings = readPrinterSettings(ctx, branchId);
  auto plan = planPrint(settings, ctx.isDesktop() && ctx.engine.hostPrinter());
  auto fail = [&](const std::string& reason) {
    if (job.fallback) return pageRoute(job, Route::Browser, settings, false, reason);
    ctx.notice(Notice::error(job.failurePrefix + reason));
    return nothing();
  };
  if (!plan.refusal.empty()) return fail(plan.refusal);
  if (plan.route == Route::Desktop) {
    auto pdf =
        job.pdf ? job.pdf() : std::expected<std::string, std::string>(std::unexpected("Documento no disponible"));
    if (!pdf) return fail(pdf.error());
    auto printer = settings.printerName.empty() ? std::nullopt : std::optional<std::string>(settings.printerName);
    auto done = ctx.engine.hostPrinter()->printPdf(*pdf, printer);
    if (!done) return fail(done.error());
    ctx.notice(Notice::success(job.success));
    return nothing();
  }
  if (plan.route == Route::Agent) return pageRoute(job, Route::Agent, settings, job.fallback, {});
  return pageRoute(job, Route::Browser, settings, false, {});
}

}  // namespace qm::printing
