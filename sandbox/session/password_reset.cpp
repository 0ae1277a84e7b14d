/*
 * Issues and redeems password-reset codes. forgotPassword draws a code and hashes it. In one
 * transaction it then spends the user's open codes, stores the new hash with a 30-minute expiry
 * and appends the mail. resetPassword finds the newest usable code for the address, checks it and
 * counts misses. On success it marks the code used again inside a transaction before changing the
 * password, ending sessions and clearing sign-in failures. A code is usable only while used is 0,
 * attempts is below kCodeAttempts and expires_at lies in the future.
 */
#include "sandbox/session/password_reset.hpp"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/VariadicBind.h>
#include <fmt/format.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "sandbox/core/secrets.hpp"
#include "sandbox/core/storage.hpp"
#include "sandbox/session/credentials.hpp"
#include "sandbox/session/outbox.hpp"

namespace qm::sandbox {

namespace {

using session::nowSeconds;

constexpr std::int64_t kCodeSeconds = 30 * 60;
constexpr int kCodeAttempts = 5;  // then the code is spent: six digits must not be guessable online

constexpr const char* kForgotAnswer =
    "Si el correo está registrado, recibirás un enlace para restablecer tu contraseña en unos momentos.";
constexpr const char* kBadCode = "El código no es válido o ya venció";

std::expected<std::string, std::string> randomCode() {
  // 4 294 000 000 is the largest multiple of a million below 2^32: drawing again above it keeps
  // every code equally likely.
  for (;;) {
    unsigned char bytes[4];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return std::unexpected("No se pudo generar el código de recuperación");
    // Big-endian assembly of the four random bytes into one 32-bit value.
    std::uint32_t value = static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
                          static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
    // Example: 4 000 000 123 gives 123, printed "000123"; the zero padding keeps every code six
    // characters. Values of 4 294 000 000 or more, about 0.02% of draws, are drawn again.
    if (value < 4'294'000'000u) return fmt::format("{:06}", value % 1'000'000);
  }
}

std::string urlEncode(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                 c == '_' || c == '~';
    out += plain ? std::string(1, static_cast<char>(c)) : fmt::format("%{:02X}", c);
  }
  return out;
}

bool isSixDigits(std::string_view code) {
  // Exactly six ASCII digits, the shape randomCode produces.
  return code.size() == 6 && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Mail resetMail(const std::string& email, std::string name, const std::string& code) {
  // The name goes into the greeting; line breaks are flattened so a stored name cannot add lines
  // to the message.
  std::replace_if(
      name.begin(), name.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  Mail mail;
  mail.to = email;
  mail.subject = "Restablece tu contraseña de Quillmar";
  mail.body = fmt::format(
      "Hola, {}:\n\n"
      "Recibimos una solicitud para restablecer la contraseña de tu cuenta.\n\n"
      "Tu código de verificación es: {}\n\n"
      "Para elegir una nueva contraseña abre este enlace:\n"
      "/reset-password?email={}&code={}\n\n"
      "El código vence en 30 minutos y solo puede usarse una vez. Si no pediste este cambio, ignora este correo:\n"
      "tu contraseña sigue siendo la misma.\n",
      name, code, urlEncode(email), code);
  return mail;
}

Reply forgotPassword(Call& call) {
  auto email = session::normalizeEmail(call.text("email", ""));
  if (!session::isEmailShape(email)) return fail(422, "Ingresa un correo electrónico válido");
  // The same work whether the account exists or not: neither the answer nor its time tells.
  auto code = randomCode();
  // A failed draw is carried through as a hash failure, so both end in the same 500 reply.
  auto hash = code ? hashPassword(*code) : std::unexpected(code.error());
  if (!hash) return fail(500, "No se pudo generar el código de recuperación");

  call.storage.transaction([&](SQLite::Database& db) {
    SQLite::Statement user(db, "SELECT id, name FROM users WHERE email = ? AND banned = 0");
    SQLite::bind(user, email);
    // Unknown or banned address: nothing is written, and the reply below is the same as for a real
    // account.
    if (!user.executeStep()) return;
    auto userId = user.getColumn(0).getInt64();
    auto name = user.getColumn(1).getString();
    // One code at a time: asking again spends the earlier ones.
    SQLite::Statement spend(db, "UPDATE password_resets SET used = 1 WHERE user_id = ? AND used = 0");
    SQLite::bind(spend, userId);
    spend.exec();
    SQLite::Statement insert(db, "INSERT INTO password_resets(user_id, code_hash, expires_at) VALUES(?, ?, ?)");
    // expires_at is an absolute time in seconds: now plus 1800.
    SQLite::bind(insert, userId, *hash, nowSeconds() + kCodeSeconds);
    insert.exec();
    // Inside the transaction: a code nobody was told about must not be stored.
    auto sent = appendMail(call.options.dataDir, resetMail(email, name, *code));
    if (!sent) throw std::runtime_error(sent.error());
  });
  return ok(nullptr, kForgotAnswer);
}

struct PendingReset {
  std::int64_t id = 0;
  std::int64_t userId = 0;
  std::string codeHash;
};

Reply resetPassword(Call& call) {
  auto email = session::normalizeEmail(call.text("email", ""));
  auto code = session::trim(call.text("code", ""));
  auto password = call.text("password", "");
  if (session::characterCount(password).value_or(0) < 6)
    return fail(422, "La contraseña debe tener al menos 6 caracteres");

  auto pending = call.storage.read([&](SQLite::Database& db) -> std::optional<PendingReset> {
    SQLite::Statement query(
        db,
        "SELECT r.id, r.user_id, r.code_hash FROM password_resets r JOIN users u ON u.id = r.user_id"
        " WHERE u.email = ? AND r.used = 0 AND r.expires_at > ? AND r.attempts < ?"
        " ORDER BY r.id DESC LIMIT 1");
    SQLite::bind(query, email, nowSeconds(), kCodeAttempts);
    if (!query.executeStep()) return std::nullopt;
    return PendingReset{query.getColumn(0).getInt64(), query.getColumn(1).getInt64(), query.getColumn(2).getString()};
  });
  // verifyPassword runs first, against a decoy hash when no code is pending, so an address without
  // a code still costs one hash check. The pending and six-digit tests come after it. A match
  // therefore implies pending is set, which the code below relies on.
  bool matches =
      verifyPassword(code, pending ? pending->codeHash : session::decoyHash()) && pending && isSixDigits(code);
  if (!matches) {
    // Misses count only against an existing code. The fifth miss takes it out of the query above,
    // since attempts must stay below kCodeAttempts.
    if (pending) {
      call.storage.transaction([&](SQLite::Database& db) {
        SQLite::Statement miss(db, "UPDATE password_resets SET attempts = attempts + 1 WHERE id = ?");
        SQLite::bind(miss, pending->id);
        miss.exec();
      });
    }
    return fail(422, kBadCode);
  }

  // Hashed before the transaction is opened, so the slow hashing does not hold the storage.
  auto hash = hashPassword(password);
  if (!hash) return fail(500, "No se pudo guardar la contraseña");
  return call.storage.transactionOrRefuse([&](SQLite::Database& db) -> Reply {
    // Another request may have used the code meanwhile.
    SQLite::Statement use(db, "UPDATE password_resets SET used = 1 WHERE id = ? AND used = 0 AND attempts < ?");
    SQLite::bind(use, pending->id, kCodeAttempts);
    // Zero rows changed means the code was spent or ran out of attempts after it was read; the
    // password stays as it was.
    if (use.exec() == 0) return fail(422, kBadCode);
    // Every code of the user is spent, not only this one, so no older code can be redeemed
    // afterwards.
    SQLite::Statement spendOthers(db, "UPDATE password_resets SET used = 1 WHERE user_id = ?");
    SQLite::bind(spendOthers, pending->userId);
    spendOthers.exec();
    SQLite::Statement update(db, "UPDATE users SET password_hash = ? WHERE id = ?");
    SQLite::bind(update, *hash, pending->userId);
    update.exec();
    // Every session of the account ends, including any opened with the old password.
    SQLite::Statement endSessions(db, "DELETE FROM sessions WHERE user_id = ?");
    SQLite::bind(endSessions, pending->userId);
    endSessions.exec();
    // Failed sign-ins before the reset were most likely the owner's own: no captcha for them now.
    SQLite::Statement names(db, "SELECT username, email FROM users WHERE id = ?");
    SQLite::bind(names, pending->userId);
    if (names.executeStep()) {
      SQLite::Statement forgive(db, "DELETE FROM login_failures WHERE name_hash IN (?, ?)");
      // Both the username and the e-mail keys are cleared, since a sign-in may have been tried
      // under either.
      SQLite::bind(forgive, session::signInKey(names.getColumn(0).getString()),
                   session::signInKey(names.getColumn(1).getString()));
      forgive.exec();
    }
    return ok(nullptr, "Contraseña actualizada correctamente");
  });
}

}  // namespace

// Both routes are open because the user cannot sign in while recovering the password.
void registerPasswordResetOperations(Registry& registry) {
  registry.post("/forgot_password", Access::open(), forgotPassword);
  registry.post("/reset_password", Access::open(), resetPassword);
}

}  // namespace qm::sandbox
