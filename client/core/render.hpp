#pragma once
// Mustache rendering over JSON view models. Every template of the asset set is parsed
// when the renderer is made, so a broken template stops the program at start-up (and
// fails a test) instead of a screen at run time. Values are HTML-escaped unless a
// template asks for raw output with {{{ }}}.
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace qm {

class Renderer {
 public:
  static std::expected<Renderer, std::string> create(std::unordered_map<std::string, std::string> templates);

  // Renders template `name` ("core/layout") with `model`; every template is available
  // as a partial under its own name ({{> core/pager}}).
  std::expected<std::string, std::string> render(std::string_view name, const nlohmann::json& model) const;
  bool has(std::string_view name) const { return templates_.contains(std::string(name)); }

 private:
  struct Partials;  // the templates as mustache partials, built once
  std::unordered_map<std::string, std::string> templates_;
  std::shared_ptr<const Partials> partials_;
};

}  // namespace qm
