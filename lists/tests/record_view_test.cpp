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

}  // namespace
