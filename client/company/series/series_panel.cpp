#include "client/company/series/series_panel.hpp"

#include "client/company/company_ops.hpp"
#include "client/company/company_views.hpp"
#include "client/company/series/series_rules.hpp"

namespace qm::company {

using nlohmann::json;

namespace {

constexpr const char* kPanel = "company/series/series_panel";
constexpr const char* kDialog = "company/series/series_dialog";
constexpr const char* kForm = "company/series/series_form";
constexpr const char* kGuard = "/empresa";

std::string panelId(const std::string& loc) {
  return domId("series", loc);
}

struct SeriesEdit {
  std::string loc, id, type = "F", serie;
};

SeriesEdit editOf(const Ctx& ctx) {
  SeriesEdit e{param(ctx, "loc"), param(ctx, "id"), param(ctx, "idtipocomprobante"),
               normalizeSeries(param(ctx, "serie"))};
  if (e.type.empty()) e.type = "F";
  return e;
}

json formModel(const SeriesEdit& e, bool confirming) {
  json types = json::array();
  for (const auto& t : offeredSeriesTypes())
    types.push_back({{"code", t.code}, {"label", t.label}, {"selected", e.type == t.code}});
  bool editing = !e.id.empty();
  return {{"loc", e.loc},
          {"id", e.id},
          {"type", e.type},
          {"serie", e.serie},
          {"types", types},
          {"editing", editing},
          {"title", editing ? "Editar Serie" : "Agregar Nueva Serie"},
          {"submitLabel", editing ? "Actualizar Serie" : "Guardar Serie"},
          {"confirming", confirming},
          {"question", seriesUpdateQuestion(e.serie)}};
}

// The panel again, swapped over the branch's panel whatever element asked.
http::Response panelAnswer(Ctx& ctx, const session::SessionContext& s, const std::string& loc) {
  auto res = ctx.fragment(kPanel, seriesPanelModel(ctx, s, loc));
  retarget(res, "#" + panelId(loc), "outerHTML");
  return res;
}

}  // namespace

json seriesPanelModel(Ctx& ctx, const session::SessionContext& s, const std::string& loc) {
  json list = json::array();
  auto* offline = offlineStore(ctx, s);
  if (offline) {
    list =
        localRows(*offline, "SELECT id, serie, idtipocomprobante FROM local_series ORDER BY idtipocomprobante, serie");
  } else {
    auto client = ctx.service();
    if (auto got = getSeries(client, loc, quiet())) list = *got;
  }
  json rows = json::array();
  for (const auto& r : readSeries(list)) {
    Confirm toggle{seriesStateQuestion(r.serie, !r.active), "Confirmación", "Confirmar", "Cancelar", false};
    Confirm remove{"¿Eliminar esta serie de comprobante?", "Eliminar serie", "Eliminar", "Cancelar", true};
    rows.push_back(
        {{"id", r.id},
         {"serie", r.serie},
         {"typeName", seriesTypeName(r.type)},
         {"active", r.active},
         {"stateLabel", r.active ? "Activa" : "Inactiva"},
         {"toggleHint", r.active ? "Desactivar serie (no aparecerá en ventas)" : "Activar serie"},
         {"toggleVals", json{{"id", r.id}, {"loc", loc}, {"activar", r.active ? "0" : "1"}}.dump()},
         {"toggleConfirm", toJson(toggle)},
         {"editUrl", "/empresa/series/editar?loc=" + http::urlEncode(loc) + "&id=" + http::urlEncode(r.id) +
                         "&idtipocomprobante=" + http::urlEncode(r.type) + "&serie=" + http::urlEncode(r.serie)},
         {"deleteVals", json{{"id", r.id}, {"loc", loc}}.dump()},
         {"deleteConfirm", toJson(remove)},
         {"domId", domId("series-row", r.id)}});
  }
  return {{"loc", loc},
          {"panelId", panelId(loc)},
          {"rows", rows},
          {"hasRows", !rows.empty()},
          {"offline", offline != nullptr},
          {"newUrl", "/empresa/series/nueva?loc=" + http::urlEncode(loc)}};
}

void registerSeriesPanel(Engine& engine) {
  endpoint(engine, "GET", "/empresa/series", kGuard, [](Ctx& ctx, const session::SessionContext& s) {
    auto loc = param(ctx, "loc");
    return ctx.fragment(kPanel, seriesPanelModel(ctx, s, loc.empty() ? s.loc : loc));
  });
  endpoint(engine, "GET", "/empresa/series/nueva", kGuard, [](Ctx& ctx, const session::SessionContext& s) {
    SeriesEdit e;
    e.loc = param(ctx, "loc").empty() ? s.loc : param(ctx, "loc");
    return ctx.fragment(kDialog, formModel(e, false));
  });
  endpoint(engine, "GET", "/empresa/series/editar", kGuard, [](Ctx& ctx, const session::SessionContext&) {
    return ctx.fragment(kDialog, formModel(editOf(ctx), false));
  });

  // Adding sends at once; an edit asks first in the dialog's confirmation panel.
  endpoint(engine, "POST", "/empresa/series/guardar", kGuard, [](Ctx& ctx, const session::SessionContext& s) {
    auto e = editOf(ctx);
    if (e.loc.empty()) e.loc = s.loc;
    if (param(ctx, "volver") == "1") return ctx.fragment(kForm, formModel(e, false));
    if (!e.id.empty() && param(ctx, "confirmado") != "1") return ctx.fragment(kForm, formModel(e, true));
    auto client = ctx.service();
    auto saved = e.id.empty() ? createSeries(client, e.type, e.serie, e.loc, quiet())
                              : updateSeries(client, e.id, e.type, e.serie, e.loc, quiet());
    if (!saved) {
      noticeFailure(ctx, saved.error(), e.id.empty() ? "Error al crear serie" : "Error al ejecutar acción");
      return ctx.fragment(kForm, formModel(e, false));
    }
    ctx.notice(Notice::success(e.id.empty() ? "Serie creada con éxito" : "Serie actualizada con éxito"));
    auto res = panelAnswer(ctx, s, e.loc);
    res.trigger(kCloseDialog);
    return res;
  });

  endpoint(engine, "POST", "/empresa/series/estado", kGuard, [](Ctx& ctx, const session::SessionContext& s) {
    auto loc = param(ctx, "loc").empty() ? s.loc : param(ctx, "loc");
    bool activate = param(ctx, "activar") == "1";
    auto client = ctx.service();
    auto changed = setSeriesState(client, param(ctx, "id"), activate, quiet());
    if (changed)
      ctx.notice(Notice::success(activate ? "Serie activada" : "Serie desactivada"));
    else
      noticeFailure(ctx, changed.error(), "Error al ejecutar acción");
    return panelAnswer(ctx, s, loc);
  });

  endpoint(engine, "POST", "/empresa/series/eliminar", kGuard, [](Ctx& ctx, const session::SessionContext& s) {
    auto loc = param(ctx, "loc").empty() ? s.loc : param(ctx, "loc");
    auto client = ctx.service();
    auto removed = deleteSeries(client, param(ctx, "id"), quiet());
    if (removed)
      ctx.notice(Notice::success("Serie eliminada"));
    else
      noticeFailure(ctx, removed.error(), "Error al eliminar serie");
    return panelAnswer(ctx, s, loc);
  });
}

}  // namespace qm::company
