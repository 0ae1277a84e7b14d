#include "sandbox/cash/cash_operations.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "client/shared/dates.hpp"
#include "client/shared/money.hpp"
#include "sandbox/cash/cash_session.hpp"
#include "sandbox/core/test_support.hpp"
#include "sandbox/operations.hpp"
#include "sandbox/seed.hpp"

namespace qm::sandbox {

namespace {

using testing::json;
using Json = nlohmann::json;

// Seeded: cajero (user 3) is employee 103, admin (2) employee 102, dueno (1) employee 101; the
// fixture adds a second cashier of the main branch and a second company.
constexpr std::int64_t kCashier = 103;
constexpr std::int64_t kSecondCashierUser = 6;
constexpr std::int64_t kSecondCashier = 104;
constexpr std::int64_t kOtherCompany = 2;
constexpr std::int64_t kOtherBranch = 3;
constexpr std::int64_t kOtherOwner = 4;
constexpr std::int64_t kPettyCash = 1;  // "Caja Chica Principal", 555.00

Decimal dec(const std::string& text) {
  return Decimal::parse(text).value();
}

struct CashTest : ::testing::Test {
  testing::TestSandbox sandbox{sandboxParts([](Registry& r) { registerCashOperations(r); })};
  std::string owner, admin, cashier, cashier2, other;

  void SetUp() override {
    sandbox.exec(R"sql(
      INSERT INTO users(id, username, email, password_hash, name)
      VALUES (6, 'cajero2', 'cajero2@donlucho.test', 'x', 'Rosa Tello Vargas'),
             (4, 'sur', 'sur@rapidodelsur.test', 'x', 'Dueño del Sur');
      INSERT INTO employees(id, user_id, idempresa, name) VALUES (104, 6, 1, 'Rosa Tello Vargas');
      INSERT INTO company_users(user_id, idempresa, roleid) VALUES (6, 1, 3);
      INSERT INTO user_locations(user_id, loc_id) VALUES (6, 1);
      INSERT INTO companies(id, ruc, razon_social) VALUES (2, '20999002022', 'Transportes Rápido del Sur S.R.L.');
      INSERT INTO locations(id, idempresa, name, codlocal) VALUES (3, 2, 'Sede Arequipa', '0000');
      INSERT INTO employees(id, user_id, idempresa, name) VALUES (201, 4, 2, 'Dueño del Sur');
      INSERT INTO company_users(user_id, idempresa, roleid, is_owner) VALUES (4, 2, 7, 1);
    )sql");
    owner = sandbox.signIn(demo::kOwnerUserId, demo::kCompanyId, demo::kMainBranchId);
    admin = sandbox.signIn(demo::kAdminUserId, demo::kCompanyId, demo::kMainBranchId);
    cashier = sandbox.signIn(demo::kCashierUserId, demo::kCompanyId, demo::kMainBranchId);
    cashier2 = sandbox.signIn(kSecondCashierUser, demo::kCompanyId, demo::kMainBranchId);
    other = sandbox.signIn(kOtherOwner, kOtherCompany, kOtherBranch);
  }

  // Opens a session through the service and answers its id.
  std::int64_t open(const std::string& token, const httplib::Params& amounts = {}) {
    auto res = sandbox.post("/open_caja", token, amounts);
    EXPECT_EQ(res->status, 200) << res->body;
    return json(res)["id"].get<std::int64_t>();
  }

  void record(std::int64_t session, cash::Flow flow, cash::PaymentForm form, const std::string& amount) {
    sandbox.server->storage().transaction([&](SQLite::Database& db) {
      ASSERT_TRUE(cash::recordInSession(db, session, flow, form, dec(amount)).has_value());
    });
  }

  Json session(std::int64_t id) { return sandbox.one("SELECT * FROM cash_sessions WHERE id = " + std::to_string(id)); }

