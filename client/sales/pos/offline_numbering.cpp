#include "client/sales/pos/offline_numbering.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <optional>
#include <vector>

#include <fmt/core.h>

#include "client/shared/dates.hpp"
#include "client/shared/json_fields.hpp"
#include "client/shared/text.hpp"

namespace qm::sales {

namespace {

using Json = nlohmann::json;

// Larger numbers are not correlativos; keeping below this also keeps "+ 1" and doubles exact.
constexpr long long kLargestNumber = 999'999'999'999'999LL;

std::string upper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

// The SUNAT code the store may hold instead of the letter.
std::string_view numericCode(std::string_view letter) {
  if (letter == "B") return "03";
  if (letter == "F") return "01";
  return "00";
}

// A stored correlativo's value: plain digits, or an integral REAL (TEXT columns keep a
// number synchronised as 15.0 as "15.0"). Anything else is not a number of the series.
std::optional<long long> numberOf(const Json& v) {
  if (v.is_number_unsigned()) {
    const auto n = v.get<unsigned long long>();
    if (n > static_cast<unsigned long long>(kLargestNumber)) return std::nullopt;
    return static_cast<long long>(n);
  }
  if (v.is_number_integer()) {
    const auto n = v.get<long long>();
    if (n < 0 || n > kLargestNumber) return std::nullopt;
    return n;
  }
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (!std::isfinite(d) || d < 0 || d > static_cast<double>(kLargestNumber) || d != std::floor(d))
      return std::nullopt;
    return static_cast<long long>(d);
  }
  if (!v.is_string()) return std::nullopt;
  const std::string text = trimmed(v.get_ref<const std::string&>());
  const auto end = text.find_first_not_of("0123456789");
  if (text.empty() || end == 0) return std::nullopt;
  if (end != std::string::npos && (text[end] != '.' || text.find_first_not_of('0', end + 1) != std::string::npos))
    return std::nullopt;
  std::string_view digits = std::string_view(text).substr(0, end);
  digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
  if (digits.empty()) return 0;
  if (digits.size() > 15) return std::nullopt;
  long long n = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), n);
  return n;
}

// n digits at pos, or -1.
int digitsAt(std::string_view s, std::size_t pos, std::size_t n) {
  if (pos + n > s.size()) return -1;
  int value = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    value = value * 10 + (s[i] - '0');
  }
  return value;
}

// Seconds since the epoch of a date-time that names its zone ("…T03:00:00Z",
// "…T03:00:00.000-05:00"); nullopt when it names none (it is then local already).
std::optional<long long> zonedSeconds(std::string_view s, const Date& date) {
  if (s.size() < 16 || (s[10] != 'T' && s[10] != 't' && s[10] != ' ')) return std::nullopt;
  const int hh = digitsAt(s, 11, 2);
  const int mm = digitsAt(s, 14, 2);
  if (hh < 0 || mm < 0 || s[13] != ':') return std::nullopt;
  std::size_t pos = 16;
  int ss = 0;
  if (pos < s.size() && s[pos] == ':') {
    ss = digitsAt(s, pos + 1, 2);
    if (ss < 0) return std::nullopt;
    pos += 3;
  }
  if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
    ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
  }
  if (pos == s.size()) return std::nullopt;
  long long offset = 0;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    const int sign = s[pos] == '-' ? -1 : 1;
    const int oh = digitsAt(s, pos + 1, 2);
    if (oh < 0) return std::nullopt;
    pos += 3;
    if (pos < s.size() && s[pos] == ':') ++pos;
    int om = 0;
    if (pos < s.size()) {
      om = digitsAt(s, pos, 2);
      if (om < 0) return std::nullopt;
      pos += 2;
    }
    offset = sign * (oh * 3600LL + om * 60LL);
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  return daysSinceEpoch(date) * 86400 + hh * 3600LL + mm * 60LL + ss - offset;
}

// "YYYY-MM-DD" on Lima's calendar, the one "today" is checked against; "" when the text does
// not start with a date. Queued sales carry UTC times: 21:00 in Lima is already tomorrow in
// UTC, and taking that date would forbid issuing today.
std::string limaDate(const Json& v) {
  if (!v.is_string()) return {};
  const std::string s = trimmed(v.get_ref<const std::string&>());
  const auto date = leadingDate(s);
  if (!date) return {};
  const auto seconds = zonedSeconds(s, *date);
  if (!seconds) return formatDate(*date);
  return formatDate(limaTimeOf(std::chrono::sys_seconds{std::chrono::seconds{*seconds}}).date);
}

