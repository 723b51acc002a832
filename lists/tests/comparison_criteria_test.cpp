/*
 * Follows a record filter from its request message to the verdict on one record. A message is
 * decoded into criteria and data fields: a criterion names a data field by index, and that field
 * says in which member file and at which displacement the compared bytes lie and through which
 * other data field the record is reached. Further tests fill the same tables through the setters,
 * put records into an in-memory store and ask for the verdict by record id. Refused messages must
 * leave both tables empty, and tests that read records end by checking that none is still held.
 */
#include "lists/request/comparison_criteria.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "codec/byte_order.h"
#include "lists/records/list_errors.h"
#include "message/message.h"
#include "schema/member_record_sizes.h"
#include "testing/hex_bytes.h"
#include "testing/lists/memory_file_reads.h"

namespace {

using R = MemoryFileReads;
using testing_support::hexBytes;

// A request message (id 117) holding the elements given in hex.
CMessage MessageOf(int count, char const* elementsHex) {
  // The header is 12 bytes, three big-endian words: message id, element count, and total length
  // with the header counted in. The count comes from the caller and must be kept in step with the
  // hex by hand; for kWireHex it is 1 + 4 + 4 + 3 for the criteria and 1 + 5 + 5 for the data
  // fields, 23 in all.
  std::vector<std::uint8_t> bytes(12);
  std::vector<std::uint8_t> const elements = hexBytes(elementsHex);
  codec::store_be32(bytes.data(), 117);
  codec::store_be32(bytes.data() + 4, static_cast<std::uint32_t>(count));
  codec::store_be32(bytes.data() + 8, static_cast<std::uint32_t>(12 + elements.size()));
  bytes.insert(bytes.end(), elements.begin(), elements.end());
  return CMessage(bytes.data(), bytes.size());
}

// Skips the 12 header bytes so that two messages can be compared by their elements alone. The
// message must be at least that long, or the range would run backwards.
std::vector<std::uint8_t> ElementsOf(CMessage const& m) {
  return std::vector<std::uint8_t>(m.GetBuffer() + 12, m.GetBuffer() + m.GetLength());
}

// Three criteria (a short, a long, one of width 0 with no value element)
// and two data fields of member file 11.
constexpr char kWireHex[] =
    "07 00000003"
    "04 0000  04 0005  08 00000002  04 0003"
    "04 0001  04 0003  08 00000004  09 80000000"
    "04 0000  04 0002  08 00000000"
    "07 00000002"
    "04 000B  04 FFFF  04 000C  04 0000  04 0004"
    "04 000B  04 FFFF  04 00D4  04 0000  04 0005";

TEST(ComparisonCriteria, ReadsAndWritesTheWireForm) {
  MemoryFileReads access;
  ComparisonCriteria criteria(access);
  CMessage message = MessageOf(23, kWireHex);
  ASSERT_EQ(criteria.InitWithMessage(message), 0);
  ASSERT_EQ(criteria.GetCriteriaCount(), 3);
  ASSERT_EQ(criteria.GetDataFieldCount(), 2);
  Comparison const& first = criteria.GetComparison(0);
  EXPECT_EQ(first.theRel, kCmprNE);
  EXPECT_EQ(first.theValueSize, 2u);
  // The short 3 sits big-endian at the front of the value buffer and the bytes after it are zero,
  // so nothing of an earlier value shows through.
  EXPECT_EQ(std::vector<std::uint8_t>(first.theVal, first.theVal + 8), hexBytes("0003 000000000000"));
  Comparison const& second = criteria.GetComparison(1);
  EXPECT_EQ(second.theField, 1);
  EXPECT_EQ(std::vector<std::uint8_t>(second.theVal, second.theVal + 4), hexBytes("80000000"));
  EXPECT_EQ(criteria.GetComparison(2).theValueSize, 0u);
  DataField const& field = criteria.GetDataField(1);
  EXPECT_EQ(field.theFile, 11);
  // 0xFFFF read as a signed short is -1, which stands for no link; 0x00D4 below is 212.
  EXPECT_EQ(field.theLink, -1);
  EXPECT_EQ(field.theDisp, 212);
  EXPECT_EQ(field.theType, 5);

  // Comparing bytes also covers the element types: the values must go out again under 04 and 09,
  // and the third criterion again without a value element.
  CMessage written(117);
  ASSERT_TRUE(criteria.EncodeWithMessage(written));
  EXPECT_EQ(ElementsOf(written), hexBytes(kWireHex));
}

// The two counts are kept apart from the vectors, so a message can announce more entries than it
// carries, as the case with -1 does.
struct Hostile {
  char const* what;
  int criteria;
  std::vector<std::int16_t> fields;          // theField of each criterion
  int dataFields;
  std::vector<std::array<std::int16_t, 5>> data;  // file, link, disp, bit, type
};

// Writes the elements in the order the decoder reads them. Apart from its field index each
// criterion is the same: equal to a two-byte 0, so a refusal can come only from the counts, the
// field indexes or the data fields.
CMessage HostileMessage(Hostile const& h) {
  CMessage m(117);
  m.Add(h.criteria);
  for (std::int16_t field : h.fields) {
    m.Add(field);
    // The cast picks the overload for shorts. The counts are ints and go through a different one,
    // and the element type is part of the wire form.
    m.Add(static_cast<short>(kCmprEQ));
    m.AddULong(2);
    m.Add(static_cast<short>(0));
  }
  m.Add(h.dataFields);
  for (auto const& d : h.data) {
    for (std::int16_t v : d) m.Add(v);
  }
  // Adding elements moves the message's position, so it is put back to the first element before
  // the message is decoded.
  m.ResetCurrentIndex();
  return m;
}

// Each refused case breaks one rule: the counts must not be negative or above 12 and 13, a
// criterion's field and a field's link must lie inside the data fields sent, links must not form a
// cycle, and file, type and bit have their ranges. The accepted cases sit beside them: exactly 12
// and 13, link -1, and bit 9 on type 4, since the bit is checked only for type 0.
TEST(ComparisonCriteria, RefusesCriteriaItCannotFollow) {
  std::array<std::int16_t, 5> const plain = {11, -1, 12, 0, 4};
  std::vector<Hostile> const cases = {
      {"13 criteria", 13, std::vector<std::int16_t>(13, 0), 1, {plain}},
      {"n 0xFFFFFFFF, no elements", -1, {}, 0, {}},
      {"14 data fields", 1, {0}, 14, std::vector<std::array<std::int16_t, 5>>(14, plain)},
      {"negative data fields", 1, {0}, -1, {}},
      {"field past the data fields", 1, {1}, 1, {plain}},
      {"negative field", 1, {-1}, 1, {plain}},
      {"link past the data fields", 1, {0}, 1, {{11, 1, 12, 0, 4}}},
      {"link below -1", 1, {0}, 1, {{11, -2, 12, 0, 4}}},
      {"link to itself", 1, {0}, 1, {{11, 0, 12, 0, 4}}},
      {"two fields in a cycle", 1, {0}, 2, {{11, 1, 12, 0, 4}, {11, 0, 12, 0, 5}}},
      {"file 0", 1, {0}, 1, {{0, -1, 12, 0, 4}}},
      {"file 48", 1, {0}, 1, {{48, -1, 12, 0, 4}}},
      {"type -2", 1, {0}, 1, {{11, -1, 12, 0, -2}}},
      {"type 34", 1, {0}, 1, {{11, -1, 12, 0, 34}}},
      {"bit 8 on type 0", 1, {0}, 1, {{11, -1, 12, 8, 0}}},
      {"bit -1 on type 0", 1, {0}, 1, {{11, -1, 12, -1, 0}}},
  };
  MemoryFileReads access;
  ComparisonCriteria criteria(access);
  // One object takes all the cases, and after a refusal both counts must read 0, so a half-decoded
  // request can never be applied to records.
  for (Hostile const& h : cases) {
    CMessage m = HostileMessage(h);
    EXPECT_EQ(criteria.InitWithMessage(m), kListErrorBadCriteria) << h.what;
    EXPECT_EQ(criteria.GetCriteriaCount(), 0) << h.what;
    EXPECT_EQ(criteria.GetDataFieldCount(), 0) << h.what;
  }
  // Near the limits: accepted.
  std::vector<Hostile> const fine = {
      {"12 criteria, 13 fields", 12, std::vector<std::int16_t>(12, 12), 13,
       std::vector<std::array<std::int16_t, 5>>(13, plain)},
      {"a chain of two", 1, {0}, 3, {{11, 1, 12, 0, 4}, {7, 2, 40, 0, 5}, {7, -1, 8, 0, 5}}},
      {"bit 9 on type 4", 1, {0}, 1, {{11, -1, 12, 9, 4}}},
      {"type -1", 1, {0}, 1, {{11, -1, 12, 0, -1}}},
  };
  // The same object that refused every case above now has to accept these, so a refusal must not
  // leave it unusable.
  for (Hostile const& h : fine) {
    CMessage m = HostileMessage(h);
    EXPECT_EQ(criteria.InitWithMessage(m), 0) << h.what;
  }
}

// Records of member file 11 sized as the schema has them.
struct CriteriaFixture {
  // The store comes before the criteria because members are initialised in declaration order and
  // the criteria are built from it.
  MemoryFileReads access;
  ComparisonCriteria criteria{access};
  // Returns the record's own bytes by reference, so a test changes the stored record by writing
  // through the result.
  std::vector<std::uint8_t>& Card(std::int32_t id) {
    return access.AddRecord(11, id, schema::defaultRecordLength(11));
  }
};

TEST(ComparisonCriteria, PassCriteria) {
  CriteriaFixture f;
  for (std::int16_t kind : {2, 3, 4}) R::PutShort(f.Card(kind), 12, kind);
  // No criteria: every record passes, whatever the data fields say.
  f.criteria.SetDataField(0, 11, -1, 12, 0, kDataTypeShort);
  // With no criteria in force the answer does not depend on the record at all: 99 was never added
  // and passes as well.
  EXPECT_TRUE(f.criteria.PassCriteria(2));
  EXPECT_TRUE(f.criteria.PassCriteria(99));

  // The setter for a criterion is followed by an explicit criteria count, whereas SetDataField
  // raises the data field count by itself.
  f.criteria.SetCriteria(0, 0, kCmprNE, std::int16_t{3});
  f.criteria.SetCriteriaCount(1);
  EXPECT_TRUE(f.criteria.PassCriteria(2));
  EXPECT_FALSE(f.criteria.PassCriteria(3));
  EXPECT_TRUE(f.criteria.PassCriteria(4));

  // A bit criterion compares 0 or 1 whatever the other bits hold.
  f.criteria.EmptyAllCriteria();
  // Bit 0 is the highest bit of the byte: 0x7F has every bit but that one and reads as 0, 0x80 has
  // only that one and reads as 1.
  f.Card(5)[176] = 0x7F;
  f.Card(6)[176] = 0x80;
  f.criteria.SetDataField(0, 11, -1, 176, 0, kDataTypeBit);
  f.criteria.SetCriteria(0, 0, kCmprEQ, static_cast<unsigned char>(1));
  f.criteria.SetCriteriaCount(1);
  EXPECT_FALSE(f.criteria.PassCriteria(5));
  EXPECT_TRUE(f.criteria.PassCriteria(6));
  EXPECT_EQ(f.access.HeldCount(), 0);
}

// The filter is given the id of a cash line but compares a field of the card that line points to.
// Data field 0 names data field 1 as its link, so field 1 is read first, in file 7 record 40, and
// the 9 found at 48 becomes the record id for file 11, where the short at 12 is 15.
TEST(ComparisonCriteria, LinkedFields) {
  CriteriaFixture f;
  auto& line = f.access.AddRecord(7, 40, schema::defaultRecordLength(7));
  R::PutLong(line, 48, 9);                        // the line's card
  R::PutShort(f.Card(9), 12, 15);
  f.criteria.SetDataField(0, 11, 1, 12, 0, kDataTypeShort);
  f.criteria.SetDataField(1, 7, -1, 48, 0, kDataTypeRecordId);
  f.criteria.SetCriteria(0, 0, kCmprEQ, std::int16_t{15});
  f.criteria.SetCriteriaCount(1);
  // Trace stops at the record that holds data field 0, so it gives the card's id 9 and not the
  // compared value.
  EXPECT_EQ(f.criteria.Trace(40, 0), 9);
  EXPECT_TRUE(f.criteria.PassCriteria(40));
  // A link holding 0 makes the compared field read as zero.
  R::PutLong(line, 48, 0);
  EXPECT_FALSE(f.criteria.PassCriteria(40));
  // Comparing with 0 tells a field that reads as zero from a criterion that simply fails when the
  // link is empty: only the former passes here.
  f.criteria.SetCriteria(0, 0, kCmprEQ, std::int16_t{0});
  EXPECT_TRUE(f.criteria.PassCriteria(40));
  EXPECT_EQ(f.access.HeldCount(), 0);
}

TEST(ComparisonCriteria, ValuesOfWidthZeroAndTexts) {
  CriteriaFixture f;
  R::PutText(f.Card(7), 16, "Smith");
  // Width 0 carries no value element: the data fields follow at once, and
  // the criterion compares with an empty text.
  CMessage zero = MessageOf(10,
                            "07 00000001  04 0000  04 0002  08 00000000"
                            "07 00000001  04 000B  04 FFFF  04 0010  04 0000  04 0012");
  ASSERT_EQ(f.criteria.InitWithMessage(zero), 0);
  EXPECT_EQ(f.criteria.GetCriteriaCount(), 1);
  EXPECT_EQ(f.criteria.GetDataField(0).theType, kDataTypeTextNoCase);
  // "Smith" is not equal to an empty text, so the record fails; had the width of 0 switched the
  // criterion off, it would have passed.
  EXPECT_FALSE(f.criteria.PassCriteria(7));
  // A text criterion's value is the 8 value bytes as text, without case
  // for type 18.
  struct Case {
    char const* value;
    bool passes;
  };
  // SMITHSON fills all 8 value bytes and leaves no room for a terminator, so the text has to end
  // at the eighth byte. It must not match on its first five letters either.
  constexpr Case kCases[] = {{"534D495448534F4E", false}, {"534D495448000000", true}};  // SMITHSON, SMITH
  for (Case const& c : kCases) {
    std::string hex = std::string("07 00000001  04 0000  04 0002  08 00000008  0B ") + c.value +
                      "07 00000001  04 000B  04 FFFF  04 0010  04 0000  04 0012";
    CMessage m = MessageOf(11, hex.c_str());
    ASSERT_EQ(f.criteria.InitWithMessage(m), 0);
    EXPECT_EQ(f.criteria.PassCriteria(7), c.passes) << c.value;
  }
}

TEST(ComparisonCriteria, ReadsStayInsideTheRecord) {
  CriteriaFixture f;
  // A record of 40 bytes, shorter than its file's usual length, whose last 20 bytes are all text.
  // GetData has to stop at the record's end and add the terminator itself.
  auto& card = f.access.AddRecord(11, 3, 40);
  std::memset(card.data() + 20, 'q', 20);         // no terminator before the end
  char out[kValueBufferSize];
  f.criteria.SetDataField(0, 11, -1, 20, 0, kDataTypeText);
  f.criteria.GetData(nullptr, 3, 0, out);
  EXPECT_EQ(std::string(out), std::string(20, 'q'));
  f.criteria.SetDataField(0, 11, -1, 6399, 0, kDataTypeDouble);
  // The buffer is filled with a nonzero pattern first, so the eight zeros show that GetData wrote
  // them for a field lying wholly past the record, rather than leaving the buffer alone.
  std::memset(out, 0xAA, sizeof out);
  f.criteria.GetData(nullptr, 3, 0, out);
  EXPECT_EQ(std::vector<std::uint8_t>(out, out + 8), std::vector<std::uint8_t>(8, 0));
  f.criteria.SetDataField(0, 11, -1, -4, 0, kDataTypeShort);
  f.criteria.GetData(nullptr, 3, 0, out);
  EXPECT_EQ(std::vector<std::uint8_t>(out, out + 2), std::vector<std::uint8_t>(2, 0));
  EXPECT_EQ(f.access.HeldCount(), 0);
}

// Operands are raw big-endian bytes, and the type alone decides how many are read and whether they
// are signed. The one-byte and two-byte operands hold exactly their width, so a wider read would
// leave the vector.
TEST(ComparisonCriteria, CompareData) {
  auto be = [](std::uint32_t v) {
    std::vector<std::uint8_t> b(8, 0);
    codec::store_be32(b.data(), v);
    return b;
  };
  auto dbl = [](double v) {
    std::vector<std::uint8_t> b(8, 0);
    codec::store_be_f64(b.data(), v);
    return b;
  };
  auto text = [](char const* s) {
    // The extra byte copies the terminator, which a comparison of texts needs to find the end.
    std::vector<std::uint8_t> b(s, s + std::strlen(s) + 1);
    return b;
  };
  double const nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    char const* what;
    std::int32_t type;
    std::vector<std::uint8_t> a, b;
    int expected;
  };
  // The same bytes change order with the type: 0x80000000 is -2147483648 for type 5 and so below
  // 1, but 2147483648 for type 7 and above it. Likewise 0xFFFE is -2 as a signed short. NaN is
  // neither less nor greater than 2.0 and therefore falls through to equal.
  std::vector<Case> const cases = {
      {"byte unsigned", 1, {0xFF}, {0x01}, kCmprGT},
      {"bit", 0, {0}, {1}, kCmprLT},
      {"short signed", 4, {0xFF, 0xFE}, {0x00, 0x01}, kCmprLT},
      {"0x80000000 signed", 5, be(0x80000000u), be(1), kCmprLT},
      {"0x80000000 unsigned", 7, be(0x80000000u), be(1), kCmprGT},
      {"equal ids", 5, be(77), be(77), kCmprEQ},
      {"doubles", 14, dbl(-1.5), dbl(2.0), kCmprLT},
      {"NaN is equal", 9, dbl(nan), dbl(2.0), kCmprEQ},
      {"texts", 17, text("abc"), text("abd"), kCmprLT},
      {"case counts for 17", 17, text("ABC"), text("abc"), kCmprLT},
      {"no case for 18", 18, text("ABC"), text("abc"), kCmprEQ},
      {"unset type is text", -1, text("b"), text("a"), kCmprGT},
  };
  MemoryFileReads access;
  ComparisonCriteria criteria(access);
  for (Case const& c : cases) {
    EXPECT_EQ(criteria.CompareData(c.type, c.a.data(), c.b.data()), c.expected) << c.what;
  }
}

