/*
 * Enters one index of a data file's definition into the ISAM tables. The data file's key map and
 * the index's row are made to refer to each other, then the segments are copied, checked and
 * classified in one pass. Their lengths are totalled on the way and compared with the declared key
 * length at the end.
 */
#include "isam/access/isam_set.h"
#include "isam/access/isam_tables.h"
#include "isam/access/key_assembly.h"
#include "isam/access/key_condition.h"
#include "isam/access/key_source.h"
#include "isam/access/segment_transform.h"
#include "isam/core/errors.h"
#include "isam/core/isam_error.h"

namespace {

constexpr int kPositionBytes = 4;

}  // namespace

// Index numbers follow the data file's number: with result_filno 10, index 2 is file 13. Returns 0
// or the ISAM error set for the index.
int setimap(int i, const ifil& def) {
  const int d = def.result_filno;
  const int k = d + 1 + i;
  ixisamentry* data = ixisament(d);
  ixisamentry* index = ixisament(k);
  if (data == nullptr || index == nullptr || i < 0 || i >= IX_MAX_INDEXES || def.indexes == nullptr)
    return ierr(IX_BAD_KEY_NUMBER, k);
  const iidx& x = def.indexes[i];
  if (x.segment_count > IX_MAX_SEGMENTS || x.segment_count < 0) return ierr(IX_TOO_MANY_SEGMENTS, k);
  if (x.segment_count > 0 && x.segments == nullptr) return ierr(IX_NO_DEFINITION, k);

  ixkeyrowschanged();
  data->key_map[i] = static_cast<std::uint16_t>(k);
  ixisamrow& row = index->row;
  row.data_file = static_cast<std::int16_t>(d);
  row.key_number = static_cast<std::int16_t>(i);
  row.empty_char = static_cast<std::uint8_t>(x.empty_char);
  row.variable_field = 0;
  row.key_flags = static_cast<std::uint16_t>(x.null_key & IX_KEYF_NULL_KEY);
  if (ixcondheld(d, i)) row.key_flags |= IX_KEYF_STORED_COND;

  const bool variable = (def.data_mode & IX_DM_VARIABLE) != 0;
  int remaining = x.key_length;
  for (int s = 0; s < x.segment_count; ++s) {
    const iseg& seg = x.segments[s];
    // A negative position would end the segment list early and a negative
    // length would wrap: neither describes a key.
    if (seg.offset < 0 || seg.length < 0) return ierr(IX_KEY_LEN_SEGMENTS, k);
    index->segments[s] = isam::KeySegment{seg.offset, static_cast<std::uint16_t>(seg.length),
                                          static_cast<std::uint16_t>(seg.mode)};
    remaining -= seg.length;
    const auto base = static_cast<std::uint16_t>(static_cast<std::uint16_t>(seg.mode) & isam::kSegBaseMask);
    if (base == isam::kSegSerial) {
      // Stored one up so that 0 can mean no serial number: a serial field at offset 0 is kept as
      // 1.
      data->row.serial_segment = static_cast<std::int16_t>(seg.offset + 1);
    } else if (base == isam::kSegDelimited || base == isam::kSegDelimitedUpper) {
      row.variable_field = 1;
    } else if (variable && base >= isam::kSegLayoutFirst && base <= isam::kSegLayoutLast) {
      // Where a fixed-layout field lies depends on the record layout, so it is looked up; a
      // negative result is an error code negated.
      const int in_variable = chkvfin(static_cast<std::int16_t>(d), seg.offset, static_cast<std::uint16_t>(seg.length));
      if (in_variable == -IX_NO_LAYOUT) {   // without a layout nothing is known of the field
        ierr(IX_NO_ERROR, 0);
        continue;
      }
      if (in_variable < 0) return ierr(-in_variable, k);
      if (in_variable == 1) row.variable_field = 1;
    }
  }
  // A key of 12 bytes with segments of 5 and 3 leaves 4, accepted only when duplicates is 1.
  if (remaining != (x.duplicates == 1 ? kPositionBytes : 0)) return ierr(IX_KEY_LEN_SEGMENTS, k);
  if (x.segment_count < IX_MAX_SEGMENTS) index->segments[x.segment_count] = isam::KeySegment{};
  return 0;
}
