// Record writers for the journal, register and recurring list tests: the
// fields of transaction lines, sales, recurring entries and cards that those
// lists read, at their record offsets (testing/lists/list_records.h
// has the shared kit; these add what only these lists use).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/date.h"
#include "testing/lists/list_records.h"

// ---- Member file 7: a transaction line with every field the lists read ----------
struct JournalLine {
  std::int32_t id = 0;
  std::int32_t account = 0;      // 40
  std::int32_t card = 0;         // 48
  std::int32_t link52 = 0;       // 52, index 7's first field
  std::int32_t category = 0;     // 56, a payroll category
  std::int32_t group = 0;        // 68
  std::int32_t line = 0;         // 72: 0 on the line that opens its group
  std::uint32_t day = 0;         // 84, a day number
  std::uint16_t flags = 0;       // 96: 0x40 period 13, 0x08 payroll, 0x01 compared with the line before
  std::int16_t journal = 0;      // 100
  std::int16_t period = 0;       // 102
  std::int16_t year = 0;         // 104, financial year number
  std::int16_t kind = 0;         // 106
  std::int16_t window = 0;       // 108, the entry window
  std::string idText;            // 112, 10 bytes
  std::int32_t link128 = 0;      // 128
  RecordImage image() const {
    return RecordImage(7, id)
        .i32(40, account)
        .i32(48, card)
        .i32(52, link52)
        .i32(56, category)
        .i32(68, group)
        .i32(72, line)
        .u32(84, day)
        .u16(96, flags)
        .i16(100, journal)
        .i16(102, period)
        .i16(104, year)
        .i16(106, kind)
        .i16(108, window)
        .text(112, idText, 10)
        .i32(128, link128);
  }
};

// ---- Member file 11: a card with its kind and custom lists -----------------------
struct KindCard {
  std::int32_t id = 0;
  std::uint16_t kind = 0;                    // 12: 15 customer, 16 supplier
  std::string name;                          // 68, 54 bytes
  std::int32_t customLists[3] = {0, 0, 0};   // 192, 196, 200
  RecordImage image() const {
    return RecordImage(11, id, kind).text(68, name, 54).i32(192, customLists[0]).i32(196, customLists[1])
        .i32(200, customLists[2]);
  }
};

// ---- Member file 15: a sale or purchase ---------------------------------------------
struct Sale {
  std::int32_t id = 0;
  std::uint16_t kind = 22;       // 12: 22 sale, 23 purchase
  std::int32_t card = 0;         // 88
  std::uint32_t day = 0;         // 120
  std::int16_t window = 0;       // 130
  std::int16_t year = 0;         // 132
  std::int16_t period = 0;       // 134
  std::int16_t status = 0;       // 136
  std::string invoice;           // 140, 10 bytes
  RecordImage image() const {
    return RecordImage(15, id, kind).i32(88, card).u32(120, day).i16(130, window).i16(132, year).i16(134, period)
        .i16(136, status).text(140, invoice, 10);
  }
};

// ---- Member file 8: a recurring cash entry --------------------------------------------
struct RecurringCash {
  std::int32_t id = 0;
  std::int32_t card = 0;         // 36
  std::int32_t key52 = 0;        // 52: with 56 the unique key of index 2
  std::int32_t filter56 = 0;     // 56: 0 on the entries a recurring list shows
  std::int16_t owner = 0;        // 82, the window that owns it
  std::string name;              // 88, 32 bytes
  RecordImage image() const {
    return RecordImage(8, id).i32(36, card).i32(52, key52).i32(56, filter56).i16(82, owner).text(88, name, 32);
  }
};

// ---- Member file 21: a recurring sale or purchase ------------------------------------
struct RecurringSale {
  std::int32_t id = 0;
  std::uint16_t kind = 30;       // 12: journal + 30
  std::int16_t templateKind = 0; // 80: 3 needs time billing
  std::string name;              // 88, 32 bytes
  RecordImage image() const { return RecordImage(21, id, kind).i16(80, templateKind).text(88, name, 32); }
};

inline std::uint32_t DayNumber(int day, int month, int year) { return CDate(day, month, year).GetDateInSeconds(); }
