#include "lists/sort/packed_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// The order a stable sort on the first `bytes` bytes of the keys gives.
std::vector<PackedPair> StableOrder(std::vector<PackedPair> pairs, int bytes) {
  std::uint64_t const mask = bytes >= 8 ? ~std::uint64_t{0} : ~(~std::uint64_t{0} >> (8 * bytes));
  std::stable_sort(pairs.begin(), pairs.end(),
                   [mask](PackedPair const& a, PackedPair const& b) { return (a.key & mask) < (b.key & mask); });
  return pairs;
}

struct Case {
  std::string what;
  std::vector<std::uint64_t> keys;
};

std::vector<Case> Cases() {
  std::mt19937_64 random(20261217);
  std::vector<std::uint64_t> shuffled(1000);
  for (auto& k : shuffled) k = random();
  std::vector<std::uint64_t> ascending = shuffled;
  std::sort(ascending.begin(), ascending.end());
  std::vector<std::uint64_t> descending(ascending.rbegin(), ascending.rend());
  // In order on the top bytes only: the low bytes fall within each top value.
  std::vector<std::uint64_t> topOnly;
  for (std::uint64_t top = 0; top < 40; ++top) {
    for (std::uint64_t low = 25; low > 0; --low) topOnly.push_back(top << 56 | low);
  }
  // Few distinct keys: elements of one key keep their order.
  std::vector<std::uint64_t> ties;
  for (int i = 0; i < 600; ++i) ties.push_back((random() % 3) << 62 | (random() % 2));
  return {{"shuffled", shuffled},
          {"ascending", ascending},
          {"descending", descending},
          {"in order on the first byte only", topOnly},
          {"many ties", ties},
          {"two", {7, 3}},
          {"one out of place at the end", [&] {
             auto keys = ascending;
             keys.back() = 0;
             return keys;
           }()}};
}

}  // namespace

// Whatever order the pairs come in, and however many key bytes the sort
// takes, the result is the stable sort's: input in order already is left
// as it is, and pairs equal in the bytes sorted on keep their order.
TEST(RadixSortPairs, GivesTheStableSortsOrderOnTheBytesSortedOn) {
  for (Case const& c : Cases()) {
    for (int bytes : {1, 2, 4, 8}) {
      std::vector<PackedPair> pairs;
      for (std::size_t i = 0; i < c.keys.size(); ++i) pairs.push_back({c.keys[i], static_cast<std::uint32_t>(i)});
      std::vector<PackedPair> const expected = StableOrder(pairs, bytes);
      std::vector<PackedPair> scratch(pairs.size());
      RadixSortPairs(pairs.data(), scratch.data(), pairs.size(), bytes);
      std::vector<std::uint32_t> got, want;
      for (PackedPair const& p : pairs) got.push_back(p.element);
      for (PackedPair const& p : expected) want.push_back(p.element);
      EXPECT_EQ(got, want) << c.what << ", " << bytes << " bytes";
    }
  }
}
