/*
 * Checks the pure rules of the customer and supplier screens with GoogleTest, mostly as tables of
 * cases fed one by one to a single rule function. Every test starts from plain values or the form
 * builders (newCustomerForm, editCustomerForm, editSupplierForm, pickListed, pickNew), calls the
 * rule, and compares text, numbers or flags. Two local helpers turn literals into Decimal amounts
 * and flatten FieldErrors into one comparable string. No test shares state with another, so they
 * run in any order.
 */
#include "client/customers/customer_rules.hpp"

#include <gtest/gtest.h>

namespace qm::customers {

using nlohmann::json;

namespace {

// Unwraps the parse with value(), so every literal passed here must be a valid amount; the tests
// never use it for input that is meant to be refused.
Decimal money(const char* text) {
  return Decimal::parse(text).value();
}

// Joins each entry as "field: message; ". Because FieldErrors is a std::map, fields come out in
// key order (email, name, numdoc, tipodoc), which is why the last form case lists the email error
// first. A valid form gives the empty string the passing cases expect.
std::string errorsOf(const FieldErrors& errors) {
  std::string out;
  for (const auto& [field, message] : errors) out += field + ": " + message + "; ";
  return out;
}

}  // namespace

// Types other than DNI and RUC only get the 11-character limit: "001234567" under "4" and
// "AB12345678" under "7" pass, while the 12-character "AB1234567890" is refused. An unknown type
// "9" is refused even with a valid number.
TEST(CustomerForm, ChecksEachFieldByDocumentType) {
  struct Case {
    const char* tipodoc;
    const char* numdoc;
    const char* name;
    const char* email;
    const char* expected;  // the errors, field by field
  } cases[] = {
      {"1", "45781236", "Ana Torres", "", ""},
      {"1", "4578123", "Ana Torres", "", "numdoc: El DNI debe tener 8 dígitos; "},
      {"1", "457812361", "Ana Torres", "", "numdoc: El DNI debe tener 8 dígitos; "},
      {"1", "4578123A", "Ana Torres", "", "numdoc: El DNI debe tener 8 dígitos; "},
      {"6", "20100070970", "Comercial SAC", "", ""},
      {"6", "20100070971", "Comercial SAC", "", "numdoc: El RUC no es válido; "},
      {"6", "30100070970", "Comercial SAC", "", "numdoc: El RUC no es válido; "},  // no taxpayer prefix
      {"6", "2010007097", "Comercial SAC", "", "numdoc: El RUC debe tener 11 dígitos; "},
      {"6", "45781236", "Comercial SAC", "", "numdoc: El RUC debe tener 11 dígitos; "},
      // A number of 9 or 10 characters cannot be looked up but is saved under another type.
      {"4", "001234567", "John Smith", "", ""},
      {"7", "AB12345678", "John Smith", "", ""},
      {"0", "00000000", "Cliente Varios", "", ""},
      {"7", "AB1234567890", "John Smith", "", "numdoc: El documento admite como máximo 11 caracteres; "},
      {"1", "", "Ana Torres", "", "numdoc: Ingrese el número de documento; "},
      {"1", "45781236", "   ", "", "name: Ingrese el nombre o razón social; "},
      {"9", "45781236", "Ana Torres", "", "tipodoc: Seleccione un tipo de documento; "},
      {"1", "45781236", "Ana Torres", "ana@correo.pe", ""},
      {"1", "45781236", "Ana Torres", "ana@correo", "email: Ingrese un email válido; "},
      {"1", "45781236", "Ana Torres", "ana torres@correo.pe", "email: Ingrese un email válido; "},
      {"1", "45781236", "Ana Torres", "ana@@correo.pe", "email: Ingrese un email válido; "},
      {"1", "45781236", "Ana Torres", "@correo.pe", "email: Ingrese un email válido; "},
      {"", "", "", "x",
       "email: Ingrese un email válido; name: Ingrese el nombre o razón social; "
       "numdoc: Ingrese el número de documento; tipodoc: Seleccione un tipo de documento; "},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh creation form, so phone, address and group keep their defaults
    // and cannot mask an error.
    CustomerForm form = newCustomerForm("1");
    form.tipodoc = c.tipodoc;
    form.numdoc = c.numdoc;
    form.name = c.name;
    form.email = c.email;
    EXPECT_EQ(errorsOf(checkCustomerForm(form)), c.expected) << c.tipodoc << " " << c.numdoc;
  }
}

// The listed `iddoc` wins over the length ("4" for an 11-character number). Without it, 11
// characters give "6" and anything else "1", even "AB1234". An empty `gid` falls back to group
// "1".
TEST(CustomerForm, EditStartsFromTheListedCustomer) {
  struct Case {
    const char* iddoc;
    const char* numdoc;
    const char* gid;
    const char* tipodoc;
    const char* group;
  } cases[] = {
      {"4", "20100070970", "3", "4", "3"},  // its own type wins over the length
      {"", "20100070970", "", "6", "1"},
      {"", "45781236", "", "1", "1"},
      {"", "AB1234", "2", "1", "2"},
  };
  for (const auto& c : cases) {
    ListedCustomer listed;
    listed.id = "7";
    listed.iddoc = c.iddoc;
    listed.numdoc = c.numdoc;
    listed.gid = c.gid;
    // Every case lists the customer as a withholding agent, so the check below proves the flag
    // reaches the edit form whatever the document type.
    listed.retentionAgent = 1;
    auto form = editCustomerForm(listed, "2");
    EXPECT_EQ(form.tipodoc, c.tipodoc) << c.numdoc;
    EXPECT_EQ(form.customergroup, c.group) << c.numdoc;
    EXPECT_FALSE(form.createUser);
    EXPECT_TRUE(form.retentionAgent);
    EXPECT_EQ(form.loc, "2");
  }
}

TEST(CustomerForm, FieldsAsTheServiceTakesThem) {
  // The creation form is sent with its name trimmed ("  Ana Torres " becomes "Ana Torres"). The
  // portal flag is sent as "true"/"false" but the withholding flag as "0"/"1".
  auto created = newCustomerForm("3");
  created.name = "  Ana Torres ";
  created.numdoc = "45781236";
  auto fields = customerFormFields(created);
  EXPECT_EQ(fields["name"], "Ana Torres");
  EXPECT_EQ(fields["create_user"], "true");
  EXPECT_EQ(fields["es_agente_retencion"], "0");
  EXPECT_EQ(fields["customergroup"], "1");
  EXPECT_EQ(fields["loc"], "3");
  EXPECT_FALSE(fields.contains("id"));
  EXPECT_FALSE(fields.contains("city"));  // only a lookup sets them
  EXPECT_FALSE(fields.contains("region"));

  // An edit built from a listed customer with id "9" must send that id and "false" for the portal
  // account; the city and region set here stand in for what a lookup would fill.
  ListedCustomer listed;
  listed.id = "9";
  listed.numdoc = "20100070970";
  auto edited = editCustomerForm(listed, "3");
  edited.retentionAgent = true;
  edited.city = "Miraflores";
  edited.region = "Lima";
  fields = customerFormFields(edited);
  EXPECT_EQ(fields["id"], "9");
  EXPECT_EQ(fields["create_user"], "false");
  EXPECT_EQ(fields["es_agente_retencion"], "1");
  EXPECT_EQ(fields["city"], "Miraflores");
  EXPECT_EQ(fields["region"], "Lima");
  // Every field, flags included, must be JSON text, never a boolean or number.
  for (const auto& [key, value] : fields.items()) EXPECT_TRUE(value.is_string()) << key;
}

TEST(CustomerForm, PortalTextsNeverCarryTheDocumentAsPassword) {
  // A blank number (" ") counts as absent, so the e-mail becomes the user; with both empty the
  // caller's fallback is used.
  EXPECT_EQ(portalUser("45781236", "ana@correo.pe", "N/A"), "45781236");
  EXPECT_EQ(portalUser(" ", "ana@correo.pe", "N/A"), "ana@correo.pe");
  EXPECT_EQ(portalUser("", "", "N/A"), "N/A");
  auto access = portalAccessText("https://clientes.quillmar.pe", "45781236");
  EXPECT_EQ(access, "Portal: https://clientes.quillmar.pe\nUsuario: 45781236");
  // The copied access text has only the portal and user lines; only the credentials text adds a
  // third "Clave" line.
  EXPECT_EQ(access.find("Clave"), std::string::npos);
  EXPECT_EQ(portalCredentialsText("https://clientes.quillmar.pe", "45781236", "K7PQ2M9XTZ4B"),
            "Portal: https://clientes.quillmar.pe\nUsuario: 45781236\nClave: K7PQ2M9XTZ4B");
}

TEST(CustomerLookup, OnlyEightOrElevenCharactersAreLookedUp) {
  // Surrounding spaces are trimmed before counting (" 45781236 " gives "1"). Lengths 0, 7, 9 and
  // 10 all get the same refusal.
  EXPECT_EQ(customerLookupType("20100070970"), "6");
  EXPECT_EQ(customerLookupType(" 45781236 "), "1");
  for (const char* n : {"", "4578123", "457812361", "2010007097"})
    EXPECT_EQ(customerLookupType(n).error(), "Ingrese un DNI (8) o RUC (11)") << n;
}

TEST(CustomerLookup, ReadsAFoundCompany) {
  // A nested answer: the result sits under `data`. The address "AV. LIMA 123, " loses its trailing
  // comma and space, then gets department - province - district upper-cased, giving "AV. LIMA 123
  // LIMA - LIMA - MIRAFLORES". The text "1" becomes the integer flag 1.
  auto answer = json::parse(R"({"code":200,"data":{"razonSocial":"COMERCIAL ANDINA S.A.C.","direccion":"AV. LIMA 123, ",
      "departamento":"Lima","provincia":"Lima","distrito":"Miraflores","es_agente_retencion":"1"}})");
  auto fill = readCustomerLookup(answer, "6");
  ASSERT_TRUE(fill) << fill.error();
  EXPECT_EQ(fill->name, "COMERCIAL ANDINA S.A.C.");
  EXPECT_EQ(fill->address, "AV. LIMA 123 LIMA - LIMA - MIRAFLORES");
  EXPECT_EQ(fill->city, "Miraflores");
  EXPECT_EQ(fill->region, "Lima");
  EXPECT_EQ(fill->tipodoc, "6");
  EXPECT_EQ(fill->retentionAgent, 1);
  EXPECT_EQ(fill->notice, "RUC verificado en SUNAT");

  // Flat answers, the fallbacks of each member, and an address that names its places already.
  auto flat = json::parse(R"({"status":true,"nombre":"ANDINA","direccion_completa":"JR. UNO 5 LIMA - MIRAFLORES",
      "region":"Lima","provincia":"Lima","city":"Miraflores"})");
  fill = readCustomerLookup(flat, "6");
  ASSERT_TRUE(fill);
  EXPECT_EQ(fill->name, "ANDINA");
  EXPECT_EQ(fill->address, "JR. UNO 5 LIMA - MIRAFLORES");
  EXPECT_EQ(fill->city, "Lima");  // no district: the province
  EXPECT_EQ(fill->region, "");    // only `departamento` makes the region
  EXPECT_FALSE(fill->retentionAgent.has_value());
}

