// Where tickets print: the settings record, the route chosen, and the printer settings screen
// against the sandbox (with a stand-in for the desktop's printers).
#include <gtest/gtest.h>

#include "client/core/screen_test.hpp"
#include "client/printing/print_routing.hpp"
#include "client/printing/printer_settings/printer_choice.hpp"
#include "client/printing/printer_settings/printer_settings_page.hpp"
#include "client/printing/test_ticket.hpp"
#include "client/shared/pdf_text_testing.hpp"

namespace qm::printing {
namespace {

using nlohmann::json;

TEST(PrinterSettingsRecord, ReadsWhatIsThereAndDefaultsTheRest) {
  struct Case {
    std::string text;
    PrinterSettings expected;
  };
  PrinterSettings defaults;
  PrinterSettings agent{"agent", "", "http://127.0.0.1:18000", "tok"};
  PrinterSettings desktop{"desktop", "EPSON TM-T20", std::string(kDefaultAgentUrl), ""};
  for (const auto& c : std::vector<Case>{
           {"", defaults},
           {"not json", defaults},
           {"[1,2]", defaults},
           {R"({"mode":"agent","agentUrl":"http://127.0.0.1:18000","agentToken":"tok"})", agent},
           {R"({"mode":"desktop","printerName":"EPSON TM-T20","agentUrl":""})", desktop},
           {R"({"mode":"","printerName":7})", defaults},
       })
    EXPECT_EQ(parsePrinterSettings(c.text), c.expected) << c.text;
  EXPECT_EQ(parsePrinterSettings(serializePrinterSettings(agent)), agent);
  EXPECT_EQ(printerSettingsKey("3"), "quillmar-printer:3");
  EXPECT_EQ(printerSettingsKey(""), "quillmar-printer:default");
  EXPECT_EQ(trimAgentUrl(" http://127.0.0.1:17890// "), "http://127.0.0.1:17890");
}

TEST(PrintPlan, SilentRoutesOnlyWhereTheyCanRun) {
  auto mode = [](std::string m) {
    PrinterSettings s;
    s.mode = std::move(m);
    return s;
  };
  EXPECT_EQ(planPrint(mode("browser"), true).route, Route::Browser);
  EXPECT_EQ(planPrint(mode("something-else"), true).route, Route::Browser);
  EXPECT_EQ(planPrint(mode("agent"), false).route, Route::Agent);
  EXPECT_EQ(planPrint(mode("desktop"), true).route, Route::Desktop);
  auto web = planPrint(mode("desktop"), false);
  EXPECT_EQ(web.route, Route::Browser);
  EXPECT_EQ(web.refusal, kNeedsDesktop);
}

TEST(PrinterSearch, KeepsTheChoiceElseDefaultElseFirst) {
  auto found = printersFromJson(
      json::parse(R"([{"name":"PDF"},{"name":"TM-T20","is_default":true},{"name":""},{"is_default":true},"x"])"));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(choosePrinter("", found), "TM-T20");
  EXPECT_EQ(choosePrinter("PDF", found), "PDF");
  EXPECT_EQ(choosePrinter("", {{"A", false}, {"B", false}}), "A");
  EXPECT_EQ(choosePrinter("", {}), "");
  EXPECT_EQ(foundText(2), "2 impresora(s) encontrada(s)");
}

using testing::havePdfToText;
using testing::pdfText;

TEST(TestTicket, EightyByNinetyMillimetresWithItsLines) {
  auto pdf = renderTestTicketPdf("3", "14/12/2026, 09:05:00");
  ASSERT_TRUE(pdf) << pdf.error();
  // 80 × 90 mm in points.
  EXPECT_NE(pdf->find("/MediaBox [ 0 0 226.771654 255.11811 ]"), std::string::npos);
  if (!havePdfToText()) GTEST_SKIP() << "pdftotext is not installed";
  auto text = pdfText(*pdf);
  for (auto line : {"QUILLMAR", "PRUEBA DE IMPRESIÓN LOCAL", "Sede: 3", "Fecha: 14/12/2026, 09:05:00",
                    "Si puede leer este comprobante,", "la impresora quedó configurada.", "www.quillmar.pe"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  EXPECT_NE(pdfText(*renderTestTicketPdf("", "x")).find("Sede: -"), std::string::npos);
}

// The desktop's printers, as the host hands them to the engine.
struct FakeHostPrinter : HostPrinter {
  std::vector<HostPrinterEntry> printers{{"PDF", false}, {"TM-T20", true}};
  std::string failWith;
  std::vector<std::pair<std::string, std::optional<std::string>>> printed;
  std::expected<std::vector<HostPrinterEntry>, std::string> listPrinters() override { return printers; }
  std::expected<void, std::string> printPdf(std::string_view pdf, const std::optional<std::string>& printer) override {
    if (!failWith.empty()) return std::unexpected(failWith);
    printed.emplace_back(std::string(pdf), printer);
    return {};
  }
};

struct PrinterScreen : testing::ScreenTest {
  FakeHostPrinter host;
  void registerScreens(Engine& e) override { registerPrinterSettingsPage(e); }
  void desktop() {
    engineOptions.mode = AppMode::Desktop;
    start();
    engine->setHostPrinter(&host);
  }
  PrinterSettings stored(const std::string& branch) {
    return parsePrinterSettings(store->get("p", printerSettingsKey(branch)).value_or(""));
  }
  static testing::Fields form(std::string mode, std::string printer = "", std::string url = "",
                              std::string token = "") {
    return {{"modo", std::move(mode)},
            {"impresora", std::move(printer)},
            {"agente_url", std::move(url)},
            {"agente_token", std::move(token)}};
  }
};

TEST_F(PrinterScreen, SavedPerBranchAndTheWebBuildCannotUseTheDesktopPrinter) {
  signIn("dueno", "1");
  auto page = get("/configuracion/impresora", false);
  ASSERT_EQ(page.status, 200);
  EXPECT_TRUE(has(page, "Impresora de tickets"));
  EXPECT_TRUE(has(page, "La configuración se guarda sólo en esta computadora y para la sede actual."));
  EXPECT_TRUE(has(page, "Disponible al abrir Quillmar desde la aplicación Windows."));

  auto saved = post("/configuracion/impresora/guardar", form("agent", "", "http://127.0.0.1:17891/", "t1"));
  EXPECT_NE(notices(saved).find("Configuración guardada para esta sede y equipo"), std::string::npos);
  EXPECT_EQ(stored("1"), (PrinterSettings{"agent", "", "http://127.0.0.1:17891", "t1"}));
  // The other branch on the same computer still prints through the browser.
  signIn("dueno", "2");
  EXPECT_EQ(stored("2"), PrinterSettings{});
  EXPECT_TRUE(has(get("/configuracion/impresora", false), "id=\"printer-mode-browser\" checked"));

  // The desktop mode chosen in the web build: the search says why it cannot, nothing prints.
  auto search = post("/configuracion/impresora/buscar", form("desktop"));
  EXPECT_NE(notices(search).find(std::string(kNeedsDesktop)), std::string::npos);
  EXPECT_TRUE(has(search, "Ahora estás usando el navegador."));
  EXPECT_TRUE(has(search,
                  "id=\"printer-test\" hx-post=\"/configuracion/impresora/prueba\" hx-target=\"#printer-body\" "
                  "hx-disabled-elt=\"#printer-form button\" disabled"));
}

TEST_F(PrinterScreen, AgentModeAsksThePageAndFollowsItsAnswers) {
  signIn("dueno");
  // A token typed: the page is asked to check the agent in the background.
  auto edited = post("/configuracion/impresora/editar", {{"campo", "agente_token"},
                                                         {"modo", "agent"},
                                                         {"agente_url", "http://127.0.0.1:17890/"},
                                                         {"agente_token", "abc"}});
  auto ask = events(edited)["qm:agent"];
  EXPECT_EQ(ask["op"], "health");
  EXPECT_EQ(ask["agentUrl"], "http://127.0.0.1:17890");
  EXPECT_EQ(ask["token"], "abc");
  EXPECT_EQ(stored("1"), PrinterSettings{});  // nothing stored before "Guardar"

  // A wrong token, checked in the foreground.
  auto wrong = post("/configuracion/impresora/agente",
                    {{"ok", "0"}, {"primer_plano", "1"}, {"modo", "agent"}, {"agente_token", "abc"}});
  EXPECT_NE(notices(wrong).find("Token incorrecto o agente no disponible"), std::string::npos);
  EXPECT_TRUE(has(wrong, "Agente sin comprobar"));
  auto right = post("/configuracion/impresora/agente",
                    {{"ok", "1"}, {"primer_plano", "1"}, {"modo", "agent"}, {"agente_token", "abc"}});
  EXPECT_NE(notices(right).find("Agente Quillmar conectado"), std::string::npos);

  // "Buscar impresoras" stores first; the list the agent gave picks its default, then keeps a choice.
  auto search = post("/configuracion/impresora/buscar", form("agent", "", "http://127.0.0.1:17890", "abc"));
  EXPECT_EQ(events(search)["qm:agent"]["op"], "printers");
  auto found =
      post("/configuracion/impresora/impresoras",
           {{"ok", "1"}, {"printers", R"([{"name":"PDF","is_default":false},{"name":"TM-T20","is_default":true}])"}});
  EXPECT_NE(notices(found).find("2 impresora(s) encontrada(s)"), std::string::npos);
  EXPECT_EQ(stored("1").printerName, "TM-T20");
  EXPECT_TRUE(has(found, "TM-T20 (predeterminada)"));
  post("/configuracion/impresora/guardar", form("agent", "PDF", "http://127.0.0.1:17890", "abc"));
  post("/configuracion/impresora/impresoras", {{"ok", "1"}, {"printers", R"([{"name":"TM-T20","is_default":true}])"}});
  EXPECT_EQ(stored("1").printerName, "PDF");
  auto failed = post("/configuracion/impresora/impresoras", {{"ok", "0"}, {"error", ""}});
  EXPECT_NE(notices(failed).find("Agente local no disponible"), std::string::npos);

  // The test ticket goes to the agent through the page, without the browser print.
  auto test = post("/configuracion/impresora/prueba", form("agent", "PDF", "http://127.0.0.1:17890", "abc"));
  auto print = events(test)["qm:print"];
  EXPECT_EQ(print["route"], "agent");
  EXPECT_EQ(print["fallback"], false);
  EXPECT_EQ(print["printer"], "PDF");
  EXPECT_EQ(print["token"], "abc");
  EXPECT_EQ(print["success"], "Prueba enviada. Confirma que el ticket salió correctamente");
  auto pdf = get(print["url"].get<std::string>(), false);
  EXPECT_EQ(pdf.header("Content-Type"), "application/pdf");
  EXPECT_TRUE(pdf.body.starts_with("%PDF"));
  EXPECT_TRUE(has(post(print["report"].get<std::string>(), {{"ok", "1"}}), "data-testid=\"printer-step-5\""));
}

TEST_F(PrinterScreen, TheDesktopPrintsTheTestTicketOnTheChosenPrinter) {
  desktop();
  signIn("dueno", "1");
  EXPECT_TRUE(has(get("/configuracion/impresora", false), "Aplicación de escritorio detectada."));
  auto search = post("/configuracion/impresora/buscar", form("desktop"));
  EXPECT_NE(notices(search).find("2 impresora(s) encontrada(s)"), std::string::npos);
  EXPECT_EQ(stored("1"), (PrinterSettings{"desktop", "TM-T20", std::string(kDefaultAgentUrl), ""}));

  auto test = post("/configuracion/impresora/prueba", form("desktop", "TM-T20"));
  EXPECT_NE(notices(test).find("Prueba enviada. Confirma que el ticket salió correctamente"), std::string::npos);
  ASSERT_EQ(host.printed.size(), 1u);
  EXPECT_TRUE(host.printed[0].first.starts_with("%PDF"));
  EXPECT_EQ(host.printed[0].second, "TM-T20");
  EXPECT_FALSE(events(test).contains("qm:print"));  // nothing left for the page to do

  // The printer's own error reaches the user as it is; no browser print for a test.
  host.failWith = "La impresora TM-T20 no está disponible";
  auto failed = post("/configuracion/impresora/prueba", form("desktop", "TM-T20"));
  EXPECT_NE(notices(failed).find("La impresora TM-T20 no est"), std::string::npos);
  EXPECT_FALSE(events(failed).contains("qm:print"));
}

}  // namespace
}  // namespace qm::printing
