#pragma once
// Where the Remote service answers. API_ROOT has no trailing "/"; operations hang
// under API_ROOT + "/rest".
#include <string>
#include <string_view>

namespace qm::service {

// The maker's public service address, used by the desktop when no absolute address is set.
inline constexpr const char* kPublicServiceRoot = "https://servicio.quillmar.pe/backend/seller";
inline constexpr const char* kRelativeServiceRoot = "/backend/seller";

// `apiUrlSetting`: the `api_url` client setting. `deploymentRoot`: the absolute root this
// program was started with (--api-url, the sandbox, or the public address); a relative
// value is taken on its origin, as a browser takes it on the page's own origin.
std::string resolveApiRoot(std::string_view apiUrlSetting, bool desktop, std::string_view deploymentRoot);
std::string operationsRoot(std::string_view apiRoot);
// API_ROOT without its first "/seller" path segment, + "/userfiles/product/".
std::string productImageUrl(std::string_view apiRoot);
// "" or "default.png" mean no picture.
bool hasProductImage(std::string_view image);

}  // namespace qm::service
