/*
 * Checks partial paths against a real folder tree in a temporary data root: which texts resolve
 * and to what, which names are reserved, and what opening does when the item has changed since it
 * was resolved. The fixture makes the server folders through InitServer and fills them with
 * regular files, links, a FIFO and a subfolder. Refusals are checked on the result, on the emptied
 * PartialPath and on the tree, which must stay as it was.
 */
#include "serverfolders/partial_path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "foundation/fs_codes.h"
#include "serverfolders/server_folders.h"
#include "testing/foundation/temp_data_root.h"

namespace {

namespace fs = std::filesystem;

// A server folder with a company file, a picture, and the items a client
// must never reach through a partial path.
class PartialPaths : public TempDataRoot {
 protected:
  void SetUp() override {
    TempDataRoot::SetUp();
    // Has to follow the base SetUp, since the folders are made below the data root in force at
    // this moment.
    ASSERT_NE(InitServer(), nullptr);
    write("Zentrovalis VX/Databases/Co.TAV", "company");
    write("Zentrovalis VX/Databases/Lock0001.flk", "lock");
    write("Zentrovalis VX/Graphics/pic.jpg", "picture");
    write("secret", "outside");
    fs::create_symlink(posix("secret"), posix("Zentrovalis VX/Graphics/link.jpg"));
    // The target is relative to Databases and leads to a regular file within the server folder, so
    // a refusal here is about the link itself and not about where it goes.
    fs::create_symlink("../Graphics/pic.jpg", posix("Zentrovalis VX/Databases/inside.TAV"));
    ASSERT_EQ(::mkfifo(posix("Zentrovalis VX/Graphics/fifo").c_str(), 0660), 0);
    fs::create_directories(posix("Zentrovalis VX/Graphics/sub"));
  }

  // The paths of all items below the root. The iterator does not enter linked folders by default,
  // and comparing two sets shows items that were added or removed, not changed contents.
  std::set<std::string> Tree() const {
    std::set<std::string> items;
    for (auto const& entry : fs::recursive_directory_iterator(mRoot)) items.insert(entry.path().string());
    return items;
  }
};

TEST_F(PartialPaths, HostilePathsAreRefusedAndCreateNothing) {
  // One character over the 255 that a single name may have.
  std::string const overlong(256, 'n');
  struct Case {
    char const* name;
    CKVString partial;
  };
  Case const cases[] = {
      {"empty", CKVString("")},
      {"..", CKVString("..")},
      {".", CKVString(".")},
      {"Graphics:..", CKVString("Graphics:..")},
      {"Graphics:../x", CKVString("Graphics:../x")},
      {":Graphics:x", CKVString(":Graphics:x")},
      {":x", CKVString(":x")},
      {"a/b", CKVString("a/b")},
      {"Graphics::x", CKVString("Graphics::x")},
      {"Databases:::secret", CKVString("Databases:::secret")},
      {"Graphics:sub:x", CKVString("Graphics:sub:x")},
      {"Other:x", CKVString("Other:x")},
      {"Zentrovalis VX:Databases:Co.TAV", CKVString("Zentrovalis VX:Databases:Co.TAV")},
      {"graphics:pic.jpg (folder names as written)", CKVString("graphics:pic.jpg")},
      {"Graphics: (no name)", CKVString("Graphics:")},
      {"a NUL inside", CKVString("Co.TAV\0../../secret", 19)},
      {"an overlong name", CKVString(overlong.c_str())},
      {"a link in Graphics pointing outside", CKVString("Graphics:link.jpg")},
      {"a link in Databases pointing inside", CKVString("inside.TAV")},
      {"a FIFO", CKVString("Graphics:fifo")},
      {"a folder", CKVString("Graphics:sub")},
      {"Lock0001.flk", CKVString("Lock0001.flk")},
      {"Databases:Access01.flk", CKVString("Databases:Access01.flk")},
      {".x", CKVString(".x")},
      {"Graphics:.hidden", CKVString("Graphics:.hidden")},
  };
  std::set<std::string> const before = Tree();
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    PartialPath path;
    // A leftover value, so that the checks below tell an emptied result from an untouched one.
    path.name = "stale";
    EXPECT_FALSE(ResolvePartialPath(c.partial, &path));
    EXPECT_TRUE(path.name.IsEmpty());
    EXPECT_TRUE(path.spec.IsEmpty());
    // The text form ends at a NUL, which leaves a name to resolve.
    char const* text = c.partial;
    // For the NUL case strlen gives 6 and the string's size is 19, so it is skipped: the text form
    // would see only "Co.TAV", which exists and resolves.
    if (std::strlen(text) == static_cast<std::size_t>(c.partial.GetSizeOfString())) {
      EXPECT_TRUE(ResolvePartialPath(text).IsEmpty());
    }
  }
  EXPECT_EQ(Tree(), before);

  // A folder that has gone is not made again.
  fs::remove_all(posix("Zentrovalis VX/Graphics"));
  // gServer still holds the reference to Graphics taken in SetUp, so this refusal comes from
  // looking at the disk and not from a missing reference.
  EXPECT_TRUE(ResolvePartialPath("Graphics:new.jpg").IsEmpty());
  EXPECT_FALSE(exists("Zentrovalis VX/Graphics"));
}

