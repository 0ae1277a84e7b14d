#pragma once
// Checks shared by sign-in, registration and password recovery: e-mail shape, password rules
// (counted in characters, not bytes), the caller's bearer token and its session's end.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sandbox/core/call.hpp"

namespace qm::sandbox::session {

std::int64_t nowSeconds();
std::string trim(std::string_view text);
std::string lowerAscii(std::string_view text);

// Trimmed and lower-cased: accounts are keyed by it.
std::string normalizeEmail(std::string_view email);
// local@domain.tld with the characters an address may carry; no spaces, at most 254 bytes.
bool isEmailShape(std::string_view email);

// Characters (code points) of UTF-8 text; nothing when it is not valid UTF-8.
std::optional<std::size_t> characterCount(std::string_view text);
// A new account's password: 8 to 72 characters, at least one letter and one digit, no line break.
bool isAcceptedAccountPassword(std::string_view password);
inline constexpr const char* kWeakPassword =
    "La contraseña debe tener entre 8 y 72 caracteres e incluir letras y números.";

// What failed sign-ins are counted under: the SHA-256 of the name typed, trimmed and lower-cased.
std::string signInKey(std::string_view typedName);

// A stored hash no password matches: checking against it makes an unknown account cost the same
// time as a known one.
const std::string& decoyHash();

// The call's "Authorization: Bearer" token; "" when none.
std::string bearerToken(const Call& call);
// When the call's session ends (epoch seconds); nothing when it has none.
std::optional<std::int64_t> sessionEndsAt(SQLite::Database& db, const Call& call);

}  // namespace qm::sandbox::session
