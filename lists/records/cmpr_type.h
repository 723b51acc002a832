#pragma once

#include <cstdint>

// The relation of a matcher or a selection criterion. The values are also
// the answers of CompareData: 0 less, 2 equal, 4 greater. Matchers over
// indexes treat kCmprNE and any other value as unhandled.
enum CmprType : std::int32_t {
  kCmprLT = 0,
  kCmprLE = 1,
  kCmprEQ = 2,
  kCmprGE = 3,
  kCmprGT = 4,
  kCmprNE = 5,
};
