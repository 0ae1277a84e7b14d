/*
 * Helpers for account input and sessions: whitespace trimming and ASCII lower-casing feed e-mail
 * normalization and the sign-in counting key, beside an e-mail shape check, a UTF-8 character
 * counter the password rule is built on, a decoy hash, and reading the caller's bearer token and
 * its session's end from the sessions table. Both the token lookup and the sign-in key go through
 * SHA-256 hex.
 */
#include "sandbox/session/credentials.hpp"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/VariadicBind.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "sandbox/core/secrets.hpp"

namespace qm::sandbox::session {

namespace {

bool isAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isLocalPartChar(char c) {
  // strchr would also match the string's terminating NUL, so '\0' is excluded first.
  return isAlnum(c) || (c != '\0' && std::strchr("!#$%&'*+/=?^_`{|}~.-", c) != nullptr);
}

}  // namespace

std::int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string trim(std::string_view text) {
  // Empty or all-whitespace text returns "" before find_last_not_of is needed.
  auto start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return {};
  auto end = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(start, end - start + 1));
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  // Only A to Z change; the bytes of multi-byte UTF-8 such as Ñ pass through untouched.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

std::string normalizeEmail(std::string_view email) {
  return lowerAscii(trim(email));
}

bool isEmailShape(std::string_view email) {
  if (email.size() > 254) return false;
  auto at = email.find('@');
  if (at == std::string_view::npos || email.find('@', at + 1) != std::string_view::npos) return false;
  auto local = email.substr(0, at);
  auto domain = email.substr(at + 1);
  if (local.empty() || local.size() > 64 || local.front() == '.' || local.back() == '.' ||
      local.find("..") != std::string_view::npos || !std::all_of(local.begin(), local.end(), isLocalPartChar))
    return false;
  // Labels of letters, digits and inner hyphens; at least two, the last one of letters only.
  size_t labels = 0;
  std::string_view last;
  for (size_t start = 0; start <= domain.size();) {
    auto dot = domain.find('.', start);
    auto label = domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    if (!std::all_of(label.begin(), label.end(), [](char c) { return isAlnum(c) || c == '-'; })) return false;
    ++labels;
    last = label;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return labels >= 2 && last.size() >= 2 &&
         std::all_of(last.begin(), last.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

std::optional<std::size_t> characterCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte fixes the length: below 0x80 one byte, 110xxxxx two, 1110xxxx three, 11110xxx
    // four, anything else 0 and invalid. E.g. ñ is C3 B1: C3 >> 5 is 6, B1 is a continuation byte,
    // so it counts once.
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xe  ? 3
                         : (lead >> 3) == 0x1e ? 4
                                               : 0;
    if (length == 0 || i + length > text.size()) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return std::nullopt;
    // Overlong forms and surrogates are not characters.
    if ((length == 2 && lead < 0xc2) ||
        (length == 3 && lead == 0xe0 && static_cast<unsigned char>(text[i + 1]) < 0xa0) ||
        (length == 3 && lead == 0xed && static_cast<unsigned char>(text[i + 1]) >= 0xa0) ||
        (length == 4 && (lead > 0xf4 || (lead == 0xf0 && static_cast<unsigned char>(text[i + 1]) < 0x90) ||
                         (lead == 0xf4 && static_cast<unsigned char>(text[i + 1]) >= 0x90))))
      return std::nullopt;
    i += length;
  }
  return count;
}

bool isAcceptedAccountPassword(std::string_view password) {
  auto count = characterCount(password);
  // Counting characters rather than bytes makes clave-ñ-2024, which is 13 bytes, count as 12;
  // invalid UTF-8 has no count and is refused.
  if (!count || *count < 8 || *count > 72) return false;
  // Letters and digits are tested as ASCII only, so a password whose only letters are accented
  // ones fails.
  bool letter = std::any_of(password.begin(), password.end(),
                            [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
  bool digit = std::any_of(password.begin(), password.end(), [](char c) { return c >= '0' && c <= '9'; });
  bool lineBreak = password.find_first_of("\r\n") != std::string_view::npos;
  return letter && digit && !lineBreak;
}

std::string signInKey(std::string_view typedName) {
  // Trimming and lower-casing first makes " Admin " and "admin" share one key.
  return sha256Hex(lowerAscii(trim(typedName)));
}

const std::string& decoyHash() {
  // A function-local static, so the hash is computed once, on the first call, from a fresh random
  // token.
  static const std::string hash = [] {
    auto secret = randomToken();
    return hashPassword(secret ? *secret : std::string(64, 'x')).value_or("");
  }();
  return hash;
}

std::string bearerToken(const Call& call) {
  auto value = trim(call.header("authorization").value_or(""));
  // The scheme is matched case-insensitively on its first seven characters, space included; "Basic
  // x", or a bare "Bearer" that trims to six characters, yields "".
  if (value.size() < 7 || lowerAscii(value.substr(0, 7)) != "bearer ") return {};
  return trim(std::string_view(value).substr(7));
}

std::optional<std::int64_t> sessionEndsAt(SQLite::Database& db, const Call& call) {
  auto token = bearerToken(call);
  // Without a token no query runs; the stored expiry is returned even when it is past, since this
  // function does not compare it with the clock.
  if (token.empty()) return std::nullopt;
  SQLite::Statement query(db, "SELECT expires_at FROM sessions WHERE token_hash = ?");
  // Sessions are looked up by the token's SHA-256 hex, not by the token itself.
  SQLite::bind(query, sha256Hex(token));
  if (!query.executeStep()) return std::nullopt;
  return query.getColumn(0).getInt64();
}

}  // namespace qm::sandbox::session
