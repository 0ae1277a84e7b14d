/*
 * Builds operation answers. ok, created and fail fill the JSON envelope, while raw and file fill
 * the body instead. payload turns an envelope into bytes with its members in a fixed order. with
 * and header each have an lvalue and an rvalue form, so calls chain both on a named Reply and on
 * the temporary that ok returns.
 */
#include "sandbox/core/reply.hpp"

namespace qm::sandbox {

Reply& Reply::with(std::string_view key, nlohmann::json value) & {
  // A raw or file answer has a null envelope; adding a member turns it into an envelope answer,
  // and payload then ignores body.
  if (!envelope.is_object()) envelope = nlohmann::json::object();
  envelope[std::string(key)] = std::move(value);
  return *this;
}

Reply&& Reply::with(std::string_view key, nlohmann::json value) && {
  with(key, std::move(value));
  return std::move(*this);
}

Reply& Reply::header(std::string name, std::string value) & {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

Reply&& Reply::header(std::string name, std::string value) && {
  header(std::move(name), std::move(value));
  return std::move(*this);
}

std::string Reply::payload() const {
  if (!isEnvelope()) return body;
  // Members in the service's order (code, message, the extras, data) rather than sorted.
  auto dump = [](const nlohmann::json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); };
  std::string out = "{";
  auto add = [&](const std::string& key, const nlohmann::json& value) {
    // After the first member out is longer than "{", so commas go only between members.
    if (out.size() > 1) out += ',';
    out += dump(key) + ':' + dump(value);
  };
  // code, status, message and error come first in that order, then the other members in the
  // envelope's iteration order, and data last: ok(x).with("token", t) gives
  // {"code":200,"message":"OK","token":..,"data":x}.
  for (const char* key : {"code", "status", "message", "error"})
    if (auto it = envelope.find(key); it != envelope.end()) add(key, *it);
  for (const auto& [key, value] : envelope.items())
    if (key != "code" && key != "status" && key != "message" && key != "error" && key != "data") add(key, value);
  if (auto it = envelope.find("data"); it != envelope.end()) add("data", *it);
  return out + "}";
}

Reply ok(nlohmann::json data, std::string message) {
  Reply r;
  r.envelope = {{"code", 200}, {"message", std::move(message)}};
  // A null data leaves no data member, so ok() sends only code and message.
  if (!data.is_null()) r.envelope["data"] = std::move(data);
  return r;
}

Reply created(nlohmann::json data, std::string message) {
  Reply r = ok(std::move(data), std::move(message));
  r.status = 201;
  // code is overwritten so the envelope agrees with the HTTP status.
  r.envelope["code"] = 201;
  return r;
}

Reply fail(int status, std::string message) {
  Reply r;
  r.status = status;
  r.envelope = {{"code", status}, {"message", std::move(message)}};
  return r;
}

namespace {

// RFC 6266: a plain ASCII fallback plus the exact UTF-8 name, percent-encoded.
std::string contentDisposition(std::string_view filename) {
  std::string plain, encoded;
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : filename) {
    bool safe =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    // The quoted fallback keeps printable ASCII except quote and backslash; every other byte
    // becomes '_', so a two-byte UTF-8 letter gives two underscores.
    plain.push_back(c >= 0x20 && c < 0x7f && c != '"' && c != '\\' ? static_cast<char>(c) : '_');
    // Only letters, digits and ".-_" pass as they are; a space becomes "%20".
    if (safe) {
      encoded.push_back(static_cast<char>(c));
    } else {
      encoded.push_back('%');
      encoded.push_back(kHex[c >> 4]);
      encoded.push_back(kHex[c & 0x0f]);
    }
  }
  return "attachment; filename=\"" + plain + "\"; filename*=UTF-8''" + encoded;
}

}  // namespace

Reply file(std::string bytes, std::string contentType, std::string_view filename) {
  Reply r = raw(200, std::move(bytes), std::move(contentType));
  r.header("Content-Disposition", contentDisposition(filename));
  return r;
}

// The envelope stays null, so payload sends body and contentType replaces the JSON default.
Reply raw(int status, std::string body, std::string contentType) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.contentType = std::move(contentType);
  return r;
}

}  // namespace qm::sandbox
