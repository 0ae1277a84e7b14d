#pragma once
// Peruvian identity document numbers as SUNAT checks them.
#include <optional>
#include <string_view>

namespace qm {

// 11 digits, a taxpayer prefix (10, 15, 16, 17 or 20) and the check digit.
bool isValidRuc(std::string_view ruc);
// 8 digits.
bool isValidDni(std::string_view dni);
// The eleventh digit for the first ten of a RUC: weights 5,4,3,2,7,6,5,4,3,2; 11 - (sum % 11),
// with 10 read as 0 and 11 as 1. Nothing when the input is not ten digits.
std::optional<char> rucCheckDigit(std::string_view firstTen);

}  // namespace qm
