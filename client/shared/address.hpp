#pragma once
// The address every RUC/DNI lookup fills in: the street address with its department,
// province and district appended, unless it already names them.
#include <string>
#include <string_view>

namespace qm {

std::string composeAddress(std::string_view address, std::string_view department, std::string_view province,
                           std::string_view district);

// Upper case without diacritics ("Áncash" -> "ANCASH", "Ñaña" -> "NANA"), for comparing place names.
std::string foldPlaceName(std::string_view text);

}  // namespace qm
