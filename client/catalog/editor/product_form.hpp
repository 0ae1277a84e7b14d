#pragma once
// What the product editor and the quick product form share: the record read back from the
// posted form, the picture carried along, the option lists of the selects, the price currency
// change and the save itself.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "client/catalog/catalog_ops.hpp"
#include "client/catalog/catalog_views.hpp"
#include "client/catalog/product_rules.hpp"
#include "client/core/engine.hpp"

namespace qm::catalog {

// The fields of a request read once (the query of a GET, the form of a POST): a form that
// carries a picture is large.
class Posted {
 public:
  explicit Posted(const Ctx& ctx);
  std::string operator[](std::string_view name) const;
  bool has(std::string_view name) const;

 private:
  http::Params fields_;
};

// The record as posted (the fields carry the service's names).
ProductForm postedProduct(const Posted& posted);

// A picture chosen in this dialog and not saved yet: it travels with the form as base64
// (`image_data`, `image_name`, `image_type`) until the product is saved.
struct PendingPicture {
  std::string data;  // base64
  std::string name;
  std::string type;
};
std::optional<PendingPicture> postedPicture(const Posted& posted);
// The picture's bytes; nothing when they do not decode.
std::optional<Picture> decodePicture(const PendingPicture& pending);
// The upload hook's fields (`file_data`, `file_name`, `file_type`): the picture, or why not.
std::expected<PendingPicture, std::string> uploadedPicture(const Posted& posted);

// The view of the picture box: preview address, the hidden fields.
nlohmann::json pictureModel(const ProductForm& f, const std::optional<PendingPicture>& pending);

// Option lists for the selects, each {value, label, selected}; a current value the list does
// not hold is kept as an option of its own, so that it is not lost.
nlohmann::json categoryOptions(const nlohmann::json& categories, const std::string& current);
nlohmann::json warehouseOptions(const nlohmann::json& warehouses, const std::string& current);
// "Unidad (NIU)", each unit as "name (code)", and, unless `withService`, no "Servicio (ZZ)".
nlohmann::json unitOptions(const nlohmann::json& units, const std::string& current, bool withService);
nlohmann::json stockTypeOptions(const nlohmann::json& types, const std::string& current);
nlohmann::json currencyOptions(const std::string& current);
nlohmann::json rateOptions(const std::string& current);
nlohmann::json codeTypeOptions(const std::string& current);
nlohmann::json options(std::initializer_list<std::pair<const char*, const char*>> list, const std::string& current);

// The price currency change: the record's prices, in `from`, go to the currency the form now
// names. Answers the notice to show (success or error; none when no rate was needed); on
// failure the currency goes back.
std::optional<Notice> changeCurrency(Ctx& ctx, ProductForm& f, const std::string& from);

// Creates or updates (the record has a `pid`). The product as the service answers it (its
// `data`, else the record's fields), or the message to show.
std::expected<nlohmann::json, std::string> saveProduct(Ctx& ctx, const ProductForm& f,
                                                       const std::optional<PendingPicture>& pending);

// The checks made before sending: the name and the sale price are required.
std::optional<std::string> missingField(const ProductForm& f);

}  // namespace qm::catalog
