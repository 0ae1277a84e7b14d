#pragma once
// The sandbox's mailbox. A sandbox sends no e-mail: each message is appended, mbox style, to
// outbox.log in the data folder (owner-only, since reset codes travel in it), where a person
// running the sandbox reads it and tests find it.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace qm::sandbox {

struct Mail {
  std::string to;
  std::string subject;
  std::string body;
  std::string date;  // ISO 8601, UTC; set when appended
};

std::filesystem::path outboxFile(const std::filesystem::path& dataDir);
// Appends the message (creating the file 0600).
std::expected<void, std::string> appendMail(const std::filesystem::path& dataDir, const Mail& mail);
// Every message in the order sent; none when the file does not exist.
std::vector<Mail> readMails(const std::filesystem::path& dataDir);

}  // namespace qm::sandbox