TEST(CustomerLookup, NotFoundKeepsTheFormAndSaysWhy) {
  // A string "false" at the top, `success` false, or `data.status` "false" all mean not found.
  // This holds even when `razonSocial` is present. The answer's `result` is the message when
  // given, otherwise the default; a JSON array is also not found.
  struct Case {
    const char* answer;
    const char* message;
  } cases[] = {
      {R"({"status":"false","result":"El RUC no existe"})", "El RUC no existe"},
      {R"({"status":false,"success":false,"result":"No encontrado"})", "No encontrado"},
      {R"({"success":false})", "No encontrado en SUNAT/RENIEC"},
      {R"({"code":200,"data":{"status":"false","razonSocial":"X"}})", "No encontrado en SUNAT/RENIEC"},
      {R"({"code":200,"data":{"status":"false","result":"Baja de oficio"}})", "Baja de oficio"},
      {R"([])", "No encontrado en SUNAT/RENIEC"},
  };
  for (const auto& c : cases) {
    auto fill = readCustomerLookup(json::parse(c.answer), "6");
    ASSERT_FALSE(fill) << c.answer;
    EXPECT_EQ(fill.error(), c.message) << c.answer;
  }
  // The caller applies a lookup only on success, so a failed lookup must leave what was typed in
  // the form.
  auto form = newCustomerForm("1");
  form.name = "Lo que escribí";
  auto fill = readCustomerLookup(json::parse(R"({"status":"false"})"), "1");
  if (fill) applyLookup(form, *fill);
  EXPECT_EQ(form.name, "Lo que escribí");
}

