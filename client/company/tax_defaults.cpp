#include "client/company/tax_defaults.hpp"

#include "client/company/company_ops.hpp"
#include "client/core/engine.hpp"
#include "client/core/session/session.hpp"
#include "client/core/settings_store.hpp"
#include "client/core/store/local_store.hpp"
#include "client/shared/json_fields.hpp"
#include "client/shared/text.hpp"

namespace qm::company {

using nlohmann::json;

namespace {

std::optional<Decimal> rateOf(const json& obj) {
  auto it = obj.find("taxid");
  if (it == obj.end()) return std::nullopt;
  if (it->is_number()) return Decimal::fromDouble(it->get<double>());
  if (!it->is_string()) return std::nullopt;
  auto text = trimmed(it->get<std::string>());
  if (auto percent = text.find('%'); percent != std::string::npos) text.erase(percent, 1);
  return Decimal::parse(trimmed(text));
}

int environmentOf(const json& obj) {
  auto it = obj.find("modo");
  if (it == obj.end()) return 0;
  if (it->is_number_integer()) return static_cast<int>(it->get<long long>());
  if (it->is_boolean()) return it->get<bool>() ? 1 : 0;
  if (it->is_string()) {
    auto value = Decimal::parse(trimmed(it->get<std::string>()));
    if (value && value->round(0) == *value) return static_cast<int>(value->raw() / Decimal::kScale);
  }
  return 0;
}

TaxDefaults readFields(const json& obj) {
  TaxDefaults d;
  if (!obj.is_object()) return d;
  if (auto v = trimmed(textOf(obj, "modo_igv")); !v.empty()) d.affectation = v;
  if (auto v = trimmed(textOf(obj, "precio_igv")); !v.empty()) d.igvMode = v;
  if (auto rate = rateOf(obj)) d.rate = *rate;
  if (auto v = trimmed(textOf(obj, "codigosunat")); !v.empty()) d.productCode = v;
  d.environment = environmentOf(obj);
  d.loaded = true;
  return d;
}

}  // namespace

std::string TaxDefaults::rateText() const {
  auto text = rate.toString(6);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

json TaxDefaults::toJson() const {
  return {{"modo_igv", affectation},     {"precio_igv", igvMode},
          {"taxid", rateText()},         {"codigosunat", productCode},
          {"modo", environment},         {"affectationLabel", affectationLabel(affectation)},
          {"igvLabel", igvLabel(*this)}, {"pricesIncludeIgv", pricesIncludeIgv()},
          {"production", production()}};
}

std::string affectationLabel(std::string_view code) {
  if (code == "20") return "Exonerada";
  if (code == "30") return "Inafecta";
  return "Gravada (IGV)";
}

std::string igvLabel(const TaxDefaults& d) {
  if (!d.loaded) return {};
  return (d.pricesIncludeIgv() ? "Precio incluye IGV (" : "Precio + IGV (") + d.rateText() + "%)";
}

PriceSplit splitPrice(const TaxDefaults& d, Decimal price) {
  if (d.affectation != "10" || d.rate.isZero()) return {price, Decimal(), price, Decimal()};
  auto hundred = Decimal::fromUnits(100);
  if (d.pricesIncludeIgv()) {
    auto base = price / (Decimal::fromUnits(1) + d.rate / hundred);
    return {base, price - base, price, d.rate};
  }
  auto igv = price * d.rate / hundred;
  return {price, igv, price + igv, d.rate};
}

TaxDefaults readTaxDefaults(const json& answer) {
  if (answer.is_object() && answer.contains("data") && answer["data"].is_object()) return readFields(answer["data"]);
  return readFields(answer);
}

TaxDefaults readCompanyInfoRow(const json& row) {
  return readFields(row);
}

std::string TaxDefaultsKey::text() const {
  return loc + "|" + std::to_string(configVersion) + "|" + (desktop ? "desktop" : "web") + "|" +
         (online ? "online" : "offline");
}

TaxDefaults cachedTaxDefaults(Settings& settings, const TaxDefaultsKey& key, const TaxDefaultsLoader& load,
                              std::time_t now) {
  auto kept = json::parse(settings.get(kTaxDefaultsCache).value_or("null"), nullptr, false);
  bool sameKey = kept.is_object() && kept.value("key", "") == key.text() && kept.contains("values");
  if (sameKey) {
    auto at = kept.value("at", std::int64_t{0});
    if (at <= now && now - at < kTaxDefaultsMaxAge) return readFields(kept["values"]);
  }
  auto fresh = load();
  if (!fresh) {
    // An old copy of the same branch and version beats the defaults; the next read tries again.
    if (sameKey) return readFields(kept["values"]);
    settings.remove(kTaxDefaultsCache);
    return TaxDefaults{};
  }
  fresh->loaded = true;
  settings.set(kTaxDefaultsCache,
               json{{"key", key.text()}, {"at", static_cast<std::int64_t>(now)}, {"values", fresh->toJson()}}.dump());
  return *fresh;
}

TaxDefaults taxDefaults(Ctx& ctx) {
  bool online = ctx.engine.serviceHub().lastReachable();
  auto session = session::readSession(ctx.settings, ctx.isDesktop(), online);
  if (!session.signedIn() || session.loc.empty()) return TaxDefaults{};
  TaxDefaultsKey key{session.loc, session.configVersion, ctx.isDesktop(), online};
  auto load = [&]() -> std::optional<TaxDefaults> {
    // The desktop without network reads what the last synchronisation kept.
    if (ctx.isDesktop() && !online) {
      auto* store = ctx.engine.localStore();
      if (!store) return std::nullopt;
      auto rows = store->port().select("SELECT * FROM company_info ORDER BY rowid LIMIT 1", json::array());
      if (!rows || !rows->is_array() || rows->empty()) return std::nullopt;
      return readCompanyInfoRow((*rows)[0]);
    }
    auto client = ctx.service();
    RequestOptions quiet;
    quiet.skipErrorToast = true;  // read in the background by many screens: no notice of its own
    auto answer = getSystemConfig(client, session.loc, quiet);
    if (!answer || !answer->is_object()) return std::nullopt;
    return readTaxDefaults(*answer);
  };
  return cachedTaxDefaults(ctx.settings, key, load, std::time(nullptr));
}

json environmentChip(Ctx& ctx) {
  auto session = session::readSession(ctx.settings, ctx.isDesktop(), ctx.engine.serviceHub().lastReachable());
  if (!session.signedIn() || session.loc.empty()) return nullptr;
  auto defaults = taxDefaults(ctx);
  std::string value = defaults.production() ? "Producción" : "Beta";
  return {{"label", "SUNAT"},
          {"value", value},
          {"title", "Entorno SUNAT: " + value},
          {"kind", defaults.production() ? "production" : "beta"}};
}

}  // namespace qm::company
