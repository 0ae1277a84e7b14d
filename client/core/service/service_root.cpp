/*
 * Turns the `api_url` setting into the service root in several steps. It trims the value and falls
 * back to the relative default when the value is empty. A relative value is then made absolute:
 * the desktop replaces it with the deployment root or the public root, and otherwise it is placed
 * on the deployment root's origin. Finally every trailing "/" is removed, then one trailing
 * "/rest", compared without regard to case. `operationsRoot` adds "/rest" back, and
 * `productImageUrl` removes the first whole "/seller" segment from the path.
 */
#include "client/core/service/service_root.hpp"

#include <algorithm>
#include <cctype>

namespace qm::service {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), s.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

bool endsWithNoCase(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && startsWithNoCase(s.substr(s.size() - suffix.size()), suffix);
}

bool isAbsolute(std::string_view v) {
  return startsWithNoCase(v, "http://") || startsWithNoCase(v, "https://");
}

// "https://host:8080/a/b" -> "https://host:8080"
std::string_view originOf(std::string_view url) {
  auto scheme = url.find("://");
  // With no "://" the origin is empty, so a relative deployment root leaves only the setting's
  // path.
  if (scheme == std::string_view::npos) return {};
  auto slash = url.find('/', scheme + 3);
  return slash == std::string_view::npos ? url : url.substr(0, slash);
}

}  // namespace

std::string resolveApiRoot(std::string_view apiUrlSetting, bool desktop, std::string_view deploymentRoot) {
  std::string value(trim(apiUrlSetting));
  if (value.empty()) value = kRelativeServiceRoot;
  if (!isAbsolute(value)) {
    // Inside the desktop a relative path would point at our own pages.
    if (desktop) {
      // On the desktop the setting's relative path is thrown away entirely, not joined to
      // anything.
      value = deploymentRoot.empty() ? kPublicServiceRoot : std::string(deploymentRoot);
    } else if (!deploymentRoot.empty()) {
      value = std::string(originOf(deploymentRoot)) + (value.starts_with('/') ? "" : "/") + value;
    }
  }
  while (value.ends_with('/')) value.pop_back();
  if (endsWithNoCase(value, "/rest")) value.resize(value.size() - 5);
  return value;
}

std::string operationsRoot(std::string_view apiRoot) {
  return std::string(apiRoot) + "/rest";
}

std::string productImageUrl(std::string_view apiRoot) {
  std::string root(apiRoot);
  // Only a whole path segment: a host such as "seller.example" is left alone.
  auto scheme = root.find("://");
  // Without a scheme the search starts at 0. With a scheme but no "/" after the host, the position
  // is npos and nothing is removed.
  size_t pathStart = scheme == std::string::npos ? 0 : root.find('/', scheme + 3);
  if (pathStart != std::string::npos) {
    for (size_t pos = root.find("/seller", pathStart); pos != std::string::npos; pos = root.find("/seller", pos + 1)) {
      size_t end = pos + 7;
      if (end == root.size() || root[end] == '/') {
        root.erase(pos, 7);
        break;
      }
    }
  }
  return root + "/userfiles/product/";
}

bool hasProductImage(std::string_view image) {
  return !image.empty() && image != "default.png";
}

}  // namespace qm::service
