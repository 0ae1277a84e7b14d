/*
 * Checks readableMessage and htmlVisibleText against concrete bodies and their expected lines.
 * Each case's body is parsed leniently. A body that is not JSON becomes null while its raw text is
 * still passed along, which is how the service client hands over failed answers.
 */
#include "client/core/service/error_message.hpp"

#include <gtest/gtest.h>

namespace qm::service {

using nlohmann::json;

TEST(ErrorMessage, OneReadableMessageOutOfAnyAnswer) {
  struct Case {
    const char* body;
    const char* transport;
    const char* expected;
  } cases[] = {
      {R"({"code":422,"message":"  El RUC no es válido "})", "", "El RUC no es válido"},
      {R"({"code":500,"error":"Falla interna"})", "", "Falla interna"},
      {R"({"message":"","error":"No se usa"})", "", "Error desconocido en el servidor"},  // present but empty
      {R"({"message":{"message":"Anidado"}})", "", "Anidado"},
      {R"({"message":{"error":"Anidado error"}})", "", "Anidado error"},
      {R"({"message":["Falta el nombre",{"message":"Stock insuficiente"}]})", "",
       "Falta el nombre, Stock insuficiente"},
      {R"({"message":[{"campo":"x"},3]})", "", R"({"campo":"x"}, 3)"},
      {R"({"message":{"campo":"precio"}})", "", R"({"campo":"precio"})"},
      {R"({"code":500})", "", "Error desconocido en el servidor"},
      {R"({"code":500})", "Se perdió la conexión con el servicio", "Se perdió la conexión con el servicio"},
      {"", "No se pudo conectar con el servicio", "No se pudo conectar con el servicio"},
      {"", "", "Error desconocido en el servidor"},
      {"<html><head><title>502</title><style>p{}</style></head><body><h1>Bad&nbsp;Gateway</h1>\n<p>nginx</p>"
       "<script>var x=1;</script></body></html>",
       "", "Bad Gateway nginx"},
      {"Service Unavailable", "", "Service Unavailable"},
      {R"("  El servicio está en <b>mantenimiento</b> ")", "", "El servicio está en mantenimiento"},
      // A body that is JSON but no envelope is data, never shown as it came.
      {R"([{"campo":"nombre","error":"requerido"}])", "", "Error desconocido en el servidor"},
      {"503", "", "Error desconocido en el servidor"},
      {"null", "", "Error desconocido en el servidor"},
  };
  for (const auto& c : cases) {
    auto parsed = json::parse(c.body, nullptr, false);
    // An unparsable body becomes null, so only the raw text can lead to a message; e.g. "Service
    // Unavailable" is read as a page.
    if (parsed.is_discarded()) parsed = nullptr;
    EXPECT_EQ(readableMessage(parsed, c.body, c.transport), c.expected) << c.body;
  }
}

TEST(ErrorMessage, HtmlPageIsCutTo300Characters) {
  std::string html = "<html><body><h1>Error</h1>";
  // Every paragraph holds extra spaces and accented letters, so the test covers collapsing and
  // counting characters rather than bytes; 200 lines run far beyond 300 characters.
  for (int i = 0; i < 200; ++i) html += "<p>línea   número " + std::to_string(i) + "</p>\n";
  html += "</body></html>";
  ASSERT_GT(html.size(), 2000u);
  auto text = htmlVisibleText(html);
  size_t chars = 0;
  // Counts lead bytes only, the same rule cutChars uses, so each "í" and "ú" counts once.
  for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
  EXPECT_EQ(chars, 300u);
  EXPECT_TRUE(text.starts_with("Error línea número 0 línea número 1"));
  // No double space may survive, even where a tag meets the text's own spacing.
  EXPECT_EQ(text.find("  "), std::string::npos);
}

}  // namespace qm::service