// For a DNI the form prefers `nombreCompleto`, then `razonSocial`, then surnames and given names.
// The picker skips `razonSocial` in favour of `nombre`. An empty surname is dropped without
// leaving a double space ("DIAZ ANA"). None of these answers carries a status, so each counts as
// found.
TEST(CustomerLookup, PersonNamesFollowEachScreensOrder) {
  struct Case {
    const char* answer;
    const char* form;
    const char* picker;
  } cases[] = {
      {R"({"nombreCompleto":"TORRES DIAZ ANA","razonSocial":"R","nombre":"N"})", "TORRES DIAZ ANA", "TORRES DIAZ ANA"},
      {R"({"razonSocial":"R","nombre":"N"})", "R", "N"},
      {R"({"apellidoPaterno":"TORRES","apellidoMaterno":"DIAZ","nombres":"ANA LUCIA"})", "TORRES DIAZ ANA LUCIA",
       "TORRES DIAZ ANA LUCIA"},
      {R"({"apellidoPaterno":"","apellidoMaterno":"DIAZ","nombres":"ANA"})", "DIAZ ANA", "DIAZ ANA"},
      {R"({"nombres":"ANA"})", "ANA", "ANA"},
  };
  for (const auto& c : cases) {
    auto answer = json::parse(c.answer);
    EXPECT_EQ(readCustomerLookup(answer, "1")->name, c.form) << c.answer;
    EXPECT_EQ(readPickerLookup(answer, "1")->name, c.picker) << c.answer;
    EXPECT_EQ(readPickerLookup(answer, "1")->notice, "DNI verificado en RENIEC");
  }
}

