#pragma once

#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace qm::host {

struct ProcessResult {
  int exitCode = 0;  // 128 + signal number when the child was killed by a signal
  std::string out;
  std::string err;
};

using EnvVars = std::vector<std::pair<std::string, std::string>>;

// Runs a program to its end and captures both output streams. Injected so the
// code that builds command lines can be tested with recorded outputs.
class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;

  // program is looked up in PATH; args exclude argv[0]; extraEnv is added to
  // (and overrides) the current environment. The error is the operating
  // system's text when the program could not be started.
  virtual std::expected<ProcessResult, std::string> run(const std::string& program,
                                                        const std::vector<std::string>& args,
                                                        const EnvVars& extraEnv) = 0;
};

// posix_spawnp, no shell in between; stdin is /dev/null.
class PosixProcessRunner final : public ProcessRunner {
 public:
  std::expected<ProcessResult, std::string> run(const std::string& program, const std::vector<std::string>& args,
                                                const EnvVars& extraEnv) override;
};

}  // namespace qm::host
