#include "isam/record/record_io.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "isam/control/fcb_io.h"
#include "isam/control/file_control.h"
#include "isam/control/header_io.h"
#include "isam/control/page_cache.h"
#include "isam/control/var_header.h"
#include "isam/core/errors.h"
#include "isam/core/instance.h"
#include "isam/core/operations.h"
#include "isam/core/registry.h"
#include "isam/format/convert.h"
#include "isam/record/locked_read.h"
#include "isam/record/record_convert.h"
#include "isam/record/record_lock.h"
#include "isam/record/record_position.h"
#include "isam/record/var_record.h"

namespace {

// Member records up to this length are read with their header in one transfer.
constexpr uint32_t kMemberReadRoom = 4096;

int to_host(wfils& file, void* buffer) {
  return uerr(ixrecconv(file, static_cast<uint8_t*>(buffer), file.hdr.record_length, isam::kToHost, nullptr));
}

// A superfile member's record follows its header, which says whether the
// space is the member's: one transfer reads both, from the cached page
// itself when it holds both. Whatever fails goes the way of two reads,
// which tells each failure apart as before.
int read_member_record(wfils& file, uint32_t position, void* buffer) {
  if (int rc = tstrecpos(file, position); rc != 0) return rc;
  const uint32_t length = file.hdr.record_length;
  uint8_t scratch[IX_VHDR_SUPER + kMemberReadRoom];
  const uint8_t* bytes = nullptr;
  if (ictioview(file, position, scratch, IX_VHDR_SUPER + length, &bytes) != 0) {
    if (int rc = tstmemrec(file, position); rc != 0) return uerr(rc);
    if (int rc = ixio(IX_IOM_READ_RECORD, file, position + IX_VHDR_SUPER, buffer, 0); rc != 0) return rc;
    return to_host(file, buffer);
  }
  if (int rc = ixmemhdr(file, bytes); rc != 0) return uerr(rc);
  std::memcpy(buffer, bytes + IX_VHDR_SUPER, length);
  return to_host(file, buffer);
}

int read_record(wfils& file, uint32_t position, void* buffer) {
  if (ixsupmember(file) && buffer != nullptr && file.hdr.record_length <= kMemberReadRoom &&
      ixrecoff(file) == IX_VHDR_SUPER)
    return read_member_record(file, position, buffer);
  if (int rc = tstrec(file, position); rc != 0) return rc;
  if (buffer == nullptr) return uerr(IX_NO_REC_BUFFER);
  if (int rc = ixio(IX_IOM_READ_RECORD, file, position + ixrecoff(file), buffer, 0); rc != 0) return rc;
  return to_host(file, buffer);
}

// Most ranges REDRECRANGES takes; more go the whole read's way.
constexpr size_t kMostRanges = 16;

// The ranges as ascending [from, to) pairs, those that overlap or touch
// made one, so that no byte is reversed twice; 0 for a range past
// `length`, an empty one, or more than kMostRanges.
size_t merge_ranges(const uint32_t* ranges, size_t count, uint32_t length, uint32_t (*merged)[2]) {
  if (count > kMostRanges) return 0;
  size_t n = 0;
  for (size_t k = 0; k < count; ++k) {
    const uint32_t at = ranges[2 * k];
    const uint32_t size = ranges[2 * k + 1];
    if (size == 0 || at > length || size > length - at) return 0;
    size_t i = n++;
    for (; i > 0 && merged[i - 1][0] > at; --i) {
      merged[i][0] = merged[i - 1][0];
      merged[i][1] = merged[i - 1][1];
    }
    merged[i][0] = at;
    merged[i][1] = at + size;
  }
  size_t out = 0;
  for (size_t k = 1; k < n; ++k) {
    if (merged[k][0] <= merged[out][1]) {
      merged[out][1] = std::max(merged[out][1], merged[k][1]);
    } else {
      ++out;
      merged[out][0] = merged[k][0];
      merged[out][1] = merged[k][1];
    }
  }
  return n == 0 ? 0 : out + 1;
}

// What REDRECRANGES copies and reverses of a file's records for ranges as
// asked: a reader of the same ranges of a file asks for them record after
// record, so they are worked out once and kept while the file's block, its
// layout and the ranges stay as they were.
struct RangeReads {
  static constexpr size_t kMostFields = 64;
  const wfils* file = nullptr;
  uint64_t epoch = 0;
  const void* runs = nullptr;
  size_t run_count = 0;
  uint32_t length = 0;
  uint32_t asked[2 * kMostRanges] = {};
  size_t asked_count = 0;
  // The ranges merged (merge_ranges), 0 where they are refused.
  uint32_t merged[kMostRanges][2] = {};
  size_t spans = 0;
  // A reversal straddles a range's edge: its bytes the whole read alone orders.
  bool straddles = false;
  // The fields of the layout's reversals inside the merged ranges.
  size_t fields = 0;
  uint32_t field_at[kMostFields] = {};
  uint8_t field_width[kMostFields] = {};
};

// Works out the fields of `out` for its merged ranges; false where they do
// not fit, which are then not kept. The reversals ascend and never overlap,
// so each range looks up the first that may reach it.
bool find_range_reversals(const isam::RecordLayout& layout, RangeReads& out) {
  const std::vector<isam::RecordLayout::Reversal>& runs = layout.reversals;
  out.fields = 0;
  out.straddles = false;
  for (size_t k = 0; k < out.spans; ++k) {
    const uint32_t from = out.merged[k][0];
    const uint32_t to = out.merged[k][1];
    auto run = std::partition_point(runs.begin(), runs.end(), [from](const isam::RecordLayout::Reversal& r) {
      return uint64_t{r.at} + uint64_t{r.width} * r.count <= from;
    });
    for (; run != runs.end() && run->at < to; ++run) {
      const uint32_t width = run->width;
      const uint32_t lo = std::max(from, run->at) - run->at;
      const uint64_t hi = std::min<uint64_t>(to, uint64_t{run->at} + uint64_t{width} * run->count) - run->at;
      const uint32_t first = lo / width;
      const auto last = static_cast<uint32_t>((hi + width - 1) / width);
      if (run->at + first * width < from || uint64_t{run->at} + uint64_t{last} * width > to) {
        out.straddles = true;
        return true;
      }
      for (uint32_t f = first; f < last; ++f) {
        if (out.fields == RangeReads::kMostFields) return false;
        out.field_at[out.fields] = run->at + f * width;
        out.field_width[out.fields] = static_cast<uint8_t>(width);
        ++out.fields;
      }
    }
  }
  return true;
}

// The reads of the ranges asked for of `file`'s records, kept from the
// reader's records before where they stand; null where they do not fit.
const RangeReads* range_reads(const wfils& file, const uint32_t* ranges, size_t count) {
  thread_local RangeReads kept;
  const isam::RecordLayout& layout = file.record_map;
  const uint64_t epoch = ixlayoutepoch();
  const uint32_t length = file.hdr.record_length;
  if (kept.file == &file && kept.epoch == epoch && kept.runs == layout.reversals.data() &&
      kept.run_count == layout.reversals.size() && kept.length == length && kept.asked_count == count &&
      std::memcmp(kept.asked, ranges, 2 * count * sizeof ranges[0]) == 0) {
    return &kept;
  }
  kept.file = nullptr;
  if (count > kMostRanges) return nullptr;
  kept.spans = merge_ranges(ranges, count, length, kept.merged);
  kept.straddles = false;
  kept.fields = 0;
  if (kept.spans > 0 && !find_range_reversals(layout, kept)) return nullptr;
  kept.file = &file;
  kept.epoch = epoch;
  kept.runs = layout.reversals.data();
  kept.run_count = layout.reversals.size();
  kept.length = length;
  kept.asked_count = count;
  std::memcpy(kept.asked, ranges, 2 * count * sizeof ranges[0]);
  return &kept;
}

// REDRECRANGES under the read's lock path: the cached page's bytes of the
// ranges only, where the whole read's outcome is known for them.
int read_member_ranges(wfils& file, uint32_t position, void* buffer, const uint32_t* ranges, size_t count,
                       bool& taken) {
  const uint32_t length = file.hdr.record_length;
  const isam::RecordLayout& layout = file.record_map;
  if (!ixsupmember(file) || length > kMemberReadRoom || ixrecoff(file) != IX_VHDR_SUPER || !layout.fixed ||
      layout.map.fields == 0 || layout.extent > length ||
      (ixWNGV != nullptr && (ixWNGV->user_profile & IX_PROFILE_NO_CONVERSION))) {
    return 0;
  }
  const RangeReads* reads = range_reads(file, ranges, count);
  if (reads == nullptr || reads->spans == 0 || reads->straddles) return 0;
  if (tstrecpos(file, position) != 0) return 0;
  uint8_t scratch[IX_VHDR_SUPER + kMemberReadRoom];
  const uint8_t* bytes = nullptr;
  if (ictioview(file, position, scratch, IX_VHDR_SUPER + length, &bytes) != 0 || ixmemhdr(file, bytes) != 0) return 0;
  auto* record = static_cast<uint8_t*>(buffer);
  for (size_t k = 0; k < reads->spans; ++k) {
    const uint32_t from = reads->merged[k][0];
    std::memcpy(record + from, bytes + IX_VHDR_SUPER + from, reads->merged[k][1] - from);
  }
  for (size_t f = 0; f < reads->fields; ++f) {
    uint8_t* field = record + reads->field_at[f];
    std::reverse(field, field + reads->field_width[f]);
  }
  taken = true;
  return 0;
}

}  // namespace

