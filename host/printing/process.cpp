/*
 * Runs an external program through posix_spawnp and waits for it. Stdin comes from /dev/null,
 * stdout and stderr go to two pipes, and the environment is the current one with the given
 * variables replacing or adding entries. Fd owns a descriptor and Pipe pairs two of them;
 * SpawnActions and SpawnAttr match each successful init with its destroy. run prepares the
 * actions, attributes, argv and envp, spawns, closes its own write ends, then polls both read ends
 * without blocking while checking waitpid. Finally it reaps the child and converts its status to
 * an exit code.
 */
#include "host/printing/process.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX requires the program itself to declare environ.
extern char** environ;

namespace qm::host {
namespace {

std::string osText(int err) {
  return std::system_category().message(err);
}

// A movable owner that closes its descriptor on destruction or reset. A moved-from Fd holds -1 and
// closes nothing.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  // The descriptor currently held is closed before another is taken over. The self check stops a
  // self-move from closing the only copy.
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }

  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

// On failure, only errno is returned and no descriptor is left open.
std::expected<Pipe, int> makePipe() {
  int fds[2];
  // CLOEXEC so that other children started meanwhile do not inherit our ends;
  // the dup2 in the child clears it on the copies it makes.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno);
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

class SpawnActions {
 public:
  // ok_ records whether init succeeded, so the destructor destroys only a structure that was
  // initialized.
  SpawnActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

class SpawnAttr {
 public:
  SpawnAttr() { ok_ = ::posix_spawnattr_init(&attr_) == 0; }
  SpawnAttr(const SpawnAttr&) = delete;
  SpawnAttr& operator=(const SpawnAttr&) = delete;
  ~SpawnAttr() {
    if (ok_) ::posix_spawnattr_destroy(&attr_);
  }
  bool ok() const { return ok_; }
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_{};
  bool ok_ = false;
};

// A variable named in extra is removed from the inherited list and appended with its new value.
// For example, environ {PATH=/bin, LANG=C} with extra {LANG: es} gives {PATH=/bin, LANG=es}. An
// entry without '=' uses its whole text as its name.
std::vector<std::string> buildEnvironment(const EnvVars& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const auto name = entry.substr(0, entry.find('='));
    bool overridden = false;
    for (const auto& [key, value] : extra) {
      if (key == name) overridden = true;
    }
    if (!overridden) env.emplace_back(entry);
  }
  for (const auto& [key, value] : extra) env.push_back(key + "=" + value);
  return env;
}

// The pointers point into strings, so that vector must stay alive and unchanged until spawn. The
// trailing nullptr ends the argv or envp array.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> ptrs;
  ptrs.reserve(strings.size() + 1);
  for (auto& s : strings) ptrs.push_back(s.data());
  ptrs.push_back(nullptr);
  return ptrs;
}

// Reads what is available now; false once the pipe reached end of file.
bool readAvailable(int fd, std::string& into) {
  // This drains until the pipe is empty. It needs O_NONBLOCK, which run sets, or read would wait
  // for more output.
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    // Any error other than EAGAIN or EWOULDBLOCK also returns false, so the caller stops watching
    // that pipe just as at end of file.
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

// A death by signal follows the shell convention, so SIGKILL (9) gives 137. Any other status gives
// -1.
int exitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

std::expected<ProcessResult, std::string> PosixProcessRunner::run(const std::string& program,
                                                                  const std::vector<std::string>& args,
                                                                  const EnvVars& extraEnv) {
  // If the second pipe fails, the first is closed by its Fd destructors.
  auto outPipe = makePipe();
  if (!outPipe) return std::unexpected(osText(outPipe.error()));
  auto errPipe = makePipe();
  if (!errPipe) return std::unexpected(osText(errPipe.error()));

  SpawnActions actions;
  SpawnAttr attr;
  // The init calls give no error code that is kept, so a failure is reported as ENOMEM.
  if (!actions.ok() || !attr.ok()) return std::unexpected(osText(ENOMEM));

  // Each action is added only while the previous one succeeded, and the first nonzero code is
  // reported after the signal setup.
  int rc = ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(actions.get(), outPipe->write.get(), STDOUT_FILENO);
  if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(actions.get(), errPipe->write.get(), STDERR_FILENO);

  // The child starts with default signal handling and nothing blocked, whatever
  // the host (GTK, the test runner) did to its own.
  sigset_t empty;
  sigset_t defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  // The child gets default handling for SIGPIPE and SIGCHLD, even if the host ignores them.
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  if (rc == 0) rc = ::posix_spawnattr_setsigmask(attr.get(), &empty);
  if (rc == 0) rc = ::posix_spawnattr_setsigdefault(attr.get(), &defaults);
  if (rc == 0) {
    rc = ::posix_spawnattr_setflags(attr.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  if (rc != 0) return std::unexpected(osText(rc));

  // argv[0] is the program name as given, followed by args.
  std::vector<std::string> argvStrings;
  argvStrings.reserve(args.size() + 1);
  argvStrings.push_back(program);
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  auto argv = pointersTo(argvStrings);
  auto envStrings = buildEnvironment(extraEnv);
  auto envp = pointersTo(envStrings);

  pid_t pid = 0;
  // posix_spawnp searches PATH when program has no slash.
  rc = ::posix_spawnp(&pid, program.c_str(), actions.get(), attr.get(), argv.data(), envp.data());
  if (rc != 0) return std::unexpected(osText(rc));

  // Closing the parent's write ends means that end of file arrives once the child, and whatever
  // inherited the pipes from it, has closed them.
  outPipe->write.reset();
  errPipe->write.reset();
  // With O_NONBLOCK set, readAvailable returns when a pipe is empty instead of waiting.
  for (const int fd : {outPipe->read.get(), errPipe->read.get()}) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }

  // Both pipes are read in one loop so a child that fills one while we wait on
  // the other cannot stall. A grandchild that keeps the pipes open (a browser
  // started by xdg-open) must not hold us either: once the child itself has
  // exited, what is already in the pipes is taken and the rest ignored.
  ProcessResult result;
  pollfd fds[2] = {{outPipe->read.get(), POLLIN, 0}, {errPipe->read.get(), POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int status = 0;
  bool exited = false;
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    // The 50 ms timeout lets waitpid run even while the child writes nothing.
    const int ready = ::poll(fds, 2, 50);
    // An unexpected poll error leaves the loop, and the blocking wait below still reaps the child.
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        // At end of file the fd is set to -1, which poll skips and which ends the loop once both
        // pipes are closed.
        if (!readAvailable(fds[i].fd, *sinks[i])) fds[i].fd = -1;
      }
    }
    if (!exited) {
      const pid_t w = ::waitpid(pid, &status, WNOHANG);
      if (w < 0 && errno != EINTR) return std::unexpected(osText(errno));
      exited = w == pid;
    }
    // After the child exits, each open pipe is drained once more. The loop then ends even if a
    // grandchild still holds the pipe open.
    if (exited) {
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd >= 0) readAvailable(fds[i].fd, *sinks[i]);
      }
      break;
    }
  }
  // This is reached when both pipes closed before the exit was seen, or after a poll error. Here
  // waitpid blocks until the child is reaped.
  while (!exited) {
    const pid_t w = ::waitpid(pid, &status, 0);
    if (w == pid)
      exited = true;
    else if (w < 0 && errno != EINTR)
      return std::unexpected(osText(errno));
  }
  // Output is kept whatever the exit code, so a failing program still returns its stdout and
  // stderr.
  result.exitCode = exitCodeOf(status);
  return result;
}

}  // namespace qm::host
