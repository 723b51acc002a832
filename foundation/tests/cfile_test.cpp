/*
 * Runs the file and folder operations on a temporary data root and checks results both through
 * return codes and FSRef paths and on disk. A colon path such as Data:Srv:Ten names the same item
 * as Srv/Ten in the helpers. Type and creator codes live in the first eight bytes of the
 * user.FinderInfo extended attribute, which some tests read and write directly. Later tests cover
 * folder listing and searching, and the wildcard and field-parsing tests at the end work on
 * strings and a listing in memory.
 */
#include "foundation/cfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <list>
#include <set>
#include <string>

#include "foundation/directory_items.h"
#include "foundation/file.h"
#include "foundation/find_file.h"
#include "foundation/handles.h"
#include "testing/foundation/temp_data_root.h"
#include "testing/hex_bytes.h"

namespace {

std::string text(CKVString const& s) { return std::string(static_cast<char const*>(s)); }

// The inherited write, read, exists and posix helpers take slash paths relative to the data root,
// whereas the calls under test take colon paths that begin with the volume name Data.
class CatalogOperations : public TempDataRoot {
 protected:
  // A path that does not resolve records a failure but does not end the test, so the caller goes
  // on with whatever ref then holds.
  FSRef ref_of(char const* path) {
    FSRef ref{};
    EXPECT_TRUE(FileSpec(path).GetFSRef(ref)) << path;
    return ref;
  }
  // Assembles the type with its first byte highest, so the bytes D, A, T, A give 0x44415441. A
  // missing attribute makes getxattr return -1, which, like one shorter than 4 bytes, is reported
  // as 0.
  uint32_t type_of(std::string const& relative) {
    unsigned char info[32] = {};
    if (getxattr(posix(relative).c_str(), "user.FinderInfo", info, sizeof info) < 4) return 0;
    return uint32_t{info[0]} << 24 | uint32_t{info[1]} << 16 | uint32_t{info[2]} << 8 | info[3];
  }
  // The array reference takes a four-character literal plus its terminator. All 32 bytes are
  // written, so a creator already stored becomes zero.
  void set_type(std::string const& relative, char const (&type)[5]) {
    unsigned char info[32] = {};
    std::memcpy(info, type, 4);
    ASSERT_EQ(setxattr(posix(relative).c_str(), "user.FinderInfo", info, sizeof info, 0), 0);
  }
};

TEST_F(CatalogOperations, CreateIfMissingCreatesOnlyAbsentNamesAndPassesOtherFailuresOn) {
  write("Srv/Databases/keep", "k");
  FSRef server = ref_of("Data:Srv");
  FSRef made{};
  // An existing folder counts as success and its path is still returned in made, so a caller need
  // not test for it first.
  EXPECT_EQ(CFile::FSCreateDirectory(server, "Databases", made), kFsNoErr);
  EXPECT_STREQ(made.path, "Data:Srv:Databases");
  EXPECT_TRUE(exists("Srv/Databases/keep"));  // the existing folder is untouched

  EXPECT_EQ(CFile::FSCreateDirectory(server, "Graphics", made), kFsNoErr);
  struct stat st {};
  ASSERT_EQ(stat(posix("Srv/Graphics").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0770u);

  struct Case {
    std::string name;
    int16_t rc;
  };
  const Case refused[] = {{"..", kFsBadName}, {"a:b", kFsBadName}, {"a/b", kFsBadName}, {std::string(300, 'n'), kFsBadName}};
  for (Case const& c : refused) {
    SCOPED_TRACE(c.name.substr(0, 10));
    FSRef untouched{};
    EXPECT_EQ(CFile::FSCreateDirectory(server, c.name.c_str(), untouched), c.rc);
    EXPECT_EQ(CFile::FSCreateFile(server, c.name.c_str(), untouched), c.rc);
    EXPECT_EQ(untouched.path[0], '\0');
    // A name that cannot be looked up answers true, so a caller that creates on false does not try
    // it.
    EXPECT_TRUE(CFile::FSObjectExists(server, c.name.c_str(), untouched));  // only "not found" is absence
  }
  FSRef found{};
  EXPECT_FALSE(CFile::FSObjectExists(server, "Missing", found));
  EXPECT_TRUE(CFile::FSObjectExists(server, "Graphics", found));
  EXPECT_STREQ(found.path, "Data:Srv:Graphics");
}

TEST_F(CatalogOperations, CreateFileWithTypeAndCreatorAlsoMarksAnExistingFile) {
  write("Srv/Books.TAV", "data");
  FSRef server = ref_of("Data:Srv");
  FSRef made{};
  // The creator comes before the type here, while FSSetTypeAndCreator takes the type first. Both
  // are plain integers, so swapped arguments would still compile.
  EXPECT_EQ(CFile::FSCreateFile(server, "Books.TAV", 0x52415245, 0x44415441, made), kFsNoErr);
  EXPECT_EQ(read("Srv/Books.TAV"), "data");
  uint32_t type = 0;
  uint32_t creator = 0;
  EXPECT_EQ(CFile::FSGetType(made, type), kFsNoErr);
  EXPECT_EQ(CFile::FSGetCreator(made, creator), kFsNoErr);
  EXPECT_EQ(type, 0x44415441u);  // 'DATA'
  EXPECT_EQ(creator, 0x52415245u);  // 'RARE'
  EXPECT_EQ(type_of("Srv/Books.TAV"), 0x44415441u);
  EXPECT_TRUE(CFile::FSSetTypeAndCreator(made, 0x3F3F3F3F, 0x4953414D));
  EXPECT_EQ(type_of("Srv/Books.TAV"), 0x3F3F3F3Fu);
}

TEST_F(CatalogOperations, FinderInfoKeepsTheBytesBeyondTypeAndCreator) {
  write("Srv/Co", "");
  // Marks in bytes 8 to 15 and in the last byte show whether each setter reads the whole
  // attribute, replaces its own four bytes and writes the rest back.
  auto before = testing_support::hexBytes(
      "3F3F3F3F 4953414D 11223344 55667788"
      "00000000 00000000 00000000 000000AA");
  ASSERT_EQ(setxattr(posix("Srv/Co").c_str(), "user.FinderInfo", before.data(), before.size(), 0), 0);
  File::SetMacTypeCreator("Data:Srv:Co", 0x44415441, 0);  // creator 0: the creator stays
  EXPECT_EQ(CFile::FSSetCreator(ref_of("Data:Srv:Co"), 0x52415245), kFsNoErr);
  unsigned char after[40] = {};
  // The buffer is larger than the attribute, so one that had grown past 32 bytes would be noticed.
  ASSERT_EQ(getxattr(posix("Srv/Co").c_str(), "user.FinderInfo", after, sizeof after), 32);
  auto expected = testing_support::hexBytes(
      "44415441 52415245 11223344 55667788"
      "00000000 00000000 00000000 000000AA");
  EXPECT_EQ(0, std::memcmp(after, expected.data(), 32));
  // An item without the attribute reads as type and creator 0.
  write("Srv/Plain", "");
  uint32_t type = 1;
  EXPECT_EQ(CFile::FSGetType(ref_of("Data:Srv:Plain"), type), kFsNoErr);
  EXPECT_EQ(type, 0u);
}

TEST_F(CatalogOperations, WholeFilesAreReadAndWrittenWithoutShortening) {
  write("Srv/Ten", "0123456789");
  write("Srv/Empty", "");
  FSRef ten = ref_of("Data:Srv:Ten");
  int32_t size = -1;
  char* data = CFile::ReadFile(ten, size);
  // The caller owns the array, releases it with delete[] and takes its length from size rather
  // than from a terminator.
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(data, static_cast<std::size_t>(size)), "0123456789");
  delete[] data;
  EXPECT_EQ(CFile::WriteFile(ten, "abcd", 4), kFsNoErr);
  // Writing starts at the beginning and does not truncate: four bytes into ten leave "456789" in
  // place.
  EXPECT_EQ(read("Srv/Ten"), "abcd456789");
  data = CFile::ReadFile(ref_of("Data:Srv:Empty"), size);
  // An empty file gives a non-null array with size 0. A failed read also sets size to 0, so only
  // the pointer tells the two apart.
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(size, 0);
  delete[] data;
  FSRef gone = ten;
  std::filesystem::remove(posix("Srv/Ten"));
  size = 5;
  EXPECT_EQ(CFile::ReadFile(gone, size), nullptr);
  EXPECT_EQ(size, 0);
}

// The names directly inside a folder.
std::set<std::string> names_in(std::string const& posix_folder) {
  std::set<std::string> out;
  for (auto const& entry : std::filesystem::directory_iterator(posix_folder)) {
    out.insert(entry.path().filename().string());
  }
  return out;
}

TEST_F(CatalogOperations, FilesMadeWholeNeverReplaceAnExistingName) {
  write("Srv/Graphics/Logo", "old");
  FSRef graphics = ref_of("Data:Srv:Graphics");
  FSRef made{};
  // The existing name is refused, whereas FSCreateFile reports success for a file that is already
  // there.
  EXPECT_EQ(CFile::FSCreateFileWithData(graphics, "Logo", "new bytes", 9, made), kFsExists);
  EXPECT_EQ(read("Srv/Graphics/Logo"), "old");

  EXPECT_EQ(CFile::FSCreateFileWithData(graphics, "Seal", "0123456789", 10, made), kFsNoErr);
  EXPECT_STREQ(made.path, "Data:Srv:Graphics:Seal");
  EXPECT_EQ(read("Srv/Graphics/Seal"), "0123456789");
  EXPECT_EQ(CFile::FSCreateFileWithData(graphics, "Empty", nullptr, 0, made), kFsNoErr);
  EXPECT_EQ(read("Srv/Graphics/Empty"), "");
  EXPECT_EQ(names_in(posix("Srv/Graphics")), (std::set<std::string>{"Logo", "Seal", "Empty"}))
      << "no hidden file stays behind";

  struct Case {
    char const* name;
    int16_t rc;
  } const refused[] = {{"", kFsBadName}, {"a:b", kFsBadName}, {"..", kFsBadName}, {"a/b", kFsBadName}};
  for (Case const& c : refused) {
    EXPECT_EQ(CFile::FSCreateFileWithData(graphics, c.name, "x", 1, made), c.rc) << c.name;
  }
  EXPECT_EQ(CFile::FSCreateFileWithData(ref_of("Data:Srv"), "Graphics", "x", 1, made), kFsExists)
      << "a folder of that name is an existing name";
}

TEST_F(CatalogOperations, MovesAndCopiesKeepTheNameAndReplaceNothing) {
  write("Srv/Databases/Books", "company bytes");
  write("Srv/Backups/Books", "older copy");
  write("Srv/Out/keep", "");
  FSRef books = ref_of("Data:Srv:Databases:Books");
  FSRef backups = ref_of("Data:Srv:Backups");
  FSRef out = ref_of("Data:Srv:Out");
  FSRef result{};

  // The destination name is taken from the source, so the Books already in Backups blocks the copy
  // as well as the move.
  EXPECT_EQ(CFile::FSCopyFile(books, backups, result), kFsExists);
  EXPECT_EQ(read("Srv/Backups/Books"), "older copy");
  EXPECT_EQ(CFile::FSMoveObject(books, backups, result), kFsExists);
  EXPECT_EQ(read("Srv/Databases/Books"), "company bytes") << "the refused move left the file in place";

  ASSERT_EQ(CFile::FSCopyFile(books, out, result), kFsNoErr);
  EXPECT_STREQ(result.path, "Data:Srv:Out:Books");
  EXPECT_EQ(read("Srv/Out/Books"), "company bytes");
  EXPECT_EQ(read("Srv/Databases/Books"), "company bytes");
  // The copy must go first, or the move below would be refused with kFsExists.
  std::filesystem::remove(posix("Srv/Out/Books"));

  ASSERT_EQ(CFile::FSMoveObject(books, out, result), kFsNoErr);
  EXPECT_STREQ(result.path, "Data:Srv:Out:Books");
  EXPECT_EQ(read("Srv/Out/Books"), "company bytes");
  EXPECT_FALSE(exists("Srv/Databases/Books"));

  // The path is built by hand because ref_of would record a failure for a folder that does not
  // exist.
  FSRef missing = out;
  std::strcat(missing.path, ":Nowhere");
  EXPECT_EQ(CFile::FSMoveObject(result, missing, result), kFsFolderNotFound);
  EXPECT_EQ(CFile::FSCopyFile(result, ref_of("Data:Srv:Out:keep"), result), kFsFolderNotFound)
      << "a file is no folder to copy into";
  EXPECT_EQ(CFile::FSCopyFile(ref_of("Data:Srv:Out"), backups, result), kFsPermission) << "a folder is not copied";
  EXPECT_FALSE(exists("Srv/Backups/Out"));
}

TEST_F(CatalogOperations, InformationAboutAnItem) {
  write("Srv/Ten", "0123456789");
  // 1 January 2000 00:00 UTC is 3,029,529,600 seconds after 1 January 1904.
  struct timeval times[2] = {{946684800, 0}, {946684800, 0}};
  ASSERT_EQ(utimes(posix("Srv/Ten").c_str(), times), 0);
  FSRef ten = ref_of("Data:Srv:Ten");
  uint32_t date = 0;
  EXPECT_EQ(CFile::FSGetModDateAsUInt32(ten, date), kFsNoErr);
  // The UNIX time plus the seconds from 1904 to 1970 is 946,684,800 + 2,082,844,800 =
  // 3,029,529,600, which fits an unsigned 32-bit value but not a signed one.
  EXPECT_EQ(date, 3029529600u);
  uint64_t size = 0;
  EXPECT_EQ(CFile::FSGetSize(ten, size), kFsNoErr);
  EXPECT_EQ(size, 10u);
  EXPECT_TRUE(CFile::IsAFile(ten));
  EXPECT_FALSE(CFile::IsAFile(ref_of("Data:Srv")));
  CKVString path;
  CFile::FSMakePath(ref_of("Data:Srv"), kColonPathStyle, path);
  EXPECT_EQ(text(path), "Data:Srv:");
  CFile::FSMakePath(ten, kPosixPathStyle, path);
  EXPECT_EQ(text(path), posix("Srv/Ten"));
  FSRef renamed = ten;
  // The passed FSRef is changed to the new path and stays usable, while the separate copy in ten
  // still holds the old name.
  EXPECT_EQ(CFile::FSSetName(renamed, "Eleven"), kFsNoErr);
  EXPECT_STREQ(renamed.path, "Data:Srv:Eleven");
  EXPECT_TRUE(exists("Srv/Eleven"));
}

TEST_F(CatalogOperations, OpeningAccessAddsOwnerAndGroupBitsOnly) {
  write("Srv/Tool", "#!");
  // From 0700, adding read and write for the group gives 0760. Others get theirs only after
  // SetCreateForOthers(true), which gives 0766.
  ASSERT_EQ(chmod(posix("Srv/Tool").c_str(), 0700), 0);
  FSRef tool = ref_of("Data:Srv:Tool");
  EXPECT_EQ(CFile::FSMakeAccessibleToAll(tool), kFsNoErr);
  struct stat st {};
  ASSERT_EQ(stat(posix("Srv/Tool").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0760u);  // the execute bit stays
  foundation::SetCreateForOthers(true);
  EXPECT_EQ(MakeAccessibleToAll(FileSpec("Data:Srv:Tool")), kFsNoErr);
  ASSERT_EQ(stat(posix("Srv/Tool").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0766u);
  EXPECT_EQ(MakeAccessibleToAll(FileSpec("Data:Srv:Missing")), kFsNotFound);
}

TEST_F(CatalogOperations, ErrorNotesReplaceTheirPredecessorOnTheDesktop) {
  CFile::LogError("Zentrovalis DM Message", "Specified port is out of range.");
  EXPECT_EQ(read("Desktop/Zentrovalis DM Message"), "Specified port is out of range.");
  CFile::LogError("Zentrovalis DM Message", "Short.");
  // The second note is shorter than the first, so old text would show at the end if the file were
  // overwritten without being cut, as WriteFile does.
  EXPECT_EQ(read("Desktop/Zentrovalis DM Message"), "Short.");
  EXPECT_EQ(type_of("Desktop/Zentrovalis DM Message"), 0x54455854u);  // 'TEXT'
  CFile::LogError("..", "nothing");
  EXPECT_FALSE(exists("nothing"));
}

TEST_F(CatalogOperations, TheProgramsFolderIsFoundOnlyOnAVolume) {
  std::string exe = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(text(GetPathToBundle()), "");
  std::filesystem::path folder = std::filesystem::path(exe).parent_path();
  // Until a volume covers the program's folder there is no colon path for it and the result is
  // empty. Build is mapped to the folder one level above, so the expected path is the volume name
  // plus a single folder name.
  ASSERT_EQ(foundation::SetVolume("Build", folder.parent_path().string()), kFsNoErr);
  EXPECT_EQ(text(GetPathToBundle()), "Build:" + folder.filename().string());
}

TEST_F(CatalogOperations, FolderListingFindsCompanyFilesByTypeOrExtension) {
  // A name is listed for its .TAV extension in either case or for the type DATA, which brings in
  // Stock and letter.doc. TAV has no dot and notes.txt meets neither test; the names with byte FF
  // or a carriage return are left out. The folder Old.TAV is listed, although the folder search
  // below skips folders.
  for (char const* name : {"Books.tav", "Stock", "notes.txt", ".TAV", "TAV", "letter.doc", "\xFF.TAV", "bad\r.TAV"})
    write(std::string("Db/") + name, "x");
  std::filesystem::create_directories(posix("Db/Old.TAV"));
  set_type("Db/Stock", "DATA");
  set_type("Db/letter.doc", "DATA");
  FSRef folder = ref_of("Data:Db");
  std::list<CKVString> names;
  // The call appends and does not clear or remove duplicates: 1 name plus 5 found makes 6, and the
  // second call adds the same 5 for 11. A missing folder adds nothing.
  names.push_back("already");
  GetDirectoryItemsList(folder, names);
  std::multiset<std::string> found;
  for (CKVString const& n : names) found.insert(text(n));
  EXPECT_EQ(found, (std::multiset<std::string>{"already", "Books.tav", "Stock", ".TAV", "letter.doc", "Old.TAV"}));
  GetDirectoryItemsList(folder, names);
  EXPECT_EQ(names.size(), 11u);
  FSSpec missing{};
  std::strcpy(missing.path, "Data:Nope");
  GetDirectoryItemsList(missing, names);
  EXPECT_EQ(names.size(), 11u);
}

TEST_F(CatalogOperations, FolderSearchListsMatchingFilesButNoFolders) {
  write("Srv/A.DAT", "a");
  write("Srv/B.box", "b");
  std::filesystem::create_directories(posix("Srv/Sub.box"));
  CMFindFile finder;
  ASSERT_TRUE(finder.FindFirstFile("Data:Srv:*"));
  // FindFirstFile has already loaded a match, so it must be read before FindNextFile replaces it.
  // The names are collected in a set so that the test does not depend on their order.
  std::set<std::string> seen{text(finder.GetFoundFile())};
  ASSERT_TRUE(finder.FindNextFile());
  seen.insert(text(finder.GetFoundFile()));
  EXPECT_EQ(seen, (std::set<std::string>{"A.DAT", "B.box"}));
  // Sub.box is a folder and is skipped, so the search ends here and the found name is cleared.
  EXPECT_FALSE(finder.FindNextFile());
  EXPECT_TRUE(finder.IsEmpty());
  EXPECT_EQ(text(finder.GetFoundFile()), "");

  ASSERT_TRUE(finder.FindFirstFile("Data:Srv:*.BOX"));
  EXPECT_EQ(text(finder.GetFoundFile()), "B.box");
  EXPECT_FALSE(finder.FindNextFile());
  EXPECT_TRUE(finder.FindFirstFile("Data:Srv:"));  // an empty pattern lists all
  EXPECT_FALSE(finder.FindFirstFile("Data:Nope:*"));
  EXPECT_FALSE(finder.FindFirstFile("Data:Srv:Z*"));
}

TEST(Wildcards, MatchAsTheSystemDoes) {
  struct Case {
    char const* name;
    char const* pattern;
    bool case_sensitive;
    bool match;
  };
  // The pattern need not cover the whole name: "*.BOX" matches "x.BOX.old", and "BACK" matches the
  // start of "backup.box", whereas StringMatchWild rejects "ab" for "abc". Without a leading star
  // the first piece must begin the name, so "B*" fails on "abc". Pieces must occur in order:
  // "a1c2b3" has no c after its b.
  const Case cases[] = {
      {"x.box", "*.BOX", false, true},   {"x.BOX.old", "*.BOX", false, true},
      {"backup.box", "BACK", false, true}, {"backup.box", "BACK*", false, true},
      {"backup.box", "*BOX", false, true}, {"anything", "*", false, true},
      {"anything", "", false, true},     {"abc", "B*", false, false},
      {"abc", "a*c", false, true},       {"x.box", "*.BOX", true, false},
      {"caf\x8E", "CAF\x83", false, true},  // Mac Roman letters fold too
      {"a1b2c3", "a*b*c", false, true},  {"a1c2b3", "a*b*c", false, false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " ~ " + c.pattern);
    EXPECT_EQ(CMFindFile::WildcardMatch(c.name, c.pattern, c.case_sensitive), c.match);
  }
}

TEST(Wildcards, ParseStringTakesDelimitedFields) {
  struct Case {
    char const* text;
    char const* delimiter;
    int n;
    char const* field;
  };
  // Fields count from 1, so 0 yields an empty string, as does a number past the last field. With
  // the delimiter ",;" the comma alone already ends field 1 of "a,b;c".
  const Case cases[] = {
      {"one\r\ntwo\r\n", "\r\n", 1, "one"}, {"one\r\ntwo\r\n", "\r\n", 2, "two"},
      {"one\r\ntwo\r\n", "\r\n", 3, ""},    {"one\r\ntwo\r\n", "\r\n", 0, ""},
      {"a,b;c", ",;", 1, "a"},              {"a,b;c", ",;", 2, ""},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n);
    EXPECT_EQ(text(CMFindFile::ParseString(c.text, c.delimiter, c.n)), c.field);
  }
  std::string listing = "total 1\r\n-rw-r--r-- 1 u g 10 Jan 1 file.txt\r\n-rw-r--r-- 1 u g 9 Jan 1 a.box\r\n";
  // The handle is exactly as long as the listing, so parsing has to stop by the handle's size. The
  // test disposes of it only after the finder's last use.
  char** h = muAllocHandle(static_cast<int32_t>(listing.size()));  // no terminator
  std::memcpy(*h, listing.data(), listing.size());
  FIND_DATA data{h};
  EXPECT_EQ(text(CMFindFile::GetFtpDirectoryFileName(data, 1)), "file.txt");
  CMFindFile finder;
  // This overload searches the listing instead of the disk, so the pattern has no folder in front.
  // It passes over file.txt and stops at a.box.
  EXPECT_TRUE(finder.FindFirstFile("*.BOX", data));
  EXPECT_EQ(text(finder.GetFoundFile()), "a.box");
  EXPECT_FALSE(finder.FindNextFile());
  muDisposeHandle(h);
}

}  // namespace
