#pragma once
// The operations the sandbox answers. Each subsystem adds its own in one function
// (registerSystemOperations, ...), e.g.
//
//   void registerCustomerOperations(Registry& r) {
//     r.get("/clients/:id", Access::permission({3, 47}), [](Call& call) {
//       auto row = call.storage.read([&](SQLite::Database& db) {
//         return selectOne(db, "SELECT id, name, numdoc FROM customers WHERE id = ? AND idempresa = ?",
//                          call.paramInteger("id").value_or(0), call.user().companyId);
//       });
//       return row.is_null() ? fail(404, "Cliente no encontrado") : ok(row);
//     });
//   }
//
// A POST whose body carries "_method" PUT, PATCH or DELETE is routed as that method.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sandbox/core/access.hpp"
#include "sandbox/core/call.hpp"
#include "sandbox/core/channel.hpp"
#include "sandbox/core/reply.hpp"
#include "sandbox/core/sandbox_api.hpp"

namespace qm::sandbox {

using Handler = std::function<Reply(Call&)>;

struct Operation {
  std::string method;  // "GET", "POST", "PUT", "PATCH", "DELETE" or "*" (any)
  std::string path;    // below the operations root; literal segments and ":name" parameters
  Access access;
  Handler handler;
  std::vector<std::string> segments;
};

class Registry {
 public:
  Registry(const SandboxOptions& options, Storage& storage) : options_(options), storage_(storage) {}
  // What the sandbox was started with: subsystems read their settings and the fault switch here.
  const SandboxOptions& options() const { return options_; }
  // The store, for what a subsystem serves outside its operations (the channel's sign-in).
  Storage& storage() const { return storage_; }

  // What "/ws" upgrades to; without one, "/ws" is an unknown address.
  void setChannel(std::shared_ptr<Channel> channel) { channel_ = std::move(channel); }
  Channel* channel() const { return channel_.get(); }

  void add(std::string method, std::string path, Access access, Handler handler);
  void get(std::string path, Access access, Handler h) { add("GET", std::move(path), std::move(access), std::move(h)); }
  void post(std::string path, Access access, Handler h) {
    add("POST", std::move(path), std::move(access), std::move(h));
  }
  void put(std::string path, Access access, Handler h) { add("PUT", std::move(path), std::move(access), std::move(h)); }
  void patch(std::string path, Access access, Handler h) {
    add("PATCH", std::move(path), std::move(access), std::move(h));
  }
  void del(std::string path, Access access, Handler h) {
    add("DELETE", std::move(path), std::move(access), std::move(h));
  }
  void any(std::string path, Access access, Handler h) { add("*", std::move(path), std::move(access), std::move(h)); }

  struct Match {
    const Operation* operation;
    PathParams params;
  };
  // HEAD is answered by GET. A literal segment wins over a parameter; an exact method over "*".
  std::optional<Match> match(std::string_view method, std::string_view path) const;
  // Some operation has this path under another method (answer 405, not 404).
  bool hasPath(std::string_view path) const;

  // Duplicate or malformed registrations; the sandbox refuses to start with any.
  const std::vector<std::string>& problems() const { return problems_; }
  const std::vector<Operation>& operations() const { return operations_; }

 private:
  const SandboxOptions& options_;
  Storage& storage_;
  std::shared_ptr<Channel> channel_;
  std::vector<Operation> operations_;
  std::vector<std::string> problems_;
};

// "/a//b/" -> {"a", "b"}.
std::vector<std::string> splitPath(std::string_view path);

}  // namespace qm::sandbox