int REDRECRANGES(int filno, uint32_t position, void* buffer, const uint32_t* ranges, size_t count, bool* taken) {
  *taken = false;
  // A one-shot lock asked for is the whole read's to take.
  if (buffer == nullptr || ranges == nullptr || count == 0 || ixWNGV == nullptr ||
      (ixWNGV->opsflags & IX_OPS_LOCK_ON) != 0) {
    return 0;
  }
  wfils* file = ixfcbat(filno);
  if (file == nullptr || (file->state != IX_FCB_OPEN && file->state != IX_FCB_OTHER)) return 0;
  return read_member_ranges(*file, position, buffer, ranges, count, *taken);
}

int REDREC(int filno, uint32_t position, void* buffer) {
  return ixlockedread(filno, position, [&](wfils& file) { return read_record(file, position, buffer); });
}

int ixredrec(wfils& file, int filno, uint32_t position, void* buffer) {
  return ixlockedread(file, filno, position, [&](wfils& f) { return read_record(f, position, buffer); });
}

void ixrecprefetch(int filno, const uint32_t* positions, size_t count) {
  // Looked up without tstfnm, which would clear the instance error.
  wfils* file = ixfcbat(filno);
  if (file == nullptr || (file->state != IX_FCB_OPEN && file->state != IX_FCB_OTHER) || positions == nullptr) return;
  wfils* phys = ixphys(*file);
  if (phys == nullptr || phys->state != IX_FCB_OPEN) return;
  ixpageprefetch(*phys, positions, count, ixrecoff(*file) + file->hdr.record_length);
}

