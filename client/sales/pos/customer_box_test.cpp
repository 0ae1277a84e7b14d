/*
 * Tests the customer box's pure rules, each as a table of cases looped with the case streamed into
 * the failure message. The rules covered are the search delay and document detection, reading and
 * joining debt lists, the exact document match, the row labels, the generic and identified rules,
 * the walk-in choice, reading lookup answers, the fields that register a customer, and the box
 * model. No test shares state with another: each builds its own lists or PosState.
 */
#include "client/sales/pos/customer_box.hpp"

#include <gtest/gtest.h>

namespace qm::sales {
namespace {

using nlohmann::json;

// Dereferences the parse result without checking it; every caller passes a literal that parses.
Decimal dec(const char* text) {
  return *Decimal::parse(text);
}

TEST(PosCustomerBox, FullDocumentsWaitLongerAndChooseTheirLookup) {
  struct Case {
    const char* text;
    int delay;
    bool document;
  };
  // Letters beside a full number do not stop it: "Juan 45781236" still carries 8 digits and is a
  // document search.
  for (auto c : {Case{"", 300, false}, Case{"juan", 300, false}, Case{"1234567", 300, false},
                 Case{"12345678", 650, true}, Case{"123456789", 300, false}, Case{"2099912345", 300, false},
                 Case{"20999123458", 650, true}, Case{"209991234581", 300, false}, Case{"DNI 4578-1236", 650, true},
                 Case{" 20.999.123.458 ", 650, true}, Case{"Juan 45781236", 650, true}}) {
    EXPECT_EQ(customerSearchDelayMs(c.text), c.delay) << c.text;
    EXPECT_EQ(isDocumentSearch(c.text), c.document) << c.text;
  }
  // 11 digits give type "6" and 8 give "1".
  EXPECT_EQ(lookupDocumentType("20999123458"), "6");
  EXPECT_EQ(lookupDocumentType("45781236"), "1");
}

// Four listed customers; the debt list matches them by id first, then by document digits.
TEST(PosCustomerBox, DebtsJoinTheirCustomerByIdElseByDocument) {
  // Positional fields are id, name, numdoc, idtipodoc, address and debt; `def` keeps its empty
  // default.
  std::vector<BoxCustomer> listed = {
      {"5", "QUISPE HUAMAN MARIA", "45781236", "1", "", {}},
      {"7", "COMERCIAL DON LUCHO S.A.C.", "20999123458", "6", "", {}},
      {"", "MENDOZA PAREDES CARLOS", "10412356786", "6", "", {}},  // desktop copy without id
      {"9", "CLIENTE SIN DOCUMENTO", "", "0", "", {}},
  };
  // Amounts and counts come both as strings and as numbers ("10.00" and 30.5, 1 and "2"), and the
  // id of 7 comes as a number. The last record has neither an id nor a number.
  auto debts = readDebtRecords(json::parse(R"({"code":200,"data":{"data":[
      {"id":"100","numdoc":"20999123458","total_deuda":"10.00","num_facturas":1},
      {"id":7,"numdoc":"","total_deuda":30.5,"num_facturas":"2"},
      {"id":"5","numdoc":"99999999","total_deuda":"120.50","num_facturas":3},
      {"id":"200","numdoc":"10-41235678-6","total_deuda":"8","num_facturas":1},
      {"id":"","numdoc":"","total_deuda":"99","num_facturas":9}]}})"));
  // All five entries are read, including the one with no id and no number.
  ASSERT_EQ(debts.size(), 5u);
  mergeDebts(listed, debts);

  struct Case {
    std::size_t at;
    const char* amount;  // "" when no debt was merged
    long documents;
  };
  // The id match wins. Customer 7's number equals record "100"'s, yet it takes record id 7's 30.50
  // and 2. Customer 5 takes 120.50 even though its record's number is 99999999. The customer
  // without an id matches "10-41235678-6" by digits (10412356786) and gets 8.00. Customer 9, with
  // no number and no record with id 9, gets nothing.
  for (auto c : {Case{0, "120.50", 3}, Case{1, "30.50", 2}, Case{2, "8.00", 1}, Case{3, "", 0}}) {
    const auto& debt = listed[c.at].debt;
    EXPECT_EQ(debt ? debt->amount.toString(2) : std::string(), c.amount) << listed[c.at].name;
    EXPECT_EQ(debt ? debt->documents : 0L, c.documents) << listed[c.at].name;
  }
}

