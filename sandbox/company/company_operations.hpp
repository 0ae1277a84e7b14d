#pragma once
// Company and branch settings: identity, fiscal address and ubigeo, tax defaults, perception and
// retention rates, SUNAT environment and credentials, cash mode, logo, document series, branches,
// sales plans, and the ubigeo and SUNAT product class lookups. Everything is scoped to the
// caller's company.
//
// Stored secrets (SOL password, certificate and its password, dispatch-guide API secret and
// password, lookup token) are never answered: answers carry has_* flags, and an empty secret on
// save keeps the stored one. Every change of the configuration raises companies.config_version,
// answered as `config_version` by the reads and the writes.
#include <string_view>

#include "sandbox/core/registry.hpp"

namespace qm::sandbox {

// GET /system_config, GET|POST /settings, GET /retencion_config, POST /settings_upload,
// GET /settings_credentials (owner), POST /test_gre_api, GET|POST|PUT|DELETE /series_crud,
// GET|POST|PUT|DELETE /locations, GET /departamentos, /provincias, /ciudades, /ubigeo_detail,
// /sunat_search, GET /userfiles/company/:name (the stored logos), GET /sales_plans,
// POST /sales_plans_save.
void registerCompanyOperations(Registry& registry);

// A stored logo by its file name, as the client shows it from "/backend/userfiles/company/<name>"
// (an image address: it carries no API key or session). 404 for any name the sandbox did not make.
Reply companyLogo(const SandboxOptions& options, std::string_view name);

}  // namespace qm::sandbox
