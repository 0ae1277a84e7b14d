/*
 * Matches a request's method and path against registered patterns, all read through splitPath,
 * which keeps only non-empty segments. add stores each pattern already split, so match and hasPath
 * split the incoming path once and compare it segment by segment. A segment starting with ':'
 * takes any value and is captured under its name. Routes are tried in the order they were added,
 * and the first match wins.
 */
#include "client/core/router.hpp"

namespace qm {

std::vector<std::string> splitPath(std::string_view path) {
  std::vector<std::string> out;
  while (!path.empty()) {
    auto slash = path.find('/');
    auto part = path.substr(0, slash);
    if (!part.empty()) out.emplace_back(part);
    // npos marks the last segment; without this break, remove_prefix(npos + 1) would wrap to 0 and
    // loop forever.
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

std::string canonicalPath(std::string_view path) {
  std::string out;
  for (const auto& part : splitPath(path)) out += "/" + part;
  return out.empty() ? "/" : out;
}

void Router::add(std::string method, std::string pattern, Handler h) {
  routes_.push_back({std::move(method), splitPath(pattern), std::move(h)});
}

namespace {
bool matchSegments(const std::vector<std::string>& pattern, const std::vector<std::string>& parts, PathParams* params) {
  // Different segment counts never match, so "/clientes/:id" matches neither "/clientes" nor
  // "/clientes/1/x".
  if (pattern.size() != parts.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i].starts_with(':')) {
      if (params) (*params)[pattern[i].substr(1)] = parts[i];
    } else if (pattern[i] != parts[i]) {
      return false;
    }
  }
  return true;
}
}  // namespace

bool pathMatches(std::string_view pattern, std::string_view path) {
  return matchSegments(splitPath(pattern), splitPath(path), nullptr);
}

std::optional<Router::Match> Router::match(std::string_view method, std::string_view path) const {
  auto parts = splitPath(path);
  std::string_view wanted = method == "HEAD" ? "GET" : method;
  for (const auto& r : routes_) {
    if (r.method != wanted) continue;
    PathParams params;
    if (matchSegments(r.segments, parts, &params)) return Match{&r.handler, std::move(params)};
  }
  return std::nullopt;
}

bool Router::hasPath(std::string_view path) const {
  auto parts = splitPath(path);
  for (const auto& r : routes_)
    if (matchSegments(r.segments, parts, nullptr)) return true;
  return false;
}

}  // namespace qm