// The list is read from data.data, from data, or from a bare array. A `data` object without an
// inner array, or a body without `data`, gives none. Non-object entries (1, "x") are skipped.
TEST(PosCustomerBox, DebtListsComeInEveryShape) {
  struct Case {
    const char* answer;
    std::size_t count;
  };
  for (auto c : {Case{R"({"data":{"data":[{"id":1},{"id":2}]}})", 2}, Case{R"({"data":[{"id":1}]})", 1},
                 Case{R"([{"id":1},{"id":2},{"id":3}])", 3}, Case{R"({"data":{"total":0}})", 0},
                 Case{R"({"code":200})", 0}, Case{R"({"data":[1,"x",{"id":4}]})", 1}}) {
    EXPECT_EQ(readDebtRecords(json::parse(c.answer)).size(), c.count) << c.answer;
  }
}

// "145781236" has 9 digits, so it is no full document. "45781236" finds only index 1: the whole
// number must be equal, not contained. A full DNI nobody has, a 7-digit text, a name and empty
// text all find nothing.
TEST(PosCustomerBox, TheExactMatchNeedsTheWholeDocument) {
  std::vector<BoxCustomer> listed = {
      {"3", "ROSA CONDORI", "145781236", "4", "", {}},
      {"5", "MARIA QUISPE", "45781236", "1", "", {}},
      {"7", "DON LUCHO", "20999123458", "6", "", {}},
  };
  struct Case {
    const char* text;
    std::optional<std::size_t> at;
  };
  for (auto c : {Case{"45781236", 1}, Case{"4578-1236", 1}, Case{"20.999.123.458", 2}, Case{"4578123", std::nullopt},
                 Case{"MARIA", std::nullopt}, Case{"12345678", std::nullopt}, Case{"", std::nullopt}}) {
    EXPECT_EQ(exactDocumentMatch(listed, c.text), c.at) << c.text;
  }
}

// Type "6", "06" and an empty type with an 11-digit number are all labelled RUC. A number of only
// spaces gives "Cliente".
TEST(PosCustomerBox, ResultRowTexts) {
  struct Doc {
    const char* type;
    const char* number;
    const char* label;
  };
  for (auto c : {Doc{"6", "20999123458", "RUC 20999123458"}, Doc{"", "20999123458", "RUC 20999123458"},
                 Doc{"06", "123", "RUC 123"}, Doc{"1", "45781236", "Doc. 45781236"}, Doc{"4", "X12345", "Doc. X12345"},
                 Doc{"1", "", "Cliente"}, Doc{"6", "  ", "Cliente"}}) {
    EXPECT_EQ(documentLabel(c.type, c.number), c.label) << c.type << " " << c.number;
  }

  struct Owed {
    std::optional<CustomerDebt> debt;
    const char* symbol;
    const char* label;
  };
  // A zero amount gives no label even with 2 documents. One document is singular ("comprobante").
  // The symbol is passed through and thousands get a comma (1,234.50).
  for (const auto& c : {Owed{std::nullopt, "S/", ""}, Owed{CustomerDebt{dec("0"), 2}, "S/", ""},
                        Owed{CustomerDebt{dec("120.5"), 2}, "S/", "Deuda pendiente: S/ 120.50 · 2 comprobantes"},
                        Owed{CustomerDebt{dec("35"), 1}, "S/", "Deuda pendiente: S/ 35.00 · 1 comprobante"},
                        Owed{CustomerDebt{dec("1234.5"), 12}, "$", "Deuda pendiente: $ 1,234.50 · 12 comprobantes"}}) {
    EXPECT_EQ(debtLabel(c.debt, c.symbol), c.label);
  }
}

