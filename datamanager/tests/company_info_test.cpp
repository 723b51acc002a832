// The company file's version record, its name lists and size estimate, and
// the server's pictures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "datamanager/engine/dm_codes.h"
#include "datamanager/files/company_file_delete.h"
#include "datamanager/files/version_info.h"
#include "datamanager/interface/data_manager.h"
#include "datamanager/interface/dm_entry.h"
#include "datamanager/tests/support/dm_operations_fixture.h"
#include "foundation/file_reference.h"
#include "foundation/handles.h"
#include "foundation/posix_fs.h"
#include "isam/control/redo_journal.h"
#include "serverfolders/server_folders.h"
#include "testing/hex_bytes.h"

namespace {

using testing_support::hexBytes;

// Copies the handle's bytes, so the handle can be disposed right afterwards. A null handle gives
// an empty vector, which turns a failed read into an ordinary mismatch in the comparison instead
// of a null dereference.
std::vector<std::uint8_t> bytesOf(char** h) {
  if (h == nullptr) return {};
  return std::vector<std::uint8_t>(*h, *h + muHandleSize(h));
}

// The inverse of bytesOf. The caller owns the result and must release it with muDisposeHandle.
// Empty input skips the memcpy, since an empty vector's data pointer may be null.
char** handleOf(const std::vector<std::uint8_t>& bytes) {
  char** h = muAllocHandle(static_cast<std::int32_t>(bytes.size()));
  if (h != nullptr && !bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
  return h;
}

// A version record in host order whose numbers each read as distinct bytes.
VER_INFO sampleVersion(std::int16_t first) {
  // The offsets below fill the 24 bytes without a gap: four 16-bit numbers, one 32-bit number and
  // eight characters, with the last number at 22 to 23.
  VER_INFO v;
  v.Set16(0, first);
  v.Set16(2, 0x0304);
  // Characters rather than a number, so these eight bytes must read the same in host order and in
  // the file.
  std::memcpy(v.bytes + 4, "ABCDEFGH", 8);
  v.Set16(12, 0x0506);
  v.Set16(14, 0x0708);
  v.Set32(16, 0x090A0B0C);
  v.Set16(20, 0x0D0E);
  v.Set16(22, 0x0F10);
  return v;
}

class CompanyInfo : public DMOperationsFixture {
 protected:
  void SetUp() override {
    DMOperationsFixture::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so without this check
    // the setup would go on with a half-built fixture.
    if (HasFatalFailure()) return;
    ASSERT_NE(InitServer(), nullptr);
  }
  // The record's bytes as the company file stores them.
  std::vector<std::uint8_t> storedVersion() {
    // Goes to the resource directly instead of through DMGetVersionInfo, so that a byte order
    // mistake made both in writing and in reading cannot cancel itself out.
    IsamResFCB res(state().GetIsamFileNumber());
    // Larger than the 24-byte record, so that a record stored too long shows up in the length. If
    // the read fails and leaves the length at zero, the result is empty.
    std::vector<std::uint8_t> out(64);
    std::uint32_t length = 0;
    EXPECT_EQ(res.GetResource(kVersionInfoResType, kVersionInfoResNumber, out.data(), 64, &length, kResNoLock),
              DMError{});
    out.resize(length);
    return out;
  }
  std::string databases(const std::string& name) { return posix("Zentrovalis VX/Databases/" + name); }
};

TEST_F(CompanyInfo, VersionRecordIsStoredLittleEndianAndReadBackWhole) {
  EXPECT_EQ(dm().DMGetVersionInfo(h()), nullptr);
  EXPECT_EQ(last(), dmError(kDMNotFound, kDMFnGetResource)) << "a new company file has none";

  // One byte less than a whole record, the nearest size that has to be refused.
  char** short23 = muAllocHandle(23);
  EXPECT_FALSE(dm().DMSetVersionInfo(h(), short23));
  EXPECT_EQ(last(), dmError(kDMInternal, kDMFnSetVersionInfo));
  muDisposeHandle(short23);
  EXPECT_FALSE(dm().DMSetVersionInfo(h(), nullptr));

  VER_INFO first = sampleVersion(0x0102);
  char** info = handleOf({first.bytes, first.bytes + 24});
  ASSERT_TRUE(dm().DMSetVersionInfo(h(), info)) << last().fErrorCode;
  // The swap goes by field, not over the whole record: 0x0102 is stored as 02 01 and 0x090A0B0C as
  // 0C 0B 0A 09, while the letters keep their order.
  EXPECT_EQ(storedVersion(), hexBytes("0201 0403 4142434445464748 0605 0807 0C0B0A09 0E0D 100F"))
      << "inserted, every number least significant byte first";
  muDisposeHandle(info);

  // Differs from the first record in its leading number only, so an update changes just the first
  // two stored bytes, from 02 01 to 12 11.
  VER_INFO second = sampleVersion(0x1112);
  info = handleOf({second.bytes, second.bytes + 24});
  ASSERT_TRUE(dm().DMSetVersionInfo(h(), info));
  EXPECT_EQ(storedVersion(), hexBytes("1211 0403 4142434445464748 0605 0807 0C0B0A09 0E0D 100F")) << "updated";

  char** read = dm().DMGetVersionInfo(h());
  // Compared with the host-order original, which shows that reading undoes the swap made on
  // writing.
  EXPECT_EQ(bytesOf(read), std::vector<std::uint8_t>(second.bytes, second.bytes + 24));
  muDisposeHandle(read);

  // Changes only the mode recorded in the state; the file itself is not reopened. The setter is
  // expected to go by this mode.
  state().SetFileOpenMode(kFileOpenShared);
  EXPECT_FALSE(dm().DMSetVersionInfo(h(), info)) << "only with the file open exclusively";
  EXPECT_EQ(last(), dmError(kDMInternal, kDMFnSetVersionInfo));
  muDisposeHandle(info);
  EXPECT_EQ(storedVersion(), hexBytes("1211 0403 4142434445464748 0605 0807 0C0B0A09 0E0D 100F"))
      << "a refusal writes nothing";
}

TEST_F(CompanyInfo, VersionOfAFileNobodyHasOpenLeavesItClosed) {
  VER_INFO v = sampleVersion(0x0A0B);
  char** info = handleOf({v.bytes, v.bytes + 24});
  ASSERT_TRUE(dm().DMSetVersionInfo(h(), info));
  muDisposeHandle(info);
  // The copy below is made through the file system and sees only what has reached the file, so
  // pages the engine still holds must be written out first.
  IXFLUSH(IX_FLUSH_ALL);
  std::filesystem::copy_file(posix("Books"), databases("Ledger"));

  char** read = dm().DMGetVersionInfoForFile(h(), "Ledger");
  EXPECT_EQ(bytesOf(read), std::vector<std::uint8_t>(v.bytes, v.bytes + 24));
  muDisposeHandle(read);
  EXPECT_EQ(foundation::RemoveUnheldFile(databases("Ledger")), kFsNoErr) << "no engine file holds it any more";

  // Two kinds of refusal: names that are not a plain file name get one code, while a plain name
  // without a file gets the code of a failed company file open.
  struct Case {
    const char* name;
    std::int16_t code;
  } const refused[] = {
      {"", kDMEngineOpenFailed},     {".", kDMEngineOpenFailed},  {"..", kDMEngineOpenFailed},
      {"a/b", kDMEngineOpenFailed},  {"a:b", kDMEngineOpenFailed}, {"Missing", kDMFileInUse},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dm().DMGetVersionInfoForFile(h(), c.name), nullptr);
    EXPECT_EQ(last(), dmError(c.code, kDMFnGetVersionInfoForFile));
  }
  EXPECT_EQ(dm().DMGetVersionInfoForFile(h(), nullptr), nullptr);
}

TEST_F(CompanyInfo, VersionOfARegisteredDatabaseIsRecordedOnTheCaller) {
  VER_INFO v = sampleVersion(0x2122);
  char** info = handleOf({v.bytes, v.bytes + 24});
  ASSERT_TRUE(dm().DMSetVersionInfo(h(), info));
  muDisposeHandle(info);
  // The registry's copy of the company file's state, with the file open,
  // and a second connection that has no company file.
  ASSERT_TRUE(DM_GLOBAL::m_databases.AddDatabaseEntry("Books", new DM_GLOBAL(state()), false));
  // A destructor, because a failing ASSERT leaves the test early and the entry would otherwise
  // stay in the static registry for later tests.
  struct Unregister {
    ~Unregister() { DM_GLOBAL::m_databases.RemoveDatabaseEntry("Books"); }
  } unregister;
  DMHandle caller = fStates.begin(1);
  ASSERT_NE(caller, 0u);

  // The caller has no company file of its own, so the record has to come through the registered
  // state. That makes another state current for a while, hence the check of DMGVar below.
  char** read = dm().DMGetVersionInfoForFile(caller, "Books");
  EXPECT_EQ(bytesOf(read), std::vector<std::uint8_t>(v.bytes, v.bytes + 24));
  muDisposeHandle(read);
  EXPECT_EQ(DMGVar, reinterpret_cast<DM_GLOBAL*>(caller)) << "the caller's state is current again";

  // The entry can still be found by name but no longer has an engine file, so the lookup succeeds
  // and the read behind it fails.
  DM_GLOBAL::m_databases.FindGlobalsByName("Books")->SetIsamFileNumber(-1);
  EXPECT_EQ(dm().DMGetVersionInfoForFile(caller, "Books"), nullptr);
  EXPECT_EQ(DMGetError(caller), kDMInternal) << "the failure lands where the client reads it";
  DMError e{};
  ASSERT_TRUE(dm().DMGetLastError(caller, &e));
  // The function code is that of the inner read, not of the call by file name, so the error was
  // carried over to the caller unchanged.
  EXPECT_EQ(e, dmError(kDMInternal, kDMFnGetVersionInfo));
  EXPECT_EQ(DMGVar->GetHandle(), caller);
}

TEST_F(CompanyInfo, NameListsAndSizeGatherEveryMember) {
  char** names = dm().DMGetLayoutNameList(h(), "|", "END");
  ASSERT_NE(names, nullptr) << last().fErrorCode << " " << last().fDMFunction;
  const std::vector<std::uint8_t> bytes = bytesOf(names);
  muDisposeHandle(names);
  std::vector<std::string> texts;
  // The list is a run of zero-terminated strings, so each step skips the text and its terminator:
  // "|" takes two bytes and "END" four.
  for (std::size_t at = 0; at < bytes.size();) {
    const std::string text(reinterpret_cast<const char*>(bytes.data() + at));
    texts.push_back(text);
    at += text.size() + 1;
  }
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(), "END");
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "|"), schema::kMemberFileCount + 1)
      << "one separator behind each member and behind the transaction list";
  EXPECT_EQ(texts.front(), fieldName(1, 0)) << "member 1's first field comes first";
  EXPECT_EQ(dm().DMGetLayoutNameList(h(), "", "END"), nullptr);
  EXPECT_EQ(last(), dmError(kDMInternal, kDMFnGetLayoutNameList));

  char** conditions = dm().DMGetConditionalIndexList(h(), "|", "END");
  ASSERT_NE(conditions, nullptr);
  const std::vector<std::uint8_t> condition = bytesOf(conditions);
  muDisposeHandle(conditions);
  // Field positions count from zero, so this is member 1's second field.
  const std::string index2 = fieldName(1, 1) + " != 0";
  // Built from the full byte range, so the text keeps the terminators between entries and the
  // search is not cut off at the first one.
  const std::string text(condition.begin(), condition.end());
  EXPECT_NE(text.find(index2), std::string::npos) << "member 1's index 2 keeps its condition";
  // The explicit length of 4 keeps the final zero in the expected string; a plain literal would
  // stop before it.
  EXPECT_EQ(text.substr(text.size() - 4), std::string("END\0", 4));

  const std::int32_t own = DMCalculateApproxFileSize(h(), nullptr, nullptr);
  EXPECT_GT(own, 4096);
  // Room for 48 entries of two bytes here and of four bytes below. Members count from 1, so entry
  // 0 is left over and member 47 takes bytes 94 and 95.
  char** counts = muAllocHandle(96);
  char** sizes = muAllocHandle(192);
  std::int16_t many = 20000;
  for (int n = 1; n <= 47; ++n) std::memcpy(*counts + 2 * n, &many, 2);
  EXPECT_GT(DMCalculateApproxFileSize(h(), counts, sizes), own) << "20,000 records a member take more room";
  // One byte short for the counts and far too short for the sizes, so the same handle serves to
  // test both arguments. A refusal returns 0 as the estimate.
  char** wrong = muAllocHandle(95);
  EXPECT_EQ(DMCalculateApproxFileSize(h(), wrong, sizes), 0);
  EXPECT_EQ(last(), dmError(kDMInternal, kDMFnApproxFileSize));
  EXPECT_EQ(DMCalculateApproxFileSize(h(), counts, wrong), 0);
  for (char** handle : {counts, sizes, wrong}) muDisposeHandle(handle);
}

