#include "client/core/session/register/register_page.hpp"

#include <algorithm>

#include "client/core/answers.hpp"
#include "client/core/engine.hpp"
#include "client/core/service/lookup_ops.hpp"
#include "client/core/session/session_ops.hpp"
#include "client/shared/address.hpp"
#include "client/shared/documents.hpp"
#include "client/shared/text.hpp"

namespace qm::session {

using nlohmann::json;
using service::messageOr;

namespace {

constexpr const char* kTitle = "Crea tu cuenta";
// Kept in the window's memory only while a registration runs, to sign in at the end
// when the service hands no token back. Never written to disk.
constexpr const char* kTypedPassword = "qm_registration_password";

struct BusinessType {
  const char* key;
  const char* label;
  const char* codigosunat;
  const char* afectacion;
};
constexpr BusinessType kBusinessTypes[] = {
    {"comercio", "Comercio General / Abarrotes", "01010101", "10"},
    {"restaurante", "Restaurante / Cafetería", "90101501", "10"},
    {"servicios", "Servicios Profesionales", "80101504", "10"},
    {"ferreteria", "Ferretería / Construcción", "31162800", "10"},
    {"farmacia", "Farmacia / Botica", "51101500", "10"},
    {"textil", "Ropa / Calzado", "53101600", "10"},
};

const BusinessType& businessType(const std::string& key) {
  for (const auto& t : kBusinessTypes)
    if (key == t.key) return t;
  return kBusinessTypes[0];
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

json readDraft(const Ctx& ctx) {
  auto draft = json::parse(ctx.windowGet(kRegistrationDraft).value_or("null"), nullptr, false);
  return draft.is_object() && draft.contains("userId") && draft.contains("token") ? draft : json();
}

void clearDraft(Ctx& ctx) {
  ctx.windowSet(kRegistrationDraft, "");
  ctx.windowSet(kTypedPassword, "");
}

struct Form {
  http::Params fields;
  std::string operator()(const char* name) const {
    auto it = fields.find(name);
    return it == fields.end() ? std::string() : it->second;
  }
};

json businessOptions(const std::string& selected) {
  json list = json::array();
  for (const auto& t : kBusinessTypes)
    list.push_back({{"key", t.key}, {"label", t.label}, {"selected", selected == t.key}});
  return list;
}

json stepTwo(Ctx& ctx, const Form& f) {
  std::string rubro = f("rubro").empty() ? "comercio" : f("rubro");
  return {{"step2", true},
          {"csrf", ctx.csrfToken()},
          {"ruc", digitsOnly(f("ruc"), 11)},
          {"razon_social", f("razon_social")},
          {"ncomercial", f("ncomercial")},
          {"direccion", f("direccion")},
          {"rubros", businessOptions(rubro)}};
}

http::Response showStepOne(Ctx& ctx, json model) {
  model["step1"] = true;
  model["csrf"] = ctx.csrfToken();
  return ctx.page("core/session/register/register", model, kTitle);
}

http::Response showStepTwo(Ctx& ctx, json model) {
  return ctx.page("core/session/register/register", model, kTitle);
}

// Step 2 is done: the session comes from the answer, or from signing in.
http::Response finish(Ctx& ctx, const json& answer, const json& draft) {
  auto client = ctx.service();
  ctx.notice(Notice::success("¡Configuración completada!"));
  bool ok = answer.is_object() && answer.value("code", json()) == 200 && answer.value("token", json()).is_string();
  if (ok) {
    ctx.settings.set(kToken, answer["token"].get<std::string>());
    storeUser(ctx.settings, answer);
    if (answer.contains("companies") && answer["companies"].is_array() && !answer["companies"].empty())
      storeCompanies(ctx.settings, answer["companies"]);
    else
      refreshCompanies(client, ctx.settings);
    clearDraft(ctx);
    return ctx.redirect("/");
  }
  auto password = ctx.windowGet(kTypedPassword).value_or("");
  if (!password.empty()) {
    auto signedIn = login(client, ctx.settings, draft.value("email", ""), password);
    clearDraft(ctx);
    if (signedIn) return ctx.redirect("/");
  }
  clearDraft(ctx);
  ctx.notice(Notice::error("Error al iniciar sesión automáticamente."));
  return ctx.redirect("/login");
}

}  // namespace

bool isAcceptablePassword(std::string_view password) {
  // One line: the rule's "." matches no line break (CR, LF, U+2028, U+2029).
  for (std::string_view lineBreak : {"\r", "\n", "\u2028", "\u2029"})
    if (password.find(lineBreak) != std::string_view::npos) return false;
  size_t n = charCount(password);
  bool letter =
      std::any_of(password.begin(), password.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
  bool digit =
      std::any_of(password.begin(), password.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
  return n >= 8 && n <= 72 && letter && digit;
}

void registerRegisterPage(Engine& engine) {
  auto& r = engine.router();
  r.get("/register", [](Ctx& ctx) {
    if (readSession(ctx.settings, ctx.isDesktop(), true).signedIn()) return ctx.redirect("/");
    // A password in an address ends up in history and logs: it is never used, and the
    // address is cleaned at once.
    for (const char* key : {"password", "pass", "pwd"}) {
      if (ctx.req.queryParam(key)) {
        http::Params rest;
        for (const auto& [k, v] : ctx.req.query)
          if (k != "password" && k != "pass" && k != "pwd") rest.emplace(k, v);
        std::string url = "/register";
        char sep = '?';
        for (const auto& [k, v] : rest) {
          url += sep + http::urlEncode(k) + "=" + http::urlEncode(v);
          sep = '&';
        }
        return ctx.redirect(url);
      }
    }
    auto email = trimmed(ctx.req.queryParam("email").value_or(""));
    auto name = ctx.req.queryParam("name").value_or("");
    json draft = readDraft(ctx);
    if (draft.is_object() && !email.empty() && lower(email) != lower(trimmed(draft.value("email", "")))) {
      clearDraft(ctx);
      draft = nullptr;
    }
    if (draft.is_object()) return showStepTwo(ctx, stepTwo(ctx, Form{}));
    return showStepOne(ctx, {{"email", email}, {"terms", !email.empty() && !name.empty()}});
  });

  r.post("/register/cuenta", [](Ctx& ctx) {
    Form f{ctx.req.form()};
    auto email = lower(trimmed(f("email")));
    json model{{"email", f("email")}, {"terms", f("terms") == "on"}};
    std::string error;
    if (f("password") != f("confirm")) {
      error = "Las contraseñas no coinciden.";
    } else if (!isAcceptablePassword(f("password"))) {
      error = "La contraseña debe tener entre 8 y 72 caracteres e incluir letras y números.";
    } else if (f("terms") != "on") {
      error = "Debes aceptar los términos y la política de privacidad.";
    }
    if (!error.empty()) {
      model["error"] = error;
      return showStepOne(ctx, model);
    }
    service::FormBody body;
    body.fields = {{"email", email}, {"password", f("password")}};
    auto answer = ctx.service().post("/register_account", body, quiet());
    if (!answer) {
      model["error"] = messageOr(answer.error().json, "Error al crear la cuenta");
      return showStepOne(ctx, model);
    }
    const json& a = answer->json;
    const json& data = a.contains("data") && a["data"].is_object() ? a["data"] : a;
    json draft{{"userId", data.value("user_id", json())},
               {"token", data.value("registration_token", json())},
               {"email", email}};
    if (draft["userId"].is_null() || !draft["token"].is_string()) {
      model["error"] = messageOr(a, "Error al crear la cuenta");
      return showStepOne(ctx, model);
    }
    ctx.windowSet(kRegistrationDraft, draft.dump());
    ctx.windowSet(kTypedPassword, f("password"));
    ctx.notice(Notice::success(data.value("resumed", false) ? "Continuemos con la configuración pendiente."
                                                            : "Cuenta creada. Ahora configuremos tu empresa."));
    return showStepTwo(ctx, stepTwo(ctx, Form{}));
  });

  r.post("/register/google", [](Ctx& ctx) {
    Form f{ctx.req.form()};
    json model{{"email", f("email")}, {"terms", f("terms") == "on"}};
    if (f("terms") != "on") {
      model["error"] = "Debes aceptar los términos y la política de privacidad.";
      return showStepOne(ctx, model);
    }
    auto client = ctx.service();
    auto settings = getPackages(client);
    if (!settings.contains("google_client_id") || !settings["google_client_id"].is_string() ||
        settings["google_client_id"].get<std::string>().empty()) {
      model["error"] = "El inicio de sesión con Google no está configurado.";
    } else {
      // Google's identity script is an outside service these pages do not load.
      model["error"] = "Google todavía no está disponible. Espera unos segundos e inténtalo nuevamente.";
    }
    return showStepOne(ctx, model);
  });

  r.post("/register/buscar-ruc", [](Ctx& ctx) {
    Form f{ctx.req.form()};
    json model = stepTwo(ctx, f);
    auto ruc = digitsOnly(f("ruc"), 11);
    if (!isValidRuc(ruc)) {
      model["rucError"] = "Ingresa un RUC peruano válido de 11 dígitos";
      return showStepTwo(ctx, model);
    }
    auto client = ctx.service();
    auto found = service::buscarSunat(client, ruc, "6", quiet());
    if (!found) {
      model["rucError"] =
          messageOr(found.error().json, "No se pudo consultar SUNAT. Puedes completar los datos manualmente.");
      return showStepTwo(ctx, model);
    }
    auto company = service::readRucLookup(*found);
    if (!company) {
      model["rucError"] = company.error().empty() ? "RUC no encontrado, por favor ingresa manual." : company.error();
      return showStepTwo(ctx, model);
    }
    model["razon_social"] = company->legalName;
    model["ncomercial"] = company->tradeName;
    model["direccion"] = company->address;
    ctx.notice(Notice::success("¡Datos encontrados automáticamente!"));
    return showStepTwo(ctx, model);
  });

  r.post("/register/empresa", [](Ctx& ctx) {
    Form f{ctx.req.form()};
    json model = stepTwo(ctx, f);
    json draft = readDraft(ctx);
    if (!draft.is_object()) {
      ctx.notice(Notice::error("La sesión de registro venció. Vuelve a iniciar el proceso."));
      return showStepOne(ctx, json::object());
    }
    auto ruc = digitsOnly(f("ruc"), 11);
    if (!isValidRuc(ruc))
      model["rucError"] = "Ingresa un RUC peruano válido.";
    else if (charCount(trimmed(f("razon_social"))) < 3)
      model["nameError"] = "Ingresa una razón social válida.";
    else if (charCount(trimmed(f("direccion"))) < 5)
      model["addressError"] = "Ingresa una dirección fiscal completa.";
    if (model.contains("rucError") || model.contains("nameError") || model.contains("addressError"))
      return showStepTwo(ctx, model);
    const auto& type = businessType(f("rubro"));
    service::FormBody body;
    body.fields = {{"user_id", draft["userId"]},
                   {"registration_token", draft["token"]},
                   {"ruc", ruc},
                   {"razon_social", trimmed(f("razon_social"))},
                   {"direccion", trimmed(f("direccion"))},
                   {"rubro", type.key},
                   {"codigosunat", type.codigosunat},
                   {"idtipoafectacion", type.afectacion}};
    auto answer = ctx.service().post("/setup_company", body, quiet());
    if (!answer) {
      if (answer.error().status == 401) {
        clearDraft(ctx);
        ctx.notice(Notice::error(messageOr(answer.error().json, answer.error().message)));
        return showStepOne(ctx, json::object());
      }
      model["error"] = messageOr(
          answer.error().json, answer.error().message.empty() ? "Error al guardar la empresa" : answer.error().message);
      return showStepTwo(ctx, model);
    }
    return finish(ctx, answer->json, draft);
  });
}

}  // namespace qm::session
