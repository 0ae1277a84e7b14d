#pragma once
// What an operation answers. Most answers are the service envelope
// {"code":..,"message":..,"data":..}; downloads are raw bytes.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace qm::sandbox {

struct Reply {
  int status = 200;
  // The JSON object sent for envelope answers; null for raw and file answers, which send `body`.
  nlohmann::json envelope;
  std::string body;
  std::string contentType = "application/json; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;

  // A member beside code/message/data: sign-in's `token`, the version check's `version`.
  Reply& with(std::string_view key, nlohmann::json value) &;
  Reply&& with(std::string_view key, nlohmann::json value) &&;
  Reply& header(std::string name, std::string value) &;
  Reply&& header(std::string name, std::string value) &&;

  bool isEnvelope() const { return envelope.is_object(); }
  // The bytes to send: the envelope as JSON (bad UTF-8 replaced, never thrown on) or `body`.
  std::string payload() const;
};

// HTTP 200 {"code":200,"message":message,"data":data}; a null `data` is left out.
Reply ok(nlohmann::json data = nullptr, std::string message = "OK");
// HTTP 201, same shape.
Reply created(nlohmann::json data = nullptr, std::string message = "Registrado correctamente");
// HTTP `status` {"code":status,"message":message}.
Reply fail(int status, std::string message);
// A download: the bytes as they are, with Content-Disposition naming the file.
Reply file(std::string bytes, std::string contentType, std::string_view filename);
// Anything else, sent as it stands.
Reply raw(int status, std::string body, std::string contentType);

// The fixed texts the framework answers with.
inline constexpr const char* kSessionExpired = "Sesión expirada, inicia sesión nuevamente";
inline constexpr const char* kBadApiKey = "API key inválida";
inline constexpr const char* kNoPermission = "No tienes permiso para esta acción";
inline constexpr const char* kBranchRefused = "No tienes acceso a esta sede";

}  // namespace qm::sandbox
