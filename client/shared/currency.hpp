#pragma once
// The three currencies the client knows, and the loose texts that name them in
// service records, spreadsheets and supplier invoices.

#include <string_view>

namespace qm {

enum class Currency { PEN, USD, EUR };

// Maps "USD", "$", "US$", "DOLAR", "DÓLAR" to USD; "PEN", "S/", "SOLES", "SOL"
// to PEN; "EUR", "€" to EUR; anything else (empty included) to fallback.
// Surrounding ASCII blanks are ignored and letters compare without case:
// ASCII letters and the UTF-8 "ó"/"Ó" pair, so "dólar" and "Us$" match too.
Currency normalizeCurrency(std::string_view text, Currency fallback = Currency::PEN);

// "S/", "$", "€".
std::string_view currencySymbol(Currency currency);
// "PEN", "USD", "EUR".
std::string_view currencyCode(Currency currency);

}  // namespace qm
