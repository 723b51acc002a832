/*
 * Checks colon-separated paths in three stages: cutting and joining plain text, holding and
 * editing that text in FileSpec, DirStr and FileStr, and resolving it to a posix path below a
 * volume root. The text tests run from tables and touch no files of their own, while the fixtures
 * built on TempDataRoot use a folder that the paths call the volume Data. Length limits are tested
 * from both sides, with a text that just fits and one that is a character longer. What a refusal
 * leaves behind differs by call: a bounded copy keeps the old buffer, while a failed Set leaves an
 * empty object.
 */
#include "foundation/file_reference.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "foundation/path_strings.h"
#include "foundation/posix_fs.h"
#include "testing/foundation/temp_data_root.h"

namespace {

// Copies the characters out so that EXPECT_EQ compares whole texts. The == of CKVString looks at
// no more than the first 255 characters, and some paths below are longer than that.
std::string text(CKVString const& s) { return std::string(static_cast<char const*>(s)); }

TEST(FilePathText, SplitsPathsIntoFolderNameBaseAndExtension) {
  struct Case {
    char const* path;
    char const* folder;
    char const* name;
    char const* base;
    char const* ext;         // without the '.'
    char const* dotted_ext;  // buffer form, from the '.'
  };
  // The folder part runs up to and including the last colon, so the dot in "Vol:x.y:z" belongs to
  // a folder and gives no extension. Within the name the last dot decides: "a.b.c" splits into
  // "a.b" and "c", and ".profile" has an empty base. For "a." the two extension forms part ways,
  // with "" from the string form and "." from the buffer form.
  const Case cases[] = {
      {"Vol:Docs:a.txt", "Vol:Docs:", "a.txt", "a", "txt", ".txt"},
      {"Vol:Docs:", "Vol:Docs:", "", "", "", ""},
      {"file", "", "file", "file", "", ""},
      {"Vol:x.y:z", "Vol:x.y:", "z", "z", "", ""},
      {"Vol:a.b.c", "Vol:", "a.b.c", "a.b", "c", ".c"},
      {"Vol:.profile", "Vol:", ".profile", "", "profile", ".profile"},
      {"Vol:a.", "Vol:", "a.", "a", "", "."},
      {"", "", "", "", "", ""},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(text(FileSpec::GetDirectoryFromString(c.path)), c.folder);
    EXPECT_EQ(text(FileSpec::GetFileNameFromString(c.path)), c.name);
    EXPECT_EQ(text(FileSpec::GetFileNameBaseFromString(c.path)), c.base);
    EXPECT_EQ(text(FileSpec::GetFileNameExtFromString(c.path)), c.ext);
    // Starting with junk shows that an empty part is really written as an empty string and not
    // just skipped.
    char buffer[64] = "junk";
    ASSERT_TRUE(FileSpec::GetDirectoryFromString(buffer, sizeof buffer, c.path));
    EXPECT_STREQ(buffer, c.folder);
    ASSERT_TRUE(FileSpec::GetFileNameFromString(buffer, sizeof buffer, c.path));
    EXPECT_STREQ(buffer, c.name);
    ASSERT_TRUE(FileSpec::GetFileNameBaseFromString(buffer, sizeof buffer, c.path));
    EXPECT_STREQ(buffer, c.base);
    ASSERT_TRUE(FileSpec::GetFileNameExtFromString(buffer, sizeof buffer, c.path));
    EXPECT_STREQ(buffer, c.dotted_ext);
  }
}

TEST(FilePathText, JoinsFolderAndNameShorteningLongNames) {
  const std::string base36(36, 'b');
  const std::string plain40(40, 'n');
  const std::string long_ext = "a." + std::string(34, 'e');
  struct Case {
    std::string folder;
    std::string name;
    std::string joined;
  };
  // Names are held to 31 characters by cutting the base and keeping the extension: 36 + 4
  // characters become 27 + 4. Once the extension with its dot is itself too long it is kept whole,
  // so the name may then exceed 31, as the 35 characters of the long_ext row do. The added colon
  // counts towards the total: 1000 + 1 + 23 = 1,024 is joined, 1001 + 1 + 23 gives an empty text.
  const Case cases[] = {
      {"Vol:Docs", "a.txt", "Vol:Docs:a.txt"},
      {"Vol:Docs:", "a.txt", "Vol:Docs:a.txt"},
      {"", "a.txt", ":a.txt"},
      {"", "", ""},
      {"Vol:D", base36 + ".txt", "Vol:D:" + std::string(27, 'b') + ".txt"},
      {"Vol:D", plain40, "Vol:D:" + std::string(31, 'n')},
      // An extension of 31 characters or more leaves nothing of the base.
      {"Vol:D", long_ext, "Vol:D:." + std::string(34, 'e')},
      // 1,024 characters in all is the most a join gives.
      {std::string(1000, 'f'), std::string(23, 'x'), std::string(1000, 'f') + ":" + std::string(23, 'x')},
      {std::string(1001, 'f'), std::string(23, 'x'), ""},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.folder.substr(0, 20) + " + " + c.name);
    EXPECT_EQ(text(FileSpec::BuildFullFileNameFromPathAndName(c.folder.c_str(), c.name.c_str())), c.joined);
  }
}

