#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace isam
