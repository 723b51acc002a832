#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "isam/tests/support/node_fixture.h"
#include "isam/tree/node_entry.h"
#include "isam/tree/node_search.h"

namespace isam {
namespace {

using testing::Bytes;
using testing::hex;
using testing::text;

// An early "move right" leaves the element and comparison as they were.
constexpr int kUnset = -1;

struct SearchCase {
  const char* target;
  char mode;
  int result;
  int element;
  int comparison;
  int prev_comparison;
  int prev_pad;
};

void run_cases(node_image& b, const SearchCase* begin, const SearchCase* end, const char* node_name) {
  for (const SearchCase* c = begin; c != end; ++c) {
    node_search st{99, 99, 99, 99};
    int result = 0;
    const Bytes target = text(c->target);
    ASSERT_EQ(nodser(b, target.data(), c->mode, st, result), 0);
    const std::string what = std::string(node_name) + " '" + c->target + "' " + c->mode;
    EXPECT_EQ(result, c->result) << what;
    if (c->element != kUnset) {
      EXPECT_EQ(st.element, c->element) << what;
      EXPECT_EQ(st.comparison, c->comparison) << what;
    }
    EXPECT_EQ(st.prev_comparison, c->prev_comparison) << what;
    EXPECT_EQ(st.prev_pad, c->prev_pad) << what;
  }
}

// Uncompressed leaf "BB" "DD" "FF" with high key "HH".
void fixed_leaf(node_image& b, std::uint32_t successor) {
  testing::load(b, testing::small_index(2, 0, false), true, 3,
                hex("01000000 4242 | 02000000 4444 | 03000000 4646"));
  b.hdr.successor = successor;
  hghpnt(b)[0] = 'H';
  hghpnt(b)[1] = 'H';
}

TEST(NodeSearch, LeafResultsInEachMode) {
  // result, element, comparison, previous comparison, previous pad
  const SearchCase cases[] = {
      {"DD", 'E', 2, 2, 0, 1, 0},
      {"DD", 'S', 2, 2, 0, 1, 0},
      {"CC", 'E', kSearchNotHere, 2, -1, 1, 0},
      {"CC", 'S', 2, 2, -1, 1, 0},
      {"CC", 'L', 2, 2, -1, 1, 0},
      {"DE", 'L', 3, 3, -1, 2, 0},
      {"AA", 'S', 1, 1, -1, 0, 0},
      {"FG", 'E', kSearchNotHere, 4, 2, 2, 0},
      {"GG", 'S', kSearchNotHere, 4, 1, 1, 0},
      {"HH", 'L', kSearchNotHere, 4, 1, 1, 0},
      {"HI", 'S', kSearchMoveRight, kUnset, 0, 0, 0},
  };
  node_image b;
  fixed_leaf(b, 0);
  run_cases(b, std::begin(cases), std::end(cases), "last leaf");

  const SearchCase with_successor[] = {
      {"GG", 'S', kSearchMoveRight, 0, 1, 1, 0},
      {"GG", 'E', kSearchNotHere, 4, 1, 1, 0},
      {"GG", 'L', kSearchNotHere, 4, 1, 1, 0},
  };
  fixed_leaf(b, 0x800);
  run_cases(b, std::begin(with_successor), std::end(with_successor), "leaf with successor");
}

TEST(NodeSearch, EmptyAndReleasedNodes) {
  node_image b;
  testing::load(b, testing::small_index(2, 0, false), true, 0, {});
  const SearchCase empty_last[] = {{"AA", 'S', kSearchNotHere, 0, -1, 0, 0}};
  run_cases(b, std::begin(empty_last), std::end(empty_last), "empty last leaf");
  b.hdr.successor = 0x800;
  const SearchCase empty_inner[] = {{"AA", 'S', kSearchMoveRight, kUnset, 0, 0, 0},
                                    {"AA", 'E', kSearchNotHere, 0, -1, 0, 0}};
  run_cases(b, std::begin(empty_inner), std::end(empty_inner), "empty leaf with successor");

  b.hdr.predecessor = kReleasedNode;
  node_search st;
  int result = 0;
  ASSERT_EQ(nodser(b, text("AA").data(), 'S', st, result), 0);
  EXPECT_EQ(result, kSearchReleased);
}

TEST(NodeSearch, NonLeafNodesSendTargetsAboveTheLastKeyRight) {
  const Bytes entries = hex("01000000 4242 | 02000000 4444");
  const SearchCase cases[] = {
      {"DD", 'L', 2, 2, 0, 1, 0},
      {"CC", 'L', 2, 2, -1, 1, 0},
      {"EE", 'L', kSearchMoveRight, 0, 1, 1, 0},
  };
  for (std::uint8_t key_type : {std::uint8_t{0}, std::uint8_t{0x04}}) {
    node_image b;
    const Bytes stored = key_type ? hex("01000000 00 4242 | 02000000 00 4444") : entries;
    testing::load(b, testing::small_index(2, key_type, false), false, 2, stored);
    // The uncompressed node answers from its last key before any scan.
    SearchCase c[3] = {cases[0], cases[1], cases[2]};
    if (key_type == 0) c[2] = {"EE", 'L', kSearchMoveRight, kUnset, 0, 0, 0};
    run_cases(b, std::begin(c), std::end(c), key_type ? "compressed non-leaf" : "non-leaf");
  }
}

TEST(NodeSearch, BinaryProbingFindsEveryEntryOfALargerNode) {
  node_image b;
  testing::load(b, testing::small_index(2, 0, false), true, 0, {});
  const std::string keys = "BDFHJLNP";  // 8 entries: probing runs before the scan
  for (char k : keys) {
    ASSERT_EQ(testing::insert_key(b, Bytes{std::uint8_t(k), std::uint8_t(k)}, std::uint32_t(k)), 0);
  }
  for (int i = 0; i < 8; ++i) {
    for (int delta : {0, -1}) {
      const std::uint8_t k = std::uint8_t(keys[i] + delta);
      const Bytes target{k, k};
      node_search st;
      int result = 0;
      ASSERT_EQ(nodser(b, target.data(), 'E', st, result), 0);
      EXPECT_EQ(result, delta == 0 ? i + 1 : kSearchNotHere) << k;
      EXPECT_EQ(st.element, i + 1) << k;
      EXPECT_EQ(st.comparison, delta == 0 ? 0 : -1) << k;
    }
  }
}

TEST(NodeSearch, CompressedScanReportsThePreviousPadAndResumesFromTheExpandedEntry) {
  // "AB    " "ABC   " "ABCD  " with both compressions.
  node_image b;
  testing::load(b, testing::small_index(6, 0x0C, false), true, 0, {});
  for (const char* k : {"AB    ", "ABC   ", "ABCD  "}) ASSERT_EQ(testing::insert_key(b, text(k), 1), 0);
  const SearchCase cases[] = {
      {"ABC   ", 'E', 2, 2, 0, 0, 0},     // equal to the entry expanded last: answered at once
      {"AA    ", 'S', 1, 1, -2, 0, 0},     // below it: the scan restarts at entry 1
      {"ABCC  ", 'S', 3, 3, -4, 4, 3},     // above it: the scan goes on after it
      {"ABCD  ", 'E', 3, 3, 0, 0, 0},
      {"ABD   ", 'L', kSearchNotHere, 4, 3, 3, 2},
  };
  run_cases(b, std::begin(cases), std::end(cases), "compressed leaf");
}


// The keys of a reference node: sorted, unique, many of them sharing long
// prefixes and differing at every byte position (across the 4- and 8-byte
// words the comparison reads), in bytes that are small, large, the pad and
// either side of 0x80. With duplicates they are user keys that repeat,
// followed by ascending record positions.
std::vector<Bytes> reference_keys(int key_length, bool duplicates, std::size_t count) {
  static constexpr std::uint8_t kAlphabet[] = {0x00, 0x20, 0x41, 0x7F, 0x80, 0xFF};
  const int user = duplicates ? key_length - kRecordPositionSize : key_length;
  std::set<Bytes> keys;
  std::uint32_t seed = 12345;
  const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  Bytes base(static_cast<std::size_t>(key_length), 0x41);
  for (std::uint32_t position = 1; keys.size() < count * 3; ++position) {
    Bytes k = base;
    // A copy of the previous key with its tail changed from a random byte on;
    // with duplicates, now and then the same user key at a later position.
    if (!duplicates || next() % 3 != 0) {
      for (int i = user > 0 ? static_cast<int>(next() % static_cast<std::uint32_t>(user)) : 0; i < user; ++i)
        k[static_cast<std::size_t>(i)] = kAlphabet[next() % std::size(kAlphabet)];
    }
    for (int i = 0; duplicates && i < kRecordPositionSize; ++i)
      k[static_cast<std::size_t>(user + i)] = static_cast<std::uint8_t>(position >> (24 - 8 * i));
    keys.insert(k);
    base = k;
  }
  // An evenly spread selection keeps neighbours with shared prefixes.
  std::vector<Bytes> chosen;
  std::size_t i = 0;
  for (auto it = keys.begin(); it != keys.end() && chosen.size() < count; ++it, ++i)
    if (i % 3 == 0) chosen.push_back(*it);
  return chosen;
}

// The plain byte loop the node search must agree with.
int reference_compare(const Bytes& a, const Bytes& b) {
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return a[i] > b[i] ? static_cast<int>(i) + 1 : -static_cast<int>(i) - 1;
  return 0;
}

struct Expected {
  int result;
  int element;
  int comparison;
};

// What a node holding `keys` answers for target, by a scan from the first
// entry. A leaf's high key is all 0xFF.
Expected reference_search(const std::vector<Bytes>& keys, const Bytes& target, char mode, bool leaf,
                          bool successor) {
  const int n = static_cast<int>(keys.size());
  const Bytes high(target.size(), 0xFF);
  if (leaf && (reference_compare(target, high) > 0 || (mode == kSearchAtLeast && n == 0 && successor)))
    return {kSearchMoveRight, kUnset, 0};
  if (!leaf && n > 0 && reference_compare(target, keys.back()) > 0) return {kSearchMoveRight, kUnset, 0};
  if (n == 0) return {kSearchNotHere, 0, -1};
  for (int i = 0; i < n; ++i) {
    const int c = reference_compare(target, keys[static_cast<std::size_t>(i)]);
    if (c <= 0) return {(mode == kSearchEqual && c < 0) ? kSearchNotHere : i + 1, i + 1, c};
  }
  if (mode == kSearchAtLeast && successor) return {kSearchMoveRight, kUnset, 0};
  return {kSearchNotHere, n + 1, reference_compare(target, keys.back())};
}

// Targets around every key: itself, and the key with one byte moved up or
// down at each position; the lowest and highest values besides.
std::vector<Bytes> reference_targets(const std::vector<Bytes>& keys, int key_length) {
  std::vector<Bytes> targets{Bytes(static_cast<std::size_t>(key_length), 0x00),
                             Bytes(static_cast<std::size_t>(key_length), 0xFF)};
  for (const Bytes& k : keys) {
    targets.push_back(k);
    for (std::size_t i = 0; i < k.size(); ++i) {
      for (int delta : {-1, 1}) {
        Bytes t = k;
        t[i] = static_cast<std::uint8_t>(t[i] + delta);
        targets.push_back(t);
      }
    }
  }
  return targets;
}

// A 2048-byte node of an index with that key, room for 80 entries a level.
node_params reference_index(int key_length, std::uint8_t key_type, bool duplicates) {
  node_params p = testing::small_index(key_length, key_type, duplicates);
  p.node_size = 2048;
  p.leaf_key_space = static_cast<std::uint16_t>(2048 - kNodeHeaderSize - key_length);
  p.nonleaf_key_space = 2048 - kNodeHeaderSize;
  p.leaf_entry_limit = 2048;
  return p;
}

TEST(NodeSearch, AgreesWithAScanFromTheFirstEntryForEveryKeyLengthAndLayout) {
  const struct {
    int key_length;
    bool duplicates;
  } shapes[] = {{3, false}, {4, false}, {4, true}, {5, false}, {8, false}, {8, true}, {12, false}, {12, true},
                {32, false}, {32, true}, {36, false}, {36, true}, {40, false}};
  for (const auto& shape : shapes) {
    for (const std::uint8_t key_type : {std::uint8_t{0}, std::uint8_t{0x0C}}) {
      for (const bool leaf : {true, false}) {
        for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3},
                                        std::size_t{4}, std::size_t{7}, std::size_t{40}}) {
          const std::vector<Bytes> keys = reference_keys(shape.key_length, shape.duplicates, count);
          ASSERT_EQ(keys.size(), count);
          node_image b;
          testing::load(b, reference_index(shape.key_length, key_type, shape.duplicates), leaf, 0, {});
          // Highest first: a non-leaf node takes no key beyond its last.
          for (std::size_t i = keys.size(); i-- > 0;)
            ASSERT_EQ(testing::insert_key(b, keys[i], static_cast<std::uint32_t>(i + 1)), 0);
          for (const bool successor : {false, true}) {
            b.hdr.successor = successor ? 0x800 : 0;
            for (const Bytes& target : reference_targets(keys, shape.key_length)) {
              for (const char mode : {kSearchDescend, kSearchAtLeast, kSearchEqual}) {
                const std::string what = "key length " + std::to_string(shape.key_length) +
                                         (shape.duplicates ? " dup" : "") + " type " + std::to_string(key_type) +
                                         (leaf ? " leaf" : " non-leaf") + " count " + std::to_string(count) +
                                         (successor ? " succ" : "") + " mode " + mode;
                const Expected want = reference_search(keys, target, mode, leaf, successor);
                node_search st;
                int result = 0;
                ASSERT_EQ(nodser(b, target.data(), mode, st, result), 0) << what;
                // A compressed non-leaf node learns at the end of its scan that
                // the target lies beyond it, and then reports element 0.
                ASSERT_EQ(result, want.result) << what;
                if (want.result == kSearchMoveRight) continue;
                ASSERT_EQ(st.element, want.element) << what;
                ASSERT_EQ(st.comparison, want.comparison) << what;
                // The insertion code works on the entry the search ended on.
                if (st.element >= 1 && st.element <= static_cast<int>(count)) {
                  ASSERT_EQ(b.exp.number, st.element) << what;
                  std::uint32_t pointer = 0;
                  if (b.layout() != kLayoutDupLeaf) {
                    ASSERT_EQ(nodpnt(b, st.element, pointer), 0) << what;
                    EXPECT_EQ(pointer, static_cast<std::uint32_t>(st.element)) << what;
                  }
                }
              }
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace isam
