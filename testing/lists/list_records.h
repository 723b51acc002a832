// Typed record images for list tests: one writer per member file the lists
// read, fields set by name at their record offsets, big-endian host layout
// through the byte codecs. Each builds the image of its member file's
// record length (text records: their fixed part and the texts behind it).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "codec/byte_order.h"
#include "datamanager/members/member_file_defs.h"

// A host-layout record of member file `file` with its header filled.
class RecordImage {
 public:
  RecordImage(std::int16_t file, std::int32_t id, std::uint16_t kind = 0) : fFile(file) {
    MEMFCBInit init;
    dmGetMEMFCBInit(file, &init);
    fBytes.assign(init.fRecordLength, 0);
    u32(8, static_cast<std::uint32_t>(id));
    u16(12, kind);
  }
  RecordImage& u16(std::uint32_t at, std::uint16_t v) {
    codec::store_be16(fBytes.data() + at, v);
    return *this;
  }
  RecordImage& i16(std::uint32_t at, std::int16_t v) { return u16(at, static_cast<std::uint16_t>(v)); }
  RecordImage& u32(std::uint32_t at, std::uint32_t v) {
    codec::store_be32(fBytes.data() + at, v);
    return *this;
  }
  RecordImage& i32(std::uint32_t at, std::int32_t v) { return u32(at, static_cast<std::uint32_t>(v)); }
  RecordImage& f64(std::uint32_t at, double v) {
    codec::store_be_f64(fBytes.data() + at, v);
    return *this;
  }
  // The text and its terminator in a field of `width` bytes (cut to width - 1).
  RecordImage& text(std::uint32_t at, const std::string& s, std::uint32_t width) {
    const std::size_t n = std::min<std::size_t>(s.size(), width - 1);
    std::memset(fBytes.data() + at, 0, width);
    std::memcpy(fBytes.data() + at, s.data(), n);
    return *this;
  }
  // Appends NUL-terminated texts behind the fixed part (text records).
  RecordImage& texts(const std::vector<std::string>& list) {
    for (const std::string& s : list) {
      fBytes.insert(fBytes.end(), s.begin(), s.end());
      fBytes.push_back(0);
    }
    return *this;
  }

  std::int16_t file() const { return fFile; }
  std::int32_t id() const { return static_cast<std::int32_t>(codec::load_be32(fBytes.data() + 8)); }
  const std::vector<std::uint8_t>& bytes() const { return fBytes; }
  std::vector<std::uint8_t>& bytes() { return fBytes; }

 private:
  std::int16_t fFile;
  std::vector<std::uint8_t> fBytes;
};

// ---- Member file 1 (misc): the company record and the users' records --------
struct CompanyRecord {
  std::int32_t id = 1;
  std::array<std::uint16_t, 10> preferences{};  // words at 28..47
  std::array<std::int32_t, 24> defaultAccounts{};  // at 84 + 4t
  std::int32_t payrollWages = 0;                   // 304
  std::int16_t fiscalEndMonth = 6;                 // 338
  std::int16_t fiscalYear = 2005;                  // 340
  std::int32_t localCurrency = 0;                  // 436
  std::uint16_t count560 = 0;
  std::uint16_t count562 = 0;
  RecordImage image() const {
    RecordImage r(1, id, 2);
    for (std::size_t i = 0; i < preferences.size(); ++i) r.u16(28 + 2 * static_cast<std::uint32_t>(i), preferences[i]);
    for (std::size_t t = 0; t < defaultAccounts.size(); ++t) r.i32(84 + 4 * static_cast<std::uint32_t>(t), defaultAccounts[t]);
    return r.i32(304, payrollWages).i16(338, fiscalEndMonth).i16(340, fiscalYear).i32(436, localCurrency)
        .u16(560, count560).u16(562, count562);
  }
};

struct UserRecord {
  std::int32_t id = 0;
  std::int32_t userId = 0;                       // 16, part of index 2's key
  std::array<std::uint16_t, 10> preferences{};   // words at 28..47
  RecordImage image() const {
    RecordImage r(1, id, 52);
    r.i32(16, userId);
    for (std::size_t i = 0; i < preferences.size(); ++i) r.u16(28 + 2 * static_cast<std::uint32_t>(i), preferences[i]);
    return r;
  }
};

// ---- Text records: member files 2 (alpha), 3 (memo), 18 (address), 27 ------
// A user's restricted-window record (misc kind 206; kind and user id are
// index 2's key): window n is bit 7 - n % 8 of byte 24 + n / 8. Windows
// outside 0 to 255 are not written.
struct RestrictedWindows {
  std::int32_t id = 0;
  std::int32_t userId = 0;  // 16
  std::vector<int> windows;
  RecordImage image() const {
    RecordImage r(1, id, 206);
    r.i32(16, userId);
    for (int w : windows) {
      if (w >= 0 && w <= 255) r.bytes()[24 + static_cast<std::size_t>(w / 8)] |= static_cast<std::uint8_t>(0x80 >> (w % 8));
    }
    return r;
  }
};

// Bit 5 of the company's first preference word: multi-currency (735).
inline constexpr std::uint16_t kMultiCurrencyBit = 0x0020;

struct TextRecord {
  std::int16_t file = 3;
  std::int32_t id = 0;
  std::vector<std::string> texts;  // from offset 22, each NUL-terminated
  RecordImage image() const {
    RecordImage r(file, id);
    r.bytes().resize(22);
    return r.texts(texts);
  }
};

