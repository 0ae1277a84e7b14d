/*
 * Tests the miscellaneous screen's helpers: the diagnosis lists built from movements, the question
 * for the assistant, the idempotency key's format and the session id a new movement gets.
 * Movements are parsed from JSON text, and the expected figures follow from their credits and
 * debits.
 */
#include "client/cash/cash_misc.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace qm::cash {

TEST(CashMisc, DiagnosisLists) {
  // With no movements there are no observations, but there is still one recommendation and one
  // fixed question.
  auto none = diagnose({});
  EXPECT_TRUE(none.observations.empty());
  ASSERT_EQ(none.recommendations.size(), 1u);
  EXPECT_TRUE(none.recommendations[0].starts_with("No hay movimientos registrados en este rango de fechas."));
  EXPECT_EQ(none.questions,
            std::vector<std::string>{"¿Tuviste gastos operativos o pago de servicios que aún no has registrado?"});

  // Expenses above income: a deficit; one category holds 75 % of them; two have no real note.
  std::vector<Json> deficit{
      Json::parse(R"({"type":"Income","credit":"100","note":"Aporte"})"),
      Json::parse(R"({"type":"Expense","debit":"112.50","cat":"Alquiler","note":"Local de mayo"})"),
      Json::parse(R"({"type":"Expense","debit":"30","cat":"Servicios","note":""})"),
      Json::parse(R"({"type":"Expense","debit":"7.50","note":"Sin nota"})"),
  };
  // Expenses 112.50 + 30 + 7.50 = 150 against an income of 100 give the deficit of 50. "Alquiler"
  // holds 112.50 / 150 = 75 %. The empty note and "Sin nota" are the two notes counted as missing.
  auto d = diagnose(deficit);
  EXPECT_EQ(d.observations,
            (std::vector<std::string>{
                "Alerta de déficit: Tus gastos (S/ 150.00) superan tus ingresos (S/ 100.00) por S/ 50.00.",
                "Categoría dominante de gasto: \"Alquiler\" representa el 75.0% del total gastado (S/ 112.50)."}));
  // The second recommendation comes from the dominant category passing 40 % of the expenses.
  EXPECT_EQ(d.recommendations.size(), 3u);
  EXPECT_EQ(d.recommendations[1],
            "El rubro \"Alquiler\" consume más del 40% de tus salidas. Revisa si hay sobrecostos o tarifarios "
            "negociables.");
  EXPECT_EQ(d.questions.size(), 3u);
  EXPECT_EQ(d.questions[0], "¿A qué corresponden los 2 movimiento(s) registrados sin descripción o detalle?");

  // A surplus; the dominant category below 40 % brings no warning; uncategorised is "Otros".
  std::vector<Json> surplus{
      Json::parse(R"({"type":"Income","credit":"1000","note":"Ventas"})"),
      Json::parse(R"({"type":"Expense","debit":"30","cat":"Servicios","note":"Luz"})"),
      Json::parse(R"({"type":"Expense","debit":"35","note":"Taxi"})"),
      Json::parse(R"({"type":"Expense","debit":"35","cat":"Transporte","note":"Envío"})"),
  };
  // Here 1000 − (30 + 35 + 35) = 900. "Otros" and "Transporte" tie at 35 and the first one seen
  // wins. 35 / 100 = 35 % stays below 40 %, so only the reserve recommendation remains.
  auto s = diagnose(surplus);
  EXPECT_EQ(s.observations,
            (std::vector<std::string>{
                "Buen margen operacional: Estás generando un superávit neto de S/ 900.00 en el periodo.",
                "Categoría dominante de gasto: \"Otros\" representa el 35.0% del total gastado (S/ 35.00)."}));
  EXPECT_EQ(s.recommendations, std::vector<std::string>{
                                   "Considera destinar un 20% del margen libre a un fondo de reserva de caja chica."});
  EXPECT_EQ(s.questions.size(), 2u);

  auto prompt = analysisPrompt("2025-05-01", "2025-05-20", surplus);
  EXPECT_TRUE(
      prompt.starts_with("Hola Brevik AI, realiza un análisis financiero completo de mis movimientos de caja "
                         "en el período 2025-05-01"));
  // Categories are listed in order of first appearance, and a movement without `cat` shows as
  // "Otros".
  EXPECT_NE(prompt.find("Servicios: S/ 30.00, Otros: S/ 35.00, Transporte: S/ 35.00"), std::string::npos);
  // An empty range still yields a prompt, and its category line reads "Ninguno."
  EXPECT_NE(analysisPrompt("a", "b", {}).find("Gastos por categoría: Ninguno."), std::string::npos);
}

TEST(CashMisc, IdempotencyKeyAndTheSessionOfABackDatedMovement) {
  EXPECT_EQ(idempotencyKey(1716200000123, 4821), "qm_tx_1716200000123_4821");
  // The random parts are drawn 50 times so that any draw outside the 13-digit milliseconds or the
  // 1000..9999 suffix would show.
  for (int i = 0; i < 50; ++i) {
    auto key = freshIdempotencyKey();
    EXPECT_TRUE(std::regex_match(key, std::regex("qm_tx_[0-9]{13}_[1-9][0-9]{3}"))) << key;
    EXPECT_TRUE(isIdempotencyKey(key));
  }
  // A three-digit suffix, another prefix or trailing text after the digits each fail the check.
  EXPECT_FALSE(isIdempotencyKey("qm_tx_1716200000123_999"));
  EXPECT_FALSE(isIdempotencyKey("qm_web_1716200000123_1234"));
  EXPECT_FALSE(isIdempotencyKey("qm_tx_1_1234\"><script>"));

  // An empty date and today's date both take the open session. An earlier date gets "0".
  EXPECT_EQ(miscSessionId("", "2025-05-20", "7"), "7");
  EXPECT_EQ(miscSessionId("2025-05-20", "2025-05-20", "7"), "7");
  EXPECT_EQ(miscSessionId("2025-05-19", "2025-05-20", "7"), "0");
}

}  // namespace qm::cash
