// The cash screens through the engine, against the sandbox service.
#include <gtest/gtest.h>

#include <regex>

#include "client/cash/cash_routes.hpp"
#include "client/core/screen_test.hpp"
#include "client/shared/dates.hpp"

namespace qm::cash {

namespace {

using nlohmann::json;
using testing::Fields;

// Fixture that registers only the cash screens. Its helpers read the sandbox's request counts and
// the after-settle events, and open the new-movement form the way the screen does.
struct CashScreens : testing::ScreenTest {
  void registerScreens(Engine& e) override { registerCashScreens(e); }

  // Asks the sandbox control endpoint how many requests reached a service path; a path never
  // reached counts as 0 because the lookup falls back to its default.
  long received(const std::string& path) {
    auto stats = control("GET", "/_stats");
    return stats["data"]["paths"].value(path, 0L);
  }
  // Gives the after-settle event header, or an empty string when it is absent, so callers can
  // always search it for an event name with find.
  static std::string settleEvents(const http::Response& res) {
    return res.header("HX-Trigger-After-Settle").value_or("");
  }

  // Today's date in Lima, formatted like the dates the screens send and compare against, so the
  // tests agree with the server's idea of today.
  static std::string today() { return formatDate(todayInLima()); }

  // Field order matters: tests change entries by index (0 type, 1 date, 4 acid, 5 method), so
  // reordering this list would silently change what those tests send.
  Fields expense(const std::string& key, const std::string& cajaid, const std::string& amount,
                 const std::string& note) {
    return {{"type", "Expense"},    {"date", today()}, {"amount", amount},       {"cat", "Servicios"}, {"acid", "1"},
            {"method", "Efectivo"}, {"note", note},    {"idempotency_key", key}, {"cajaid", cajaid}};
  }
  // Opens the form as the screen does: its key and the open session it carries.
  std::pair<std::string, std::string> newMovementForm() {
    // Fetches the dialog a user would open. Its key and session id are what a real submission
    // carries back.
    auto form = get("/caja/movimientos/nuevo");
    EXPECT_TRUE(has(form, "Nuevo Movimiento de Caja"));
    // The session pattern also matches an empty value, which is what a closed register renders;
    // callers check for "" rather than a missing match.
    return {match(form, R"re(name="idempotency_key" id="misc-key" value="([^"]*)")re"),
            match(form, R"re(name="cajaid" value="([0-9]*)")re")};
  }
};

}  // namespace

// Walks the opening flow: the closed state, the bill counter in both of its places, an opening
// whose cash comes from the counted bills, and a refused second opening.
TEST_F(CashScreens, OpensWithCountedBillsAndShowsTheOpenSession) {
  signIn("cajero");
  auto page = get("/caja", false);
  ASSERT_EQ(page.status, 200);
  EXPECT_TRUE(has(page, "Turno de Caja Actual"));
  EXPECT_TRUE(has(page, "Historial de Cajas"));
  // The page holds only a waiting text where the session panel goes; the test then fetches that
  // panel itself from "/caja/turno".
  EXPECT_TRUE(has(page, "Verificando caja..."));

  auto closed = get("/caja/turno");
  EXPECT_TRUE(has(closed, "Caja Cerrada"));
  EXPECT_TRUE(has(closed, "Registra los montos iniciales para operar"));
  EXPECT_TRUE(has(closed, "Apertura de Caja"));
  EXPECT_TRUE(has(closed, "🪙 Contar billetes/monedas"));

  // The counter replaces the typed cash and keeps it; turning it off brings it back.
  auto on = post("/caja/contador", {{"kind", "apertura"}, {"cash", "150.50"}});
  EXPECT_TRUE(has(on, "✓ Usando Contador"));
  EXPECT_TRUE(has(on, R"(name="cash_escrito" value="150.50")"));
  // Each denomination has its own "cnt_" input, and the counter renders 11 of them.
  EXPECT_EQ(count(on, R"(name="cnt_)"), 11u);
  EXPECT_TRUE(has(on, "50 céntimos"));
  // Worked sum: 1 × 100 + 2 × 20 + 3 × 0.50 = 141.50. The 2.5 fives is not a whole count, so it
  // adds nothing.
  auto sum = post("/caja/contador/suma", {{"kind", "apertura"},
                                          {"cnt_100", "1"},
                                          {"cnt_20", "2"},
                                          {"cnt_0.50", "3"},
                                          {"cnt_5", "2.5"}});  // not a whole count: 0
  EXPECT_TRUE(has(sum, "S/ 141.50"));
  // The computed total is written back as the "cash" field and tagged with the opening total it
  // feeds.
  EXPECT_TRUE(has(sum, R"(name="cash" value="141.50" data-sum-into="#caja-open-total")"));
  // Posting with "contador" set switches the counter off, and the typed 150.50 kept in
  // "cash_escrito" comes back as the cash value.
  auto off = post("/caja/contador", {{"kind", "apertura"}, {"contador", "1"}, {"cash_escrito", "150.50"}});
  EXPECT_TRUE(has(off, R"(name="cash" id="caja-open-cash" value="150.50")"));
  // The header badge's opening dialog uses the same counter, for its own total.
  auto badge = post("/caja/contador", {{"kind", "insignia"}, {"cash", "5"}});
  EXPECT_TRUE(has(badge, R"(id="cash-open-cash-box")"));
  EXPECT_TRUE(has(badge, R"(data-sum-into="#cash-open-total")"));

  // What was typed under the counter does not count: the bills do.
  auto opened = post("/caja/abrir", {{"contador", "1"},
                                     {"cash_escrito", "999"},
                                     {"cnt_100", "1"},
                                     {"cnt_20", "2"},
                                     {"cnt_0.50", "3"},
                                     {"card", "20"},
                                     {"bank", "abc"},
                                     {"cheque", ""}});
  EXPECT_TRUE(noticed(opened, "✓ Caja abierta correctamente")) << notices(opened);
  EXPECT_NE(settleEvents(opened).find("qm:cash-changed"), std::string::npos);
  EXPECT_TRUE(has(opened, "Caja Abierta"));
  // "cajero" is employee 103, the same id the shared-mode test makes manager.
  EXPECT_TRUE(has(opened, "Turno activo · Empleado #103"));
  EXPECT_TRUE(has(opened, "<dt>Efectivo inicial</dt><dd class=\"amount\">S/ 141.50</dd>"));
  EXPECT_TRUE(has(opened, "<dt>Tarjeta inicial</dt><dd class=\"amount\">S/ 20.00</dd>"));
  EXPECT_TRUE(has(opened, "<dt>Banco inicial</dt><dd class=\"amount\">S/ 0.00</dd>"));
  EXPECT_TRUE(has(opened, "Aún no hay transacciones registradas en este turno."));
  // Report total 161.50 = 141.50 cash + 20.00 card + 0.00 bank.
  EXPECT_TRUE(has(opened, R"(id="caja-report-total">S/ 161.50<)"));
  EXPECT_TRUE(has(opened, "Cerrar Turno"));

  // A second opening is refused with the service's words.
  auto again = post("/caja/abrir", {{"cash", "1"}});
  EXPECT_TRUE(noticed(again, "Ya tienes una caja abierta")) << notices(again);
  // "none" tells the page to keep its current content, so the refused form is not replaced.
  EXPECT_EQ(again.header("HX-Reswap"), "none");
}

// Covers a refused movement with no open session, a missing account, a replayed submission, a
// retried service failure, the analysis panel, and a back-dated expense.
TEST_F(CashScreens, AReplayedExpenseLeavesOneMovementAndAFailedSendIsRepeatedWithItsKey) {
  signIn("cajero");
  auto page = get("/caja/movimientos", false);
  ASSERT_EQ(page.status, 200);
  EXPECT_TRUE(has(page, "Ingresos y Gastos Varios"));
  EXPECT_TRUE(has(page, "NUEVO MOVIMIENTO"));
  EXPECT_TRUE(has(page, "CAJA CERRADA"));
  EXPECT_TRUE(has(page, "No hay movimientos registrados"));
  // Without an open session nothing is recorded, whatever the date.
  auto [noKey, noSession] = newMovementForm();
  // No open session, so the form carries an empty session id.
  EXPECT_EQ(noSession, "");
  EXPECT_TRUE(noticed(post("/caja/movimientos/nuevo", expense(noKey, noSession, "10", "x")),
                      "Debe tener una caja abierta para registrar movimientos"));

  post("/caja/abrir", {{"cash", "100"}});
  auto [key, cajaid] = newMovementForm();
  // The key's shape is checked only as a pattern: prefix, 13 digits, underscore, then four digits
  // not starting with 0.
  EXPECT_TRUE(std::regex_match(key, std::regex("qm_tx_[0-9]{13}_[1-9][0-9]{3}"))) << key;
  EXPECT_FALSE(cajaid.empty());
  auto missing = expense(key, cajaid, "25.50", "Recibo de luz");
  // Index 4 is "acid", the account; an empty account is refused before the amount or session is
  // looked at.
  missing[4].second = "";  // no account
  EXPECT_TRUE(noticed(post("/caja/movimientos/nuevo", missing), "Complete los campos obligatorios"));

  auto first = post("/caja/movimientos/nuevo", expense(key, cajaid, "25.50", "Recibo de luz"));
  EXPECT_TRUE(noticed(first, "Movimiento registrado correctamente")) << notices(first);
  EXPECT_NE(settleEvents(first).find("qm:cash-misc-changed"), std::string::npos);
  // The answer was lost: the same form sent again with its key records nothing more.
  auto replay = post("/caja/movimientos/nuevo", expense(key, cajaid, "25.50", "Recibo de luz"));
  // The replay is answered as a success too, so a user who lost the first answer is not told that
  // anything failed.
  EXPECT_TRUE(noticed(replay, "Movimiento registrado correctamente")) << notices(replay);
  auto list = get("/caja/movimientos/lista?desde=" + today() + "&hasta=" + today());
  // Only one row after two identical submissions with the same key.
  EXPECT_EQ(count(list, R"(id="misc-row-)"), 1u);
  EXPECT_TRUE(has(list, "Recibo de luz"));
  EXPECT_TRUE(has(list, "SERVICIOS"));
  // Expenses show with a minus sign and income with a plus sign.
  EXPECT_TRUE(has(list, "- S/ 25.50"));
  EXPECT_TRUE(has(list, R"(id="misc-expense">S/ 25.50<)"));
  EXPECT_FALSE(has(list, "CAJA CERRADA"));

  // A server error on the way: the engine sends once more with the same key, and one
  // movement is recorded.
  control("DELETE", "/_stats");
  // The sandbox fails exactly one request to "/transactions_misc" with a 500.
  control("POST", "/_faults", {{"mode", "500"}, {"count", "1"}, {"path", "/transactions_misc"}});
  auto [retryKey, retrySession] = newMovementForm();
  auto retried = post("/caja/movimientos/nuevo", expense(retryKey, retrySession, "4.50", "Agua de mesa"));
  EXPECT_TRUE(noticed(retried, "Movimiento registrado correctamente")) << notices(retried);
  // Two arrivals, the failed one and the repeat, yet the list below still gains a single row.
  EXPECT_EQ(received("/transactions_misc"), 2);
  list = get("/caja/movimientos/lista?desde=" + today() + "&hasta=" + today());
  EXPECT_EQ(count(list, R"(id="misc-row-)"), 2u);
  // 25.50 + 4.50 = 30.00 in expenses for today.
  EXPECT_TRUE(has(list, R"(id="misc-expense">S/ 30.00<)"));

  // The local diagnosis, and the same figures handed to the assistant.
  auto analysis = post("/caja/movimientos/analisis", {{"desde", today()}, {"hasta", today()}});
  EXPECT_TRUE(has(analysis, "Diagnóstico Inteligente con Brevik AI"));
  // Both expenses are in "Servicios", so that category is 100.0% of spending.
  EXPECT_TRUE(has(analysis, "Categoría dominante de gasto: &quot;Servicios&quot; representa el 100.0%"));
  EXPECT_FALSE(has(analysis, "Sin hallazgos críticos"));
  EXPECT_TRUE(has(analysis, R"(data-ask-ai-now="Hola Brevik AI, realiza un análisis financiero completo)"));
  EXPECT_TRUE(has(analysis, R"(data-ask-ai="Hola Brevik AI)"));

  // A back-dated expense is recorded (an open session is still required) but joins no session.
  auto [lateKey, lateSession] = newMovementForm();
  auto late = expense(lateKey, lateSession, "3", "Boleta de ayer");
  // Index 1 is "date"; yesterday is allowed because only future dates are refused.
  late[1].second = formatDate(addDays(todayInLima(), -1));
  EXPECT_TRUE(noticed(post("/caja/movimientos/nuevo", late), "Movimiento registrado correctamente"));

  // The two of today count in the open session, as cash that left.
  auto open = get("/caja/turno");
  EXPECT_TRUE(has(open, "Gasto Vario"));
  EXPECT_TRUE(has(open, "2 registros"));
  EXPECT_FALSE(has(open, "Boleta de ayer"));
  // 100 opening cash − 25.50 − 4.50 = 70.00. Counting yesterday's 3 would have given 67.00.
  EXPECT_TRUE(has(open, R"(id="caja-report-total">S/ 70.00<)"));
}

// Closes a session holding 100 opening cash and a 10 expense, so the theoretical cash is 90.00. It
// checks the live difference, the result card, the history row and detail, and the detail's
// movement filters.
TEST_F(CashScreens, ClosesWithACountAndTheResultCardShowsTheDifference) {
  signIn("cajero");
  post("/caja/abrir", {{"cash", "100"}});
  auto [key, cajaid] = newMovementForm();
  post("/caja/movimientos/nuevo", expense(key, cajaid, "10", "Recibo de luz"));

  auto dialog = get("/caja/cierre");
  EXPECT_TRUE(has(dialog, "Cerrar Turno y Cuadre de Caja"));
  EXPECT_TRUE(has(dialog, R"(id="caja-close-theoretical">S/ 90.00<)"));
  EXPECT_TRUE(has(dialog, R"(name="t_cash" value="90.00")"));
  EXPECT_TRUE(has(dialog, "🪙 Usar Contador de Billetes"));
  EXPECT_TRUE(has(dialog, "Observaciones sobre el arqueo..."));

  // The theoretical amounts per method go back with every difference request, alongside the real
  // amounts typed or counted.
  Fields theoretical{{"t_cash", "90.00"}, {"t_card", "0.00"}, {"t_yape", "0.00"},
                     {"t_plin", "0.00"},  {"t_bank", "0.00"}, {"t_cheque", "0.00"}};
  auto typed = theoretical;
  // 95 real against 90 theoretical gives +5.00, an overage.
  typed.emplace_back("real_cash", "95");
  auto over = post("/caja/cierre/cuadre", typed);
  EXPECT_TRUE(has(over, "S/ +5.00"));
  EXPECT_TRUE(has(over, "↑ Sobrante en caja"));
  typed.back().second = "90.00";
  EXPECT_TRUE(has(post("/caja/cierre/cuadre", typed), "✅ Cuadre perfecto"));

  // 50 + 20 + 10 + 5 + 2 + 1 + 0.50 counted against 90.00: 1.50 short.
  auto counted = theoretical;
  for (const auto& [k, v] : Fields{{"contador", "1"},
                                   {"real_cash_escrito", "90"},
                                   {"cnt_50", "1"},
                                   {"cnt_20", "1"},
                                   {"cnt_10", "1"},
                                   {"cnt_5", "1"},
                                   {"cnt_2", "1"},
                                   {"cnt_1", "1"},
                                   {"cnt_0.50", "1"},
                                   {"real_yape", ""},
                                   {"note", "Cuadre de prueba"}})
    counted.emplace_back(k, v);
  EXPECT_TRUE(has(post("/caja/cierre/cuadre", counted), "↓ Faltante en caja"));
  // The close posts the same fields as the last difference check, so the saved result matches what
  // was previewed.
  auto result = post("/caja/cerrar", counted);
  ASSERT_EQ(result.status, 200);
  EXPECT_TRUE(has(result, "✓ Caja cerrada correctamente y cuadre guardado")) << notices(result);
  EXPECT_TRUE(has(result, "Cierre de Turno Completado"));
  EXPECT_TRUE(has(result, "El arqueo ha sido registrado exitosamente"));
  EXPECT_TRUE(has(result, R"(id="caja-result-theoretical">S/ 90.00<)"));
  EXPECT_TRUE(has(result, R"(id="caja-result-real">S/ 88.50<)"));
  EXPECT_TRUE(has(result, "📉 Faltante de S/ 1.50"));
  auto settle = settleEvents(result);
  EXPECT_NE(settle.find("qm:close-dialog"), std::string::npos);
  EXPECT_NE(settle.find("qm:cash-changed"), std::string::npos);
  // The closed session's id is read from the PDF link on the result card and used for the history
  // lookups below.
  auto id = match(result, R"re(href="/caja/arqueo\.pdf\?id=([0-9]+)")re");
  ASSERT_FALSE(id.empty());

  EXPECT_TRUE(has(get("/caja/turno"), "Caja Cerrada"));

  // The history lists it closed with its difference, and its detail audits the movement.
  auto tab = get("/caja?tab=historial", false);
  ASSERT_EQ(tab.status, 200);
  EXPECT_TRUE(has(tab, "Registro Histórico de Cajas"));
  EXPECT_TRUE(has(tab, R"(is-active" id="caja-period-7dias")"));  // the tab opens on the last 7 days
  auto history = get("/caja/historial?periodo=todo");
  EXPECT_TRUE(has(history, "#" + id));
  EXPECT_TRUE(has(history, "✓ Cerrada"));
  EXPECT_TRUE(has(history, ">-1.50<"));
  EXPECT_TRUE(has(history, "1 caja"));
  auto detail = get("/caja/historial/detalle?id=" + id);
  EXPECT_TRUE(has(detail, "Detalle de Caja #" + id));
  // The session has one movement, and its date check passes (1/1).
  EXPECT_TRUE(has(detail, "Verificación de Fechas Conforme (1/1)"));
  EXPECT_TRUE(has(detail, "S/ -1.50 (Faltante)"));
  EXPECT_TRUE(has(detail, "Nota de cierre:"));
  EXPECT_TRUE(has(detail, "Cuadre de prueba"));
  EXPECT_TRUE(has(detail, "Recibo de luz"));
  // The only movement is an expense, so filtering the closed session by income finds nothing.
  auto onlyIncome = get("/caja/historial/movimientos?parte=resultados&tipo=ingresos&id=" + id);
  EXPECT_TRUE(has(onlyIncome, "No hay movimientos que coincidan con los filtros."));
  EXPECT_TRUE(has(get("/caja/historial/movimientos?parte=resultados&tipo=egresos&id=" + id),
                  "Egresos filtrados: <strong class=\"amount text-danger\">S/ 10.00"));
}

// Checks the PDF for the open session (no id) and for a closed one (with its id), then a request
// from a browser with no session and one with an id that is not plain digits.
TEST_F(CashScreens, ThePdfRouteAnswersTheReportAndNeedsASession) {
  signIn("cajero");
  post("/caja/abrir", {{"cash", "50"}});
  auto current = get("/caja/arqueo.pdf", false);
  ASSERT_EQ(current.status, 200);
  EXPECT_EQ(current.header("Content-Type"), "application/pdf");
  EXPECT_TRUE(current.body.starts_with("%PDF"));
  EXPECT_EQ(current.header("Content-Disposition"), "inline; filename=\"arqueo-caja-actual.pdf\"");

  // Closing with 50 real cash against 50 opening cash and no movements.
  auto closed = post("/caja/cerrar", {{"real_cash", "50"}});
  auto id = match(closed, R"re(href="/caja/arqueo\.pdf\?id=([0-9]+)")re");
  ASSERT_FALSE(id.empty());
  auto report = get("/caja/arqueo.pdf?id=" + id, false);
  EXPECT_EQ(report.status, 200);
  EXPECT_TRUE(report.body.starts_with("%PDF"));
  EXPECT_EQ(report.header("Content-Disposition"), "inline; filename=\"arqueo-caja-" + id + ".pdf\"");

  // Another browser without a session gets the sign-in page, never the file.
  auto stranger = get("/caja/arqueo.pdf?id=" + id, false, browser("other"));
  EXPECT_NE(stranger.status, 200);
  EXPECT_EQ(stranger.header("Location"), "/login");
  EXPECT_FALSE(stranger.body.starts_with("%PDF"));
  // An id that is not only digits is answered 404.
  EXPECT_EQ(get("/caja/arqueo.pdf?id=1%20OR%201", false).status, 404);
}

// Shared mode at location 1, with employee 103 ("cajero") as the only one allowed to open and
// close.
TEST_F(CashScreens, InSharedModeOnlyTheManagerOpensAndCloses) {
  sandboxDb().exec("UPDATE locations SET cash_mode = 1, cash_master = 103 WHERE id = 1");
  signIn("admin", "1", browser("a"));  // employee 102, not the manager
  auto waiting = get("/caja/turno", true, browser("a"));
  EXPECT_TRUE(has(waiting, "Modo Caja Compartida (Centralizada):"));
  EXPECT_TRUE(has(waiting, "Administrada por Jorge Ccori Apaza."));
  EXPECT_TRUE(has(waiting, "Centralizada"));
  EXPECT_TRUE(has(waiting, "Caja Restringida a Encargado Principal"));
  // Without a session open, a non-manager gets no opening form.
  EXPECT_FALSE(has(waiting, "caja-open-form"));

  signIn("cajero");
  auto manager = post("/caja/abrir", {{"cash", "80"}});
  EXPECT_TRUE(has(manager, "Eres el usuario principal encargado del cuadre y cierre."));
  EXPECT_TRUE(has(manager, R"(id="caja-close")"));

  // After the manager opens, employee 102 works in the same open session but gets no close button.
  auto joined = get("/caja/turno", true, browser("a"));
  EXPECT_TRUE(has(joined, "Caja Abierta"));
  EXPECT_TRUE(has(joined, "🔒 Cierre restringido a Jorge Ccori Apaza"));
  EXPECT_FALSE(has(joined, R"(id="caja-close")"));
  EXPECT_FALSE(has(joined, "caja-open-form"));
}

// Edits the amount and method of a recorded expense and checks that the session total follows the
// new method.
TEST_F(CashScreens, CorrectingAMovementMovesTheSessionTotals) {
  signIn("cajero");
  post("/caja/abrir", {{"cash", "100"}});
  auto [key, cajaid] = newMovementForm();
  post("/caja/movimientos/nuevo", expense(key, cajaid, "10", "Taxi"));
  auto open = get("/caja/turno");
  // The edit values are JSON inside an HTML attribute, so they are unescaped before parsing.
  auto vals = match(open, R"re(hx-get="/caja/turno/editar" hx-vals="([^"]*)")re");
  ASSERT_FALSE(vals.empty());
  auto movement = json::parse(unescape(vals));
  EXPECT_EQ(movement["tipo"], "Gasto");
  EXPECT_EQ(movement["monto"], "10.00");

  auto dialog = get("/caja/turno/editar?id=" + movement["id"].get<std::string>() +
                    "&tipo=Gasto&detalle=Taxi&monto=10.00&metodo=Efectivo&fecha=" + today());
  EXPECT_TRUE(has(dialog, "Editar movimiento de caja"));
  EXPECT_TRUE(has(dialog, "Gasto · Taxi"));
  EXPECT_TRUE(has(dialog, "<option value=\"Efectivo\" selected>"));

  Fields edit{{"id", movement["id"].get<std::string>()}, {"fecha", today()}, {"monto", "0"}, {"metodo", "Yape"}};
  // A zero amount is refused with this message.
  EXPECT_TRUE(noticed(post("/caja/turno/editar", edit), "Ingrese un monto válido"));
  // Index 2 is "monto".
  edit[2].second = "12.00";
  auto saved = post("/caja/turno/editar", edit);
  EXPECT_TRUE(noticed(saved, "Movimiento y total de caja actualizados")) << notices(saved);
  EXPECT_NE(settleEvents(saved).find("qm:cash-session-changed"), std::string::npos);
  // 100 in cash, and the 12 now taken from Yape instead of cash.
  auto after = get("/caja/turno");
  // Before the edit the total was 100 − 10 = 90.00.
  EXPECT_TRUE(has(after, R"(id="caja-report-total">S/ 88.00<)"));
}

// "Tarjeta" and "Banco" find the methods movements are recorded with ("Pase de Tarjeta (POS)",
// "Transferencia Bancaria"), not only a method written exactly so.
TEST_F(CashScreens, TheHistoryMethodFilterFindsCardAndBankMovements) {
  // Records three 25.00 movements, each with a different method, then checks that each history
  // method filter shows only its own movement.
  signIn("cajero");
  post("/caja/abrir", {{"cash", "100"}});
  // Returns the open session's id from the form, which the history filter then uses as the session
  // id.
  auto record = [&](const std::string& type, const std::string& method, const std::string& note) {
    auto [key, cajaid] = newMovementForm();
    auto fields = expense(key, cajaid, "25", note);
    // Index 0 is "type" and index 5 is "method".
    fields[0].second = type;
    fields[5].second = method;
    EXPECT_TRUE(noticed(post("/caja/movimientos/nuevo", fields), "Movimiento registrado correctamente")) << note;
    return cajaid;
  };
  auto id = record("Income", "Pase de Tarjeta (POS)", "Venta con voucher");
  record("Expense", "Transferencia Bancaria", "Pago a proveedor");
  record("Expense", "Efectivo", "Taxi");

  auto results = [&](const std::string& method) {
    return get("/caja/historial/movimientos?parte=resultados&metodo=" + method + "&id=" + id);
  };
  const std::vector<std::pair<std::string, std::string>> cases{
      {"Tarjeta", "Venta con voucher"}, {"Banco", "Pago a proveedor"}, {"Efectivo", "Taxi"}};
  // For each filter, only the note that belongs to it appears; the other two must be absent.
  for (const auto& [method, shown] : cases) {
    auto page = results(method);
    for (const auto& other : cases)
      EXPECT_EQ(has(page, other.second), other.second == shown) << method << ": " << other.second;
  }
  EXPECT_TRUE(has(results("Tarjeta"), "Ingresos filtrados: <strong class=\"amount text-success\">S/ 25.00"));
  // No movement used Yape, so that filter shows the empty message.
  EXPECT_TRUE(has(results("Yape"), "No hay movimientos que coincidan con los filtros."));
}

}  // namespace qm::cash