TEST(CustomerLookup, AppliesOnlyWhatTheAnswerHas) {
  // The form starts with a typed address and the withholding flag on. The fill sets only a name,
  // type and city.
  auto form = newCustomerForm("1");
  form.address = "Mi dirección";
  form.retentionAgent = true;
  LookupFill fill;
  fill.name = "ANA";
  fill.tipodoc = "1";
  fill.city = "Lima";
  applyLookup(form, fill);
  EXPECT_EQ(form.name, "ANA");
  // The first apply leaves the absent withholding flag alone; only the explicit 0 in the second
  // apply clears it.
  EXPECT_EQ(form.address, "Mi dirección");  // an empty composed address is not kept
  EXPECT_TRUE(form.retentionAgent);         // no flag in the answer
  EXPECT_EQ(form.city, "Lima");
  fill.retentionAgent = 0;
  applyLookup(form, fill);
  EXPECT_FALSE(form.retentionAgent);
}

// An empty supplier form fails on name and number (map order). A 12-character number gets the
// length message.
TEST(SupplierForm, ChecksAndLookup) {
  SupplierForm form;
  form.loc = "1";
  EXPECT_EQ(errorsOf(checkSupplierForm(form)), "name: Ingrese la razón social; numdoc: Ingrese el RUC; ");
  form.name = "Distribuidora Sur";
  form.numdoc = "201000709701";
  EXPECT_EQ(errorsOf(checkSupplierForm(form)), "numdoc: El RUC admite como máximo 11 caracteres; ");
  form.numdoc = "20100070970";
  EXPECT_TRUE(checkSupplierForm(form).empty());
  // With no trade name typed, `comer` is sent as the business name, and `tipodoc` is fixed at "6".
  auto fields = supplierFormFields(form);
  EXPECT_EQ(fields["tipodoc"], "6");
  EXPECT_EQ(fields["comer"], "Distribuidora Sur");  // no trade name: the business name
  EXPECT_FALSE(fields.contains("id"));

  // Positional initialisation follows the member order of Supplier. With no trade name given, the
  // edit form's `comer` falls back to the name.
  Supplier listed{"4", "Distribuidora Sur SAC", "20100070970", "", "999", "", "Av. Uno"};
  auto edit = editSupplierForm(listed, "1");
  EXPECT_EQ(edit.numdoc, "20100070970");
  EXPECT_EQ(edit.comer, "Distribuidora Sur SAC");
  EXPECT_EQ(supplierFormFields(edit)["id"], "4");

  EXPECT_EQ(supplierLookupNumber("2010007097").error(), "Ingrese un RUC válido (11 dígitos)");
  EXPECT_EQ(supplierLookupNumber("20100070970"), "20100070970");
  // Found through `success`, with the address composed and upper-cased as in the customer lookup.
  auto found = readSupplierLookup(json::parse(R"({"success":true,"razonSocial":"SUR SAC","direccion":"AV. DOS 4",
      "departamento":"Cusco","provincia":"Cusco","distrito":"Wanchaq"})"));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name, "SUR SAC");
  EXPECT_EQ(found->address, "AV. DOS 4 CUSCO - CUSCO - WANCHAQ");
  // `razonSocial` under `data` alone is enough to count as found. `status` true alone is not,
  // since only `success` or `razonSocial` count.
  EXPECT_TRUE(readSupplierLookup(json::parse(R"({"data":{"razonSocial":"SUR SAC"}})")));
  EXPECT_FALSE(readSupplierLookup(json::parse(R"({"success":false,"result":"No existe"})")));
  EXPECT_FALSE(readSupplierLookup(json::parse(R"({"status":true})")));
}