// The size passed in includes the terminator, so a buffer of 6 holds five characters. Each step
// works on what the step before left in the buffer, so their order matters.
TEST(FilePathText, BoundedCopiesRefuseWhatDoesNotFitAndLeaveTheBuffer) {
  char buffer[6];
  std::memcpy(buffer, "keep!", 6);
  EXPECT_FALSE(FileSpec::CopyString(buffer, sizeof buffer, "123456"));
  EXPECT_STREQ(buffer, "keep!");
  EXPECT_TRUE(FileSpec::CopyString(buffer, sizeof buffer, "12345"));
  EXPECT_STREQ(buffer, "12345");
  EXPECT_FALSE(FileSpec::ConcatString(buffer, sizeof buffer, "6"));
  EXPECT_STREQ(buffer, "12345");
  // The count limits what is taken from the source, so a source longer than the buffer is accepted
  // as long as the 3 characters and a terminator fit.
  EXPECT_TRUE(FileSpec::NCopyString(buffer, sizeof buffer, "abcdefgh", 3));
  EXPECT_STREQ(buffer, "abc");
  // "abc" plus a colon and the terminator needs 5 bytes, so a stated size of 4 is refused although
  // the real buffer has room.
  EXPECT_FALSE(FileSpec::AppendDirSlashToPath(buffer, 4));
  EXPECT_TRUE(FileSpec::AppendDirSlashToPath(buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "abc:");
  EXPECT_FALSE(FileSpec::NCopyString(nullptr, 4, "a", 1));
  // A source far past any 16-bit count is still refused, not wrapped.
  std::string huge(70000, 'z');
  char big[1024] = "old";
  EXPECT_FALSE(FileSpec::CopyString(big, sizeof big, huge.c_str()));
  EXPECT_STREQ(big, "old");
  EXPECT_FALSE(FileSpec::BuildFileNameFromBaseAndExt(buffer, sizeof buffer, "abcd", "txt"));
  EXPECT_STREQ(buffer, "abc:");
  // The dot in ".c" is used as it stands and no second one is added, whereas "txt" in the refused
  // call would need one.
  EXPECT_TRUE(FileSpec::BuildFileNameFromBaseAndExt(buffer, sizeof buffer, "ab", ".c"));
  EXPECT_STREQ(buffer, "ab.c");
}

TEST(FileSpecText, EditsKeepTheSystemsNameRules) {
  struct Case {
    char const* path;
    char const* op;
    char const* arg;
    bool ok;
    char const* result;
  };
  // Leading dots of a new extension are dropped, and an empty extension takes the dot away too. A
  // path that ends in a colon has no name to extend, so that edit fails and leaves the text as it
  // was. The 30-character base is cut to 27 so that it and ".box" make 31.
  const Case cases[] = {
      {"Vol:Co.dat", "ext", "..box", true, "Vol:Co.box"},
      {"Vol:Co.dat", "ext", "", true, "Vol:Co"},
      {"Vol:Docs:", "ext", "box", false, "Vol:Docs:"},
      {"Vol:abcdefghijklmnopqrstuvwxyz1234.dat", "ext", "box", true, "Vol:abcdefghijklmnopqrstuvwxyz1.box"},
      {"Vol:D:Co.dat", "base", "Co old", true, "Vol:D:Co old.dat"},
      {"Vol:D:Co", "base", "New", true, "Vol:D:New"},
      {"Vol:D:Co.dat", "name", "x.y", true, "Vol:D:x.y"},
      {"Vol:D:Co.dat", "sub", "Sub", true, "Vol:D:Sub:Co.dat"},
      {"Vol:D:Co.dat", "sub", "", true, "Vol:D:Co.dat"},
      {"Vol:D:", "add", "Co.dat", true, "Vol:D:Co.dat"},
      {"Vol:D:Co.dat", "dir", "Vol:E", true, "Vol:E:Co.dat"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.op + " " + c.arg);
    FileSpec spec(c.path);
    std::string op = c.op;
    // Picks the edit by its word in the table. The last branch takes whatever is left, so a
    // misspelt op would run SetDirectory.
    bool ok = op == "ext" ? spec.SetExtension(c.arg)
              : op == "base" ? spec.SetNameBase(c.arg)
              : op == "name" ? spec.SetName(c.arg)
              : op == "sub" ? spec.AddSubDirectory(c.arg)
              : op == "add" ? spec.AddName(c.arg)
                            : spec.SetDirectory(c.arg);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(text(spec.GetFullFileName()), c.result);
  }
}

TEST(FileSpecText, ParentsNamesAndFolders) {
  // For a file the parent is the folder that holds it; for a path ending in a colon it is the
  // folder one level up.
  EXPECT_EQ(text(FileSpec("Vol:A:B:c").GetParentDirectory()), "Vol:A:B:");
  EXPECT_EQ(text(FileSpec("Vol:A:B:").GetParentDirectory()), "Vol:A:");
  EXPECT_EQ(text(FileSpec("Vol:Docs:").GetName()), "");
  EXPECT_EQ(text(FileSpec("bare").GetName()), "bare");
  EXPECT_TRUE(FileSpec("bare").GetDirectory().IsEmpty());
  EXPECT_EQ(text(FileSpec("Vol:a.").GetExtension()), "");
  // Two long texts that share their first 255 characters still differ: the
  // parent of a file is its own folder, not the folder above.
  std::string folder = "Vol:" + std::string(290, 'A') + ":";
  EXPECT_EQ(text(FileSpec((folder + "name").c_str()).GetParentDirectory()), folder);
}

TEST(FileSpecText, LongPathsAreRefusedWholeNeverCut) {
  // A FileSpec takes one character less than the 1,024 that BuildFullFileNameFromPathAndName can
  // return, so a joined text of full length would not fit into one.
  std::string fits = "Vol:" + std::string(1019, 'p');  // 1,023 characters
  FileSpec spec;
  EXPECT_TRUE(spec.Set(fits.c_str()));
  EXPECT_EQ(text(spec.GetFullFileName()), fits);
  std::string too_long = fits + "q";
  EXPECT_FALSE(spec.Set(too_long.c_str()));
  EXPECT_TRUE(spec.IsEmpty());
  // The colon put between the parts is counted: 1,004 + 1 + 19 = 1,024, one too many.
  EXPECT_FALSE(spec.Set((std::string("Vol:") + std::string(1000, 'f')).c_str(), std::string(19, 'x').c_str()));
  EXPECT_TRUE(spec.IsEmpty());
}

TEST(PathStrings, FolderNameAndEngineForms) {
  struct Case {
    char const* path;
    char const* folder;
    char const* name;
    char const* no_drive;
    char const* dos;
  };
  // RemoveDrive drops everything up to the first colon, but a path that starts with a colon names
  // no drive and stays whole. ConvertRelativeToDOS drops such a leading colon and turns the others
  // into backslashes, so ":Co:Sub:File" becomes "Co\Sub\File".
  const Case cases[] = {
      {"Disk:Co:File", "Disk:Co:", "File", "Co:File", "Disk\\Co\\File"},
      {"Disk:Co:", "Disk:Co:", "", "Co:", "Disk\\Co\\"},
      {"File", "", "File", "File", "File"},
      {":Co:Sub:File", ":Co:Sub:", "File", ":Co:Sub:File", "Co\\Sub\\File"},
      {"", "", "", "", ""},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.path);
    DirStr dir;
    ASSERT_TRUE(dir.Set(c.path));
    EXPECT_STREQ(dir.GetDirectory(), c.folder);
    EXPECT_STREQ(dir.GetFileName(), c.name);
    DirStr copy = dir;
    copy.RemoveDrive();
    EXPECT_STREQ(copy, c.no_drive);
    // Both conversions work in place, so the copy is taken afresh before the second one.
    copy = dir;
    copy.ConvertRelativeToDOS();
    EXPECT_STREQ(copy, c.dos);
  }
  DirStr full;
  EXPECT_TRUE(full.BuildFullName("Disk:Co", "Lock0001.flk"));
  EXPECT_STREQ(full, "Disk:Co:Lock0001.flk");
  EXPECT_TRUE(full.BuildFullName("Disk:Co:", "Lock0001.flk"));
  EXPECT_STREQ(full, "Disk:Co:Lock0001.flk");
  // An empty folder gives the bare name here, while BuildFullFileNameFromPathAndName puts a colon
  // in front of it.
  EXPECT_TRUE(full.BuildFullName("", "Lock0001.flk"));
  EXPECT_STREQ(full, "Lock0001.flk");

  FileStr file;
  // The split is at the last dot and GetExt keeps that dot, so name and extension put together
  // give the original text again, even for "Report.".
  ASSERT_TRUE(file.Set("Report.old.txt"));
  EXPECT_STREQ(file.GetName(), "Report.old");
  EXPECT_STREQ(file.GetExt(), ".txt");
  ASSERT_TRUE(file.Set("Report."));
  EXPECT_STREQ(file.GetName(), "Report");
  EXPECT_STREQ(file.GetExt(), ".");
}

