/*
 * Turns the service's loosely typed JSON records into the cash register's figures and Spanish
 * wording, with no I/O. Amounts and texts are read tolerantly, so a missing or oddly typed member
 * becomes zero or an empty text rather than an error. Movement labels, dates and filters build on
 * one another: originLabel feeds movementTime, which feeds inShift, whose result matchesFilter
 * takes as an argument. Dates are parsed by hand into chrono civil days, and stamps count seconds
 * on the same local clock, so comparisons never involve a time zone. The history,
 * miscellaneous-screen and diagnosis figures are plain sums over the movement and session lists.
 */
#include "client/cash/cash_math.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <regex>

namespace qm::cash {

namespace {

// Only space, tab, newline and carriage return count as blanks; the result is a copy, so it
// outlives the view.
std::string trimmedText(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// The texts of some members, joined by blanks and lower-cased.
std::string joinedLower(const Json& m, std::initializer_list<std::string_view> keys) {
  std::string out;
  for (auto key : keys) {
    if (!out.empty()) out.push_back(' ');
    // A missing key still adds a separating blank, so the joined text can hold runs of blanks;
    // lower-casing is done once over the whole.
    out += textOf(m, key);
  }
  return lowerText(out);
}

int twoDigits(std::string_view text, size_t at) {
  // Returns -1 as the failure mark, which cannot clash with a real result because two digits give
  // only 0..99.
  if (at + 2 > text.size()) return -1;
  char a = text[at], b = text[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
  return (a - '0') * 10 + (b - '0');
}

std::optional<std::chrono::year_month_day> civilDay(std::string_view text) {
  // Only the first ten characters are examined; anything after them is left for the caller.
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int year = 0;
  for (size_t i = 0; i < 4; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    year = year * 10 + (text[i] - '0');
  }
  int month = twoDigits(text, 5), day = twoDigits(text, 8);
  if (month < 0 || day < 0) return std::nullopt;
  std::chrono::year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                  std::chrono::day{static_cast<unsigned>(day)}};
  // ok() rejects impossible days such as month 00, day 00 or 30 February; year 0000 is refused
  // separately.
  if (!ymd.ok() || year == 0) return std::nullopt;
  return ymd;
}

Day dayOf(const std::chrono::year_month_day& ymd) {
  return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

std::chrono::sys_days sysDays(const Day& d) {
  return std::chrono::sys_days{std::chrono::year{d.year} / std::chrono::month{static_cast<unsigned>(d.month)} /
                               std::chrono::day{static_cast<unsigned>(d.day)}};
}

std::int64_t dayStart(const Stamp& s) {
  // Midnight of the stamp's day: for 14:05:00 it subtracts 14·3600 + 5·60 = 50700 seconds.
  return s.seconds - (s.hour * 3600 + s.minute * 60 + s.second);
}

std::string soles(Decimal amount) {
  return "S/ " + formatAmount(amount);
}

// 600 seconds of tolerance before the opening and after the closing when a movement carries an
// exact time.
constexpr std::int64_t kShiftMargin = 10 * 60;  // seconds either side of an exact time's window
constexpr std::int64_t kLastSecondOfDay = 24 * 3600 - 1;

}  // namespace

// --- Reading --------------------------------------------------------------------------------------

Decimal amountOf(const Json& value) {
  // Strings are trimmed before parsing and give zero when unreadable; integers go through
  // fromUnits as whole units, other numbers through a double; booleans, null, arrays and objects
  // give zero.
  if (value.is_string()) return Decimal::parse(trimmedText(value.get<std::string>())).value_or(Decimal{});
  if (value.is_number_integer()) return Decimal::fromUnits(value.get<std::int64_t>());
  if (value.is_number()) return Decimal::fromDouble(value.get<double>());
  return Decimal{};
}

// Non-integer numbers keep JSON's own rendering through dump(), for example 2.5 becomes "2.5"; a
// non-object record gives "".
std::string textOf(const Json& record, std::string_view key) {
  if (!record.is_object()) return {};
  auto it = record.find(std::string(key));
  if (it == record.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer()) return std::to_string(it->get<std::int64_t>());
  if (it->is_number()) return it->dump();
  return {};
}

std::string firstText(const Json& record, std::initializer_list<std::string_view> keys) {
  for (auto key : keys)
    if (auto text = textOf(record, key); !trimmedText(text).empty()) return text;
  return {};
}

bool truthy(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number_integer()) return value.get<std::int64_t>() != 0;
  if (value.is_number()) return value.get<double>() != 0;
  if (value.is_string()) {
    // Strings are trimmed and lower-cased first, so " TRUE " is true; any other word, such as
    // "yes", and null are false.
    auto text = lowerText(trimmedText(value.get<std::string>()));
    return text == "1" || text == "true";
  }
  return false;
}

Decimal typedAmount(std::string_view text) {
  auto parsed = Decimal::parse(trimmedText(text));
  // Unreadable or negative input becomes zero before any rounding.
  if (!parsed || *parsed < Decimal{}) return Decimal{};
  return r2(*parsed);
}

std::string lowerText(std::string_view text) {
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    auto c = static_cast<unsigned char>(out[i]);
    // ASCII letters move by 32; other single bytes are left as they are.
    if (c >= 'A' && c <= 'Z') {
      out[i] = static_cast<char>(c + 32);
    } else if (c == 0xC3 && i + 1 < out.size()) {
      auto next = static_cast<unsigned char>(out[i + 1]);
      // A second byte in 0x80..0x9E, except 0x97, gains 0x20: bytes C3 91 become C3 B1. The extra
      // ++i skips that byte, so it is never taken as a lead byte.
      if (next >= 0x80 && next <= 0x9E && next != 0x97) out[i + 1] = static_cast<char>(next + 0x20);
      ++i;
    }
  }
  return out;
}

std::string upperText(std::string_view text) {
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    auto c = static_cast<unsigned char>(out[i]);
    if (c >= 'a' && c <= 'z') {
      out[i] = static_cast<char>(c - 32);
    } else if (c == 0xC3 && i + 1 < out.size()) {
      auto next = static_cast<unsigned char>(out[i + 1]);
      // Mirror of lowerText: a second byte in 0xA0..0xBE, except 0xB7, loses 0x20.
      if (next >= 0xA0 && next <= 0xBE && next != 0xB7) out[i + 1] = static_cast<char>(next - 0x20);
      ++i;
    }
  }
  return out;
}

