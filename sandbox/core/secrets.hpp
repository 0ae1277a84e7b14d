#pragma once
// Password hashes and session tokens. Neither is ever stored or logged in clear.
#include <expected>
#include <string>
#include <string_view>

namespace qm::sandbox {

// Modest on purpose: the seed hashes three passwords on every fresh database.
inline constexpr int kPasswordIterations = 60000;

// "pbkdf2$<iterations>$<salt hex>$<hash hex>": PBKDF2-HMAC-SHA256, 16-byte random salt, 32-byte hash.
std::expected<std::string, std::string> hashPassword(std::string_view password, int iterations = kPasswordIterations);
// Constant-time comparison; a malformed stored text never verifies.
bool verifyPassword(std::string_view password, std::string_view stored);

// 32 random bytes as 64 lower-case hex digits.
std::expected<std::string, std::string> randomToken();
// SHA-256 as lower-case hex: sessions are looked up by the hash of their token.
std::string sha256Hex(std::string_view text);

}  // namespace qm::sandbox
