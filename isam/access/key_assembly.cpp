#include "isam/access/key_assembly.h"

#include <algorithm>
#include <span>

#include "codec/byte_order.h"
#include "isam/access/key_condition.h"
#include "isam/access/key_fields.h"
#include "isam/access/key_source.h"
#include "isam/control/file_control.h"
#include "isam/core/errors.h"
#include "isam/core/isam_error.h"
#include "isam/core/registry.h"
#include "isam/file/initialise.h"
#include "isam/platform/byte_routines.h"

namespace {

inline constexpr uint16_t kPositionBytes = 4;

// Everything one key call needs of its index, looked up once.
struct KeyIndex {
  ixkeyrow row;
  wfils* index = nullptr;
  wfils* data = nullptr;
  isam::SegmentEnv env;

  uint16_t key_length() const { return index->hdr.key_length; }
  bool duplicates() const { return index->hdr.duplicates == 1; }
  std::span<const isam::KeySegment> segments() const { return {row.segments, isam::kMaxKeySegments}; }
};

// The data file's cached record layout; a layout of a map head alone still
// gives the pad and delimiter bytes.
const isam::RecordLayout* cached_layout(const wfils& data) {
  return data.record_layout != nullptr ? &data.record_map : nullptr;
}

// Finds index `keyno`, its row and its data file; `index`, when given, is
// the index's open control block and `known` its data file's, as the caller
// found them already. 0, or the error left as the ISAM error.
int find_key_index(int16_t keyno, KeyIndex* k, wfils* index = nullptr, ixknowndata known = {}) {
  if (ixWNGV == nullptr || keyno < 0 || keyno >= ixWNGV->nfils) return ierr(IX_BAD_KEY_NUMBER, keyno);
  if (ixkeyrow_source == nullptr || !ixkeyrow_source(keyno, &k->row) || k->row.segments == nullptr) {
    return ierr(IX_BAD_KEY_NUMBER, keyno);
  }
  k->data = known.file != nullptr && known.filno == k->row.data_file ? known.file : tstfnm(k->row.data_file);
  if (k->data == nullptr) return ierr(ixWNGV->uerr_cod, k->row.data_file);
  k->index = index != nullptr ? index : tstfnm(keyno);
  if (k->index == nullptr) return ierr(ixWNGV->uerr_cod, keyno);
  k->env.sequence.entries = k->index->alt_sequence.get();
  k->env.layout = cached_layout(*k->data);
  k->env.disk_order = (ixWNGV->user_profile & IX_PROFILE_NO_CONVERSION) != 0;
  return IX_NO_ERROR;
}

// Applies `fn` (ixtseg's or ixuseg's form) to each segment of `key`;
// returns the bytes the segments cover, or -1 with the error left as
// engine and ISAM error.
template <class SegmentFn>
int each_segment(int16_t keyno, const KeyIndex& k, uint8_t* key, SegmentFn fn) {
  uint32_t offset = 0;
  for (const isam::KeySegment& seg : k.segments()) {
    if (seg.position < 0) break;
    if (offset + seg.length > k.key_length()) {
      ierr(uerr(IX_KEY_LEN_SEGMENTS), keyno);
      return -1;
    }
    if (const int error = fn(seg.position, seg.mode, seg.length, key + offset, k.env); error != 0) {
      ierr(error, keyno);
      return -1;
    }
    offset += seg.length;
  }
  return static_cast<int>(offset);
}

// The ISAM error for a key call that ends without a key or a buffer.
int no_key(int error, int filno) {
  ierr(error, filno);
  return 0;
}
uint8_t* no_buffer(int error, int filno) {
  ierr(error, filno);
  return nullptr;
}

int assemble(int16_t keyno, const KeyIndex& k, const uint8_t* record, uint8_t* key, uint32_t reclen) {
  if (reclen == 0 || record == nullptr) return no_key(IX_SEG_BEYOND_RECORD, keyno);
  const isam::KeyRecord source{{record, reclen}, k.data->hdr.record_length, k.env.layout, k.env.disk_order};
  const isam::KeyGather gathered = isam::gather_key(k.segments(), source, {key, k.key_length()});
  if (gathered.error != 0) return no_key(gathered.error, gathered.data_file ? k.row.data_file : keyno);

  const int condition = ixkeycondition(keyno, k.row, record, reclen);
  if (condition < 0) return no_key(-condition, keyno);
  if (condition == 0) return 0;

  if ((k.row.key_flags & IX_KEYF_NULL_KEY) == 1 && ixcfill(key, k.row.empty_char, gathered.length) == 0) {
    return 0;
  }
  return gathered.length;
}

// Transforms the segments and appends the position; the bytes the key then
// covers, or -1 with the error left.
int transform(int16_t keyno, const KeyIndex& k, uint8_t* key, uint32_t recpos, int append) {
  const int covered = each_segment(keyno, k, key,
                                   [](int16_t position, uint16_t mode, uint16_t length, uint8_t* bytes,
                                      const isam::SegmentEnv& env) {
                                     if (isam::icttseg_leaves_unchanged(mode, env)) return 0;
                                     return ixtseg(position, mode, length, bytes, env);
                                   });
  if (covered < 0) return -1;
  if (append == 0 || !k.duplicates()) return covered;
  if (static_cast<uint32_t>(covered) + kPositionBytes > k.key_length()) {
    ierr(uerr(IX_KEY_LEN_SEGMENTS), keyno);
    return -1;
  }
  codec::store_be32(key + covered, recpos);
  return covered + kPositionBytes;
}

// frmkey once its index is found.
int form_key(int16_t keyno, const KeyIndex& k, const uint8_t* record, uint8_t* key, uint32_t recpos,
             uint32_t reclen) {
  if (assemble(keyno, k, record, key, reclen) == 0) return 0;
  const int length = transform(keyno, k, key, recpos, 1);
  if (length < 0) return 0;
  uerr(IX_NO_ERROR);
  return length;
}

}  // namespace