// --- Sessions -------------------------------------------------------------------------------------

SessionAmounts sessionAmounts(const Json& s) {
  // A non-object session or a missing key gives zero, so every field of SessionAmounts is always
  // set.
  auto at = [&](const char* key) { return s.is_object() && s.contains(key) ? amountOf(s[key]) : Decimal{}; };
  SessionAmounts a;
  a.inicash = at("inicash");
  a.inicard = at("inicard");
  a.inibank = at("inibank");
  a.inicheque = at("inicheque");
  a.cash = at("cash");
  a.card = at("card");
  a.bank = at("bank");
  a.cheque = at("cheque");
  a.yape = at("yape");
  a.plin = at("plin");
  a.change = at("r_change");
  return a;
}

FormAmounts theoreticalByForm(const SessionAmounts& s) {
  // Aggregate order must follow FormAmounts' fields (cash, card, yape, plin, bank, cheque).
  // Example: inicash 100, cash 50, r_change 20 gives a cash of 130.
  return {s.inicash + s.cash - s.change, s.inicard + s.card, s.yape, s.plin, s.inibank + s.bank,
          s.inicheque + s.cheque};
}

Decimal theoreticalTotal(const SessionAmounts& s) {
  return theoreticalByForm(s).total();
}

// --- Closing --------------------------------------------------------------------------------------

Decimal differenceOf(const FormAmounts& counted, Decimal theoretical) {
  return counted.total() - theoretical;
}

Verdict verdictOf(Decimal difference) {
  // Any nonzero difference, even 0.01, is a surplus or a shortage.
  if (difference.isZero()) return Verdict::Perfect;
  return difference > Decimal{} ? Verdict::Surplus : Verdict::Shortage;
}

