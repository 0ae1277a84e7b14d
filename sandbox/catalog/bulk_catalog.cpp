/*
 * Builds a synthetic catalogue product from an integer index by reading that index as a
 * mixed-radix number over four fixed word tables. Kind is the fastest-changing digit, then brand,
 * variant and size. Any higher part becomes a "Lote" round. Code, barcode, price, cost and the
 * service flag are computed from the same index, so a given index always yields the same product.
 */
#include "sandbox/catalog/bulk_catalog.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

#include "sandbox/catalog/catalog_text.hpp"

namespace qm::sandbox::catalog {

namespace {

// The table sizes 32, 20, 14 and 12 are the radices of the index's digits, so one full round
// covers 32 × 20 × 14 × 12 = 107520 distinct names.
constexpr std::array<std::string_view, 32> kKinds = {
    "Café",        "Leche",           "Azúcar",  "Arroz",      "Fideos",  "Aceite",    "Galleta",
    "Gaseosa",     "Pañal Niño",      "Jabón",   "Detergente", "Atún",    "Chocolate", "Yogurt",
    "Mantequilla", "Queso",           "Cerveza", "Agua",       "Té",      "Avena",     "Harina",
    "Sal",         "Papel Higiénico", "Champú",  "Mayonesa",   "Ketchup", "Mermelada", "Cereal",
    "Lejía",       "Pisco",           "Vino",    "Néctar"};
constexpr std::array<std::string_view, 20> kBrands = {
    "Gloria",  "Laive",    "Alicorp", "Costeño",  "Molitalia", "Nestlé",  "Backus",   "San Luis", "Bolívar", "Ariel",
    "Huggies", "Donofrio", "Field",   "Winter's", "Primor",    "Florida", "Altomayo", "Cielo",    "Tottus",  "Pilsen"};
constexpr std::array<std::string_view, 14> kVariants = {"Clásico", "Light",    "Premium", "Familiar", "Económico",
                                                        "Fresa",   "Vainilla", "Natural", "Integral", "Sin Azúcar",
                                                        "Extra",   "Original", "Selecto", "Andino"};
constexpr std::array<std::string_view, 12> kSizes = {"250 g", "500 g", "1 kg", "400 ml", "1 L",    "3 L",
                                                     "x6",    "x12",   "90 g", "200 g",  "750 ml", "2 kg"};

}  // namespace

BulkProduct bulkProduct(std::int64_t index) {
  // Mixed so that neighbouring indexes differ in every part.
  const auto i = static_cast<std::uint64_t>(index);
  // Index 33 gives kind 33 % 32 = 1, brand (33 / 32) % 20 = 1, variant 0 and size 0.
  const auto kind = kKinds[i % kKinds.size()];
  const auto brand = kBrands[(i / kKinds.size()) % kBrands.size()];
  const auto variant = kVariants[(i / (kKinds.size() * kBrands.size())) % kVariants.size()];
  const auto size = kSizes[(i / (kKinds.size() * kBrands.size() * kVariants.size())) % kSizes.size()];
  // The round counts completed full cycles, so index 107520 repeats index 0's words with " Lote 2"
  // appended.
  const auto round = i / (kKinds.size() * kBrands.size() * kVariants.size() * kSizes.size());

  BulkProduct p;
  p.name = fmt::format("{} {} {} {}", kind, brand, variant, size);
  if (round > 0) p.name += fmt::format(" Lote {}", round + 1);
  p.brand = std::string(brand);
  p.code = fmt::format("P{:07}", index);
  // "775" plus the index padded to nine digits gives the twelve-digit body; gtinCheckDigit appends
  // the thirteenth digit.
  auto body = fmt::format("775{:09}", index);
  p.barcode = body + gtinCheckDigit(body);
  // Multiplying by 7919 scatters prices across the range. Index 1 gives 150 + 7919 = 8069 cents,
  // so the price is "80.69".
  const auto cents = 150 + (i * 7919) % 25000;  // S/ 1.50 to S/ 251.49
  p.price = fmt::format("{}.{:02}", cents / 100, cents % 100);
  // The cost is 70% of the price, truncated: 8069 × 7 / 10 = 5648, so "56.48".
  const auto costCents = cents * 7 / 10;
  p.cost = fmt::format("{}.{:02}", costCents / 100, costCents % 100);
  // One index in fifty (49, 99, 149, …) is marked as a service.
  p.service = i % 50 == 49;
  return p;
}

}  // namespace qm::sandbox::catalog