  static httplib::Params misc(const std::string& key, const std::string& amount, const std::string& date = "") {
    return {{"type", "Expense"},    {"amount", amount},        {"acid", std::to_string(kPettyCash)},
            {"method", "Efectivo"}, {"note", "Recibo de luz"}, {"cat", "Servicios"},
            {"date", date},         {"idempotency_key", key},  {"loc", "1"}};
  }
};

// --- Opening and closing -------------------------------------------------------------------------

struct Movement {
  cash::Flow flow;
  cash::PaymentForm form;
  const char* amount;
};

struct ClosingCase {
  const char* name;
  httplib::Params opening;
  std::vector<Movement> movements;
  httplib::Params counted;
  // Theoretical per form: cash, card, yape, plin, bank, cheque, total.
  std::array<const char*, 7> theoretical;
  const char* countedTotal;
  const char* difference;
};

TEST_F(CashTest, ClosingComparesTheCountWithTheTheoreticalTotalPerForm) {
  using cash::Flow;
  using cash::PaymentForm;
  const std::vector<ClosingCase> cases{
      {"perfect count, change handed back out of the cash",
       {{"cash", "100.00"}},
       {{Flow::Income, PaymentForm::Cash, "50.10"},
        {Flow::Change, PaymentForm::Cash, "0.10"},
        {Flow::Income, PaymentForm::Card, "20.00"},
        {Flow::Income, PaymentForm::Yape, "15.50"}},
       {{"real_cash", "150.00"}, {"real_card", "20.00"}, {"real_yape", "15.50"}},
       {"150.00", "20.00", "15.50", "0.00", "0.00", "0.00", "185.50"},
       "185.50",
       "0.00"},
      {"0.10 + 0.20 counted as 0.30 is exact",
       {},
       {{Flow::Income, PaymentForm::Cash, "0.10"}, {Flow::Income, PaymentForm::Cash, "0.20"}},
       {{"real_cash", "0.30"}},
       {"0.30", "0.00", "0.00", "0.00", "0.00", "0.00", "0.30"},
       "0.30",
       "0.00"},
      {"a cent short after an expense",
       {{"cash", "200"}, {"bank", "100.00"}, {"cheque", "50.00"}},
       {{Flow::Expense, PaymentForm::Cash, "30.00"}, {Flow::Income, PaymentForm::Plin, "12.40"}},
       {{"real_cash", "169.90"}, {"real_bank", "100.00"}, {"real_cheque", "50.00"}, {"real_plin", "12.40"}},
       {"170.00", "0.00", "0.00", "12.40", "100.00", "50.00", "332.40"},
       "332.30",
       "-0.10"},
      {"a cent over on cards, empty fields count as zero",
       {{"card", "10.00"}, {"cash", ""}},
       {{Flow::Income, PaymentForm::Card, "5.55"}},
       {{"real_card", "15.56"}, {"real_cash", ""}},
       {"0.00", "15.55", "0.00", "0.00", "0.00", "0.00", "15.55"},
       "15.56",
       "0.01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto id = open(cashier, c.opening);
    for (const auto& m : c.movements) record(id, m.flow, m.form, m.amount);
    auto res = sandbox.post("/close_caja", cashier, c.counted);
    ASSERT_EQ(res->status, 200) << res->body;
    auto body = json(res);
    EXPECT_EQ(body["id"], id);
    const auto& t = body["data"]["teorico"];
    EXPECT_EQ(t["cash"], c.theoretical[0]);
    EXPECT_EQ(t["card"], c.theoretical[1]);
    EXPECT_EQ(t["yape"], c.theoretical[2]);
    EXPECT_EQ(t["plin"], c.theoretical[3]);
    EXPECT_EQ(t["bank"], c.theoretical[4]);
    EXPECT_EQ(t["cheque"], c.theoretical[5]);
    EXPECT_EQ(t["total"], c.theoretical[6]);
    EXPECT_EQ(body["data"]["total_real"], c.countedTotal);
    EXPECT_EQ(body["data"]["diferencia"], c.difference);
    auto stored = session(id);
    EXPECT_EQ(stored["active"], 0);
    EXPECT_TRUE(stored["c_date"].is_string());
    EXPECT_EQ(stored["total_teorico"], c.theoretical[6]);
    EXPECT_EQ(stored["diff"], c.difference);
  }
}

TEST_F(CashTest, OpeningIsRefusedTwiceAndWithBadAmounts) {
  struct Case {
    httplib::Params fields;
    int status;
  };
  const std::vector<Case> bad{
      {{{"cash", "-5.00"}}, 422},
      {{{"card", "10.005"}}, 422},
      {{{"bank", "diez"}}, 422},
      {{{"cash", "10"}, {"userid", std::to_string(kSecondCashier)}}, 403},
  };
  for (const auto& c : bad) EXPECT_EQ(sandbox.post("/open_caja", cashier, c.fields)->status, c.status);
  EXPECT_TRUE(sandbox.rows("SELECT id FROM cash_sessions").empty());

  auto id = open(cashier, {{"cash", "150.50"}, {"card", "0"}});
  EXPECT_EQ(session(id)["inicash"], "150.50");
  auto again = sandbox.post("/open_caja", cashier, {{"cash", "10"}});
  EXPECT_EQ(again->status, 409);
  EXPECT_EQ(json(again)["message"], "Ya tienes una caja abierta");
  EXPECT_EQ(sandbox.rows("SELECT id FROM cash_sessions").size(), 1u);
  // Another cashier of the branch opens their own.
  EXPECT_NE(open(cashier2), id);
}

TEST_F(CashTest, OnlyTheOwnerClosesASession) {
  auto id = open(cashier, {{"cash", "50"}});
  auto res = sandbox.post("/close_caja", cashier2, {{"userid", std::to_string(kCashier)}, {"real_cash", "50"}});
  EXPECT_EQ(res->status, 403);
  EXPECT_EQ(json(res)["message"], "No puedes cerrar la caja de otro usuario");
  EXPECT_EQ(sandbox.post("/close_caja", cashier2, {{"real_cash", "50"}})->status, 404);
  EXPECT_EQ(sandbox.post("/close_caja", admin, {{"real_cash", "50"}})->status, 404);
  EXPECT_EQ(session(id)["active"], 1);
  EXPECT_EQ(sandbox.post("/close_caja", cashier, {{"userid", std::to_string(kCashier)}, {"real_cash", "50"}})->status,
            200);
  EXPECT_EQ(sandbox.post("/close_caja", cashier, {{"real_cash", "50"}})->status, 404);
}

TEST_F(CashTest, TheCoinCountIsKeptAndMustMatchTheCountedCash) {
  open(cashier, {{"cash", "235.80"}});
  const std::string count = R"({"bills":{"200":1,"20":1,"10":1},"coins":{"5":1,"0.50":1,"0.20":"1","0.10":1}})";
  auto wrong = sandbox.post("/close_caja", cashier, {{"real_cash", "235.70"}, {"arqueo_detalle", count}});
  EXPECT_EQ(wrong->status, 422);
  for (const char* bad : {R"({"bills":{"300":1}})", R"({"coins":{"0.50":-1}})", R"({"bills":{"0.50":1}})", "[1]"})
    EXPECT_EQ(sandbox.post("/close_caja", cashier, {{"real_cash", "0"}, {"arqueo_detalle", bad}})->status, 422) << bad;
  auto res = sandbox.post("/close_caja", cashier,
                          {{"real_cash", "235.80"}, {"arqueo_detalle", count}, {"note", "Sin novedad"}});
  ASSERT_EQ(res->status, 200) << res->body;
  auto stored = session(json(res)["id"].get<std::int64_t>());
  EXPECT_EQ(Json::parse(stored["arqueo_detalle"].get<std::string>())["bills"]["200"], 1);
  EXPECT_EQ(stored["note_caja"], "Sin novedad");
  EXPECT_EQ(stored["diff"], "0.00");
}

// --- The badge and the setup check -----------------------------------------------------------

TEST_F(CashTest, CheckCajaAnswersTheOpenSessionOrNull) {
  auto closed = json(sandbox.get("/check_caja", cashier, {{"userid", std::to_string(kCashier)}}));
  EXPECT_TRUE(closed["estado_caja"].is_null());
  EXPECT_EQ(closed["location_info"]["cash_mode"], 0);
  EXPECT_EQ(closed["location_info"]["is_cash_master"], true);

  auto id = open(cashier, {{"cash", "80.00"}});
  record(id, cash::Flow::Income, cash::PaymentForm::Cash, "20.00");
  auto opened = json(sandbox.get("/check_caja", cashier, {{"userid", std::to_string(kCashier)}}));
  ASSERT_TRUE(opened["estado_caja"].is_object());
  EXPECT_EQ(opened["estado_caja"]["id"], id);
  EXPECT_EQ(opened["estado_caja"]["uid"], kCashier);
  EXPECT_EQ(opened["estado_caja"]["active"], 1);
  EXPECT_EQ(opened["estado_caja"]["inicash"], "80.00");
  EXPECT_EQ(opened["estado_caja"]["cash"], "20.00");
  EXPECT_EQ(opened["estado_caja"]["total_teorico"], "100.00");
  // Someone else's session is not theirs to look at, unless they administer the branch.
  EXPECT_TRUE(json(sandbox.get("/check_caja", cashier2, {}))["estado_caja"].is_null());
  EXPECT_EQ(sandbox.get("/check_caja", cashier2, {{"userid", std::to_string(kCashier)}})->status, 403);
  EXPECT_EQ(json(sandbox.get("/check_caja", admin, {{"userid", std::to_string(kCashier)}}))["estado_caja"]["id"], id);
  EXPECT_EQ(sandbox.get("/check_caja", admin, {{"userid", "201"}})->status, 404);
}

TEST_F(CashTest, CheckSetupNamesWhatIsMissing) {
  struct Case {
    const char* name;
    const std::string* token;
    bool complete, series, certificate, warehouse, categories;
  };
  auto check = [&](const Case& c) {
    SCOPED_TRACE(c.name);
    auto setup = json(sandbox.get("/check_setup", *c.token, {}))["setup"];
    EXPECT_EQ(setup["complete"], c.complete);
    EXPECT_EQ(setup["series"], c.series);
    EXPECT_EQ(setup["certificate"], c.certificate);
    EXPECT_EQ(setup["warehouse"], c.warehouse);
    EXPECT_EQ(setup["categories"], c.categories);
  };
  sandbox.exec("DELETE FROM location_credentials");  // the demo's stand-in certificate
  check({"demo branch without its certificate", &cashier, false, true, false, true, true});
  check({"a company with nothing set up", &other, false, false, false, false, false});
  sandbox.exec("INSERT INTO location_credentials(loc_id, certificate) VALUES (1, x'3082')");
  check({"demo branch with a certificate", &cashier, true, true, true, true, true});
  sandbox.exec("UPDATE series SET active = 0 WHERE loc_id = 1 AND idtipocomprobante IN ('B', 'F', 'N')");
  check({"only guide series left active", &cashier, false, false, true, true, true});
}

// --- Miscellaneous movements ---------------------------------------------------------------------

TEST_F(CashTest, AMiscMovementKeyIsAnsweredOnceAndRefusedWithOtherFields) {
  auto id = open(cashier, {{"cash", "100.00"}});
  auto first = sandbox.post("/transactions_misc", cashier, misc("qm_tx_1734000000000_4821", "35.20"));
  ASSERT_EQ(first->status, 200) << first->body;
  auto answer = json(first);
  EXPECT_EQ(answer["data"]["cajaid"], id);

  auto replay = sandbox.post("/transactions_misc", cashier, misc("qm_tx_1734000000000_4821", "35.20"));
  EXPECT_EQ(replay->status, 200);
  EXPECT_EQ(json(replay), answer);
  auto changed = sandbox.post("/transactions_misc", cashier, misc("qm_tx_1734000000000_4821", "35.30"));
  EXPECT_EQ(changed->status, 422);
  EXPECT_EQ(json(changed)["result"], "La clave de idempotencia ya se usó con otros datos");

  EXPECT_EQ(sandbox.rows("SELECT id FROM transactions WHERE payer = 'Gasto Vario'").size(), 1u);
  EXPECT_EQ(session(id)["cash"], "-35.20");
  EXPECT_EQ(sandbox.one("SELECT lastbal FROM accounts WHERE id = 1")["lastbal"], "519.80");
  // Keys belong to one company: the same text elsewhere is a new movement.
  sandbox.exec("INSERT INTO accounts(id, idempresa, holder) VALUES (40, 2, 'Caja Sur')");
  open(other);
  auto elsewhere = misc("qm_tx_1734000000000_4821", "35.20");
  for (auto& [k, v] : elsewhere) {
    if (k == "acid") v = "40";
    if (k == "loc") v = std::to_string(kOtherBranch);
  }
  EXPECT_EQ(sandbox.post("/transactions_misc", other, elsewhere)->status, 200);
}

TEST_F(CashTest, AMiscMovementNeedsAnOpenSessionAndBackDatedOnesJoinNone) {
  auto needs = sandbox.post("/transactions_misc", cashier, misc("qm_tx_1", "10.00"));
  EXPECT_EQ(needs->status, 422);
  EXPECT_EQ(json(needs)["result"], "Debe tener una caja abierta para registrar movimientos");
  // A refused request leaves its key free for the retry.
  auto id = open(cashier);
  EXPECT_EQ(sandbox.post("/transactions_misc", cashier, misc("qm_tx_1", "10.00"))->status, 200);

  auto back = sandbox.post("/transactions_misc", cashier, misc("qm_tx_2", "7.00", "2020-01-15"));
  ASSERT_EQ(back->status, 200) << back->body;
  EXPECT_EQ(json(back)["data"]["cajaid"], 0);
  EXPECT_TRUE(sandbox.one("SELECT cajaid FROM transactions WHERE date = '2020-01-15'")["cajaid"].is_null());
  EXPECT_EQ(session(id)["cash"], "-10.00");

  for (const auto& [key, field, value] :
       std::vector<std::tuple<std::string, std::string, std::string>>{{"qm_tx_3", "date", "2999-01-01"},
                                                                      {"qm_tx_4", "amount", "0"},
                                                                      {"qm_tx_5", "acid", "999"},
                                                                      {"qm_tx_6", "method", "Bitcoin"},
                                                                      {"", "type", "Expense"}}) {
    auto fields = misc(key, "5.00");
    fields.erase(field);
    fields.emplace(field, value);
    EXPECT_GE(sandbox.post("/transactions_misc", cashier, fields)->status, 400) << field;
  }
  EXPECT_EQ(sandbox.rows("SELECT id FROM transactions WHERE payer <> ''").size(), 2u);
}

TEST_F(CashTest, CorrectingAMiscMovementMovesItBetweenForms) {
  auto id = open(cashier, {{"cash", "100.00"}});
  auto made = json(sandbox.post("/transactions_misc", cashier, misc("qm_tx_9", "20.00")));
  auto movement = made["data"]["id"].get<std::int64_t>();
  auto res = sandbox.put("/cash_movements", cashier,
                         {{"id", std::to_string(movement)},
                          {"method", "Yape"},
                          {"payment_method", "Yape"},
                          {"amount", "25.00"},
                          {"date", formatDate(todayInLima())},
                          {"update_cash_totals", "1"}});
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(json(res)["data"]["debit"], "25.00");
  auto s = session(id);
  EXPECT_EQ(s["cash"], "0.00");
  EXPECT_EQ(s["yape"], "-25.00");
  EXPECT_EQ(sandbox.one("SELECT lastbal FROM accounts WHERE id = 1")["lastbal"], "530.00");

  EXPECT_EQ(sandbox.put("/cash_movements", cashier, {{"id", std::to_string(movement)}, {"amount", "0"}})->status, 422);
  sandbox.exec(
      "INSERT INTO transactions(id, idempresa, loc_id, type, credit, method, date, eid) "
      "VALUES (900, 1, 1, 'Income', '10.00', 'Efectivo', '2025-01-01', 103)");
  EXPECT_EQ(sandbox.put("/cash_movements", cashier, {{"id", "900"}, {"amount", "5.00"}})->status, 409);
  EXPECT_EQ(sandbox.put("/cash_movements", other, {{"id", std::to_string(movement)}, {"amount", "5.00"}})->status, 404);
}

// --- Shared cash -----------------------------------------------------------------------------

TEST_F(CashTest, InSharedModeASatellitesMoneyLandsInTheManagersSession) {
  sandbox.exec("UPDATE locations SET cash_mode = 1, cash_master = 103 WHERE id = 1");
  auto satellite = json(sandbox.get("/check_caja", cashier2, {{"userid", std::to_string(kSecondCashier)}}));
  EXPECT_TRUE(satellite["estado_caja"].is_null());
  EXPECT_EQ(satellite["location_info"]["cash_mode"], 1);
  EXPECT_EQ(satellite["location_info"]["is_cash_master"], false);
  EXPECT_EQ(satellite["location_info"]["cash_master_name"], "Jorge Ccori Apaza");
  EXPECT_EQ(sandbox.post("/open_caja", cashier2, {{"cash", "10"}})->status, 403);

  auto master = open(cashier, {{"cash", "100.00"}});
  EXPECT_EQ(json(sandbox.get("/check_caja", cashier2, {}))["estado_caja"]["id"], master);
  EXPECT_EQ(json(sandbox.get("/check_caja", cashier, {}))["location_info"]["is_cash_master"], true);

  auto res = sandbox.post("/transactions_misc", cashier2, misc("qm_tx_sat", "12.00"));
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(json(res)["data"]["cajaid"], master);
  auto row = sandbox.one("SELECT cajaid, eid FROM transactions WHERE payer = 'Gasto Vario'");
  EXPECT_EQ(row["cajaid"], master);
  EXPECT_EQ(row["eid"], kSecondCashier);
  EXPECT_EQ(session(master)["cash"], "-12.00");
  auto found = sandbox.server->storage().read([](SQLite::Database& db) {
    return cash::openSessionFor(db, demo::kCompanyId, demo::kMainBranchId, kSecondCashier);
  });
  EXPECT_EQ(found, master);
  // The satellite sees the session's movements but does not close it.
  EXPECT_EQ(json(sandbox.get("/cash_movements", cashier2, {{"cajaid", std::to_string(master)}}))["total"], 1);
  EXPECT_EQ(sandbox.post("/close_caja", cashier2, {{"real_cash", "88.00"}})->status, 403);
  EXPECT_EQ(sandbox.post("/close_caja", cashier, {{"real_cash", "88.00"}})->status, 200);
}

// --- The ledger API ------------------------------------------------------------------------------

TEST_F(CashTest, ARecordedTransactionLandsInItsEmployeesSessionWhenDatedToday) {
  auto id = open(cashier);
  auto today = formatDate(todayInLima());
  sandbox.exec(
      "INSERT INTO transactions(id, idempresa, loc_id, type, credit, debit, method, date, eid) VALUES"
      " (501, 1, 1, 'Income', '12.00', '0.00', 'Pase de Tarjeta (POS)', '" +
      today +
      "', 103),"
      " (502, 1, 1, 'Expense', '0.00', '3.00', 'Transferencia Bancaria', '" +
      today +
      "', 103),"
      " (503, 1, 1, 'Income', '9.00', '0.00', 'Efectivo', '2020-02-02', 103),"
      " (504, 1, 1, 'Income', '9.00', '0.00', 'Tarjeta de Regalo (GiftCard)', '" +
      today +
      "', 103),"
      " (505, 1, 1, 'Income', '9.00', '0.00', 'Efectivo', '" +
      today + "', 104)");
  std::vector<std::optional<std::int64_t>> joined;
  sandbox.server->storage().transaction([&](SQLite::Database& db) {
    for (std::int64_t tx = 501; tx <= 505; ++tx) joined.push_back(cash::recordTransaction(db, tx));
  });
  EXPECT_EQ(joined, (std::vector<std::optional<std::int64_t>>{id, id, std::nullopt, std::nullopt, std::nullopt}));
  auto s = session(id);
  EXPECT_EQ(s["card"], "12.00");
  EXPECT_EQ(s["bank"], "-3.00");
  EXPECT_EQ(s["cash"], "0.00");
  EXPECT_EQ(sandbox.one("SELECT cash_form FROM transactions WHERE id = 501")["cash_form"], "card");
}

// --- History and the date audit ----------------------------------------------------------------

TEST_F(CashTest, HistoryFiltersPagesAndScopesSessions) {
  auto first = open(cashier, {{"cash", "50.00"}});
  record(first, cash::Flow::Income, cash::PaymentForm::Card, "30.00");
  ASSERT_EQ(sandbox.post("/close_caja", cashier, {{"real_cash", "50.00"}, {"real_card", "29.00"}})->status, 200);
  auto second = open(cashier, {{"cash", "20.00"}});
  auto theirs = open(cashier2);

  auto all = json(sandbox.get("/cajas_history", admin, {{"limit", "200"}, {"offset", "0"}}));
  EXPECT_EQ(all["total"], 3);
  auto own = json(sandbox.get("/cajas_history", cashier, {}));
  ASSERT_EQ(own["total"], 2);
  EXPECT_EQ(own["data"][0]["id"], second);
  auto closed = json(sandbox.get("/cajas_history", cashier, {{"status", "closed"}}))["data"];
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0]["total_inicial"], "50.00");
  EXPECT_EQ(closed[0]["total_ingresos"], "30.00");
  EXPECT_EQ(closed[0]["total_teorico"], "80.00");
  EXPECT_EQ(closed[0]["total_real"], "79.00");
  EXPECT_EQ(closed[0]["diff"], "-1.00");
  EXPECT_EQ(closed[0]["employee_name"], "Jorge Ccori Apaza");
  auto running = json(sandbox.get("/cajas_history", admin, {{"status", "open"}}))["data"];
  EXPECT_EQ(running.size(), 2u);
  EXPECT_TRUE(running[0]["total_real"].is_null());

