// IMConfig: what IMInitialize is given. The server zeroes the whole block
// and writes only the network type ("TAVOP").
#pragma once

#include <cstdint>

#include "server/notify/im_error.h"

struct IMConfig {
  static constexpr int kNetworkTypeSize = 8;

  char fNetworkType[kNetworkTypeSize] = {};  // zero-terminated; must not be empty
  std::int32_t fLongs1[2] = {};              // kept in the handle, not used
  IMError fError;                            // the failure of IMInitialize
  std::int32_t fLongs2[3] = {};              // kept in the handle, not used
};
