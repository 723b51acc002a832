// The redo journal's entry as stored: its bytes pinned, and every cut or
// damaged entry refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "isam/format/redo_journal_format.h"

namespace {

std::vector<std::uint8_t> hex(const std::string& text) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < text.size();) {
    if (text[i] == ' ' || text[i] == '\n') {
      ++i;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

const std::uint8_t kAbc[] = {'a', 'b', 'c'};
const std::uint8_t kFill[] = {0xFF};

std::vector<std::uint8_t> sample() {
  std::vector<std::uint8_t> out;
  ixjournalencode(5, 0x12345, {{0x10, 3, kAbc}, {0x2000, 1, kFill}}, out);
  return out;
}

TEST(RedoJournalFormat, AnEntryIsStoredAsItsLayoutSays) {
  const std::vector<std::uint8_t> expected = hex(
      "5A 56 52 45 44 4F 30 31"    // magic "ZVREDO01"
      "05 00 00 00 00 00 00 00"    // sequence 5
      "02 00 00 00 00 00 00 00"    // 2 extents, zero
      "14 00 00 00 00 00 00 00"    // body of 20 bytes
      "45 23 01 00 00 00 00 00"    // size after: 0x12345
      "10 00 00 00 03 00 00 00 61 62 63"   // at 0x10, 3 bytes "abc"
      "00 20 00 00 01 00 00 00 FF");       // at 0x2000, 1 byte
  const std::vector<std::uint8_t> got = sample();
  ASSERT_EQ(got.size(), IX_JOURNAL_HEADER + 20);
  std::vector<std::uint8_t> withoutSum = got;
  withoutSum.erase(withoutSum.begin() + 40, withoutSum.begin() + 48);
  EXPECT_EQ(withoutSum, expected);
  // The checksum is part of the stored format: a different hash would make
  // every journal on disk unreadable.
  EXPECT_EQ(std::vector<std::uint8_t>(got.begin() + 40, got.begin() + 48), hex("A0 8A 7B 8C FC EB E6 A5"));
}

// The group reuses one buffer for every entry: what a longer earlier entry,
// or any other bytes, left in it must not show through a shorter one. An
// entry framed, filled in place and sealed is the entry encoded.
TEST(RedoJournalFormat, AnEntryMadeOverALeftBufferIsTheSame) {
  const std::vector<std::uint8_t> fresh = sample();
  for (const std::size_t left : {std::size_t{0}, fresh.size() - 1, fresh.size(), fresh.size() + 100}) {
    std::vector<std::uint8_t> out(left, 0xA5);
    ixjournalencode(5, 0x12345, {{0x10, 3, kAbc}, {0x2000, 1, kFill}}, out);
    EXPECT_EQ(out, fresh) << "encoded over " << left << " bytes";

    std::vector<std::uint8_t> framed(left, 0xA5);
    std::vector<ixjournalextent> extents = {{0x10, 3, nullptr}, {0x2000, 1, kAbc}};
    ixjournalframe(5, 0x12345, extents, framed);
    ASSERT_EQ(framed.size(), fresh.size());
    ASSERT_EQ(extents[0].bytes, framed.data() + IX_JOURNAL_HEADER + IX_JOURNAL_EXTENT_HEAD);
    ASSERT_EQ(extents[1].bytes, framed.data() + IX_JOURNAL_HEADER + 2 * IX_JOURNAL_EXTENT_HEAD + 3);
    std::memcpy(framed.data() + (extents[0].bytes - framed.data()), kAbc, 3);
    framed[static_cast<std::size_t>(extents[1].bytes - framed.data())] = kFill[0];
    ixjournalseal(framed);
    EXPECT_EQ(framed, fresh) << "framed over " << left << " bytes";
  }
}

TEST(RedoJournalFormat, TheHashIsFixed) {
  const std::uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  EXPECT_EQ(ixjournalhash(bytes, 0, 0), 0xF1E81ABBB09A0624ull);
  EXPECT_EQ(ixjournalhash(bytes, sizeof bytes, 0), 0xF52081C86E017999ull);
  EXPECT_EQ(ixjournalhash(bytes, sizeof bytes, 1), 0x980EBE87456EE132ull);
}

TEST(RedoJournalFormat, AValidEntryReadsBackWithWhatFollowsIgnored) {
  std::vector<std::uint8_t> bytes = sample();
  bytes.insert(bytes.end(), {0xAA, 0xBB, 0xCC});   // an older, longer entry's tail
  ixjournalentry entry;
  ASSERT_TRUE(ixjournaldecode(bytes.data(), bytes.size(), entry));
  EXPECT_EQ(entry.sequence, 5u);
  EXPECT_EQ(entry.size_after, 0x12345u);
  ASSERT_EQ(entry.extents.size(), 2u);
  EXPECT_EQ(entry.extents[0].position, 0x10u);
  EXPECT_EQ(std::string(entry.extents[0].bytes, entry.extents[0].bytes + entry.extents[0].length), "abc");
  EXPECT_EQ(entry.extents[1].position, 0x2000u);
  ASSERT_EQ(entry.extents[1].length, 1u);
  EXPECT_EQ(entry.extents[1].bytes[0], 0xFF);

  std::vector<std::uint8_t> none;
  ixjournalencode(1, 0, {}, none);
  ASSERT_TRUE(ixjournaldecode(none.data(), none.size(), entry));
  EXPECT_TRUE(entry.extents.empty());
}

// What a cut or a torn write leaves: a prefix, any byte changed, a zeroed
// header, a new header over an older body.
TEST(RedoJournalFormat, ACutOrDamagedEntryIsRefused) {
  const std::vector<std::uint8_t> good = sample();
  ixjournalentry entry;
  for (std::size_t n = 0; n < good.size(); ++n) EXPECT_FALSE(ixjournaldecode(good.data(), n, entry)) << "cut at " << n;
  for (std::size_t i = 0; i < good.size(); ++i) {
    std::vector<std::uint8_t> bad = good;
    bad[i] ^= 0x01;
    EXPECT_FALSE(ixjournaldecode(bad.data(), bad.size(), entry)) << "byte " << i;
  }
  const std::vector<std::uint8_t> zeroed(good.size(), 0);
  EXPECT_FALSE(ixjournaldecode(zeroed.data(), zeroed.size(), entry));
  std::vector<std::uint8_t> other;
  const std::uint8_t xyz[] = {'x', 'y', 'z'};
  ixjournalencode(6, 0x12345, {{0x10, 3, xyz}, {0x2000, 1, kFill}}, other);
  std::vector<std::uint8_t> mixed = other;
  std::copy(good.begin() + IX_JOURNAL_HEADER, good.end(), mixed.begin() + IX_JOURNAL_HEADER);
  EXPECT_FALSE(ixjournaldecode(mixed.data(), mixed.size(), entry)) << "new header, old body";
  EXPECT_FALSE(ixjournaldecode(nullptr, 0, entry));
}

// Entries whose checksum holds but whose lengths do not add up, or whose
// extent runs past the largest file: a checksum guards against tears, the
// lengths are checked on their own.
TEST(RedoJournalFormat, LengthsThatDoNotAddUpAreRefusedWhateverTheChecksum) {
  ixjournalentry entry;
  std::vector<std::uint8_t> past;
  const std::uint8_t two[] = {1, 2};
  ixjournalencode(1, 0, {{0xFFFFFFFFu, 2, two}}, past);
  EXPECT_FALSE(ixjournaldecode(past.data(), past.size(), entry)) << "past 2^32";

  // Count and body rewritten, the checksum made over them again.
  const auto resealed = [](std::vector<std::uint8_t> bytes, std::uint32_t count, std::uint64_t body) {
    for (int k = 0; k < 4; ++k) bytes[16 + k] = static_cast<std::uint8_t>(count >> (8 * k));
    for (int k = 0; k < 8; ++k) bytes[24 + k] = static_cast<std::uint8_t>(body >> (8 * k));
    const std::uint64_t sum = ixjournalhash(bytes.data() + IX_JOURNAL_HEADER, bytes.size() - IX_JOURNAL_HEADER,
                                            ixjournalhash(bytes.data(), 40, 0));
    for (int k = 0; k < 8; ++k) bytes[40 + k] = static_cast<std::uint8_t>(sum >> (8 * k));
    return bytes;
  };
  const std::vector<std::uint8_t> good = sample();
  const std::vector<std::uint8_t> same = resealed(good, 2, 20);
  EXPECT_TRUE(ixjournaldecode(same.data(), same.size(), entry)) << "the resealing itself";
  for (const auto& [count, body] : {std::pair<std::uint32_t, std::uint64_t>{3, 20}, {1, 20}, {0xFFFFFFFFu, 20}}) {
    const std::vector<std::uint8_t> bad = resealed(good, count, body);
    EXPECT_FALSE(ixjournaldecode(bad.data(), bad.size(), entry)) << count << " extents";
  }
}

}  // namespace
