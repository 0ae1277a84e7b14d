#pragma once
// Tables and columns of the company and branch settings: branch contact and cash data, the SUNAT
// credentials of each branch, the configuration version, sales plans, and the ubigeo and SUNAT
// product class catalogues the settings screen searches.
#include <string_view>

namespace qm::sandbox {

// One migration step, run after the session schema.
std::string_view companySchemaSql();
// The company's perception and retention settings; a later step.
std::string_view companyRetentionSql();

}  // namespace qm::sandbox
