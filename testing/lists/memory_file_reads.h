/*
 * Test records are byte vectors in a map keyed by file number and record id, filled through
 * AddRecord, AddTextRecord and the Put helpers. UseRecord and the two match calls hand out a fresh
 * handle with a copy of the bytes, made by Hold and kept under the record's key until
 * ReleaseRecord disposes of it. RecordInMemory lends a pointer into the stored bytes instead, so
 * it leaves both counters alone. The overrides are const, so the held handles, the use counter and
 * the match cursor are mutable.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "codec/byte_order.h"
#include "foundation/handles.h"
#include "lists/records/list_file_reads.h"

// Record reads answered from host-layout record images held in memory, for
// tests of the list engine without a company file. Counts the records held
// so that a test can check every one was given back.
class MemoryFileReads : public ListFileReads {
 public:
  ~MemoryFileReads() override {
    // Handles a test did not release are disposed of here, so none may be used after this object
    // is gone.
    for (auto& [key, handles] : mHeld) {
      for (char** h : handles) muDisposeHandle(h);
    }
  }

  // A zeroed record of `size` bytes with its id in the header (offset 8).
  std::vector<std::uint8_t>& AddRecord(std::int16_t file, std::int32_t id, std::size_t size) {
    std::vector<std::uint8_t>& bytes = mRecords[{file, id}];
    // Adding an id a second time wipes its earlier contents. The returned reference survives later
    // additions, since map elements do not move.
    bytes.assign(size, 0);
    // The id takes bytes 8 to 11, so a record shorter than 12 bytes goes without it.
    if (size >= 12) codec::store_be32(bytes.data() + 8, static_cast<std::uint32_t>(id));
    return bytes;
  }
  // A variable-length text record: the texts from offset 22, each ending in 0.
  void AddTextRecord(std::int16_t file, std::int32_t id, std::vector<std::string> const& texts) {
    std::vector<std::uint8_t>& bytes = AddRecord(file, id, 22);
    for (std::string const& text : texts) {
      bytes.insert(bytes.end(), text.begin(), text.end());
      bytes.push_back(0);
    }
  }

  static void PutShort(std::vector<std::uint8_t>& r, int at, std::int16_t v) {
    codec::store_be16(r.data() + at, static_cast<std::uint16_t>(v));
  }
  static void PutLong(std::vector<std::uint8_t>& r, int at, std::int32_t v) {
    codec::store_be32(r.data() + at, static_cast<std::uint32_t>(v));
  }
  static void PutDouble(std::vector<std::uint8_t>& r, int at, double v) { codec::store_be_f64(r.data() + at, v); }
  static void PutText(std::vector<std::uint8_t>& r, int at, char const* text) {
    // The extra byte copies the terminating zero; the record must already be long enough for both.
    std::memcpy(r.data() + at, text, std::strlen(text) + 1);
  }

  int HeldCount() const {
    int count = 0;
    for (auto const& [key, handles] : mHeld) count += static_cast<int>(handles.size());
    return count;
  }
  int UseCount() const { return mUses; }

  // Whether RecordInMemory answers every record in place, as reads that
  // keep records do for those they kept; off at first.
  void SetInMemory(bool on) { mInMemory = on; }
  bool RecordInMemory(std::int16_t file, std::int32_t recordId, std::uint8_t const*& bytes,
                      std::int32_t& length) const override {
    if (!mInMemory || recordId < 1) return false;
    auto found = mRecords.find({file, recordId});
    if (found == mRecords.end() || found->second.empty()) return false;
    // The pointer is borrowed: adding the record again or growing it can leave it dangling.
    bytes = found->second.data();
    length = static_cast<std::int32_t>(found->second.size());
    return true;
  }

  void SetRegion(char const* region) { mRegion = region; }
  void SetPreference(int number, int value) { mPreferences[number] = value; }
  void SetAccountText(std::int32_t account, char const* text) { mAccountTexts[account] = text; }

  char** UseRecord(std::int16_t file, std::int32_t recordId) const override {
    if (recordId < 1) return nullptr;
    auto found = mRecords.find({file, recordId});
    if (found == mRecords.end()) return nullptr;
    return Hold(file, recordId, found->second);
  }
  bool ReleaseRecord(std::int16_t file, std::int32_t recordId) const override {
    auto found = mHeld.find({file, recordId});
    // A key stays in the map with an empty list after its last release, so both cases mean nothing
    // is held.
    if (found == mHeld.end() || found->second.empty()) return false;
    // With several copies of one record out, the newest goes first.
    muDisposeHandle(found->second.back());
    found->second.pop_back();
    return true;
  }
  CKVString GetRegionIdentifier() const override { return CKVString(mRegion.c_str()); }
  int CompareUsingAlternateSequenceTable(CKVString const& a, CKVString const& b) const override {
    int const c = std::strcmp(a, b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  // Index 2 of member file 7 only: the set id at offset 68, ascending ids.
  char** FirstRecordMatch(std::int16_t file, int index, void const* key, int length,
                          CmprType rel) const override {
    // Ids start at 1, so 0 puts the cursor before every record. There is one cursor per object, so
    // a new search ends the one in progress.
    mMatchAfter = 0;
    return NextRecordMatch(file, index, key, length, rel);
  }
  char** NextRecordMatch(std::int16_t file, int index, void const* key, int length,
                         CmprType rel) const override {
    if (file != 7 || index != 2 || length != 4 || rel != kCmprEQ) return nullptr;
    // The map sorts by file, then id, which gives the ascending order. If records 3 and 9 match
    // but 5 does not, the first call returns 3, the next skips 3 and 5 and returns 9, and a third
    // returns null.
    for (auto const& [where, bytes] : mRecords) {
      if (where.first != file || where.second <= mMatchAfter || bytes.size() < 72) continue;
      // Raw bytes are compared, so the key must be in the record's big-endian order.
      if (std::memcmp(bytes.data() + 68, key, 4) != 0) continue;
      mMatchAfter = where.second;
      return Hold(file, where.second, bytes);
    }
    return nullptr;
  }
  CKVString GetAnyAlpha(std::int16_t file, int n, std::int32_t recordId) const override {
    auto found = mRecords.find({file, recordId});
    if (recordId < 1 || found == mRecords.end()) return CKVString();
    std::vector<std::uint8_t> const& r = found->second;
    std::size_t at = 22;
    // Skips n - 1 texts. With "ab" and "c" stored from 22, n = 2 stops at the zero at 24 and steps
    // to 25, where "c" begins; n = 3 reaches the end at 27 and gives an empty string.
    for (int i = 1; i < n && at < r.size(); ++i) {
      while (at < r.size() && r[at] != 0) ++at;
      ++at;
    }
    if (at >= r.size()) return CKVString();
    std::size_t end = at;
    while (end < r.size() && r[end] != 0) ++end;
    return CKVString(reinterpret_cast<char const*>(r.data() + at), static_cast<int>(end - at));
  }
  std::int32_t GetCardAddressId(std::int32_t cardId, int addressType) const override {
    auto found = mRecords.find({11, cardId});
    if (addressType < 1 || addressType > 5 || found == mRecords.end()) return 0;
    // Address types 1 to 5 read the longs at offsets 140 to 156.
    return static_cast<std::int32_t>(codec::load_be32(found->second.data() + 136 + 4 * addressType));
  }
  CKVString GetAccountNumberOrName(std::int32_t accountId) const override {
    auto found = mAccountTexts.find(accountId);
    return found == mAccountTexts.end() ? CKVString() : CKVString(found->second.c_str());
  }
  int GetPreferenceSetting(int number) const override {
    auto found = mPreferences.find(number);
    return found == mPreferences.end() ? 0 : found->second;
  }

 private:
  char** Hold(std::int16_t file, std::int32_t id, std::vector<std::uint8_t> const& bytes) const {
    char** h = muAllocHandle(static_cast<std::int32_t>(bytes.size()));
    if (h == nullptr) return nullptr;
    if (!bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
    mHeld[{file, id}].push_back(h);
    // Counts copies handed out and is not lowered on release, unlike HeldCount.
    ++mUses;
    return h;
  }

  std::map<std::pair<std::int16_t, std::int32_t>, std::vector<std::uint8_t>> mRecords;
  mutable std::map<std::pair<std::int16_t, std::int32_t>, std::vector<char**>> mHeld;
  mutable std::int32_t mMatchAfter = 0;
  mutable int mUses = 0;
  bool mInMemory = false;
  std::string mRegion = "en_US";
  std::map<int, int> mPreferences;
  std::map<std::int32_t, std::string> mAccountTexts;
};
