/*
 * Writes and reads the mbox-style outbox file. appendMail builds one message in memory: a From
 * separator line, four headers, the body with separator-like lines quoted, and a closing blank
 * line. It then appends the message under outboxMutex. readMails takes the same mutex and splits
 * the file back into messages, undoing the quoting. With the shared mutex, two writers in this
 * process never interleave and a reader never sees half a message.
 */
#include "sandbox/session/outbox.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>

namespace qm::sandbox {

namespace {

constexpr const char* kSender = "no-responder@quillmar.test";

std::mutex outboxMutex;

// Closes the descriptor on every return path of appendMail, early failures included; copying is
// deleted so one descriptor is never closed twice.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// UTC time as YYYY-MM-DDTHH:MM:SSZ, twenty characters, well within the 32-byte buffer; gmtime_r
// shares no static result between threads.
std::string isoNow() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Header values on one line: a line break there would start another header.
std::string oneLine(std::string text) {
  for (auto& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

bool isSeparator(const std::string& line) {
  return line.starts_with("From ");
}

// mboxrd: a body line that looks like a separator, however many '>' it already has, gets one more.
bool isQuotedSeparator(std::string_view line) {
  auto first = line.find_first_not_of('>');
  return first != std::string_view::npos && line.substr(first).starts_with("From ");
}

}  // namespace

std::filesystem::path outboxFile(const std::filesystem::path& dataDir) {
  return dataDir / "outbox.log";
}

std::expected<void, std::string> appendMail(const std::filesystem::path& dataDir, const Mail& mail) {
  auto date = mail.date.empty() ? isoNow() : mail.date;
  std::string text = "From " + std::string(kSender) + " " + date + "\n";
  text += "From: Quillmar <" + std::string(kSender) + ">\n";
  text += "To: " + oneLine(mail.to) + "\n";
  text += "Date: " + date + "\n";
  text += "Subject: " + oneLine(mail.subject) + "\n";
  text += "Content-Type: text/plain; charset=utf-8\n\n";
  std::istringstream body(mail.body);
  for (std::string line; std::getline(body, line);) text += (isQuotedSeparator(line) ? ">" : "") + line + "\n";
  text += "\n";

  std::lock_guard lock(outboxMutex);
  auto file = outboxFile(dataDir);
  FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (fd.get() < 0) return std::unexpected("No se pudo abrir " + file.string());
  ::fchmod(fd.get(), 0600);
  // write may take fewer bytes than asked, so the loop resumes where it stopped until the whole
  // message is out.
  for (size_t written = 0; written < text.size();) {
    auto n = ::write(fd.get(), text.data() + written, text.size() - written);
    if (n < 0) return std::unexpected("No se pudo escribir en " + file.string());
    written += static_cast<size_t>(n);
  }
  return {};
}

std::vector<Mail> readMails(const std::filesystem::path& dataDir) {
  std::lock_guard lock(outboxMutex);
  std::ifstream in(outboxFile(dataDir));
  std::vector<Mail> mails;
  Mail* current = nullptr;
  bool inHeaders = false;
  // Starts true so a separator on the file's first line opens the first message. After that, a
  // From line only starts a message when it follows a blank line, and lines before any separator
  // are dropped.
  bool previousBlank = true;
  for (std::string line; std::getline(in, line);) {
    if (previousBlank && isSeparator(line)) {
      current = &mails.emplace_back();
      inHeaders = true;
    } else if (current && inHeaders) {
      if (line.empty()) {
        inHeaders = false;
      } else if (line.starts_with("To: ")) {
        current->to = line.substr(4);
      } else if (line.starts_with("Subject: ")) {
        current->subject = line.substr(9);
      } else if (line.starts_with("Date: ")) {
        current->date = line.substr(6);
      }
    } else if (current) {
      // Only lines appendMail quoted lose one '>': ">From x" becomes "From x". Other lines
      // starting with '>' are kept as written.
      bool quoted = line.starts_with('>') && isQuotedSeparator(line);
      current->body += (quoted ? line.substr(1) : line) + "\n";
    }
    previousBlank = line.empty();
  }
  // Each message ends with the blank line that separates it from the next.
  for (auto& mail : mails)
    if (mail.body.ends_with("\n\n")) mail.body.pop_back();
  return mails;
}

}  // namespace qm::sandbox
