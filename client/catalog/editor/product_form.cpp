/*
 * Turns posted form fields into a product record and back into view data for the product editor
 * and the quick product form. Posted reads the request's fields once, and postedProduct normalizes
 * them into a ProductForm with defaults. The picture helpers check and carry a chosen picture as
 * base64 until saveProduct decodes it. The option builders make {value, label, selected} lists,
 * keeping a current value the lookups lack. changeCurrency converts the prices with the service's
 * USD exchange rate, and saveProduct creates or updates the product with the service.
 */
#include "client/catalog/editor/product_form.hpp"

#include "client/shared/base64.hpp"
#include "client/shared/dates.hpp"
#include "client/shared/json_fields.hpp"
#include "client/shared/text.hpp"

namespace qm::catalog {

using nlohmann::json;

namespace {

// The service refuses pictures above 2 MB; saying so before the upload saves the trip.
constexpr size_t kMaxPictureBytes = size_t{2} << 20;

bool isPictureType(std::string_view type) {
  // Any other type, including an empty one, is rejected.
  return type == "image/png" || type == "image/jpeg" || type == "image/gif" || type == "image/webp";
}

json option(const std::string& value, const std::string& label, bool selected) {
  return {{"value", value}, {"label", label}, {"selected", selected}};
}

// Adds `current` when no option holds it.
void keepCurrent(json& list, const std::string& current, const std::string& label) {
  // An empty current value is never added as an option.
  if (current.empty()) return;
  for (const auto& o : list)
    if (o["value"] == current) return;
  // The kept value is appended last and selected. For example, category "7" missing from the
  // lookups yields {"7", "Categoría 7", selected}.
  list.push_back(option(current, label, true));
}

}  // namespace

// Safe methods (such as GET) read the query; the others read the form body, once, here.
Posted::Posted(const Ctx& ctx) : fields_(ctx.req.isSafeMethod() ? ctx.req.query : ctx.req.form()) {}

std::string Posted::operator[](std::string_view name) const {
  auto it = fields_.find(std::string(name));
  // An absent field reads as an empty string; only has() tells absent apart from blank.
  return it == fields_.end() ? std::string() : it->second;
}

bool Posted::has(std::string_view name) const {
  return fields_.count(std::string(name)) > 0;
}

ProductForm postedProduct(const Posted& p) {
  ProductForm f;
  f.pid = digitsOnly(p["pid"], 18);
  // The name is kept untrimmed here; missingField and saveProduct trim it.
  f.name = p["product_name"];
  // Any kind other than "S", including blank, becomes "P".
  f.kind = p["tipo"] == "S" ? "S" : "P";
  f.brand = p["marca"];
  f.category = trimmed(p["product_cat"]);
  f.code = trimmed(p["product_code"]);
  f.barcode = trimmed(p["barcode"]);
  f.codeType = trimmed(p["code_type"]);
  if (f.codeType.empty()) f.codeType = "EAN13";
  f.unit = trimmed(p["unit"]);
  // The unit default depends on the kind, so the kind must be set before this line.
  if (f.unit.empty()) f.unit = f.isService() ? "ZZ" : "NIU";
  f.currency = catalogCurrency(p["product_currency"]);
  f.cost = trimmed(p["fproduct_price"]);
  f.price = trimmed(p["product_price"]);
  f.minPrice = trimmed(p["preciomin"]);
  f.price2 = trimmed(p["precio_2"]);
  f.price3 = trimmed(p["precio_3"]);
  f.price4 = trimmed(p["precio_4"]);
  // Anything other than "1" becomes "0".
  f.taxIncluded = p["tax_inc"] == "1" ? "1" : "0";
  f.affectation = trimmed(p["idtipoafectacion"]);
  if (f.affectation.empty()) f.affectation = "10";
  // Only affectation "10" keeps the posted rate; all others are forced to "0". A blank rate then
  // defaults to "18", e.g. affectation "10" with an empty product_tax gives "18".
  f.rate = f.affectation == "10" ? trimmed(p["product_tax"]) : "0";
  if (f.rate.empty()) f.rate = "18";
  f.sunatCode = trimmed(p["codigosunat"]);
  f.stockType = trimmed(p["idtipoexistencia"]);
  // The stock type default also depends on the kind: "00" for a service, "01" for a good.
  if (f.stockType.empty()) f.stockType = f.isService() ? "00" : "01";
  f.alert = trimmed(p["alert"]);
  f.initialQty = trimmed(p["product_qty"]);
  if (f.initialQty.empty()) f.initialQty = "0";
  f.weight = trimmed(p["peso"]);
  f.warehouse = trimmed(p["product_warehouse"]);
  f.image = trimmed(p["image"]);
  // "default.png" is treated as having no picture at all.
  if (f.image == "default.png") f.image.clear();
  return f;
}

std::optional<PendingPicture> postedPicture(const Posted& p) {
  PendingPicture pending{p["image_data"], p["image_name"], p["image_type"]};
  // A picture without data or with a type outside the four is dropped silently; nothing is decoded
  // here.
  if (pending.data.empty() || !isPictureType(pending.type)) return std::nullopt;
  if (pending.name.empty()) pending.name = "producto";
  return pending;
}

std::optional<Picture> decodePicture(const PendingPicture& pending) {
  auto bytes = base64Decode(pending.data);
  // Bytes that decode to nothing count as a failure too.
  if (!bytes || bytes->empty()) return std::nullopt;
  return Picture{pending.name, pending.type, std::move(*bytes)};
}

std::expected<PendingPicture, std::string> uploadedPicture(const Posted& p) {
  PendingPicture pending{p["file_data"], p["file_name"], p["file_type"]};
  // Checks run in this order: type, decode, size. The first failure's message is returned.
  if (!isPictureType(pending.type)) return std::unexpected(std::string("La imagen debe ser PNG, JPG, GIF o WEBP"));
  auto bytes = base64Decode(pending.data);
  if (!bytes || bytes->empty()) return std::unexpected(std::string("No se pudo leer la imagen"));
  if (bytes->size() > kMaxPictureBytes) return std::unexpected(std::string("La imagen no debe pesar más de 2 MB"));
  if (pending.name.empty()) pending.name = "producto";
  return pending;
}

json pictureModel(const ProductForm& f, const std::optional<PendingPicture>& pending) {
  std::string preview;
  // A pending picture previews as a data URL of its base64; otherwise the saved image's address is
  // used.
  if (pending)
    preview = "data:" + pending->type + ";base64," + pending->data;
  else
    preview = pictureAddress(f.image);
  return {{"preview", optional(preview)},
          {"image", f.image},
          {"imageData", pending ? pending->data : std::string()},
          {"imageName", pending ? pending->name : std::string()},
          {"imageType", pending ? pending->type : std::string()},
          {"isService", f.isService()}};
}

json options(std::initializer_list<std::pair<const char*, const char*>> list, const std::string& current) {
  json out = json::array();
  // Each option is selected when its value equals `current`.
  for (const auto& [value, label] : list) out.push_back(option(value, label, current == value));
  return out;
}

json categoryOptions(const json& categories, const std::string& current) {
  json out = json::array();
  if (categories.is_array())
    for (const auto& c : categories) {
      auto id = textOf(c, "id");
      if (!id.empty()) out.push_back(option(id, textOf(c, "title"), id == current));
    }
  keepCurrent(out, current, "Categoría " + current);
  return out;
}

json warehouseOptions(const json& warehouses, const std::string& current) {
  json out = json::array();
  if (warehouses.is_array())
    for (const auto& w : warehouses) {
      auto id = textOf(w, "id");
      if (!id.empty()) out.push_back(option(id, textOf(w, "title"), id == current));
    }
  keepCurrent(out, current, "Almacén " + current);
  return out;
}

json unitOptions(const json& units, const std::string& current, bool withService) {
  json out = json::array();
  // NIU always comes first; ZZ is added last only when withService is set.
  out.push_back(option("NIU", "Unidad (NIU)", current == "NIU"));
  if (units.is_array())
    for (const auto& u : units) {
      auto code = trimmed(textOf(u, "code"));
      // NIU and ZZ have their own entries, first and last.
      if (code.empty() || code == "NIU" || code == "ZZ") continue;
      out.push_back(option(code, textOf(u, "name") + " (" + code + ")", code == current));
    }
  if (withService) out.push_back(option("ZZ", "Servicio (ZZ)", current == "ZZ"));
  // An unknown unit or stock type keeps the bare code as its label.
  keepCurrent(out, current, current);
  return out;
}

json stockTypeOptions(const json& types, const std::string& current) {
  json out = json::array();
  if (types.is_array())
    for (const auto& t : types) {
      auto code = trimmed(textOf(t, "idtipoexistencia"));
      if (!code.empty()) out.push_back(option(code, code + " - " + textOf(t, "tipoexistencia"), code == current));
    }
  keepCurrent(out, current, current);
  return out;
}

json currencyOptions(const std::string& current) {
  return options({{"PEN", "PEN · Soles (S/)"}, {"USD", "USD · Dólares ($)"}}, current);
}

json rateOptions(const std::string& current) {
  return options({{"18", "18% (IGV + IPM)"}, {"10", "10% (Ley de Restaurantes/Hoteles)"}, {"0", "0% (Sin impuesto)"}},
                 current);
}

json codeTypeOptions(const std::string& current) {
  return options(
      {{"EAN13", "EAN-13"}, {"CODE128", "CODE-128"}, {"CODE39", "CODE-39"}, {"UPC", "UPC"}, {"NONE", "Generar Aut."}},
      current);
}

std::optional<Notice> changeCurrency(Ctx& ctx, ProductForm& f, const std::string& from) {
  const std::string to = f.currency;
  // The form's currency is put back to `from` first, so every early return leaves prices and
  // currency consistent.
  f.currency = from;  // the prices are still in the old currency
  if (to == from) return std::nullopt;
  // With no price above zero there is nothing to convert, so the new currency is taken without
  // asking for a rate.
  if (!hasPriceAboveZero(f)) {
    f.currency = to;
    return std::nullopt;
  }
  auto client = ctx.service();
  // The rate is always asked for USD on today's date in Lima, whichever way the conversion goes.
  auto answer = getExchangeRate(client, "USD", formatDate(todayInLima()), quiet());
  if (!answer) {
    const auto& e = answer.error();
    // A 404 status means no rate was published, so it gets its own fallback text.
    if (e.status == 404) return Notice::error(failureText(e, "Tipo de cambio no disponible"));
    return Notice::error(failureText(e, e.message.empty() ? "No se pudo convertir los precios" : e.message));
  }
  auto rate = pickRate(*answer);
  // An answer with no usable rate is an error and the currency stays at `from`.
  if (!rate) return Notice::error("Tipo de cambio no disponible");
  // Only here does the form take the new currency, together with the converted prices.
  convertPrices(f, to, *rate);
  return Notice::success(conversionNotice(to, *rate));
}

std::optional<std::string> missingField(const ProductForm& f) {
  if (trimmed(f.name).empty()) return "El nombre del producto es obligatorio";
  // The price was trimmed by postedProduct, so a blank price counts as empty.
  if (f.price.empty()) return "El precio de venta es obligatorio";
  return std::nullopt;
}

std::expected<json, std::string> saveProduct(Ctx& ctx, const ProductForm& f,
                                             const std::optional<PendingPicture>& pending) {
  std::optional<Picture> picture;
  // A pending picture that fails to decode is sent as none, and the save still goes ahead.
  if (pending) picture = decodePicture(*pending);
  auto fields = productFields(f);
  // The name is trimmed only when sent, so the form keeps showing it as typed.
  fields["product_name"] = trimmed(f.name);
  auto client = ctx.service();
  auto saved =
      f.editing() ? updateProduct(client, fields, picture, quiet()) : createProduct(client, fields, picture, quiet());
  if (!saved) return std::unexpected(failureText(saved.error(), "Error al guardar producto"));
  // The service's `data` object is returned when present; otherwise the fields that were sent.
  if (saved->is_object() && saved->contains("data") && (*saved)["data"].is_object()) return (*saved)["data"];
  return fields;
}

}  // namespace qm::catalog
