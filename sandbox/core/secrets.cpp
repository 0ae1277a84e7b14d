/*
 * Password hashing and session tokens built on OpenSSL. hashPassword runs PBKDF2-HMAC-SHA256 over
 * a fresh 16-byte salt and stores "pbkdf2$iterations$salthex$hashhex". verifyPassword parses that
 * text back, recomputes with the stored salt and count, and compares in constant time. randomToken
 * gives 32 random bytes as hex, and sha256Hex hashes a text to lowercase hex.
 */
#include "sandbox/core/secrets.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <charconv>
#include <optional>
#include <vector>

namespace qm::sandbox {

namespace {

constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;
constexpr int kMaxIterations = 10'000'000;  // a stored text must not make a check run for minutes

// Lowercase, two digits per byte, high nibble first, so a 32-byte input gives 64 characters.
std::string toHex(const unsigned char* bytes, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0x0f]);
  }
  return out;
}

// Accepts either case and rejects an odd length or any non-hex character; an empty text gives an
// empty vector, which verifyPassword turns away.
std::optional<std::vector<unsigned char>> fromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<unsigned char> out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<unsigned char>(hi * 16 + lo));
  }
  return out;
}

bool derive(std::string_view password, const unsigned char* salt, size_t saltSize, int iterations, unsigned char* out,
            size_t outSize) {
  // Sizes are narrowed to int for OpenSSL; any result other than 1 is reported as false.
  return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt, static_cast<int>(saltSize),
                           iterations, EVP_sha256(), static_cast<int>(outSize), out) == 1;
}

}  // namespace

std::expected<std::string, std::string> hashPassword(std::string_view password, int iterations) {
  // The same bounds as verifyPassword, so every hash produced here can also be checked.
  if (iterations < 1 || iterations > kMaxIterations) return std::unexpected("Número de iteraciones fuera de rango");
  unsigned char salt[kSaltBytes];
  unsigned char hash[kHashBytes];
  if (RAND_bytes(salt, sizeof salt) != 1) return std::unexpected("No se pudo generar la sal de la contraseña");
  if (!derive(password, salt, sizeof salt, iterations, hash, sizeof hash))
    return std::unexpected("No se pudo derivar la contraseña");
  // With 100000 iterations the text is "pbkdf2$100000$", then 32 salt digits, "$" and 64 hash
  // digits.
  return "pbkdf2$" + std::to_string(iterations) + "$" + toHex(salt, sizeof salt) + "$" + toHex(hash, sizeof hash);
}

bool verifyPassword(std::string_view password, std::string_view stored) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    auto dollar = stored.find('$', start);
    // Splitting at every '$' keeps empty parts, so "pbkdf2$$a$b" has four parts and then fails on
    // its empty count.
    parts.push_back(stored.substr(start, dollar == std::string_view::npos ? std::string_view::npos : dollar - start));
    if (dollar == std::string_view::npos) break;
    start = dollar + 1;
  }
  if (parts.size() != 4 || parts[0] != "pbkdf2") return false;
  int iterations = 0;
  auto [end, ec] = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), iterations);
  // The whole count must be digits: "12x" or a leading '+' fails here.
  if (ec != std::errc{} || end != parts[1].data() + parts[1].size()) return false;
  if (iterations < 1 || iterations > kMaxIterations) return false;
  auto salt = fromHex(parts[2]);
  auto expected = fromHex(parts[3]);
  if (!salt || !expected || salt->empty() || expected->empty()) return false;
  // The derived length follows the stored hash, so a stored hash of any nonzero length can be
  // checked.
  std::vector<unsigned char> actual(expected->size());
  if (!derive(password, salt->data(), salt->size(), iterations, actual.data(), actual.size())) return false;
  // CRYPTO_memcmp takes the same time wherever the bytes differ.
  return CRYPTO_memcmp(actual.data(), expected->data(), actual.size()) == 0;
}

std::expected<std::string, std::string> randomToken() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return std::unexpected("No se pudo generar el token de sesión");
  return toHex(bytes, sizeof bytes);
}

// Unsalted and single-pass, so the same text always gives the same 64 hex digits and a stored hash
// can be found by equality.
std::string sha256Hex(std::string_view text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return toHex(digest, sizeof digest);
}

}  // namespace qm::sandbox
