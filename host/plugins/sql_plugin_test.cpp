/*
 * Exercises SqlPlugin only through dispatch, passing a command name and JSON arguments. The
 * fixture opens kDb in a new temporary root and each test sends load, execute, select or close,
 * then compares the JSON answer or the exact error text. The tests show that execute answers a
 * two-element array (rows changed, then last insert id) and that select answers an array of
 * objects keyed by column name. Statements accept a single "values" list bound by parameter
 * number.
 */
#include "host/plugins/sql_plugin.hpp"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

namespace qm::host {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The "sqlite:" prefix plus a bare file name is the form load accepts.
// DatabaseNamesCannotLeaveTheDataFolder shows that paths, an empty name and other schemes are
// refused.
constexpr const char* kDb = "sqlite:quillmar.db";

class SqlPluginTest : public ::testing::Test {
 protected:
  // mkdtemp rewrites the XXXXXX in place, so templ must be writable, and afterwards it holds the
  // created directory. value_or turns a failed load into a readable mismatch instead of throwing
  // on value(), and the ASSERT stops the test there.
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "qm-sql-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root_ = templ;
    plugin_ = std::make_unique<SqlPlugin>(root_ / "data");
    ASSERT_EQ(plugin_->dispatch("load", {{"db", kDb}}).value_or("<error>"), kDb);
  }
  // The plugin is destroyed before its folder is removed.
  void TearDown() override {
    plugin_.reset();
    fs::remove_all(root_);
  }

  // When values is null the "values" key is left out entirely, so these helpers test the
  // absent-key path. ValuesMayBeAbsentOrNull sends an explicit null separately.
  std::expected<Json, std::string> exec(const std::string& sql, Json values = nullptr) {
    Json args{{"db", kDb}, {"query", sql}};
    if (!values.is_null()) args["values"] = values;
    return plugin_->dispatch("execute", args);
  }
  std::expected<Json, std::string> query(const std::string& sql, Json values = nullptr) {
    Json args{{"db", kDb}, {"query", sql}};
    if (!values.is_null()) args["values"] = values;
    return plugin_->dispatch("select", args);
  }

  fs::path root_;
  std::unique_ptr<SqlPlugin> plugin_;
};

TEST_F(SqlPluginTest, LoadCreatesTheFileInTheDataFolderInWalMode) {
  EXPECT_TRUE(fs::exists(root_ / "data" / "quillmar.db"));
  EXPECT_EQ(query("PRAGMA journal_mode").value(), Json::parse(R"([{"journal_mode":"wal"}])"));
  // Loading again keeps the same connection and answers the same name.
  ASSERT_TRUE(exec("CREATE TEMP TABLE t(x)").has_value());
  // A TEMP table exists only on the connection that made it, so finding t after the second load
  // proves the connection was kept rather than reopened.
  EXPECT_EQ(plugin_->dispatch("load", {{"db", kDb}}).value(), kDb);
  EXPECT_TRUE(query("SELECT * FROM t").has_value());
}

// Pairs read [changes, last insert id]. CREATE gives [0,0], the two inserts give ids 1 and 2, and
// the UPDATE touches 2 rows while the id stays 2, because only inserts move it.
TEST_F(SqlPluginTest, ExecuteAnswersRowsAffectedAndLastInsertId) {
  EXPECT_EQ(exec("CREATE TABLE offline_invoices (id INTEGER PRIMARY KEY AUTOINCREMENT, serie TEXT, "
                 "total REAL, status TEXT DEFAULT 'PENDIENTE')")
                .value(),
            Json::array({0, 0}));
  EXPECT_EQ(exec("INSERT INTO offline_invoices (serie, total) VALUES (?, ?)", {"B001", 10.5}).value(),
            Json::array({1, 1}));
  EXPECT_EQ(exec("INSERT INTO offline_invoices (serie, total) VALUES ($1, $2)", {"F001", 20}).value(),
            Json::array({1, 2}));
  EXPECT_EQ(exec("UPDATE offline_invoices SET status = 'SYNCED'").value(), Json::array({2, 2}));
  // A statement that changes nothing must not report the previous statement's rows.
  EXPECT_EQ(exec("CREATE TABLE IF NOT EXISTS offline_invoices (id)").value(), Json::array({0, 2}));
  // A DELETE that matches no row answers 0 changes and keeps the last id at 2.
  EXPECT_EQ(exec("DELETE FROM offline_invoices WHERE serie = ?", {"nada"}).value(), Json::array({0, 2}));
}