std::string signedMoney(Decimal amount, std::string_view currency) {
  // An empty currency leaves no prefix and no blank; zero gets "+" like a surplus, while a
  // negative amount gets no sign added here.
  std::string out = currency.empty() ? std::string() : std::string(currency) + " ";
  if (amount >= Decimal{}) out += "+";
  return out + formatAmount(amount);
}

std::string liveVerdict(Decimal difference) {
  switch (verdictOf(difference)) {
    case Verdict::Perfect:
      return "✅ Cuadre perfecto";
    case Verdict::Surplus:
      return "↑ Sobrante en caja";
    case Verdict::Shortage:
      break;
  }
  // Reached for Shortage, and also for any value outside the enum, so every path returns text.
  return "↓ Faltante en caja";
}

std::string resultVerdict(Decimal difference, std::string_view currency) {
  switch (verdictOf(difference)) {
    case Verdict::Perfect:
      return "✅ Cuadre Perfecto — Sin diferencias";
    case Verdict::Surplus:
      return "📈 Sobrante de " + formatMoney(difference, currency);
    case Verdict::Shortage:
      break;
  }
  // abs() makes the shortage read as a positive amount after the word "Faltante".
  return "📉 Faltante de " + formatMoney(difference.abs(), currency);
}

// --- Counter --------------------------------------------------------------------------------------

std::int64_t wholeCount(std::string_view text) {
  auto parsed = Decimal::parse(trimmedText(text));
  // "3.0" is kept because rounding it to 0 places changes nothing; "2.5", "-1" or "x" give 0.
  if (!parsed || *parsed < Decimal{} || parsed->round(0) != *parsed) return 0;
  // The integer part is the raw value divided by the scale; counts above 999,999,999 become 0.
  auto whole = parsed->raw() / Decimal::kScale;
  return whole > 999'999'999 ? 0 : whole;
}

Decimal BillCount::total() const {
  std::int64_t cents = 0;
  // Summed in whole cents: two 200 bills and three 0.50 coins give 40000 + 150 = 40150 cents, that
  // is 401.50.
  for (size_t i = 0; i < kDenominations.size(); ++i) cents += kDenominations[i].cents * counts[i];
  return Decimal::fromCents(cents);
}

std::string BillCount::breakdownJson() const {
  // ordered_json keeps the kDenominations order from 200 down, and every denomination is written,
  // even with a count of zero.
  nlohmann::ordered_json bills = nlohmann::ordered_json::object(), coins = nlohmann::ordered_json::object();
  for (size_t i = 0; i < kDenominations.size(); ++i)
    (kDenominations[i].bill ? bills : coins)[std::string(kDenominations[i].key)] = counts[i];
  return nlohmann::ordered_json{{"bills", bills}, {"coins", coins}}.dump();
}

Decimal cashAmount(std::string_view typed, const std::optional<BillCount>& counter) {
  // A counter that is present wins even when its total is zero; the typed text is only read
  // without one.
  return counter ? counter->total() : typedAmount(typed);
}

// --- Movement labels --------------------------------------------------------------------------------

MovementKind kindOf(const Json& m) {
  // Static regexes are compiled once. Receivable is tested first, so a text matching both patterns
  // counts as receivable.
  static const std::regex receivable("cuenta.?por.?cobrar|accounts?_receivable|customer.?payment|cobro");
  static const std::regex payable("cuenta.?por.?pagar|accounts?_payable|supplier.?payment|pago.?proveedor|purchase");
  auto text = joinedLower(m, {"origin", "origin_type", "type", "category", "reference", "detail", "detalle"});
  if (std::regex_search(text, receivable)) return MovementKind::Receivable;
  if (std::regex_search(text, payable)) return MovementKind::Payable;
  if (contains(text, "payment"))
    return amountOf(m.value("credit", Json())) >= amountOf(m.value("debit", Json())) ? MovementKind::Receivable
                                                                                     : MovementKind::Payable;
  return MovementKind::Other;
}

bool isCreditNote(const Json& m) {
  // This search covers "cat" and "note", which kindOf does not read; the text is lower-cased
  // first, so upper-case wording still matches.
  static const std::regex creditNote("nota.?de.?cr(e|é)dito|credit.?note|\\bpor nc\\b");
  auto text =
      joinedLower(m, {"origin", "origin_type", "type", "category", "cat", "reference", "detail", "detalle", "note"});
  return std::regex_search(text, creditNote);
}

