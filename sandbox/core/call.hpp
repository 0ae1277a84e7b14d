#pragma once
// One request as an operation sees it: the fields whatever the encoding, the path parameters,
// the uploaded files, the session and the storage.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "sandbox/core/sandbox_api.hpp"
#include "sandbox/core/sessions.hpp"

namespace qm::sandbox {

class Storage;

struct UploadedFile {
  std::string name;  // the form field
  std::string filename;
  std::string contentType;
  std::string bytes;
};

using PathParams = std::map<std::string, std::string, std::less<>>;
using HeaderMap = std::map<std::string, std::string, std::less<>>;  // lower-case names

struct Call {
  Call(Storage& s, const SandboxOptions& o) : storage(s), options(o) {}

  Storage& storage;
  const SandboxOptions& options;
  std::string method;  // after a POST's "_method" override
  std::string path;    // below the operations root: "/products/7"
  PathParams params;   // ":id" segments of the operation's path
  HeaderMap headers;
  std::string contentType;  // as sent
  std::string rawBody;      // as sent (empty for multipart)
  // Query fields alone, each a string (an array of strings when repeated).
  nlohmann::json query = nlohmann::json::object();
  // The body as an object whatever the encoding: a JSON body as sent; form fields and multipart
  // fields as strings (a field holding JSON text stays text). Query fields fill in what the body
  // does not carry.
  nlohmann::json body = nlohmann::json::object();
  std::vector<UploadedFile> files;  // multipart parts with a file name
  std::optional<Session> session;   // always present for operations that require one

  std::optional<std::string> header(std::string_view name) const;
  std::optional<std::string> param(std::string_view name) const;
  // A path parameter that is an integer ("/products/:id").
  std::optional<std::int64_t> paramInteger(std::string_view name) const;
  // A field as text: strings as they are, numbers and booleans as JSON text; null or absent gives
  // nothing. Objects and arrays give their JSON text.
  std::optional<std::string> text(std::string_view field) const;
  std::string text(std::string_view field, std::string_view fallback) const;
  // A field that is an integer, or a string holding only one.
  std::optional<std::int64_t> integer(std::string_view field) const;
  const UploadedFile* file(std::string_view field) const;
  // The session of an operation that requires one.
  const Session& user() const { return *session; }
};

}  // namespace qm::sandbox