int WRTREC(int filno, uint32_t position, void* buffer) {
  wfils* file = tstfnm(filno);
  if (file == nullptr) return ixerror();
  if (file->hdr.file_type == IX_TYPE_VARIABLE || ixsupmember(*file))
    return WRTVREC(filno, position, buffer, file->hdr.record_length);
  if (int rc = chkredf(filno, *file); rc != 0) return uerr(rc);
  if (int rc = tstrec(*file, position); rc != 0) return rc;
  if (buffer == nullptr) return uerr(IX_NO_REC_BUFFER);
  if (ixutblon(*file) && chkutbl(*file, IX_LOCK_TYPE_WRITE, position) != 0) return uerr(IX_NOT_WRITE_LOCKED);

  auto* record = static_cast<uint8_t*>(buffer);
  const uint32_t length = file->hdr.record_length;
  bool reversed = false;
  if (int rc = ixrecconv(*file, record, length, isam::kToDisk, &reversed); rc != 0) return uerr(rc);
  const int rc = ixio(IX_IOM_WRITE, *file, position, record, 0);
  if (reversed) ixrecconv(*file, record, length, isam::kToHost, nullptr);
  return uerr(rc);
}

uint32_t DATENT(int filno) {
  wfils* file = tstfnm(filno);
  if (file == nullptr) return static_cast<uint32_t>(ixerror());
  if (file->hdr.file_type != IX_TYPE_FIXED) return static_cast<uint32_t>(uerr(IX_WRONG_FILE_TYPE));
  if (file->hdr.file_mode & (IX_FM_SHARED | IX_FM_READONLY)) {
    if (int rc = redhdr(*file, IX_REDHDR_REREAD); rc != 0) return static_cast<uint32_t>(rc);
  }
  uerr(0);
  return file->hdr.active_count;
}
