/*
 * Registers the desktop header's sync endpoints on the engine. Each handler reads the session,
 * looks up the engine's worker and local store (either may be absent), and answers with a
 * fragment, a notice or nothing. The status poll keeps, per window, the last worker notice shown
 * and the last connection shown, so a window gets only newer notices and a connection event only
 * on the poll that first sees the change. Queue reads and the resend update are limited to the
 * session's company, location and employee, the same owner the worker uploads for.
 */
#include "client/sync/sync_routes.hpp"

#include <cstdio>
#include <string>

#include "client/catalog/movements/movements_view.hpp"
#include "client/company/company_ops.hpp"
#include "client/core/answers.hpp"
#include "client/core/shell/screen_endpoint.hpp"
#include "client/core/store/local_store.hpp"
#include "client/shared/json_fields.hpp"
#include "client/sync/sync_agent.hpp"

namespace qm::sync {

namespace {

using nlohmann::json;
using shell::param;

// Kept with windowSet, so each polling window holds its own value rather than one shared by the
// engine.
constexpr const char* kSeenKey = "qm_sync_seen";      // the last worker notice this window showed
constexpr const char* kOnlineKey = "qm_sync_online";  // the connection this window last showed
constexpr const char* kConnectionEvent = "qm:connection-changed";

// Field order is company, location, employee; the queries bind it as empresa_id, loc, actor_id in
// that order.
QueueOwner ownerOf(const session::SessionContext& s) {
  return {s.idempresa, s.loc, s.empleadoId};
}

// Two decimals, and anything that is not a number prints 0.00 instead of throwing: 12.5 gives
// "12.50", null gives "0.00".
std::string money(const json& v) {
  char out[32];
  std::snprintf(out, sizeof out, "%.2f", v.is_number() ? v.get<double>() : 0.0);
  return out;
}

// The worker's notices this window has not shown yet.
void takeNotices(Ctx& ctx, SyncAgent& agent) {
  auto stored = ctx.windowGet(kSeenKey);
  // A window with no mark yet starts at the latest notice, so its first poll does not replay the
  // backlog raised before it opened.
  std::int64_t seen = stored ? std::atoll(stored->c_str()) : agent.lastNotice();
  for (auto& n : agent.noticesAfter(seen)) ctx.notice(std::move(n));
  // noticesAfter moved `seen` past what it returned; storing it keeps the next poll from showing
  // them again.
  ctx.windowSet(kSeenKey, std::to_string(seen));
}

json statusModel(Ctx& ctx, const session::SessionContext& s) {
  // queue stays null when nothing waits, so no chip is drawn; pending 3 and refused 1 give "3
  // pendientes · 1 rechazada", pending 0 and refused 1 give "0 pendientes · 1 rechazada".
  json model = {{"online", s.isOnline}, {"queue", nullptr}};
  if (auto* local = ctx.engine.localStore()) {
    auto counts = queueCounts(*local, ownerOf(s));
    if (counts.pending + counts.refused > 0) {
      std::string label = std::to_string(counts.pending) + " pendiente" + (counts.pending == 1 ? "" : "s");
      if (counts.refused > 0)
        label += " · " + std::to_string(counts.refused) + " rechazada" + (counts.refused == 1 ? "" : "s");
      model["queue"] = {{"label", label}, {"refused", counts.refused > 0}};
    }
  }
  return model;
}

json pendingModel(Ctx& ctx, const session::SessionContext& s) {
  json rows = json::array();
  if (auto* local = ctx.engine.localStore()) {
    auto owner = ownerOf(s);
    auto got = local->port().select(
        "SELECT id, serie, correlativo, fecha, customer_name, total, moneda, status, respuesta FROM offline_invoices "
        "WHERE status IN (?, ?) AND empresa_id = ? AND loc = ? AND actor_id = ? ORDER BY id",
        json::array({kPending, kRefused, owner.empresa, owner.loc, owner.actor}));
    // A failed select leaves the list empty rather than raising an error.
    if (got)
      for (const auto& r : *got) {
        auto fecha = textOf(r, "fecha");
        rows.push_back({{"id", r.value("id", json(0))},
                        {"number", queuedNumber(r)},
                        {"date", fecha.substr(0, 10) + (fecha.size() >= 16 ? " " + fecha.substr(11, 5) : "")},
                        {"customer", textOf(r, "customer_name")},
                        {"total", textOf(r, "moneda") + " " + money(r.value("total", json(0)))},
                        {"refused", textOf(r, "status") == kRefused},
                        {"reason", textOf(r, "respuesta")}});
      }
  }
  return {{"rows", rows}, {"hasRows", !rows.empty()}, {"online", s.isOnline}};
}

// Managers' tools, inside the desktop only.
bool mayManage(Ctx& ctx, const session::SessionContext& s) {
  // Role 5 and above, and only when the engine runs as the desktop.
  return ctx.isDesktop() && s.roleid >= 5;
}

}  // namespace

void registerSyncRoutes(Engine& engine) {
  // Polled by the header: the connection, the queue, the worker's notices; a change of connection
  // is told to the screen (the sale screen then switches between the service and its copy).
  shell::endpoint(engine, "GET", "/sync/estado", "", [](Ctx& ctx, const session::SessionContext& s) {
    auto* agent = agentOf(ctx.engine);
    if (agent) {
      // Called on every poll so a session seen here but not copied yet is refilled before the
      // worker's next upload.
      agent->noteSession();
      takeNotices(ctx, *agent);
    }
    auto res = ctx.fragment("sync/sync_status", statusModel(ctx, s));
    const std::string now = s.isOnline ? "1" : "0";
    auto before = ctx.windowGet(kOnlineKey);
    ctx.windowSet(kOnlineKey, now);
    // No stored value on a window's first poll, so that poll never fires the event; a later "1" to
    // "0" or back does, after the swap settles.
    if (before && *before != now) res.trigger(kConnectionEvent, true, http::EventTime::AfterSettle);
    return res;
  });

  // The page saw the network come back.
  shell::endpoint(engine, "POST", "/sync/subir", "", [](Ctx& ctx, const session::SessionContext&) {
    if (auto* agent = agentOf(ctx.engine)) agent->wake();
    return nothing();
  });

  // "SINCRONIZAR".
  shell::endpoint(engine, "POST", "/sync/completa", "", [](Ctx& ctx, const session::SessionContext& s) {
    auto* agent = agentOf(ctx.engine);
    if (!agent || !mayManage(ctx, s) || !s.isOnline) {
      ctx.notice(Notice::error("La sincronización solo está disponible en la aplicación de escritorio con conexión"));
      return nothing();
    }
    // Runs in this request, so the answer waits for the whole refill; its notices are picked up by
    // the next line.
    auto counts = agent->fullSync();
    takeNotices(ctx, *agent);
    // Only the "already running" answer is shown here; other failures are left to the notices just
    // taken.
    if (!counts && counts.error() == "Ya hay una sincronización en curso") ctx.notice(Notice::plain(counts.error()));
    auto res = ctx.fragment("sync/sync_status", statusModel(ctx, s));
    retarget(res, "#shell-sync", "outerHTML");
    // After a successful refill the queued sales are uploaded at once instead of at the next
    // interval.
    if (counts) agent->wake();
    return res;
  });

  // "CAJA": the series this device uses offline.
  shell::endpoint(engine, "GET", "/sync/ajustes", "", [](Ctx& ctx, const session::SessionContext& s) {
    auto* local = ctx.engine.localStore();
    if (!local || !mayManage(ctx, s)) {
      ctx.notice(Notice::error("Los ajustes de venta sin conexión son de la aplicación de escritorio"));
      return nothing();
    }
    auto client = ctx.service();
    auto series = company::getSeries(client, s.loc, quiet());
    if (!series) {
      ctx.notice(Notice::error(series.error().message.empty() ? "Error al cargar configuración de series"
                                                              : series.error().message));
      return nothing();
    }
    json selects = json::array();
    bool any = false;
    for (auto [letter, label] : {std::pair{"F", "Serie para Facturas (F)"}, std::pair{"B", "Serie para Boletas (B)"},
                                 std::pair{"N", "Serie para Notas de Venta (N)"}}) {
      const std::string key = std::string("offline_serie_") + letter;
      auto stored = local->getLocalSetting(key);
      // An unset key or a failed read leaves no option selected.
      const std::string chosen = stored && *stored ? **stored : std::string();
      json options = json::array();
      for (const auto& sr : *series) {
        if (!sr.is_object() || typeLetter(textOf(sr, "idtipocomprobante")) != letter) continue;
        auto id = textOf(sr, "id");
        options.push_back({{"id", id}, {"serie", textOf(sr, "serie")}, {"selected", id == chosen}});
        // Set by any series of the three types; when none matches, the dialog shows its empty
        // state.
        any = true;
      }
      selects.push_back({{"letter", letter}, {"label", label}, {"name", key}, {"options", options}});
    }
    return ctx.fragment("sync/sync_series", {{"selects", selects}, {"empty", !any}});
  });

  shell::endpoint(engine, "POST", "/sync/ajustes/guardar", "", [](Ctx& ctx, const session::SessionContext& s) {
    auto* local = ctx.engine.localStore();
    if (!local || !mayManage(ctx, s)) return nothing();
    // The three keys are written in one transaction; the first failed write stops the loop and its
    // message is shown.
    auto saved = local->transaction([&](store::SqlPort& port) -> std::expected<void, std::string> {
      for (const char* key : {"offline_serie_F", "offline_serie_B", "offline_serie_N"}) {
        auto done = port.execute("INSERT OR REPLACE INTO offline_settings (key, value) VALUES (?, ?)",
                                 json::array({key, param(ctx, key)}));
        if (!done) return std::unexpected(done.error());
      }
      return {};
    });
    if (!saved) {
      ctx.notice(Notice::error("No se pudo guardar la configuración: " + saved.error()));
      return nothing();
    }
    ctx.notice(Notice::success("Configuración de Punto de Venta guardada"));
    return closeDialog();
  });

  shell::endpoint(engine, "GET", "/sync/pendientes", "", [](Ctx& ctx, const session::SessionContext& s) {
    return ctx.fragment("sync/sync_pending", pendingModel(ctx, s));
  });

  // A refused sale sent again once someone fixed what the service objected to.
  shell::endpoint(engine, "POST", "/sync/pendientes/reenviar", "", [](Ctx& ctx, const session::SessionContext& s) {
    auto* local = ctx.engine.localStore();
    if (local) {
      auto owner = ownerOf(s);
      (void)local->port().execute(
          "UPDATE offline_invoices SET status = ?, respuesta = NULL WHERE id = ? AND status = ? AND empresa_id = ? "
          "AND loc = ? AND actor_id = ?",
          json::array({kPending, param(ctx, "id"), kRefused, owner.empresa, owner.loc, owner.actor}));
    }
    // Offline, the sale is only made pending again and waits for the worker.
    if (auto* agent = agentOf(ctx.engine); agent && s.isOnline) {
      agent->upload();
      takeNotices(ctx, *agent);
    }
    return ctx.fragment("sync/sync_pending", pendingModel(ctx, s));
  });

  shell::endpoint(engine, "POST", "/sync/pendientes/enviar", "", [](Ctx& ctx, const session::SessionContext& s) {
    if (auto* agent = agentOf(ctx.engine)) {
      // Unlike the resend, this does not check the session's connection before asking the worker
      // to upload.
      agent->upload();
      takeNotices(ctx, *agent);
    }
    return ctx.fragment("sync/sync_pending", pendingModel(ctx, s));
  });
}

}  // namespace qm::sync
