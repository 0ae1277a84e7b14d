#include "client/core/view_helpers.hpp"

#include "client/core/http.hpp"

namespace qm {

using nlohmann::json;

std::string withQuery(std::string_view url, std::string_view key, std::string_view value) {
  auto q = url.find('?');
  std::string path(url.substr(0, q));
  auto params = q == std::string_view::npos ? http::Params{} : http::parseQuery(url.substr(q + 1));
  params.erase(std::string(key));
  params.emplace(std::string(key), std::string(value));
  std::string out = path;
  char sep = '?';
  for (const auto& [k, v] : params) {
    out += sep + http::urlEncode(k) + "=" + http::urlEncode(v);
    sep = '&';
  }
  return out;
}

json pagerView(const Pager& p, std::string_view label, std::string_view url, std::string_view target) {
  auto pageUrl = [&](int page) {
    return withQuery(withQuery(url, "size", std::to_string(p.pageSize)), "page", std::to_string(page));
  };
  json buttons = json::array();
  for (const auto& item : p.items) {
    if (item.kind == PagerItem::Gap) {
      buttons.push_back({{"gap", true}});
    } else {
      buttons.push_back({{"page", item.page}, {"url", pageUrl(item.page)}, {"current", item.current}});
    }
  }
  json sizes = json::array();
  for (int s : kPageSizes) sizes.push_back({{"size", s}, {"selected", s == p.pageSize}});
  return {
      {"info", "Mostrando " + std::to_string(p.first) + " - " + std::to_string(p.last) + " de " +
                   std::to_string(p.total) + " " + std::string(label)},
      {"target", target},
      {"sizeUrl", withQuery(url, "page", "1")},
      {"sizes", sizes},
      {"firstUrl", pageUrl(1)},
      {"prevUrl", pageUrl(p.page - 1)},
      {"nextUrl", pageUrl(p.page + 1)},
      {"lastUrl", pageUrl(p.pages)},
      {"hasPrev", p.hasPrev},
      {"hasNext", p.hasNext},
      {"buttons", buttons},
  };
}

}  // namespace qm