TEST(PathStrings, TextThatDoesNotFitIsRefused) {
  DirStr dir;
  std::string folder(250, 'f');
  // 250 + 1 + 8 characters just fill a DirStr. One more digit is refused, and the object is
  // emptied and does not keep the earlier path.
  EXPECT_TRUE(dir.BuildFullName(folder.c_str(), "12345678"));  // 259 characters
  EXPECT_EQ(std::strlen(dir), 259u);
  EXPECT_FALSE(dir.BuildFullName(folder.c_str(), "123456789"));
  EXPECT_STREQ(dir, "");
  EXPECT_FALSE(dir.Set(std::string(260, 'x').c_str()));
  EXPECT_STREQ(dir, "");
  // The whole path has 258 characters and fits a DirStr, but the part after the colon is longer
  // than the 255 a FileStr can hold.
  ASSERT_TRUE(dir.Set(("V:" + std::string(256, 'n')).c_str()));
  EXPECT_STREQ(dir.GetFileName(), "");  // a 256-character name has no FileStr

  FileStr name;
  EXPECT_FALSE(name.Set(std::string(256, 'n').c_str()));
  ASSERT_TRUE(name.Set(std::string(250, 'n').c_str()));
  // 250 + 6 would be 256 characters. A refused append keeps the text it had, and the five digits
  // of "%05d" then fill the string to exactly 255.
  EXPECT_FALSE(name.ConcatVarg("%s", "123456"));
  EXPECT_EQ(std::strlen(name), 250u);
  EXPECT_TRUE(name.ConcatVarg("%05d", 42));
  EXPECT_EQ(std::string(name).substr(250), "00042");
}

