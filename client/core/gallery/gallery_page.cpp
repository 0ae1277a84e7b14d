#include "client/core/gallery/gallery_page.hpp"

#include "client/core/answers.hpp"
#include "client/core/engine.hpp"
#include "client/core/view_helpers.hpp"
#include "client/shared/money.hpp"

namespace qm {

namespace {

constexpr int kRows = 57;

nlohmann::json tableModel(Ctx& ctx) {
  auto page = std::atoi(ctx.req.queryParam("page").value_or("1").c_str());
  auto size = clampPageSize(std::atoi(ctx.req.queryParam("size").value_or("10").c_str()));
  auto pager = makePager(kRows, page, size);
  nlohmann::json rows = nlohmann::json::array();
  for (int i = offsetOf(pager); i < std::min(kRows, offsetOf(pager) + pager.pageSize); ++i) {
    auto amount = Decimal::fromCents(123456LL * (i + 1) % 9999999);
    rows.push_back(
        {{"n", i + 1}, {"name", "Cliente de prueba " + std::to_string(i + 1)}, {"amount", formatMoney(amount)}});
  }
  return {{"rows", rows}, {"pager", pagerView(pager, "clientes", "/_dev/componentes/tabla", "#gallery-table")}};
}

}  // namespace

void registerGalleryPage(Engine& engine) {
  auto& r = engine.router();
  r.get("/_dev/componentes", [](Ctx& ctx) {
    auto model = tableModel(ctx);
    Confirm del{"Se eliminará el registro de prueba.", "Eliminar registro", "Eliminar", "Cancelar", true};
    model["deleteConfirm"] = toJson(del);
    model["saveConfirm"] = toJson(Confirm{"Se guardarán los cambios."});
    model["samples"] = nlohmann::json::array({formatMoney(Decimal::parse("1234567.5").value()),
                                              formatMoney(r2(Decimal::parse("10.075").value())),
                                              formatMoney(Decimal::parse("-12.3").value(), "$")});
    return ctx.page("core/gallery/gallery", model, "Componentes");
  });
  r.get("/_dev/componentes/tabla",
        [](Ctx& ctx) { return ctx.page("core/gallery/gallery_table", tableModel(ctx), "Componentes"); });
  r.post("/_dev/aviso", [](Ctx& ctx) {
    auto kind = ctx.req.formField("kind").value_or("plain");
    auto id = ctx.req.formField("id").value_or("");
    if (kind == "success")
      ctx.notice(Notice::success("Cambios guardados", id));
    else if (kind == "error")
      ctx.notice(Notice::error("No se pudo guardar", id));
    else
      ctx.notice(Notice::plain("Aviso informativo", id));
    return nothing();
  });
  r.del("/_dev/registro", [](Ctx& ctx) {
    ctx.notice(Notice::success("Registro eliminado"));
    return nothing();
  });
}

}  // namespace qm