TEST_F(PartialPaths, OneNameInDatabasesOrGraphicsResolves) {
  std::string const long_name(40, 'n');
  struct Case {
    std::string partial;
    ServerFolderKind folder;
    std::string spec;
    // False still goes with a successful resolve: a free name gets a full path, and this flag
    // alone tells it from a file that is there.
    bool exists;
  };
  Case const cases[] = {
      {"Co.TAV", ServerFolderKind::kDatabases, "Data:Zentrovalis VX:Databases:Co.TAV", true},
      {"Databases:Co.TAV", ServerFolderKind::kDatabases, "Data:Zentrovalis VX:Databases:Co.TAV", true},
      {"New.TAV", ServerFolderKind::kDatabases, "Data:Zentrovalis VX:Databases:New.TAV", false},
      {"Graphics:pic.jpg", ServerFolderKind::kGraphics, "Data:Zentrovalis VX:Graphics:pic.jpg", true},
      {"Graphics:new.jpg", ServerFolderKind::kGraphics, "Data:Zentrovalis VX:Graphics:new.jpg", false},
      // A bare "Graphics" is a name in Databases, and no name is cut.
      {"Graphics", ServerFolderKind::kDatabases, "Data:Zentrovalis VX:Databases:Graphics", false},
      {long_name, ServerFolderKind::kDatabases, "Data:Zentrovalis VX:Databases:" + long_name, false},
      {"Lockbox.flk", ServerFolderKind::kDatabases, "Data:Zentrovalis VX:Databases:Lockbox.flk", false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.partial);
    PartialPath path;
    ASSERT_TRUE(ResolvePartialPath(CKVString(c.partial.c_str()), &path));
    EXPECT_EQ(path.folder, c.folder);
    EXPECT_STREQ(path.spec, c.spec.c_str());
    EXPECT_EQ(path.exists, c.exists);
    // The text form must give the same path as the form that fills a PartialPath.
    EXPECT_STREQ(ResolvePartialPath(c.partial.c_str()), c.spec.c_str());
  }
}

TEST_F(PartialPaths, TheServerKeepsLockFilesAccessMarkersAndDotNames) {
  struct Case {
    char const* name;
    bool reserved;
  };
  // The pattern has to cover the whole name: "Access01.flk.TAV" has the wrong ending,
  // "MyLock0001.flk" the wrong start, and "Lock.flk" no digit. "." is reserved by its first
  // character alone.
  Case const cases[] = {
      {"Lock0001.flk", true}, {"lock0001.FLK", true},  {"Access01.flk", true},   {"Access7.flk", true},
      {".x", true},           {".", true},             {"Lock.flk", false},      {"Lockbox.flk", false},
      {"Access01.flk.TAV", false}, {"Co.TAV", false}, {"MyLock0001.flk", false}, {"", false},
  };
  for (Case const& c : cases) EXPECT_EQ(IsReservedServerName(c.name), c.reserved) << c.name;
}

TEST_F(PartialPaths, OpeningForReadingFollowsNoLinkAndWaitsOnNoFifo) {
  PartialPath picture;
  ASSERT_TRUE(ResolvePartialPath(CKVString("Graphics:pic.jpg"), &picture));
  int fd = -1;
  ASSERT_EQ(OpenPartialPathForReading(picture, &fd), kFsNoErr);
  char bytes[16] = {};
  // "picture" has 7 bytes; the rest of the zeroed buffer ends the text for the comparison below.
  EXPECT_EQ(::read(fd, bytes, sizeof bytes), 7);
  EXPECT_STREQ(bytes, "picture");
  ::close(fd);

  // What sits under the name when it is opened counts, not what was there
  // when it was resolved.
  std::string const picture_posix = posix("Zentrovalis VX/Graphics/pic.jpg");
  // The resolved path is kept and used again from here on, with exists still true, while the item
  // under its name is exchanged three times.
  fs::remove(picture_posix);
  EXPECT_EQ(OpenPartialPathForReading(picture, &fd), kFsNotFound);
  // fd held the number of the closed descriptor before the call, so -1 shows that a failed open
  // resets it.
  EXPECT_EQ(fd, -1);
  // The link leads to a readable regular file, so following it would succeed and hand out
  // "outside".
  fs::create_symlink(posix("secret"), picture_posix);
  EXPECT_EQ(OpenPartialPathForReading(picture, &fd), kFsBadName);
  EXPECT_EQ(fd, -1);
  fs::remove(picture_posix);
  ASSERT_EQ(::mkfifo(picture_posix.c_str(), 0660), 0);
  // Nothing ever opens this FIFO for writing, so an open that waited for a writer would not come
  // back; the bound leaves ample time for a slow machine.
  auto const start = std::chrono::steady_clock::now();
  EXPECT_EQ(OpenPartialPathForReading(picture, &fd), kFsBadName);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(fd, -1);
}

}  // namespace
