// A whole company file "Data:Books" made by the Data Manager's own creation
// in a temporary data root, with a started state whose member blocks open
// its members; and record images in host layout built from a member's
// stored layout.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/byte_order.h"
#include "datamanager/interface/dm_entry.h"
#include "datamanager/members/member_file_defs.h"
#include "datamanager/state/dm_global.h"
#include "isam/store/isam_definition.h"
#include "isam/store/layout_image.h"
#include "testing/datamanager/company_file_lists.h"
#include "testing/datamanager/dm_test_support.h"
#include "testing/datamanager/host_record.h"
#include "testing/foundation/temp_data_root.h"

class CompanyFileFixture : public TempDataRoot {
 protected:
  void SetUp() override {
    TempDataRoot::SetUp();
    fStates.SetUp();
    fHandle = fStates.begin();
    ASSERT_NE(fHandle, 0u);
    for (int i = 0; i < IX_ALT_SEQUENCE_ENTRIES; ++i) fAltSequence[i] = altSequenceWeight(i);
    fNames = pack(schemaFieldNames(true));
    // Index 2 of every member with two or more keeps the records whose
    // identifier (field 1) is not 0: a condition the engine parses.
    fExpressions = pack(schemaExpressionsBy(
        [](int n, int k) { return k == 2 ? fieldName(n, 1) + " != 0" : std::string(); }));
    const DMCreateInfo info = booksCreateInfo(fAltSequence, fNames, fExpressions);
    ASSERT_TRUE(DMCreateTAVODat(fHandle, &info, 0)) << DMGVar->GetCurrentError().fErrorCode;
    ASSERT_STREQ(state().GetDataFile(), "Data:Books");
  }
  void TearDown() override {
    for (std::int16_t n = 1; n <= schema::kMemberFileCount; ++n) state().GetMemFCB(n).CloseFile(true);
    fStates.TearDown();
    TempDataRoot::TearDown();
  }

  // The weight of byte i in the file's alternate collating sequence: the
  // bytes in reverse, so that tests see the sequence at work.
  virtual std::int16_t altSequenceWeight(int i) const { return static_cast<std::int16_t>(255 - i); }

  DM_GLOBAL& state() { return *reinterpret_cast<DM_GLOBAL*>(fHandle); }

  // Member n's block of the state, opened.
  MEMFCB& open(std::int16_t n) {
    MEMFCB& block = state().GetMemFCB(n);
    MEMFCBInit init;
    EXPECT_TRUE(dmGetMEMFCBInit(n, &init)) << n;
    const DMError opened = block.OpenFile(&state(), &init);
    EXPECT_EQ(opened.fErrorCode, 0) << "member " << n << " fn " << opened.fDMFunction << " native "
                                    << opened.fNativeErrorCode;
    return block;
  }

  // The layout rows of an open member, as the engine hands them out.
  static std::vector<DATOBJ> layoutRows(IsamFCB& block, std::vector<std::uint8_t>& storage) {
    std::vector<DATOBJ> rows;
    EXPECT_TRUE(memberLayoutRows(block, storage, rows));
    return rows;
  }

  // memberHostRecord: every field of the layout filled, identifier `id`.
  static std::vector<std::uint8_t> hostRecord(IsamFCB& block, std::uint32_t id, std::uint8_t seed = 1) {
    std::vector<std::uint8_t> out = memberHostRecord(block, id, seed);
    EXPECT_FALSE(out.empty());
    return out;
  }

  DMStateHolder fStates;
  DMHandle fHandle = 0;
  std::int16_t fAltSequence[IX_ALT_SEQUENCE_ENTRIES] = {};
  PackedList fNames;
  PackedList fExpressions;
};
