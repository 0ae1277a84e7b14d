#include "client/core/session/recovery/recovery_pages.hpp"

#include "client/core/engine.hpp"
#include "client/shared/text.hpp"

namespace qm::session {

using nlohmann::json;
using service::messageOr;

namespace {

// A success is `code` 200/201 or `status` "success"; an envelope saying otherwise is a failure.
bool succeeded(const json& body) {
  if (!body.is_object()) return true;
  if (body.contains("status") && body["status"].is_string())
    return body["status"] == "success" || body["status"] == "Success";
  if (body.contains("code") && body["code"].is_number()) return body["code"] == 200 || body["code"] == 201;
  return true;
}

// Sends a recovery form without a notice (the page shows its own error box): the
// readable failure, or nothing when it went through.
std::optional<std::string> sendQuietly(Ctx& ctx, const char* path, json fields, const char* fallback) {
  service::FormBody form;
  form.fields = std::move(fields);
  service::RequestOptions quiet;
  quiet.skipErrorToast = true;
  auto answer = ctx.service().post(path, form, quiet);
  if (answer && succeeded(answer->json)) return std::nullopt;
  return messageOr(answer ? answer->json : answer.error().json, fallback);
}

}  // namespace

void registerRecoveryPages(Engine& engine) {
  auto& r = engine.router();
  r.get("/forgot-password", [](Ctx& ctx) {
    return ctx.page("core/session/recovery/forgot", {{"csrf", ctx.csrfToken()}}, "¿Olvidaste tu contraseña?");
  });
  r.post("/forgot-password", [](Ctx& ctx) {
    auto email = ctx.req.formField("email").value_or("");
    json model{{"csrf", ctx.csrfToken()}, {"email", email}};
    if (email.find('@') == std::string::npos) {
      model["error"] = "Ingresa un correo electrónico válido.";
      return ctx.page("core/session/recovery/forgot", model, "¿Olvidaste tu contraseña?");
    }
    if (auto error = sendQuietly(ctx, "/forgot_password", {{"email", email}}, "Error al enviar el correo")) {
      model["error"] = *error;
      return ctx.page("core/session/recovery/forgot", model, "¿Olvidaste tu contraseña?");
    }
    ctx.notice(Notice::success("Correo enviado correctamente"));
    model["sent"] = true;
    return ctx.page("core/session/recovery/forgot", model, "¿Olvidaste tu contraseña?");
  });

  auto resetModel = [](Ctx& ctx, const std::string& email, const std::string& code) {
    return json{{"csrf", ctx.csrfToken()}, {"email", email}, {"code", code}};
  };
  r.get("/reset-password", [resetModel](Ctx& ctx) {
    auto email = ctx.req.queryParam("email").value_or("");
    auto code = ctx.req.queryParam("code").value_or("");
    if (email.empty() || code.empty()) ctx.notice(Notice::error("Enlace de recuperación inválido o incompleto."));
    return ctx.page("core/session/recovery/reset", resetModel(ctx, email, code), "Restablecer contraseña");
  });
  r.post("/reset-password", [resetModel](Ctx& ctx) {
    auto form = ctx.req.form();
    auto field = [&](const char* name) {
      auto it = form.find(name);
      return it == form.end() ? std::string() : it->second;
    };
    auto model = resetModel(ctx, field("email"), field("code"));
    auto password = field("password");
    if (field("email").empty() || field("code").empty()) {
      model["error"] = "Enlace de recuperación inválido o incompleto.";
    } else if (password != field("confirm")) {
      model["error"] = "Las contraseñas no coinciden";
    } else if (charCount(password) < 6) {
      model["error"] = "La contraseña debe tener al menos 6 caracteres";
    }
    if (model.contains("error")) return ctx.page("core/session/recovery/reset", model, "Restablecer contraseña");
    if (auto error = sendQuietly(ctx, "/reset_password",
                                 {{"email", field("email")}, {"code", field("code")}, {"password", password}},
                                 "Error al actualizar la contraseña")) {
      model["error"] = *error;
      return ctx.page("core/session/recovery/reset", model, "Restablecer contraseña");
    }
    ctx.notice(Notice::success("¡Contraseña actualizada con éxito!"));
    model["done"] = true;
    return ctx.page("core/session/recovery/reset", model, "Restablecer contraseña");
  });
}

}  // namespace qm::session
