// Record writers for the transaction inquiry's tests: cash lines with every
// field the search-by walks and the line filters read, job allocations,
// sales with their two identifiers and a user's restricted windows; and a
// fixture that builds lists over them as the Data Manager's builder does.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "foundation/accounting_date.h"
#include "foundation/date.h"
#include "lists/access/file_access.h"
#include "lists/builders/list_builder.h"
#include "lists/request/comparison_criteria.h"
#include "lists/request/list_sorter.h"
#include "lists/request/list_ui_data_kinds.h"
#include "lists/tests/support/list_company_file.h"
#include "lists/tests/support/master_records.h"

// ---- Member file 7: a cash line as the walks read it ------------------------------
struct InquiryLine {
  std::int32_t id = 0;
  double amount = 0.0;            // 16
  std::int32_t account = 0;       // 40, index 5
  std::int32_t card = 0;          // 44, index 6
  std::int32_t secondCard = 0;    // 48
  std::int32_t sale = 0;          // 52, index 7
  std::int32_t payroll = 0;       // 56, index 8
  std::int32_t job = 0;           // 60
  std::int32_t memo = 0;          // 64: texts 1 and 2
  std::int32_t set = 0;           // 68
  std::int32_t line = 0;          // 72: 0 on the set's first line
  std::int32_t listEight = 0;     // 76
  std::uint32_t date = 0;         // 84
  std::uint32_t secondDate = 0;   // 88
  std::uint16_t flags = 0;        // 96: 0x0040 period 13, 0x0001 left out of the register
  std::uint16_t flags2 = 0;       // 98: 0x0080 split over several jobs
  std::int16_t journal = 1;       // 100
  std::int16_t period = 0;        // 102
  std::int16_t fiscalYear = 0;    // 104
  std::int16_t kind = 0;          // 106
  std::int16_t window = 0;        // 108
  std::string idText{};             // 112, 10 bytes
  std::int32_t currencyLink = 0;  // 128, a record of member file 35
  std::int32_t item = 0;          // 152, index 19
  std::int32_t secondMemo = 0;    // 156: text 1
  RecordImage image() const {
    return RecordImage(7, id)
        .f64(16, amount).i32(40, account).i32(44, card).i32(48, secondCard).i32(52, sale).i32(56, payroll)
        .i32(60, job).i32(64, memo).i32(68, set).i32(72, line).i32(76, listEight).u32(84, date)
        .u32(88, secondDate).u16(96, flags).u16(98, flags2).i16(100, journal).i16(102, period)
        .i16(104, fiscalYear).i16(106, kind).i16(108, window).text(112, idText, 10).i32(128, currencyLink)
        .i32(152, item).i32(156, secondMemo);
  }
};

// ---- Member file 9: a job allocation as the category walk reads it --------------
struct InquiryAllocation {
  std::int32_t id = 0;
  std::uint16_t kind = 12;       // 12, the record kind
  std::int32_t line = 0;         // 24, the cash line allocated
  std::int32_t element = 0;      // 28, a record of member file 13 (index 5)
  std::uint16_t flags = 0;       // 36: 0x4000 period 13
  std::int16_t balance = 0;      // 40, the balance-sheet rule's value
  std::uint32_t date = 0;        // 44
  std::int32_t account = 0;      // 48
  std::int16_t period = 0;       // 52
  std::int16_t fiscalYear = 0;   // 54
  std::string idText{};            // 56, 10 bytes
  std::int16_t journal = 1;      // 66
  RecordImage image() const {
    return RecordImage(9, id, kind)
        .i32(24, line).i32(28, element).u16(36, flags).i16(40, balance).u32(44, date).i32(48, account)
        .i16(52, period).i16(54, fiscalYear).text(56, idText, 10).i16(66, journal);
  }
};

// ---- Member file 15: a sale or purchase with its two identifiers -----------------
struct InquirySale {
  std::int32_t id = 0;
  std::uint16_t kind = 22;
  std::string first{};   // 140, 10 bytes: the invoice number
  std::string second{};  // 150, 22 bytes
  RecordImage image() const { return RecordImage(15, id, kind).text(140, first, 10).text(150, second, 22); }
};

