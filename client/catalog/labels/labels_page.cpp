/*
 * Serves the product label dialog and its printable sheet of stickers. The dialog GET loads the
 * product through its movements answer and shows its name, price and barcode data with the default
 * settings. The POST checks the settings, renders the fields again and, when they hold, opens a
 * window on the sheet with the settings written as a query. The sheet GET reads that query again,
 * reloads the product and draws a barcode sized for the sticker. A fourth endpoint turns the same
 * query into the sheet's style sheet. All four apply the "/inventario" guard.
 */
#include "client/catalog/labels/labels_page.hpp"

#include "client/catalog/catalog_views.hpp"
#include "client/catalog/labels/barcode_svg.hpp"
#include "client/catalog/labels/label_settings.hpp"
#include "client/catalog/movements/movements_ops.hpp"
#include "client/catalog/movements/movements_view.hpp"
#include "client/shared/currency.hpp"
#include "client/shared/text.hpp"

namespace qm::catalog {

using nlohmann::json;

namespace {

constexpr const char* kGuard = "/inventario";
constexpr const char* kDialog = "catalog/labels/labels_dialog";
constexpr const char* kFields = "catalog/labels/labels_fields";
constexpr const char* kSheet = "catalog/labels/labels_print";
constexpr const char* kSheetCss = "catalog/labels/labels_print_css";

// The product as the stickers print it. The service has no read of one product, so it comes
// with its movements' answer (the same permission as the catalog).
std::expected<MovementProduct, std::string> loadProduct(Ctx& ctx, const std::string& pid) {
  // An empty pid stops here, before any call to the service.
  if (pid.empty()) return std::unexpected(std::string("Indica el producto"));
  auto client = ctx.service();
  auto body = getProductMovements(client, MovementsQuery{pid, "", "", ""});
  if (!body) {
    // The two generic errors become one message for the user. Any other error text from the
    // movements call is passed on as it is.
    bool generic = body.error() == kMovementsRefused || body.error() == kMovementsFailed;
    return std::unexpected(generic ? std::string("No se pudo cargar el producto") : body.error());
  }
  auto product = readProductMovements(*body).product;
  // When the answer leaves the product's pid empty, the requested pid is kept.
  if (product.pid.empty()) product.pid = pid;
  return product;
}

std::string priceText(const MovementProduct& p) {
  // The price is shown with its own currency's symbol, taken from the currency code after
  // normalizing it.
  return formatMoney(p.price, currencySymbol(normalizeCurrency(p.currency)));
}

// A ticked form check box sends "on" and the sheet's query sends 1, so both count as on. Any other
// value counts as off.
bool checked(const Ctx& ctx, std::string_view name) {
  auto v = param(ctx, name);
  return v == "1" || v == "on";
}

// The settings as sent: the dialog's form (check boxes present when on) or the sheet's query
// (each written as 1 or 0).
LabelFields fieldsOf(const Ctx& ctx) {
  // Values are taken untrimmed: readLabelSettings trims them for checking, and the dialog echoes
  // them back as typed.
  LabelFields f;
  f.quantity = param(ctx, "cantidad");
  f.columns = param(ctx, "columnas");
  f.width = param(ctx, "ancho");
  f.height = param(ctx, "alto");
  f.orientation = param(ctx, "orientacion");
  f.showName = checked(ctx, "nombre");
  f.showCode = checked(ctx, "codigo");
  f.showPrice = checked(ctx, "precio");
  return f;
}

// Each option is marked selected by comparing the trimmed text, so " 2 " keeps "2 Columnas"
// chosen. A problem flags only its own field; one with an empty field name flags none but still
// shows its message.
json fieldsModel(const LabelFields& f, const LabelProblem* problem) {
  json columns = json::array();
  for (const char* c : {"1", "2", "3"})
    columns.push_back({{"value", c},
                       {"label", std::string(c) + (std::string_view(c) == "1" ? " Columna" : " Columnas")},
                       {"selected", trimmed(f.columns) == c}});
  json orientations = json::array();
  const std::pair<const char*, const char*> kOrientations[] = {
      {"landscape", "Horizontal (landscape)"}, {"portrait", "Vertical (portrait)"}, {"auto", "Automática (auto)"}};
  for (const auto& [value, label] : kOrientations)
    orientations.push_back({{"value", value}, {"label", label}, {"selected", trimmed(f.orientation) == value}});
  auto bad = [&](const char* field) { return problem && problem->field == field; };
  return {{"quantity", f.quantity},
          {"width", f.width},
          {"height", f.height},
          {"columnOptions", columns},
          {"orientationOptions", orientations},
          {"showName", f.showName},
          {"showCode", f.showCode},
          {"showPrice", f.showPrice},
          {"badQuantity", bad("cantidad")},
          {"badColumns", bad("columnas")},
          {"badWidth", bad("ancho")},
          {"badHeight", bad("alto")},
          {"badOrientation", bad("orientacion")},
          {"error", problem ? json(problem->message) : json(nullptr)}};
}

// A sheet with print off and only a message. The sheet endpoint uses it when the query's settings
// or the product cannot be read, so the window shows why instead of stickers.
http::Response sheetMessage(Ctx& ctx, const std::string& message) {
  return ctx.fragment(kSheet, {{"print", false},
                               {"message", message},
                               {"name", ""},
                               {"scriptUrl", ctx.engine.assets().urlFor("/assets/app.js")}});
}

}  // namespace

// pid is URL-encoded so codes with spaces or & keep their meaning in the query.
std::string labelsUrl(std::string_view pid) {
  return "/inventario/etiquetas?pid=" + http::urlEncode(pid);
}

void registerLabelPrinting(Engine& engine) {
  endpoint(engine, "GET", "/inventario/etiquetas", kGuard, [](Ctx& ctx, const session::SessionContext&) {
    // A dialog: opened by the catalog into "#qm-modal", never as a page of its own.
    if (!ctx.req.isHtmx()) return ctx.redirect("/inventario");
    // A product that cannot be loaded raises an error notice and answers with nothing.
    auto product = loadProduct(ctx, trimmed(param(ctx, "pid")));
    if (!product) {
      ctx.notice(Notice::error(product.error(), "api-error"));
      return nothing();
    }
    auto data = labelBarcodeData(product->barcode, product->code);
    // The default style is enough to learn whether the data can be drawn. A refusal becomes
    // barcodeProblem in the dialog instead of keeping the dialog from opening.
    auto svg = code128Svg(data);
    json model = fieldsModel(LabelFields{}, nullptr);
    model.update({{"pid", product->pid},
                  {"name", product->name},
                  {"barcodeData", data},
                  {"price", priceText(*product)},
                  {"barcodeProblem", svg ? json(nullptr) : json(svg.error())}});
    return ctx.fragment(kDialog, model);
  });

  // "ENVIAR A IMPRIMIR": wrong settings stay in the dialog with their message; right ones open
  // the sheet in a window.
  endpoint(engine, "POST", "/inventario/etiquetas/imprimir", kGuard, [](Ctx& ctx, const session::SessionContext&) {
    auto fields = fieldsOf(ctx);
    auto pid = trimmed(param(ctx, "pid"));
    auto settings = readLabelSettings(fields);
    // Settings errors are reported before a missing product. The missing-product problem has an
    // empty field name, so no input is flagged, only the message.
    if (!settings) return ctx.fragment(kFields, fieldsModel(fields, &settings.error()));
    if (pid.empty()) {
      LabelProblem missing{"", "Indica el producto"};
      return ctx.fragment(kFields, fieldsModel(fields, &missing));
    }
    // The fields are rendered back and the print window opens on this response, so the dialog
    // stays filled in.
    auto res = ctx.fragment(kFields, fieldsModel(fields, nullptr));
    // The window's address carries pid and every setting, because the sheet reads nothing else
    // from the dialog.
    openPrintWindow(res, "/inventario/etiquetas/imprimir?pid=" + http::urlEncode(pid) + "&" + labelQuery(*settings),
                    "width=800,height=600");
    return res;
  });

  // The sheet: `cantidad` stickers flowing left to right, `columnas` to a page.
  endpoint(engine, "GET", "/inventario/etiquetas/imprimir", kGuard, [](Ctx& ctx, const session::SessionContext&) {
    // The settings are checked again, because the address can be edited or opened on its own.
    auto settings = readLabelSettings(fieldsOf(ctx));
    if (!settings) return sheetMessage(ctx, settings.error().message);
    auto product = loadProduct(ctx, trimmed(param(ctx, "pid")));
    if (!product) return sheetMessage(ctx, product.error());
    auto data = labelBarcodeData(product->barcode, product->code);
    // Sized for the sticker: 30 or 20 px bars depending on its height, and digits only when the
    // code is shown.
    auto svg = code128Svg(data, labelBarcodeStyle(*settings));
    // stickers is an array of quantity empty objects, one per sticker, for the template to repeat.
    // styleUrl passes the same settings query to the style endpoint.
    json model{{"print", true},
               {"name", product->name},
               {"price", priceText(*product)},
               {"data", data},
               {"hasSvg", svg.has_value()},
               {"svg", svg ? *svg : std::string()},
               {"showName", settings->showName},
               {"showCode", settings->showCode},
               {"showPrice", settings->showPrice},
               {"orientation", labelPage(*settings).orientation},
               {"stickers", json(static_cast<std::size_t>(settings->quantity), json::object())},
               {"styleUrl", "/inventario/etiquetas/imprimir/estilo?" + labelQuery(*settings)},
               {"scriptUrl", ctx.engine.assets().urlFor("/assets/app.js")}};
    return ctx.fragment(kSheet, model);
  });

  // The sheet's page size and sticker size: a style sheet of its own (the page's policy allows
  // no inline styles).
  endpoint(engine, "GET", "/inventario/etiquetas/imprimir/estilo", kGuard,
           [](Ctx& ctx, const session::SessionContext&) {
             auto settings = readLabelSettings(fieldsOf(ctx));
             http::Response res;
             res.setHeader("Content-Type", "text/css; charset=utf-8");
             // The sizes depend only on the query, so the answer is not stored by caches.
             res.setHeader("Cache-Control", "no-store");
             if (!settings) {
               // Bad settings answer 400 with an empty body, so the sheet gets no page or sticker
               // sizes.
               res.status = 400;
               return res;
             }
             auto page = labelPage(*settings);
             // pageSize is the @page size with the chosen orientation's side order. pageWidth is
             // the whole row, width × columns, while width and height are one sticker.
             auto css = ctx.engine.renderer().render(kSheetCss, {{"pageSize", page.cssSize()},
                                                                 {"pageWidth", millimetres(page.width)},
                                                                 {"width", millimetres(settings->width)},
                                                                 {"height", millimetres(settings->height)},
                                                                 {"columns", settings->columns}});
             if (!css) {
               res.status = 500;
               return res;
             }
             res.body = std::move(*css);
             return res;
           });
}

}  // namespace qm::catalog