// id "1" alone makes a customer generic even with a real name, as does `def` "1" alone. Names
// match without regard to case or accents ("Público General", "Clientes Varios"), while "PUBLICO"
// by itself does not.
TEST(PosCustomerBox, GenericAndIdentifiedCustomers) {
  struct Generic {
    const char* id;
    const char* def;
    const char* name;
    bool generic;
  };
  for (auto c : {Generic{"1", "0", "JUAN PEREZ", true}, Generic{"12", "1", "MOSTRADOR", true},
                 Generic{"12", "0", "PUBLICO GENERAL", true}, Generic{"12", "", "Clientes Varios", true},
                 Generic{"12", "", "Público General", true}, Generic{"12", "0", "JUAN PEREZ", false},
                 Generic{"11", "", "PUBLICO", false}}) {
    EXPECT_EQ(isGenericCustomer(c.id, c.def, c.name), c.generic) << c.name;
  }

  struct Identified {
    SaleCustomer customer;
    const char* def;
    const char* taxid;
    bool identified;
  };
  // The cases that fail each break a single rule: empty or "1" id, `def` "1", a walk-in name
  // ("Servicios Varios SAC" has VARIOS), "00000000" or "0", 7 digits, or no number. taxid counts
  // only when numdoc is empty: with "00000000" present, a valid taxid does not help.
  for (const auto& c : {
           Identified{{"12", "MARIA QUISPE", "45781236", "1", ""}, "", "", true},
           Identified{{"12", "DON LUCHO SAC", "20999123458", "6", ""}, "0", "", true},
           Identified{{"", "MARIA QUISPE", "45781236", "1", ""}, "", "", false},
           Identified{{"1", "MARIA QUISPE", "45781236", "1", ""}, "", "", false},
           Identified{{"12", "MARIA QUISPE", "45781236", "1", ""}, "1", "", false},
           Identified{{"12", "CLIENTES VARIOS", "45781236", "1", ""}, "", "", false},
           Identified{{"12", "Servicios Varios SAC", "20999123458", "6", ""}, "", "", false},
           Identified{{"12", "público general", "45781236", "1", ""}, "", "", false},
           Identified{{"12", "MARIA QUISPE", "00000000", "1", ""}, "", "", false},
           Identified{{"12", "MARIA QUISPE", "0", "1", ""}, "", "", false},
           Identified{{"12", "MARIA QUISPE", "4578123", "1", ""}, "", "", false},
           Identified{{"12", "MARIA QUISPE", "", "1", ""}, "", "", false},
           Identified{{"12", "DON LUCHO SAC", "", "6", ""}, "", "20999123458", true},
           Identified{{"12", "MARIA QUISPE", "00000000", "1", ""}, "", "45781236", false},
       }) {
    EXPECT_EQ(isIdentifiedCustomer(c.customer, c.def, c.taxid), c.identified)
        << c.customer.id << " " << c.customer.name << " " << c.customer.numdoc << " def=" << c.def;
  }
}

// The walk-in customer of the unfiltered list (sorted by name): the service's mark wins over a
// name that only looks generic; its own type, else DNI.
TEST(PosCustomerBox, TheWalkInIsTheMarkedCustomer) {
  // agro's name contains VARIOS but its `def` is "0". untyped carries the mark with an empty type,
  // so it takes "1". byName has no mark and wins only where no customer is marked.
  BoxCustomer agro{"8", "AGRO VARIOS S.A.C.", "20999123458", "6", "Av. Perú 120", {}, "0"};
  BoxCustomer marked{"40", "CLIENTES VARIOS", "00000000", "1", "-", {}, "1"};
  BoxCustomer untyped{"40", "CLIENTES VARIOS", "00000000", "", "-", {}, "1"};
  BoxCustomer byName{"12", "Público General", "", "0", "", {}, ""};
  BoxCustomer maria{"5", "MARIA QUISPE", "45781236", "1", "", {}, "0"};
  struct Case {
    std::vector<BoxCustomer> listed;
    SaleCustomer walkIn;
  };
  // A list holding neither a marked nor a generic customer, and the empty list, both fall back to
  // "CLIENTES VARIOS" with no id and type "1".
  for (const auto& c :
       {Case{{agro, maria, marked}, {"40", "CLIENTES VARIOS", "00000000", "1", "-"}},
        Case{{maria, untyped}, {"40", "CLIENTES VARIOS", "00000000", "1", "-"}},
        Case{{maria, byName, agro}, {"12", "Público General", "", "0", ""}},  // no mark: the first generic one
        Case{{maria}, {"", "CLIENTES VARIOS", "", "1", ""}}, Case{{}, {"", "CLIENTES VARIOS", "", "1", ""}}}) {
    auto walkIn = walkInAmong(c.listed);
    // Comparing through toJson checks every field of the customer at once.
    EXPECT_EQ(toJson(walkIn), toJson(c.walkIn)) << c.listed.size();
  }
}

