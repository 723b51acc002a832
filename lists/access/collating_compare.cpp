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

namespace {

// The weight of c upper-cased `folds` times, as a pass reads it.
int FoldedWeight(std::int16_t const* weights, unsigned char c, int folds) {
  std::array<unsigned char, 256> const& upper = UppercaseMap();
  for (int f = 0; f < folds; ++f) c = upper[c];
  return weights[c];
}

// Each character's rank among the distinct weights of the pass: at most
// 256 of them, so a rank fits a byte and keeps the weights' order.
void RankPass(std::int16_t const* weights, int folds, unsigned char* ranks) {
  std::array<int, 256> weight{};
  for (int c = 0; c < 256; ++c) {
    weight[static_cast<std::size_t>(c)] = FoldedWeight(weights, static_cast<unsigned char>(c), folds);
  }
  std::array<int, 256> distinct = weight;
  std::sort(distinct.begin(), distinct.end());
  auto const end = std::unique(distinct.begin(), distinct.end());
  for (int c = 0; c < 256; ++c) {
    ranks[c] = static_cast<unsigned char>(std::lower_bound(distinct.begin(), end, weight[static_cast<std::size_t>(c)]) -
                                          distinct.begin());
  }
}

}  // namespace

bool MakeCollatingRanks(std::int16_t const* weights, bool fold_case, CollatingRanks& ranks) {
  if (weights == nullptr) return false;
  int const folds = fold_case ? 1 : 0;
  int const end = FoldedWeight(weights, 0, folds + 1);
  for (int c = 1; c < 256; ++c) {
    if (FoldedWeight(weights, static_cast<unsigned char>(c), folds + 1) == end) return false;
  }
  RankPass(weights, folds + 1, ranks.first);
  RankPass(weights, folds, ranks.second);
  return true;
}
