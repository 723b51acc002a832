// The list fixture kit: a company file made by the Data Manager's own
// creation, with typed records (lists/tests/support/list_records.h) written
// through its member blocks in file layout, and ledgers of consistent
// cash-line sets generated from a seed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "codec/byte_order.h"
#include "datamanager/engine/dm_codes.h"
#include "datamanager/interface/dm_entry.h"
#include "datamanager/members/mem_fcb.h"
#include "datamanager/state/dm_global.h"
#include "dmtypes/recctl.h"
#include "foundation/date.h"
#include "foundation/handles.h"
#include "schema/dm_alter_rec.h"
#include "testing/datamanager/company_file_fixture.h"
#include "testing/lists/list_records.h"

// The member files the lists read; each is opened by the kit.
inline constexpr std::int16_t kListMemberFiles[] = {1, 2, 3, 4, 5, 7, 8, 9, 11, 13, 14, 15,
                                                    16, 18, 19, 21, 22, 24, 27, 34, 35};

class ListCompanyFile : public CompanyFileFixture {
 protected:
  void SetUp() override {
    CompanyFileFixture::SetUp();
    if (HasFatalFailure()) return;
    for (std::int16_t n : kListMemberFiles) open(n);
  }

  // Writes the record in file layout, as the Data Manager's write does:
  // the record fix-up first, then the engine's insert (which converts the
  // numeric fields by the stored layout). Returns its data-file position.
  // `convertAs` is the identifier the fix-up is told, the record's own
  // when 0: a record without one, which the fix-up refuses, is written so.
  std::uint32_t write(const RecordImage& record, std::int32_t convertAs = 0) {
    MEMFCB& block = state().GetMemFCB(record.file());
    RECCTL slot;
    slot.fRecordID = static_cast<std::uint32_t>(convertAs != 0 ? convertAs : record.id());
    slot.fMemberFile = record.file();
    slot.fData = muAllocHandle(static_cast<std::int32_t>(record.bytes().size()));
    slot.fSize = static_cast<std::uint32_t>(record.bytes().size());
    std::memcpy(*slot.fData, record.bytes().data(), record.bytes().size());
    std::uint32_t position = 0;
    EXPECT_EQ(DMAlterRec(&slot, true).fErrorCode, 0) << "member " << record.file();
    {
      const DMIsamLockHold lock(state());
      const DMError added = block.InsertRecord(*slot.fData, static_cast<std::uint32_t>(muHandleSize(slot.fData)),
                                               &position);
      EXPECT_EQ(added.fErrorCode, 0) << "member " << record.file() << " id " << record.id() << " native "
                                     << added.fNativeErrorCode;
    }
    muDisposeHandle(slot.fData);
    return position;
  }
  template <typename Typed>
  std::int32_t put(const Typed& typed) {
    const RecordImage image = typed.image();
    write(image);
    return image.id();
  }

  // The record with identifier `id` read back from the file in host layout
  // (empty when it is not there).
  std::vector<std::uint8_t> readBack(std::int16_t file, std::int32_t id) {
    MEMFCB& block = state().GetMemFCB(file);
    std::uint8_t key[4];
    codec::store_be32(key, static_cast<std::uint32_t>(id));
    std::vector<std::uint8_t> buffer(8192);
    std::uint32_t length = static_cast<std::uint32_t>(buffer.size());
    std::uint32_t position = 0;
    if (block.FindRecord(kFindEqual, 1, key, buffer.data(), &length, false, &position, false, 0).fErrorCode != 0) {
      return {};
    }
    RECCTL slot;
    slot.fRecordID = static_cast<std::uint32_t>(id);
    slot.fMemberFile = file;
    slot.fData = muAllocHandle(static_cast<std::int32_t>(length));
    slot.fSize = length;
    std::memcpy(*slot.fData, buffer.data(), length);
    EXPECT_EQ(DMAlterRec(&slot, false).fErrorCode, 0);
    std::vector<std::uint8_t> out(*slot.fData, *slot.fData + muHandleSize(slot.fData));
    muDisposeHandle(slot.fData);
    return out;
  }

