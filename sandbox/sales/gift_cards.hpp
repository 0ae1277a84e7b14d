#pragma once
// Gift cards as the sale screen uses them: checking a card's balance, and charging it for a
// document (the issue itself charges the cards a sale is paid with, issue_effects.hpp).
//
//   GET  /giftcards_check  ?code=
//   POST /giftcards_use    code, amount, tid
#include "sandbox/core/call.hpp"
#include "sandbox/core/reply.hpp"

namespace qm::sandbox::sales {

inline constexpr const char* kCardInvalid = "La tarjeta no es válida, no existe o ya venció";

Reply checkGiftCard(Call& call);
Reply useGiftCard(Call& call);

}  // namespace qm::sandbox::sales
