// Typed records of the master files as the account, card, item and category
// lists read them (the fields the kit's writers in list_records.h do not
// set), in file layout through RecordImage.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "testing/lists/list_records.h"

// ---- Member file 4: accounts, with the fields of the tree and currency walks ----
// Index 2 orders by type, number, level; the first account of a type has
// number 0 and level 1, the balance sheet and profit and loss headers number
// 0 and level 0 (types 0 and 3).
struct TreeAccount {
  std::int32_t id = 0;
  std::int16_t type = 0;        // 502
  std::int32_t number = 0;      // 484
  std::int16_t level = 1;       // 500
  std::uint16_t marked504 = 0;  // 504
  std::uint16_t marked506 = 0;  // 506: 1 for the accounts of currency lists
  std::int32_t currency = 0;    // 544
  std::uint16_t inactive = 0;   // 552
  std::string name{};           // 510, 32 bytes
  RecordImage image() const {
    return RecordImage(4, id).i16(502, type).i32(484, number).i16(500, level).u16(504, marked504)
        .u16(506, marked506).text(510, name, 32).i32(544, currency).u16(552, inactive);
  }
};

// ---- Member file 5: items ------------------------------------------------------------
struct Item {
  std::int32_t id = 0;
  std::uint16_t kind = 8;                   // 12: 8 items, 57 price levels
  std::int32_t card = 0;                    // 100
  std::array<std::uint16_t, 3> flags{};     // 116, 118, 120: indexes 4/5, 6/7, 8/9
  std::string number{};                     // 138, 32 bytes
  std::string name{};                       // 170, 32 bytes
  std::int32_t alpha = 0;                   // 496
  std::uint16_t inactive = 0;               // 544
  RecordImage image() const {
    RecordImage r(5, id, kind);
    r.i32(100, card).text(138, number, 32).text(170, name, 32).i32(496, alpha).u16(544, inactive);
    for (std::size_t i = 0; i < flags.size(); ++i) r.u16(116 + 2 * static_cast<std::uint32_t>(i), flags[i]);
    return r;
  }
};

// ---- Member file 11: cards, every field the card lists and filters read ---------------
struct CardRecord {
  std::int32_t id = 0;
  std::uint16_t kind = 1;                     // 12
  std::string lastName{};                     // 16, 31 bytes: FileAccess::GetCardName
  std::string firstName{};                    // 47, 21 bytes
  std::string name{};                         // 68, 54 bytes
  std::string identifier{};                   // 122, 16 bytes
  std::uint16_t inactive = 0;                 // 138
  std::array<std::int32_t, 5> addresses{};    // 140..156
  std::uint16_t flags = 0;                    // 176: 0x8000 an individual
  std::uint32_t identifierFlags = 0;          // 180
  std::array<std::int32_t, 3> customLists{};  // 192, 196, 200
  std::int32_t currency = 0;                  // 212
  RecordImage image() const {
    RecordImage r(11, id, kind);
    r.text(16, lastName, 31).text(47, firstName, 21).text(68, name, 54).text(122, identifier, 16).u16(138, inactive).u16(176, flags)
        .u32(180, identifierFlags).i32(212, currency);
    for (std::size_t i = 0; i < addresses.size(); ++i) r.i32(140 + 4 * static_cast<std::uint32_t>(i), addresses[i]);
    for (std::size_t i = 0; i < customLists.size(); ++i) r.i32(192 + 4 * static_cast<std::uint32_t>(i), customLists[i]);
    return r;
  }
};

// ---- Member file 13: jobs, by name (index 6) ----------------------------------------------
struct Job {
  std::int32_t id = 0;
  std::string name{};  // 788, 16 bytes
  RecordImage image() const { return RecordImage(13, id).text(788, name, 16); }
};

// ---- Member file 14: contact log, by card and contact date (index 2) ------------------------
struct ContactLog {
  std::int32_t id = 0;
  std::int32_t card = 0;          // 16
  std::uint32_t contacted = 0;    // 24: day number
  std::uint32_t recontact = 0;    // 32: day number, 0 for none
  RecordImage image() const { return RecordImage(14, id).i32(16, card).u32(24, contacted).u32(32, recontact); }
};
