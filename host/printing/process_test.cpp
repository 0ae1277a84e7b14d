/*
 * Exercises PosixProcessRunner against real programs found in PATH (sh, printf, seq, head, sleep),
 * so it needs a POSIX system. Each test starts one child and checks one promise of the runner:
 * both streams and the exit code are captured, arguments arrive unchanged, extra variables merge
 * over the inherited environment, large output does not block, a background grandchild does not
 * delay the return, a signal maps to 128 plus its number, and a program that cannot start gives
 * the OS error text.
 */
#include "host/printing/process.hpp"

#include <chrono>
#include <cstdlib>

#include <gtest/gtest.h>

namespace qm::host {
namespace {

TEST(PosixProcessRunner, CapturesBothStreamsAndTheExitCode) {
  PosixProcessRunner runner;
  const auto r = runner.run("sh", {"-c", "printf 'salida'; printf 'fallo' >&2; exit 3"}, {});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->exitCode, 3);
  EXPECT_EQ(r->out, "salida");
  EXPECT_EQ(r->err, "fallo");
}

TEST(PosixProcessRunner, ArgumentsArePassedVerbatimWithoutAShell) {
  PosixProcessRunner runner;
  // A shell would expand $(id) and *, split on spaces and stop at the semicolon; here printf
  // receives all of it as one argument.
  const std::string tricky = "Caja 1 \"x\" $(id) ; * ñ";
  // The empty last argument must still arrive as its own argv entry, so the second %s prints
  // nothing and the output ends in a bare '|'.
  const auto r = runner.run("printf", {"%s|%s", tricky, ""}, {});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->out, tricky + "|");
}

TEST(PosixProcessRunner, ExtraEnvironmentIsAddedAndOverrides) {
  ::setenv("QM_RUNNER_TEST_KEEP", "kept", 1);
  ::setenv("QM_RUNNER_TEST_OVERRIDE", "old", 1);
  PosixProcessRunner runner;
  const auto r =
      runner.run("sh", {"-c", "printf '%s|%s|%s' \"$QM_RUNNER_TEST_KEEP\" \"$QM_RUNNER_TEST_OVERRIDE\" \"$QM_NEW\""},
                 {{"QM_RUNNER_TEST_OVERRIDE", "new"}, {"QM_NEW", "con espacios"}});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->out, "kept|new|con espacios");
}

TEST(PosixProcessRunner, LargeOutputOnBothStreamsDoesNotDeadlock) {
  PosixProcessRunner runner;
  // 1 MiB on each stream, written alternately: far beyond a pipe's buffer.
  const auto r = runner.run(
      "sh", {"-c", "for i in $(seq 1 16); do head -c 65536 /dev/zero; head -c 65536 /dev/zero >&2; done"}, {});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->exitCode, 0);
  EXPECT_EQ(r->out.size(), 1U << 20);
  EXPECT_EQ(r->err.size(), 1U << 20);
}

TEST(PosixProcessRunner, AGrandchildHoldingThePipesDoesNotHoldTheCaller) {
  PosixProcessRunner runner;
  const auto start = std::chrono::steady_clock::now();
  // Like xdg-open starting a browser that keeps running.
  const auto r = runner.run("sh", {"-c", "sleep 5 & echo listo"}, {});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->out, "listo\n");
  EXPECT_LT(elapsed, std::chrono::seconds(2));
}

TEST(PosixProcessRunner, SignalledChildReports128PlusSignal) {
  PosixProcessRunner runner;
  // SIGTERM is signal 15, so the expected code is 143.
  const auto r = runner.run("sh", {"-c", "kill -TERM $$"}, {});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->exitCode, 128 + 15);
}

TEST(PosixProcessRunner, MissingProgramIsAStartFailure) {
  PosixProcessRunner runner;
  // An absolute path: a PATH search may answer EACCES for an unreadable folder.
  const auto r = runner.run("/nonexistent/quillmar-no-existe", {}, {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "No such file or directory");
}

}  // namespace
}  // namespace qm::host
