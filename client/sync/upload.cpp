/*
 * Sends the signed-in owner's pending offline sales, in id order, through a caller-supplied sender
 * and records each answer in offline_invoices. An accepted row becomes synced with no stored
 * answer, and a refused row keeps the service's message. The session check runs before every sale,
 * and an unreachable service ends the run. queueCounts reads the same table for the owner's
 * pending and refused totals.
 */
#include "client/sync/upload.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "client/core/log.hpp"
#include "client/shared/json_fields.hpp"

namespace qm::sync {

namespace {

using nlohmann::json;

}  // namespace

std::string queuedNumber(const json& row) {
  // A missing correlativo prints as zero: serie "B001" with correlativo 12 gives "B001-00000012",
  // and with none it gives "B001-00000000".
  return fmt::format("{}-{:08}", textOf(row, "serie"), integerOf(row, "correlativo").value_or(0));
}

UploadResult uploadQueuedSales(store::LocalStore& store, const QueueOwner& owner,
                               const std::function<bool()>& sessionCurrent, const SendSale& send) {
  UploadResult result;
  // With any owner field empty, nothing is read or sent and every count stays zero.
  if (!owner.complete()) return result;
  auto rows = store.port().select(
      "SELECT id, serie, correlativo, payload FROM offline_invoices WHERE status = ? AND empresa_id = ? AND loc = ? "
      "AND actor_id = ? ORDER BY id",
      json::array({kPending, owner.empresa, owner.loc, owner.actor}));
  // A failed read is logged and reported as an empty run, not as failures.
  if (!rows) {
    log::warn("sync: no se pudo leer la cola de ventas: {}", rows.error());
    return result;
  }
  for (const auto& row : *rows) {
    if (!sessionCurrent()) {
      result.interrupted = true;
      break;
    }
    const auto id = row.value("id", json(0));
    // A payload that is not a string is sent as an empty text.
    auto payload = row.value("payload", json("")).is_string() ? row["payload"].get<std::string>() : std::string();
    auto outcome = send(payload);
    if (outcome.kind == SendOutcome::Kind::Failed || outcome.kind == SendOutcome::Kind::Unreachable) {
      ++result.failed;
      log::warn("sync: venta pendiente {} no enviada: {}", id.dump(), outcome.message);
      // Only Unreachable ends the run, and the rows after it are neither sent nor counted; a plain
      // failure moves on to the next sale.
      if (outcome.kind == SendOutcome::Kind::Unreachable) break;
      continue;
    }
    const bool accepted = outcome.kind == SendOutcome::Kind::Accepted;
    auto marked = store.port().execute(
        "UPDATE offline_invoices SET status = ?, respuesta = ? WHERE id = ?",
        json::array({accepted ? kSynced : kRefused, accepted ? json(nullptr) : json(outcome.message), id}));
    if (!marked) {
      // Sent but not marked: the next run sends it again and the key answers with the same document.
      log::warn("sync: venta pendiente {} enviada pero no marcada: {}", id.dump(), marked.error());
      ++result.failed;
      continue;
    }
    if (accepted) {
      ++result.uploaded;
    } else {
      ++result.refused;
      result.refusals.push_back(queuedNumber(row) + ": " + outcome.message);
    }
  }
  return result;
}

QueueCounts queueCounts(store::LocalStore& store, const QueueOwner& owner) {
  QueueCounts c;
  auto rows = store.port().select(
      "SELECT status, COUNT(*) AS n FROM offline_invoices WHERE status IN (?, ?) AND empresa_id = ? AND loc = ? AND "
      "actor_id = ? GROUP BY status",
      json::array({kPending, kRefused, owner.empresa, owner.loc, owner.actor}));
  // A failed read answers zero for both counts.
  if (!rows) return c;
  for (const auto& r : *rows) {
    // Only pending and refused rows are grouped, so any status other than pending is stored as
    // refused; a status with no rows keeps its zero.
    long n = r.value("n", 0L);
    (r.value("status", "") == kPending ? c.pending : c.refused) = n;
  }
  return c;
}

}  // namespace qm::sync