TEST(Collection, AmountRules) {
  // Against a debt of 100.00, "100.01" is within the cent of tolerance and is sent as 100, while
  // "100.02" is refused. A third decimal ("10.005") is not a valid amount. A valid amount is still
  // refused without an account. The two variants differ only in the over-debt message.
  const Decimal debt = money("100.00");
  struct Case {
    const char* amount;
    const char* account;
    const char* sent;     // the amount sent, or
    const char* debts;    // the message of the debts variant
    const char* profile;  // and of the profile variant
  } cases[] = {
      {"50", "1", "50", "", ""},
      {"100", "1", "100", "", ""},
      {"100.01", "1", "100", "", ""},  // a cent over is taken as the whole debt
      {"100.02", "1", "", "El monto no puede superar la deuda (S/ 100.00)", "Máximo: S/ 100.00"},
      {"0", "1", "", "Ingrese un monto válido", "Ingrese un monto válido"},
      {"-5", "1", "", "Ingrese un monto válido", "Ingrese un monto válido"},
      {"abc", "1", "", "Ingrese un monto válido", "Ingrese un monto válido"},
      {"", "1", "", "Ingrese un monto válido", "Ingrese un monto válido"},
      {"10.005", "1", "", "Ingrese un monto válido", "Ingrese un monto válido"},
      {"50", "", "", "Seleccione una cuenta", "Seleccione una cuenta"},
  };
  for (const auto& c : cases) {
    CollectionInput input{c.amount, c.account};
    auto debts = checkCollection(input, debt, CollectionVariant::Debts);
    auto profile = checkCollection(input, debt, CollectionVariant::Profile);
    // An empty `sent` marks a case that must be refused.
    if (*c.sent) {
      ASSERT_TRUE(debts) << c.amount;
      EXPECT_EQ(*debts, money(c.sent)) << c.amount;
      // The profile variant is read without its own check because it shares the debts rule; only
      // the messages differ.
      EXPECT_EQ(*profile, money(c.sent)) << c.amount;
    } else {
      ASSERT_FALSE(debts) << c.amount;
      EXPECT_EQ(debts.error(), c.debts) << c.amount;
      EXPECT_EQ(profile.error(), c.profile) << c.amount;
    }
  }
  // The debt in the message gets a thousands separator and two decimals: 1234.5 shows as "S/
  // 1,234.50".
  EXPECT_EQ(checkCollection({"1500", "1"}, money("1234.5"), CollectionVariant::Debts).error(),
            "El monto no puede superar la deuda (S/ 1,234.50)");
}