// Adds nothing of its own; it gives these tests their own suite name on top of the set-up in
// TempDataRoot.
class PathResolution : public TempDataRoot {};

TEST_F(PathResolution, MapsColonPathsBelowTheVolumeRoot) {
  struct Case {
    char const* path;
    int16_t rc;
    char const* mac;
    char const* posix;  // below the root
  };
  // A doubled colon climbs one level, so "Data:A::b" drops A and lands on "Data:b", and climbing
  // above the volume is an error. Components "." and "..", and a slash inside a name, are refused
  // because they would have a meaning of their own in the posix path. A path without a volume name
  // is taken from the root of Data. Names change from Mac Roman to UTF-8, so byte 0x8E becomes C3
  // A9.
  const Case cases[] = {
      {"Data:A:b", kFsNoErr, "Data:A:b", "/A/b"},
      {"Data:", kFsNoErr, "Data:", ""},
      {"Data:A:", kFsNoErr, "Data:A", "/A"},
      {":A:b", kFsNoErr, "Data:A:b", "/A/b"},
      {"b", kFsNoErr, "Data:b", "/b"},
      {"Data:A::b", kFsNoErr, "Data:b", "/b"},
      {"Data:caf\x8E", kFsNoErr, "Data:caf\x8E", "/caf\xC3\xA9"},
      {"Data::", kFsBadName, "", ""},
      {"Data:A:::b", kFsBadName, "", ""},
      {"::x", kFsBadName, "", ""},
      {"Data:..:x", kFsBadName, "", ""},
      {"Data:.", kFsBadName, "", ""},
      {"Data:a/b", kFsBadName, "", ""},
      {"", kFsBadName, "", ""},
      {"Nope:x", kFsNoSuchVolume, "", ""},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.path);
    foundation::ResolvedPath r;
    ASSERT_EQ(foundation::ResolveMacPath(c.path, &r), c.rc);
    // On a refused row the output is not looked at, so its empty strings say nothing about what
    // the call leaves there.
    if (c.rc != kFsNoErr) continue;
    EXPECT_EQ(r.mac, c.mac);
    EXPECT_EQ(r.posix, mRoot + c.posix);
  }
  std::string longest = "Data:" + std::string(1018, 'p');
  foundation::ResolvedPath r;
  EXPECT_EQ(foundation::ResolveMacPath(longest.c_str(), &r), kFsBadName);  // a component of 1,018
  // 5 + 250 + 1 + 250 + 1 + 250 + 1 + 265 makes 1,023 characters. Cutting 11 off the end shortens
  // the last component to 254, so the result passes both the component check and the total length
  // check.
  longest = "Data:" + std::string(250, 'p') + ":" + std::string(250, 'q') + ":" + std::string(250, 'r') + ":" +
            std::string(265, 's');
  ASSERT_EQ(longest.size(), 1023u);
  EXPECT_EQ(foundation::ResolveMacPath(longest.substr(0, 1023 - 11).c_str(), &r), kFsNoErr);
  // With every component short enough, the total alone decides: 1,012 + 1 + 10 = 1,023 passes and
  // one more character fails.
  EXPECT_EQ(foundation::ResolveMacPath((longest.substr(0, 1012) + ":" + std::string(10, 't')).c_str(), &r),
            kFsNoErr);
  EXPECT_EQ(foundation::ResolveMacPath((longest.substr(0, 1012) + ":" + std::string(11, 't')).c_str(), &r),
            kFsBadName);
}