TEST_F(CompanyInfo, PicturesAreWrittenWholeAndNeverOverAnExistingOne) {
  const std::string logo = posix("Zentrovalis VX/Graphics/Logo");
  char** picture = handleOf(hexBytes("89504E47 0D0A1A0A 0001"));
  ASSERT_TRUE(dm().DMWriteGraphicHandle(h(), "Logo", picture));
  char** read = dm().DMReadGraphicHandle(h(), "Logo");
  EXPECT_EQ(bytesOf(read), hexBytes("89504E47 0D0A1A0A 0001"));
  muDisposeHandle(read);

  // Two bytes against the ten already stored, so either a truncated file or an overwritten
  // beginning would show in the next read.
  char** shorter = handleOf(hexBytes("FFD8"));
  EXPECT_FALSE(dm().DMWriteGraphicHandle(h(), "Logo", shorter)) << "an existing name is refused";
  read = dm().DMReadGraphicHandle(h(), "Logo");
  EXPECT_EQ(bytesOf(read), hexBytes("89504E47 0D0A1A0A 0001")) << "and the picture is unchanged";
  muDisposeHandle(read);

  // Reading and writing must refuse the same names, including one that would climb out of the
  // pictures' folder into the databases.
  for (const char* name : {"", ".", "..", "../Databases/Books", "a:b"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(dm().DMWriteGraphicHandle(h(), name, shorter));
    EXPECT_EQ(dm().DMReadGraphicHandle(h(), name), nullptr);
  }
  EXPECT_EQ(dm().DMReadGraphicHandle(h(), "Missing"), nullptr);
  EXPECT_FALSE(dm().DMWriteGraphicHandle(h(), "Seal", nullptr));
  EXPECT_FALSE(dm().DMWriteGraphicHandle(0, "Seal", shorter));
  // Neither refused write, the one without a picture nor the one without a handle, may leave an
  // empty file behind.
  EXPECT_FALSE(std::filesystem::exists(posix("Zentrovalis VX/Graphics/Seal")));
  muDisposeHandle(shorter);
  muDisposeHandle(picture);
}

TEST_F(CompanyInfo, MovesAndCopiesGoIntoTheFolderUnderTheFilesOwnName) {
  std::filesystem::create_directories(posix("Out"));
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // copy starts.
  std::ofstream(posix("Note"), std::ios::binary) << "note";
  FileSpec note("Data:Note");
  const FileSpec out("Data:Out");
  ASSERT_TRUE(dm().DMCopyFile(0, note, out)) << "the handle plays no part";
  EXPECT_FALSE(dm().DMCopyFile(0, note, out)) << "the copy is not replaced";
  // Takes away the earlier copy so that the move finds its target name free.
  std::filesystem::remove(posix("Out/Note"));
  ASSERT_TRUE(dm().DMMoveFile(0, note, out));
  EXPECT_STREQ(static_cast<const char*>(note), "Data:Out:Note") << "the file's path follows the move";
  EXPECT_FALSE(std::filesystem::exists(posix("Note")));
  // Here the target folder is missing, not the file. The spec must keep the path from the
  // successful move, as that is still where the file lies.
  EXPECT_FALSE(dm().DMMoveFile(0, note, FileSpec("Data:Missing")));
  EXPECT_STREQ(static_cast<const char*>(note), "Data:Out:Note");
}

// A company file that crashed keeps its redo journal beside it until an
// open replays it: moved or copied alone it would lose the writes that make
// it whole, and deleted it takes the journal with it (left, the journal
// would be replayed over a new file of the name).
TEST_F(CompanyInfo, AFileWithARedoJournalIsNeitherMovedNorCopiedAndGoesWithItsJournal) {
  std::filesystem::create_directories(posix("Out"));
  std::ofstream(posix("Crashed"), std::ios::binary) << "file";
  const std::string journal = ixjournalname(posix("Crashed").c_str());
  // Placeholder text is enough, as the refusals below are expected from the journal's presence
  // beside the file.
  std::ofstream(journal, std::ios::binary) << "journal";
  FileSpec crashed("Data:Crashed");
  const FileSpec out("Data:Out");
  EXPECT_FALSE(dm().DMCopyFile(0, crashed, out));
  EXPECT_FALSE(dm().DMMoveFile(0, crashed, out));
  EXPECT_FALSE(std::filesystem::exists(posix("Out/Crashed")));
  EXPECT_TRUE(std::filesystem::exists(posix("Crashed")));
  EXPECT_TRUE(dmDeleteCompanyFile("Data:Crashed"));
  EXPECT_FALSE(std::filesystem::exists(posix("Crashed")));
  EXPECT_FALSE(std::filesystem::exists(journal));
  // The journal's name is none a folder's listing of company files shows.
  std::string mac;
  // Only the name is converted, so it does not matter that the journal itself is already deleted.
  EXPECT_FALSE(foundation::MacNameFromPosix(std::filesystem::path(journal).filename().string(), &mac));
}

}  // namespace