TEST(Collection, PartialPaymentLineAndDebt) {
  std::vector<PendingInvoice> invoices(2);
  invoices[0].pending = money("80.10");
  invoices[1].pending = money("19.90");
  // 80.10 + 19.90 adds to exactly 100. Paying 40 leaves 60, and 99.99 leaves 0.01. Paying 100 or
  // the tolerated 100.01 leaves no partial line, nor does an empty amount.
  auto debt = totalDebt(invoices);
  EXPECT_EQ(debt, money("100"));
  EXPECT_EQ(remainingAfter("40", debt), money("60"));
  EXPECT_EQ(remainingAfter("99.99", debt), money("0.01"));
  EXPECT_FALSE(remainingAfter("100", debt));  // the whole debt: no partial line
  EXPECT_FALSE(remainingAfter("100.01", debt));
  EXPECT_FALSE(remainingAfter("", debt));
  EXPECT_EQ(invoiceCount(1, CollectionVariant::Debts), "1 factura pendiente");
  EXPECT_EQ(invoiceCount(3, CollectionVariant::Debts), "3 facturas pendientes");
  EXPECT_EQ(invoiceCount(1, CollectionVariant::Profile), "1 factura");
  // Zero takes the plural, like any count other than 1.
  EXPECT_EQ(invoiceCount(0, CollectionVariant::Profile), "0 facturas");
}

TEST(Collection, ReversalReasonNeedsFiveCharacters) {
  // The reason is trimmed before counting, so "  ab  " counts two characters.
  EXPECT_EQ(checkReversalReason("  ab  ").error(), "Escribe un motivo de al menos 5 caracteres");
  EXPECT_EQ(checkReversalReason("abcd").error(), "Escribe un motivo de al menos 5 caracteres");
  EXPECT_EQ(checkReversalReason(" abcde "), "abcde");
  // "ñañaé" is five characters but more bytes in UTF-8, and it is accepted.
  EXPECT_EQ(checkReversalReason("ñañaé"), "ñañaé");  // characters, not bytes
}

