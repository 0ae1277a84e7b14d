#include "sandbox/core/faults.hpp"

#include <algorithm>

namespace qm::sandbox {

std::optional<Fault::Mode> faultMode(std::string_view name) {
  using M = Fault::Mode;
  if (name == "slow") return M::Slow;
  if (name == "500") return M::Error500;
  if (name == "503") return M::Error503;
  if (name == "html") return M::Html;
  if (name == "401") return M::Unauthorized;
  if (name == "drop") return M::Drop;
  if (name == "drop-after") return M::DropAfter;
  return std::nullopt;
}

std::string htmlErrorPage() {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"es\">\n<head>\n<meta charset=\"utf-8\">\n<title>502 Bad Gateway</title>\n"
      "<style>\nbody { font-family: sans-serif; margin: 3em auto; max-width: 42em; color: #333; }\n"
      "h1 { font-size: 1.6em; color: #b00; }\n.details { color: #777; font-size: 0.9em; }\n</style>\n"
      "</head>\n<body>\n<h1>502 Bad Gateway</h1>\n"
      "<p>El servidor que atiende esta dirección recibió una respuesta no válida del servicio de origen. "
      "Es posible que el servicio esté en mantenimiento o que haya demasiadas solicitudes en este momento.</p>\n"
      "<p>Vuelva a intentarlo dentro de unos minutos. Si el problema continúa, comuníquese con el área de "
      "soporte e indique la hora exacta en que ocurrió el error y la operación que estaba realizando.</p>\n"
      "<ul>\n<li>Verifique su conexión a Internet.</li>\n<li>Compruebe que la dirección sea correcta.</li>\n"
      "<li>Espere unos minutos antes de reintentar la operación.</li>\n</ul>\n"
      "<p class=\"details\">Referencia del incidente: sandbox-502. Puerta de enlace: proxy de pruebas.</p>\n";
  // Padding a real proxy would send too, so the page is about 2 kB.
  while (page.size() < 2000) page += "<!-- relleno de la página de error del proxy de pruebas -->\n";
  page += "<hr>\n<address>proxy de pruebas</address>\n</body>\n</html>\n";
  return page;
}

std::optional<Reply> faultReply(const Fault& fault) {
  switch (fault.mode) {
    case Fault::Mode::Error500:
      return fail(500, "Error interno del servidor (simulado)");
    case Fault::Mode::Error503:
      return fail(503, "Servicio no disponible temporalmente (simulado)");
    case Fault::Mode::Html:
      return raw(502, htmlErrorPage(), "text/html; charset=utf-8");
    case Fault::Mode::Unauthorized:
      return fail(401, kSessionExpired);
    case Fault::Mode::Slow:
    case Fault::Mode::Drop:
    case Fault::Mode::DropAfter:
      break;
  }
  return std::nullopt;
}

namespace {

// The modes a request names: `modes` as a list or as text separated by commas, else `mode`.
std::vector<std::string> modeNames(const Call& call) {
  std::vector<std::string> names;
  if (auto list = call.body.find("modes"); list != call.body.end() && list->is_array()) {
    for (const auto& item : *list) names.push_back(item.is_string() ? item.get<std::string>() : item.dump());
    return names;
  }
  std::string text = call.text("modes").value_or(call.text("mode", ""));
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    auto name = text.substr(start, end - start);
    auto first = name.find_first_not_of(' ');
    auto last = name.find_last_not_of(' ');
    if (first != std::string::npos) names.push_back(name.substr(first, last - first + 1));
    start = end + 1;
  }
  return names;
}

bool isHookPath(std::string_view path) {
  auto under = [&](std::string_view root) {
    return path == root || (path.starts_with(root) && path.size() > root.size() && path[root.size()] == '/');
  };
  return under("/_faults") || under("/_stats");
}

}  // namespace

void TestHooks::countRequest(const std::string& path) {
  if (isHookPath(path)) return;  // reading the counters must not change them
  std::lock_guard lock(mutex_);
  ++counts_[path];
  ++total_;
}

nlohmann::json TestHooks::stats() const {
  std::lock_guard lock(mutex_);
  auto paths = nlohmann::json::object();
  for (const auto& [path, count] : counts_) paths[path] = count;
  return {{"total", total_}, {"paths", std::move(paths)}};
}

void TestHooks::resetStats() {
  std::lock_guard lock(mutex_);
  counts_.clear();
  total_ = 0;
}

