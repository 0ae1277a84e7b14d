/*
 * Checks `paymentFormOf` on method labels written the way users see them, with mixed case and
 * accents. Gift cards, credit and empty text must give no form.
 */
#include "client/shared/payment_form.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace qm {

TEST(PaymentForm, MethodsMapToTheFormTheyAreCountedIn) {
  // "Tarjeta de Regalo" contains "tarjeta" yet must give nothing, which holds only because the
  // gift test runs before the card test.
  const std::vector<std::pair<const char*, std::optional<PaymentForm>>> cases{
      {"Efectivo", PaymentForm::Cash},
      {"Pase de Tarjeta (POS)", PaymentForm::Card},
      {"Tarjeta de Débito", PaymentForm::Card},
      {"TARJETA DE CRÉDITO", PaymentForm::Card},
      {"yape", PaymentForm::Yape},
      {"Plin", PaymentForm::Plin},
      {"Transferencia Bancaria", PaymentForm::Bank},
      {"Deposito en cuenta", PaymentForm::Bank},
      {"Cheque", PaymentForm::Cheque},
      {"Tarjeta de Regalo (GiftCard)", std::nullopt},
      {"Crédito", std::nullopt},
      {"", std::nullopt},
      // The cash history's filter labels.
      {"Tarjeta", PaymentForm::Card},
      {"Banco", PaymentForm::Bank},
  };
  for (const auto& [method, form] : cases) EXPECT_EQ(paymentFormOf(method), form) << method;
}

}  // namespace qm
