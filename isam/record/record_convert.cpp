/*
 * Keeps a file's decoded record layout in its control block and converts records by it in place,
 * while one counter shared by all files exposes stale results derived from layouts.
 */
#include "isam/record/record_convert.h"

#include <atomic>
#include <cstring>
#include <new>

#include "isam/core/instance.h"
#include "isam/format/convert_errors.h"

namespace {
// Atomic: instances on other threads set their files' layouts too.
std::atomic<uint64_t> layout_epoch{0};
}  // namespace

uint64_t ixlayoutepoch() { return layout_epoch.load(std::memory_order_relaxed); }

int ixsetlayout(wfils& file, std::span<const uint8_t> image) {
  // Counted even if decoding then fails; that merely makes range_reads work its plan out again.
  layout_epoch.fetch_add(1, std::memory_order_relaxed);
  if (image.empty()) {
    file.record_layout.reset();
    file.record_layout_len = 0;
    file.record_map = {};
    return 0;
  }
  isam::RecordLayout decoded;
  // Decoding and allocation both finish before the block is touched, so either failure leaves the
  // old layout usable.
  if (std::int16_t rc = isam::decode_layout(image, isam::kStructureOrder, decoded); rc != 0) return rc;
  std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[image.size()]);
  if (!copy) return isam::convert_errors::kNoMemoryForDefinition;
  std::memcpy(copy.get(), image.data(), image.size());
  file.record_layout = std::move(copy);
  file.record_layout_len = static_cast<uint32_t>(image.size());
  file.record_map = std::move(decoded);
  return 0;
}

int ixrecconv(const wfils& file, uint8_t* record, uint32_t length, int direction, bool* reversed) {
  // Set before the early returns, because WRTREC converts its buffer back only when this is true.
  if (reversed != nullptr) *reversed = false;
  if (file.record_map.map.fields == 0) return 0;
  if (ixWNGV != nullptr && (ixWNGV->user_profile & IX_PROFILE_NO_CONVERSION)) return 0;
  return isam::convert_record(std::span<uint8_t>(record, length), length, file.record_map, direction, reversed);
}
