/*
 * Checks offline numbering, the offline series list and the certificate check against real store
 * files. Each case gets a new store file in a temporary folder. It writes settings and rows of
 * invoices_cache, offline_invoices, local_series or company_info straight through SQL. It then
 * calls offlineCorrelativo, offlineSeries or offlineHasCertificate and compares the answer with
 * the case's. Table cases run in a loop under SCOPED_TRACE, so a failure names the case it came
 * from.
 */
#include "client/sales/pos/offline_numbering.hpp"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "client/core/log.hpp"
#include "client/core/store/test_file_port.hpp"

namespace qm::sales {
namespace {

using Json = nlohmann::json;
using store::testing::FilePort;

// A fresh store per case in a temporary folder.
class OfflineNumberingTest : public ::testing::Test {
 protected:
  // Logging is silenced so the store's warnings do not fill the test output. mkdtemp needs a
  // writable buffer ending in XXXXXX and replaces those characters in place, so templ holds the
  // real folder name afterwards.
  void SetUp() override {
    log::setQuiet(true);
    std::string templ = (std::filesystem::temp_directory_path() / "qm-offline-numbering-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root_ = templ;
  }
  // The store is dropped before the port because it was opened on *port_. The folder is removed
  // last, once nothing holds its files.
  void TearDown() override {
    store_.reset();
    port_.reset();
    std::filesystem::remove_all(root_);
  }

  // Each call opens a new file (store-1.db, store-2.db, …), so no case sees another's settings or
  // rows. The old store and port are released first, in the same order as TearDown.
  store::LocalStore& freshStore() {
    store_.reset();
    port_.reset();
    port_ = std::make_unique<FilePort>(root_ / ("store-" + std::to_string(++opened_) + ".db"));
    auto opened = store::LocalStore::open(*port_);
    EXPECT_TRUE(opened) << opened.error();
    store_ = std::move(opened).value();  // a store that did not open ends the test here
    return *store_;
  }
  // Runs SQL on the current store's port with the values bound in order. It needs freshStore to
  // have been called first, since it dereferences store_. A failing statement stops the case and
  // shows the SQL with the error.
  void exec(const std::string& sql, const Json& values = Json::array()) {
    auto done = store_->port().execute(sql, values);
    ASSERT_TRUE(done) << sql << ": " << done.error();
  }

  // Filled by SetUp with the folder mkdtemp created; every store file of the test lives under it.
  std::filesystem::path root_;
  int opened_ = 0;
  std::unique_ptr<FilePort> port_;
  std::unique_ptr<store::LocalStore> store_;
};

// A row of invoices_cache (tipocomprobante, serie, correlativo, invoicedate, fecha) or of
// offline_invoices (tipocomprobante, serie, correlativo, fecha); null leaves a column empty.
struct Cached {
  // Json rather than strings, so a case can leave a column NULL, pass a number, or pass text that
  // is not a number.
  Json tipo, serie, correlativo, invoicedate, fecha;
};
struct Queued {
  Json tipo, serie, correlativo, fecha;
};

TEST_F(OfflineNumberingTest, NextNumberIsOnePastTheHighestKnownAndTheLastDateIsThatOfTheHighestDocument) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> settings;
    std::vector<Cached> cached;
    std::vector<Queued> queued;
    const char* type;
    const char* serie;
    const char* correlativo;
    const char* lastNumber;
    const char* lastDate;
  };
  // The null value written into a Cached or Queued column to leave it empty.
  const Json null;
  const std::vector<Case> cases = {
      {"nothing known", {}, {}, {}, "B", "B001", "00000001", "", ""},
      {"stored 12, cached 15",
       {{"last_corr_B_B001", "12"}},
       {{"B", "B001", "00000015", "2026-03-02", null}},
       {},
       "B",
       "B001",
       "00000016",
       "00000015",
       "2026-03-02"},
      {"the stored number is above every document",
       {{"last_corr_F_F001", "41"}},
       {{"F", "F001", "00000030", "2026-03-01", null}},
       {{"F", "F001", 40, "2026-03-03 09:00:00"}},
       "F",
       "F001",
       "00000042",
       "00000041",
       "2026-03-03"},
      {"a queued sale is the highest",
       {{"last_corr_B_B001", "12"}},
       {{"B", "B001", "00000015", "2026-03-02", null}},
       {{"B", "B001", 17, "2026-03-04 10:00:00"}},
       "B",
       "B001",
       "00000018",
       "00000017",
       "2026-03-04"},
      {"numbers compare as numbers, not as text",
       {},
       {{"B", "B001", "99", "2026-03-01", null}, {"B", "B001", "00000100", "2026-02-27", null}},
       {},
       "B",
       "B001",
       "00000101",
       "00000100",
       "2026-02-27"},
      {"numeric type codes count for the letter, asked either way",
       {{"last_corr_B_B001", "3"}},
       {{"03", "B001", "00000007", "2026-03-01", null}},
       {{"03", "B001", 8, "2026-03-02 08:00:00"}},
       "03",
       "B001",
       "00000009",
       "00000008",
       "2026-03-02"},
      {"a document without type counts, one of another type or series does not",
       {},
       {{null, "F001", "00000020", "2026-03-01", null},
        {"07", "F001", "00000090", "2026-03-09", null},
        {"F", "F002", "00000095", "2026-03-09", null}},
       {{"B", "F001", 99, "2026-03-09 10:00:00"}},
       "01",
       "F001",
       "00000021",
       "00000020",
       "2026-03-01"},
      {"note series under code 00",
       {{"last_corr_N_NV01", "5"}},
       {{"00", "NV01", "00000006", "2026-03-01", null}},
       {},
       "N",
       "NV01",
       "00000007",
       "00000006",
       "2026-03-01"},
      {"what is not a number is skipped",
       {{"last_corr_B_B001", "abc"}},
       {{"B", "B001", "B001-00000050", "2026-03-09", null},
        {"B", "B001", "", "2026-03-09", null},
        {"B", "B001", null, "2026-03-09", null},
        {"B", "B001", "15.0", "2026-03-01", null}},
       {},
       "B",
       "B001",
       "00000016",
       "00000015",
       "2026-03-01"},
      {"a lower number with a later date does not give the date",
       {},
       {{"B", "B001", "00000015", "2026-03-01", null}, {"B", "B001", "00000014", "2026-03-05", null}},
       {{"B", "B001", 12, "2026-03-06 10:00:00"}},
       "B",
       "B001",
       "00000016",
       "00000015",
       "2026-03-06"},
      {"the later date of the two highest documents",
       {},
       {{"B", "B001", "00000015", "2026-03-08 18:00:00", null}},
       {{"B", "B001", 16, "2026-03-07 10:00:00"}},
       "B",
       "B001",
       "00000017",
       "00000016",
       "2026-03-08"},
      {"the same number in both: the later date",
       {},
       {{"B", "B001", "00000016", null, "2026-03-08"}},
       {{"B", "B001", 16, "2026-03-07 10:00:00"}, {"B", "B001", 16, "2026-03-09 10:00:00"}},
       "B",
       "B001",
       "00000017",
       "00000016",
       "2026-03-09"},
      {"a UTC time at night in Lima is still that local day",
       {},
       {{"B", "B001", "00000015", "2026-03-10T02:30:00.000Z", "2026-03-10T02:30:00.000Z"}},
       {{"B", "B001", 15, "2026-03-10T02:30:00Z"}},
       "B",
       "B001",
       "00000016",
       "00000015",
       "2026-03-09"},
      {"a time with its offset",
       {},
       {},
       {{"B", "B001", 15, "2026-03-10T23:30:00-05:00"}},
       "B",
       "B001",
       "00000016",
       "00000015",
       "2026-03-10"},
  };
  // Each case starts from an empty store. A worked case: stored 41, cached 30 and queued 40 give
  // the next number 42 and last number 41. The expected date 2026-03-03 belongs to queued 40,
  // since no document carries 41.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& store = freshStore();
    // Settings such as last_corr_B_B001 go through the store's own setter rather than SQL.
    for (const auto& [key, value] : c.settings) ASSERT_TRUE(store.setLocalSetting(key, value));
    for (const auto& r : c.cached)
      exec(
          "INSERT INTO invoices_cache (tipocomprobante, serie, correlativo, invoicedate, fecha) VALUES (?, ?, ?, ?, ?)",
          {r.tipo, r.serie, r.correlativo, r.invoicedate, r.fecha});
    for (const auto& r : c.queued)
      exec("INSERT INTO offline_invoices (tipocomprobante, serie, correlativo, fecha) VALUES (?, ?, ?, ?)",
           {r.tipo, r.serie, r.correlativo, r.fecha});

