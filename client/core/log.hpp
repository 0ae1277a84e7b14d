#pragma once
// Plain logging to standard error. Never pass tokens or passwords here.
#include <fmt/core.h>

#include <cstdio>

namespace qm::log {

void setQuiet(bool quiet);
bool quiet();

template <typename... Args>
void info(fmt::format_string<Args...> f, Args&&... args) {
  if (!quiet()) fmt::print(stderr, "[info] {}\n", fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void warn(fmt::format_string<Args...> f, Args&&... args) {
  fmt::print(stderr, "[warn] {}\n", fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void error(fmt::format_string<Args...> f, Args&&... args) {
  fmt::print(stderr, "[error] {}\n", fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace qm::log