TEST_F(PathResolution, PartialPathsMustStayInsideTheirFolder) {
  struct Case {
    char const* partial;
    bool inside;
  };
  // What counts is how far the path climbs along the way: "x::" goes down and back up to the
  // folder itself, which is still inside, while "x:::y" climbs one level more than it went down.
  // An empty partial path means the folder itself.
  const Case cases[] = {
      {"x", true}, {":x:y", true}, {"x::", true}, {"x::y", true}, {"", true},
      {"::x", false}, {"x:::y", false}, {"..", false}, {"a:..:b", false}, {"a/b", false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.partial);
    EXPECT_EQ(foundation::PathStaysInside("Data:Srv:", c.partial), c.inside);
  }
  foundation::ResolvedPath r;
  // The folder is given without its closing colon here, and the join supplies it.
  ASSERT_EQ(foundation::ResolvePathInside("Data:Srv", "Up:file", &r), kFsNoErr);
  EXPECT_EQ(r.mac, "Data:Srv:Up:file");
}

TEST(PosixNames, OnlyNamesAColonPathCanHoldConvert) {
  struct Case {
    char const* utf8;
    bool ok;
    char const* mac;
  };
  // A colon would be read back as a separator, and line ends are refused as well. The last two
  // rows fail for different reasons: FF is not valid UTF-8, while the other is a valid character
  // that Mac Roman has no byte for.
  const Case cases[] = {
      {"Books.TAV", true, "Books.TAV"},
      {"caf\xC3\xA9", true, "caf\x8E"},
      {"a:b", false, ""},
      {"a\rb", false, ""},
      {"a\nb", false, ""},
      {"\xFF", false, ""},
      {"\xE6\x97\xA5", false, ""},  // outside Mac Roman
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.utf8);
    std::string mac;
    EXPECT_EQ(foundation::MacNameFromPosix(c.utf8, &mac), c.ok);
    if (c.ok) {
      EXPECT_EQ(mac, c.mac);
    }
  }
}