    // Every case expects an answer, never an error. The error text is printed if one comes back.
    auto got = offlineCorrelativo(store, c.type, c.serie);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->correlativo, c.correlativo);
    EXPECT_EQ(got->lastNumber, c.lastNumber);
    EXPECT_EQ(got->lastDate, c.lastDate);
  }
}

// Refused inputs, as the loop shows: an unknown letter ("Q"), an empty type, a type code that is
// not a sale type ("07"), and a series of only spaces. Each must yield an error, not a number.
TEST_F(OfflineNumberingTest, NumberingRefusesWhatItCannotNumberAndReportsAnUnreadableStore) {
  auto& store = freshStore();
  for (const auto& [type, serie] :
       {std::pair{"Q", "B001"}, std::pair{"", "B001"}, std::pair{"07", "F001"}, std::pair{"B", "  "}}) {
    EXPECT_FALSE(offlineCorrelativo(store, type, serie)) << type << " " << serie;
  }
  // A failed read must not pass for "nothing issued yet": that would give number 1 again.
  exec("DROP TABLE offline_invoices");
  // With offline_invoices gone the read fails. The call must return an error even though no
  // document is stored.
  EXPECT_FALSE(offlineCorrelativo(store, "B", "B001"));
}

// The store holds eight series. T001 (type 09), id 6 (empty code) and id 8 (NULL type) are never
// listed. ' B002 ' of type 03 comes back as "B002" of type "B".
TEST_F(OfflineNumberingTest, SeriesComeAsLettersWithTheDevicesChoiceFirstInItsType) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> settings;
    std::vector<std::string> ids;  // expected order
  };
  // With offline_serie_B = 3 and offline_serie_F = 7, both chosen ids lead the whole list, and the
  // rest follow in id order. In the third case, 99 names no series and 1 is a B series under the N
  // key, so the order stays as with no choice.
  const std::vector<Case> cases = {
      {"no choice: id order", {}, {"1", "2", "3", "4", "7"}},
      {"chosen boleta and factura series first",
       {{"offline_serie_B", "3"}, {"offline_serie_F", "7"}},
       {"3", "7", "1", "2", "4"}},
      {"an empty choice, a missing id and another type's id change nothing",
       {{"offline_serie_B", ""}, {"offline_serie_F", "99"}, {"offline_serie_N", "1"}},
       {"1", "2", "3", "4", "7"}},
  };
  const Json kept = {
      {"1", {{"id", "1"}, {"serie", "B001"}, {"type", "B"}}}, {"2", {{"id", "2"}, {"serie", "F001"}, {"type", "F"}}},
      {"3", {{"id", "3"}, {"serie", "B002"}, {"type", "B"}}}, {"4", {{"id", "4"}, {"serie", "NV01"}, {"type", "N"}}},
      {"7", {{"id", "7"}, {"serie", "F002"}, {"type", "F"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& store = freshStore();
    exec(
        "INSERT INTO local_series (id, serie, idtipocomprobante) VALUES (7, 'F002', 'F'), (4, 'NV01', '00'), "
        "(3, ' B002 ', '03'), (2, 'F001', '01'), (1, 'B001', 'B'), (5, 'T001', '09'), (6, '', 'B'), (8, 'FC01', NULL)");
    for (const auto& [key, value] : c.settings) ASSERT_TRUE(store.setLocalSetting(key, value));
    Json expected = Json::array();
    for (const auto& id : c.ids) expected.push_back(kept.at(id));
    auto got = offlineSeries(store);
    ASSERT_TRUE(got) << got.error();
    // The answer must match exactly: ids as text, codes trimmed, types as letters.
    EXPECT_EQ(*got, expected);
  }
}

// The answer follows the company_info table alone. It is false while the table is empty and true
// once a row exists. It turns false again once the table is dropped, because an unreadable store
// answers false.
TEST_F(OfflineNumberingTest, CertificateCountsOnceTheCompanyReachedTheDevice) {
  auto& store = freshStore();
  EXPECT_FALSE(offlineHasCertificate(store));
  exec("INSERT INTO company_info (id, cname, ruc) VALUES (1, 'Bodega Central', '20123456786')");
  EXPECT_TRUE(offlineHasCertificate(store));
  exec("DROP TABLE company_info");
  EXPECT_FALSE(offlineHasCertificate(store));
}

}  // namespace
}  // namespace qm::sales