bool isIncome(const Json& m) {
  auto type = lowerText(trimmedText(textOf(m, "type")));
  if (type == "income") return true;
  if (type == "expense") return false;
  // With no recognised type, only a positive credit makes income; zero or missing credit counts as
  // an expense.
  return amountOf(m.value("credit", Json())) > Decimal{};
}

std::string documentNumber(const Json& m) {
  return firstText(m, {"reference", "comprobante", "document_number", "numero", "invoice_number"});
}

std::string customerOf(const Json& m) {
  return firstText(m, {"cliente", "customer", "client", "client_name", "customer_name"});
}

std::string supplierOf(const Json& m) {
  return firstText(m, {"proveedor", "supplier", "supplier_name"});
}

std::string originLabel(const Json& m) {
  // Credit notes are checked before kindOf, so their label wins over any receivable or payable
  // wording.
  if (isCreditNote(m)) {
    bool income = lowerText(textOf(m, "type")) == "income" || amountOf(m.value("credit", Json())) > Decimal{};
    return income ? "Reintegro por Anulación de NC" : "Egreso por Nota de Crédito";
  }
  switch (kindOf(m)) {
    case MovementKind::Receivable:
      return "Cobro de cuenta por cobrar";
    case MovementKind::Payable:
      return "Pago de cuenta por pagar";
    case MovementKind::Other:
      break;
  }
  auto origin = firstText(m, {"origin", "origin_label", "type_label"});
  return origin.empty() ? "Movimiento de caja" : origin;
}

std::string detailLabel(const Json& m) {
  auto note = textOf(m, "note");
  // For a credit note a non-blank note wins; otherwise the note falls through to the general rules
  // below.
  if (isCreditNote(m) && !trimmedText(note).empty()) return note;
  auto kind = kindOf(m);
  auto doc = documentNumber(m);
  if (kind != MovementKind::Other) {
    auto party = kind == MovementKind::Payable ? supplierOf(m) : customerOf(m);
    if (!doc.empty() || !party.empty()) {
      // Document number "F001-23" with no party gives "Comprobante F001-23"; with both present,
      // the party follows after " · ".
      std::string out = doc.empty() ? std::string() : "Comprobante " + doc;
      if (!party.empty()) out += (out.empty() ? "" : " · ") + party;
      return out;
    }
  }
  auto detail = firstText(m, {"detail", "detalle", "description", "concept"});
  if (!detail.empty()) return detail;
  // "—" only when there is no detail text and no document number either.
  return doc.empty() ? "—" : doc;
}

std::string categoryLabel(std::string_view text) {
  static const std::vector<std::pair<std::vector<std::string_view>, std::string_view>> kLabels{
      {{"sale", "venta"}, "Venta"},
      {{"income", "ingreso"}, "Ingreso"},
      {{"payment", "collection", "cobro"}, "Cobro"},
      {{"purchase", "compra"}, "Compra"},
      {{"expense", "egreso"}, "Egreso"},
      {{"refund", "devolucion"}, "Devolución"},
      {{"transfer", "transferencia"}, "Transferencia"},
      {{"cash"}, "Caja"},
      {{"adjustment", "ajuste"}, "Ajuste"},
      {{"credit note", "credit_note", "nota de credito", "nota de crédito"}, "Nota de Crédito"},
  };
  auto key = lowerText(trimmedText(text));
  if (key.empty()) return "—";
  // Each name must match the whole trimmed, lower-cased text; a name merely inside the text does
  // not count.
  for (const auto& [names, label] : kLabels)
    if (std::find(names.begin(), names.end(), key) != names.end()) return std::string(label);
  // Unknown categories come back trimmed but in their original case.
  return trimmedText(text);
}

