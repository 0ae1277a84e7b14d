#pragma once
// What the customers and suppliers screens share when they answer: guarded endpoints, money
// and badges for the view models, failure notices, dialogs that close with page events.
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "client/core/engine.hpp"
#include "client/core/session/session.hpp"
#include "client/core/shell/screen_endpoint.hpp"
#include "client/customers/customer_rules.hpp"

namespace qm::customers {

// The guarded endpoints, session and parameters every screen shares.
using shell::endpoint;
using shell::intParam;
using shell::optional;
using shell::param;
using shell::ScreenHandler;
using shell::sessionOf;

// The customer portal the copied credentials point to.
inline constexpr const char* kPortalUrl = "https://clientes.quillmar.pe";

// Page events: lists listen to them ("from:body") and load themselves again.
inline constexpr const char* kDebtChanged = "qm:customer-debt-changed";  // a collection, reversal or mark-as-paid
inline constexpr const char* kDebtsFirstPage = "qm:customer-debts-first-page";
inline constexpr const char* kCustomersChanged = "qm:customers-changed";
inline constexpr const char* kSuppliersChanged = "qm:suppliers-changed";

// "S/ 1,234.50": these screens always show soles.
std::string money(Decimal amount);
nlohmann::json badge(const StatusLabel& status);
nlohmann::json fieldErrors(const FieldErrors& errors);

// The service client's options for calls whose failure the screen tells itself.
service::RequestOptions quiet();
// The service's `message` first, then the screen's fixed text.
std::string failureText(const service::ServiceError& error, std::string_view fallback);
void noticeFailure(Ctx& ctx, const service::ServiceError& error, std::string_view fallback);

// Raises page events with the answer (merged into its HX-Trigger).
void raise(http::Response& res, std::initializer_list<std::string_view> events);
// Closes the open dialog and raises `events`; nothing is swapped.
http::Response closeDialog(std::initializer_list<std::string_view> events = {});
// An answer that swaps nothing (a refusal told by a notice).
http::Response nothing();
// The answer swapped into another element than the one the request named.
void retarget(http::Response& res, std::string_view target, std::string_view swap = "outerHTML");

// Today in Lima (UTC−5 all year) as YYYY-MM-DD.
std::string todayInLima();

}  // namespace qm::customers