// ---- Member file 4: accounts ----------------------------------------------------
struct Account {
  std::int32_t id = 0;
  std::int32_t number = 0;     // 484
  std::uint16_t firstOfType = 1;  // 500: 0 on the chart headers
  std::int16_t type = 0;       // 502
  std::string name;            // 510, 32 bytes
  std::int32_t currency = 0;   // 544
  RecordImage image() const {
    return RecordImage(4, id).i32(484, number).u16(500, firstOfType).i16(502, type).text(510, name, 32)
        .i32(544, currency);
  }
};

// ---- Member file 7: cash lines (sets of lines) -----------------------------------
struct CashLine {
  std::int32_t id = 0;
  double amount = 0.0;          // 16
  std::int32_t account = 0;     // 40
  std::int32_t card = 0;        // 48
  std::int32_t set = 0;         // 68
  std::int32_t line = 0;        // 72: 0 only on the set's first line
  std::uint32_t date = 0;       // 84: day number
  std::int16_t period = 0;      // 102
  std::int16_t fiscalYear = 0;  // 104, signed
  std::int16_t window = 0;      // 108
  std::int32_t link35 = 0;      // 128
  RecordImage image() const {
    return RecordImage(7, id).f64(16, amount).i32(40, account).i32(48, card).i32(68, set).i32(72, line)
        .u32(84, date).i16(102, period).i16(104, fiscalYear).i16(108, window).i32(128, link35);
  }
};

// ---- Member file 8 ------------------------------------------------------------------
struct Record8 {
  std::int32_t id = 0;
  std::int32_t currency = 0;  // 120
  RecordImage image() const { return RecordImage(8, id).i32(120, currency); }
};

// ---- Member file 9: job allocation lines ----------------------------------------------
struct JobLine {
  std::int32_t id = 0;
  std::uint16_t kind = 12;        // 12 or 130
  std::int32_t parentCash = 0;    // 24
  std::int32_t second = 0;        // 28
  std::int32_t link16 = 0;        // 32
  RecordImage image() const {
    return RecordImage(9, id, kind).i32(24, parentCash).i32(28, second).i32(32, link16);
  }
};

// ---- Member file 11: cards --------------------------------------------------------------
struct Card {
  std::int32_t id = 0;
  std::string name;                    // 16, 31 bytes
  std::string firstName;               // 47, 21 bytes
  std::array<std::int32_t, 5> addresses{};  // 140..156
  bool individual = false;             // 176 bit 15
  std::int32_t currency = 0;           // 212
  RecordImage image() const {
    RecordImage r(11, id);
    r.text(16, name, 31).text(47, firstName, 21).u16(176, individual ? 0x8000 : 0).i32(212, currency);
    for (std::size_t i = 0; i < addresses.size(); ++i) r.i32(140 + 4 * static_cast<std::uint32_t>(i), addresses[i]);
    return r;
  }
};

// ---- Member files 15, 16, 19, 21, 22, 24, 34, 35 and the rest ---------------------------
struct Record15 {
  std::int32_t id = 0;
  std::int32_t link35 = 0;  // 172
  RecordImage image() const { return RecordImage(15, id).i32(172, link35); }
};
struct Record16 {
  std::int32_t id = 0;
  std::int32_t link15 = 0;  // 56
  RecordImage image() const { return RecordImage(16, id).i32(56, link15); }
};
struct Record19 {
  std::int32_t id = 0;
  std::int16_t linkFile = 0;  // 12, the record kind
  std::int32_t linkId = 0;    // 56
  RecordImage image() const { return RecordImage(19, id, static_cast<std::uint16_t>(linkFile)).i32(56, linkId); }
};
struct Record21 {
  std::int32_t id = 0;
  std::int32_t currency = 0;  // 56
  RecordImage image() const { return RecordImage(21, id).i32(56, currency); }
};
struct Record22 {
  std::int32_t id = 0;
  std::int32_t link21 = 0;  // 48
  RecordImage image() const { return RecordImage(22, id).i32(48, link21); }
};
struct PayrollCategory {
  std::int32_t id = 0;
  std::uint16_t type = 0;    // 12, the record kind
  std::uint16_t flags = 0;   // 16: bit 0 printable, bits 3-5 expense type
  std::string name;          // 32
  RecordImage image() const { return RecordImage(24, id, type).u16(16, flags).text(32, name, 32); }
};
struct Currency {
  std::int32_t id = 0;
  std::array<std::int32_t, 13> accounts{};  // 24 + 4 x slot
  RecordImage image() const {
    RecordImage r(34, id);
    for (std::size_t i = 0; i < accounts.size(); ++i) r.i32(24 + 4 * static_cast<std::uint32_t>(i), accounts[i]);
    return r;
  }
};
struct Record35 {
  std::int32_t id = 0;
  std::int32_t currency = 0;  // 24
  std::int32_t linkId = 0;    // 28
  std::int16_t linkFile = 0;  // 32
  RecordImage image() const { return RecordImage(35, id).i32(24, currency).i32(28, linkId).i16(32, linkFile); }
};
// Member files without fields of their own here (5, 13, 14): header only.
struct PlainRecord {
  std::int16_t file = 5;
  std::int32_t id = 0;
  std::uint16_t kind = 0;
  RecordImage image() const { return RecordImage(file, id, kind); }
};