std::optional<Stamp> readStamp(std::string_view raw) {
  auto text = trimmedText(raw);
  // The zero date is refused before civilDay, which would reject its year 0 anyway.
  if (text.starts_with("0000-00-00")) return std::nullopt;
  auto ymd = civilDay(text);
  if (!ymd) return std::nullopt;
  Stamp s;
  auto day = dayOf(*ymd);
  s.year = day.year;
  s.month = day.month;
  s.day = day.day;
  if (text.size() == 10) {
    // A bare date stands at 12:00 and stays not exact, so audits treat it by whole days.
    s.hour = 12;
  } else {
    if (text[10] != ' ' && text[10] != 'T') return std::nullopt;
    int hour = twoDigits(text, 11), minute = twoDigits(text, 14);
    // Both ' ' and 'T' separate date and time; hour and minute must be in range and a ':' must sit
    // between them.
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || text.size() < 16 || text[13] != ':') return std::nullopt;
    int second = 0;
    // Seconds are optional; unreadable seconds give 0 and values above 59 are capped, while
    // fractions and zone suffixes are ignored.
    if (text.size() >= 19 && text[16] == ':') second = std::max(0, twoDigits(text, 17));
    s.hour = hour;
    s.minute = minute;
    s.second = std::min(second, 59);
    s.exact = true;
  }
  // Days since 1970-01-01 times 86400 plus the time of day: 1970-01-02 10:00 gives 86400 + 36000 =
  // 122400.
  s.seconds = static_cast<std::int64_t>(std::chrono::sys_days(*ymd).time_since_epoch().count()) * 86400 +
              s.hour * 3600 + s.minute * 60 + s.second;
  return s;
}

std::string dateText(const Stamp& s) {
  return fmt::format("{:02}/{:02}/{:04}", s.day, s.month, s.year);
}

std::string timeText(const Stamp& s) {
  return fmt::format("{:02}:{:02}", s.hour, s.minute);
}

MovementTime movementTime(const Json& m) {
  auto origin = originLabel(m);
  bool creditNote = isCreditNote(m);
  // Settlements are collections, payments to suppliers, items flagged with is_cobro_cc, and credit
  // notes; only they read fecha_cobro.
  bool settlement = origin == "Cobro de cuenta por cobrar" || truthy(m.value("is_cobro_cc", Json())) ||
                    origin == "Pago de cuenta por pagar" || creditNote;
  auto chosen = settlement ? firstText(m, {"datetime", "fecha_cobro", "date"})
                           : firstText(m, {"datetime", "invoicedate", "date"});
  MovementTime out;
  // Only a stamp with an exact time is kept from the chosen text; otherwise the day is taken alone
  // and stands at noon.
  if (auto stamp = readStamp(chosen); stamp && stamp->exact) {
    out.stamp = stamp;
  } else {
    auto date = textOf(m, "date");
    // date is preferred over the chosen text, cut to its first ten characters so a time part
    // cannot make it exact.
    auto day = trimmedText(date.empty() ? chosen : date).substr(0, 10);
    out.stamp = readStamp(day);
  }
  if (settlement)
    if (auto original = readStamp(textOf(m, "original_invoicedate").substr(0, 10)))
      out.docLabel = (creditNote ? "Doc. afectado: " : "Emisión doc: ") + dateText(*original);
  return out;
}

// --- Audit ----------------------------------------------------------------------------------------

ShiftPeriod shiftPeriod(const Json& session, const Stamp& now) {
  ShiftPeriod p;
  p.now = now;
  // c_date is read only for a closed session, so an open one always measures up to now.
  p.opened = readStamp(textOf(session, "o_date"));
  if (!isOpenSession(session)) p.closed = readStamp(textOf(session, "c_date"));
  return p;
}

bool inShift(const Json& m, const ShiftPeriod& period) {
  // The service's verdict is honoured only as a boolean or number; a string falls through to the
  // local check.
  if (m.is_object() && m.contains("date_verified")) {
    const auto& verdict = m["date_verified"];
    if (verdict.is_boolean() || verdict.is_number()) return truthy(verdict);
  }
  auto at = movementTime(m).stamp;
  // Without an opening or a readable movement date the movement is counted in the shift.
  if (!period.opened || !at) return true;
  const Stamp& end = period.closed ? *period.closed : period.now;
  if (at->exact)
    return at->seconds >= period.opened->seconds - kShiftMargin && at->seconds <= end.seconds + kShiftMargin;
  // A date-only movement is inside from midnight of the opening day through 23:59:59 of the
  // closing day.
  return at->seconds >= dayStart(*period.opened) && at->seconds <= dayStart(end) + kLastSecondOfDay;
}

