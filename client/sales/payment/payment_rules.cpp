/*
 * Pure rules behind the sale payment dialog. They keep a PaymentState of payment lines, cash or
 * credit condition, advance, instalments, tax extras and delivery data consistent as the cashier
 * edits it, always against the sale total the caller passes in. On credit, every change to the
 * payments recomputes the advance from the paid amount and then re-spreads the financed balance
 * over the instalments. checkConfirm and checkIssue refuse a sale before issueRequest turns the
 * state, cart figures and customer into the JSON body for the service. readIssueAnswer and its
 * helpers read the reply. The rest covers gift cards, delivery address search and the state's
 * storage round trip.
 */
#include "client/sales/payment/payment_rules.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include <fmt/format.h>

#include "client/sales/issue_date.hpp"
#include "client/shared/text.hpp"

namespace qm::sales {

using nlohmann::json;

namespace {

// The amount constants are built from raw Decimal units. Each trailing comment gives the value a
// raw count stands for, and every money comparison in this file uses them as tolerances or limits.
constexpr Decimal kCent = Decimal::fromRaw(10'000);              // 0.01
constexpr Decimal kGiftDust = Decimal::fromRaw(1'000);           // 0.001
constexpr Decimal kBoletaLimit = Decimal::fromRaw(700'000'000);  // 700.00
const Decimal kHundred = Decimal::fromUnits(100);

// The method names are offered as typed text, and lines compare against them by exact string.
constexpr std::array<std::string_view, 6> kMethods{
    "Efectivo", "Pase de Tarjeta (POS)", "yape", "plin", "Transferencia Bancaria", "Tarjeta de Regalo (GiftCard)"};

// Each entry holds a code, a label and the rate as text. setDetractionCode copies the rate of the
// matching code into the state, and detractionOptionLabel formats an entry for the selector.
constexpr std::array<DetractionCode, 27> kDetractionCodes{{
    {"001", "Azúcar y melaza de caña", "10"},
    {"002", "Arroz", "10"},
    {"003", "Alcohol etílico", "10"},
    {"004", "Recursos hidrobiológicos", "4"},
    {"005", "Maiz amarillo duro", "10"},
    {"007", "Caña de azúcar", "10"},
    {"008", "Madera", "4"},
    {"009", "Arena y piedra", "10"},
    {"010", "Residuos, subproductos, desechos, recortes y desperdicios", "15"},
    {"011", "Bienes gravados con el IGV, o renuncia de la exoneración", "0"},
    {"012", "Intermediación laboral y tercerización", "10"},
    {"013", "Animales vivos", "0"},
    {"014", "Carnes y despojos comestibles", "4"},
    {"015", "Abonos, cueros y pieles de origen animal", "0"},
    {"019", "Arrendamiento de bienes muebles", "10"},
    {"020", "Mantenimiento y reparación de bienes muebles", "12"},
    {"021", "Movimiento de carga", "10"},
    {"022", "Otros servicios empresariales", "12"},
    {"024", "Comisión mercantil", "10"},
    {"025", "Fabricación de bienes por encargo", "10"},
    {"026", "Servicio de transporte de personas", "10"},
    {"027", "Servicio de transporte de carga", "4"},
    {"030", "Contratos de construcción", "4"},
    {"031", "Oro gravado con el IGV", "10"},
    {"035", "Bienes exonerados de IGV", "1.5"},
    {"037", "Demás Servicios gravados con el IGV (vigente 02.04.12)", "12"},
    {"045", "Minerales de oro y sus concentrados", "0"},
}};

// Money as text with two decimals, rounded by r2 first, so a value just under a cent boundary
// prints at the rounded cent.
std::string money2(Decimal d) {
  return r2(d).toString(2);
}

// Clamps negatives to zero. Change, amount owed and discounts use it so a surplus on one side
// never shows as a negative figure.
Decimal atLeastZero(Decimal d) {
  return d < Decimal() ? Decimal() : d;
}

// Whole numbers travel as integers (450, not 450.0); others as the nearest double.
json jsonNumber(Decimal d) {
  if (d.raw() % Decimal::kScale == 0) return d.raw() / Decimal::kScale;
  return d.toDouble();
}

// Reads any member as text. A missing member, a null or a non-object yields "". Booleans become
// "1" or "0", and numbers and other values are dumped, so 12 gives "12".
std::string textAt(const json& obj, std::string_view key) {
  if (!obj.is_object()) return {};
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_boolean()) return it->get<bool>() ? "1" : "0";
  return it->dump();
}

// Only a real JSON boolean counts. Text such as "true" or a number gives the fallback.
bool flagAt(const json& obj, std::string_view key, bool fallback) {
  if (!obj.is_object()) return fallback;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_boolean()) return fallback;
  return it->get<bool>();
}

bool isDigits(std::string_view s) {
  // An empty string is not a run of digits, so callers treat "" like any other non-numeric id.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The product id as the catalogue gives it (a number); 0 for a service never saved to it.
json itemPid(const PosLine& line, bool unsavedService) {
  // Fewer than 19 digits always fits in int64, so "00123" goes out as 123. Longer or non-numeric
  // ids go out unchanged as strings.
  if (unsavedService) return 0;
  std::int64_t id = 0;
  if (isDigits(line.pid) && line.pid.size() < 19 &&
      std::from_chars(line.pid.data(), line.pid.data() + line.pid.size(), id).ec == std::errc{})
    return id;
  return line.pid;
}

bool isCashDrawer(const Account& a) {
  // The drawer is recognised only by the holder name, after foldForSearch, containing "caja
  // chica". The account id or bank plays no part.
  return foldForSearch(a.holder).find("caja chica") != std::string::npos;
}

// A service value absent for the "else" chains: null or empty text.
bool given(const json& v) {
  // Numbers, booleans and zero count as given. Only null and blank text let the chain in
  // issueRequest fall to the next source.
  if (v.is_null()) return false;
  if (v.is_string()) return !trimmed(v.get<std::string>()).empty();
  return true;
}

// ---- civil dates ----

struct Ymd {
  int y = 0;
  int m = 0;
  int d = 0;
};

// Requires "YYYY-MM-DD" in the first ten characters and ignores anything after them, so
// "2024-05-01T10:00" parses. The day is only range-checked to 1..31 here. addDays and addMonths
// reject days past the month's end.
std::optional<Ymd> parseDate(std::string_view text) {
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  // Parses a fixed-width field and fails unless from_chars consumed the whole field, so
  // "2024-5-01" is refused.
  auto num = [&](std::size_t from, std::size_t len) -> std::optional<int> {
    int v = 0;
    auto r = std::from_chars(text.data() + from, text.data() + from + len, v);
    if (r.ec != std::errc{} || r.ptr != text.data() + from + len) return std::nullopt;
    return v;
  };
  auto y = num(0, 4), m = num(5, 2), d = num(8, 2);
  if (!y || !m || !d || *m < 1 || *m > 12 || *d < 1 || *d > 31) return std::nullopt;
  return Ymd{*y, *m, *d};
}

bool leap(int y) {
  // Gregorian rule: 2000 is leap, 1900 is not, 2024 is.
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int monthDays(int y, int m) {
  // m is always 1..12 here because parseDate refuses other months.
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t daysFromCivil(Ymd v) {
  // Shifts the year to start in March so the leap day falls at the end. For 1970-01-01: y=1969,
  // era=4, yoe=369, mp=10, doy=306, doe=135080, and 4*146097+135080-719468 gives 0.
  std::int64_t y = v.y - (v.m <= 2 ? 1 : 0);
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  std::int64_t yoe = y - era * 400;
  std::int64_t mp = (v.m + 9) % 12;
  std::int64_t doy = (153 * mp + 2) / 5 + v.d - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

Ymd civilFromDays(std::int64_t z) {
  // Inverse of daysFromCivil. Adding 719468 moves the epoch to 0000-03-01, and era and day-of-era
  // are then undone the same way, so day 0 comes back as 1970-01-01.
  z += 719468;
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  std::int64_t doe = z - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return {static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)};
}

std::string dateText(Ymd v) {
  // Zero-padded to the same fixed-width form that parseDate reads and that setDueDate compares as
  // text.
  return fmt::format("{:04}-{:02}-{:02}", v.y, v.m, v.d);
}

// ---- payments ----

void advanceFromPayments(PaymentState& state) {
  // On credit the advance is whatever the payment lines add up to, so every change to the lines
  // must be followed by this.
  state.advance = money2(paidAmount(state));
}

std::string firstInstalmentDate(const PaymentState& state) {
  // Falls back to the due date when there is no schedule yet or its first date is blank.
  if (!state.instalments.empty() && !state.instalments.front().fecha.empty()) return state.instalments.front().fecha;
  return state.dueDate;
}

// Amounts for `dates.size()` instalments of `amount`: equal cents, the rest on the last.
// Returns fewer when the amount cannot give every instalment a cent.
std::vector<Decimal> spread(Decimal amount, std::size_t count) {
  // An amount of one cent or less, or a count of zero, gives no instalments at all, so callers
  // must handle an empty result.
  if (amount <= kCent || count == 0) return {};
  std::int64_t cents = amount.raw() / kCent.raw();  // floor: amount is positive
  std::int64_t n = std::min<std::int64_t>(static_cast<std::int64_t>(count), cents);
  // Example: 100.00 over 3 gives cents=10000 and base=3333, so the result is [33.33, 33.33,
  // 33.34]. With 0.02 over 5, n is cut to 2 and the result is [0.01, 0.01].
  std::int64_t base = cents / n;
  std::vector<Decimal> out(static_cast<std::size_t>(n), Decimal::fromCents(base));
  // The last entry is computed from the exact amount, not the cents, so any sub-cent remainder
  // also lands on it and the entries always sum to the amount.
  out.back() = amount - Decimal::fromCents(base * (n - 1));
  return out;
}

}  // namespace

std::span<const std::string_view> paymentMethods() {
  return kMethods;
}

Account accountFromJson(const json& row) {
  // Only the id is trimmed. The holder and bank keep their spacing for display.
  return {trimmed(textAt(row, "id")), textAt(row, "holder"), textAt(row, "bank")};
}

// ---- state storage ----

json toJson(const PaymentState& s) {
  // The stored form mirrors the PaymentState fields one to one, so paymentStateFromJson can read
  // it back.
  json lines = json::array();
  for (const auto& l : s.lines)
    lines.push_back({{"metodo", l.metodo},
                     {"monto", l.monto},
                     {"cuentaId", l.cuentaId},
                     {"referencia", l.referencia},
                     {"ref", l.ref}});
  json cuotas = json::array();
  for (const auto& c : s.instalments) cuotas.push_back({{"fecha", c.fecha}, {"monto", c.monto}});
  // Coordinates are kept as six-decimal text, or null when unset. The reader treats empty text and
  // null alike.
  auto coord = [](const std::optional<Decimal>& d) { return d ? json(d->toString(6)) : json(nullptr); };
  return {{"lines", lines},
          {"condition", s.condition},
          {"dueDate", s.dueDate},
          {"advance", s.advance},
          {"instalments", cuotas},
          {"retention", s.retention},
          {"retentionRate", s.retentionRate},
          {"perception", s.perception},
          {"detraction", s.detraction},
          {"detractionCode", s.detractionCode},
          {"detractionRate", s.detractionRate},
          {"advanceDeduction", s.advanceDeduction},
          {"advanceType", s.advanceType},
          {"advanceNumber", s.advanceNumber},
          {"delivery", s.delivery},
          {"deliveryAddress", s.deliveryAddress},
          {"deliveryReference", s.deliveryReference},
          {"latitude", coord(s.latitude)},
          {"longitude", coord(s.longitude)}};
}

PaymentState paymentStateFromJson(const json& stored) {
  PaymentState s;
  if (!stored.is_object()) return s;
  auto text = [&](std::string_view key, std::string& out) {
    if (auto it = stored.find(key); it != stored.end() && it->is_string()) out = it->get<std::string>();
  };
  // Only a non-empty array replaces the lines, so a missing or empty list keeps the default lines
  // of a fresh PaymentState.
  if (auto it = stored.find("lines"); it != stored.end() && it->is_array() && !it->empty()) {
    s.lines.clear();
    for (const auto& l : *it) {
      PaymentLine p;
      // An empty method or account keeps the PaymentLine default instead of storing blank text.
      if (auto m = textAt(l, "metodo"); !m.empty()) p.metodo = m;
      p.monto = textAt(l, "monto");
      if (auto c = textAt(l, "cuentaId"); !c.empty()) p.cuentaId = c;
      p.referencia = textAt(l, "referencia");
      p.ref = textAt(l, "ref");
      s.lines.push_back(std::move(p));
    }
  }
  text("condition", s.condition);
  // Any unknown or missing condition is read as cash, so a stored state never carries a third
  // value.
  if (s.condition != kCreditCondition) s.condition = std::string(kCashCondition);
  text("dueDate", s.dueDate);
  text("advance", s.advance);
  if (auto it = stored.find("instalments"); it != stored.end() && it->is_array())
    for (const auto& c : *it) s.instalments.push_back({textAt(c, "fecha"), textAt(c, "monto")});
  s.retention = flagAt(stored, "retention", false);
  text("retentionRate", s.retentionRate);
  s.perception = flagAt(stored, "perception", false);
  s.detraction = flagAt(stored, "detraction", false);
  text("detractionCode", s.detractionCode);
  text("detractionRate", s.detractionRate);
  s.advanceDeduction = flagAt(stored, "advanceDeduction", false);
  text("advanceType", s.advanceType);
  text("advanceNumber", s.advanceNumber);
  s.delivery = flagAt(stored, "delivery", false);
  text("deliveryAddress", s.deliveryAddress);
  text("deliveryReference", s.deliveryReference);
  auto coord = [&](std::string_view key) -> std::optional<Decimal> {
    auto t = textAt(stored, key);
    // A value that does not parse as a Decimal also gives no coordinate, because parse returns an
    // empty optional.
    return t.empty() ? std::nullopt : Decimal::parse(t);
  };
  s.latitude = coord("latitude");
  s.longitude = coord("longitude");
  return s;
}

PaymentState initialPaymentState(std::string_view today) {
  PaymentState s;
  // The due date starts 30 days after today. It is empty if today is not a valid date.
  s.dueDate = addDays(today, 30);
  return s;
}

std::string addDays(std::string_view date, int days) {
  auto d = parseDate(date);
  // A malformed date or an impossible day such as 2023-02-30 gives "". setDueDate and
  // setInstalmentDate use a zero-day shift only as this validity check.
  if (!d || d->d > monthDays(d->y, d->m)) return {};
  return dateText(civilFromDays(daysFromCivil(*d) + days));
}

std::string addMonths(std::string_view date, int months) {
  auto d = parseDate(date);
  if (!d || d->d > monthDays(d->y, d->m)) return {};
  // Counts months from year 0 so that adding months rolls the year. For example, 2024-11 plus 3
  // gives index 24303, which is 2025-02.
  int index = d->y * 12 + (d->m - 1) + months;
  Ymd out{index / 12, index % 12 + 1, 0};
  // The day is clamped to the target month's length, so 2024-01-31 plus one month gives
  // 2024-02-29.
  out.d = std::min(d->d, monthDays(out.y, out.m));
  return dateText(out);
}

Decimal amountOf(std::string_view typed) {
  auto t = trimmed(typed);
  if (t.empty()) return {};
  // Blank or unparsable input counts as zero, so one bad field never blocks a sum. It simply adds
  // nothing.
  return Decimal::parse(t).value_or(Decimal());
}

// ---- accounts ----

std::optional<Account> cashDrawerAccount(std::span<const Account> accounts) {
  if (accounts.empty()) return std::nullopt;
  auto it = std::find_if(accounts.begin(), accounts.end(), isCashDrawer);
  // Prefers the first account named as the cash drawer, then the first account. Only an empty list
  // gives no account.
  return it != accounts.end() ? *it : accounts.front();
}

std::vector<Account> destinationAccounts(std::span<const Account> accounts) {
  std::vector<Account> out;
  for (const auto& a : accounts)
    if (!isCashDrawer(a)) out.push_back(a);
  return out;
}

std::string accountLabel(const Account& account) {
  return account.holder + " · " + account.bank;
}

void onAccountsLoaded(PaymentState& state, std::span<const Account> accounts, Decimal total) {
  // Requires at least one payment line. An account of "0" is treated as unset, like an empty one.
  auto& first = state.lines.front();
  if (auto drawer = cashDrawerAccount(accounts); drawer && (first.cuentaId.empty() || first.cuentaId == "0"))
    first.cuentaId = drawer->id;
  // On cash, a blank first amount is filled with the whole total so the sale is paid by default.
  // Any amount the user typed is kept.
  if (!state.credit() && trimmed(first.monto).empty()) first.monto = money2(total);
}

// ---- payment lines ----

Decimal paidAmount(const PaymentState& state) {
  Decimal sum;
  // Every line counts whatever its method, including gift card lines.
  for (const auto& l : state.lines) sum += amountOf(l.monto);
  return sum;
}

Decimal changeDue(const PaymentState& state, Decimal total) {
  return atLeastZero(paidAmount(state) - total);
}

Decimal amountOwed(const PaymentState& state, Decimal total) {
  return atLeastZero(total - paidAmount(state));
}

// New lines default to the cash drawer account when there is one, even though the method may then
// be changed.
void addPaymentLine(PaymentState& state, std::span<const Account> accounts, Decimal total) {
  PaymentLine line;
  if (auto drawer = cashDrawerAccount(accounts)) line.cuentaId = drawer->id;
  if (state.credit()) {
    line.monto = "0.00";
  } else {
    // On cash the new line proposes what is still owed. Example: total 100.00 with 60.00 paid
    // gives "40.00". Under a cent left gives a blank amount.
    auto left = r2(total - paidAmount(state));
    line.monto = left >= kCent ? left.toString(2) : "";
  }
  state.lines.push_back(std::move(line));
  // The credit line starts at 0.00, so the advance does not change. It is refreshed anyway to keep
  // the advance text in step with the lines.
  if (state.credit()) advanceFromPayments(state);
}

void removePaymentLine(PaymentState& state, std::size_t index, Decimal total) {
  // The last line can never be removed, and an out-of-range index is ignored.
  if (state.lines.size() <= 1 || index >= state.lines.size()) return;
  state.lines.erase(state.lines.begin() + static_cast<std::ptrdiff_t>(index));
  // With one cash line left it takes the whole total again, as a fresh sale would.
  if (state.lines.size() == 1 && !state.credit()) state.lines.front().monto = money2(total);
  if (state.credit()) {
    advanceFromPayments(state);
    // The advance moved, so the instalments follow it like any other advance change.
    respreadInstalments(state, total);
  }
}

// The typed text is stored as is. amountOf later reads unparsable text as zero.
void editPaymentAmount(PaymentState& state, std::size_t index, std::string_view typed, Decimal total) {
  if (index >= state.lines.size()) return;
  state.lines[index].monto = std::string(typed);
  if (state.credit()) {
    advanceFromPayments(state);
    respreadInstalments(state, total);
  } else if (state.lines.size() == 2) {
    state.lines[1 - index].monto = money2(atLeastZero(total - amountOf(typed)));
  }
}

void setPaymentMethod(PaymentState& state, std::size_t index, std::string_view method,
                      std::span<const Account> accounts) {
  if (index >= state.lines.size()) return;
  auto& line = state.lines[index];
  line.metodo = std::string(method);
  // Choosing cash points the line at the drawer. Other methods keep the account already chosen.
  if (method == kMethodCash)
    if (auto drawer = cashDrawerAccount(accounts)) line.cuentaId = drawer->id;
}

void followTotal(PaymentState& state, Decimal previousTotal, Decimal total) {
  if (state.credit() || state.lines.size() != 1) return;
  auto& line = state.lines.front();
  // A single cash line follows a new total only while it is blank or within a cent of the old
  // total. Example: 50.00 with the total moving from 50 to 60 becomes "60.00", but a typed 40.00
  // stays.
  if (trimmed(line.monto).empty() || (amountOf(line.monto) - previousTotal).abs() <= kCent) line.monto = money2(total);
}

// ---- credit ----

std::vector<Instalment> buildSchedule(Decimal amount, int count, std::string_view firstDate) {
  // The count is clamped to 1..kMaxInstalments, and spread may still return fewer entries when the
  // amount is too small for them all.
  count = std::clamp(count, 1, kMaxInstalments);
  std::vector<Instalment> out;
  auto amounts = spread(amount, static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < amounts.size(); ++i)
    out.push_back({i == 0 ? std::string(firstDate) : addMonths(firstDate, static_cast<int>(i)), money2(amounts[i])});
  return out;
}

Decimal financedBalance(const PaymentState& state, Decimal total) {
  // This can go negative when the advance exceeds the total. spread then yields no instalments.
  return total - amountOf(state.advance);
}

void setCondition(PaymentState& state, std::string_view condition, Decimal total) {
  if (condition == kCreditCondition) {
    // Switching to credit keeps the number of instalments the user had, with at least one.
    int count = std::max<int>(1, static_cast<int>(state.instalments.size()));
    state.condition = std::string(kCreditCondition);
    // Credit starts with nothing paid: lines and advance are zeroed and the whole total is
    // financed from the due date.
    for (auto& l : state.lines) l.monto = "0.00";
    state.advance = "0.00";
    state.instalments = buildSchedule(total, count, state.dueDate);
  } else {
    state.condition = std::string(kCashCondition);
    // Back on cash only the first line survives, and it takes the whole total.
    state.lines.resize(1);
    state.lines.front().monto = money2(total);
    state.advance = "0.00";
    state.instalments.clear();
  }
}

void setAdvance(PaymentState& state, std::string_view typed, Decimal total) {
  state.advance = std::string(typed);
  // On cash the advance only feeds the deduction of an earlier advance; the payments stay.
  if (!state.credit()) return;
  // On credit the advance is typed into the first line, and the other lines are zeroed, so
  // paidAmount equals the advance again.
  state.lines.front().monto = std::string(typed);
  for (std::size_t i = 1; i < state.lines.size(); ++i) state.lines[i].monto = "0.00";
  respreadInstalments(state, total);
}

void respreadInstalments(PaymentState& state, Decimal total) {
  auto balance = financedBalance(state, total);
  // Without a schedule, a single instalment due on the due date is created, or none if the balance
  // is a cent or less.
  if (state.instalments.empty()) {
    state.instalments = buildSchedule(balance, 1, state.dueDate);
    return;
  }
  auto amounts = spread(balance, state.instalments.size());
  // Existing dates are kept. When the balance is too small for every instalment, those at the end
  // are dropped.
  state.instalments.resize(amounts.size());
  for (std::size_t i = 0; i < amounts.size(); ++i) state.instalments[i].monto = money2(amounts[i]);
}

void setInstalmentCount(PaymentState& state, int count, Decimal total) {
  // Rebuilds all dates from the due date, so dates edited by hand are replaced.
  state.instalments = buildSchedule(financedBalance(state, total), count, state.dueDate);
}

bool setDueDate(PaymentState& state, std::string_view date, std::string_view today) {
  // Dates compare as fixed-width "YYYY-MM-DD" text, so plain string order is date order. A past or
  // invalid date is refused and nothing changes.
  if (addDays(date, 0).empty() || date.substr(0, 10) < today.substr(0, 10)) return false;
  state.dueDate = std::string(date.substr(0, 10));
  // The first instalment always falls on the due date.
  if (!state.instalments.empty()) state.instalments.front().fecha = state.dueDate;
  return true;
}

bool setInstalmentDate(PaymentState& state, std::size_t index, std::string_view date) {
  if (index >= state.instalments.size() || addDays(date, 0).empty()) return false;
  auto day = std::string(date.substr(0, 10));
  // No instalment may fall before the due date. Because index 0 also moves the due date, this
  // method can only push the first instalment later.
  if (!state.dueDate.empty() && day < state.dueDate) return false;
  state.instalments[index].fecha = day;
  if (index == 0) state.dueDate = day;
  return true;
}

void setInstalmentAmount(PaymentState& state, std::size_t index, std::string_view typed) {
  // Only the stored text changes. Nothing re-spreads, and checkConfirm reports a schedule that no
  // longer adds up to the balance.
  if (index < state.instalments.size()) state.instalments[index].monto = std::string(typed);
}

std::string instalmentTitle(std::size_t index) {
  // Instalments are numbered from one and padded to two digits, so index 0 is "Cuota 01".
  return fmt::format("Cuota {:02}", index + 1);
}

Decimal instalmentsSum(const PaymentState& state) {
  Decimal sum;
  for (const auto& c : state.instalments) sum += amountOf(c.monto);
  return sum;
}

// ---- gift cards ----

std::string giftCardCode(std::string_view typed) {
  auto code = trimmed(typed);
  // Only ASCII letters are upper-cased. Other bytes pass through unchanged.
  std::transform(code.begin(), code.end(), code.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  return code;
}

std::expected<Decimal, std::string> readGiftCardCheck(const json& data) {
  if (textAt(data, "status") != "true") {
    auto result = textAt(data, "result");
    // The service's own result text is shown when present. Otherwise a generic invalid-card
    // message is used.
    return std::unexpected(result.empty() ? "La tarjeta no es válida, no existe o ya venció" : result);
  }
  const json* inner = data.is_object() && data.contains("data") ? &data["data"] : nullptr;
  // A missing data object or balance reads as a zero balance, which applyGiftCard then refuses.
  return amountOf(inner ? textAt(*inner, "balance") : std::string());
}

std::expected<std::string, std::string> applyGiftCard(PaymentState& state, std::string_view code, Decimal balance,
                                                      Decimal total) {
  auto card = giftCardCode(code);
  if (card.empty()) return std::unexpected(std::string(kGiftCardEmpty));
  // Balances of a tenth of a cent or less count as empty.
  if (balance <= kGiftDust) return std::unexpected("La tarjeta " + card + " no tiene saldo disponible (S/ 0.00)");
  auto paid = paidAmount(state);
  auto amount = std::min(balance, total);
  // When the payments already cover the total, the card can only replace cash. The first line must
  // be cash, and it is reduced by the card amount. Example: total 100.00 paid in cash with a 30.00
  // card gives cash 70.00 and card 30.00.
  if (paid + kCent > total) {
    auto& first = state.lines.front();
    if (first.metodo != kMethodCash)
      return std::unexpected("El total ya está cubierto por otros medios. Ajuste los montos manualmente.");
    first.monto = money2(atLeastZero(amountOf(first.monto) - amount));
  } else {
    // Otherwise the card pays only what is still owed. Example: total 100.00, 40.00 paid and an
    // 80.00 card gives 60.00.
    amount = std::min(balance, total - paid);
  }
  amount = r2(amount);
  // The card line has account "0" and records the card code, which giftCardCharges later collects
  // for charging.
  state.lines.push_back({std::string(kMethodGiftCard), amount.toString(2), "0", "", card});
  if (state.credit()) {
    advanceFromPayments(state);
    auto rest = financedBalance(state, total);
    // On credit, a balance the card fully covers drops the schedule. A single instalment is
    // rewritten to the new balance on its own date, and longer schedules re-spread.
    if (rest <= kCent) {
      state.instalments.clear();
    } else if (state.instalments.size() <= 1) {
      state.instalments = {{firstInstalmentDate(state), money2(rest)}};
    } else {
      respreadInstalments(state, total);
    }
  }
  return "S/ " + amount.toString(2) + " aplicados con éxito";
}

std::vector<GiftCardCharge> giftCardCharges(const PaymentState& state) {
  std::vector<GiftCardCharge> out;
  for (const auto& l : state.lines)
    if (l.metodo == kMethodGiftCard && !l.ref.empty()) out.push_back({l.ref, l.monto});
  return out;
}

// ---- SUNAT extras ----

std::span<const DetractionCode> detractionCodes() {
  return kDetractionCodes;
}

std::string detractionOptionLabel(const DetractionCode& code) {
  return fmt::format("{} - {} ({}%)", code.code, code.label, code.rate);
}

void setDetractionCode(PaymentState& state, std::string_view code) {
  state.detractionCode = std::string(code);
  // An unknown code is stored but leaves the previous rate in place.
  for (const auto& c : kDetractionCodes)
    if (c.code == code) state.detractionRate = std::string(c.rate);
}

void setDetraction(PaymentState& state, bool on) {
  state.detraction = on;
  // Detraction and retention exclude each other. Turning one on switches the other off, and
  // turning one off leaves the other alone.
  if (on) state.retention = false;
}

void setRetention(PaymentState& state, bool on) {
  state.retention = on;
  if (on) state.detraction = false;
}

bool perceptionOffered(const json& esAgentePercepcion) {
  // Accepts the number 1, the text "1" or true. Anything else, including null, means perception is
  // not offered.
  if (esAgentePercepcion.is_number()) return esAgentePercepcion.get<double>() == 1.0;
  if (esAgentePercepcion.is_string()) return trimmed(esAgentePercepcion.get<std::string>()) == "1";
  return esAgentePercepcion.is_boolean() && esAgentePercepcion.get<bool>();
}

Decimal detractionAmount(Decimal total, Decimal rate) {
  // Percent of the total, divided by 100 with two decimals. Example: 1000.00 at 12 gives 120.00.
  return mulDiv(total, rate, kHundred, 2);
}

std::optional<Decimal> detractionAmountPen(Decimal total, Decimal rate, Currency currency,
                                           std::optional<Decimal> exchangeRate) {
  if (currency == Currency::PEN) return detractionAmount(total, rate);
  // A foreign-currency detraction needs an exchange rate above 1. Without one there is no amount
  // to show.
  if (!exchangeRate || *exchangeRate <= Decimal::fromUnits(1)) return std::nullopt;
  // The rate is multiplied by the exchange rate before the division. Example: 1000.00 USD at 12%
  // and 3.75 gives 450.00 soles.
  return mulDiv(total, rate * *exchangeRate, kHundred, 2);
}

std::string detractionSpotText(Decimal total, Decimal rate) {
  return "Monto SPOT (" + rateText(rate) + "%): S/ " + detractionAmount(total, rate).toString(2);
}

std::string detractionLawText(Decimal amountPen, Decimal exchangeRate) {
  return "⚖️ Detracción por Ley SUNAT: S/ " + r2(amountPen).toString(2) + " (T.C.: " + exchangeRate.toString(3) +
         ")";
}

Decimal retentionAmount(Decimal total, Decimal rate) {
  return mulDiv(total, rate, kHundred, 2);
}

std::string rateText(Decimal rate) {
  // Trailing zeros are stripped after six decimals, so 12 shows as "12" and 1.5 as "1.5".
  auto text = rate.toString(6);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

std::optional<Decimal> exchangeRateOf(std::string_view typed) {
  auto t = trimmed(typed);
  if (t.empty()) return std::nullopt;
  // Blank means no rate. Unparsable text also ends as no rate, through parse's empty optional.
  return Decimal::parse(t);
}

// ---- checks ----

std::expected<void, std::string> checkConfirm(const PaymentState& state, Decimal total, std::string_view currency) {
  if (!state.credit()) {
    // Cash must reach the total to within a cent. An overpayment is allowed and becomes change.
    if (paidAmount(state) + kCent < total)
      return std::unexpected("En condición contado debes completar " + std::string(currency) + " " + money2(total) +
                             ". Para dejar saldo pendiente, selecciona Crédito.");
    return {};
  }
  auto balance = financedBalance(state, total);
  // Dates and positive amounts are only required when more than a cent is financed.
  if (balance > kCent)
    for (const auto& c : state.instalments)
      if (trimmed(c.fecha).empty() || amountOf(c.monto) <= Decimal())
        return std::unexpected("Completa la fecha y el monto de cada cuota.");
  // The instalments must match the balance within a cent. A fully paid credit therefore needs an
  // empty or zero schedule.
  if ((instalmentsSum(state) - balance).abs() > kCent)
    return std::unexpected("Las cuotas deben sumar " + std::string(currency) + " " + money2(balance) +
                           " (saldo luego del anticipo).");
  return {};
}

std::expected<void, IssueRefusal> checkIssue(const IssueCheck& c) {
  using Fix = IssueRefusal::Fix;
  auto refuse = [](std::string message, std::string notice = {}, Fix fix = Fix::None) {
    return std::unexpected(IssueRefusal{std::move(message), std::move(notice), fix});
  };
  // Checks run in a fixed order, and the first failure is returned. The notice is a short text and
  // the Fix tells the caller which correction it may apply before the user retries.
  if (c.cartEmpty) return refuse("Agrega al menos un producto");
  // Documents of type "Q" need no series. Every other type needs one.
  if (c.docType != "Q" && !c.hasSeries) return refuse("No hay serie disponible");
  SaleCustomer none;
  // A missing customer is checked as an empty one, so it fails on the name.
  const SaleCustomer& customer = c.customer ? *c.customer : none;
  if (trimmed(customer.name).empty()) return refuse("Ingresa los datos del cliente");
  if (auto date = checkIssueDate(c.issueDate, c.today, c.docType, c.lastDate); !date)
    return refuse(date.error(), date.error());
  if (c.docType == "B" && c.total > kBoletaLimit) {
    auto doc = trimmed(customer.numdoc);
    auto name = foldForSearch(customer.name);
    // A boleta above the limit needs a real customer. A document of "00000000" or under 8
    // characters, or a name containing "varios" or "publico general" after folding, is refused.
    bool generic = doc == "00000000" || charCount(doc) < 8 || name.find("varios") != std::string::npos ||
                   name.find("publico general") != std::string::npos;
    if (generic)
      return refuse(
          "Según normativa SUNAT, las boletas mayores a S/ 700.00 requieren identificar al cliente con datos reales "
          "(DNI/RUC).");
  }
  if (c.docType == "B" && isRucHolder(customer.idtipodoc, customer.numdoc))
    return refuse(
        "El cliente seleccionado tiene RUC (11 dígitos). Según SUNAT debe emitirse con Factura electrónica. Se cambió "
        "el tipo a Factura; revisa y vuelve a presionar Cobrar.",
        "El cliente tiene RUC. Se corrigió a Factura electrónica.", Fix::ToFactura);
  if ((c.docType == "F" || c.docType == "B") && !c.seriesType.empty() && c.seriesType != c.docType) {
    std::string label = c.docType == "F" ? "Factura" : "Boleta";
    return refuse(
        "La serie no correspondía a " + label + ". Se ha corregido la serie a " + label + ". Vuelve a intentar.",
        "Serie corregida a " + label + ". Intenta de nuevo.",
        c.docType == "F" ? Fix::FacturaSeries : Fix::BoletaSeries);
  }
  // Only a foreign-currency detraction on a document other than "Q" needs an exchange rate above
  // 1. This matches the rule in detractionAmountPen.
  if (c.detraction && c.docType != "Q" && c.currency != Currency::PEN &&
      (!c.exchangeRate || *c.exchangeRate <= Decimal::fromUnits(1))) {
    auto code = std::string(currencyCode(c.currency));
    return refuse(
        "Se requiere un tipo de cambio válido (> 1.00) para convertir la detracción de " + code + " a Soles (PEN).",
        "Tipo de cambio requerido para detracción en " + code);
  }
  return {};
}

// ---- the issue request ----

std::string saleIdempotencyKey(std::int64_t epochMillis, int random) {
  // The key joins the caller's time and random number, so two sales in the same millisecond differ
  // only by the random part.
  return fmt::format("qm_web_{}_{}", epochMillis, random);
}

json issueItem(const PosLine& line, const LineFigures& f, const ItemProduct& product) {
  const bool taxed = f.code == "10";
  json pid = itemPid(line, product.unsavedService);
  // Non-taxed lines send the line amount minus their share. Taxed lines send the total when prices
  // include tax, and the base otherwise.
  Decimal subtotal = !taxed ? r2(f.lineAmount - f.share) : f.inclusive ? f.lineTotal : f.base;
  const Decimal quantity = r3(line.quantity);
  // For non-taxed lines the discount is what the price times quantity exceeds the subtotal by.
  // Example: price 10.00, quantity 3 and subtotal 27.00 give 3.00. It never goes below zero.
  Decimal discount = taxed ? f.descuentoBase : atLeastZero(r2(r2(f.price * quantity) - subtotal));
  // The same rounded quantity is sent under both "quantity" and "qty".
  auto qty = jsonNumber(quantity);
  return {{"pid", pid},
          {"product_name", line.name},
          {"tipo", line.service ? "S" : "P"},
          {"product_code", !line.code.empty() ? line.code : line.barcode},
          {"quantity", qty},
          {"qty", qty},
          {"alert", product.unsavedService ? json(0) : jsonNumber(line.stock)},
          {"product_price", (taxed ? f.unitValue : f.price).toString(6)},
          {"taxrate", taxed ? f.rate.toString(2) : "0.00"},
          {"idtipoafectacion", f.code},
          {"disrate", money2(line.discount)},
          {"unit", line.unit.empty() ? "ZZ" : line.unit},
          {"icbper", "0"},
          {"codigosunat", product.codsunat},
          {"product_des", ""},
          {"warehouse", product.warehouse.empty() ? "1" : product.warehouse},
          {"totaltax", taxed ? money2(f.igv) : "0.00"},
          {"totaldiscount", money2(discount)},
          {"subtotal", money2(subtotal)}};
}

json paymentRecords(const PaymentState& state, std::span<const Account> accounts) {
  json out = json::array();
  for (const auto& l : state.lines) {
    auto account = trimmed(l.cuentaId);
    // A line without an account falls back to the first account listed, and this does not have to
    // be the drawer.
    if ((account.empty() || account == "0") && !accounts.empty()) account = accounts.front().id;
    std::int64_t id = 0;
    // Ids that are not plain digits under 19 characters are sent as 0, not as text.
    if (!isDigits(account) || account.size() >= 19 ||
        std::from_chars(account.data(), account.data() + account.size(), id).ec != std::errc{})
      id = 0;
    out.push_back({{"metodo", l.metodo},
                   {"monto_pagado", jsonNumber(amountOf(l.monto))},
                   {"cuenta_id", id},
                   {"referencia", l.referencia}});
  }
  return out;
}

json issueRequest(const IssueInput& in) {
  static const PaymentState kNoPayment;
  static const SaleFigures kNoFigures;
  static const Cart kNoCart;
  static const SaleCustomer kNoCustomer;
  // Each missing pointer is replaced by a static empty default, so a partial input still builds a
  // complete request.
  const PaymentState& pay = in.payment ? *in.payment : kNoPayment;
  const SaleFigures& figures = in.figures ? *in.figures : kNoFigures;
  const Cart& cart = in.cart ? *in.cart : kNoCart;
  const SaleCustomer& customer = in.customer ? *in.customer : kNoCustomer;
  const auto& t = figures.totals;
  const bool credit = pay.credit();

  json items = json::array();
  // Items pair cart lines with figure lines by position and stop at the shorter list. A missing
  // product entry uses a default ItemProduct.
  for (std::size_t i = 0; i < cart.lines.size() && i < figures.lines.size(); ++i)
    items.push_back(
        issueItem(cart.lines[i], figures.lines[i], i < in.products.size() ? in.products[i] : ItemProduct{}));

  json cuotas = json::array();
  if (credit)
    for (const auto& c : pay.instalments) cuotas.push_back({{"fecha", c.fecha}, {"monto", c.monto}});

  std::string due;
  // Only credit sends a due date: the first instalment's date, or the state's due date when there
  // is no schedule.
  if (credit) due = !pay.instalments.empty() ? pay.instalments.front().fecha : pay.dueDate;

  // The retention rate defaults to 3. When retention is on, the state's rate wins, then the
  // customer's rate, then the company's rate, each taken only when given.
  json retentionRate = 3;
  if (pay.retention)
    retentionRate = jsonNumber(amountOf(pay.retentionRate));
  else if (given(in.customerRetentionRate))
    retentionRate = in.customerRetentionRate;
  else if (given(in.companyRetentionRate))
    retentionRate = in.companyRetentionRate;

  const Decimal detractionRate = amountOf(pay.detractionRate);
  Decimal detraction;
  if (pay.detraction) {
    // The detraction is sent in soles. Soles, or a blank or unparsable rate, use an exchange rate
    // of 1.
    Decimal tc = in.currency == Currency::PEN ? Decimal::fromUnits(1)
                                              : exchangeRateOf(in.exchangeRate).value_or(Decimal::fromUnits(1));
    detraction = mulDiv(t.total, detractionRate * tc, kHundred, 2);
  }

  auto coord = [](const std::optional<Decimal>& d) { return d ? json(d->toString(6)) : json(nullptr); };
  auto tc = trimmed(in.exchangeRate);

  return {{"idempotency_key", in.idempotencyKey},
          {"loc", in.loc},
          {"customer_id", customer.id},
          {"numdoc", customer.numdoc.empty() ? "00000000" : customer.numdoc},
          {"nombre", customer.name.empty() ? "CLIENTE VARIOS" : customer.name},
          {"direccion", customer.address},
          {"idtipodoc", customer.idtipodoc},
          {"idserie", in.serieId},
          {"serie", in.serie},
          {"tipocomp", in.docType},
          {"employee", in.employee},
          {"notes", in.notes},
          {"printnow", "0"},
          {"subtotal", money2(t.subtotal)},
          {"total", money2(t.total)},
          {"shipping", "0"},
          {"ship_tax", "0"},
          {"after_disc", money2(t.discountApplied)},
          {"disc_val", in.discountTyped},
          {"discountFormat", in.discountKind == GlobalDiscount::Kind::Percent ? "1" : "0"},
          {"global_prorated", "1"},
          {"icbpertotal", "0"},
          {"refer", ""},
          {"guia", ""},
          {"vuelto", money2(changeDue(pay, t.total))},
          {"pterms", credit ? std::string(kCreditCondition) : std::string(kCashCondition)},
          {"fecha_vencimiento", due},
          {"monto_anticipo", pay.advanceDeduction || credit ? money2(amountOf(pay.advance)) : "0.00"},
          {"cuotas", cuotas},
          {"tiene_retencion", pay.retention ? 1 : 0},
          {"tasa_retencion", retentionRate},
          {"tiene_percepcion", pay.perception ? 1 : 0},
          {"tasa_percepcion", given(in.companyPerceptionRate) ? in.companyPerceptionRate : json(2)},
          {"tiene_detraccion", pay.detraction ? 1 : 0},
          {"cod_detraccion", pay.detractionCode},
          {"tasa_detraccion", jsonNumber(detractionRate)},
          {"monto_detraccion", jsonNumber(detraction)},
          {"es_anticipo", pay.advanceDeduction ? 1 : 0},
          {"tipo_anticipo", pay.advanceType},
          {"nro_anticipo", pay.advanceNumber},
          {"opgravadas", money2(t.opGravadas)},
          {"opexoneradas", money2(t.opExoneradas)},
          {"opinafectas", money2(t.opInafectas)},
          {"opexportacion", money2(t.opExportacion)},
          {"items", items},
          {"pagos", paymentRecords(pay, in.accounts)},
          {"moneda", std::string(currencyCode(in.currency))},
          {"tc", tc.empty() ? std::string("1.00") : tc},
          {"necesita_despacho", pay.delivery ? 1 : 0},
          {"latitud_despacho", coord(pay.latitude)},
          {"longitud_despacho", coord(pay.longitude)},
          {"direccion_despacho", pay.deliveryAddress},
          {"referencia_despacho", pay.deliveryReference},
          {"invoicedate", in.issueDate}};
}

json quoteForm(const Cart& cart, const SaleFigures& figures, std::span<const ItemProduct> products,
               std::string_view customerId, std::string_view notes, std::string_view today) {
  json items = json::array();
  for (std::size_t i = 0; i < cart.lines.size() && i < figures.lines.size(); ++i) {
    const auto& line = cart.lines[i];
    const auto& f = figures.lines[i];
    const bool unsaved = i < products.size() && products[i].unsavedService;
    const Decimal rate = f.code == "10" ? f.rate : Decimal();
    const Decimal factor = Decimal::fromUnits(1) + rate / kHundred;
    const Decimal quantity = r3(line.quantity);
    // The gross line amount is price times the rounded quantity. Only code "10" lines carry a tax
    // rate, and others use zero.
    const Decimal gross = f.price * quantity;
    Decimal price = f.price, net = gross, tax = gross * rate / kHundred;
    // Tax-inclusive prices are divided by 1 plus the rate. Example: 118.00 at 18 gives price
    // 100.00 and tax 18.00 per unit.
    if (f.inclusive) {
      price = f.price / factor;
      net = gross / factor;
      tax = gross - net;
    }
    json pid = itemPid(line, unsaved);
    items.push_back({{"pid", pid},
                     {"product_name", line.name},
                     {"product_code", !line.code.empty() ? line.code : line.barcode},
                     {"qty", jsonNumber(quantity)},
                     {"price", jsonNumber(price)},
                     {"tax", jsonNumber(rate)},
                     {"subtotal", jsonNumber(net)},
                     {"totaltax", jsonNumber(tax)}});
  }
  const auto& t = figures.totals;
  return {{"customer_id", std::string(customerId)},
          {"total", money2(t.total)},
          {"subtotal", money2(t.opGravadas)},
          {"tax", money2(t.igv)},
          {"notes", std::string(notes)},
          {"invoicedate", std::string(today)},
          {"items", items.dump()}};
}

json offlineRequest(json request, std::string_view correlativo, std::string_view isoTime) {
  // A non-object request is replaced by an empty object so the offline fields can still be set.
  if (!request.is_object()) request = json::object();
  request["isOffline"] = true;
  request["correlativo"] = std::string(correlativo);
  request["fecha"] = std::string(isoTime);
  return request;
}

std::string confirmLabel(std::string_view docType) {
  if (docType == "B") return "Generar Boleta de venta electrónica";
  if (docType == "F") return "Generar Factura Electrónica";
  return "Generar Comprobante";
}

IssueAnswer readIssueAnswer(const json& answer) {
  IssueAnswer out;
  if (!answer.is_object()) {
    out.message = "Error al generar el comprobante";
    return out;
  }
  auto code = answer.find("code");
  // Only a numeric code of exactly 200 means issued. A code sent as text such as "200" does not
  // count.
  out.issued = code != answer.end() && code->is_number() && code->get<double>() == 200.0;
  auto message = textAt(answer, "message");
  // The service's message wins. Otherwise a default is chosen by outcome.
  out.message = !message.empty() ? message : out.issued ? "¡Venta registrada!" : "Error al generar el comprobante";
  if (auto id = answer.find("id"); id != answer.end()) out.id = *id;
  out.ticket = textAt(answer, "ticket");
  return out;
}

std::string giftCardTid(const IssueAnswer& answer) {
  if (answer.id.is_null()) return "N/A";
  // A numeric id is dumped to its digits. A null or empty id gives "N/A".
  auto tid = answer.id.is_string() ? answer.id.get<std::string>() : answer.id.dump();
  return tid.empty() ? "N/A" : tid;
}

bool hasMobilePhone(std::string_view phone) {
  // Counts only the digits, so separators and a country prefix do not matter.
  return digitsOnly(phone).size() >= 9;
}

bool whatsappSent(const json& answer) {
  auto truthy = [](const json& obj, std::string_view key) {
    if (!obj.is_object()) return false;
    auto it = obj.find(key);
    if (it == obj.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_number()) return it->get<double>() != 0.0;
    // "false" and "0" are how the service spells a failure in text.
    if (it->is_string()) return !it->get<std::string>().empty() && *it != "false" && *it != "0";
    return it->is_object() || it->is_array();
  };
  // A truthy data.status wins. Otherwise the top-level status or success decides.
  if (answer.is_object() && answer.contains("data") && truthy(answer["data"], "status")) return true;
  return truthy(answer, "status") || truthy(answer, "success");
}

// ---- delivery address search ----

namespace {

bool isAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         static_cast<unsigned char>(c) >= 0x80;  // accented letters are part of a word
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Runs of spaces, tabs and newlines become one space, with none at either end. Example: "  a \n b
// " gives "a b".
std::string collapseBlanks(std::string_view text) {
  std::string out;
  for (char c : text) {
    bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
    if (blank) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Suffixes added to address searches so that results stay within this city and region.
constexpr std::string_view kTarapoto = ", Tarapoto, San Martin, Peru";
constexpr std::string_view kRegion = ", San Martin, Peru";

}  // namespace

std::string expandAddressSearch(std::string_view typed) {
  static constexpr std::pair<std::string_view, std::string_view> kWords[] = {
      {"jr", "Jirón"}, {"av", "Avenida"}, {"psje", "Pasaje"}, {"car", "Carretera"}, {"urb", "Urbanización"}};
  // Number signs at a word start become a space. Because "N°" and "Nº" are multi-byte UTF-8, they
  // are matched as byte sequences.
  static constexpr std::string_view kNumberSigns[] = {"N°", "Nº", "N#", "n°", "nº", "n#"};
  std::string out;
  std::size_t i = 0;
  while (i < typed.size()) {
    bool wordStart = i == 0 || !isAlnum(typed[i - 1]);
    bool done = false;
    if (wordStart) {
      for (auto sign : kNumberSigns)
        if (typed.substr(i, sign.size()) == sign) {
          out += ' ';
          i += sign.size();
          done = true;
          break;
        }
      for (std::size_t w = 0; !done && w < std::size(kWords); ++w) {
        auto [abbr, full] = kWords[w];
        // The abbreviation must fit in what remains of the text, and it is compared
        // case-insensitively for ASCII letters only.
        if (typed.size() - i < abbr.size()) continue;
        bool same = true;
        for (std::size_t k = 0; k < abbr.size(); ++k) same = same && lower(typed[i + k]) == abbr[k];
        if (!same) continue;
        std::size_t end = i + abbr.size();
        bool point = end < typed.size() && typed[end] == '.';
        // Without a dot, the abbreviation must end the word, so "avenue" and "carretera" are left
        // as typed.
        if (!point && end < typed.size() && isAlnum(typed[end])) continue;  // part of a longer word
        out += full;
        i = end + (point ? 1 : 0);
        // A dot followed directly by a word gets a space. Example: "av.grau 12" gives "Avenida
        // grau 12".
        if (point && i < typed.size() && isAlnum(typed[i])) out += ' ';  // "Av.Grau"
        done = true;
      }
    }
    // Anything not replaced is copied byte by byte.
    if (!done) out += typed[i++];
  }
  return collapseBlanks(out);
}

std::vector<std::string> addressSearchQueries(std::string_view typed) {
  auto text = expandAddressSearch(typed);
  // Fewer than 2 typed characters, or an expansion that collapses to nothing, gives no queries.
  if (charCount(trimmed(typed)) < 2 || text.empty()) return {};
  // Queries run from most to least specific. Example: "Jr. Lima 345" gives "Jirón Lima 345" plus
  // the city suffix, then "Jirón Lima" plus the city suffix, then "Jirón Lima 345" plus the region
  // suffix.
  std::vector<std::string> out{text + std::string(kTarapoto)};
  std::string noDigits;
  for (char c : text)
    if (c < '0' || c > '9') noDigits += c;
  noDigits = collapseBlanks(noDigits);
  // The digit-free query is only added when at least 3 characters remain.
  if (charCount(noDigits) >= 3) out.push_back(noDigits + std::string(kTarapoto));
  out.push_back(text + std::string(kRegion));
  return out;
}

std::string placeAddress(const json& place, std::string_view typed) {
  const json none = json::object();
  const json& address =
      place.is_object() && place.contains("address") && place["address"].is_object() ? place["address"] : none;
  std::string road;
  // The road is the first non-blank of road, pedestrian or suburb in the place's address.
  for (const auto* key : {"road", "pedestrian", "suburb"})
    if (road = trimmed(textAt(address, key)); !road.empty()) break;
  if (road.empty()) {
    auto name = textAt(place, "display_name");
    if (name.empty()) name = textAt(place, "name");
    // Otherwise the display name, or the name, is cut at its first comma. Example: "Jirón Lima,
    // Tarapoto, …" gives "Jirón Lima".
    road = trimmed(std::string_view(name).substr(0, name.find(',')));
  }
  auto number = trimmed(textAt(address, "house_number"));
  if (number.empty()) {
    // Without a house number, the first run of digits the user typed is used. Example: "Jr Lima
    // 345 int 2" gives "345".
    auto from = std::find_if(typed.begin(), typed.end(), [](char c) { return c >= '0' && c <= '9'; });
    auto to = std::find_if(from, typed.end(), [](char c) { return c < '0' || c > '9'; });
    number = std::string(from, to);
  }
  if (number.empty()) return road;
  // Either part may be missing. The result is the road, the number or both joined by a space.
  return road.empty() ? number : road + " " + number;
}

void resetAfterIssue(PaymentState& state, std::span<const Account> accounts) {
  PaymentLine cash;
  // The fresh cash line takes the first account listed, not the cash drawer.
  if (!accounts.empty()) cash.cuentaId = accounts.front().id;
  state.lines = {cash};
  // Retention, perception, detraction and advance deduction settings, and the due date, are left
  // as they were for the next sale.
  state.condition = std::string(kCashCondition);
  state.instalments.clear();
  state.advance = "0.00";
  state.delivery = false;
  state.deliveryAddress.clear();
  state.deliveryReference.clear();
  state.latitude.reset();
  state.longitude.reset();
}

}  // namespace qm::sales