void TestHooks::setFault(Fault fault) {
  std::lock_guard lock(mutex_);
  random_.seed(fault.seed ? *fault.seed : std::random_device{}());
  fault_ = std::move(fault);
}

void TestHooks::clearFault() {
  std::lock_guard lock(mutex_);
  fault_.reset();
}

std::optional<Fault> TestHooks::takeFault(std::string_view path) {
  std::lock_guard lock(mutex_);
  if (!fault_ || isHookPath(path) || !path.starts_with(fault_->pathPrefix)) return std::nullopt;
  // The engine's output is fixed by the standard, so a seed repeats a run on any machine.
  if (fault_->chance < 100 && static_cast<int>(random_() % 100) >= fault_->chance) return std::nullopt;
  Fault met = *fault_;
  if (!met.modes.empty()) met.mode = met.modes[random_() % met.modes.size()];
  if (fault_->remaining > 0 && --fault_->remaining == 0) fault_.reset();
  return met;
}

bool TestHooks::pause(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  return !wake_.wait_for(lock, delay, [this] { return stopping_; });
}

void TestHooks::stopping() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
}

void registerTestOperations(Registry& registry, TestHooks& hooks) {
  registry.post("/_faults", Access::open(), [&hooks](Call& call) {
    auto names = modeNames(call);
    std::vector<Fault::Mode> modes;
    for (const auto& name : names) {
      auto mode = faultMode(name);
      if (!mode) return fail(400, "Modo de falla desconocido: use slow, 500, 503, html, 401, drop o drop-after");
      modes.push_back(*mode);
    }
    if (modes.empty()) return fail(400, "Modo de falla desconocido: use slow, 500, 503, html, 401, drop o drop-after");
    Fault fault;
    fault.mode = modes.front();
    if (modes.size() > 1) fault.modes = modes;
    auto chance = call.text("chance") ? call.integer("chance") : std::optional<std::int64_t>(100);
    if (!chance || *chance < 0 || *chance > 100) return fail(400, "chance debe ser un entero de 0 a 100");
    fault.chance = static_cast<int>(*chance);
    if (call.text("seed")) {
      auto seed = call.integer("seed");
      if (!seed || *seed < 0) return fail(400, "seed debe ser un entero no negativo");
      fault.seed = static_cast<std::uint64_t>(*seed);
    }
    auto count = call.text("count") ? call.integer("count") : std::optional<std::int64_t>(1);
    if (!count || *count < 0 || *count > 1'000'000) return fail(400, "count debe ser un entero de 0 a 1000000");
    fault.remaining = static_cast<int>(*count);
    auto ms = call.text("ms") ? call.integer("ms") : std::optional<std::int64_t>(1000);
    if (!ms || *ms < 0 || *ms > 120'000) return fail(400, "ms debe ser un entero de 0 a 120000");
    fault.delay = std::chrono::milliseconds(*ms);
    fault.pathPrefix = call.text("path", "");
    hooks.setFault(fault);
    return ok(nlohmann::json{{"mode", names.front()},
                             {"modes", names},
                             {"count", fault.remaining},
                             {"ms", *ms},
                             {"path", fault.pathPrefix},
                             {"chance", fault.chance},
                             {"seed", fault.seed ? nlohmann::json(*fault.seed) : nlohmann::json()}},
              "Falla programada");
  });
  registry.del("/_faults", Access::open(), [&hooks](Call&) {
    hooks.clearFault();
    return ok(nullptr, "Fallas eliminadas");
  });
  registry.get("/_stats", Access::open(), [&hooks](Call&) { return ok(hooks.stats()); });
  registry.del("/_stats", Access::open(), [&hooks](Call&) {
    hooks.resetStats();
    return ok(nullptr, "Contadores en cero");
  });
  registry.any("/_echo", Access::open(), [](Call& call) {
    auto headers = nlohmann::json::object();
    for (const auto& [name, value] : call.headers) headers[name] = value;
    auto files = nlohmann::json::array();
    for (const auto& f : call.files)
      files.push_back(
          {{"name", f.name}, {"filename", f.filename}, {"content_type", f.contentType}, {"size", f.bytes.size()}});
    return ok({{"method", call.method},
               {"path", call.path},
               {"headers", std::move(headers)},
               {"query", call.query},
               {"body", call.body},
               {"files", std::move(files)},
               {"content_type", call.contentType},
               {"raw_body", call.rawBody},
               {"signed_in", call.session.has_value()}});
  });
}

}  // namespace qm::sandbox
