#include "host/plugins/shell_plugin.hpp"

#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qm::host {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct UrlCase {
  std::string url;
  bool allowed;
};

const UrlCase kUrls[] = {
    {"https://wa.me/51987654321?text=Hola%20mundo", true},
    {"http://example.pe/ticket.pdf", true},
    {"https://ab", true},
    {"mailto:ventas@quillmar.pe", true},
    {"mailto:ab", true},
    {"tel:987654321", true},
    {"tel:12", true},
    {"https://_x", true},
    {"https://a b", true},  // only the start is checked
    {"https://a\nb", false},
    {"https://a\rb", false},
    {"https://a\xE2\x80\xA8x", false},  // U+2028 right after the first word character
    {"https://", false},
    {"https://a", false},
    {"http://-x", false},
    {"https://.evil", false},
    {"mailto:a", false},
    {"mailto:", false},
    {"tel:+51987654321", false},  // "+" is not a word character
    {"javascript:alert(1)", false},
    {"file:///etc/passwd", false},
    {"data:text/html,<script>alert(1)</script>", false},
    {"ftp://example.pe", false},
    {"HTTPS://EXAMPLE.PE", false},  // the pattern is case-sensitive
    {" https://example.pe", false},
    {"https:/example.pe", false},
    {"", false},
};

TEST(ShellOpen, AllowsOnlyThePattern) {
  for (const auto& c : kUrls) EXPECT_EQ(isOpenAllowed(c.url), c.allowed) << c.url;
}

// The same pattern through std::regex, on strings made of the pieces that
// matter, to catch a hand-written check drifting from it.
TEST(ShellOpen, AgreesWithTheRegexOnGeneratedAddresses) {
  const std::regex pattern(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)", std::regex::ECMAScript);
  const std::string prefixes[] = {"", "mailto:", "tel:", "http://", "https://", "http:/", "Tel:"};
  const std::string parts[] = {"", "a", "_", "9", "-", "+", ".", " ", "\n", "\r", "/", "é"};
  int checked = 0;
  for (const auto& p : prefixes) {
    for (const auto& a : parts) {
      for (const auto& b : parts) {
        for (const auto& c : parts) {
          const auto url = p + a + b + c;
          EXPECT_EQ(isOpenAllowed(url), std::regex_search(url, pattern)) << url;
          ++checked;
        }
      }
    }
  }
  EXPECT_GT(checked, 1000);
}

class RecordingRunner final : public ProcessRunner {
 public:
  std::expected<ProcessResult, std::string> run(const std::string& program, const std::vector<std::string>& args,
                                                const EnvVars& extraEnv) override {
    programs.push_back(program);
    argLists.push_back(args);
    envs.push_back(extraEnv);
    return outcome;
  }

  std::expected<ProcessResult, std::string> outcome = ProcessResult{0, "", ""};
  std::vector<std::string> programs;
  std::vector<std::vector<std::string>> argLists;
  std::vector<EnvVars> envs;
};

TEST(ShellOpen, PassesTheAddressAsOneArgumentToXdgOpen) {
  RecordingRunner runner;
  const std::string url = "https://wa.me/51987654321?text=Total S/ 10.00; $(rm -rf ~) & `id`";
  ASSERT_TRUE(openExternal(url, runner).has_value());
  EXPECT_THAT(runner.programs, ElementsAre("xdg-open"));
  EXPECT_THAT(runner.argLists, ElementsAre(ElementsAre(url)));
  EXPECT_THAT(runner.envs, ElementsAre(IsEmpty()));
}

TEST(ShellOpen, RefusedAddressNeverStartsAProcess) {
  RecordingRunner runner;
  for (const std::string url : {"javascript:alert(1)", "file:///etc/passwd", "tel:+51987654321"}) {
    const auto result = openExternal(url, runner);
    ASSERT_FALSE(result.has_value()) << url;
    EXPECT_EQ(result.error(), "Dirección no permitida: " + url);
  }
  EXPECT_TRUE(runner.programs.empty());
}

TEST(ShellOpen, HandlerFailuresAreExplained) {
  RecordingRunner runner;
  runner.outcome = std::unexpected(std::string("No such file or directory"));
  EXPECT_EQ(openExternal("https://x.pe", runner).error(), "No se pudo abrir la dirección: No such file or directory");
  runner.outcome = ProcessResult{4, "", "xdg-open: no method available for opening 'https://x.pe'\n"};
  EXPECT_EQ(openExternal("https://x.pe", runner).error(),
            "No se pudo abrir la dirección: xdg-open: no method available for opening 'https://x.pe'");
  runner.outcome = ProcessResult{3, "", ""};
  EXPECT_EQ(openExternal("https://x.pe", runner).error(),
            "No se pudo abrir la dirección: xdg-open terminó con el código 3");
}

}  // namespace
}  // namespace qm::host