  auto page = json(sandbox.get("/cajas_history", admin, {{"limit", "1"}, {"offset", "1"}}));
  EXPECT_EQ(page["data"].size(), 1u);
  EXPECT_EQ(page["total"], 3);
  EXPECT_EQ(json(sandbox.get("/cajas_history", admin, {{"search", "Rosa"}}))["data"][0]["id"], theirs);
  EXPECT_EQ(json(sandbox.get("/cajas_history", admin, {{"search", "#" + std::to_string(first)}}))["total"], 1);
  EXPECT_EQ(json(sandbox.get("/cajas_history", admin, {{"from", "2000-01-01"}, {"to", "2000-12-31"}}))["total"], 0);
  EXPECT_EQ(sandbox.get("/cajas_history", admin, {{"from", "ayer"}})->status, 422);
  EXPECT_EQ(json(sandbox.get("/cajas_history", other, {}))["total"], 0);
  // A session of someone else is not listed for a cashier, nor its movements.
  EXPECT_EQ(sandbox.get("/cash_movements", cashier, {{"cajaid", std::to_string(theirs)}})->status, 404);
  EXPECT_EQ(sandbox.get("/cash_movements", other, {{"cajaid", std::to_string(theirs)}})->status, 404);
}

TEST_F(CashTest, TheMovementDateAuditJudgesEachMovementAgainstTheSessionPeriod) {
  sandbox.exec(
      "INSERT INTO cash_sessions(id, idempresa, loc_id, uid, o_date, c_date, active)"
      " VALUES (70, 1, 1, 103, '2025-03-10 09:00:00', '2025-03-10 18:00:00', 0)");
  struct Case {
    const char* date;
    const char* createdUtc;  // Lima is UTC-5
    bool verified;
  };
  const std::vector<Case> cases{
      {"2025-03-10", "2025-03-10T14:00:00Z", true},   // at the opening
      {"2025-03-10", "2025-03-10T13:55:00Z", true},   // 5 minutes before
      {"2025-03-10", "2025-03-10T13:49:00Z", false},  // 11 minutes before
      {"2025-03-10", "2025-03-10T23:09:00Z", true},   // 9 minutes after the closing
      {"2025-03-09", "2025-03-10T15:00:00Z", false},  // accounting date before the opening day
      {"2025-03-11", "2025-03-10T15:00:00Z", false},  // after the closing day
  };
  for (size_t i = 0; i < cases.size(); ++i)
    sandbox.exec(
        fmt::format("INSERT INTO transactions(id, idempresa, loc_id, type, credit, method, date, eid, cajaid,"
                    " created_at) VALUES ({}, 1, 1, 'Income', '1.00', 'Efectivo', '{}', 103, 70, '{}')",
                    800 + i, cases[i].date, cases[i].createdUtc));
  auto res = sandbox.get("/cash_movements", cashier,
                         {{"cajaid", "70"}, {"limit", "500"}, {"include_accounts_receivable", "1"}});
  ASSERT_EQ(res->status, 200) << res->body;
  auto body = json(res);
  EXPECT_EQ(body["total"], cases.size());
  for (const auto& movement : body["data"]) {
    auto i = static_cast<size_t>(movement["id"].get<std::int64_t>() - 800);
    SCOPED_TRACE(cases[i].createdUtc);
    EXPECT_EQ(movement["date_verified"], cases[i].verified);
    EXPECT_EQ(movement["date_audit_note"].get<std::string>().empty(), cases[i].verified);
  }
  EXPECT_EQ(
      json(sandbox.get("/cash_movements", cashier, {{"cajaid", "70"}, {"limit", "2"}, {"offset", "2"}}))["data"].size(),
      2u);
}

// --- The closing report --------------------------------------------------------------------------

TEST_F(CashTest, TheArqueoPdfNeedsTheTokenAndIsAPdf) {
  EXPECT_EQ(sandbox.get("/cash_arqueo_pdf", cashier, {})->status, 404);  // nothing open
  auto id = open(cashier, {{"cash", "100.00"}});
  auto live = sandbox.get("/cash_arqueo_pdf", cashier, {{"userid", std::to_string(kCashier)}});
  ASSERT_EQ(live->status, 200);
  EXPECT_EQ(live->get_header_value("Content-Type"), "application/pdf");
  EXPECT_TRUE(live->body.starts_with("%PDF-"));

  const std::string count = R"({"bills":{"100":1}})";
  ASSERT_EQ(sandbox.post("/close_caja", cashier, {{"real_cash", "100.00"}, {"arqueo_detalle", count}})->status, 200);
  const httplib::Params address{{"userid", std::to_string(kCashier)}, {"id", std::to_string(id)}};
  auto closed = sandbox.get("/cash_arqueo_pdf", cashier, address);
  ASSERT_EQ(closed->status, 200);
  EXPECT_TRUE(closed->body.starts_with("%PDF-"));
  EXPECT_NE(closed->body.find("%%EOF"), std::string::npos);
  EXPECT_EQ(sandbox.get("/cash_arqueo_pdf", "", address)->status, 401);
  EXPECT_EQ(sandbox.get("/cash_arqueo_pdf", other, address)->status, 404);
  EXPECT_EQ(sandbox.get("/cash_arqueo_pdf", cashier2, address)->status, 404);
  EXPECT_EQ(sandbox.get("/cash_arqueo_pdf", admin, address)->status, 200);
}

}  // namespace

}  // namespace qm::sandbox