class FileSpecOnDisk : public TempDataRoot {};

TEST_F(FileSpecOnDisk, RecordsThePlatformsVerdict) {
  write("Co/Books.TAV", "x");
  EXPECT_EQ(FileSpec("Data:Co:Books.TAV").GetFSError(), kFsNoErr);
  // A missing file in a folder that exists and a missing folder on the way give different codes,
  // so a caller can tell whether the file could be created there.
  EXPECT_EQ(FileSpec("Data:Co:Other").GetFSError(), kFsNotFound);
  EXPECT_EQ(FileSpec("Data:Nope:Other").GetFSError(), kFsFolderNotFound);
  EXPECT_EQ(FileSpec("Data:..:x").GetFSError(), kFsBadName);
  FileSpec missing("Data:Co:Other");
  EXPECT_FALSE(missing.Exists());
  EXPECT_EQ(missing.GetFSError(), kFsNotFound);
  EXPECT_EQ(text(missing.GetFullFileName()), "Data:Co:Other");  // the text stays as set
  FileSpec empty;
  EXPECT_FALSE(empty.Exists());
  EXPECT_EQ(empty.GetFSError(), kFsNotFound);
  EXPECT_TRUE(FileSpec("Data:Co:").Exists());
  EXPECT_TRUE(FileSpec("Data:Co").IsDirectory());
}

TEST_F(FileSpecOnDisk, TextFollowsAReferenceChangedThroughWritableAccess) {
  // Writing this file also creates Co/Sub, which must be a real folder for the text check below.
  write("Co/Sub/x", "");
  FileSpec spec("Data:Co:x");
  // Asking for a writable pointer is enough to mark the text as out of date, since the object
  // cannot see what is later written through it.
  FSSpec* ref = spec;
  EXPECT_FALSE(spec.IsInSync());
  std::strcpy(ref->path, "Data:Co:Sub");
  // Reading the text is what brings it back in step. The new path names a folder on disk, so the
  // text gains the closing colon that the reference lacks.
  EXPECT_EQ(text(spec.GetFullFileName()), "Data:Co:Sub:");
  EXPECT_TRUE(spec.IsInSync());
}

TEST_F(FileSpecOnDisk, EmptyFolderMeansDocumentsAndCreatedFoldersGetGroupAccess) {
  // An empty folder passed to the two-part constructor stands for Documents on the volume, not for
  // the volume root.
  FileSpec spec("", "a.txt");
  EXPECT_EQ(text(spec.GetFullFileName()), "Data:Documents:a.txt");
  EXPECT_EQ(spec.GetFSError(), kFsNotFound);

  // A umask of 077 would strip the group bits from a plain mkdir, so seeing 0770 below shows that
  // the mode does not depend on the umask.
  mode_t old = umask(077);
  FileSpec folder("Data:New:");
  EXPECT_TRUE(folder.CreateDirectory());
  EXPECT_TRUE(folder.CreateDirectory());  // already there
  // The umask belongs to the whole process, so it is put back before the ASSERT, which would leave
  // the function on failure.
  umask(old);
  struct stat st {};
  ASSERT_EQ(stat(posix("New").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0770u);
  // Only the last folder of a path is created; a missing parent makes the call fail.
  EXPECT_FALSE(FileSpec("Data:No:Deeper:").CreateDirectory());
}

}  // namespace