// The company of these tests: financial year 1 ends on 30 June 2005.
inline constexpr std::int16_t kInquiryEndMonth = 6;
inline constexpr std::int16_t kInquiryFirstYear = 2005;

inline CAccountingDate Day(int day, int month, int year, bool period13 = false) {
  return CAccountingDate(CDate(day, month, year), period13);
}

class InquiryListFile : public ListCompanyFile {
 protected:
  // Id texts and invoice numbers compare in their natural order.
  std::int16_t altSequenceWeight(int i) const override { return static_cast<std::int16_t>(i); }

  void SetUp() override {
    ListCompanyFile::SetUp();
    if (HasFatalFailure()) return;
    if (!recordOperationsBuilt() || !keyOperationsBuilt()) {
      GTEST_SKIP() << "the Data Manager's record and key operations are not built yet";
    }
  }

  void putCompany(std::uint16_t first_preferences = 0, std::int32_t electronic_payments = 0) {
    CompanyRecord company;
    company.fiscalEndMonth = kInquiryEndMonth;
    company.fiscalYear = kInquiryFirstYear;
    company.preferences[0] = first_preferences;
    company.defaultAccounts[3] = electronic_payments;
    put(company);
  }

  // Date, financial year and period of a line or allocation; in period 13
  // the date is the year's last day and the line carries its flag.
  template <typename Line>
  static void date(Line& line, CAccountingDate const& when, std::uint16_t period13_mask) {
    line.date = when.GetDateInSeconds();
    DateTimeRec const calendar = when.GetDateTimeRec();
    auto const [year, period] =
        fiscalYearAndPeriod(calendar.year, calendar.month, kInquiryEndMonth, kInquiryFirstYear);
    line.fiscalYear = static_cast<std::int16_t>(year);
    line.period = static_cast<std::int16_t>(when.IsPeriod13() ? 13 : period);
    if (when.IsPeriod13()) line.flags |= period13_mask;
  }
  static InquiryLine& dated(InquiryLine& line, CAccountingDate const& when) {
    date(line, when, 0x0040);
    return line;
  }
  static InquiryAllocation& dated(InquiryAllocation& allocation, CAccountingDate const& when) {
    date(allocation, when, 0x4000);
    return allocation;
  }

