/*
 * Creates a company file with the real engine and checks that every member is stored as the schema
 * defines it. The result is read twice: first a disk check walks the host's bytes and lists its
 * members, then each member is opened through the engine for its definition, indexes, layout,
 * conditions and zero record. The helpers take an open file number and compare one of these with
 * the schema. A last test covers creations that fail and must leave the folder as it was.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "datamanager/files/zero_record.h"
#include "datamanager/interface/dm_entry.h"
#include "isam/access/cond_index.h"
#include "isam/access/definition_store.h"
#include "isam/access/isam_set.h"
#include "isam/access/layout_store.h"
#include "isam/store/alt_sequence.h"
#include "isam/store/layout_image.h"
#include "isam/store/resources.h"
#include "schema/layout_structure.h"
#include "schema/member_indexes.h"
#include "schema/member_layouts.h"
#include "testing/datamanager/company_file_lists.h"
#include "testing/datamanager/dm_test_support.h"
#include "testing/disk_check.h"
#include "testing/foundation/temp_data_root.h"

namespace {

// A creation through the engine itself, in a temporary data root. What was
// made is read back through the engine and, independently, from the bytes.
class CompanyFileOnEngine : public TempDataRoot {
 protected:
  void SetUp() override {
    TempDataRoot::SetUp();
    fStates.SetUp();
    fHandle = fStates.begin();
    ASSERT_NE(fHandle, 0u);
    // A reversed table, with 255 in entry 0 and 254 in entry 1, cannot be mistaken for plain byte
    // order when it is read back from an index.
    for (int i = 0; i < IX_ALT_SEQUENCE_ENTRIES; ++i) fAltSequence[i] = static_cast<std::int16_t>(255 - i);
  }
  void TearDown() override {
    fStates.TearDown();
    TempDataRoot::TearDown();
  }

  // Creates "Data:Books" from the schema's name list and `expressions`.
  bool create(const std::vector<std::string>& expressions, std::uint32_t dropNames = 0) {
    // dropNames cuts bytes from the end of the packed names. Both blocks stay in the fixture so
    // that they outlast the creation call.
    fNames = pack(schemaFieldNames(true), dropNames);
    fExpressions = pack(expressions);
    const DMCreateInfo info = booksCreateInfo(fAltSequence, fNames, fExpressions);
    return DMCreateTAVODat(fHandle, &info, 0);
  }
  static DMError recorded() { return DMGVar->GetCurrentError(); }

  // Opens a member of the created file by its data file name.
  int openMember(const char* name) const {
    // A member is addressed as the host's path, "!" and its own file name.
    const std::string member = posix("Books!") + name + ".dat";
    return OPNRFIL(-1, member.c_str(), 0);
  }

  DMStateHolder fStates;
  DMHandle fHandle = 0;
  std::int16_t fAltSequence[IX_ALT_SEQUENCE_ENTRIES] = {};
  PackedList fNames;
  PackedList fExpressions;
};

// Index 2 of every member with two or more indexes is kept for records whose
// record ID (row 1 of every layout) is not 0: a condition over the member's
// own field names, so that the engine parses it against the stored layout.
std::vector<std::string> conditionsOnIndexTwo() {
  std::vector<std::string> expressions;
  for (int n = 1; n <= schema::kMemberFileCount; ++n) {
    for (int k = 1; k <= schema::memberIndexCount(n); ++k) {
      // A member with three indexes gives an empty text, its condition, an empty text and then the
      // tag: one entry per index even where nothing is to be attached.
      expressions.push_back(k == 2 ? fieldName(n, 1) + " != 0" : "");
    }
    expressions.push_back(kMemberTag);
  }
  expressions.push_back(kListTag);
  return expressions;
}

// The engine's stored definition of an open data file.
struct StoredDefinition {
  // Kept beside the view because one GETIFIL call fills both.
  std::vector<std::uint8_t> image;
  isam::ifilview view;
};
bool readDefinition(int filno, StoredDefinition& out) {
  // With no buffer the call answers the size needed; the second call must answer the same size to
  // count as a full read.
  const std::int32_t needed = GETIFIL(filno, 0, nullptr, nullptr);
  if (needed <= 0) return false;
  out.image.assign(static_cast<std::size_t>(needed), 0);
  return GETIFIL(filno, static_cast<std::uint32_t>(needed), out.image.data(), &out.view) == needed;
}

void expectIndexesAsTheSchemaDefines(const ifil& stored, int n, const std::int16_t* altSequence, int filno) {
  ASSERT_EQ(stored.index_count, schema::memberIndexCount(n)) << n;
  for (int k = 1; k <= stored.index_count; ++k) {
    // The schema counts indexes from 1 and the stored array from 0, hence k here and k - 1 below.
    const schema::IndexDefinition& wanted = *schema::memberIndex(n, k);
    const iidx& x = stored.indexes[k - 1];
    EXPECT_EQ(x.key_length, wanted.storedKeyLength()) << n << "." << k;
    EXPECT_EQ(x.duplicates, wanted.allowsDuplicates() ? 1 : 0) << n << "." << k;
    EXPECT_EQ(x.null_key, wanted.hasNullKeyFlag() ? 1 : 0) << n << "." << k;
    // Asserted, not just expected, because the loop below uses the stored count to index the
    // schema's segments.
    ASSERT_EQ(x.segment_count, wanted.segmentCount) << n << "." << k;
    for (int s = 0; s < x.segment_count; ++s) {
      const schema::KeySegment& seg = wanted.segments[s];
      EXPECT_EQ(x.segments[s].offset, seg.offset) << n << "." << k << " segment " << s;
      EXPECT_EQ(x.segments[s].length, seg.length) << n << "." << k << " segment " << s;
      EXPECT_EQ(x.segments[s].mode, seg.mode) << n << "." << k << " segment " << s;
    }
    std::int16_t table[IX_ALT_SEQUENCE_ENTRIES] = {};
    if (wanted.usesAlternateSequence()) {
      // An index is asked for under its own number, the data file's plus k. The answer is 0 only
      // where a table is stored, so the other branch expects a failure.
      EXPECT_EQ(GETALTSEQ(filno + k, table), 0) << n << "." << k;
      EXPECT_EQ(std::memcmp(table, altSequence, sizeof table), 0) << n << "." << k << ": the client's table";
    } else {
      EXPECT_NE(GETALTSEQ(filno + k, table), 0) << n << "." << k << ": no table where no key compares text";
    }
  }
}

// The stored layout read back as rows, against the rows the schema gives.
void expectLayoutAsTheSchemaDefines(int filno, std::span<const schema::LayoutRow> wanted, int n) {
  const std::int32_t needed = GETLAYOUT(filno, 0, nullptr, isam::IX_LAYOUT_ROWS);
  ASSERT_GT(needed, 0) << n;
  // The division rounds down and the extra row makes up for it: were a row 24 bytes and 100
  // needed, 4 + 1 rows would give 120. Using DATOBJ as the element also keeps the rows aligned.
  std::vector<DATOBJ> rows(static_cast<std::size_t>(needed) / sizeof(DATOBJ) + 1);
  ASSERT_EQ(GETLAYOUT(filno, static_cast<std::uint32_t>(needed), rows.data(), isam::IX_LAYOUT_ROWS), needed) << n;
  for (std::size_t r = 0; r < wanted.size(); ++r) {
    // Stops at an early end mark, before later fields are read from rows that are not there.
    ASSERT_EQ(rows[r].end_mark, 0) << n << ": the layout ends at row " << r;
    EXPECT_EQ(rows[r].type, wanted[r].type) << n << " row " << r;
    // A schema length of 0 leaves the width to the field's type. Where the type gives none either,
    // the stored length is not compared.
    const int width = wanted[r].length != 0 ? wanted[r].length : isam::dodaflen(wanted[r].type, 0);
    if (width > 0) {
      EXPECT_EQ(rows[r].length, width) << n << " row " << r;
    }
    ASSERT_NE(rows[r].name, nullptr) << n << " row " << r;
    EXPECT_EQ(std::string(rows[r].name), fieldName(n, static_cast<int>(r))) << n << " row " << r;
  }
  EXPECT_EQ(rows[wanted.size()].end_mark, IX_LAYOUT_END_MARK) << n << ": no rows beyond the schema's";
}

TEST_F(CompanyFileOnEngine, EveryMemberIsStoredAsTheSchemaDefinesItAndTheFileIsSound) {
  ASSERT_TRUE(create(conditionsOnIndexTwo()))
      << recorded().fErrorCode << " " << recorded().fDMFunction << " " << recorded().fNativeFunction << " "
      << recorded().fNativeErrorCode;

  // Run before any member is opened, so it judges the bytes as the creation left them.
  const testing_support::DiskReport report = testing_support::check_disk_path(posix("Books"));
  for (const std::string& problem : report.problems()) ADD_FAILURE() << problem;
  // Each member set is a data member and an index member of the host.
  std::vector<std::string> wantedMembers;
  // One round more than the schema's members, for the transaction list, whose values come from a
  // function of its own.
  for (int n = 1; n <= schema::kMemberFileCount + 1; ++n) {
    IsamFCBInit init;
    if (n <= schema::kMemberFileCount) {
      MEMFCBInit member;
      ASSERT_TRUE(dmGetMEMFCBInit(static_cast<std::int16_t>(n), &member));
      init = member;
    } else {
      dmGetTransFileIsamFCBInit(&init);
    }
    wantedMembers.push_back(std::string(init.fName) + ".dat");
    wantedMembers.push_back(std::string(init.fName) + ".idx");
  }
  std::vector<std::string> listed;
  for (const testing_support::DiskMember& m : report.members) listed.push_back(m.name);
  // Both sides are sorted because the order of members inside the host is not under test.
  std::sort(wantedMembers.begin(), wantedMembers.end());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, wantedMembers);

  for (int n = 1; n <= schema::kMemberFileCount; ++n) {
    MEMFCBInit init;
    ASSERT_TRUE(dmGetMEMFCBInit(static_cast<std::int16_t>(n), &init));
    const int filno = openMember(init.fName);
    ASSERT_GE(filno, 0) << init.fName;

    StoredDefinition stored;
    ASSERT_TRUE(readDefinition(filno, stored)) << init.fName;
    EXPECT_EQ(stored.view.def.record_length, init.fRecordLength) << init.fName;
    // Only this one bit is compared, as the creation may add other mode bits to those of the
    // schema.
    EXPECT_EQ(stored.view.def.data_mode & IX_DM_VARIABLE, init.fFileMode & IX_DM_VARIABLE) << init.fName;
    expectIndexesAsTheSchemaDefines(stored.view.def, n, fAltSequence, filno);

    schema::LayoutStructure layout;
    schema::buildLayoutRows(n, init.fRecordLength, true, layout);
    expectLayoutAsTheSchemaDefines(filno, std::span(layout.rows, static_cast<std::size_t>(layout.rowCount)), n);

    for (int k = 1; k <= schema::memberIndexCount(n); ++k) {
      char text[64] = {};
      // The buffer is cleared in each round, so a text left from the previous index cannot pass
      // for this one's.
      const std::int32_t length = GETCIDX(filno + k, sizeof text, text);
      if (k == 2) {
        EXPECT_EQ(std::string(text), fieldName(n, 1) + " != 0") << init.fName;
      } else {
        EXPECT_EQ(length, 0) << init.fName << "." << k << ": an empty expression attaches nothing";
      }
    }

    std::uint8_t zero[kZeroRecImageSize] = {};
    ixresid id;
    id.name = init.fZeroRecName;
    // The resource is looked up by its name, and an answer of 0 means it was not found.
    EXPECT_NE(GETRES(filno, id, zero, sizeof zero, IX_GR_NAME), 0u) << init.fName;
    std::uint8_t wanted[kZeroRecImageSize];
    dmBuildZeroRecImage(init, wanted);
    // Bytes 4 to 7 are not known beforehand, so they are taken over from the stored image; all the
    // others have to match exactly.
    std::memcpy(wanted + 4, zero + 4, 4);  // the engine gives the resource its number
    EXPECT_EQ(std::memcmp(zero, wanted, sizeof wanted), 0) << init.fName << ": next record ID 1";
    EXPECT_EQ(CLRFIL(static_cast<std::int16_t>(filno)), 0) << init.fName;
  }

  IsamFCBInit trans;
  dmGetTransFileIsamFCBInit(&trans);
  const int filno = openMember(trans.fName);
  ASSERT_GE(filno, 0);
  StoredDefinition stored;
  ASSERT_TRUE(readDefinition(filno, stored));
  // The transaction list is outside the schema's member table, so its shape is written out:
  // 24-byte variable records and one index over the 4 bytes at offset 8.
  EXPECT_EQ(stored.view.def.record_length, 24);
  EXPECT_EQ(stored.view.def.data_mode & IX_DM_VARIABLE, IX_DM_VARIABLE);
  ASSERT_EQ(stored.view.def.index_count, 1);
  EXPECT_EQ(stored.view.def.indexes[0].key_length, 4);
  ASSERT_EQ(stored.view.def.indexes[0].segment_count, 1);
  EXPECT_EQ(stored.view.def.indexes[0].segments[0].offset, 8);
  EXPECT_EQ(stored.view.def.indexes[0].segments[0].mode, schema::kSerial);
  std::vector<schema::LayoutRow> transRows(std::begin(schema::kTransListLayoutRows),
                                           std::end(schema::kTransListLayoutRows));
  // 48 is the number under which fieldName knows this member's names.
  expectLayoutAsTheSchemaDefines(filno, transRows, 48);
  EXPECT_EQ(CLRFIL(static_cast<std::int16_t>(filno)), 0);
}

TEST_F(CompanyFileOnEngine, AFailedCreationLeavesNoFileAndAnExistingFileIsLeftUntouched) {
  // The name list ends inside the last member's run: that member's stage fails.
  EXPECT_FALSE(create(conditionsOnIndexTwo(), 20));
  // Only the code is compared, since the stage depends on where the cut of 20 bytes falls.
  EXPECT_EQ(recorded().fErrorCode, -9999);
  EXPECT_FALSE(std::filesystem::exists(posix("Books"))) << "the half-made file is removed";
  // Checks the whole data root, so a stray file under another name would be noticed as well.
  EXPECT_TRUE(std::filesystem::is_empty(mRoot)) << "and nothing else is left behind";

  write("Books", "an existing company file");
  EXPECT_FALSE(create(conditionsOnIndexTwo()));
  // The same error as for the recorded engine's answer, here found by the engine itself from the
  // file on disk.
  EXPECT_EQ(recorded(), (DMError{-21, 5064, 0, 0}));
  EXPECT_EQ(read("Books"), "an existing company file");
}

}  // namespace
