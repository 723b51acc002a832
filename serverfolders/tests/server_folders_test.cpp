/*
 * Runs InitServer over temporary data roots in different states and checks the folders it finds or
 * makes, their modes, and the paths and name rules built on them. Each test puts the disk and the
 * settings in place first, because the folders are looked up only while the CServer is
 * constructed. A later InitServer call replaces the object, so pointers from an earlier one must
 * not be used again.
 */
#include "serverfolders/server_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "foundation/data_root.h"
#include "foundation/posix_fs.h"
#include "testing/foundation/temp_data_root.h"

namespace {

// Type and permission bits of the item itself, with links not followed. A missing item gives 0,
// which fails the S_ISDIR check.
mode_t ModeOf(std::string const& posix) {
  struct stat st {};
  if (::lstat(posix.c_str(), &st) != 0) return 0;
  return st.st_mode;
}

class ServerFolders : public TempDataRoot {
 protected:
  void TearDown() override {
    // The setting outlives a test, so it is put back here; otherwise later tests in the process
    // would make folders open to others.
    foundation::SetCreateForOthers(false);
    TempDataRoot::TearDown();
  }
};

TEST_F(ServerFolders, MakesTheThreeFoldersWithOwnerAndGroupAccessAndOthersOnlyBySetting) {
  struct Case {
    bool others;
    mode_t mode;
  };
  Case const cases[] = {{false, 0770}, {true, 0777}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.others);
    // A data root that does not exist yet is made first.
    std::string const root = posix(c.others ? "with-others" : "without-others");
    // A root of its own for each case, since folders that exist keep their mode and the second
    // case would find those of the first. It must be set before InitServer, which reads it.
    SetDataRoot(root);
    foundation::SetCreateForOthers(c.others);
    CServer const* server = InitServer();
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server, gServer);
    ASSERT_NE(server->ServerFolder(), nullptr);
    ASSERT_NE(server->DatabasesFolder(), nullptr);
    ASSERT_NE(server->GraphicsFolder(), nullptr);
    EXPECT_STREQ(server->ServerFolder()->path, "Data:Zentrovalis VX");
    EXPECT_STREQ(server->DatabasesFolder()->path, "Data:Zentrovalis VX:Databases");
    EXPECT_STREQ(server->GraphicsFolder()->path, "Data:Zentrovalis VX:Graphics");
    for (char const* folder : {"/Zentrovalis VX", "/Zentrovalis VX/Databases", "/Zentrovalis VX/Graphics"}) {
      SCOPED_TRACE(folder);
      mode_t const mode = ModeOf(root + folder);
      EXPECT_TRUE(S_ISDIR(mode));
      // The mask drops the file type and keeps the set-id and sticky bits, so the mode has to
      // match exactly.
      EXPECT_EQ(mode & 07777, c.mode);
    }
  }
}

TEST_F(ServerFolders, FoldersThatExistAreTakenAsTheyAre) {
  // Made before InitServer with mode 0700, which differs from the 0770 of a newly made folder, so
  // a changed or replaced folder would show.
  std::filesystem::create_directories(posix("Zentrovalis VX/Databases"));
  ::chmod(posix("Zentrovalis VX/Databases").c_str(), 0700);
  write("Zentrovalis VX/Databases/Co.TAV", "company");
  CServer const* server = InitServer();
  ASSERT_NE(server, nullptr);
  ASSERT_NE(server->DatabasesFolder(), nullptr);
  EXPECT_EQ(ModeOf(posix("Zentrovalis VX/Databases")) & 07777, 0700u);
  EXPECT_EQ(read("Zentrovalis VX/Databases/Co.TAV"), "company");
  // Graphics was not there beforehand: a folder that exists does not keep the missing one from
  // being made.
  EXPECT_NE(server->GraphicsFolder(), nullptr);
}

TEST_F(ServerFolders, AFileWhereAFolderBelongsLeavesThatFolderUnset) {
  struct Case {
    char const* file;
    bool server;
    bool databases;
    bool graphics;
  };
  // A failed server folder ends the construction, so the first row has no folder at all; a failure
  // of one subfolder leaves the other in place.
  Case const cases[] = {
      {"Zentrovalis VX", false, false, false},
      {"Zentrovalis VX/Databases", true, false, true},
      {"Zentrovalis VX/Graphics", true, true, false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.file);
    // Removes the folders the previous case made, so that the file can take the folder's name.
    std::filesystem::remove_all(posix("Zentrovalis VX"));
    write(c.file, "not a folder");
    CServer const* server = InitServer();
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->ServerFolder() != nullptr, c.server);
    EXPECT_EQ(server->DatabasesFolder() != nullptr, c.databases);
    EXPECT_EQ(server->GraphicsFolder() != nullptr, c.graphics);
    // The file in the way is neither replaced nor emptied.
    EXPECT_EQ(read(c.file), "not a folder");
    EXPECT_EQ(MakeDatabasePath("Co.TAV").IsEmpty(), !c.databases);
  }
}

TEST_F(ServerFolders, MakeDatabasePathJoinsOneNameToDatabases) {
  ASSERT_NE(InitServer(), nullptr);
  std::string const long_name(40, 'n');
  // The folder part has 30 characters, so this name has 994 and the path 1024: one more than fits
  // beside the terminator.
  std::string const too_long(1024 - std::string("Data:Zentrovalis VX:Databases:").size(), 'x');
  struct Case {
    char const* name;
    std::string path;
  };
  Case const cases[] = {
      {"Co.TAV", "Data:Zentrovalis VX:Databases:Co.TAV"},
      {"", "Data:Zentrovalis VX:Databases:"},
      {nullptr, "Data:Zentrovalis VX:Databases:"},
      // Names are never cut to the 31 characters of names the system makes.
      {long_name.c_str(), "Data:Zentrovalis VX:Databases:" + long_name},
      {"a:b", ""},
      {"::Elsewhere", ""},
      {too_long.c_str(), ""},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
    // A null name counts as an empty one, so both give the path of Databases with its ending ':'.
    EXPECT_STREQ(MakeDatabasePath(c.name), c.path.c_str());
  }
  // The folder's own path names the folder.
  EXPECT_TRUE(FileSpec(MakeDatabasePath("")).IsDirectory());
}

}  // namespace

TEST(PlainFileName, TakesOnlyANameThatStaysInTheFolderItIsJoinedTo) {
  struct Case {
    char const* name;
    bool plain;
  };
  // ".Books" is plain here although IsReservedServerName would refuse it: this rule asks only
  // whether a name stays in its folder. "..." passes because only one or two dots name a folder.
  Case const cases[] = {
      {"Books", true},    {"Books.TAV", true}, {".Books", true}, {"...", true},       {"a b", true},
      {nullptr, false},   {"", false},         {".", false},     {"..", false},       {"a:b", false},
      {":", false},       {"a/b", false},      {"/", false},     {"../Books", false}, {"Books:", false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name == nullptr ? "(null)" : c.name);
    EXPECT_EQ(IsPlainFileName(c.name), c.plain);
  }
}