TEST(ComparisonCriteria, BuiltCriteriaAndTheirDump) {
  MemoryFileReads access;
  ComparisonCriteria criteria(access);
  EXPECT_EQ(std::string(criteria.ToText()), "");
  criteria.SetDataField(0, 11, -1, 12, 0, kDataTypeShort);
  // A bool is stored as a two-byte big-endian value, so true becomes 00 01 and the 1 is found at
  // index 1.
  criteria.SetCriteria(0, 0, kCmprEQ, true);
  EXPECT_EQ(criteria.GetComparison(0).theValueSize, 2u);
  EXPECT_EQ(criteria.GetComparison(0).theVal[1], 1);
  criteria.SetCriteriaCount(1);
  // Appends a criterion and its data field together. Each table already holds one entry, so both
  // land at index 1, which is also the highest field index any criterion now uses.
  EXPECT_TRUE(criteria.AddCriteriaAndDataField(7, kCmprGT, 7, 40, kDataTypeRecordId));
  EXPECT_EQ(criteria.GetCriteriaMaxField(), 1);
  // Out-of-range indexes write nothing.
  criteria.SetCriteria(12, 0, kCmprEQ, 1.0);
  criteria.SetDataField(13, 1, -1, 0, 0, 0);
  EXPECT_EQ(criteria.GetDataFieldCount(), 2);
  std::string const dump(criteria.ToText());
  // Searching backwards from position 0 can match only at the start, so this checks a prefix. The
  // expected text is exact down to spelling and blanks.
  EXPECT_EQ(dump.rfind("********* Comparison Criteria data follows **\ncriteria count = 2\ncamparision 0 =\n"
                       "\ttheField:0\n\ttheRel:2\n\ttheValueSize:2\n",
                       0),
            0u);
  EXPECT_NE(dump.find("dataField 1 =\n\ttheFile:7\n\ttheLink:-1\n\ttheDisp:40\n\t theBit:0\n\ttheType:5\n"),
            std::string::npos);
}

}  // namespace
