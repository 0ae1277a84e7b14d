#include "client/customers/picker/customer_picker.hpp"

#include <algorithm>
#include <memory>

#include "client/core/view_helpers.hpp"
#include "client/customers/customer_ops.hpp"
#include "client/customers/customer_views.hpp"
#include "client/shared/text.hpp"

namespace qm::customers {

using nlohmann::json;

namespace {

constexpr const char* kDialog = "customers/picker/picker";
constexpr const char* kBody = "customers/picker/picker_body";
constexpr const char* kForm = "customers/picker/picker_form";
constexpr const char* kInlineError = "customers/debts/inline_error";

constexpr const char* kNotFound = "No encontrado en SUNAT/RENIEC";
constexpr const char* kLookupFailed = "Error al consultar SUNAT/RENIEC";
constexpr const char* kWrongLength = "Ingresa un DNI (8 dígitos) o RUC (11 dígitos) válido";

bool validName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// What the dialog shows below the search box.
struct PickerView {
  std::vector<ListedCustomer> hits;
  PickerForm form;
  bool open = false;  // the new-customer form is shown
  std::string message;
  bool messageIsError = false;
};

PickerForm postedForm(const Ctx& ctx) {
  PickerForm f;
  f.type = param(ctx, "tipo");
  f.number = param(ctx, "numero");
  f.name = param(ctx, "nombre");
  f.address = param(ctx, "direccion");
  f.retentionAgent = !param(ctx, "retencion").empty();
  normalisePickerForm(f);
  return f;
}

// Whether the new-customer form is shown: "mostrar" (its show and hide buttons), else the
// state the form carries ("abierto").
bool isOpen(const Ctx& ctx) {
  auto shown = param(ctx, "mostrar");
  return shown.empty() ? param(ctx, "abierto") == "1" : shown == "1";
}

std::string branchOf(const Ctx& ctx, const session::SessionContext& s) {
  auto loc = trimmed(param(ctx, "loc"));
  return loc.empty() ? s.loc : loc;
}

std::vector<ListedCustomer> searchCustomers(Ctx& ctx, const std::string& loc, const std::string& text,
                                            PickerView& view) {
  auto client = ctx.service();
  auto got = getClients(client, loc, text, kPickerHits, 0, quiet());
  if (!got) {
    view.message = failureText(got.error(), "Error al cargar clientes");
    view.messageIsError = true;
    return {};
  }
  return std::move(got->rows);
}

// The register lookup of `digits` into the form; the form opens either way.
void lookUp(Ctx& ctx, const std::string& loc, const std::string& digits, PickerView& view) {
  std::string type = digits.size() == 11 ? "6" : "1";
  view.form.number = digits;
  view.form.type = type;
  view.open = true;
  auto client = ctx.service();
  auto answer = lookUpCustomerDocument(client, digits, type, loc, quiet());
  if (!answer) {
    auto why = firstText(answer.error().json, {"result"});
    view.message = !why.empty() ? why : !answer.error().message.empty() ? answer.error().message : kLookupFailed;
    view.messageIsError = true;
    return;
  }
  auto fill = readPickerLookup(*answer, type);
  if (!fill) {
    view.message = fill.error().empty() ? kNotFound : fill.error();
    view.messageIsError = true;
    return;
  }
  if (!fill->name.empty()) view.form.name = fill->name;
  if (!fill->address.empty()) view.form.address = fill->address;
  if (fill->retentionAgent) view.form.retentionAgent = *fill->retentionAgent == 1;
  view.message = fill->notice;
}

// A change of the search box: registered customers first; a complete number that matches
// none of them is looked up in the register.
PickerView searchBox(Ctx& ctx, const std::string& loc, const std::string& box, PickerForm form, bool open) {
  PickerView view;
  view.form = std::move(form);
  view.open = open;
  auto reading = readPickerBox(box);
  view.hits = searchCustomers(ctx, loc, trimmed(box), view);
  if (reading.empty) {
    view.form = PickerForm{};
    view.open = false;
    return view;
  }
  if (reading.nameOnly) {
    view.form.name = trimmed(box);
    return view;
  }
  if (!reading.complete) return view;
  view.form.number = reading.digits;
  view.form.type = reading.type;
  if (trimmed(box) != reading.digits) view.hits = searchCustomers(ctx, loc, reading.digits, view);
  auto match = std::find_if(view.hits.begin(), view.hits.end(),
                            [&](const ListedCustomer& c) { return trimmed(c.numdoc) == reading.digits; });
  if (match != view.hits.end()) {
    // A registered customer: its data go into the form, which stays hidden so that the
    // user picks the customer from the list instead of registering it twice.
    auto picked = pickListed(*match);
    view.form.type = picked.iddoc == "6" ? "6" : picked.iddoc == "0" ? "0" : "1";
    view.form.name = match->name;
    view.form.address = match->address;
    view.form.retentionAgent = match->retentionAgent == 1;
    view.open = false;
    return view;
  }
  lookUp(ctx, loc, reading.digits, view);
  return view;
}

json hitModel(const ListedCustomer& c) {
  auto picked = pickListed(c);
  return {{"domId", domId("picker-hit", c.id)},
          {"name", c.name},
          {"kind", picked.iddoc == "6" ? "RUC" : "DNI"},
          {"numdoc", c.numdoc},
          {"address", optional(c.address)},
          {"fields",
           json::array({json{{"name", "id"}, {"value", c.id}}, json{{"name", "name"}, {"value", c.name}},
                        json{{"name", "numdoc"}, {"value", c.numdoc}}, json{{"name", "iddoc"}, {"value", c.iddoc}},
                        json{{"name", "idtipodoc"}, {"value", c.idtipodoc}}, json{{"name", "gid"}, {"value", c.gid}},
                        json{{"name", "phone"}, {"value", c.phone}}, json{{"name", "email"}, {"value", c.email}},
                        json{{"name", "address"}, {"value", c.address}},
                        json{{"name", "es_agente_retencion"}, {"value", std::to_string(c.retentionAgent)}}})}};
}

json formModel(const std::string& base, const PickerForm& f, bool open) {
  json types = json::array();
  for (const auto& [value, label] : {std::pair{"1", "DNI"}, {"6", "RUC"}, {"0", "OTROS"}})
    types.push_back({{"value", value}, {"label", label}, {"checked", f.type == value}});
  return {{"formUrl", base + "/formulario"},
          {"pickUrl", base + "/elegir"},
          {"open", open},
          {"types", types},
          {"numberLabel", "N° " + pickerNumberLabel(f.type)},
          {"max", std::to_string(pickerNumberMax(f.type))},
          {"number", f.number},
          {"name", f.name},
          {"address", f.address},
          {"retention", f.retentionAgent}};
}

json bodyModel(const std::string& base, const std::string& box, const PickerView& v) {
  json hits = json::array();
  for (const auto& c : v.hits) hits.push_back(hitModel(c));
  auto digits = digitsOnly(box);
  return {{"consultUrl", base + "/consultar"},
          {"pickUrl", base + "/elegir"},
          {"formUrl", base + "/formulario"},
          {"consultLabel", digits.size() == 8 ? "RENIEC" : "SUNAT"},
          {"hits", hits},
          {"hasHits", !hits.empty()},
          {"message", optional(v.message)},
          {"messageTone", v.messageIsError ? "error" : "success"},
          {"form", formModel(base, v.form, v.open)}};
}

http::Response answerPick(Ctx& ctx, const PickerAction& action, const PickedCustomer& picked) {
  auto res = action.onPick(ctx, picked);
  retarget(res, action.target, action.swap);
  res.trigger(kCloseDialog);
  return res;
}

}  // namespace

std::string customerPickerUrl(std::string_view name, std::string_view loc) {
  std::string url = "/clientes/selector/" + std::string(name);
  return loc.empty() ? url : withQuery(url, "loc", loc);
}

std::expected<void, std::string> registerCustomerPicker(Engine& engine, const std::string& name, PickerAction action) {
  if (!validName(name)) return std::unexpected("nombre de selector no válido: " + name);
  if (!action.onPick || action.target.empty()) return std::unexpected("selector " + name + " sin acción de elección");
  if (action.onClose && action.closeTarget.empty())
    return std::unexpected("selector " + name + " sin destino al cerrar");
  auto shared = std::make_shared<const PickerAction>(std::move(action));
  const std::string base = "/clientes/selector/" + name;
  const std::string guard = shared->guardRoute;

  endpoint(engine, "GET", base, guard, [base, shared](Ctx& ctx, const session::SessionContext& s) {
    auto loc = branchOf(ctx, s);
    PickerView view;
    view.hits = searchCustomers(ctx, loc, "", view);
    json model = bodyModel(base, "", view);
    model["loc"] = loc;
    model["searchUrl"] = base + "/buscar";
    if (shared->onClose) {
      model["closeUrl"] = base + "/cerrar";
      model["closeTarget"] = shared->closeTarget;
      model["closeSwap"] = shared->closeSwap;
    }
    return ctx.fragment(kDialog, model);
  });

  endpoint(engine, "GET", base + "/buscar", guard, [base](Ctx& ctx, const session::SessionContext& s) {
    auto box = param(ctx, "q");
    auto view = searchBox(ctx, branchOf(ctx, s), box, postedForm(ctx), isOpen(ctx));
    return ctx.fragment(kBody, bodyModel(base, box, view));
  });

  // The "SUNAT" / "RENIEC" button: the register lookup at once.
  endpoint(engine, "GET", base + "/consultar", guard, [base](Ctx& ctx, const session::SessionContext& s) {
    auto box = param(ctx, "q");
    auto loc = branchOf(ctx, s);
    PickerView view;
    view.form = postedForm(ctx);
    view.open = isOpen(ctx);
    view.hits = searchCustomers(ctx, loc, trimmed(box), view);
    auto reading = readPickerBox(box);
    if (!reading.complete) {
      view.message = kWrongLength;
      view.messageIsError = true;
    } else {
      lookUp(ctx, loc, reading.digits, view);
    }
    return ctx.fragment(kBody, bodyModel(base, box, view));
  });

  // The new-customer form alone: shown or hidden, its type chosen, its number typed.
  endpoint(engine, "GET", base + "/formulario", guard, [base](Ctx& ctx, const session::SessionContext&) {
    auto form = postedForm(ctx);
    return ctx.fragment(kForm, formModel(base, form, isOpen(ctx)));
  });

  endpoint(engine, "POST", base + "/elegir", guard, [shared](Ctx& ctx, const session::SessionContext&) {
    if (param(ctx, "tipo_eleccion") == "registrado") {
      ListedCustomer c;
      c.id = trimmed(param(ctx, "id"));
      c.name = param(ctx, "name");
      c.numdoc = trimmed(param(ctx, "numdoc"));
      c.iddoc = param(ctx, "iddoc");
      c.idtipodoc = param(ctx, "idtipodoc");
      c.gid = param(ctx, "gid");
      c.phone = param(ctx, "phone");
      c.email = param(ctx, "email");
      c.address = param(ctx, "address");
      c.retentionAgent = param(ctx, "es_agente_retencion") == "1" ? 1 : 0;
      if (c.id.empty()) return ctx.failure("Cliente no válido");
      return answerPick(ctx, *shared, pickListed(c));
    }
    auto picked = confirmPickerForm(postedForm(ctx));
    if (!picked) return ctx.fragment(kInlineError, {{"message", picked.error()}});
    return answerPick(ctx, *shared, *picked);
  });

  if (shared->onClose) {
    endpoint(engine, "GET", base + "/cerrar", guard, [shared](Ctx& ctx, const session::SessionContext&) {
      auto res = shared->onClose(ctx);
      retarget(res, shared->closeTarget, shared->closeSwap);
      return res;
    });
  }
  return {};
}

}  // namespace qm::customers