// Answers are read from the body or from `data`, and status comes as a boolean or as the text
// "true", "false" or "FALSE". For type "1" the company name and ncomercial are ignored and the
// trade name is the person's name. Names are trimmed. Places are upper-cased and added to the
// address as "DEP - PROV - DIST". region and city can stand for the department and district. The
// city falls back to the province (JOSE RAMIREZ: "Lima"). The Chimbote case keeps its full address
// unchanged.
TEST(PosCustomerBox, LookupAnswersAreReadOrRefused) {
  struct Case {
    const char* answer;
    const char* tpdoc;
    const char* name;  // "" when refused
    const char* address;
    const char* city;
    const char* region;
    const char* tradeName;
    const char* id;
    const char* refusal;
  };
  for (
      auto c : {
          // A company, members on the body beside the envelope.
          Case{R"({"code":200,"status":true,"razonSocial":"COMERCIAL DON LUCHO S.A.C.","ncomercial":"BODEGA DON LUCHO",
                   "direccion":"AV. NICOLAS DE PIEROLA NRO. 1250","departamento":"LIMA","provincia":"LIMA","distrito":"LIMA"})",
               "6", "COMERCIAL DON LUCHO S.A.C.", "AV. NICOLAS DE PIEROLA NRO. 1250 LIMA - LIMA - LIMA", "LIMA", "LIMA",
               "BODEGA DON LUCHO", "", ""},
          // Inside `data`, the places already in the address, no trade name, a known customer.
          Case{
              R"({"data":{"razon_social":"PESQUERA BAHIA BLANCA S.A.","direccion_completa":"AV. LOS PESCADORES 150 - SANTA - CHIMBOTE",
                   "departamento":"Áncash","provincia":"Santa","distrito":"Chimbote","id":42}})",
              "6", "PESQUERA BAHIA BLANCA S.A.", "AV. LOS PESCADORES 150 - SANTA - CHIMBOTE", "Chimbote", "Áncash",
              "PESQUERA BAHIA BLANCA S.A.", "42", ""},
          // A RUC answer with only a person's full name.
          Case{R"({"status":"true","nombreCompleto":"TORRES QUISPE LUCIA","nombreComercial":"DULCES LUCIA"})", "6",
               "TORRES QUISPE LUCIA", "", "", "", "DULCES LUCIA", "", ""},
          // A person: the company name is no person's name; region and city stand for the places.
          Case{R"({"razonSocial":"NO ES","full_name":"ROSA CONDORI MAMANI","address":"Av. Sol 1","region":"Cusco",
                   "city":"Wanchaq","ncomercial":"IGNORADO"})",
               "1", "ROSA CONDORI MAMANI", "Av. Sol 1 CUSCO - WANCHAQ", "Wanchaq", "Cusco", "ROSA CONDORI MAMANI", "",
               ""},
          Case{R"({"nombre_completo":"  JOSE RAMIREZ  ","nombre":"OTRO","provincia":"Lima","departamento":"Lima"})",
               "1", "JOSE RAMIREZ", "LIMA - LIMA", "Lima", "Lima", "JOSE RAMIREZ", "", ""},
          // Not found.
          Case{R"({"status":false,"success":false,"result":"No se encontraron resultados para el documento"})", "1", "",
               "", "", "", "", "", "No se encontraron resultados para el documento"},
          Case{R"({"status":"false","result":"{\"message\":\"RUC no existe\"}"})", "6", "", "", "", "", "", "",
               "RUC no existe"},
          Case{R"({"status":false,"result":"\"Sin datos en RENIEC\""})", "1", "", "", "", "", "", "",
               "Sin datos en RENIEC"},
          Case{R"({"status":false})", "1", "", "", "", "", "", "", kLookupNothing},
          Case{R"({"status":"FALSE","result":"  "})", "1", "", "", "", "", "", "", kLookupNothing},
          Case{R"({"code":200,"data":{"status":false,"result":"Documento no encontrado"}})", "6", "", "", "", "", "",
               "", "Documento no encontrado"},
          Case{R"([])", "6", "", "", "", "", "", "", kLookupNothing},
          // Found, without a name.
          Case{R"({"status":true,"direccion":"JR. LIMA 1"})", "6", "", "", "", "", "", "", kLookupNoName},
          Case{R"({"status":true,"razonSocial":"SOLO EMPRESA","nombre":"  "})", "1", "", "", "", "", "", "",
               kLookupNoName},
      }) {
    auto got = readLookupAnswer(json::parse(c.answer), c.tpdoc);
    // An empty refusal marks a case that must succeed.
    if (*c.refusal) {
      ASSERT_FALSE(got) << c.answer;
      EXPECT_EQ(got.error(), c.refusal) << c.answer;
      continue;
    }
    // The streamed message is built only when the assertion fails, that is when got holds an
    // error, so got.error() is valid there.
    ASSERT_TRUE(got) << c.answer << " → " << got.error();
    EXPECT_EQ(got->name, c.name) << c.answer;
    EXPECT_EQ(got->address, c.address) << c.answer;
    EXPECT_EQ(got->city, c.city) << c.answer;
    EXPECT_EQ(got->region, c.region) << c.answer;
    EXPECT_EQ(got->tradeName, c.tradeName) << c.answer;
    EXPECT_EQ(got->id, c.id) << c.answer;
    // tipodoc always echoes the type that was passed in.
    EXPECT_EQ(got->tipodoc, std::string(c.tpdoc)) << c.answer;
  }
}

