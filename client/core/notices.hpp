#pragma once
// Transient notices (top right). A handler adds them to its context; the engine sends
// them with the answer: as an htmx event for fragments, inside the page for full pages,
// and kept for the next page after a redirect. A notice with an id replaces the one
// on screen with the same id (a progress notice turns into its result that way).
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace qm {

struct Notice {
  enum class Kind { Success, Error, Plain, Progress };
  Kind kind = Kind::Plain;
  std::string message;
  std::string id;         // empty: a new notice
  int durationMs = 3000;  // 0: stays until replaced or closed (progress)

  static Notice success(std::string message, std::string id = {}) {
    return {Kind::Success, std::move(message), std::move(id)};
  }
  static Notice error(std::string message, std::string id = {}) {
    return {Kind::Error, std::move(message), std::move(id)};
  }
  static Notice plain(std::string message, std::string id = {}) {
    return {Kind::Plain, std::move(message), std::move(id)};
  }
  static Notice progress(std::string message, std::string id) {
    return {Kind::Progress, std::move(message), std::move(id), 0};
  }
};

nlohmann::json toJson(const Notice& n);

// The name of the page event that carries notices.
inline constexpr const char* kNoticeEvent = "qm:notice";

// The confirmation dialog every deletion and commit asks through. Rendered as htmx's
// hx-confirm plus data attributes that the page script turns into our own dialog.
struct Confirm {
  std::string message;
  std::string title = "¿Confirmas esta acción?";
  std::string confirmLabel = "Confirmar";
  std::string cancelLabel = "Cancelar";
  bool danger = false;
};

// View model for the partial "core/confirm_attrs".
nlohmann::json toJson(const Confirm& c);

}  // namespace qm
