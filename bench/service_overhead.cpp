// The service client's cost per request (decorate + send + parse + message rules) against
// a bare libcurl GET of the same operation, both on loopback against the sandbox, in the
// same run. Both reuse their connection.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "client/core/service/service_client.hpp"
#include "sandbox/sandbox.hpp"

namespace {

// Write callback for libcurl. It appends size*n spaces to the string, so the sink records how long
// the body was without copying its bytes. Returning size*n reports the whole chunk as taken; any
// other count makes libcurl abort the transfer.
size_t discard(char*, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(size * n, ' ');
  return size * n;
}

// Times n calls on the steady clock, sorts the times and returns us[n/2], the median. With n =
// 2000 that is the 1001st fastest call. n must be at least 1, or the index reads an empty vector.
template <typename F>
double medianUs(F&& f, int n) {
  std::vector<double> us;
  for (int i = 0; i < n; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(us.begin(), us.end());
  return us[us.size() / 2];
}

}  // namespace

int main() {
  auto dir = std::filesystem::temp_directory_path() / "qm-bench-sandbox";
  std::filesystem::remove_all(dir);
  qm::sandbox::SandboxOptions o;
  o.dataDir = dir;
  o.apiKey = qm::service::kDefaultApiKey;
  auto sandbox = qm::sandbox::Sandbox::start(o).value();

  auto store = qm::SettingsStore::open(":memory:").value();
  qm::Settings settings(*store, "bench");
  // Seeds the "bench" profile with a token and a user before the client is built on these
  // settings.
  settings.set("qm_token", "0123456789abcdef");
  settings.set("qm_user", R"({"id":1,"location":{"id":"1"}})");
  qm::service::ServiceHub hub({sandbox->apiRoot(), qm::service::kDefaultApiKey, false});
  qm::service::ServiceClient client(hub, settings, {});

  std::string url = sandbox->apiRoot() + "/rest/version_check";
  // One easy handle serves every bare call, so libcurl can keep its connection open between them.
  // The options are set again on each call, but always to the same url, headers and sink.
  CURL* easy = curl_easy_init();
  std::string sink;
  curl_slist* headers = curl_slist_append(nullptr, (std::string("X-API-KEY: ") + qm::service::kDefaultApiKey).c_str());
  auto bare = [&] {
    sink.clear();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
    curl_easy_perform(easy);
  };
  auto ours = [&] { (void)client.get("/version_check"); };

  const int n = 2000;
  // Fifty untimed rounds of each kind set up both connections before any timing starts.
  for (int i = 0; i < 50; ++i) {
    bare();
    ours();
  }
  double b = medianUs(bare, n);
  double c = medianUs(ours, n);
  double b2 = medianUs(bare, n);  // the baseline again: the machine's drift shows here
  std::printf("bare libcurl GET        median %7.1f us (again: %.1f us)\n", b, b2);
  std::printf("service client GET      median %7.1f us\n", c);
  // The ratio divides by the faster of the two baseline medians. For example, b = 100, b2 = 110
  // and c = 150 give 1.50.
  std::printf("ratio client / bare     %.2f\n", c / std::min(b, b2));
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
  sandbox->stop();
  std::filesystem::remove_all(dir);
  return 0;
}
