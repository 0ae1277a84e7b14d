#pragma once
// Request bodies in the encodings the client sends (form fields, JSON, multipart), read into one
// JSON object so an operation does not care which one came.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "sandbox/core/call.hpp"

namespace qm::sandbox {

struct ParsedBody {
  nlohmann::json fields = nlohmann::json::object();
  std::vector<UploadedFile> files;
};

// `parts` are the multipart parts as the HTTP layer split them: those without a file name become
// string fields, the others files. Fails only on a JSON body that does not parse.
std::expected<ParsedBody, std::string> parseBody(std::string_view contentType, std::string_view body,
                                                 std::vector<UploadedFile> parts);
// "a=1&b=x%20y": each value a string; a repeated name gives an array of strings.
nlohmann::json parseUrlEncoded(std::string_view text);
// Percent escapes decoded and '+' read as a space.
std::string urlDecode(std::string_view text);
// Adds the query fields the body does not carry (only when the body is an object).
void mergeQuery(nlohmann::json& body, const nlohmann::json& query);
// "multipart/form-data" from "Multipart/Form-Data; boundary=x".
std::string mediaType(std::string_view contentType);

}  // namespace qm::sandbox
