#pragma once
// Text rules of the catalog: the folded form products are searched by, and barcode checks.
#include "client/shared/text.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::sandbox::catalog {

using qm::foldForSearch;
using qm::searchTerms;

// The symbologies the editor offers ("NONE" is the automatic code).
bool isCodeType(std::string_view codeType);

// Why `barcode` cannot be printed as `codeType`, in the words the editor shows; nothing when it
// can. EAN13 takes EAN-13 or EAN-8 and UPC takes UPC-A, all with their check digit.
std::optional<std::string> barcodeProblem(std::string_view codeType, std::string_view barcode);

// The check digit that completes an EAN-13 / UPC-A / EAN-8 body (all digits).
char gtinCheckDigit(std::string_view body);

}  // namespace qm::sandbox::catalog
