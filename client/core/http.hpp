#pragma once
// Transport-neutral request and response. Handlers and tests use these; the web
// server and the desktop's custom scheme only translate to and from them.
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace qm::http {

// Header names compare case-insensitively.
struct CaseLess {
  bool operator()(std::string_view a, std::string_view b) const;
};
using Headers = std::map<std::string, std::string, CaseLess>;
using Params = std::multimap<std::string, std::string>;

enum class Transport { Memory, WebServer, DesktopScheme };

struct Request {
  std::string method = "GET";
  std::string path = "/";  // decoded path, without the query
  Params query;
  Headers headers;
  std::string body;
  Transport transport = Transport::Memory;
  std::string profileId;        // set by the transport: which settings profile this browser uses
  std::string scheme = "http";  // what the page sees as its own origin's scheme

  std::optional<std::string> header(std::string_view name) const;
  std::optional<std::string> queryParam(std::string_view name) const;
  // Form fields of an application/x-www-form-urlencoded body (parsed on demand).
  Params form() const;
  std::optional<std::string> formField(std::string_view name) const;
  std::optional<std::string> cookie(std::string_view name) const;
  bool isHtmx() const { return header("HX-Request").has_value(); }
  bool isBoosted() const { return header("HX-Boosted").has_value(); }
  // Going back to a page htmx no longer has: it wants the whole page again.
  bool isHistoryRestore() const { return header("HX-History-Restore-Request").has_value(); }
  // An htmx request that swaps a part of the page (not a navigation).
  bool wantsFragment() const { return isHtmx() && !isBoosted() && !isHistoryRestore(); }
  bool isSafeMethod() const;
};

// A body that keeps coming (server-sent events): pull() waits up to `wait` for the next
// piece; "" when nothing came in time, nothing once the stream has ended.
class BodyStream {
 public:
  virtual ~BodyStream() = default;
  virtual std::optional<std::string> pull(std::chrono::milliseconds wait) = 0;
};

// When htmx raises an answer's page events: as the answer arrives (HX-Trigger), or once its swap
// has settled (HX-Trigger-After-Settle), for listeners that need the new content in place.
enum class EventTime { OnArrival, AfterSettle };

struct Response {
  int status = 200;
  Headers headers;
  std::vector<std::pair<std::string, std::string>> setCookies;  // name, full cookie text
  std::string body;
  std::shared_ptr<BodyStream> stream;  // when set, sent after `body` as it comes (web server only)

  void setHeader(std::string name, std::string value) { headers[std::move(name)] = std::move(value); }
  std::optional<std::string> header(std::string_view name) const;
  void addVary(std::string_view field);
  // Raises page event `name` with the answer; the events (and notices) it already raises at that
  // time stay. `detail` is the event's detail ({"value": detail} unless an object).
  void trigger(std::string_view name, nlohmann::json detail = true, EventTime when = EventTime::OnArrival);

  static Response html(std::string body, int status = 200);
  static Response text(std::string body, int status = 200);
  static Response json(std::string body, int status = 200);
  // A redirect that also works for htmx requests (they would swap a 30x target into the page).
  static Response redirect(const Request& req, std::string location);
};

std::string urlDecode(std::string_view text, bool plusIsSpace);
std::string urlEncode(std::string_view text);
Params parseQuery(std::string_view text);
std::string htmlEscape(std::string_view text);

}  // namespace qm::http
