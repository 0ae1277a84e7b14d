#pragma once
// What issuing a sale document does to the store, inside the operation's transaction: it judges
// what the request needs from the store (the series and its next number, the customer, the goods
// and their warehouse, the open cash session, the gift cards' balances), then writes the document
// and everything it moves: its lines, the stock, the payments into cash, accounts and receivables,
// the gift cards, the change and a credit sale's instalments.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <expected>

#include "sandbox/core/reply.hpp"
#include "sandbox/core/sessions.hpp"
#include "sandbox/sales/issue_request.hpp"

namespace qm::sandbox::sales {

// The new document's id, or the refusal (which rolls back what was written).
std::expected<std::int64_t, Reply> recordIssue(SQLite::Database& db, const Session& user, std::int64_t branch,
                                               const IssueRequest& request);

}  // namespace qm::sandbox::sales
