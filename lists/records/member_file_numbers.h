// The member files the list engine reads, by the number each has in every
// company file. One name per member file: the builders, the field readers
// and the file access all say which file they read by these.
#pragma once

#include <cstdint>

inline constexpr std::int16_t kMiscFile = 1;
inline constexpr std::int16_t kMemoFile = 3;
inline constexpr std::int16_t kAccountFile = 4;
inline constexpr std::int16_t kItemFile = 5;
inline constexpr std::int16_t kCashFile = 7;            // journal (cash) lines
inline constexpr std::int16_t kRecurringCashFile = 8;
inline constexpr std::int16_t kJobLineFile = 9;         // job allocations of cash lines
inline constexpr std::int16_t kCardFile = 11;
inline constexpr std::int16_t kJobFile = 13;
inline constexpr std::int16_t kContactLogFile = 14;
inline constexpr std::int16_t kSaleFile = 15;           // sales and purchases
inline constexpr std::int16_t kAddressFile = 18;
inline constexpr std::int16_t kTextKeyFile = 20;
inline constexpr std::int16_t kRecurringSaleFile = 21;
inline constexpr std::int16_t kPayrollCategoryFile = 24;
inline constexpr std::int16_t kCurrencyFile = 34;
inline constexpr std::int16_t kCurrencyLinkFile = 35;
