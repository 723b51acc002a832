#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "foundation/kv_string.h"
#include "lists/records/cmpr_type.h"
#include "lists/records/collating_ranks.h"

class RecordView;

// The reads of a company file that the field catalogue's readers, the
// computed fields and the selection criteria make. They are operations of
// the request's file access (lists/access), under the same names and with
// the same results; it answers them through the Data Manager, and tests
// answer them from record images held in memory. Every operation is const and never
// fails: a record that cannot be read gives null, 0 or an empty text.
class ListFileReads {
 public:
  virtual ~ListFileReads() = default;

  // The record's data handle, held in use (give it back with
  // ReleaseRecord), or null for an id below 1 or a record not found. The
  // bytes are the record image in host layout; the handle's size
  // (muHandleSize) is the record's length.
  virtual char** UseRecord(std::int16_t file, std::int32_t recordId) const = 0;
  // Gives back a record taken with UseRecord or a record matcher.
  virtual bool ReleaseRecord(std::int16_t file, std::int32_t recordId) const = 0;
  // The record's bytes as UseRecord gives them, copied into `view` and
  // not kept held; false (the view empty) where UseRecord gives null or
  // an empty record. Answered through UseRecord and ReleaseRecord unless
  // the reads have a cheaper way.
  virtual bool ViewRecord(std::int16_t file, std::int32_t recordId, RecordView& view) const;
  // Reads that keep records: between BeginKeptReads and EndKeptReads
  // (nested scopes share the outermost one's) a record read once is given
  // by ViewRecord again without a second read. Nothing a list build reads
  // changes while it runs. Reads that keep none ignore the scope.
  // `keepWalks` false: nothing will read the records of this scope's walks
  // again (no sort follows), so only records read by identifier are kept;
  // a scope inside one that keeps its walks keeps them as well.
  virtual void BeginKeptReads(bool keepWalks = true) const { (void)keepWalks; }
  virtual void EndKeptReads() const {}
  // Within the scope: true when the record is kept, read now if it was not
  // (ViewRecord then gives it from memory); false, nothing read, outside a
  // scope, for reads that keep none, past what they keep, or for a record
  // that cannot be read.
  virtual bool KeepRecord(std::int16_t, std::int32_t) const { return false; }
  // Within the scope: each record of `ids` (ascending, each at least 1)
  // will be read by identifier. Reads that keep records may read those
  // they do not hold yet by one walk, where it costs less than a find
  // each, as KeepRecord comes to them; nothing is visible but the cost (no
  // error, no log, the same bytes as ViewRecord's). The others ignore it.
  virtual void KeepRecords(std::int16_t, std::span<std::int32_t const>) const {}
  // Until called again with none: the reads KeepRecord pins from its walk
  // of `file` need only the `count` byte ranges at `ranges` (pairs of
  // offset and length, at most 8), which RecordInMemory alone then serves,
  // the other bytes of such a record being none of it; ViewRecord reads the
  // whole record. For a sort whose every key is those bytes of its record.
  virtual void KeepFieldRanges(std::int16_t, std::uint32_t const*, std::size_t) const {}
  // Within the scope: where the reads keep the record, its bytes as
  // ViewRecord would copy them, in place: valid until the scope's records
  // are forgotten (a write through the reads, the outermost EndKeptReads).
  // False, nothing read, for any other record.
  virtual bool KeptRecord(std::int16_t, std::int32_t, std::uint8_t const*&, std::int32_t&) const { return false; }
  // Where the reads hold the record in memory (kept, or the one KeepRecord
  // read last), the bytes ViewRecord would copy of it, in place: valid
  // only until the next read through these reads, so for a value copied
  // out at once. False, nothing read, for any other record or none.
  virtual bool RecordInMemory(std::int16_t, std::int32_t, std::uint8_t const*&, std::int32_t&) const {
    return false;
  }

  // The region identifier of the company file ("en_US", "en_GB", ...);
  // empty for an unknown country code.
  virtual CKVString GetRegionIdentifier() const = 0;
  // -1, 0 or 1 through the company file's alternate collating sequence.
  virtual int CompareUsingAlternateSequenceTable(CKVString const& a, CKVString const& b) const = 0;
  // The same order of two texts, each upper-cased first when fold_case,
  // for callers that compare at every step of a sort: the file access
  // answers it without allocating.
  virtual int CompareCollated(std::string_view a, std::string_view b, bool fold_case) const {
    CKVString first(a.data(), static_cast<int>(a.size()));
    CKVString second(b.data(), static_cast<int>(b.size()));
    if (fold_case) {
      first.MakeUpper();
      second.MakeUpper();
    }
    return CompareUsingAlternateSequenceTable(first, second);
  }

  // The ranks under which CompareCollated(a, b, fold_case) is a byte
  // compare of the texts' keys (MakeCollatingRanks); false where the
  // reads' order cannot be so written, and for reads that do not say.
  virtual bool MakeTextRanks(bool, CollatingRanks&) const { return false; }

  // The first (then the next) record of index `index` of `file` whose key
  // satisfies `rel` against the value-form search key, held in use; null
  // when there is none.
  virtual char** FirstRecordMatch(std::int16_t file, int index, void const* key, int length,
                                  CmprType rel) const = 0;
  virtual char** NextRecordMatch(std::int16_t file, int index, void const* key, int length,
                                 CmprType rel) const = 0;

  // Text n (from 1) of the variable-length text record `recordId` of member
  // file 2, 3, 18 or 27; empty when there is none.
  virtual CKVString GetAnyAlpha(std::int16_t file, int n, std::int32_t recordId) const = 0;
  // The address record id of slot `addressType` (1 to 5) of a card; 0 when none.
  virtual std::int32_t GetCardAddressId(std::int32_t cardId, int addressType) const = 0;
  // The account's number text, or its name with preference 903 set.
  virtual CKVString GetAccountNumberOrName(std::int32_t accountId) const = 0;
  // Preference `number` of the company or of the request's user: 0 or 1.
  virtual int GetPreferenceSetting(int number) const = 0;
};

// The kept-reads scope of `reads` for the length of a build or a sort.
class KeptReads {
 public:
  explicit KeptReads(ListFileReads const& reads, bool keepWalks = true) : mReads(reads) {
    mReads.BeginKeptReads(keepWalks);
  }
  ~KeptReads() { mReads.EndKeptReads(); }
  KeptReads(KeptReads const&) = delete;
  KeptReads& operator=(KeptReads const&) = delete;

 private:
  ListFileReads const& mReads;
};

// The one list parameter the computed fields read (ListUIData's getter).
class ListParameterReads {
 public:
  virtual ~ListParameterReads() = default;
  virtual int GetIncludedType() const = 0;
};
