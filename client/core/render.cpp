#include "client/core/render.hpp"

#include <kainjow/mustache.hpp>

#include <atomic>
#include <cstdint>

namespace qm {

struct Renderer::Partials {
  std::unordered_map<std::string, kainjow::mustache::data> table;
  std::uint64_t generation = 0;  // tells apart renderers in the per-thread cache
};

namespace mst = kainjow::mustache;
using json = nlohmann::json;

namespace {

// Mustache knows no numbers: they become their JSON text; null becomes false so that
// {{#x}} skips it. Money and dates are formatted by the view model before this.
mst::data toData(const json& j) {
  switch (j.type()) {
    case json::value_t::object: {
      mst::data d{mst::data::type::object};
      for (const auto& [k, v] : j.items()) d.set(k, toData(v));
      return d;
    }
    case json::value_t::array: {
      mst::data l{mst::data::type::list};
      for (const auto& v : j) l.push_back(toData(v));
      return l;
    }
    case json::value_t::string:
      return mst::data{j.get<std::string>()};
    case json::value_t::boolean:
      return j.get<bool>() ? mst::data{mst::data::type::bool_true} : mst::data{mst::data::type::bool_false};
    case json::value_t::null:
    case json::value_t::discarded:
      return mst::data{mst::data::type::bool_false};
    default:
      return mst::data{j.dump()};
  }
}

// Resolves {{> name}} against the template table instead of the view model.
class TemplateContext : public mst::context<std::string> {
 public:
  TemplateContext(const mst::data* root, const std::unordered_map<std::string, mst::data>& partials)
      : mst::context<std::string>(root), partials_(partials) {}
  const mst::data* get_partial(const std::string& name) const override {
    auto it = partials_.find(name);
    return it == partials_.end() ? nullptr : &it->second;
  }

 private:
  const std::unordered_map<std::string, mst::data>& partials_;
};

}  // namespace

std::expected<Renderer, std::string> Renderer::create(std::unordered_map<std::string, std::string> templates) {
  for (const auto& [name, text] : templates) {
    mst::mustache tmpl{text};
    if (!tmpl.is_valid()) return std::unexpected("plantilla " + name + ": " + tmpl.error_message());
  }
  Renderer r;
  r.templates_ = std::move(templates);
  static std::atomic<std::uint64_t> generations{0};
  auto partials = std::make_shared<Partials>();
  partials->generation = ++generations;
  for (const auto& [name, text] : r.templates_) partials->table.emplace(name, mst::data{text});
  r.partials_ = std::move(partials);
  return r;
}

std::expected<std::string, std::string> Renderer::render(std::string_view name, const json& model) const {
  auto it = templates_.find(std::string(name));
  if (it == templates_.end()) return std::unexpected("plantilla desconocida: " + std::string(name));
  // Parsed templates are kept per thread: rendering mutates the template object.
  thread_local std::uint64_t cachedGeneration = 0;
  thread_local std::unordered_map<std::string, std::unique_ptr<mst::mustache>> cache;
  if (cachedGeneration != partials_->generation) {
    cache.clear();
    cachedGeneration = partials_->generation;
  }
  auto& slot = cache[it->first];
  if (!slot) slot = std::make_unique<mst::mustache>(it->second);
  mst::mustache& tmpl = *slot;
  auto data = toData(model);
  TemplateContext ctx(&data, partials_->table);
  std::string out = tmpl.render(ctx);
  if (!tmpl.is_valid()) return std::unexpected("plantilla " + std::string(name) + ": " + tmpl.error_message());
  return out;
}

}  // namespace qm
