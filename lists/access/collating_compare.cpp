#include "lists/access/collating_compare.h"

#include <algorithm>
#include <array>

#include "foundation/text_utilities.h"

namespace {

// One pass over places 0 to n, each character first upper-cased `folds`
// times: upper-casing is a map of its own, applied as often as the texts
// were upper-cased before they met.
int Pass(std::int16_t const* weights, std::string_view a, std::string_view b, std::size_t n, int folds) {
  std::array<unsigned char, 256> const& upper = UppercaseMap();
  auto weight = [&](std::string_view s, std::size_t i) -> int {
    auto c = static_cast<unsigned char>(i < s.size() ? s[i] : '\0');
    for (int f = 0; f < folds; ++f) c = upper[c];
    return weights[c];
  };
  for (std::size_t i = 0; i <= n; ++i) {
    int const wa = weight(a, i);
    int const wb = weight(b, i);
    if (wa != wb) return wa < wb ? -1 : 1;
  }
  return 0;
}

}  // namespace

int CompareCollating(std::int16_t const* weights, std::string_view a, std::string_view b, bool fold_case) {
  if (weights != nullptr) {
    std::size_t const n = std::min(a.size(), b.size());
    int const folds = fold_case ? 1 : 0;
    if (int const upper = Pass(weights, a, b, n, folds + 1); upper != 0) return upper;
    if (int const exact = Pass(weights, a, b, n, folds); exact != 0) return exact;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}
