#pragma once
// The total in words that printed documents carry: "SON: MIL DOSCIENTOS CINCUENTA CON 50/100 SOLES".
#include <string>
#include <string_view>

#include "client/shared/money.hpp"

namespace qm::printing {

// Spanish, upper case. The amount is rounded to cents (half-up) before the whole part and
// the cents are taken, so 1.995 reads "DOS CON 00/100", never "UN CON 100/100". "USD" is
// written "DÓLARES AMERICANOS"; any other code "SOLES". A negative amount reads as its
// absolute value: the sign is shown by the document (a credit note), not by the words.
std::string amountInWords(Decimal amount, std::string_view currencyCode);

}  // namespace qm::printing
