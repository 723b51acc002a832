// Copy (112) and restore (111) through the handlers, over the server
// folders of a temporary data root.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "foundation/fs_codes.h"
#include "foundation/posix_fs.h"
#include "server/handlers/file_transfer.h"
#include "server/tests/support/handler_fixture.h"
#include "testing/in_child.h"

namespace {

namespace fs = std::filesystem;
using message_testing::BytesOf;

// Sends copy and restore requests through the handler fixture and checks both the reply and what
// is then on disk. The helpers place files in the databases and graphics folders, build a request
// and hand back its reply, so a test first puts its files and afterwards compares contents and
// folder listings. The listing also covers unexpected names, which is how a stray temporary file
// or a write to the wrong place shows up. One test runs its restore in a child process because it
// changes limits of the whole process. The last test calls the renaming function directly, without
// folders or messages.
class FileTransfer : public HandlerTest {
 protected:
  std::string databases(const std::string& name = "") const { return posix("Zentrovalis VX/Databases/" + name); }
  std::string graphics(const std::string& name = "") const { return posix("Zentrovalis VX/Graphics/" + name); }
  static std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads raw bytes up to the end of the file. A file that cannot be opened gives an empty
    // string, so comparing with a non-empty text also proves that the file is there.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void put(const std::string& path, const std::string& bytes) {
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before a handler looks at it.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  CMessage copy(const std::string& partial) {
    CMessage request(112);
    // The length is passed explicitly so that a path with a NUL inside, such as the three
    // characters a, NUL, b, reaches the handler whole instead of ending at the NUL.
    request.Add(CKVString(partial.data(), static_cast<int>(partial.size())));
    return replyMessage(request);
  }
  CMessage restore(const std::vector<std::pair<std::string, std::string>>& pairs) {
    CMessage request(111);
    // Pairs go out in the given order, path before bytes. The order matters because the handler
    // answers with the name belonging to the last pair.
    for (const auto& [partial, bytes] : pairs) {
      request.Add(CKVString(partial.data(), static_cast<int>(partial.size())));
      request.Add(CPointer(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
    }
    return replyMessage(request);
  }
  // The reply's b and, when there, its S.
  static std::pair<bool, std::string> restoreAnswer(const CMessage& reply) {
    bool written = false;
    reply.GetAt(0, written);
    CKVString name;
    // A refused restore has one element and no name. The name then stays empty, which is what the
    // refused cases expect.
    reply.GetAt(1, name);
    return {written, std::string(static_cast<const char*>(name))};
  }
  // Every name the server folder holds, below both folders.
  std::vector<std::string> serverFolderNames() const {
    std::vector<std::string> names;
    // Folders are listed as well as files, relative to the server folder so that the temporary
    // root does not appear in the expected names.
    for (const auto& e : fs::recursive_directory_iterator(posix("Zentrovalis VX"))) {
      names.push_back(e.path().lexically_relative(posix("Zentrovalis VX")).string());
    }
    // Directory iteration has no promised order, so the names are sorted before two listings are
    // compared.
    std::sort(names.begin(), names.end());
    return names;
  }
};

// The names of files that really exist are among the paths, so their refusal cannot come from a
// missing file. Copy must give an empty reply of 12 bytes, and restore must report nothing
// written.
TEST_F(FileTransfer, HostilePartialPathsAreFilesThatDoNotExist) {
  put(posix("secret"), "outside");
  put(databases("Lock0001.flk"), "lock");
  put(databases(".x"), "hidden");
  // The link sits inside the graphics folder but leads outside it. Following it would let copy
  // return "outside" and let restore overwrite that file.
  fs::create_symlink(posix("secret"), graphics("link"));
  // Opening a FIFO for reading normally waits for a writer, so a handler that opened this one like
  // a plain file could hang the test.
  ASSERT_EQ(mkfifo(graphics("fifo").c_str(), 0600), 0);
  // Taken after the setup, so the later comparison reveals files created by any of the restores,
  // under whatever name.
  const std::vector<std::string> before = serverFolderNames();
  const std::string hostile[] = {"..",           "Graphics:..",  "Graphics:../x", ":Graphics:x", "a/b",
                                 "Graphics::x",  "Other:x",      std::string("a\0b", 3), std::string(300, 'n'),
                                 "Graphics:link", "Graphics:fifo", "Lock0001.flk",  ".x",          "../secret",
                                 "Databases:..", "Graphics:"};
  for (const std::string& partial : hostile) {
    SCOPED_TRACE("partial path \"" + partial + "\"");
    EXPECT_EQ(BytesOf(copy(partial)), hex("00000070 00000000 0000000C"));
    EXPECT_EQ(restoreAnswer(restore({{partial, "new bytes"}})).first, false);
  }
  EXPECT_EQ(serverFolderNames(), before);
  EXPECT_EQ(contents(posix("secret")), "outside");
  EXPECT_EQ(contents(databases("Lock0001.flk")), "lock");
}

TEST_F(FileTransfer, CopyAnswersTheNameAndTheBytes) {
  put(databases("Books.TAV"), "company bytes");
  put(graphics("logo.png"), "png");
  put(graphics("empty.png"), "");
  struct Case {
    const char* partial;
    const char* name;
    std::string bytes;
  };
  // A path without a folder prefix means the databases folder, and the answered name drops the
  // prefix: "Graphics:logo.png" comes back as "logo.png".
  const Case cases[] = {{"Books.TAV", "Books.TAV", "company bytes"},
                        {"Databases:Books.TAV", "Books.TAV", "company bytes"},
                        {"Graphics:logo.png", "logo.png", "png"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.partial);
    const CMessage reply = copy(c.partial);
    ASSERT_EQ(reply.GetElements(), 2);
    CKVString name;
    reply.GetAt(0, name);
    EXPECT_EQ(std::string(static_cast<const char*>(name)), c.name);
    CPointer bytes;
    reply.GetAt(1, bytes);
    EXPECT_EQ(std::string(static_cast<const char*>(bytes), bytes.SizeOf()), c.bytes);
    EXPECT_EQ(reply.GetElementTypeAt(1), 15);
  }
  // An existing but empty picture gets the same reply without elements as a missing file or an
  // empty path.
  for (const char* none : {"", "Missing.TAV", "Graphics:empty.png"}) {
    SCOPED_TRACE(none);
    EXPECT_EQ(BytesOf(copy(none)), hex("00000070 00000000 0000000C"));
  }
}

TEST_F(FileTransfer, RestoreNeverReplacesACompanyFile) {
  put(databases("Books.TAV"), "the books");
  // The first collision takes " old" without a number. The second finds that name used as well and
  // moves on to " old 1", while a name not yet in use is kept as sent.
  EXPECT_EQ(restoreAnswer(restore({{"Books.TAV", "restored 1"}})), std::make_pair(true, std::string("Books old.TAV")));
  EXPECT_EQ(restoreAnswer(restore({{"Databases:Books.TAV", "restored 2"}})),
            std::make_pair(true, std::string("Books old 1.TAV")));
  EXPECT_EQ(restoreAnswer(restore({{"New.TAV", "fresh"}})), std::make_pair(true, std::string("New.TAV")));
  EXPECT_EQ(contents(databases("Books.TAV")), "the books");
  EXPECT_EQ(contents(databases("Books old.TAV")), "restored 1");
  EXPECT_EQ(contents(databases("Books old 1.TAV")), "restored 2");
  std::uint32_t type = 0, creator = 0;
  ASSERT_EQ(foundation::ReadFinderInfo(databases("Books old.TAV"), &type, &creator), kFsNoErr);
  if (type != 0) {  // a file system without extended attributes reads 0
    EXPECT_EQ(type, 0x44415441u);
    EXPECT_EQ(creator, 0x52415245u);
  }
  // The restored ones are on offer with the others.
  const CMessage offered = replyMessage(CMessage(2));
  // The four are the original, its two renamed restores and New.TAV.
  EXPECT_EQ(offered.GetElements(), 4);
  // No temporary file is left behind.
  EXPECT_EQ(serverFolderNames(), (std::vector<std::string>{"Databases", "Databases/Books old 1.TAV",
                                                           "Databases/Books old.TAV", "Databases/Books.TAV",
                                                           "Databases/New.TAV", "Graphics"}));
}

TEST_F(FileTransfer, RestoreAnswersForTheLastPairAndSkipsBadOnes) {
  put(graphics("logo.png"), "old picture");
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> pairs;
    bool written;
    std::string name;
  };
  // The cases share one folder, so files written by earlier ones remain. The written flag and the
  // name are separate: with C.TAV followed by Other:x the flag stays true from the first pair,
  // while the name is that of the refused last pair. A replaced picture answers true with an empty
  // name.
  const Case cases[] = {
      {"picture over a picture", {{"Graphics:logo.png", "new picture"}}, true, ""},
      {"no element", {}, false, ""},
      {"empty bytes", {{"A.TAV", ""}}, false, ""},
      {"a path with ::, then a good one", {{"Graphics::x", "x"}, {"B.TAV", "b"}}, true, "B.TAV"},
      {"a good one, then a refused one", {{"C.TAV", "c"}, {"Other:x", "x"}}, true, "Other:x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CMessage reply = restore(c.pairs);
    EXPECT_EQ(reply.GetElements(), c.written ? 2 : 1);
    EXPECT_EQ(restoreAnswer(reply), std::make_pair(c.written, c.name));
  }
  EXPECT_EQ(contents(graphics("logo.png")), "new picture");
  EXPECT_FALSE(fs::exists(databases("A.TAV")));
  EXPECT_FALSE(fs::exists(graphics("x")));
}

// A picture whose write fails part-way keeps the old one whole.
TEST_F(FileTransfer, AFailedPictureWriteKeepsTheOldPicture) {
  put(graphics("logo.png"), "old picture");
  // The file size limit and the ignored signal would otherwise stay in force for the tests that
  // follow, so they are set in a child process. The parent then inspects the files it leaves
  // behind.
  const int status = testing_support::in_child([this] {
    // Exceeding the limit raises SIGXFSZ, which by default ends the process. Ignored, it turns
    // into a failed write that the handler can answer.
    signal(SIGXFSZ, SIG_IGN);
    // Of the 4096 bytes at most 4 fit, so the write starts and then fails part-way.
    const rlimit limit{4, 4};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
    const CMessage reply = restore({{"Graphics:logo.png", std::string(4096, 'n')}});
    return !restoreAnswer(reply).first;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(contents(graphics("logo.png")), "old picture");
  EXPECT_EQ(serverFolderNames(), (std::vector<std::string>{"Databases", "Graphics", "Graphics/logo.png"}));
}

// The suffix goes before the last dot, so "a.b.c" becomes "a.b old.c". Number 0 adds no digits. A
// dot at the very start does not begin an extension, so ".TAV" gets its suffix at the end.
TEST(RestoredFileName, BaseOldNumberExtension) {
  EXPECT_EQ(std::string(RestoredFileName(CKVString("Books.TAV"), 0)), "Books old.TAV");
  EXPECT_EQ(std::string(RestoredFileName(CKVString("Books.TAV"), 2)), "Books old 2.TAV");
  EXPECT_EQ(std::string(RestoredFileName(CKVString("Books"), 1)), "Books old 1");
  EXPECT_EQ(std::string(RestoredFileName(CKVString("a.b.c"), 0)), "a.b old.c");
  EXPECT_EQ(std::string(RestoredFileName(CKVString(".TAV"), 0)), ".TAV old");
}

}  // namespace