bool keptInOpenSession(const Json& m, std::string_view openedAt, std::string_view employeeId, bool shared) {
  auto date = firstText(m, {"date", "invoicedate"}).substr(0, 10);
  auto opened = std::string(openedAt.substr(0, 10));
  // Plain string comparison of the first ten characters orders zero-padded YYYY-MM-DD dates
  // correctly; empty dates are kept.
  if (!date.empty() && !opened.empty() && date < opened) return false;
  if (!shared) {
    auto eid = trimmedText(textOf(m, "eid"));
    // An empty or "0" eid counts as nobody's movement and is kept.
    if (!eid.empty() && eid != "0" && eid != employeeId) return false;
  }
  return true;
}

bool matchesFilter(const Json& m, bool inShiftNow, const MovementFilter& f) {
  if (f.audit == MovementFilter::Audit::InShift && !inShiftNow) return false;
  if (f.audit == MovementFilter::Audit::OutOfShift && inShiftNow) return false;
  if (f.type == MovementFilter::Type::Income && !isIncome(m)) return false;
  if (f.type == MovementFilter::Type::Expense && isIncome(m)) return false;
  if (!f.method.empty()) {
    auto method = trimmedText(textOf(m, "method"));
    // A movement without a method counts as "Efectivo"; both sides are trimmed and lower-cased
    // before the whole-text comparison.
    if (lowerText(method.empty() ? "Efectivo" : method) != lowerText(trimmedText(f.method))) return false;
  }
  auto needle = lowerText(trimmedText(f.search));
  if (needle.empty()) return true;
  std::string haystack;
  for (const auto& text :
       {customerOf(m), textOf(m, "payer"), documentNumber(m), textOf(m, "note"), textOf(m, "invoice_number"),
        firstText(m, {"detail", "detalle", "description", "concept"}), textOf(m, "usuario"), textOf(m, "id"),
        firstText(m, {"cat", "category", "categoria"}), textOf(m, "customer_name"), textOf(m, "customer_doc")})
    haystack += text + "\n";
  return contains(lowerText(haystack), needle);
}

FlowSums flowSums(const std::vector<Json>& movements) {
  FlowSums sums;
  for (const auto& m : movements) {
    // Each movement contributes only one side: income its credit, an expense its debit.
    if (isIncome(m))
      sums.income += amountOf(m.value("credit", Json()));
    else
      sums.expense += amountOf(m.value("debit", Json()));
  }
  return sums;
}

// --- History --------------------------------------------------------------------------------------

bool isOpenSession(const Json& session) {
  if (!session.is_object()) return false;
  // A present active member decides alone, even when null, which truthy reads as false and so as
  // closed.
  if (session.contains("active")) return truthy(session["active"]);
  // Without active, the session is open while c_date is unreadable, including 0000-00-00.
  return !readStamp(textOf(session, "c_date"));
}

HistoryFigures historyFigures(const std::vector<Json>& sessions) {
  HistoryFigures f;
  for (const auto& s : sessions) {
    ++f.count;
    f.initial += amountOf(s.value("total_inicial", Json()));
    f.income += amountOf(s.value("total_ingresos", Json()));
    if (isOpenSession(s)) {
      ++f.open;
    } else {
      ++f.closed;
      // Counted and difference sums take only closed sessions, while initial and income take every
      // session.
      f.counted += amountOf(s.value("total_real", Json()));
      f.difference += amountOf(s.value("diff", Json()));
    }
  }
  return f;
}

// --- Days -----------------------------------------------------------------------------------------

std::optional<Day> readDay(std::string_view text) {
  // Exactly ten characters are required, unlike readStamp, which accepts a time after the date.
  if (text.size() != 10) return std::nullopt;
  auto ymd = civilDay(text);
  if (!ymd) return std::nullopt;
  return dayOf(*ymd);
}

