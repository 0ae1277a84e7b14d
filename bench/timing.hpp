#pragma once
// What the latency benchmarks measure with: milliseconds since a moment, and p50/p95 of a run.
#include <algorithm>
#include <chrono>
#include <vector>

namespace qm::bench {

struct Percentiles {
  double p50 = 0, p95 = 0;
};

inline Percentiles percentiles(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[ms.size() * 95 / 100]};
}

inline double since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace qm::bench
