/*
 * Applies a hand-over to the sale state once. The hand-over's key is looked up among recently seen
 * keys; a seen key returns "" and changes nothing. Otherwise the key is recorded first, then any
 * client becomes the sale's customer and any items merge into the cart. Only when no items came is
 * the trimmed search text returned.
 */
#include "client/sales/pos/hand_over.hpp"

#include <algorithm>

#include "client/shared/json_fields.hpp"
#include "client/shared/text.hpp"

namespace qm::sales {

using nlohmann::json;

namespace {

// Oldest keys are dropped past 50, so a hand-over older than that would apply again.
constexpr size_t kKeptKeys = 50;

Decimal quantityOf(const json& item) {
  auto typed = Decimal::parse(trimmed(textOf(item, "qty")));
  // A missing, unparsable, zero or negative qty becomes 1. Any other qty is passed through r3.
  return typed && *typed > Decimal() ? r3(*typed) : Decimal::fromUnits(1);
}

std::string keyOf(const json& data) {
  if (auto id = trimmed(textOf(data, "saleId")); !id.empty()) return "venta:" + id;
  if (data.contains("itemsToAdd") && data["itemsToAdd"].is_array() && !data["itemsToAdd"].empty()) {
    json list = json::array();
    for (const auto& item : data["itemsToAdd"])
      list.push_back(textOf(item.value("product", json::object()), "pid") + ":" + quantityOf(item).toString(3));
    return list.dump();
  }
  return "buscar:" + trimmed(textOf(data, "prodSearch"));
}

}  // namespace

std::expected<std::string, std::string> applyHandOver(PosState& st, const json& data) {
  if (!data.is_object()) return std::unexpected("Datos de venta no válidos");
  auto key = keyOf(data);
  // A repeat returns "" even when the hand-over carries a search text.
  if (std::find(st.seenFills.begin(), st.seenFills.end(), json(key)) != st.seenFills.end()) return std::string();
  st.seenFills.push_back(key);
  while (st.seenFills.size() > kKeptKeys) st.seenFills.erase(st.seenFills.begin());

  if (const auto& c = data.value("client", json(nullptr)); c.is_object()) {
    SaleCustomer chosen{textOf(c, "id"), textOf(c, "name"), textOf(c, "numdoc"), textOf(c, "idtipodoc"),
                        textOf(c, "address")};
    // Rows of either shape are accepted: `idtipodoc`, else `iddoc`.
    if (chosen.idtipodoc.empty()) chosen.idtipodoc = textOf(c, "iddoc");
    // May change st.docType; the test sees "N" become "F" for an 11-digit customer.
    selectCustomer(chosen, st.docType);
    st.customer = chosen;
    st.customerLoaded = true;
  }
  const auto& items = data.value("itemsToAdd", json(nullptr));
  if (items.is_array() && !items.empty()) {
    for (const auto& item : items) {
      auto line = lineFromProduct(item.value("product", json::object()));
      // Products without a pid are skipped.
      if (line.pid.empty()) continue;
      auto qty = quantityOf(item);
      if (auto* existing = st.cart.find(line.pid)) {
        existing->quantity = r3(existing->quantity + qty);
        continue;
      }
      line.quantity = qty;
      st.cart.lines.push_back(std::move(line));
    }
    // When items came, prodSearch is ignored.
    return std::string();
  }
  return trimmed(textOf(data, "prodSearch"));
}

}  // namespace qm::sales
