#pragma once
// Tests' local store on an SQLite file, with the desktop plug-in's parameter rules ("?", "?N",
// "$N"), so a test runs the store's real SQL without the desktop host.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include "client/core/store/sql_port.hpp"

namespace qm::store::testing {

// The local store on an SQLite file, with the plug-in's parameter rules.
class FilePort final : public SqlPort {
 public:
  explicit FilePort(const std::filesystem::path& file) {
    sqlite3* raw = nullptr;
    sqlite3_open(file.c_str(), &raw);
    db_.reset(raw);
  }

  std::expected<ExecResult, std::string> execute(std::string_view sql, const nlohmann::json& values) override {
    auto st = prepare(sql, values);
    if (!st) return std::unexpected(st.error());
    int rc;
    while ((rc = sqlite3_step(st->get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) return std::unexpected(std::string(sqlite3_errmsg(db_.get())));
    return ExecResult{sqlite3_changes(db_.get()), sqlite3_last_insert_rowid(db_.get())};
  }

  std::expected<nlohmann::json, std::string> select(std::string_view sql, const nlohmann::json& values) override {
    auto st = prepare(sql, values);
    if (!st) return std::unexpected(st.error());
    nlohmann::json rows = nlohmann::json::array();
    int rc;
    while ((rc = sqlite3_step(st->get())) == SQLITE_ROW) {
      nlohmann::json row = nlohmann::json::object();
      for (int c = 0; c < sqlite3_column_count(st->get()); ++c) {
        const std::string name = sqlite3_column_name(st->get(), c);
        switch (sqlite3_column_type(st->get(), c)) {
          case SQLITE_INTEGER:
            row[name] = sqlite3_column_int64(st->get(), c);
            break;
          case SQLITE_FLOAT:
            row[name] = sqlite3_column_double(st->get(), c);
            break;
          case SQLITE_NULL:
            row[name] = nullptr;
            break;
          default:
            row[name] = reinterpret_cast<const char*>(sqlite3_column_text(st->get(), c));
        }
      }
      rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) return std::unexpected(std::string(sqlite3_errmsg(db_.get())));
    return rows;
  }

 private:
  using Statement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

  std::expected<Statement, std::string> prepare(std::string_view sql, const nlohmann::json& values) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK)
      return std::unexpected(std::string(sqlite3_errmsg(db_.get())));
    Statement st(raw, &sqlite3_finalize);
    for (int i = 1; i <= sqlite3_bind_parameter_count(raw); ++i) {
      // "$N" and "?N" take the Nth value, a bare "?" the next one.
      const char* name = sqlite3_bind_parameter_name(raw, i);
      const std::size_t at = name != nullptr ? std::stoul(name + 1) - 1 : static_cast<std::size_t>(i - 1);
      const nlohmann::json& v = at < values.size() ? values[at] : nlohmann::json();
      if (v.is_null())
        sqlite3_bind_null(raw, i);
      else if (v.is_number_integer())
        sqlite3_bind_int64(raw, i, v.get<sqlite3_int64>());
      else if (v.is_number())
        sqlite3_bind_double(raw, i, v.get<double>());
      else
        sqlite3_bind_text(raw, i, v.is_string() ? v.get<std::string>().c_str() : v.dump().c_str(), -1,
                          SQLITE_TRANSIENT);
    }
    return st;
  }

  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db_{nullptr, &sqlite3_close};
};

}  // namespace qm::store::testing
