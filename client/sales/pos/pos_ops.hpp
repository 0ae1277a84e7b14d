#pragma once
// The point of sale's service operations: the branch's series and the next number of one, the
// company's retention and perception settings, gift cards, and quotes made from the sale screen.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "client/core/service/service_client.hpp"

namespace qm::sales {

using service::RequestOptions;
using service::Result;
using service::ServiceClient;

// POST /serie, form-encoded `id` = branch and, when set, `documentType`: the list (the answer
// or its `data`).
Result<nlohmann::json> getSeries(ServiceClient& client, std::string_view loc, std::string_view documentType,
                                 RequestOptions options = {});

struct Correlativo {
  std::string number = "00000001";  // 8 digits
  std::string lastDate;             // last_date, "" when unknown
};
// POST /correlativo, form-encoded `id` = branch, `documentType`, `idserie`. The number is the
// answer when it is text, else its `correlativo`, else its first member's value (also inside
// `data`), padded to 8 digits.
Result<Correlativo> getCorrelativo(ServiceClient& client, std::string_view loc, std::string_view documentType,
                                   std::string_view serieId, RequestOptions options = {});

// The correlativo as shown and sent: its digits, zero-padded to 8 ("00000001" when none).
std::string padCorrelativo(std::string_view text);
// What an answer of /correlativo says (exposed for tests).
Correlativo readCorrelativo(const nlohmann::json& answer);

// GET /retencion_config, query `idempresa`: `data.data` (or `data`) with `es_agente_percepcion`,
// `tasa_percepcion` and `tasa_retencion` as the service gives them; an empty object when absent.
Result<nlohmann::json> getRetencionConfig(ServiceClient& client, std::string_view idempresa,
                                          RequestOptions options = {});

// GET /giftcards_check, query `code`: the whole answer (readGiftCardCheck reads it).
Result<nlohmann::json> checkGiftCard(ServiceClient& client, std::string_view code, RequestOptions options = {});

// POST /giftcards_use, form-encoded `code`, `amount`, `tid`: charges an issued sale's card.
Result<nlohmann::json> useGiftCard(ServiceClient& client, std::string_view code, std::string_view amount,
                                   std::string_view tid, RequestOptions options = {});

// A quote the service took: its id and number ("PF-" + tid).
struct CreatedQuote {
  std::string id;
  std::string tid;
};
// POST /quote_create, form-encoded (quoteForm's fields). An answer with a `code` other than 200
// or 201, or a `status` false, is a refusal: its `message` is the error's.
Result<CreatedQuote> createQuote(ServiceClient& client, const nlohmann::json& fields, RequestOptions options = {});

// GET /quote_ticket, query `id`: the 80 mm ticket as base64 (`ticket`) and its file name (`name`,
// empty when the service gave none). No ticket is an error with the answer's `message`.
struct QuoteTicket {
  std::string ticket;
  std::string name;
};
Result<QuoteTicket> getQuoteTicket(ServiceClient& client, std::string_view id, RequestOptions options = {});

}  // namespace qm::sales
