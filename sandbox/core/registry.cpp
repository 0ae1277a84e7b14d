/*
 * Resolves request paths to registered operations. add splits each declared path into segments
 * once and records a problem for a path without a leading slash or an empty handler. It also
 * records one for a method and segment shape already registered. match scores every operation
 * against the split request path with fit, keeps the best, and fills path parameters only for the
 * winner. hasPath reuses fit but ignores the method.
 */
#include "sandbox/core/registry.hpp"

namespace qm::sandbox {

// Empty segments are dropped, so "/a//b/" and "a/b" both give {"a", "b"}, and "/" or "" give none;
// a trailing slash therefore never changes a match.
std::vector<std::string> splitPath(std::string_view path) {
  std::vector<std::string> segments;
  size_t start = 0;
  while (start < path.size()) {
    auto slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start) segments.emplace_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return segments;
}

namespace {

// How well a pattern fits: nothing when it does not; else the count of literal segments.
std::optional<int> fit(const std::vector<std::string>& pattern, const std::vector<std::string>& segments,
                       PathParams* params) {
  // Segment counts must agree exactly, so "/products/7/stock" never fits "/products/:id".
  if (pattern.size() != segments.size()) return std::nullopt;
  int literals = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i].starts_with(':')) continue;
    if (pattern[i] != segments[i]) return std::nullopt;
    ++literals;
  }
  // Parameters are written only after the whole pattern fits, so a failed fit leaves params
  // untouched; a repeated ":name" keeps the later segment.
  if (params)
    for (size_t i = 0; i < pattern.size(); ++i)
      if (pattern[i].starts_with(':')) (*params)[pattern[i].substr(1)] = segments[i];
  return literals;
}

}  // namespace

void Registry::add(std::string method, std::string path, Access access, Handler handler) {
  auto segments = splitPath(path);
  if (!path.starts_with('/') || !handler) {
    problems_.push_back("Operación mal declarada: " + method + " " + path);
    return;
  }
  for (const auto& existing : operations_) {
    if (existing.method != method || existing.segments.size() != segments.size()) continue;
    bool same = true;
    for (size_t i = 0; i < segments.size() && same; ++i) {
      // Two parameters at the same place count as equal whatever their names, so "/clients/:cid"
      // collides with "/clients/:id"; the duplicate is still appended and only problems_ records
      // it.
      bool bothParams = existing.segments[i].starts_with(':') && segments[i].starts_with(':');
      same = bothParams || existing.segments[i] == segments[i];
    }
    if (same) problems_.push_back("Operación duplicada: " + method + " " + path);
  }
  operations_.push_back(
      {std::move(method), std::move(path), std::move(access), std::move(handler), std::move(segments)});
}

std::optional<Registry::Match> Registry::match(std::string_view method, std::string_view path) const {
  std::string_view wanted = method == "HEAD" ? std::string_view("GET") : method;
  auto segments = splitPath(path);
  const Operation* best = nullptr;
  int bestScore = -1;
  for (const auto& op : operations_) {
    bool exact = op.method == wanted;
    if (!exact && op.method != "*") continue;
    auto literals = fit(op.segments, segments, nullptr);
    if (!literals) continue;
    // A literal weighs 2 and an exact method 1, so one more literal beats the method bonus: GET
    // "/products/search" scores 5 on "/products/search" but 3 on GET "/products/:id".
    int score = *literals * 2 + (exact ? 1 : 0);
    // Strictly greater, so among equal scores the first registered wins.
    if (score > bestScore) {
      best = &op;
      bestScore = score;
    }
  }
  if (!best) return std::nullopt;
  Match m{best, {}};
  fit(best->segments, segments, &m.params);
  return m;
}

// True even when match fails only because of the method, which is what separates 405 from 404.
bool Registry::hasPath(std::string_view path) const {
  auto segments = splitPath(path);
  for (const auto& op : operations_)
    if (fit(op.segments, segments, nullptr)) return true;
  return false;
}

}  // namespace qm::sandbox
