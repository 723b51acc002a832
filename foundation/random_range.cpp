#include "foundation/random_range.h"

#include <cstdint>
#include <cstdlib>

#include "foundation/ticks.h"

int muGetRandomFromRange(int low, int high) {
  static bool sFirstCall = true;
  if (sFirstCall) {
    std::srand(muGetTickCount());
    sFirstCall = false;
  }
  // rand() lies in [0, 2^31 - 1] here, so the scaled value stays below the
  // width of the range; doubles keep high - low + 1 from overflowing.
  double width = static_cast<double>(high) - static_cast<double>(low) + 1.0;
  double offset = width * static_cast<double>(std::rand()) / 2147483648.0;
  return static_cast<int>(static_cast<std::int64_t>(low) + static_cast<std::int64_t>(offset));
}
