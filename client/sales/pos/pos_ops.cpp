/*
 * Wraps the point of sale's service calls and reads their loosely shaped answers into fixed
 * results. Each call posts form fields or sends query parameters through ServiceClient and passes
 * a transport failure on unchanged. The readers look in the answer itself and in its `data`
 * object, since the service answers in either shape. Correlativo numbers go through
 * padCorrelativo, so every number leaves here as at least 8 digits. Quote creation and quote
 * tickets turn refusals written in the answer body into ServiceError values.
 */
#include "client/sales/pos/pos_ops.hpp"

#include "client/shared/json_fields.hpp"
#include "client/shared/text.hpp"

namespace qm::sales {

using nlohmann::json;

// Leading zeros are removed before padding: "15" and "0015" both become "00000015". Text with no
// digits, or only zeros, gives "00000001". Nine or more digits are returned as they are, not cut.
std::string padCorrelativo(std::string_view text) {
  auto digits = digitsOnly(text);
  auto start = digits.find_first_not_of('0');
  digits = start == std::string::npos ? std::string() : digits.substr(start);
  if (digits.empty()) return "00000001";
  if (digits.size() < 8) digits.insert(0, 8 - digits.size(), '0');
  return digits;
}

// The answer may be the number itself, an object with correlativo, or an object whose first member
// is the number, each possibly under `data`. When no number is found, out.number keeps its default
// "00000001".
Correlativo readCorrelativo(const json& answer) {
  Correlativo out;
  const json* source = &answer;
  if (answer.is_object() && answer.contains("data") && (answer["data"].is_object() || answer["data"].is_string()))
    source = &answer["data"];
  std::string number;
  if (source->is_string() || source->is_number()) {
    number = textOf(*source);
  } else if (source->is_object()) {
    if (source->contains("correlativo"))
      number = textOf(*source, "correlativo");
    else if (!source->empty())
      number = textOf(source->begin().value());
    // last_date is taken from the same level as the number first, and from the top-level answer
    // only when that gave nothing.
    if (source->contains("last_date")) out.lastDate = textOf(*source, "last_date");
  }
  if (answer.is_object() && out.lastDate.empty() && answer.contains("last_date"))
    out.lastDate = textOf(answer, "last_date");
  if (!number.empty()) out.number = padCorrelativo(number);
  return out;
}

Result<json> getSeries(ServiceClient& client, std::string_view loc, std::string_view documentType,
                       RequestOptions options) {
  json fields = {{"id", std::string(loc)}};
  if (!documentType.empty()) fields["documentType"] = std::string(documentType);
  auto got = client.post("/serie", service::FormBody{fields}, options);
  if (!got) return std::unexpected(got.error());
  return listOf(got->json);
}

Result<Correlativo> getCorrelativo(ServiceClient& client, std::string_view loc, std::string_view documentType,
                                   std::string_view serieId, RequestOptions options) {
  json fields = {
      {"id", std::string(loc)}, {"documentType", std::string(documentType)}, {"idserie", std::string(serieId)}};
  auto got = client.post("/correlativo", service::FormBody{fields}, options);
  if (!got) return std::unexpected(got.error());
  // A body that was not JSON is read as the bare number text, trimmed.
  if (got->json.is_null()) return readCorrelativo(json(trimmed(got->body)));
  return readCorrelativo(got->json);
}

Result<json> getRetencionConfig(ServiceClient& client, std::string_view idempresa, RequestOptions options) {
  options.query = {{"idempresa", std::string(idempresa)}};
  auto got = client.get("/retencion_config", options);
  if (!got) return std::unexpected(got.error());
  const json* at = &got->json;
  // Descends through at most two nested `data` objects, so both {data:{…}} and {data:{data:{…}}}
  // reach the settings. Anything that is not an object gives {}.
  for (int depth = 0; depth < 2 && at->is_object() && at->contains("data") && (*at)["data"].is_object(); ++depth)
    at = &(*at)["data"];
  return at->is_object() ? *at : json::object();
}

Result<json> checkGiftCard(ServiceClient& client, std::string_view code, RequestOptions options) {
  options.query = {{"code", std::string(code)}};
  auto got = client.get("/giftcards_check", options);
  if (!got) return std::unexpected(got.error());
  return got->json;
}

Result<json> useGiftCard(ServiceClient& client, std::string_view code, std::string_view amount, std::string_view tid,
                         RequestOptions options) {
  json fields = {{"code", std::string(code)}, {"amount", std::string(amount)}, {"tid", std::string(tid)}};
  auto got = client.post("/giftcards_use", service::FormBody{fields}, options);
  if (!got) return std::unexpected(got.error());
  return got->json;
}

Result<CreatedQuote> createQuote(ServiceClient& client, const json& fields, RequestOptions options) {
  auto got = client.post("/quote_create", service::FormBody{fields}, options);
  if (!got) return std::unexpected(got.error());
  const json& answer = got->json;
  // Builds the refusal from the HTTP status and the answer, using the answer's message when it has
  // one, else the given fallback.
  auto refused = [&](std::string fallback) {
    service::ServiceError error;
    error.status = got->status;
    error.json = answer;
    error.message = textOf(answer, "message");
    if (error.message.empty()) error.message = std::move(fallback);
    return std::unexpected(std::move(error));
  };
  if (!answer.is_object()) return refused("Respuesta no válida del servicio");
  // Some answers say 200 over HTTP and refuse in the body.
  if (auto code = answer.find("code"); code != answer.end() && code->is_number()) {
    auto value = code->get<double>();
    if (value != 200 && value != 201) return refused("Error al crear proforma");
  }
  if (auto status = answer.find("status"); status != answer.end()) {
    if ((status->is_boolean() && !status->get<bool>()) ||
        (status->is_string() && status->get<std::string>() == "false"))
      return refused("Error al crear proforma");
  }
  const json& data = answer.contains("data") && answer["data"].is_object() ? answer["data"] : answer;
  CreatedQuote out;
  // The top-level id and tid win; `data` only fills what the top level lacks.
  for (const json* at : {&answer, &data}) {
    if (out.id.empty()) out.id = textOf(*at, "id");
    if (out.tid.empty()) out.tid = textOf(*at, "tid");
  }
  return out;
}

Result<QuoteTicket> getQuoteTicket(ServiceClient& client, std::string_view id, RequestOptions options) {
  options.query = {{"id", std::string(id)}};
  auto got = client.get("/quote_ticket", options);
  if (!got) return std::unexpected(got.error());
  const json& answer = got->json;
  QuoteTicket out;
  if (answer.is_object()) {
    const json& data = answer.contains("data") && answer["data"].is_object() ? answer["data"] : answer;
    for (const json* at : {&answer, &data}) {
      if (out.ticket.empty()) out.ticket = textOf(*at, "ticket");
      if (out.name.empty()) out.name = trimmed(textOf(*at, "name"));
    }
  }
  // An answer with no ticket text, including one that is not an object, is turned into an error
  // here, even with an HTTP success.
  if (out.ticket.empty()) {
    service::ServiceError error;
    error.status = got->status;
    error.json = answer;
    error.message = textOf(answer, "message");
    if (error.message.empty()) error.message = "No se pudo generar el ticket";
    return std::unexpected(std::move(error));
  }
  return out;
}

}  // namespace qm::sales
