/*
 * Checks the index keys that FileAccess builds from a record image: their lengths, where the
 * record identifier sits in them, and which record bytes land where. The first fixture needs no
 * company file and feeds SetKeyFromRecord a patterned record, so a wrong offset shows up as a
 * wrong byte value. The second fixture writes a real record for each member and compares the key
 * built from its image with the one the Data Manager builds from the file.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/handles.h"
#include "lists/access/file_access.h"
#include "lists/tests/support/list_company_file.h"
#include "schema/member_files.h"
#include "schema/member_indexes.h"
#include "testing/captured_stderr.h"

namespace {

using testing_support::captured_stderr;

// A record handle whose byte i holds i mod 251 (251 is prime, so no two
// nearby fields look alike), with the record identifier 0x0A0B0C0D at 8.
struct PatternRecord {
  // The identifier is copied in after the pattern and replaces bytes 8 to 11, so the size must be
  // at least 12. Its bytes are stored high byte first.
  explicit PatternRecord(std::int32_t size) : handle(muAllocHandle(size)) {
    for (std::int32_t i = 0; i < size; ++i) (*handle)[i] = static_cast<char>(i % 251);
    const char id[] = {0x0A, 0x0B, 0x0C, 0x0D};
    std::memcpy(*handle + 8, id, 4);
  }
  ~PatternRecord() { muDisposeHandle(handle); }
  // The destructor disposes the handle, so a copy would dispose it a second time.
  PatternRecord(const PatternRecord&) = delete;
  PatternRecord& operator=(const PatternRecord&) = delete;
  // Pattern values from 128 to 250 would come out negative where char is signed; the cast keeps
  // them comparable with the expected bytes.
  std::uint8_t at(int i) const { return static_cast<std::uint8_t>((*handle)[i]); }
  char** handle;
};

// Bytes [offset, offset + n) of the record pattern.
std::vector<std::uint8_t> run(const PatternRecord& r, int offset, int n) {
  std::vector<std::uint8_t> out;
  for (int i = 0; i < n; ++i) out.push_back(r.at(offset + i));
  return out;
}

std::vector<std::uint8_t> concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// No company file: the index facts need none.
class IndexKeys : public ::testing::Test {
 protected:
  FileAccess access{0};
};

TEST_F(IndexKeys, KeyLengthsAndTheirMissingPairs) {
  struct Case {
    std::int16_t file;
    int index;
    int length;
    const char* logLine;  // nullptr: the pair is defined, or fails without a line
  };
  const Case cases[] = {
      {4, 14, 86, nullptr},
      {5, 9, 138, nullptr},
      {47, 2, 132, nullptr},
      {10, 2, 2, nullptr},
      {30, 1, 4, nullptr},
      {2, 2, 0, "FileAccess::GetKeyLength - File 2 missing case for all indexes\n"},
      {48, 1, 0, "FileAccess::GetKeyLength - File 48 missing case for all indexes\n"},
      {4, 15, 0, "FileAccess::GetKeyLength - File 4 missing case for index 15\n"},
      {45, 2, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.file << "/" << c.index);
    // The error stays set until it is cleared, so a failing pair would otherwise spoil the check
    // of the pair after it. Starting length at -1 tells an unset result from a real 0.
    access.ClearError();
    int length = -1;
    const std::string log = captured_stderr([&] { length = access.GetKeyLength(c.file, c.index); });
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(access.GetError(), c.length == 0 ? kFANoKeyLength : 0);
    if (c.logLine != nullptr) {
      // A log line has a prefix before its text, so the search starts at the "]: " that ends the
      // prefix.
      EXPECT_NE(log.find(std::string("]: ") + c.logLine), std::string::npos) << log;
    } else {
      EXPECT_EQ(log, "");
    }
  }
}

TEST_F(IndexKeys, StoredLengthAddsThePositionOfADuplicatesIndex) {
  // The key of 4/13 is 8 bytes and its stored form adds a 4-byte position, 12 in all. Index 14
  // adds nothing, and an undefined pair stays at 0 instead of becoming 4.
  EXPECT_EQ(access.GetStoredKeyLength(4, 13), 8 + 4);  // duplicates
  EXPECT_EQ(access.GetStoredKeyLength(4, 14), 86);
  EXPECT_EQ(access.GetStoredKeyLength(2, 2), 0);
}

TEST_F(IndexKeys, RecordIdentifierPositions) {
  struct Case {
    std::int16_t file;
    int index;
    int offset;
  };
  // An offset of -1 means that no identifier can be taken from the key, while 0 is a valid offset:
  // the key of 1/1 starts with it. In 1/2 it fills bytes 10 to 13 of a 14-byte key.
  const Case cases[] = {
      {1, 1, 0},  {1, 2, 10},   {4, 13, 4},   {5, 10, -1}, {7, 2, -1}, {7, 20, -1},
      {7, 21, -1}, {16, 8, -1}, {22, 7, -1},  {20, 2, 66}, {2, 2, -1}, {0, 1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(access.GetRecordIDOffset(c.file, c.index), c.offset) << c.file << "/" << c.index;
    EXPECT_EQ(access.KeyIDSearchSupported(c.file, c.index), c.offset != -1) << c.file << "/" << c.index;
  }
  EXPECT_EQ(access.GetError(), 0);  // positions set no error

  const std::uint8_t key[14] = {0, 2, 1, 2, 3, 4, 5, 6, 7, 8, 0x00, 0x00, 0x01, 0x2C};
  // The four bytes at offset 10 are 00 00 01 2C, read high byte first: 0x012C is 300. A null key,
  // or a pair whose offset is -1, gives 0.
  EXPECT_EQ(access.GetRecordIdFromKey(1, 2, key), 300);
  EXPECT_EQ(access.GetRecordIdFromKey(1, 2, nullptr), 0);
  EXPECT_EQ(access.GetRecordIdFromKey(7, 20, key), 0);
}

TEST_F(IndexKeys, KeyOfMiscIndexTwoTakesItsFieldsInKeyOrder) {
  const PatternRecord r(600);
  std::uint8_t key[256];
  // The length goes in as a limit and comes out as the key's length if that is smaller: 256
  // becomes 14 here.
  int length = 256;
  access.SetKeyFromRecord(1, 2, r.handle, key, &length, 0xEE);
  EXPECT_EQ(length, 14);
  // kind at 12, 4 bytes at 16, then 22 before 20, then the identifier.
  const std::vector<std::uint8_t> expected = {12, 13, 16, 17, 18, 19, 22, 23, 20, 21, 0x0A, 0x0B, 0x0C, 0x0D};
  EXPECT_EQ(std::vector<std::uint8_t>(key, key + 14), expected);

  // A shorter length passed in stays; the whole key is written still.
  std::memset(key, 0, sizeof key);
  length = 10;
  access.SetKeyFromRecord(1, 2, r.handle, key, &length, 0xEE);
  // The limit of 10 is below 14 and stays, yet 14 bytes are written. A caller's buffer must
  // therefore hold the whole key, whatever length it passes.
  EXPECT_EQ(length, 10);
  EXPECT_EQ(std::vector<std::uint8_t>(key, key + 14), expected);
  EXPECT_EQ(key[14], 0);
}

TEST_F(IndexKeys, AccountNameIndexCarriesTheNameTwice) {
  const PatternRecord r(600);
  std::uint8_t key[256];
  int length = 256;
  access.SetKeyFromRecord(4, 3, r.handle, key, &length, 0);
  ASSERT_EQ(length, 80);
  // The parts add up to 32 + 32 + 2 + 4 + 4 + 2 + 4 = 80 bytes, which puts the identifier at 80 -
  // 4 = 76.
  const std::vector<std::uint8_t> expected =
      concat({run(r, 510, 32), run(r, 510, 32), run(r, 502, 2), run(r, 484, 4), run(r, 544, 4), run(r, 552, 2),
              {0x0A, 0x0B, 0x0C, 0x0D}});
  EXPECT_EQ(std::vector<std::uint8_t>(key, key + 80), expected);
  EXPECT_EQ(access.GetRecordIDOffset(4, 3), 76);
}

TEST_F(IndexKeys, TextKeyStopsAtItsTerminator) {
  const PatternRecord r(600);
  (*r.handle)[34] = 'A';
  (*r.handle)[35] = 'B';
  (*r.handle)[36] = 0;  // the bytes behind the terminator keep the pattern
  std::uint8_t key[256];
  int length = 256;
  access.SetKeyFromRecord(20, 2, r.handle, key, &length, 0xEE);
  ASSERT_EQ(length, 70);
  std::vector<std::uint8_t> text = {'A', 'B'};
  // Bytes behind the terminator must be zero in the key, neither the pattern still in the record
  // nor the 0xEE fill, so that equal texts give equal keys.
  text.resize(32, 0);
  const std::vector<std::uint8_t> expected = concat({run(r, 12, 2), text, text, {0x0A, 0x0B, 0x0C, 0x0D}});
  EXPECT_EQ(std::vector<std::uint8_t>(key, key + 70), expected);

  // 32 bytes without a terminator: all 32, nothing more.
  for (int i = 34; i < 66; ++i) (*r.handle)[i] = 'x';
  // The length still holds 70 from the first call, which is enough for the same key.
  access.SetKeyFromRecord(20, 2, r.handle, key, &length, 0xEE);
  EXPECT_EQ(std::vector<std::uint8_t>(key + 2, key + 34), std::vector<std::uint8_t>(32, 'x'));
  EXPECT_EQ(std::vector<std::uint8_t>(key + 34, key + 66), std::vector<std::uint8_t>(32, 'x'));
}

TEST_F(IndexKeys, NothingIsWrittenForUndefinedPairsOrMissingRecordsAndNothingReadPastARecord) {
  const PatternRecord r(600);
  std::uint8_t key[256];
  std::memset(key, 0x55, sizeof key);
  int length = 256;
  // The undefined pair logs a line, so the call runs under capture to keep the test output quiet.
  captured_stderr([&] { access.SetKeyFromRecord(2, 2, r.handle, key, &length, 0); });
  EXPECT_EQ(access.GetError(), kFANoKeyLength);
  access.SetKeyFromRecord(1, 2, nullptr, key, &length, 0);
  EXPECT_EQ(length, 256);
  EXPECT_EQ(std::vector<std::uint8_t>(key, key + 256), std::vector<std::uint8_t>(256, 0x55));

  // A handle cut inside the account fields: the key keeps the fill where
  // the record has no bytes (the sanitizer sees any read past its end).
  const PatternRecord cut(500);
  // With 500 bytes, the field at 484 and the identifier at 8 are present, but the first 2 key
  // bytes and the 8 after the 484 field would come from past the end. Those take the fill 0xEE: 2
  // + 4 + 8 + 4 makes 18.
  access.SetKeyFromRecord(4, 2, cut.handle, key, &length, 0xEE);
  ASSERT_EQ(length, 18);
  const std::vector<std::uint8_t> expected =
      concat({{0xEE, 0xEE}, run(cut, 484, 4), {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, {0x0A, 0x0B, 0x0C, 0x0D}});
  EXPECT_EQ(std::vector<std::uint8_t>(key, key + 18), expected);
}

}  // namespace

namespace {

// Every index of every member: the key built from the record image, in
// stored form, is the key the Data Manager builds from the stored record.
class IndexKeysOnCompanyFile : public ListCompanyFile {};

TEST_F(IndexKeysOnCompanyFile, KeyFromRecordMatchesTheDataManagersKeyForEveryIndex) {
  if (!recordOperationsBuilt() || !keyOperationsBuilt()) GTEST_SKIP() << "record or key operations not built yet";
  FileAccess access(fHandle);
  for (std::int16_t n = 1; n <= schema::kMemberFileCount; ++n) {
    SCOPED_TRACE(testing::Message() << "member " << n);
    MEMFCB& block = state().GetMemFCB(n);
    if (block.GetFileNumber() < 0) open(n);
    // The identifier differs by member, for example 7004 for member 4, so a record taken from the
    // wrong member cannot match.
    const std::int32_t id = 7000 + n;
    RecordImage image(n, id);
    const std::vector<std::uint8_t> filled = hostRecord(block, static_cast<std::uint32_t>(id), static_cast<std::uint8_t>(n));
    image.bytes() = filled;
    // The record has to be in the file before DMUseRecord and DMBuildKey below, since both look it
    // up by its identifier.
    write(image);
    char** record = DMUseRecord(fHandle, n, id);
    ASSERT_NE(record, nullptr);
    for (int k = 1; k <= schema::memberIndexCount(n); ++k) {
      std::uint8_t fromRecord[260] = {};
      int length = 256;
      access.SetKeyFromRecord(n, k, record, fromRecord, &length, 0);
      ASSERT_EQ(length, access.GetKeyLength(n, k));
      // DMBuildKey gives the key in stored form, so the key from the record must be transformed in
      // place before the two can be compared.
      ASSERT_TRUE(DMTransformKey(fHandle, n, static_cast<std::int16_t>(k), fromRecord, sizeof fromRecord));
      std::uint8_t built[260] = {};
      ASSERT_TRUE(DMBuildKey(fHandle, n, static_cast<std::int16_t>(k), id, built)) << "index " << k;
      EXPECT_EQ(std::vector<std::uint8_t>(fromRecord, fromRecord + length), std::vector<std::uint8_t>(built, built + length))
          << "index " << k;
    }
    // The release waits until the last index is done, because the loop reads through the record
    // pointer until then.
    DMReleaseRecord(fHandle, n, id);
  }
}

}  // namespace
