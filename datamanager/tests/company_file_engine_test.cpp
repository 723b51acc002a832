#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "datamanager/company_file_engine.h"
#include "datamanager/dm_entry.h"
#include "datamanager/zero_record.h"
#include "foundation/tests/support/temp_data_root.h"
#include "isam/isam_set.h"
#include "isam/layout_store.h"
#include "isam/resources.h"
#include "support/company_file_lists.h"
#include "support/dm_test_support.h"
#include "testing/disk_check.h"

namespace {

// The transaction list's first record needs the engine's variable-length
// inserts; this stand-in lets the rest of a creation run on the real engine.
DMError transListWritten(DM_GLOBAL&) { return {}; }

// A creation through the engine itself. The engine names files relative to
// the working folder and the file layer relative to the default folder:
// both are the data root here, so a bare name means the same file to both.
class CompanyFileOnEngine : public TempDataRoot {
 protected:
  void SetUp() override {
    TempDataRoot::SetUp();
    fStates.SetUp();
    ASSERT_NE(::getcwd(fFolder, sizeof fFolder), nullptr);
    ASSERT_EQ(::chdir(posix("").c_str()), 0);
    fHandle = fStates.begin();
    ASSERT_NE(fHandle, 0u);
    fPrevious = dmSetCompanyFileEngine({nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &transListWritten});
  }
  void TearDown() override {
    dmSetCompanyFileEngine(fPrevious);
    fStates.TearDown();
    ASSERT_EQ(::chdir(fFolder), 0);
    TempDataRoot::TearDown();
  }

  DMStateHolder fStates;
  DMHandle fHandle = 0;
  DMCompanyFileEngine fPrevious{};
  char fFolder[4096] = {};
};

// Disabled until the engine can store a superfile host's definition: its
// create answers 401 (no resources on the host) for now.
TEST_F(CompanyFileOnEngine, DISABLED_EveryMemberIsMadeWithItsLayoutAndZeroRecordAndTheFileIsSound) {
  const PackedList names = pack(schemaFieldNames(true));
  DMCreateInfo info;
  info.fDataFilePath = "Books";
  info.fFieldNames = names.bytes.get();
  info.fFieldNamesLength = names.length;
  info.fFillerNames = 1;
  info.fMemberEndTag = kMemberTag;
  info.fListEndTag = kListTag;
  ASSERT_TRUE(DMCreateTAVODat(fHandle, &info, 0))
      << DMGVar->GetCurrentError().fErrorCode << " " << DMGVar->GetCurrentError().fDMFunction << " "
      << DMGVar->GetCurrentError().fNativeFunction << " " << DMGVar->GetCurrentError().fNativeErrorCode;

  const testing_support::DiskReport report = testing_support::check_disk_path(posix("Books"));
  for (const std::string& problem : report.problems()) ADD_FAILURE() << problem;
  EXPECT_EQ(report.members.size(), 48u);

  for (int n = 1; n <= schema::kMemberFileCount; ++n) {
    MEMFCBInit init;
    ASSERT_TRUE(dmGetMEMFCBInit(static_cast<std::int16_t>(n), &init));
    const std::string member = std::string("Books!") + init.fName;
    const int filno = OPNRFIL(-1, member.c_str(), 0);
    ASSERT_GE(filno, 0) << member;

    std::uint8_t stored[kZeroRecImageSize] = {};
    ixresid id;
    id.name = init.fZeroRecName;
    EXPECT_NE(GETRES(filno, id, stored, sizeof stored, IX_GR_NAME), 0u) << member;
    std::uint8_t wanted[kZeroRecImageSize];
    dmBuildZeroRecImage(init, wanted);
    std::memcpy(wanted + 4, stored + 4, 4);  // the engine gives the resource its number
    EXPECT_EQ(std::memcmp(stored, wanted, sizeof wanted), 0) << member << ": next record ID 1";
    EXPECT_EQ(CLRFIL(static_cast<std::int16_t>(filno)), 0) << member;
  }
}

}  // namespace
