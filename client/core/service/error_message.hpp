#pragma once
// One readable message out of any failed answer: the envelope's `message` or `error`
// (text, object or list), the visible text of an HTML error page (or of a body that is one JSON
// text), the transport's own error, or "Error desconocido en el servidor". A body that is a JSON
// list, number or literal says nothing readable.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qm::service {

std::string readableMessage(const nlohmann::json& body, std::string_view rawBody, std::string_view transportError);

// The visible text of an HTML page: no tags, scripts or styles; entities decoded;
// white space collapsed; at most `limit` characters (not bytes).
std::string htmlVisibleText(std::string_view html, size_t limit = 300);

}  // namespace qm::service
