/*
 * Exercises CommandHandler against fakes that record window calls, count prints and count process
 * runs without starting any. Each test builds a fresh Fixture whose SQL plug-in works in a
 * temporary directory named after the process id, which is removed when the fixture goes away.
 */
#include "host/commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace qm::host {

namespace {

struct FakeWindows : WindowControl {
  std::vector<std::string> log;
  // Calls are logged in order as "close <label>" or "show <label>", so a test can compare the
  // whole sequence.
  void close(std::string_view label) override { log.push_back("close " + std::string(label)); }
  void show(std::string_view label) override { log.push_back("show " + std::string(label)); }
};

struct FakePrinters : PrinterBackend {
  int printed = 0;
  std::expected<std::vector<PrinterEntry>, std::string> listPrinters() override {
    // Two fixed printers; the expected JSON in the tests depends on this order and these default
    // flags.
    return std::vector<PrinterEntry>{{"Caja 1", true}, {"Cocina", false}};
  }
  std::expected<void, std::string> printFile(const std::filesystem::path&, const std::optional<std::string>&) override {
    ++printed;
    return {};
  }
};

struct NoProcesses : ProcessRunner {
  int runs = 0;
  std::expected<ProcessResult, std::string> run(const std::string&, const std::vector<std::string>&,
                                                const EnvVars&) override {
    ++runs;
    // Reports exit code 0 with empty output, so every open counts as a success.
    return ProcessResult{0, "", ""};
  }
};

struct Fixture {
  // Declared before sql so it already holds its path when sql{dir} is built, since members
  // initialise in declaration order.
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("qm-cmd-" + std::to_string(::getpid()));
  FakeWindows windows;
  FakePrinters printers;
  NoProcesses runner;
  SqlPlugin sql{dir};
  // Built last, after every member it keeps a reference to.
  CommandHandler commands{windows, printers, sql, runner};
  ~Fixture() { std::filesystem::remove_all(dir); }
};

}  // namespace

TEST(Commands, CloseSplashClosesItThenShowsMain) {
  Fixture f;
  EXPECT_EQ(f.commands.invoke(kSplashWindow, "close_splashscreen", {}).value(), nullptr);
  EXPECT_EQ(f.windows.log, (std::vector<std::string>{"close splashscreen", "show main"}));
}

TEST(Commands, LocalCommandsAnswerEitherWindowPluginsOnlyMain) {
  Fixture f;
  for (const char* label : {kMainWindow, kSplashWindow}) {
    auto list = f.commands.invoke(label, "list_printers", {});
    ASSERT_TRUE(list) << label;
    EXPECT_EQ(*list,
              nlohmann::json::parse(R"([{"name":"Caja 1","is_default":true},{"name":"Cocina","is_default":false}])"));
  }
  nlohmann::json load{{"db", "sqlite:quillmar.db"}};
  EXPECT_EQ(f.commands.invoke(kMainWindow, "plugin:sql|load", load).value(), "sqlite:quillmar.db");
  EXPECT_EQ(f.commands.invoke(kSplashWindow, "plugin:sql|load", load).error(),
            "Comando no permitido en esta ventana: plugin:sql|load");
  // The splash is refused before any process runs, which is why the run count below stays at zero.
  EXPECT_FALSE(f.commands.invoke(kSplashWindow, "plugin:shell|open", {{"path", "https://example.com"}}));
  EXPECT_EQ(f.runner.runs, 0);
  EXPECT_TRUE(f.commands.invoke(kMainWindow, "plugin:shell|open", {{"path", "https://example.com"}}));
  EXPECT_EQ(f.runner.runs, 1);
}

TEST(Commands, BadArgumentsAnswerWithTheirText) {
  Fixture f;
  struct Case {
    const char* command;
    nlohmann::json args;
    const char* error;
  } cases[] = {
      {"print_pdf_base64", nlohmann::json::object(), "PDF inválido: falta pdfBase64"},
      {"print_pdf_base64", {{"pdfBase64", 12}}, "PDF inválido: falta pdfBase64"},
      {"print_pdf_base64", {{"pdfBase64", "aGVsbG8="}}, "El documento recibido no es un PDF"},
      {"plugin:shell|open", {{"path", "javascript:alert(1)"}}, "Dirección no permitida: javascript:alert(1)"},
      {"plugin:nada|x", nlohmann::json::object(), "Comando desconocido: plugin:nada|x"},
      {"borrar_todo", nlohmann::json::object(), "Comando desconocido: borrar_todo"},
  };
  // Every case comes from the main window, so each error here comes from the arguments or the
  // command name.
  for (const auto& c : cases) {
    auto r = f.commands.invoke(kMainWindow, c.command, c.args);
    ASSERT_FALSE(r) << c.command;
    EXPECT_EQ(r.error(), c.error) << c.command;
  }
  // A data URL of a real PDF prints, with the default printer when the name is null.
  auto ok = f.commands.invoke(kMainWindow, "print_pdf_base64",
                              {{"pdfBase64", "data:application/pdf;base64,JVBERi0xLjQK"}, {"printerName", nullptr}});
  EXPECT_TRUE(ok);
  // Only this call reaches the printer; the three failing print cases all stopped before
  // printFile.
  EXPECT_EQ(f.printers.printed, 1);
}

}  // namespace qm::host
