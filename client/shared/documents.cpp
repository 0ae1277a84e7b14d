/*
 * Checks the shape of Peruvian RUC and DNI numbers and computes the RUC check digit with fixed
 * weights modulo 11.
 */
#include "client/shared/documents.hpp"

#include <algorithm>
#include <array>

namespace qm {

namespace {

bool allDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::optional<char> rucCheckDigit(std::string_view firstTen) {
  if (firstTen.size() != 10 || !allDigits(firstTen)) return std::nullopt;
  static constexpr std::array<int, 10> kWeights{5, 4, 3, 2, 7, 6, 5, 4, 3, 2};
  int sum = 0;
  for (size_t i = 0; i < kWeights.size(); ++i) sum += (firstTen[i] - '0') * kWeights[i];
  // For "2012345678" the weighted sum is 148 and 148 % 11 = 5, so check = 6 and the digit is '6'.
  int check = 11 - sum % 11;
  // A remainder of 1 gives 10, which is read as 0. A remainder of 0 gives 11, read as 1 by the
  // next line.
  if (check == 10) check = 0;
  if (check == 11) check = 1;
  return static_cast<char>('0' + check);
}

bool isValidRuc(std::string_view ruc) {
  if (ruc.size() != 11 || !allDigits(ruc)) return false;
  auto prefix = ruc.substr(0, 2);
  if (prefix != "10" && prefix != "15" && prefix != "16" && prefix != "17" && prefix != "20") return false;
  // This comparison always has a value, because the length and digit checks above guarantee ten
  // digits.
  return rucCheckDigit(ruc.substr(0, 10)) == ruc[10];
}

bool isValidDni(std::string_view dni) {
  // Leading zeros are accepted and nothing is trimmed, so " 4578123" fails.
  return dni.size() == 8 && allDigits(dni);
}

}  // namespace qm
