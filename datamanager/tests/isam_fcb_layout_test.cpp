/*
 * Runs member files of a company file through the work that depends on their stored record layout:
 * flipping records between host and file order, listing field names and index conditions, and
 * estimating file sizes. It also covers the resources kept in a member and opening a member by
 * name alone. Expected values come from a second source where there is one, such as the engine's
 * own conversion or the list of schema names, and otherwise from sums worked out by hand. Refused
 * calls are checked for the error and often for what they leave in the caller's buffers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "datamanager/engine/dm_codes.h"
#include "datamanager/engine/isam_res_fcb.h"
#include "datamanager/members/mem_fcb.h"
#include "datamanager/files/zero_record.h"
#include "foundation/mu_array_list.h"
#include "isam/format/convert.h"
#include "isam/core/errors.h"
#include "isam/store/layout_image.h"
#include "isam/access/layout_store.h"
#include "schema/member_indexes.h"
#include "testing/datamanager/company_file_fixture.h"

namespace {

constexpr DMError kNoError{};
constexpr std::int16_t kVariableMember = 2;

class LayoutsOnCompanyFile : public CompanyFileFixture {
 protected:
  // The engine's own conversion of a host record to file order, by the member's stored map.
  static std::vector<std::uint8_t> engineToFile(const IsamFCB& block, std::vector<std::uint8_t> record) {
    // The first call passes no buffer and gets the size of the map, the second fetches it. Both
    // must report the same size, or the decoded layout would rest on a partly filled map.
    const std::int32_t size = GETLAYOUT(block.GetFileNumber(), 0, nullptr, isam::IX_LAYOUT_MAP);
    EXPECT_GT(size, 0);
    std::vector<std::uint8_t> map(static_cast<std::size_t>(size));
    EXPECT_EQ(GETLAYOUT(block.GetFileNumber(), static_cast<std::uint32_t>(size), map.data(), isam::IX_LAYOUT_MAP), size);
    isam::RecordLayout layout;
    EXPECT_EQ(isam::decode_layout(map, isam::kStructureOrder, layout), 0);
    // The record came in by value and is converted in place, so the caller's host image stays as
    // it was for later comparison.
    EXPECT_EQ(isam::convert_record(record, static_cast<std::uint32_t>(record.size()), layout, isam::kToDisk, nullptr), 0);
    return record;
  }
};

TEST_F(LayoutsOnCompanyFile, EveryMembersRecordFlipsAsTheEngineConvertsItAndBack) {
  for (std::int16_t n = 1; n <= schema::kMemberFileCount; ++n) {
    SCOPED_TRACE(testing::Message() << "member " << n);
    MEMFCB& block = open(n);
    // The seed changes with the member number, 1001 for member 1, so the members do not share one
    // seed.
    const std::vector<std::uint8_t> host = hostRecord(block, 1000u + static_cast<std::uint32_t>(n));
    std::vector<std::uint8_t> flipped = host;
    ASSERT_EQ(block.FlipRecordBasedOnLayout(flipped.data(), static_cast<std::uint32_t>(flipped.size()), true), kNoError);
    // A flip there and back would also succeed if both directions shared a mistake, so the file
    // form is first held against the engine's.
    EXPECT_EQ(flipped, engineToFile(block, host));
    EXPECT_NE(flipped, host) << "every layout holds numbers";
    ASSERT_EQ(block.FlipRecordBasedOnLayout(flipped.data(), static_cast<std::uint32_t>(flipped.size()), false), kNoError);
    EXPECT_EQ(flipped, host);
    block.CloseFile(true);
  }
}

TEST_F(LayoutsOnCompanyFile, AnImageTheLayoutDoesNotFitIsLeftAsItCame) {
  MEMFCB& block = open(kVariableMember);
  const std::vector<std::uint8_t> host = hostRecord(block, 7);
  const auto length = static_cast<std::uint32_t>(host.size());
  // The last 12 bytes are 4 for "abc" and its zero, 4 for the count and 4 for the counted data.
  ASSERT_GE(length, 12u);
  // The variable part: a text "abc" with its zero, then a counted block of 4 bytes.
  const std::size_t text = host.size() - 12;
  ASSERT_EQ(std::string(reinterpret_cast<const char*>(host.data() + text)), "abc");
  std::vector<std::uint8_t> unterminated = host;
  unterminated[text + 3] = 'd';
  unterminated[length - 1] = 'z';
  std::vector<std::uint8_t> longCount = host;
  // The byte at length - 5 is the last of the count. With 5 in it the count exceeds the 4 data
  // bytes left, in either byte order.
  longCount[length - 5] = 5;  // the count passes the record's end
  std::vector<std::uint8_t> longer = host;
  // One real byte more, so that the case with length + 1 stays inside its buffer.
  longer.push_back(0);
  const struct {
    const char* what;
    const std::vector<std::uint8_t>* image;
    std::uint32_t length;
    bool toFile;
  } cases[] = {
      {"fields end after the length", &host, length - 1, true},
      {"fields end before the length", &longer, length + 1, true},
      {"length 0", &host, 0, true},
      {"a text without its zero", &unterminated, length, true},
      {"a count beyond the record", &longCount, length, true},
      {"fields end after the length, to host order", &host, length - 1, false},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> bytes = *c.image;
    EXPECT_EQ(block.FlipRecordBasedOnLayout(bytes.data(), c.length, c.toFile),
              dmError(kDMBadRecordImage, kDMFnFlipRecordBasedOnLayout))
        << c.what;
    // The misfit shows only near the end of the record. The fields before it must still be
    // unflipped, so the whole layout has to be checked before the first byte is reversed.
    EXPECT_EQ(bytes, *c.image) << c.what << ": not a byte reversed";
  }
}

TEST_F(LayoutsOnCompanyFile, NamesAndConditionsGoToTheCompanyFilesLists) {
  const std::vector<std::string> created = schemaFieldNames(true);
  for (std::int16_t n : {std::int16_t{1}, std::int16_t{15}, kVariableMember}) {
    SCOPED_TRACE(testing::Message() << "member " << n);
    MEMFCB& block = open(n);
    MUArrayList list(32, 16);
    ASSERT_EQ(block.AddLayoutNamesToList(list, kMemberTag), kNoError);
    // The creation's run of this member's names, its tag included.
    const std::size_t end = memberTagAt(created, n);
    // A member's run starts one past the tag of the member before it and ends with its own tag.
    // Member 1 has none before it and starts at 0.
    const std::size_t begin = n == 1 ? 0 : memberTagAt(created, n - 1) + 1;
    ASSERT_EQ(static_cast<std::size_t>(list.GetNumItems()), end - begin + 1);
    for (std::size_t i = begin; i <= end; ++i) {
      char item[32];
      ASSERT_TRUE(list.GetData(static_cast<short>(i - begin), item, sizeof item));
      EXPECT_EQ(std::string(item), created[i]);
      // Items have a fixed width of 32 bytes, and the rest behind a name must be zeros, not
      // leftovers.
      for (std::size_t b = created[i].size(); b < sizeof item; ++b) ASSERT_EQ(item[b], 0);
    }

    std::string expected;
    // Each index adds one text with its zero, empty if it has no condition, so a text's place
    // tells its index. Only index 2 has one, on the member's first field; the tag closes the list.
    for (int k = 1; k <= block.GetIndexCount(); ++k) {
      if (k == 2) expected += fieldName(n, 1) + " != 0";
      expected.push_back('\0');
    }
    expected += std::string(kMemberTag) + '\0';
    std::vector<char> buffer(expected.size() + 8, '#');
    // The length goes in as the room in the buffer and comes out as the bytes used, 8 fewer than
    // given here.
    std::uint32_t length = static_cast<std::uint32_t>(buffer.size());
    ASSERT_EQ(block.AddConditionalIndexsToList(buffer.data(), length, kMemberTag), kNoError);
    EXPECT_EQ(std::string(buffer.data(), length), expected);
    // One byte too few is refused just like no room at all; the list is not cut short.
    for (std::uint32_t room : {static_cast<std::uint32_t>(expected.size() - 1), 0u}) {
      length = room;
      EXPECT_EQ(block.AddConditionalIndexsToList(buffer.data(), length, kMemberTag),
                dmError(kDMInternal, kDMFnAddConditionalIndexsToList))
          << room;
    }
  }
  // The items are 16 bytes wide here instead of 32, and the call refuses the list.
  MUArrayList wrongItems(16, 16);
  EXPECT_EQ(state().GetMemFCB(1).AddLayoutNamesToList(wrongItems, kMemberTag),
            dmError(kDMInternal, kDMFnAddLayoutNamesToList));
}

TEST_F(LayoutsOnCompanyFile, SizeEstimatesFollowTheFormula) {
  MEMFCB& terms = open(29);      // fixed, 48 bytes; stored keys of 4 and 26 bytes
  MEMFCB& ibox = open(44);       // variable, typical length 20; one key of 4 bytes
  std::uint32_t layout29 = 0;
  std::uint32_t layout44 = 0;
  ASSERT_EQ(terms.GetLayoutSize(&layout29), kNoError);
  ASSERT_EQ(ibox.GetLayoutSize(&layout44), kNoError);
  // 100 records of 48 + 18 bytes and 2048: 8648; index 1: 2034 / 8 = 254 a
  // node, 101 used, one node of 2066; index 2: 2034 / 30 = 67, 26 used, 4
  // nodes: 8264; the layout and 236.
  std::uint32_t size = 1;
  ASSERT_EQ(terms.CalculateApproxFileSize(&size, true, -1, 100), kNoError);
  // The nodes used follow from 100 entries: 101 fit in one node, while at 26 a node the second
  // index needs four. Each node counts 2048 + 18 bytes in a superfile member.
  EXPECT_EQ(size, 8648u + 2066u + 8264u + layout29 + 236u);
  // Its own count, 0: 2048; each index counts one entry, one node each.
  ASSERT_EQ(terms.CalculateApproxFileSize(&size, true, -1, -1), kNoError);
  EXPECT_EQ(size, 2048u + 2u * 2066u + layout29 + 236u);
  // 250 records of 20 + 10 bytes, not a superfile member: 9548; 3 nodes of 2048.
  ASSERT_EQ(ibox.CalculateApproxFileSize(&size, false, -1, 250), kNoError);
  // The records give 250 * 30 + 2048 = 9548. At 101 entries a node, 250 entries need three nodes,
  // here without the 18 bytes more.
  EXPECT_EQ(size, 9548u + 3u * 2048u + layout44 + 236u);
  // A given record length replaces the typical one, still 10 bytes more.
  ASSERT_EQ(ibox.CalculateApproxFileSize(&size, false, 40, 250), kNoError);
  // With 40 given, a record counts 50 bytes, so the data part is 12500 + 2048 = 14548; the index
  // part does not change.
  EXPECT_EQ(size, 50u * 250u + 2048u + 3u * 2048u + layout44 + 236u);

  MEMFCB& closed = state().GetMemFCB(30);
  // Set to 1 so that the 0 below shows the refused call cleared it.
  size = 1;
  EXPECT_EQ(closed.CalculateApproxFileSize(&size, true, -1, -1), dmError(kDMFileNotOpen, kDMFnCalculateApproxFileSize));
  EXPECT_EQ(size, 0u);
}

TEST_F(LayoutsOnCompanyFile, ResourcesAreInsertedReadUpdatedAndRemoved) {
  MEMFCB& block = open(1);
  IsamResFCB resources(block.GetFileNumber());
  // The zero record: 36 bytes, of which the name takes 11 and its zero.
  std::uint32_t length = 0;
  ASSERT_EQ(resources.GetResource(kZeroRecTypeBase + 1, 0, nullptr, 0, &length, kResNoLock), kNoError);
  EXPECT_EQ(length, 36u - 8u - 12u);

  const char data[] = "12345";
  ASSERT_EQ(resources.InsertResource(900, 4, "note", data, 5), kNoError);
  // Type and number together identify a resource, so a second insert under 900 and 4 fails even
  // with the same name and data.
  EXPECT_EQ(resources.InsertResource(900, 4, "note", data, 5),
            dmEngineError(kDMFnInsertResource, kIxFnADDRES, IX_RES_EXISTS));
  ASSERT_EQ(resources.GetResource(900, 4, nullptr, 0, &length, kResNoLock), kNoError);
  EXPECT_EQ(length, 5u) << "no buffer: the length only";
  char out[16] = {};
  // Four bytes of room for five of data: the call fails and copies nothing, not even the part that
  // would fit.
  EXPECT_EQ(resources.GetResource(900, 4, out, 4, &length, kResNoLock), dmError(kDMBufferTooSmall, kDMFnGetResource));
  EXPECT_EQ(out[0], 0);
  ASSERT_EQ(resources.GetResource(900, 4, out, sizeof out, &length, kResNoLock), kNoError);
  EXPECT_EQ(std::string(out, length), "12345");

  // The update replaces name and data, and both may grow: the data goes from 5 to 7 bytes.
  ASSERT_EQ(resources.UpdateResource(900, 4, "longer name", "abcdefg", 7), kNoError);
  ASSERT_EQ(resources.GetResource(900, 4, out, sizeof out, &length, kResNoLock), kNoError);
  EXPECT_EQ(std::string(out, length), "abcdefg");
  ASSERT_EQ(resources.RemoveResource(900, 4), kNoError);
  // Reading a missing resource gives the block's own not-found code, while removing or updating
  // one passes on the engine's error. The remove already fails at its read step, as the error
  // shows.
  EXPECT_EQ(resources.GetResource(900, 4, out, sizeof out, &length, kResNoLock), dmError(kDMNotFound, kDMFnGetResource));
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(resources.RemoveResource(900, 4), dmEngineError(kDMFnRemoveResource, kIxFnRESREAD, IX_RES_NOT_FOUND));
  EXPECT_EQ(resources.UpdateResource(900, 4, "", "x", 1), dmEngineError(kDMFnUpdateResource, kIxFnUPDRES, IX_RES_NOT_FOUND));

  // A resource with a name and no data is none this system reads.
  ASSERT_EQ(resources.InsertResource(900, 5, "empty", nullptr, 0), kNoError);
  EXPECT_EQ(resources.GetResource(900, 5, nullptr, 0, &length, kResNoLock), dmError(kDMInternal, kDMFnGetResource));
}

TEST_F(LayoutsOnCompanyFile, AMemberOpensByTheDefinitionItStores) {
  IsamFCB byName;
  // No description is passed in; lengths, indexes and the variable flag must come from the file
  // itself.
  ASSERT_EQ(byName.OpenFileByName(&state(), "terms"), kNoError);
  EXPECT_STREQ(byName.GetName(), "terms");
  EXPECT_EQ(byName.GetDefinedRecordLength(), 48u);
  EXPECT_FALSE(byName.IsVariable());
  ASSERT_EQ(byName.GetIndexCount(), 2);
  EXPECT_EQ(byName.GetIndexKeyLength(1), 4);
  EXPECT_EQ(byName.GetIndexKeyLength(2), 26) << "the stored length, record position included";
  EXPECT_EQ(byName.OpenFileByName(&state(), "terms"), dmError(kDMAlreadyOpen, kDMFnOpenFileByName));
  std::uint8_t small[8];
  // Eight bytes cannot hold the layout list, which is an error and not a shortened copy.
  EXPECT_EQ(byName.GetLayoutList(small, sizeof small), dmError(kDMInternal, kDMFnGetLayoutList));
  EXPECT_EQ(byName.CloseFile(), kNoError);

  IsamFCB missing;
  // Only the function in the error is compared, so the test does not fix which code the engine
  // gives for a missing member.
  EXPECT_EQ(missing.OpenFileByName(&state(), "nomem").fDMFunction, kDMFnOpenFileByName);
  EXPECT_EQ(missing.GetFileNumber(), -1);

  // The name is what follows the last '!', so "a!b!c" gives "c". Without a '!', with nothing
  // behind it or for a null path the result is an empty text, not null.
  const struct {
    const char* path;
    const char* name;
  } paths[] = {{"/data/Books!terms", "terms"}, {"a!b!c", "c"}, {"Books", ""}, {"Books!", ""}, {nullptr, ""}};
  for (const auto& p : paths) EXPECT_STREQ(IsamFCB::GetFileNameFromPath(p.path), p.name) << (p.path ? p.path : "null");
}

}  // namespace