  // The search fixture: the company (first preference word given), user 7
  // who may not open window 22, and lines of every search-by kind, each
  // line the first of its own set. Dates in 2005 unless said.
  //   account 100: 1001 10 Jan j2 "A1" 10; 1002 31 Mar j1 "B2" 20; 1003 1 Apr
  //     j2 "C3"; 1004 30 Jun in period 13 j1 "D4"; 1005 15 Feb j1 "7" 500,
  //     window 22. Account 101: 1011 5 Mar; 1012 6 Mar, window 300.
  //   sales 57 "00057" and 58 "00058" (kind 22): 57 has 1101 (3 Mar 2003 j3),
  //     1201, 1102 (20 Jan j1), 1103 (9 Sep 2007 j2); 58 has 1202, 1111 (12 Jan).
  //     Sale 59 (no record): 1121 10 Jan 500 window 22; 1122 11 Jan 300;
  //     1123 12 Jan 50.
  //   card 500: 1201 5 Jan (sale 57), 1202 6 Jan (sale 58), 1203 7 Jan.
  //   payroll category 30: 1301 4 Jan, 1303 6 Jan (second card 12), 1302 5 Jan (13).
  //   jobs 80, 81 and a damaged -1: allocations 5001 (8 Jan, value 0) and
  //     5002 (9 Jan, value 5) of 80, 5003 (10 Jan) and 5004 (11 Jan, its
  //     line entered in window 22) of 81, of lines 1401..1404.
  //   item 600: 1501 2 Feb flagged 0x0001, 1502 3 Feb, 1503 4 Feb; item 601
  //     without lines.
  // Accounts 100 and 101 are the balance sheet's, marked for list 10.
  void putSearchFixture(std::uint16_t first_preferences = 0) {
    putCompany(first_preferences);
    put(RestrictedWindows{2, 7, {22}});
    put(TreeAccount{.id = 90, .type = 0, .number = 0, .level = 0});
    put(TreeAccount{.id = 100, .type = 0, .number = 1000, .level = 1, .marked506 = 1});
    put(TreeAccount{.id = 101, .type = 0, .number = 1001, .level = 1, .marked506 = 1});
    put(TreeAccount{.id = 91, .type = 3, .number = 0, .level = 0});
    put(Item{.id = 600, .number = "I600"});
    put(Item{.id = 601, .number = "I601"});
    auto line = [&](std::int32_t id, CAccountingDate const& when, auto&& fill) {
      InquiryLine l;
      l.id = id;
      l.set = id;
      dated(l, when);
      fill(l);
      put(l);
    };
    auto account = [&](std::int32_t id, std::int32_t account, CAccountingDate const& when, std::int16_t journal,
                       char const* text, double amount, std::int16_t window) {
      line(id, when, [&](InquiryLine& l) {
        l.account = account;
        l.journal = journal;
        l.idText = text;
        l.amount = amount;
        l.window = window;
      });
    };
    account(1001, 100, Day(10, 1, 2005), 2, "A1", 10.0, 0);
    account(1002, 100, Day(31, 3, 2005), 1, "B2", 20.0, 0);
    account(1003, 100, Day(1, 4, 2005), 2, "C3", 30.0, 0);
    account(1004, 100, Day(30, 6, 2005, true), 1, "D4", 40.0, 0);
    account(1005, 100, Day(15, 2, 2005), 1, "7", 500.0, 22);
    account(1011, 101, Day(5, 3, 2005), 1, "E5", 1.0, 0);
    account(1012, 101, Day(6, 3, 2005), 1, "E6", 1.0, 300);

    put(InquirySale{.id = 57, .first = "00057"});
    put(InquirySale{.id = 58, .first = "00058"});
    auto sale = [&](std::int32_t id, std::int32_t sale, CAccountingDate const& when, std::int16_t journal,
                    double amount, std::int16_t window) {
      line(id, when, [&](InquiryLine& l) {
        l.sale = sale;
        l.journal = journal;
        l.amount = amount;
        l.window = window;
      });
    };
    sale(1101, 57, Day(3, 3, 2003), 3, 1.0, 0);
    sale(1102, 57, Day(20, 1, 2005), 1, 1.0, 0);
    sale(1103, 57, Day(9, 9, 2007), 2, 1.0, 0);
    sale(1111, 58, Day(12, 1, 2005), 1, 1.0, 0);
    sale(1121, 59, Day(10, 1, 2005), 1, 500.0, 22);
    sale(1122, 59, Day(11, 1, 2005), 1, 300.0, 0);
    sale(1123, 59, Day(12, 1, 2005), 1, 50.0, 0);
    line(1201, Day(5, 1, 2005), [](InquiryLine& l) {
      l.card = 500;
      l.sale = 57;
    });
    line(1202, Day(6, 1, 2005), [](InquiryLine& l) {
      l.card = 500;
      l.sale = 58;
    });
    line(1203, Day(7, 1, 2005), [](InquiryLine& l) { l.card = 500; });

    line(1301, Day(4, 1, 2005), [](InquiryLine& l) {
      l.payroll = 30;
      l.secondCard = 12;
    });
    line(1302, Day(5, 1, 2005), [](InquiryLine& l) {
      l.payroll = 30;
      l.secondCard = 13;
    });
    line(1303, Day(6, 1, 2005), [](InquiryLine& l) {
      l.payroll = 30;
      l.secondCard = 12;
    });

    for (std::int32_t job : {80, 81, -1}) put(PlainRecord{13, job});
    auto allocation = [&](std::int32_t id, std::int32_t job, std::int32_t of, CAccountingDate const& when,
                          std::int16_t balance, std::int16_t window = 0) {
      line(of, when, [&](InquiryLine& l) { l.window = window; });
      InquiryAllocation a;
      a.id = id;
      a.line = of;
      a.element = job;
      a.balance = balance;
      dated(a, when);
      put(a);
    };
    allocation(5001, 80, 1401, Day(8, 1, 2005), 0);
    allocation(5002, 80, 1402, Day(9, 1, 2005), 5);
    allocation(5003, 81, 1403, Day(10, 1, 2005), 0);
    allocation(5004, 81, 1404, Day(11, 1, 2005), 0, 22);

    line(1501, Day(2, 2, 2005), [](InquiryLine& l) {
      l.item = 600;
      l.flags |= 0x0001;
    });
    line(1502, Day(3, 2, 2005), [](InquiryLine& l) { l.item = 600; });
    line(1503, Day(4, 2, 2005), [](InquiryLine& l) { l.item = 600; });
  }

