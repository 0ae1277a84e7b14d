#include "client/core/service/system_ops.hpp"

#include <cstdlib>

#include "client/core/service/error_message.hpp"
#include "client/core/service/service_root.hpp"
#include "client/shared/json_fields.hpp"

namespace qm::service {

using nlohmann::json;

namespace {

// A member at the top level or inside `data`.
const json* member(const json& body, std::string_view key) {
  if (!body.is_object()) return nullptr;
  if (auto it = body.find(key); it != body.end() && !it->is_null()) return &*it;
  if (auto data = body.find("data"); data != body.end() && data->is_object())
    if (auto it = data->find(key); it != data->end() && !it->is_null()) return &*it;
  return nullptr;
}

std::vector<long> versionParts(std::string_view v) {
  if (!v.empty() && (v.front() == 'v' || v.front() == 'V')) v.remove_prefix(1);
  std::vector<long> parts;
  while (true) {
    auto dot = v.find('.');
    parts.push_back(std::strtol(std::string(v.substr(0, dot)).c_str(), nullptr, 10));
    if (dot == std::string_view::npos) break;
    v.remove_prefix(dot + 1);
  }
  return parts;
}

}  // namespace

Result<std::optional<Announcement>> getGlobalAnnouncement(ServiceClient& client) {
  RequestOptions options;
  options.skipErrorToast = true;
  auto answer = client.get("/global_announcement", options);
  if (!answer) return std::unexpected(answer.error());
  const json* a = member(answer->json, "announcement");
  if (!a || !a->is_object()) return std::optional<Announcement>{};
  Announcement out{textOf(*a, "message"), textOf(*a, "severity")};
  if (out.message.empty()) return std::optional<Announcement>{};
  return std::optional<Announcement>{std::move(out)};
}

std::expected<VersionInfo, std::string> checkVersion(std::string_view apiRoot, std::string_view apiKey) {
  WireRequest wire;
  wire.url = operationsRoot(apiRoot) + "/version_check";
  wire.headers.emplace_back("X-API-KEY", std::string(apiKey));
  wire.timeoutMs = 15000;
  auto answer = perform(wire);
  if (!answer) return std::unexpected(answer.error().message);
  auto body = json::parse(answer->body, nullptr, false);
  if (answer->status < 200 || answer->status >= 300)
    return std::unexpected(readableMessage(body.is_discarded() ? json() : body, answer->body, ""));
  VersionInfo info;
  for (const char* key : {"version", "latest_version"}) {
    if (const json* v = member(body, key); v && v->is_string() && !v->get<std::string>().empty()) {
      info.version = v->get<std::string>();
      break;
    }
  }
  if (info.version.empty()) return std::unexpected("El servicio no indicó su versión");
  if (const json* n = member(body, "notes"); n && n->is_string()) info.notes = n->get<std::string>();
  if (const json* d = member(body, "download_url"); d && d->is_string()) info.downloadUrl = d->get<std::string>();
  return info;
}

int compareVersions(std::string_view a, std::string_view b) {
  auto pa = versionParts(a);
  auto pb = versionParts(b);
  for (size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    long x = i < pa.size() ? pa[i] : 0;
    long y = i < pb.size() ? pb[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

}  // namespace qm::service
