#pragma once
// A sandbox on a free loopback port in a temporary folder, and what its tests do with it: send
// requests as the client does (API key, bearer token) and look into its store.
#include <httplib.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "sandbox/core/server.hpp"
#include "sandbox/core/sessions.hpp"

namespace qm::sandbox::testing {

inline constexpr const char* kApiKey = "5f2a9c4e1b7d3a8f6c0e2b4d";

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qm-sandbox-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

inline SandboxOptions testOptions(const std::filesystem::path& dir, bool faults = true) {
  SandboxOptions o;
  o.dataDir = dir;
  o.apiKey = kApiKey;
  o.faults = faults;
  return o;
}

// "/backend/seller/rest" + operation.
inline std::string rest(std::string_view operation) {
  return std::string(kOperationsRoot) + std::string(operation);
}

inline nlohmann::json json(const httplib::Result& result) {
  if (!result) return nullptr;
  return nlohmann::json::parse(result->body, nullptr, false);
}

inline httplib::Headers bearer(const std::string& token) {
  return {{"Authorization", "Bearer " + token}};
}

// The answer's status; -1 when none came.
inline int statusOf(const httplib::Result& result) {
  return result ? result->status : -1;
}

// The envelope's message; "" when there is none.
inline std::string messageOf(const httplib::Result& result) {
  auto body = json(result);
  return body.is_object() ? body.value("message", "") : "";
}

struct TestSandbox {
  TempDir dir;
  std::unique_ptr<Server> server;
  std::unique_ptr<httplib::Client> http;

  explicit TestSandbox(const Parts& parts, bool faults = true) {
    auto started = Server::start(testOptions(dir.path, faults), parts);
    if (!started) throw std::runtime_error(started.error());
    server = std::move(*started);
    http = client();
  }

  // A client that sends the API key, as the service client does.
  std::unique_ptr<httplib::Client> client() const {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", server->port());
    c->set_default_headers({{"X-API-KEY", kApiKey}});
    c->set_read_timeout(10, 0);
    return c;
  }

  // A live session's bearer token, made directly in the store.
  std::string signIn(std::int64_t userId, std::int64_t companyId, std::int64_t branchId) {
    return server->storage().transaction([&](SQLite::Database& db) {
      return createSession(db, {.userId = userId, .companyId = companyId, .branchId = branchId}).value();
    });
  }

  // Operations as the client calls them, with the session's token (none when empty).
  httplib::Result get(std::string_view operation, const std::string& token = {}, const httplib::Params& query = {}) {
    return http->Get(rest(operation), query, headers(token));
  }
  // A form body.
  httplib::Result post(std::string_view operation, const std::string& token, const httplib::Params& fields) {
    return http->Post(rest(operation), headers(token), fields);
  }
  httplib::Result postMultipart(std::string_view operation, const std::string& token,
                                const httplib::MultipartFormDataItems& parts) {
    return http->Post(rest(operation), headers(token), parts);
  }
  httplib::Result postJson(std::string_view operation, const std::string& token, const nlohmann::json& body) {
    return http->Post(rest(operation), headers(token), body.dump(), "application/json");
  }
  httplib::Result put(std::string_view operation, const std::string& token, const httplib::Params& fields) {
    return http->Put(rest(operation), headers(token), fields);
  }
  httplib::Result del(std::string_view operation, const std::string& token, const httplib::Params& query = {}) {
    auto target = rest(operation);
    if (!query.empty()) target += "?" + httplib::detail::params_to_query_str(query);
    return http->Delete(target, headers(token));
  }

  // The store as the operations left it.
  nlohmann::json rows(const std::string& sql) {
    return server->storage().read([&](SQLite::Database& db) { return selectAll(db, sql); });
  }
  // The first row; null when there is none.
  nlohmann::json one(const std::string& sql) {
    auto all = rows(sql);
    return all.empty() ? nlohmann::json() : all[0];
  }
  void exec(const std::string& sql) {
    server->storage().transaction([&](SQLite::Database& db) { db.exec(sql); });
  }

 private:
  static httplib::Headers headers(const std::string& token) {
    return token.empty() ? httplib::Headers{} : bearer(token);
  }
};

}  // namespace qm::sandbox::testing