int ixasskey(int16_t keyno, const uint8_t* record, uint8_t* key, uint32_t reclen) {
  ierr(IX_NO_ERROR, 0);
  if (key == nullptr) return no_key(IX_BAD_KEY_NUMBER, keyno);
  KeyIndex k;
  if (find_key_index(keyno, &k) != 0) return 0;
  return assemble(keyno, k, record, key, reclen);
}

uint8_t* i2TFRMKEY(int16_t keyno, uint8_t* key, uint32_t recpos, int append) {
  if (key == nullptr) return no_buffer(IX_BAD_KEY_NUMBER, keyno);
  KeyIndex k;
  if (find_key_index(keyno, &k) != 0 || transform(keyno, k, key, recpos, append) < 0) return nullptr;
  uerr(IX_NO_ERROR);
  ierr(IX_NO_ERROR, 0);
  return key;
}

uint8_t* TFRMKEY(int16_t keyno, uint8_t* key) { return i2TFRMKEY(keyno, key, 0, 1); }

uint8_t* uTFRMKEY(int16_t keyno, uint8_t* key) {
  if (key == nullptr) return no_buffer(IX_BAD_KEY_NUMBER, keyno);
  KeyIndex k;
  if (find_key_index(keyno, &k) != 0 || each_segment(keyno, k, key, ixuseg) < 0) return nullptr;
  return key;
}

int frmkey(int16_t keyno, const uint8_t* record, uint8_t* key, uint32_t recpos, uint32_t reclen) {
  return frmkey(keyno, record, key, recpos, reclen, ixknowndata{});
}

int frmkey(int16_t keyno, const uint8_t* record, uint8_t* key, uint32_t recpos, uint32_t reclen, ixknowndata data) {
  ierr(IX_NO_ERROR, 0);
  if (key == nullptr) return no_key(IX_BAD_KEY_NUMBER, keyno);
  KeyIndex k;
  if (find_key_index(keyno, &k, nullptr, data) != 0) return 0;
  return form_key(keyno, k, record, key, recpos, reclen);
}

int ixtseg(int16_t position, uint16_t mode, uint16_t length, uint8_t* bytes, const isam::SegmentEnv& env) {
  const int error = isam::icttseg(position, mode, length, bytes, env);
  return error != 0 ? uerr(error) : 0;
}

int ixuseg(int16_t position, uint16_t mode, uint16_t length, uint8_t* bytes, const isam::SegmentEnv& env) {
  const int error = isam::ictuseg(position, mode, length, bytes, env);
  return error != 0 ? uerr(error) : 0;
}

uint8_t* ixputk(int16_t keyno, const uint8_t* record, uint32_t recpos, int which, uint32_t reclen) {
  return ixputk(keyno, record, recpos, which, reclen, ixknowndata{});
}

uint8_t* ixputk(int16_t keyno, const uint8_t* record, uint32_t recpos, int which, uint32_t reclen, ixknowndata data) {
  wfils* index = tstfnm(keyno);
  if (index == nullptr) return no_buffer(ixerror(), keyno);
  const uint16_t key_length = index->hdr.key_length;
  if (!index->key_buffers && ixgetkbf(*index, key_length) != 0) return no_buffer(IX_NO_MEMORY, keyno);
  if (!index->key_buffers) return no_buffer(IX_BAD_KEY_NUMBER, keyno);  // not an index: no key length

  const int slot = which == 0 ? 0 : 1;
  // An image still waiting for an earlier record is formed first: when this
  // record gets no key, the current key it left must stay.
  if (slot == 0) ixkeysdue(*index);
  uint8_t* image = index->key_buffers.get() + (1 + slot) * std::size_t{key_length};
  index->key_image_held[slot] = false;
  ierr(IX_NO_ERROR, 0);
  KeyIndex k;
  if (find_key_index(keyno, &k, index, data) != 0 || form_key(keyno, k, record, image, recpos, reclen) == 0) return nullptr;
  index->key_image_held[slot] = true;
  return image;
}