std::string dayText(const Day& d) {
  return fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day);
}

Day addDays(const Day& d, int days) {
  // Going through sys_days carries across month and year ends: 2025-03-02 minus 7 days is
  // 2025-02-23.
  return dayOf(std::chrono::year_month_day{sysDays(d) + std::chrono::days{days}});
}

std::string shortDay(std::string_view ymd) {
  static constexpr std::array<std::string_view, 12> kMonths{"ene", "feb", "mar", "abr", "may", "jun",
                                                            "jul", "ago", "set", "oct", "nov", "dic"};
  auto d = readDay(ymd.substr(0, std::min<size_t>(ymd.size(), 10)));
  if (!d) return std::string(ymd);
  // The day is printed without padding and readDay keeps the month in 1..12, so "2025-09-05" gives
  // "5 set".
  return fmt::format("{} {}", d->day, kMonths[static_cast<size_t>(d->month - 1)]);
}

DayRange historyRange(Period period, const Day& today) {
  auto t = dayText(today);
  switch (period) {
    case Period::Today:
      return {t, t};
    case Period::Yesterday: {
      auto y = dayText(addDays(today, -1));
      return {y, y};
    }
    case Period::LastWeek:
      // Going back 7 days makes the range eight days long, both ends included.
      return {dayText(addDays(today, -7)), t};
    case Period::ThisMonth:
      return {dayText({today.year, today.month, 1}), t};
    case Period::All:
      break;
  }
  // All gives two empty strings, meaning no date limit.
  return {};
}

DayRange quickRange(QuickRange range, const Day& today) {
  auto t = dayText(today);
  switch (range) {
    case QuickRange::Today:
      return {t, t};
    case QuickRange::SevenDays:
      // Going back 6 days makes seven days with today included; 29 days back makes thirty.
      return {dayText(addDays(today, -6)), t};
    case QuickRange::ThirtyDays:
      return {dayText(addDays(today, -29)), t};
    case QuickRange::ThisMonth:
      break;
  }
  // ThisMonth, and any value outside the enum, runs from the 1st to today.
  return {dayText({today.year, today.month, 1}), t};
}

// --- Miscellaneous screen -------------------------------------------------------------------------

MiscFigures miscFigures(const std::vector<Json>& movements) {
  auto sums = flowSums(movements);
  return {sums.income, sums.expense};
}

// Categories are found by a linear search and kept in order of first appearance; expenses with a
// blank category go under "Otros".
std::vector<CategorySum> expenseCategories(const std::vector<Json>& movements) {
  std::vector<CategorySum> out;
  for (const auto& m : movements) {
    if (isIncome(m)) continue;
    auto name = trimmedText(firstText(m, {"cat", "category", "categoria"}));
    if (name.empty()) name = "Otros";
    auto it = std::find_if(out.begin(), out.end(), [&](const CategorySum& c) { return c.name == name; });
    if (it == out.end()) it = out.insert(out.end(), CategorySum{name, Decimal{}});
    it->sum += amountOf(m.value("debit", Json()));
  }
  return out;
}

