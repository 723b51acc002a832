// Where cash lines (member file 7), job allocations (member file 9) and
// sales and purchases (member file 15) keep the fields that the transaction
// inquiry's walks and filters read: byte offsets from the record's start in
// host layout, read through HeldRecord.
#pragma once

#include <cstdint>

#include "lists/records/member_file_numbers.h"

namespace transaction_lines {

using ::kCashFile;
using ::kJobLineFile;
using ::kSaleFile;

// ---- Cash lines ------------------------------------------------------------------
inline constexpr std::int32_t kAccountAt = 40;
inline constexpr std::int32_t kCardAt = 44;
inline constexpr std::int32_t kSecondCardAt = 48;
inline constexpr std::int32_t kSaleAt = 52;
inline constexpr std::int32_t kPayrollCategoryAt = 56;
inline constexpr std::int32_t kJobAt = 60;
inline constexpr std::int32_t kMemoAt = 64;  // texts 1 and 2
inline constexpr std::int32_t kListEightAt = 76;
inline constexpr std::int32_t kDateAt = 84;
inline constexpr std::int32_t kSecondDateAt = 88;
inline constexpr std::int32_t kFlagsAt = 96;  // 16-bit
inline constexpr std::uint16_t kPeriod13Flag = 0x0040;
inline constexpr std::uint16_t kRegisterLeftOutFlag = 0x0001;
inline constexpr std::int32_t kSecondFlagsAt = 98;  // 16-bit
inline constexpr std::uint16_t kSplitOverJobsFlag = 0x0080;
inline constexpr std::int32_t kJournalAt = 100;  // signed 16-bit
inline constexpr std::int32_t kKindAt = 106;     // signed 16-bit
inline constexpr std::int32_t kWindowAt = 108;   // signed 16-bit
inline constexpr std::int32_t kIdTextAt = 112;
inline constexpr std::int32_t kCurrencyLinkAt = 128;  // a record of member file 35
inline constexpr std::int32_t kItemAt = 152;
inline constexpr std::int32_t kSecondMemoAt = 156;  // text 1
inline constexpr int kSetIndex = 2;

// ---- Job allocations -------------------------------------------------------------
inline constexpr std::int32_t kAllocatedLineAt = 24;
inline constexpr std::int32_t kAllocationElementAt = 28;  // a record of member file 13
inline constexpr std::int32_t kAllocationFlagsAt = 36;
inline constexpr std::uint16_t kAllocationPeriod13Flag = 0x4000;
inline constexpr std::int32_t kAllocationBalanceAt = 40;  // signed 16-bit
inline constexpr std::int32_t kAllocationDateAt = 44;
inline constexpr std::int32_t kAllocationIdTextAt = 56;
inline constexpr std::int32_t kAllocationJournalAt = 66;
// Index 2: (kind, allocated line, job); its plain allocations are kind 12.
inline constexpr int kAllocationLineIndex = 2;
inline constexpr std::uint16_t kPlainAllocationKind = 12;

// ---- Sales and purchases: their two identifiers ------------------------------------
inline constexpr std::int32_t kSaleFirstIdAt = 140;
inline constexpr std::int32_t kSaleSecondIdAt = 150;

// Id texts are 10 bytes, zero-terminated when shorter.
inline constexpr int kIdTextLength = 10;

// The disjoint list of the jobs a request chose.
inline constexpr std::int32_t kJobsList = 4;

}  // namespace transaction_lines
