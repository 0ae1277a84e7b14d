#pragma once
// Method + path pattern -> handler. Patterns are literal segments and ":name"
// parameters ("/clientes/:id"). Each subsystem registers its routes in one function.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/core/http.hpp"

namespace qm {

class Ctx;
using Handler = std::function<http::Response(Ctx&)>;
using PathParams = std::map<std::string, std::string, std::less<>>;

class Router {
 public:
  void get(std::string pattern, Handler h) { add("GET", std::move(pattern), std::move(h)); }
  void post(std::string pattern, Handler h) { add("POST", std::move(pattern), std::move(h)); }
  void put(std::string pattern, Handler h) { add("PUT", std::move(pattern), std::move(h)); }
  void del(std::string pattern, Handler h) { add("DELETE", std::move(pattern), std::move(h)); }
  void add(std::string method, std::string pattern, Handler h);

  struct Match {
    const Handler* handler;
    PathParams params;
  };
  // HEAD is answered by the GET route.
  std::optional<Match> match(std::string_view method, std::string_view path) const;
  // True when some route has this path under another method (answer 405, not 404).
  bool hasPath(std::string_view path) const;

 private:
  struct Route {
    std::string method;
    std::vector<std::string> segments;
    Handler handler;
  };
  std::vector<Route> routes_;
};

// The one reading of an address every matcher uses (the router, the screens' guards, the menu):
// its non-empty segments, so "/empresa", "/empresa/" and "//empresa" are one address.
std::vector<std::string> splitPath(std::string_view path);
// The address as that reading sees it: "/" and the segments ("//empresa/" -> "/empresa").
std::string canonicalPath(std::string_view path);
// Whether `path` is an address of `pattern` ("/clientes/:id"), read as the router reads it.
bool pathMatches(std::string_view pattern, std::string_view path);

}  // namespace qm
