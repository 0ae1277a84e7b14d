#pragma once
// Service-wide operations: the global announcement and the version check.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "client/core/service/service_client.hpp"

namespace qm::service {

struct Announcement {
  std::string message;
  std::string severity;  // "info", "success", "warning", "critical"
};

// GET /global_announcement (no error notice).
Result<std::optional<Announcement>> getGlobalAnnouncement(ServiceClient& client);

struct VersionInfo {
  std::string version;
  std::string notes;
  std::string downloadUrl;
};

// GET API_ROOT + "/rest/version_check", sent directly with only the API key.
std::expected<VersionInfo, std::string> checkVersion(std::string_view apiRoot, std::string_view apiKey);

// Compares "3.0.10" with "v3.0.9": a leading "v" dropped, parts as numbers, a missing
// part counting as 0. Negative, zero or positive.
int compareVersions(std::string_view a, std::string_view b);

}  // namespace qm::service