Diagnosis diagnose(const std::vector<Json>& movements) {
  Diagnosis d;
  // With no movements, fixed advice is returned and no figures are computed.
  if (movements.empty()) {
    d.recommendations.emplace_back(
        "No hay movimientos registrados en este rango de fechas. Registra tus ingresos y gastos diarios para obtener "
        "un análisis de salud financiera.");
    d.questions.emplace_back("¿Tuviste gastos operativos o pago de servicios que aún no has registrado?");
    return d;
  }
  auto figures = miscFigures(movements);
  auto income = figures.income, expense = figures.expense, net = figures.net();
  // The deficit alert needs some income; with zero income no balance observation is made at all.
  if (expense > income && income > Decimal{}) {
    d.observations.push_back("Alerta de déficit: Tus gastos (" + soles(expense) + ") superan tus ingresos (" +
                             soles(income) + ") por " + soles(net.abs()) + ".");
    d.recommendations.emplace_back(
        "Prioriza recortar gastos no esenciales como transporte secundario o compras extraordinarias.");
  } else if (net > Decimal{}) {
    d.observations.push_back("Buen margen operacional: Estás generando un superávit neto de " + soles(net) +
                             " en el periodo.");
    d.recommendations.emplace_back("Considera destinar un 20% del margen libre a un fondo de reserva de caja chica.");
  }

  auto categories = expenseCategories(movements);
  if (!categories.empty()) {
    auto dominant = categories.front();
    for (const auto& c : categories)
      if (c.sum > dominant.sum) dominant = c;
    // Dividing by 1 when nothing was spent avoids a division by zero. Example: 60 of 120 spent is
    // 50.0%, above 40, so the warning is added.
    auto base = expense.isZero() ? Decimal::fromUnits(1) : expense;
    auto share = dominant.sum * Decimal::fromUnits(100) / base;
    d.observations.push_back("Categoría dominante de gasto: \"" + dominant.name + "\" representa el " +
                             share.toString(1) + "% del total gastado (" + soles(dominant.sum) + ").");
    if (share > Decimal::fromUnits(40))
      d.recommendations.push_back("El rubro \"" + dominant.name +
                                  "\" consume más del 40% de tus salidas. Revisa si hay sobrecostos o tarifarios "
                                  "negociables.");
  }

  auto unnoted = std::count_if(movements.begin(), movements.end(), [](const Json& m) {
    auto note = lowerText(trimmedText(textOf(m, "note")));
    // Only expenses are counted, when their note is blank or contains "sin nota".
    return !isIncome(m) && (note.empty() || contains(note, "sin nota"));
  });
  if (unnoted > 0) {
    d.questions.push_back("¿A qué corresponden los " + std::to_string(unnoted) +
                          " movimiento(s) registrados sin descripción o detalle?");
    d.recommendations.emplace_back(
        "Exige a tu equipo detallar el concepto en cada registro para evitar discrepancias al cierre de caja.");
  }
  // These two questions are always added after the computed ones.
  d.questions.emplace_back(
      "¿Los comprobantes de servicios (Luz/Agua/Internet) fueron sustentados con factura para crédito fiscal?");
  d.questions.emplace_back("¿Tienes caja chica rendida al día antes del próximo cierre de turno?");
  return d;
}

std::string analysisPrompt(std::string_view from, std::string_view to, const std::vector<Json>& movements) {
  auto figures = miscFigures(movements);
  std::string categories;
  for (const auto& c : expenseCategories(movements))
    categories += (categories.empty() ? "" : ", ") + c.name + ": " + soles(c.sum);
  return fmt::format(
      "Hola Brevik AI, realiza un análisis financiero completo de mis movimientos de caja en el período {} al {}. "
      "Ingresos: {}. Gastos: {}. Balance neto: {}. Gastos por categoría: {}.",
      from, to, soles(figures.income), soles(figures.expense), soles(figures.net()),
      categories.empty() ? "Ninguno" : categories);
}

// --- Idempotency and sessions ---------------------------------------------------------------------

std::string idempotencyKey(std::int64_t epochMs, int random) {
  return fmt::format("qm_tx_{}_{}", epochMs, random);
}

std::string freshIdempotencyKey() {
  // One engine per thread, seeded once; keys made in the same millisecond differ only by the
  // 4-digit number.
  static thread_local std::mt19937 engine{std::random_device{}()};
  std::uniform_int_distribution<int> pick(1000, 9999);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  return idempotencyKey(static_cast<std::int64_t>(ms.count()), pick(engine));
}

bool isIdempotencyKey(std::string_view text) {
  // regex_match needs the whole text to fit; the first digit 1-9 mirrors the 1000..9999 range, and
  // 19 digits fit any positive int64 millisecond count.
  static const std::regex key("qm_tx_[0-9]{1,19}_[1-9][0-9]{3}");
  return std::regex_match(text.begin(), text.end(), key);
}

std::string miscSessionId(std::string_view date, std::string_view today, std::string_view openSessionId) {
  auto d = trimmedText(date);
  // The date is trimmed but today is compared as given, so any other date gives "0".
  if (d.empty() || d == today) return std::string(openSessionId);
  return "0";
}

}  // namespace qm::cash
