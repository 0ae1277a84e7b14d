#pragma once
// What the customers and suppliers screens share when they answer: guarded endpoints, money
// and badges for the view models, page events. The answer helpers are the engine's
// (client/core/answers.hpp).
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "client/core/answers.hpp"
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

}  // namespace qm::customers
