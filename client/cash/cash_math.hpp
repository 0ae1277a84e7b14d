#pragma once
// The cash register's arithmetic and wording, without I/O: a session's totals per payment form,
// the closing count and its verdicts, the bill and coin counter, the labels of a movement, the
// audit of movement dates against the session's period, the history figures, the miscellaneous
// screen's figures and local diagnosis, and the idempotency key of a miscellaneous movement.
// Dates and times are the branch's local clock as the service writes them ("YYYY-MM-DD HH:MM:SS").
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/shared/money.hpp"

namespace qm::cash {

using Json = nlohmann::json;

// --- Reading the service's records ---------------------------------------------------------------

// An amount sent as text or number; anything else is 0.
Decimal amountOf(const Json& value);
// A member as text: strings as they are, numbers as their digits, anything else "".
std::string textOf(const Json& record, std::string_view key);
// The first of `keys` with a non-empty text.
std::string firstText(const Json& record, std::initializer_list<std::string_view> keys);
// true, 1 and "1"/"true" are true.
bool truthy(const Json& value);
// A typed amount: not a number, or below 0, is 0; rounded to cents.
Decimal typedAmount(std::string_view text);

// Lower and upper case of Spanish text (ASCII and the accented vowels, ü and ñ).
std::string lowerText(std::string_view text);
std::string upperText(std::string_view text);

// --- Sessions and their totals -------------------------------------------------------------------

struct SessionAmounts {
  Decimal inicash, inicard, inibank, inicheque;
  Decimal cash, card, bank, cheque, yape, plin;
  Decimal change;  // r_change: handed back in cash
};
SessionAmounts sessionAmounts(const Json& session);

// Amounts per payment form (what the drawer should hold, or what was counted).
struct FormAmounts {
  Decimal cash, card, yape, plin, bank, cheque;
  Decimal total() const { return cash + card + yape + plin + bank + cheque; }
};
// cash = inicash + cash − r_change; cards = inicard + card; Yape; Plin; banks = inibank + bank;
// cheques = inicheque + cheque.
FormAmounts theoreticalByForm(const SessionAmounts& s);
Decimal theoreticalTotal(const SessionAmounts& s);

// --- The closing count ----------------------------------------------------------------------------

enum class Verdict { Perfect, Surplus, Shortage };
// Counted minus theoretical: above 0 a surplus, below a shortage; only exactly 0 is perfect.
Decimal differenceOf(const FormAmounts& counted, Decimal theoretical);
Verdict verdictOf(Decimal difference);
// "S/ +5.00" ("+" from 0 up), "S/ -5.00".
std::string signedMoney(Decimal amount, std::string_view currency);
// As the user types: "✅ Cuadre perfecto", "↑ Sobrante en caja", "↓ Faltante en caja".
std::string liveVerdict(Decimal difference);
// On the result card: "✅ Cuadre Perfecto — Sin diferencias", "📈 Sobrante de S/ 5.00",
// "📉 Faltante de S/ 5.00" (the shortage as an absolute amount).
std::string resultVerdict(Decimal difference, std::string_view currency);

// --- Bill and coin counter ------------------------------------------------------------------------

struct Denomination {
  std::string_view key;  // the value as the breakdown names it: "200", "5", "0.50"
  std::int64_t cents;
  std::string_view label;
  bool bill;
};
inline constexpr std::array<Denomination, 11> kDenominations{{
    {"200", 20000, "S/ 200", true},
    {"100", 10000, "S/ 100", true},
    {"50", 5000, "S/ 50", true},
    {"20", 2000, "S/ 20", true},
    {"10", 1000, "S/ 10", true},
    {"5", 500, "S/ 5.00", false},
    {"2", 200, "S/ 2.00", false},
    {"1", 100, "S/ 1.00", false},
    {"0.50", 50, "50 céntimos", false},
    {"0.20", 20, "20 céntimos", false},
    {"0.10", 10, "10 céntimos", false},
}};

// A typed count: a whole number from 0 up; anything else (2.5, -1, "x", empty) counts as 0.
std::int64_t wholeCount(std::string_view text);

struct BillCount {
  std::array<std::int64_t, kDenominations.size()> counts{};
  Decimal total() const;
  // What `arqueo_detalle` carries: {"bills":{"200":n,...},"coins":{"5":n,...,"0.50":n,...}}.
  std::string breakdownJson() const;
};

// The cash amount of a form: the counter's total while it is on, else the typed amount, which
// the form keeps while the counter is on so that turning it off brings the typed value back.
Decimal cashAmount(std::string_view typed, const std::optional<BillCount>& counter);

// --- Movement labels ----------------------------------------------------------------------------

enum class MovementKind { Other, Receivable, Payable };
MovementKind kindOf(const Json& movement);
bool isCreditNote(const Json& movement);
// type "income" in any case; else "expense" is not; else credit > 0.
bool isIncome(const Json& movement);
// "Reintegro por Anulación de NC", "Egreso por Nota de Crédito", "Cobro de cuenta por cobrar",
// "Pago de cuenta por pagar", else origin, origin_label, type_label or "Movimiento de caja".
std::string originLabel(const Json& movement);
std::string detailLabel(const Json& movement);
// "venta" → "Venta", "expense" → "Egreso"...; otherwise the text itself, or "—".
std::string categoryLabel(std::string_view text);
std::string documentNumber(const Json& movement);
std::string customerOf(const Json& movement);
std::string supplierOf(const Json& movement);

// A moment on the local clock.
struct Stamp {
  std::int64_t seconds = 0;  // since 1970-01-01 00:00:00 of the same clock
  bool exact = false;        // it had a time; a bare date stands at its noon
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
// "YYYY-MM-DD" (noon, not exact), "YYYY-MM-DD HH:MM[:SS][.fff]" or with "T" (exact; a zone
// suffix is ignored). Nothing for the zero date 0000-00-00 or anything unreadable.
std::optional<Stamp> readStamp(std::string_view text);
std::string dateText(const Stamp& s);  // "20/05/2025"
std::string timeText(const Stamp& s);  // "14:05"

struct MovementTime {
  std::optional<Stamp> stamp;
  std::string docLabel;  // "Emisión doc: 12/05/2025" or "Doc. afectado: ..." when shown
};
// Collections, payments and credit notes: datetime, else fecha_cobro, else date; other
// movements: datetime, else invoicedate, else date.
MovementTime movementTime(const Json& movement);

// --- Date audit ------------------------------------------------------------------------------------

struct ShiftPeriod {
  std::optional<Stamp> opened;
  std::optional<Stamp> closed;  // none while open: `now` stands in
  Stamp now;
};
ShiftPeriod shiftPeriod(const Json& session, const Stamp& now);
// The service's date_verified when it gave one; else in shift without an opening or a readable
// date; an exact time within the opening − 10 min and the closing (or now) + 10 min; a date
// only, its noon from the opening day's start to 23:59:59 of the closing day (or today).
bool inShift(const Json& movement, const ShiftPeriod& period);

// The open session's detail drops movements dated (date, else invoicedate) before the opening
// date and, outside shared mode, other employees' movements.
bool keptInOpenSession(const Json& movement, std::string_view openedAt, std::string_view employeeId, bool shared);

struct MovementFilter {
  enum class Audit { All, InShift, OutOfShift };
  enum class Type { All, Income, Expense };
  std::string search;
  Audit audit = Audit::All;
  Type type = Type::All;
  std::string method;  // "" all; else the whole method text, any case
};
bool matchesFilter(const Json& movement, bool inShiftNow, const MovementFilter& filter);

struct FlowSums {
  Decimal income;   // Σ credit of income
  Decimal expense;  // Σ debit of expenses
  Decimal net() const { return income - expense; }
};
FlowSums flowSums(const std::vector<Json>& movements);

// --- History ---------------------------------------------------------------------------------------

bool isOpenSession(const Json& session);
struct HistoryFigures {
  int count = 0;
  int open = 0;
  int closed = 0;
  Decimal initial;     // Σ total_inicial
  Decimal income;      // Σ total_ingresos
  Decimal counted;     // Σ total_real of closed sessions
  Decimal difference;  // Σ diff of closed sessions
};
HistoryFigures historyFigures(const std::vector<Json>& sessions);

// --- Calendar days --------------------------------------------------------------------------------

struct Day {
  int year = 1970, month = 1, day = 1;
  friend bool operator==(const Day&, const Day&) = default;
};
std::optional<Day> readDay(std::string_view text);  // "YYYY-MM-DD"
std::string dayText(const Day& d);                  // "YYYY-MM-DD"
Day addDays(const Day& d, int days);
// "5 may": day and short Spanish month.
std::string shortDay(std::string_view ymd);

struct DayRange {
  std::string from, to;  // both "" for no limit
};
enum class Period { Today, Yesterday, LastWeek, ThisMonth, All };
// History: today; yesterday; today − 7 to today; the 1st to today; no dates.
DayRange historyRange(Period period, const Day& today);
enum class QuickRange { Today, SevenDays, ThirtyDays, ThisMonth };
// Miscellaneous screen: today; today − 6; today − 29; the 1st; each to today.
DayRange quickRange(QuickRange range, const Day& today);

// --- Miscellaneous income and expenses -----------------------------------------------------------

struct MiscFigures {
  Decimal income;   // Σ credit of income
  Decimal expense;  // Σ debit of expenses
  Decimal net() const { return income - expense; }
};
MiscFigures miscFigures(const std::vector<Json>& movements);

struct CategorySum {
  std::string name;
  Decimal sum;
};
// Expenses by category in order of first appearance ("Otros" for none).
std::vector<CategorySum> expenseCategories(const std::vector<Json>& movements);

struct Diagnosis {
  std::vector<std::string> observations;
  std::vector<std::string> recommendations;
  std::vector<std::string> questions;
};
Diagnosis diagnose(const std::vector<Json>& movements);
// What the assistant is asked about the movements of the range.
std::string analysisPrompt(std::string_view from, std::string_view to, const std::vector<Json>& movements);

// "qm_tx_" + epoch milliseconds + "_" + an integer 1000..9999.
std::string idempotencyKey(std::int64_t epochMs, int random);
std::string freshIdempotencyKey();
bool isIdempotencyKey(std::string_view text);
// The open session's id when the date is empty or today; "0" for a back-dated movement.
std::string miscSessionId(std::string_view date, std::string_view today, std::string_view openSessionId);

}  // namespace qm::cash