TEST_F(SqlPluginTest, ValuesBindByNumberAndKeepTheirTypes) {
  ASSERT_TRUE(exec("CREATE TABLE v (a, b, c, d, e, f, g)").has_value());
  // "$2" before "$1": binding goes by the number, not by the order in the text.
  ASSERT_TRUE(exec("INSERT INTO v VALUES ($2, $1, ?3, $4, $5, $6, $7)",
                   Json::parse(R"(["uno", 7, 2.5, true, null, {"k":[1,2]}, "ñandú"])"))
                  .has_value());
  // typeof shows how each value was stored: true is stored as integer 1, 2.5 as real, and the JSON
  // object becomes its serialized text in column f.
  const auto rows = query("SELECT a, b, c, d, e, f, g, typeof(a) AS ta, typeof(c) AS tc, typeof(d) AS td FROM v");
  ASSERT_TRUE(rows.has_value()) << rows.error();
  EXPECT_EQ(*rows, Json::parse(R"([{"a":7,"b":"uno","c":2.5,"d":1,"e":null,"f":"{\"k\":[1,2]}",
                                   "g":"ñandú","ta":"integer","tc":"real","td":"integer"}])"));
}

// A blob maps to an array of byte values, so x'00FF10' becomes [0,255,16]. The largest signed
// 64-bit integer must come back exact, not rounded through a double.
TEST_F(SqlPluginTest, SelectMapsStorageClassesToJson) {
  const auto rows = query(
      "SELECT 42 AS i, -1.25 AS r, 'texto' AS t, NULL AS n, x'00FF10' AS b, "
      "9223372036854775807 AS big");
  ASSERT_TRUE(rows.has_value()) << rows.error();
  EXPECT_EQ(*rows, Json::parse(R"([{"i":42,"r":-1.25,"t":"texto","n":null,"b":[0,255,16],
                                   "big":9223372036854775807}])"));
  // A query with no rows answers an empty array, not null.
  EXPECT_EQ(query("SELECT 1 WHERE 0").value(), Json::array());
}

TEST_F(SqlPluginTest, ValuesMayBeAbsentOrNull) {
  EXPECT_EQ(query("SELECT 1 AS one").value(), Json::parse(R"([{"one":1}])"));
  // An explicit null for "values" behaves like the key being absent.
  EXPECT_EQ(plugin_->dispatch("select", {{"db", kDb}, {"query", "SELECT 1 AS one"}, {"values", nullptr}}).value(),
            Json::parse(R"([{"one":1}])"));
}

// label only names the case in failure output. error is compared as exact text.
struct ErrorCase {
  const char* label;
  std::string command;
  Json args;
  std::string error;
};

// Each case breaks one rule: SQL syntax, a missing table, more than one statement, comment-only
// text, a parameter number with no value, a named parameter, values that are not a list, a missing
// query, a database not loaded, an unknown command, and arguments that are not an object.
TEST_F(SqlPluginTest, FailuresAnswerReadableText) {
  const ErrorCase cases[] = {
      {"bad SQL", "execute", {{"db", kDb}, {"query", "SELEC 1"}}, "near \"SELEC\": syntax error"},
      {"missing table", "select", {{"db", kDb}, {"query", "SELECT * FROM nada"}}, "no such table: nada"},
      {"two statements",
       "execute",
       {{"db", kDb}, {"query", "SELECT 1; DROP TABLE x"}},
       "Solo se admite una sentencia SQL por llamada"},
      {"empty query", "execute", {{"db", kDb}, {"query", "  -- nada\n"}}, "La consulta SQL está vacía"},
      {"missing value",
       "select",
       {{"db", kDb}, {"query", "SELECT $1, $2"}, {"values", {1}}},
       "Falta el valor del parámetro $2"},
      {"named parameter",
       "select",
       {{"db", kDb}, {"query", "SELECT :x"}, {"values", {1}}},
       "Parámetro no admitido: :x"},
      {"values not a list",
       "select",
       {{"db", kDb}, {"query", "SELECT 1"}, {"values", "1"}},
       "Los valores deben ser una lista"},
      {"no query", "select", {{"db", kDb}}, "Falta la consulta SQL"},
      {"not loaded",
       "select",
       {{"db", "sqlite:otra.db"}, {"query", "SELECT 1"}},
       "La base de datos no está cargada: sqlite:otra.db"},
      {"unknown command", "drop", Json::object(), "Orden desconocida del complemento SQL: drop"},
      {"arguments not an object", "select", Json::array(), "Argumentos no válidos"},
  };
  // ASSERT_FALSE stops the loop before error() is read, because calling error() on an expected
  // that holds a value is undefined.
  for (const auto& c : cases) {
    const auto result = plugin_->dispatch(c.command, c.args);
    ASSERT_FALSE(result.has_value()) << c.label;
    EXPECT_EQ(result.error(), c.error) << c.label;
  }
}

