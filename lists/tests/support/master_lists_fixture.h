// A company file of the fixture kit with one list request's objects over
// it (file access, criteria, sorter), for tests that build master lists
// through ListBuilder. Skips when the Data Manager's record or key
// operations are not there.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "lists/access/file_access.h"
#include "lists/builders/list_builder.h"
#include "lists/request/comparison_criteria.h"
#include "lists/request/list_sorter.h"
#include "lists/tests/support/list_company_file.h"
#include "lists/tests/support/master_records.h"

// Preference bits: multi-currency (735, company word 28), items by name
inline constexpr std::uint16_t kItemsByNameBit = 0x8000;
inline constexpr std::uint16_t kCardsByIdentifierBit = 0x0040;

class MasterListFile : public ListCompanyFile {
 protected:
  void SetUp() override {
    ListCompanyFile::SetUp();
    if (HasFatalFailure()) return;
    if (!recordOperationsBuilt() || !keyOperationsBuilt() || !batchOperationsBuilt()) {
      GTEST_SKIP() << "the Data Manager's record, key or batch operations are not built yet";
    }
    fAccess = std::make_unique<FileAccess>(fHandle);
    fCriteria = std::make_unique<ComparisonCriteria>(*fAccess);
  }
  void TearDown() override {
    fCriteria.reset();
    fAccess.reset();
    ListCompanyFile::TearDown();
  }

  // Texts still collate in reverse (Z to A), but the zero byte weighs least,
  // as in a company's own sequence: a key search pads its bytes with zeros
  // to start before every key that begins with them.
  std::int16_t altSequenceWeight(int i) const override {
    return static_cast<std::int16_t>(i == 0 ? 0 : 256 - i);
  }

  // The company record (word 28 and the local currency given), user 0 with
  // no preference set and user kPreferringUser with 741 and 861 set.
  void settings(std::uint16_t company28 = 0, std::int32_t local = 0) {
    CompanyRecord company;
    company.preferences[0] = company28;
    company.localCurrency = local;
    put(company);
    UserRecord plain;
    plain.id = 2;
    put(plain);
    UserRecord preferring;
    preferring.id = 3;
    preferring.userId = kPreferringUser;
    preferring.preferences[1] = kItemsByNameBit;
    preferring.preferences[3] = kCardsByIdentifierBit;
    put(preferring);
  }
  static constexpr std::int32_t kPreferringUser = 1;

  // Builds `list_id` through BuildList (null parameters: the factory's);
  // the identifiers in list order. Every record read must be given back.
  std::vector<std::int32_t> build(int list_id, ListUIData* parameters = nullptr) {
    ListBuilder builder(*fAccess, list_id, *fCriteria, parameters, fSorter);
    EXPECT_TRUE(builder.BuildList()) << "list " << list_id;
    EXPECT_EQ(heldRecords(), 0) << "list " << list_id;
    return idsOf(builder);
  }

  static std::vector<std::int32_t> idsOf(ListBuilder const& builder) {
    std::vector<std::int32_t> ids;
    for (std::int32_t i = 0; i < builder.GetElementCount(); ++i) ids.push_back(builder.GetElement(i));
    return ids;
  }

  // The sorter's keys as field ids.
  std::vector<std::int32_t> sortKeys() const {
    std::vector<std::int32_t> keys;
    SortType key;
    for (int i = 0; fSorter.GetSort(i, key); ++i) keys.push_back(key.fieldId);
    return keys;
  }

  int heldRecords() {
    int held = 0;
    for (std::int16_t n : kListMemberFiles) held += static_cast<int>(state().GetMemFCB(n).GetNumRecCtlInUse());
    return held;
  }

  std::unique_ptr<FileAccess> fAccess;
  std::unique_ptr<ComparisonCriteria> fCriteria;
  ListSorter fSorter;
};
