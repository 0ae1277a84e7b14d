#pragma once
// The sale screen's series and numbering in the desktop without network: the series the
// last synchronisation left in the local store, and the next number of one from everything
// this device knows was already issued in it.
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "client/core/store/local_store.hpp"

namespace qm::sales {

// "B", "F" or "N" for a sale type stored as its letter or its SUNAT code ("03", "01", "00");
// "" for anything else.
std::string saleTypeLetter(std::string_view stored);

// The sale series of the store as {"id", "serie", "type"}: the id as text, the type as its
// letter. In id order, except that the series this device was told to use offline for a
// type ("offline_serie_" + letter) comes first among that type's. Series of other document
// types and series without a code are left out.
std::expected<nlohmann::json, std::string> offlineSeries(store::LocalStore& store);

struct OfflineNumber {
  std::string correlativo;  // the next number, zero-padded to 8 digits
  std::string lastDate;     // "YYYY-MM-DD" (local calendar) of the highest-numbered document; "" when none
  std::string lastNumber;   // the highest number already used, 8 digits; "" when none
};

// The next number of the series `serieCode` of `type` (letter or code): one past the highest
// of the stored "last_corr_" value and the numbers of the cached and queued documents of
// that series. Documents whose type is missing count as the series'; ones of another type
// do not.
std::expected<OfflineNumber, std::string> offlineCorrelativo(store::LocalStore& store, std::string_view type,
                                                             std::string_view serieCode);

// Whether the company's data (and with it its certificate) reached this device: a
// company_info row. An unreadable store answers false.
bool offlineHasCertificate(store::LocalStore& store);

}  // namespace qm::sales
