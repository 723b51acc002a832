// A small ISAM set for the record-operation and finder tests, and an
// engine-level check that its data file and indexes agree.
//
// Stock record, 24 bytes in host layout: id (u32 at 0, unique index),
// code (8 text bytes at 4, unique index), group (u32 at 12, index with
// duplicates), quantity (u32 at 16, in no key), 4 filler bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "codec/byte_order.h"
#include "isam/access/isam_find.h"
#include "isam/access/isam_record.h"
#include "isam/access/isam_set.h"
#include "isam/access/key_assembly.h"
#include "isam/control/fcb_io.h"
#include "isam/control/file_control.h"
#include "isam/record/record_io.h"
#include "isam/record/record_position.h"
#include "isam/store/definition_image.h"
#include "isam/tests/support/engine_test_support.h"
#include "isam/tree/key_search.h"
#include "testing/isam/definition_block_double.h"

namespace isam::testing {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint16_t kStockLength = 24;

inline Bytes stock(std::uint32_t id, const char* code, std::uint32_t group, std::uint32_t quantity = 0) {
  Bytes r(kStockLength, 0);
  codec::store_be32(r.data(), id);
  std::memset(r.data() + 4, ' ', 8);
  std::memcpy(r.data() + 4, code, std::strlen(code));
  codec::store_be32(r.data() + 12, group);
  codec::store_be32(r.data() + 16, quantity);
  return r;
}

inline std::uint32_t stock_id(const Bytes& r) { return codec::load_be32(r.data()); }

struct StockSet {
  explicit StockSet(const std::string& folder) : file(folder + "/stock") {
    const std::int16_t lengths[3] = {4, 8, 8};
    for (int i = 0; i < 3; ++i) {
      indexes[i].key_length = lengths[i];
      indexes[i].segment_count = 1;
      indexes[i].segments = &segments[i];
    }
    indexes[2].duplicates = 1;
    def.file_name = file.c_str();
    def.record_length = kStockLength;
    def.index_count = 3;
    def.indexes = indexes;
  }
  StockSet(const StockSet&) = delete;

  std::string file;
  iseg segments[3] = {{0, 4, 1}, {4, 8, 2}, {12, 4, 1}};
  iidx indexes[3];
  ifil def;
};

// An engine with the ISAM level started and the stock set created: data
// file d, indexes d + 1 (id), d + 2 (code), d + 3 (group).
class RecordSetTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(INTISAMX(6, 247, 16, 6, 0), 0);
    set_ = std::make_unique<StockSet>(dir_.string());
    ASSERT_EQ(CREIFIL(&set_->def), 0);
    d = set_->def.result_filno;
    by_id = static_cast<std::int16_t>(d + 1);
    by_code = static_cast<std::int16_t>(d + 2);
    by_group = static_cast<std::int16_t>(d + 3);
  }
  void TearDown() override {
    CLISAM();
    EngineTest::TearDown();
  }

  int isam_error() const { return ixWNGV->isam_err; }
  int isam_file() const { return ixWNGV->isam_fil; }

  // A key target with room for the index's key length.
  static Bytes id_key(std::uint32_t id) {
    Bytes k(4);
    codec::store_be32(k.data(), id);
    return k;
  }
  static Bytes group_key(std::uint32_t group) {
    Bytes k(8, 0);
    codec::store_be32(k.data(), group);
    return k;
  }

  // Record `id` of a numbered series: code "C" and seven digits, group id % 7.
  static Bytes numbered(std::uint32_t id) {
    char code[9];
    std::snprintf(code, sizeof code, "C%07u", id);
    return stock(id, code, id % 7);
  }
  static bool add_numbered(std::int16_t datfile, std::uint32_t id) {
    Bytes r = numbered(id);
    return ADDREC(datfile, r.data()) == 0;
  }
  // Finds record `id` by the id index (datfile + 1) and deletes it.
  static bool remove_by_id(std::int16_t datfile, std::uint32_t id) {
    Bytes key = id_key(id), out(kStockLength);
    return EQLREC(static_cast<std::int16_t>(datfile + 1), key.data(), out.data()) == 0 && DELREC(datfile) == 0;
  }

  DefinitionBlockDouble block_;
  std::unique_ptr<StockSet> set_;
  std::int16_t d = -1, by_id = -1, by_code = -1, by_group = -1;
};

// Empty when the data file and every index agree: every record in use is
// found in every index under the key built from it, every index entry
// points at a record in use that carries that key, and the active count
// matches. Otherwise the first disagreement. Reads through the engine.
inline std::string sets_disagree(std::int16_t datfile, int index_count) {
  wfils* data = tstfnm(datfile);
  if (data == nullptr) return "data file not open";
  const std::uint32_t length = data->hdr.record_length;
  std::map<std::uint32_t, Bytes> live;
  for (std::uint32_t pos = ixfirstrec(data->hdr), step = length; pos + length - 1 <= data->hdr.logical_end;
       pos += step) {
    step = length;
    // A deleted record needs only its mark and link on disk; a resource
    // (marker 0xFEFE, then its space) takes whole records of the grid.
    std::uint8_t mark[6] = {};
    if (ixio(IX_IOM_READ, *data, pos, mark, 1) != 0) return "record at " + std::to_string(pos) + " unreadable";
    if (mark[0] == 0xFF) continue;
    if (mark[0] == 0xFE) {
      if (ixio(IX_IOM_READ, *data, pos, mark, sizeof mark) != 0)
        return "record at " + std::to_string(pos) + " unreadable";
    }
    if (mark[0] == 0xFE && mark[1] == 0xFE) {
      const std::uint32_t space = codec::load_le32(mark + 2);
      if (space < length || space % length != 0) return "resource at " + std::to_string(pos) + " off the grid";
      step = space;
      continue;
    }
    Bytes r(length);
    if (REDREC(datfile, pos, r.data()) != 0) return "record at " + std::to_string(pos) + " unreadable";
    live[pos] = r;
  }
  if (DATENT(datfile) != live.size())
    return "active count " + std::to_string(DATENT(datfile)) + " for " + std::to_string(live.size()) + " records";
  for (int i = 1; i <= index_count; ++i) {
    const auto k = static_cast<std::int16_t>(datfile + i);
    const std::uint16_t key_length = tstfnm(k)->hdr.key_length;
    std::map<std::uint32_t, Bytes> entries;
    Bytes key(key_length);
    for (std::uint32_t pos = FRSKEY(k, key.data()); pos != 0; pos = NXTKEY(k, key.data())) {
      if (!live.count(pos)) return "index " + std::to_string(i) + " points at missing record " + std::to_string(pos);
      if (!entries.emplace(pos, key).second) return "index " + std::to_string(i) + " holds a record twice";
    }
    if (ixWNGV->uerr_cod != 0) return "index " + std::to_string(i) + " walk failed " + std::to_string(ixWNGV->uerr_cod);
    for (const auto& [pos, record] : live) {
      std::uint8_t built[255];
      const int n = frmkey(k, record.data(), built, pos, length);
      const auto e = entries.find(pos);
      if (n == 0 && e == entries.end()) continue;
      if (n == 0 || e == entries.end() || std::memcmp(built, e->second.data(), key_length) != 0)
        return "record " + std::to_string(pos) + " not found by index " + std::to_string(i);
    }
  }
  return {};
}

}  // namespace isam::testing
