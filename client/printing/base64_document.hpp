#pragma once
// Documents the service renders (tickets, PDFs, XML, CDR zips) arrive as base64 text inside
// JSON answers; this turns that text back into the file's bytes.
#include <expected>
#include <string>
#include <string_view>

namespace qm::printing {

// Accepts bare base64 or a data URL ("data:application/pdf;base64,..."), with line breaks
// or blanks anywhere. Errors, in Spanish, for the user:
//   empty text                      -> "Contenido base64 no proporcionado"
//   only a header and/or blanks     -> "Contenido base64 vacío después de limpieza"
//   malformed base64                -> "Error en formato de archivo: " + reason
std::expected<std::string, std::string> decodeDocument(std::string_view text);

}  // namespace qm::printing
