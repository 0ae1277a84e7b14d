#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace qm {

// Standard alphabet (A-Z a-z 0-9 + /) with "=" padding.
std::string base64Encode(std::string_view bytes);

// Strict: no white space, length a multiple of 4, padding only at the end and
// unused bits of the last symbol zero. The error text is Spanish and names the
// offending position (0-based) when there is one.
std::expected<std::string, std::string> base64Decode(std::string_view text);

}  // namespace qm
