// A small ISAM set for the record-level tests: records start with a 3-byte
// code and a 1-byte group; a unique index on the code (d + 1) and an index
// with duplicates on the group (d + 2, key length 1 + 4). Fixed-length
// 8-byte records, or variable-length records with an 8-byte fixed part.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "isam/access/isam_set.h"
#include "isam/store/isam_definition.h"
#include "isam/tests/support/engine_test_support.h"

class CodedSetTest : public EngineTest {
 public:
  static constexpr std::uint16_t kFixedPart = 8;

 protected:
  explicit CodedSetTest(bool variable = false) : variable_(variable) {}

  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(INTISAMX(6, 64, 16, 6, 0), 0);
    name_ = path("coded");
    indexes_[0].key_length = 3;
    indexes_[0].segment_count = 1;
    indexes_[0].segments = &segments_[0];
    indexes_[1].key_length = 5;
    indexes_[1].duplicates = 1;
    indexes_[1].segment_count = 1;
    indexes_[1].segments = &segments_[1];
    def_.file_name = name_.c_str();
    def_.record_length = kFixedPart;
    def_.index_count = 2;
    def_.indexes = indexes_;
    // No stored definition: the tests open nothing again.
    def_.data_mode = static_cast<std::uint16_t>(IX_DM_NO_DEFINITION | (variable_ ? IX_DM_VARIABLE : 0));
    ASSERT_EQ(CREIFIL(&def_), 0);
    d_ = def_.result_filno;
    code_ = static_cast<std::int16_t>(d_ + 1);
    group_ = static_cast<std::int16_t>(d_ + 2);
  }
  void TearDown() override {
    CLISAM();
    EngineTest::TearDown();
  }

  bool variable_;
  std::string name_;
  iseg segments_[2] = {{0, 3, 0}, {3, 1, 0}};
  iidx indexes_[2];
  ifil def_;
  std::int16_t d_ = -1, code_ = -1, group_ = -1;
};