// The trade name goes out as "company", and loc is passed through. country and create_user are
// fixed texts, create_user being the string "false".
TEST(PosCustomerBox, ALookedUpCustomerIsRegisteredWithItsPlaces) {
  auto found = readLookupAnswer(json::parse(R"({"razonSocial":"INVERSIONES SANTA ROSA S.A.C.","ncomercial":"SANTA ROSA",
      "direccion":"AV. JAVIER PRADO ESTE NRO. 4120","departamento":"LIMA","provincia":"LIMA","distrito":"SANTIAGO DE SURCO"})"),
                                "6");
  ASSERT_TRUE(found);
  EXPECT_EQ(newCustomerFields(*found, "20999678905", "3"),
            json::parse(R"({"name":"INVERSIONES SANTA ROSA S.A.C.","company":"SANTA ROSA","numdoc":"20999678905",
                "tipodoc":"6","address":"AV. JAVIER PRADO ESTE NRO. 4120 LIMA - LIMA - SANTIAGO DE SURCO",
                "city":"SANTIAGO DE SURCO","region":"LIMA","country":"Peru","loc":"3","create_user":"false"})"));
}

// Each case uses a fresh PosState with only its customer set.
TEST(PosCustomerBox, TheBoxShowsOnlyAChosenCustomer) {
  struct Case {
    SaleCustomer customer;
    const char* value;
    const char* doc;  // "" when the box shows the walk-in line
  };
  // Both the id "1" walk-in and an empty customer show an empty value and no `doc` key.
  // value("doc", "") then yields "".
  for (const auto& c : {Case{{"1", "CLIENTES VARIOS", "", "0", ""}, "", ""}, Case{{}, "", ""},
                        Case{{"7", "DON LUCHO SAC", "20999123458", "6", "AV. X"}, "DON LUCHO SAC", "RUC 20999123458"},
                        Case{{"5", "MARIA QUISPE", "45781236", "1", "-"}, "MARIA QUISPE", "Doc. 45781236"}}) {
    PosState st;
    st.customer = c.customer;
    auto model = customerBoxModel(st);
    EXPECT_EQ(model["value"], c.value) << c.customer.name;
    // `chosen` must be true exactly when a document label is expected.
    EXPECT_EQ(model["chosen"], *c.doc != '\0') << c.customer.name;
    EXPECT_EQ(model.value("doc", ""), c.doc) << c.customer.name;
  }
}

}  // namespace
}  // namespace qm::sales
