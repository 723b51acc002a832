// Building an index's key from a record, and transforming keys so that
// unsigned byte order is key order.
//
// An index is named by its file number; its data file, flags, empty
// character and segments come from its row of the ISAM tables
// (isam/access/key_source.h), its key length, duplicates flag and alternate
// collating sequence from its control block, the record layout from the
// data file's control block (isam/record/record_convert.h). Records are in host layout unless the instance's user profile
// has bit 0x20 (records kept in file order).
//
// Failures leave the ISAM error (isam/core/isam_error.h) with the file
// concerned: IX_BAD_KEY_NUMBER a bad index number, no row for it, or no key
// buffer; the data file's or index's engine error when its control block is
// missing; IX_SEG_BEYOND_RECORD a segment or field beyond the record, or a
// record of length 0; IX_NO_LAYOUT a layout-typed segment without a layout;
// IX_SEG_BEYOND_LAYOUT a field number beyond the layout; IX_NOT_ON_MEMBER_IDX a
// segment mode not supported; IX_KEY_LEN_SEGMENTS segments longer than the
// index's key.
#pragma once

#include <cstdint>

#include "isam/access/key_source.h"
#include "isam/access/segment_transform.h"
#include "isam/control/file_control.h"
#include "isam/platform/byte_routines.h"

// A data file the caller found open earlier in the same call (tstfnm gave
// `file` for `filno`): the key calls below take it for an index of that
// file instead of looking the file up again.
struct ixknowndata {
  int16_t filno = -1;
  wfils* file = nullptr;
};

// `ixasskey`: assembles the untransformed key of index `keyno` for the
// record of `reclen` bytes into `key` (room for the index's key length).
// Returns: the key length (the sum of the segment lengths), or 0 when no key
// is to be stored: the index's condition is false, the key is made only of
// the index's empty character under null-key flag 1 (both without error),
// or an error was left as the ISAM error.
// Errors: those listed at the top.
int ixasskey(int16_t keyno, const uint8_t* record, uint8_t* key, uint32_t reclen);

// `frmkey`: ixasskey, then, when a key was formed, i2TFRMKEY with the
// record position appended.
// Returns: the stored key length (with the 4 position bytes of an index with
// duplicates), or 0 as ixasskey or when the transformation fails.
int frmkey(int16_t keyno, const uint8_t* record, uint8_t* key, uint32_t recpos, uint32_t reclen);
int frmkey(int16_t keyno, const uint8_t* record, uint8_t* key, uint32_t recpos, uint32_t reclen, ixknowndata data);

// `i2TFRMKEY`: transforms each segment of `key` in place (icttseg with the
// index's alternate sequence and its data file's layout); with `append` and
// an index with duplicates, writes `recpos` after the segments, most
// significant byte first. Clears the engine and ISAM errors.
// Returns: `key`; nullptr on failure, the error left as engine and ISAM error.
// Errors: IX_BAD_KEY_NUMBER; icttseg's.
uint8_t* i2TFRMKEY(int16_t keyno, uint8_t* key, uint32_t recpos, int append);

// `TFRMKEY`: i2TFRMKEY with position 0 appended, so that a search for at
// least the target finds the first of equal keys.
uint8_t* TFRMKEY(int16_t keyno, uint8_t* key);

// `uTFRMKEY`: undoes each segment's transformation in place (ictuseg).
// Returns: `key`, or nullptr with the error left as engine and ISAM error.
// Errors: IX_BAD_KEY_NUMBER; ictuseg's.
uint8_t* uTFRMKEY(int16_t keyno, uint8_t* key);

// `ixtseg` / `ixuseg`: icttseg / ictuseg that also leave a non-zero result
// as the engine error.
int ixtseg(int16_t position, uint16_t mode, uint16_t length, uint8_t* bytes, const isam::SegmentEnv& env);
int ixuseg(int16_t position, uint16_t mode, uint16_t length, uint8_t* bytes, const isam::SegmentEnv& env);

// `ixputk`: builds index `keyno`'s key for the record at `recpos` (frmkey)
// into the index's current key image (which = 0) or its second image
// (which = 1), and marks that image as holding a key exactly when one was
// formed.
// Returns: the image, or nullptr when the record gets no key (the ISAM error
// tells whether that was a failure).
uint8_t* ixputk(int16_t keyno, const uint8_t* record, uint32_t recpos, int which, uint32_t reclen);
uint8_t* ixputk(int16_t keyno, const uint8_t* record, uint32_t recpos, int which, uint32_t reclen, ixknowndata data);