TEST(Collection, PaidShares) {
  struct Case {
    const char* billed;
    const char* debt;
    int percent;
  } cases[] = {
      {"0", "0", 100},   {"0", "50", 100},  {"200", "50", 75},
      {"3", "1", 67},    {"8", "1", 87},  // 12.5 owed rounds up to 13
      {"100", "100", 0}, {"100", "150", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(debtorPaidPercent(money(c.billed), money(c.debt)), c.percent) << c.billed << " " << c.debt;
  // A zero total gives no share. 50 of 200 is 25, 1 of 8 rounds 12.5 up to 13, and paying 120 of
  // 100 is capped at 100.
  EXPECT_FALSE(profilePaidPercent(money("0"), money("10")));
  EXPECT_EQ(profilePaidPercent(money("200"), money("50")), 25);
  EXPECT_EQ(profilePaidPercent(money("8"), money("1")), 13);
  EXPECT_EQ(profilePaidPercent(money("100"), money("120")), 100);
}

TEST(Collection, StatusAndDocumentNames) {
  EXPECT_EQ(invoiceStatus("due").label, "Por Cobrar");
  EXPECT_EQ(invoiceStatus("partial").label, "Pago Parcial");
  EXPECT_EQ(invoiceStatus("paid").label, "Pagado");
  // An unknown invoice status shows its own text with the tone of "due".
  EXPECT_EQ(invoiceStatus("vencido").label, "vencido");
  EXPECT_EQ(invoiceStatus("vencido").tone, invoiceStatus("due").tone);
  EXPECT_EQ(cobroStatus("reversed").label, "Revertido");
  EXPECT_EQ(cobroStatus("").label, "Vigente");
  EXPECT_EQ(cobroStatus("active").label, "Vigente");
  EXPECT_EQ(documentTypeName("F"), "Factura");
  EXPECT_EQ(documentTypeName("N"), "Nota de Venta");
  EXPECT_EQ(documentTypeName("C"), "Nota de Crédito");
  EXPECT_EQ(documentTypeName("D"), "Nota de Débito");
}

TEST(Paging, CardAndDebtPagers) {
  struct Case {
    int total, page, size;
    int shownPage, pages, offset;
    bool prev, next, more;
    size_t buttons;
  } cases[] = {
      {0, 1, 24, 1, 1, 0, false, false, false, 1},  {57, 1, 24, 1, 3, 0, false, true, false, 3},
      {57, 3, 24, 3, 3, 48, true, false, false, 3}, {200, 99, 24, 9, 9, 192, true, false, true, 5},
      {21, 2, 20, 2, 2, 20, true, false, false, 2}, {20, 0, 20, 1, 1, 0, false, false, false, 1},
  };
  for (const auto& c : cases) {
    auto p = simplePager(c.total, c.page, c.size);
    EXPECT_EQ(p.page, c.shownPage) << c.total << "/" << c.page;
    EXPECT_EQ(p.pages, c.pages) << c.total;
    EXPECT_EQ(p.offset, c.offset) << c.total;
    EXPECT_EQ(p.hasPrev, c.prev) << c.total;
    EXPECT_EQ(p.hasNext, c.next) << c.total;
    EXPECT_EQ(p.more, c.more) << c.total;
    EXPECT_EQ(p.buttons.size(), c.buttons) << c.total;
  }
}

TEST(Documents, KindAndInitial) {
  EXPECT_EQ(documentKind("45781236"), "DNI");
  EXPECT_EQ(documentKind("20100070970"), "RUC");
  // Nine characters are neither DNI nor RUC.
  EXPECT_EQ(documentKind("001234567"), "DOC");
  EXPECT_EQ(initialOf("ana"), "A");
  // Leading spaces are skipped and non-ASCII letters are upper-cased too.
  EXPECT_EQ(initialOf("  ñandú"), "Ñ");
  EXPECT_EQ(initialOf("émile"), "É");
  EXPECT_EQ(initialOf(""), "?");
}

TEST(Picker, ListedCustomerTypes) {
  struct Case {
    const char* numdoc;
    const char* iddoc;
    const char* idtipodoc;
    const char* pickedIddoc;
    const char* pickedTipodoc;
  } cases[] = {
      {"20100070970", "1", "1", "6", "6"},  // a company whose iddoc is wrong
      {"45781236", "6", "", "6", "6"},     {"45781236", "", "6", "6", "6"},   {"45781236", "", "", "1", "1"},
      {"001234567", "4", "", "4", "4"},    {"001234567", "4", "7", "4", "7"},
  };
  for (const auto& c : cases) {
    ListedCustomer listed;
    listed.id = "3";
    listed.numdoc = c.numdoc;
    listed.iddoc = c.iddoc;
    listed.idtipodoc = c.idtipodoc;
    auto picked = pickListed(listed);
    EXPECT_EQ(picked.iddoc, c.pickedIddoc) << c.numdoc << " " << c.iddoc;
    EXPECT_EQ(picked.idtipodoc, c.pickedTipodoc) << c.numdoc << " " << c.iddoc;
    EXPECT_FALSE(picked.isNew());
  }
}

TEST(Picker, NewCustomerAndItsShape) {
  // Eleven digits override a chosen "1", a chosen "6" is kept for 8 digits, no choice gives "1",
  // and "0" is kept for a short number.
  EXPECT_EQ(pickNew("Comercial", "20100070970", "1", "", false).iddoc, "6");
  EXPECT_EQ(pickNew("Ana", "45781236", "6", "", false).idtipodoc, "6");
  EXPECT_EQ(pickNew("Ana", "45781236", "", "", false).iddoc, "1");
  EXPECT_EQ(pickNew("Varios", "123", "0", "", false).iddoc, "0");
  // The name and address are trimmed. A withholding agent carries a rate of 3, a non-agent 0.
  auto picked = pickNew(" Comercial ", "20100070970", "6", " Av. Uno ", true);
  auto j = toJson(picked);
  EXPECT_TRUE(j["id"].is_null());
  EXPECT_EQ(j["name"], "Comercial");
  EXPECT_EQ(j["document_id"], "20100070970");
  EXPECT_EQ(j["numdoc"], "20100070970");
  EXPECT_EQ(j["address"], "Av. Uno");
  EXPECT_EQ(j["es_agente_retencion"], 1);
  EXPECT_EQ(j["tasa_retencion"], 3);
  EXPECT_EQ(toJson(pickNew("Ana", "45781236", "1", "", false))["tasa_retencion"], 0);

  ListedCustomer listed;
  listed.id = "12";
  listed.numdoc = "45781236";
  listed.retentionAgent = 1;
  // A stored customer sends its own id and no `document_id`; its withholding flag of 1 still gives
  // rate 3.
  auto stored = toJson(pickListed(listed));
  EXPECT_EQ(stored["id"], "12");
  EXPECT_FALSE(stored.contains("document_id"));
  EXPECT_EQ(stored["tasa_retencion"], 3);
}

TEST(Picker, TheBoxDecides) {
  struct Case {
    const char* box;
    const char* digits;
    bool complete;
    const char* type;
    bool nameOnly;
    bool empty;
  } cases[] = {
      {"", "", false, "", false, true},
      {"   ", "", false, "", false, true},
      {"Juan Pérez", "", false, "", true, false},
      {"4578-1236", "45781236", true, "1", false, false},
      {" 20100070970 ", "20100070970", true, "6", false, false},
      {"457812", "457812", false, "", false, false},
      {"Juan 45781236", "45781236", true, "1", false, false},
  };
  for (const auto& c : cases) {
    auto b = readPickerBox(c.box);
    EXPECT_EQ(b.digits, c.digits) << c.box;
    EXPECT_EQ(b.complete, c.complete) << c.box;
    EXPECT_EQ(b.type, c.type) << c.box;
    EXPECT_EQ(b.nameOnly, c.nameOnly) << c.box;
    EXPECT_EQ(b.empty, c.empty) << c.box;
  }
}

TEST(Picker, NewCustomerFormNumber) {
  struct Case {
    const char* type;
    const char* number;
    const char* keptType;
    const char* keptNumber;
  } cases[] = {
      {"0", "45781236", "1", "45781236"},        // eight digits make a DNI
      {"1", "20100070970", "6", "20100070970"},  // eleven a RUC
      {"1", "4578-1236", "1", "45781236"},
      {"1", "457812361", "1", "45781236"},         // a DNI keeps 8
      {"6", "2010007097055", "6", "20100070970"},  // a RUC 11
      {"0", "1234567890123456", "0", "123456789012345"},
      {"x", "12", "1", "12"},
  };
  for (const auto& c : cases) {
    PickerForm form;
    form.type = c.type;
    form.number = c.number;
    normalisePickerForm(form);
    EXPECT_EQ(form.type, c.keptType) << c.number;
    EXPECT_EQ(form.number, c.keptNumber) << c.number;
  }
  EXPECT_EQ(pickerNumberLabel("6"), "RUC");
  EXPECT_EQ(pickerNumberLabel("1"), "DNI");
  EXPECT_EQ(pickerNumberLabel("0"), "Doc");

  // The default type is "1"; a missing name and a missing number get the same refusal.
  PickerForm form;
  form.number = "45781236";
  EXPECT_EQ(confirmPickerForm(form).error(), "Ingresa el nombre y número de documento del cliente");
  form.name = "Ana";
  form.number = "";
  EXPECT_EQ(confirmPickerForm(form).error(), "Ingresa el nombre y número de documento del cliente");
  form.number = "45781236";
  auto picked = confirmPickerForm(form);
  ASSERT_TRUE(picked);
  EXPECT_TRUE(picked->isNew());
  EXPECT_EQ(picked->iddoc, "1");

  // A RUC SUNAT would reject is not taken: the lookup already called it invalid.
  struct Ruc {
    const char* type;
    const char* number;
    const char* refusal;  // "" when taken
  } rucs[] = {
      {"6", "20123456789", "El RUC no es válido: revisa el número."},
      {"1", "20123456789", "El RUC no es válido: revisa el número."},  // 11 digits make it a RUC
      {"6", "2012345678", "El RUC debe tener 11 dígitos: revisa el número."},
      {"6", "30123456786", "El RUC no es válido: revisa el número."},  // no such taxpayer prefix
      {"6", "20123456786", ""},
      {"0", "AB1234", ""},
  };
  for (const auto& r : rucs) {
    PickerForm f;
    f.type = r.type;
    f.number = r.number;
    f.name = "Comercial SAC";
    auto got = confirmPickerForm(f);
    // An accepted form compares as the empty string, matching an empty `refusal`.
    EXPECT_EQ(got ? std::string() : got.error(), r.refusal) << r.type << " " << r.number;
  }
}

}  // namespace qm::customers
