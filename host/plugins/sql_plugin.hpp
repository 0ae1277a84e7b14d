#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qm::host {

// The "sql" plug-in: the client's local store on SQLite.
//
//   load    {db: "sqlite:NAME"}                 -> "sqlite:NAME"
//   execute {db, query, values?: [..]}          -> [rowsAffected, lastInsertId]
//   select  {db, query, values?: [..]}          -> [{column: value, ..}, ..]
//   close   {db?}                               -> true (no db: closes every connection)
//
// NAME is a plain file name inside baseDir. Parameters are "?", "?N" or "$N"
// (N counts from 1 into values). One statement per call. Failures answer
// SQLite's own message or a Spanish text for what the plug-in refuses.
class SqlPlugin {
 public:
  explicit SqlPlugin(std::filesystem::path baseDir);
  ~SqlPlugin();
  SqlPlugin(const SqlPlugin&) = delete;
  SqlPlugin& operator=(const SqlPlugin&) = delete;

  std::expected<nlohmann::json, std::string> load(const nlohmann::json& args);
  std::expected<nlohmann::json, std::string> execute(const nlohmann::json& args);
  std::expected<nlohmann::json, std::string> select(const nlohmann::json& args);
  std::expected<nlohmann::json, std::string> close(const nlohmann::json& args);

  // command is "load", "execute", "select" or "close".
  std::expected<nlohmann::json, std::string> dispatch(std::string_view command, const nlohmann::json& args);

 private:
  class Connection;

  std::expected<Connection*, std::string> connectionFor(const nlohmann::json& args);

  std::filesystem::path baseDir_;
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<Connection>, std::less<>> connections_;
};

}  // namespace qm::host
