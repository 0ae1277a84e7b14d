#pragma once
// The miscellaneous income and expenses screen: its figures, the expenses by category, the
// local diagnosis and the assistant's question, and the idempotency key of a new movement.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/shared/money.hpp"

namespace qm::cash {

using Json = nlohmann::json;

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