// The highest number seen in one table and the latest date among its documents with it.
struct Highest {
  long long number = 0;
  std::string date;

  void consider(long long n, const std::string& d) {
    if (n > number) {
      number = n;
      date = d;
    } else if (n == number && n > 0 && d > date) {
      date = d;
    }
  }
};

}  // namespace

std::string saleTypeLetter(std::string_view stored) {
  const std::string type = upper(trimmed(stored));
  if (type == "B" || type == "03") return "B";
  if (type == "F" || type == "01") return "F";
  if (type == "N" || type == "00") return "N";
  return {};
}

std::expected<Json, std::string> offlineSeries(store::LocalStore& store) {
  auto& port = store.port();
  auto rows = port.select("SELECT id, serie, idtipocomprobante FROM local_series ORDER BY id", Json::array());
  if (!rows) return std::unexpected(rows.error());
  auto chosen = port.select("SELECT key, value FROM offline_settings WHERE key IN (?, ?, ?)",
                            Json::array({"offline_serie_B", "offline_serie_F", "offline_serie_N"}));
  if (!chosen) return std::unexpected(chosen.error());
  auto preferredOf = [&](const std::string& letter) {
    for (const auto& row : *chosen)
      if (row.value("key", Json()) == "offline_serie_" + letter) return trimmed(textOf(row, "value"));
    return std::string();
  };

  std::vector<Json> series;
  for (const auto& row : *rows) {
    auto type = saleTypeLetter(textOf(row, "idtipocomprobante"));
    auto code = trimmed(textOf(row, "serie"));
    if (type.empty() || code.empty()) continue;
    series.push_back({{"id", textOf(row, "id")}, {"serie", code}, {"type", type}});
  }
  // Only the order inside a type matters to the screen; moving the chosen ones to the front
  // keeps every type's other series in id order.
  std::stable_partition(series.begin(), series.end(), [&](const Json& s) {
    const auto preferred = preferredOf(s["type"].get<std::string>());
    return s["id"].get<std::string>() == preferred;
  });
  return Json(std::move(series));
}

std::expected<OfflineNumber, std::string> offlineCorrelativo(store::LocalStore& store, std::string_view type,
                                                             std::string_view serieCode) {
  const auto letter = saleTypeLetter(type);
  if (letter.empty()) return std::unexpected("Tipo de comprobante sin numeración local: " + std::string(type));
  const auto code = trimmed(serieCode);
  if (code.empty()) return std::unexpected(std::string("Falta la serie del comprobante"));

  long long highest = 0;
  auto stored = store.getLocalSetting("last_corr_" + letter + "_" + code);
  if (!stored) return std::unexpected(stored.error());
  if (*stored) highest = numberOf(Json(**stored)).value_or(0);

  // Documents of the series whose type is this one in either form, or not recorded at all.
  const Json binds = Json::array({upper(code), letter, std::string(numericCode(letter))});
  const std::string where = " WHERE UPPER(TRIM(serie)) = ? AND UPPER(TRIM(IFNULL(tipocomprobante, ''))) IN (?, ?, '')";
  auto& port = store.port();

  Highest cached;
  auto cachedRows = port.select("SELECT correlativo, invoicedate, fecha FROM invoices_cache" + where, binds);
  if (!cachedRows) return std::unexpected(cachedRows.error());
  for (const auto& row : *cachedRows) {
    const auto n = numberOf(row.value("correlativo", Json()));
    if (!n) continue;
    // The issue date; the listing's other time only when that one is missing.
    auto date = limaDate(row.value("invoicedate", Json()));
    if (date.empty()) date = limaDate(row.value("fecha", Json()));
    cached.consider(*n, date);
  }

  Highest queued;
  auto queuedRows = port.select("SELECT correlativo, fecha FROM offline_invoices" + where, binds);
  if (!queuedRows) return std::unexpected(queuedRows.error());
  for (const auto& row : *queuedRows) {
    const auto n = numberOf(row.value("correlativo", Json()));
    if (n) queued.consider(*n, limaDate(row.value("fecha", Json())));
  }

  highest = std::max({highest, cached.number, queued.number});
  OfflineNumber out;
  out.correlativo = fmt::format("{:08}", highest + 1);
  if (highest > 0) out.lastNumber = fmt::format("{:08}", highest);
  out.lastDate = std::max(cached.date, queued.date);
  return out;
}

bool offlineHasCertificate(store::LocalStore& store) {
  auto rows = store.port().select("SELECT 1 AS found FROM company_info LIMIT 1", Json::array());
  return rows && !rows->empty();
}

}  // namespace qm::sales