// What frmkey of index `keyno` (`index` its open control block with key
// buffers, `known` its data file) certainly does with `record` (`reclen`
// bytes) when the key comes from nothing but the record's bytes and
// position, the index's segments and collating sequence and the instance's
// byte order: an index without condition whose segments are plain byte
// ranges inside the record, none right-justified (that takes the layout's
// pad byte) or in a mode that fails.
struct ixkeyoutlook {
  enum { unknown, forms, null_key } outcome = unknown;
  // null_key: the record's segments, `covered` bytes in all, are nothing
  // but `empty`: ixputk gathers them into the image and forms no key.
  uint8_t empty = 0;
  uint16_t covered = 0;
};
// Whether ixkeycertain can judge at all: a record, an index with its key
// buffers, a file number of the instance and a source of rows.
inline bool ixkeyjudgeable(int16_t keyno, const wfils& index, const uint8_t* record, uint32_t reclen) {
  return record != nullptr && reclen != 0 && index.key_buffers && ixWNGV != nullptr && keyno >= 0 &&
         keyno < ixWNGV->nfils && ixkeyrow_source != nullptr;
}

// Whether the verdict kept with `index` still stands for its row: the rows'
// epoch and source, and the index's key length and duplicates rule, are as
// they were when it was made.
inline bool ixkeyverdictholds(const wfils::key_verdict& v, int16_t keyno, const wfils& index) {
  return v.epoch == ixkeyrow_epoch && v.source == ixkeyrow_source && v.keyno == keyno &&
         v.key_length == index.hdr.key_length && v.duplicates == index.hdr.duplicates;
}

// What it finds of the row alone is kept with the index (certain_key) until
// the rows' epoch moves (isam/access/key_source.h). Leaves every error as it
// was.
ixkeyoutlook ixkeycertain(int16_t keyno, const wfils& index, const uint8_t* record, uint32_t reclen,
                          ixknowndata known);

// Whether a null-key row's kept verdict (each_record) finds nothing but
// the empty character in `record`'s segments, which it holds all of.
inline bool ixkeynullfor(const wfils::key_verdict& v, const uint8_t* record) {
  for (int s = 0; s < v.segment_count; ++s)
    if (ixcfill(record + v.segments[s].position, v.empty, v.segments[s].length) != 0) return false;
  return true;
}

// A kept verdict's answer for `record`, which holds every byte its
// segments reach: a key, or for a null-key row whose segments hold nothing
// but the empty character, none.
inline ixkeyoutlook ixkeyverdictfor(const wfils::key_verdict& v, const uint8_t* record) {
  ixkeyoutlook outlook;
  outlook.covered = v.covered;
  if (v.outcome == wfils::key_verdict::each_record) {
    if (ixkeynullfor(v, record)) {
      outlook.outcome = ixkeyoutlook::null_key;
      outlook.empty = v.empty;
      return outlook;
    }
    if (!v.others_form) return {};
  }
  outlook.outcome = ixkeyoutlook::forms;
  return outlook;
}

// Whether a record read can judge its indexes' keys by their kept verdicts
// at all: a record of some bytes, an instance and a source of rows, and
// `known` giving its data file's open block.
inline bool ixkeyreadjudgeable(const uint8_t* record, uint32_t reclen, ixknowndata known) {
  return record != nullptr && reclen != 0 && ixWNGV != nullptr && ixkeyrow_source != nullptr &&
         known.file != nullptr;
}

// ixkeycertain for a read that asks it of every index of its data file:
// the verdict kept with `index` answers inline when it still holds and
// judges the record by its bytes alone; every other case is asked of
// ixkeycertain. Requires: ixkeyreadjudgeable(record, reclen, known), and
// `index` what tstfnm gave for `keyno`. The answers are ixkeycertain's.
inline ixkeyoutlook ixkeycertainkept(int16_t keyno, const wfils& index, const uint8_t* record, uint32_t reclen,
                                     ixknowndata known) {
  const wfils::key_verdict& v = index.certain_key;
  if (v.outcome != wfils::key_verdict::never && known.filno == v.data_file && reclen >= v.reach &&
      index.key_buffers && ixkeyverdictholds(v, keyno, index))
    return ixkeyverdictfor(v, record);
  return ixkeycertain(keyno, index, record, reclen, known);
}

// `chkvfin` of a data file: isam::chkvfin over the data file's layout and
// record length (header offset 44).
// Returns: as isam::chkvfin; the negative answers also leave their error as
// the ISAM error for the data file; a data file that is not open gives minus
// its engine error.
int chkvfin(int16_t datfile, int32_t field, uint16_t length);
