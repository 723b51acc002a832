#include "lists/records/record_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace {

// Views nest (a walk inside another walk's test) and their buffers are
// reused from views that ended: views alive together never share bytes,
// and a view made from a reused buffer starts empty.
TEST(RecordViewTest, ViewsAliveTogetherHoldTheirOwnBytes) {
  constexpr int kViews = 12;  // more than are kept for reuse
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "fresh buffers" : "reused buffers");
    std::vector<std::unique_ptr<RecordView>> views;
    for (int i = 0; i < kViews; ++i) {
      views.push_back(std::make_unique<RecordView>());
      EXPECT_FALSE(views.back()->IsValid());
      EXPECT_EQ(views.back()->GetSize(), 0);
      EXPECT_EQ(views.back()->GetStamp(), 0u);
      std::vector<std::uint8_t> const bytes(RecordView::kCapacity, static_cast<std::uint8_t>(round * kViews + i + 1));
      views.back()->Assign(7, bytes.data(), RecordView::kCapacity);
    }
    std::set<std::uint8_t const*> buffers;
    for (int i = 0; i < kViews; ++i) {
      RecordView const& view = *views[static_cast<std::size_t>(i)];
      buffers.insert(view.GetBytes());
      ASSERT_EQ(view.GetSize(), RecordView::kCapacity);
      auto const expected = static_cast<std::uint8_t>(round * kViews + i + 1);
      EXPECT_TRUE(std::all_of(view.GetBytes(), view.GetBytes() + view.GetSize(),
                              [&](std::uint8_t b) { return b == expected; }))
          << "view " << i;
    }
    EXPECT_EQ(buffers.size(), static_cast<std::size_t>(kViews));
  }
}

// A key set after another, longer or written in place, leaves zeros past
// its own bytes: the view's key is always the stored key and zeros.
TEST(RecordViewTest, AKeySetShorterThanTheLastLeavesZerosPastIt) {
  RecordView view;
  std::vector<std::uint8_t> const ones(kFAKeyMatchLength, 0x11);
  std::vector<std::uint8_t> const twos(kFAKeyMatchLength, 0x22);
  // Read through the const view: the key is only looked at.
  RecordView const& seen = view;
  auto expect = [&seen](std::size_t length, std::uint8_t byte, const char* what) {
    SCOPED_TRACE(what);
    for (std::size_t i = 0; i < static_cast<std::size_t>(kFAKeyMatchLength); ++i) {
      ASSERT_EQ(seen.Key()[i], i < length ? byte : 0) << i;
    }
  };
  view.SetKey(ones.data(), 40);
  expect(40, 0x11, "first key");
  view.SetKey(twos.data(), 12);
  expect(12, 0x22, "a shorter key");
  view.SetKey(ones.data(), 12);
  expect(12, 0x11, "as long");
  std::fill(view.Key(), view.Key() + kFAKeyMatchLength, 0x33);  // a read writing the key in place
  view.SetKey(twos.data(), 4);
  expect(4, 0x22, "after a key written in place");
  view.SetKey(ones.data(), kFAKeyMatchLength + 10);
  expect(kFAKeyMatchLength, 0x11, "no more than the key holds");
}

}  // namespace