  // Lines of `count` sets over accounts 100.., cards 500.., sales 57..,
  // items 600.., payroll categories 30.. and jobs 80.., with journals 1 to 4,
  // id texts, amounts, memos and dates over three years (some in period
  // 13), each with one job allocation. Same seed, same lines.
  std::vector<InquiryLine> generateInquiryLines(std::uint32_t seed, int count, int elements) {
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<std::uint32_t>(n)); };
    std::vector<InquiryLine> lines;
    for (int memo = 0; memo < elements; ++memo) {
      put(TextRecord{3, 900 + memo, {"Memo " + std::to_string(memo), memo % 2 == 0 ? "paid" : "owed"}});
    }
    for (int i = 0; i < count; ++i) {
      InquiryLine line;
      line.id = 2000 + i;
      line.set = 1 + i;
      line.amount = static_cast<double>(pick(100000)) / 100.0;
      line.account = 100 + pick(elements);
      line.card = 500 + pick(elements);
      line.sale = 57 + pick(elements);
      line.item = 600 + pick(elements);
      line.payroll = 30 + pick(elements);
      line.job = 80 + pick(elements);
      line.memo = 900 + pick(elements);
      line.journal = static_cast<std::int16_t>(1 + pick(4));
      line.idText = std::to_string(pick(60));
      CDate when(1, 1, kInquiryFirstYear - 1);
      when.IncrementDay(pick(3 * 365));
      DateTimeRec const calendar = when.GetDateTimeRec();
      bool const period13 = calendar.month == kInquiryEndMonth && calendar.day == 30 && pick(2) == 0;
      dated(line, CAccountingDate(when, period13));
      put(line);
      InquiryAllocation allocation;
      allocation.id = 5000 + i;
      allocation.line = line.id;
      allocation.element = line.job;
      allocation.journal = line.journal;
      allocation.idText = line.idText;
      allocation.account = line.account;
      dated(allocation, CAccountingDate(when, period13));
      put(allocation);
      lines.push_back(line);
    }
    return lines;
  }

  // What BuildList of the list answers, with the request's own parameters
  // and sorter (the sorter keeps the keys added when nothing was sorted).
  std::vector<std::int32_t> build(int list_id, ListUIData& parameters, ListSorter& sorter,
                                  ListBuilder::SearchWalkForTesting walk = ListBuilder::SearchWalkForTesting::kByRule) {
    FileAccess access(fHandle);
    return build(access, list_id, parameters, sorter, walk);
  }
  static std::vector<std::int32_t> build(FileAccess& access, int list_id, ListUIData& parameters,
                                         ListSorter& sorter,
                                         ListBuilder::SearchWalkForTesting walk =
                                             ListBuilder::SearchWalkForTesting::kByRule,
                                         std::size_t fileOrderMost = ListBuilder::kFileOrderMostRecords) {
    ComparisonCriteria criteria(access);
    ListBuilder builder(access, list_id, criteria, &parameters, sorter);
    builder.SetSearchWalkForTesting(walk);
    builder.SetFileOrderMostForTesting(fileOrderMost);
    EXPECT_TRUE(builder.BuildList()) << "list " << list_id << " error " << builder.GetError();
    return elementsOf(builder);
  }
  static std::vector<std::int32_t> elementsOf(ListBuilder const& builder) {
    std::vector<std::int32_t> ids;
    for (std::int32_t i = 0; i < builder.GetElementCount(); ++i) ids.push_back(builder.GetElement(i));
    return ids;
  }

  // No record of any member is left held.
  void expectNothingHeld() {
    for (std::int16_t n : kListMemberFiles) EXPECT_EQ(state().GetMemFCB(n).GetNumRecCtlInUse(), 0) << "member " << n;
  }
};