  // False while the Data Manager answers `call` as an operation it does not
  // have yet (-9999 without a function number); tests over it skip then.
  template <typename Call>
  bool built(Call call) {
    call();
    DMError e{};
    DMGetLastError(fHandle, &e);
    return !(e.fErrorCode == kDMInternal && e.fDMFunction == 0);
  }
  bool recordOperationsBuilt() {
    return built([&] {
      if (char** r = DMUseRecord(fHandle, 1, 1)) DMReleaseRecord(fHandle, 1, codec::load_be32(reinterpret_cast<std::uint8_t*>(*r) + 8));
    });
  }
  bool keyOperationsBuilt() {
    return built([&] {
      std::uint8_t key[260] = {};
      std::int32_t position = 0;
      DMFirstKey(fHandle, 1, 1, 0, key, 4, &position);
    });
  }
  bool batchOperationsBuilt() {
    const bool yes = built([&] { DMStartIndexBatch(fHandle, 1, 2); });
    DMEndIndexBatch(fHandle, 1, 2);
    return yes;
  }

  // ---- Bulk generation ---------------------------------------------------------------
  struct Ledger {
    std::vector<std::int32_t> accounts;
    std::vector<std::int32_t> cards;
    std::vector<std::vector<CashLine>> sets;  // in set order, each with its lines
  };

  // The company record with the financial year ending in `endMonth` of
  // `firstYear`, and `accounts` accounts, `cards` cards and `sets` sets of
  // 1 to 4 cash lines each, dated over three calendar years from
  // 1 January of firstYear - 1. Same seed, same ledger.
  Ledger generateLedger(std::uint32_t seed, int accounts, int cards, int sets, std::int16_t endMonth = 6,
                        std::int16_t firstYear = 2005) {
    std::mt19937 random(seed);
    CompanyRecord company;
    company.fiscalEndMonth = endMonth;
    company.fiscalYear = firstYear;
    put(company);
    Ledger ledger;
    for (int i = 0; i < accounts; ++i) {
      Account a;
      a.id = 100 + i;
      a.type = static_cast<std::int16_t>(i % 9);
      a.number = 1000 + i;
      a.name = "Account " + std::to_string(i);
      ledger.accounts.push_back(put(a));
    }
    for (int i = 0; i < cards; ++i) {
      Card c;
      c.id = 500 + i;
      c.name = "Card " + std::to_string(i);
      c.firstName = i % 2 == 0 ? "Ann" : "";
      c.individual = i % 2 == 0;
      ledger.cards.push_back(put(c));
    }
    const CDate start(1, 1, firstYear - 1);
    std::int32_t nextLine = 1000;
    for (int s = 0; s < sets; ++s) {
      std::vector<CashLine> lines;
      const int count = 1 + static_cast<int>(random() % 4);
      CDate date(start.GetDateInSeconds() + static_cast<std::uint32_t>(random() % (3 * 365)));
      const DateTimeRec calendar = date.GetDateTimeRec();
      const auto [year, period] = fiscalYearAndPeriod(calendar.year, calendar.month, endMonth, firstYear);
      for (int l = 0; l < count; ++l) {
        CashLine line;
        line.id = nextLine++;
        line.set = 1 + s;
        line.line = l;
        line.amount = static_cast<double>(random() % 100000) / 100.0;
        if (!ledger.accounts.empty()) line.account = ledger.accounts[random() % ledger.accounts.size()];
        if (!ledger.cards.empty() && l == 0) line.card = ledger.cards[random() % ledger.cards.size()];
        line.date = date.GetDateInSeconds();
        line.fiscalYear = static_cast<std::int16_t>(year);
        line.period = static_cast<std::int16_t>(period);
        put(line);
        lines.push_back(line);
      }
      ledger.sets.push_back(std::move(lines));
    }
    return ledger;
  }

  // Financial year number (1 for the year that ends in endMonth of
  // firstYear) and period 1..12 of a calendar month.
  static std::pair<int, int> fiscalYearAndPeriod(int year, int month, int endMonth, int firstYear) {
    int period = month - endMonth + 12;
    int endingYear = year;
    if (period > 12) {
      period -= 12;
      ++endingYear;
    }
    return {endingYear - firstYear + 1, period};
  }
};
