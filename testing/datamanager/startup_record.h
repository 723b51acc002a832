// The Data Manager start-up record as the application shell fills it, for
// the data manager's tests and for programs that start a Data Manager of
// their own (the creation benchmark).
#pragma once

#include <cstdint>

#include "codec/byte_order.h"
#include "message/fixed_records.h"

// Codes as the shell writes them: types 'DATA', 'LkFl', 'LkFl', creators 'RARE' x 3.
inline constexpr std::uint32_t kTypeDATA = 0x44415441;
inline constexpr std::uint32_t kTypeLkFl = 0x4C6B466C;
inline constexpr std::uint32_t kCreatorRARE = 0x52415245;

inline void storeCode(DMINIT_STRUCT& init, std::size_t offset, std::uint32_t code) {
  codec::store_be32(init.bytes + offset, code);
}

// A zeroed record with the bundle path, the six codes and the notification
// handle; path style 0 and empty engine names, unless a test sets them.
inline DMINIT_STRUCT startupRecord(std::uint32_t lockType = kTypeLkFl, std::uint32_t lockCreator = kCreatorRARE) {
  DMINIT_STRUCT init;
  init.SetText(DMINIT_STRUCT::kBundlePath, DMINIT_STRUCT::kBundlePathWidth, "Data:Apps:Server.app");
  const std::uint32_t types[3] = {kTypeDATA, lockType, kTypeLkFl};
  const std::uint32_t creators[3] = {kCreatorRARE, lockCreator, kCreatorRARE};
  for (int i = 0; i < 3; ++i) {
    storeCode(init, DMINIT_STRUCT::kFileTypes + 4 * i, types[i]);
    storeCode(init, DMINIT_STRUCT::kFileCreators + 4 * i, creators[i]);
  }
  init.Set32(DMINIT_STRUCT::kNotifyHandle, 0x00C0FFEE);
  return init;
}
