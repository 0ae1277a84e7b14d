#pragma once
// RUC and DNI lookup ("/buscarsunat"). A sandbox reaches neither SUNAT nor RENIEC, so it answers
// from a small built-in directory of invented taxpayers and people, the demo company and its
// customers among them. Open to any client with the API key: registration looks a RUC up before
// there is a session.
#include <span>
#include <string_view>

#include "sandbox/core/registry.hpp"

namespace qm::sandbox {

namespace lookup {

struct Taxpayer {
  std::string_view ruc;
  std::string_view razonSocial;
  std::string_view ncomercial;  // "" when the taxpayer declared none
  std::string_view direccion;   // street part only; the client appends the places
  std::string_view departamento;
  std::string_view provincia;
  std::string_view distrito;
  std::string_view ubigeo;
  std::string_view estado;     // "ACTIVO", "BAJA DE OFICIO", "SUSPENSION TEMPORAL", ...
  std::string_view condicion;  // "HABIDO", "NO HABIDO", ...
  bool retentionAgent = false;
};

struct Person {
  std::string_view dni;
  std::string_view nombres;
  std::string_view apellidoPaterno;
  std::string_view apellidoMaterno;
  std::string_view direccion;
  std::string_view departamento;
  std::string_view provincia;
  std::string_view distrito;
  std::string_view ubigeo;
};

std::span<const Taxpayer> taxpayers();
std::span<const Person> people();
const Taxpayer* findTaxpayer(std::string_view ruc);
const Person* findPerson(std::string_view dni);

}  // namespace lookup

// GET "/buscarsunat": query numdoc, tpdoc ("6" RUC, "1" DNI; else told by the length), bypass_local.
void registerLookupOperations(Registry& registry);

}  // namespace qm::sandbox