// Extra semicolons and trailing comments do not count as a second statement. A semicolon inside a
// string literal or a line comment does not split the text either.
TEST_F(SqlPluginTest, TrailingSemicolonsAndCommentsAreOneStatement) {
  EXPECT_TRUE(exec("CREATE TABLE a (x); ;  -- fin\n/* nota */").has_value());
  EXPECT_TRUE(exec("INSERT INTO a VALUES (';') -- ; DROP TABLE a").has_value());
  EXPECT_EQ(query("SELECT x FROM a;").value(), Json::parse(R"([{"x":";"}])"));
}

TEST_F(SqlPluginTest, FailedStatementLeavesTheConnectionUsable) {
  ASSERT_TRUE(exec("CREATE TABLE company_info (id INTEGER PRIMARY KEY, website TEXT)").has_value());
  // The client adds columns that may already exist and ignores the failure.
  EXPECT_EQ(exec("ALTER TABLE company_info ADD COLUMN website TEXT").error(), "duplicate column name: website");
  // The answer [1,1] shows that the failed ALTER left neither an open transaction nor a broken
  // statement behind.
  EXPECT_EQ(exec("INSERT INTO company_info (id, website) VALUES (?, ?)", {1, "x.pe"}).value(), Json::array({1, 1}));
}

// Every name here must be refused before any file is opened. The check at the end confirms that
// the "../" case created nothing beside the data folder.
TEST_F(SqlPluginTest, DatabaseNamesCannotLeaveTheDataFolder) {
  const std::pair<std::string, std::string> cases[] = {
      {"sqlite:../fuera.db", "Nombre de base de datos no válido: ../fuera.db"},
      {"sqlite:/etc/passwd", "Nombre de base de datos no válido: /etc/passwd"},
      {"sqlite:sub/x.db", "Nombre de base de datos no válido: sub/x.db"},
      {"sqlite:..", "Nombre de base de datos no válido: .."},
      {"sqlite:a\\..\\b.db", "Nombre de base de datos no válido: a\\..\\b.db"},
      {"sqlite:", "Nombre de base de datos no válido: "},
      {"postgres://x", "Conexión no admitida: postgres://x"},
  };
  for (const auto& [db, error] : cases) {
    const auto result = plugin_->dispatch("load", {{"db", db}});
    ASSERT_FALSE(result.has_value()) << db;
    EXPECT_EQ(result.error(), error) << db;
  }
  EXPECT_FALSE(fs::exists(root_ / "fuera.db"));
  // With no "db" key, load fails on the missing name rather than on its format.
  EXPECT_EQ(plugin_->dispatch("load", Json::object()).error(), "Falta el nombre de la base de datos");
}

// A close answers true. Afterwards the name counts as unloaded, so both select and a second close
// report it as not loaded.
TEST_F(SqlPluginTest, CloseThenUseIsAnError) {
  EXPECT_EQ(plugin_->dispatch("close", {{"db", kDb}}).value(), true);
  EXPECT_EQ(query("SELECT 1").error(), "La base de datos no está cargada: sqlite:quillmar.db");
  EXPECT_EQ(plugin_->dispatch("close", {{"db", kDb}}).error(), "La base de datos no está cargada: sqlite:quillmar.db");
}

// A close with null arguments closes every loaded database, here both kDb and otra.db. Reloading
// kDb then reads the row back from disk.
TEST_F(SqlPluginTest, CloseWithoutNameClosesAllAndDataPersists) {
  ASSERT_TRUE(exec("CREATE TABLE offline_settings (key TEXT PRIMARY KEY, value TEXT)").has_value());
  ASSERT_TRUE(exec("INSERT OR REPLACE INTO offline_settings VALUES (?, ?)", {"offline_serie_B", "3"}).has_value());
  ASSERT_TRUE(plugin_->dispatch("load", {{"db", "sqlite:otra.db"}}).has_value());
  EXPECT_EQ(plugin_->dispatch("close", nullptr).value(), true);
  EXPECT_FALSE(query("SELECT 1").has_value());

  ASSERT_TRUE(plugin_->dispatch("load", {{"db", kDb}}).has_value());
  EXPECT_EQ(query("SELECT value FROM offline_settings WHERE key = ?", {"offline_serie_B"}).value(),
            Json::parse(R"([{"value":"3"}])"));
}

}  // namespace
}  // namespace qm::host