namespace {

using key_verdict = wfils::key_verdict;

// A segment whose bytes go into the key as the record holds them, in a mode
// that cannot fail, without the layout's pad byte.
bool plain_segment(const isam::KeySegment& seg) {
  const uint16_t base = seg.mode & isam::kSegBaseMask;
  const bool plain_bytes = base <= 3 || (base >= 6 && base <= 9) ||
                           (base == isam::kSegDecimal10 && seg.length >= isam::kDecimal10Size);
  return plain_bytes && (seg.mode & isam::kSegRightJustify) == 0;
}

// The bytes a row's segments cover and the record bytes they reach, when
// every segment is plain and they fit the key; covered 0 when not.
struct segment_span {
  uint32_t covered = 0;
  uint64_t reach = 0;
};
segment_span plain_span(const ixkeyrow& row, uint16_t key_length) {
  segment_span span;
  for (int s = 0; s < isam::kMaxKeySegments && row.segments[s].position >= 0; ++s) {
    const isam::KeySegment& seg = row.segments[s];
    if (!plain_segment(seg) || span.covered + seg.length > key_length) return {};
    span.reach = std::max<uint64_t>(span.reach, static_cast<uint64_t>(seg.position) + seg.length);
    span.covered += seg.length;
  }
  return span;
}

// What the row of index `keyno` says whatever the record: never a certain
// key, a key formed from the record's bytes once it holds `reach` of them,
// or a null-key row, whose outcome turns on whether those bytes are all
// the empty character.
key_verdict judge_row(int16_t keyno, const wfils& index, const ixkeyrow& row) {
  static_assert(key_verdict::kSegments == IX_MAX_SEGMENTS && isam::kMaxKeySegments == IX_MAX_SEGMENTS);
  key_verdict v;
  v.keyno = keyno;
  v.data_file = row.data_file;
  v.key_length = index.hdr.key_length;
  v.duplicates = index.hdr.duplicates;
  if ((row.key_flags & (IX_KEYF_STORED_COND | IX_KEYF_TEMP_COND)) != 0) return v;
  const segment_span span = plain_span(row, v.key_length);
  if (span.covered == 0) return v;
  v.covered = static_cast<uint16_t>(span.covered);
  v.reach = span.reach;
  v.others_form = v.duplicates != 1 || span.covered + kPositionBytes <= v.key_length;
  if ((row.key_flags & IX_KEYF_NULL_KEY) == 1) {
    v.empty = row.empty_char;
    for (int s = 0; s < isam::kMaxKeySegments && row.segments[s].position >= 0; ++s, ++v.segment_count)
      v.segments[s] = {row.segments[s].position, row.segments[s].length};
    v.outcome = key_verdict::each_record;
    return v;
  }
  if (!v.others_form) return v;
  v.outcome = key_verdict::forms;
  return v;
}

}  // namespace

ixkeyoutlook ixkeycertain(int16_t keyno, const wfils& index, const uint8_t* record, uint32_t reclen,
                          ixknowndata known) {
  const ixkeyoutlook unknown;
  if (!ixkeyjudgeable(keyno, index, record, reclen)) return unknown;
  // The row's part of the judgement is kept with the index: a walk reads
  // the same rows for every record.
  key_verdict& v = index.certain_key;
  if (!ixkeyverdictholds(v, keyno, index)) {
    ixkeyrow row;
    if (!ixkeyrow_source(keyno, &row) || row.segments == nullptr) return unknown;
    v = judge_row(keyno, index, row);
    v.epoch = ixkeyrow_epoch;
    v.source = ixkeyrow_source;
  }
  if (v.outcome == key_verdict::never) return unknown;
  if (known.file == nullptr || known.filno != v.data_file || reclen < v.reach) return unknown;
  return ixkeyverdictfor(v, record);
}

int chkvfin(int16_t datfile, int32_t field, uint16_t length) {
  const wfils* data = tstfnm(datfile);
  if (data == nullptr) return -ierr(ixerror(), datfile);
  const int answer = isam::chkvfin(cached_layout(*data), field, length, data->hdr.record_length);
  if (answer < 0) ierr(-answer, datfile);
  return answer;
}
