/*
 * Checks a preference store shared by all users of a machine, kept in one text file per
 * identifier. Changes are set on an instance, stay pending within the process, and reach the file
 * with synchronize. The tests then read them back through another instance, from another process
 * or as the raw text of the file. Each test has its own folder and identifier, so that neither
 * files nor pending changes pass from one to the next.
 */
#include "foundation/all_users_defaults.h"

#include <gtest/gtest.h>

#include "testing/in_child.h"
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/data_root.h"

namespace {

namespace fs = std::filesystem;

class AllUsersDefaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/zv-prefs-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    mRoot = tmpl;
    // The root lies one level below the temporary folder and does not exist yet, so a first write
    // has to create it. It also leaves room beside it for the blocking file of a later test.
    SetDataRoot(mRoot + "/root");
    // A fresh identifier per test: pending changes are process-wide.
    mId = std::string("test.") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  void TearDown() override {
    // Goes back to the default root before the folder is deleted.
    SetDataRoot("");
    fs::remove_all(mRoot);
  }

  std::string folder() const { return mRoot + "/root/Preferences/"; }
  std::string machine_file() const { return folder() + mId + ".any-user.prefs"; }
  // A user's own values are in a second file, named after the numeric user id.
  std::string user_file() const { return folder() + mId + ".user-" + std::to_string(getuid()) + ".prefs"; }

  static std::string read_file(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void write_file(std::string const& path, std::string const& text) {
    // The Preferences folder may not exist yet when a test plants a file before the store has
    // written one.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  template <typename F>
  static int in_child(F f) { return testing_support::in_child(f); }

  std::string mRoot;
  std::string mId;
};

TEST_F(AllUsersDefaultsTest, ValueWrittenByOneProcessIsReadByAnother) {
  std::string id = mId;
  // The child's result is 0 when synchronize answered true.
  ASSERT_EQ(in_child([id] {
              AllUsersDefaults prefs(id);
              prefs.setObjectForKey(PropertyValue::String("4711"), "Running");
              prefs.setObjectForKey(PropertyValue::String("0"), "UserCount");
              return prefs.synchronize();
            }),
            0);
  AllUsersDefaults reader(mId);
  EXPECT_EQ(reader.stringForKey("Running"), "4711");
  EXPECT_EQ(reader.stringForKey("UserCount"), "0");

  // The file is exactly the stored form, and shared with the group only.
  EXPECT_EQ(read_file(machine_file()),
            "zv-preferences 1\n\"Running\" = string \"4711\"\n\"UserCount\" = string \"0\"\nend\n");
  struct stat st {};
  ASSERT_EQ(stat(machine_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  ASSERT_EQ(stat(folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0770u);

  // Removal in another process is seen too.
  ASSERT_EQ(in_child([id] {
              AllUsersDefaults prefs(id);
              prefs.removeObjectForKey("UserCount");
              return prefs.synchronize();
            }),
            0);
  // The reader was made, and had read UserCount, before the removal, so an existing instance must
  // notice changes made by other processes.
  EXPECT_FALSE(reader.objectForKey("UserCount").has_value());
  EXPECT_EQ(reader.stringForKey("Running"), "4711");
}

TEST_F(AllUsersDefaultsTest, WritersOfDifferentKeysDoNotLoseEachOther) {
  std::string id = mId;
  // Both children write 1 to 25, each under its own key. If a write put back an old copy of the
  // whole file, the other child's latest number would be lost and could end below 25.
  constexpr int kRounds = 25;
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = fork();
    if (children[c] == 0) {
      AllUsersDefaults prefs(id);
      bool ok = true;
      for (int i = 1; i <= kRounds; ++i) {
        prefs.setObjectForKey(PropertyValue::Integer(i), c == 0 ? "A" : "B");
        // synchronize comes first in the expression, so it still runs after an earlier round has
        // failed.
        ok = prefs.synchronize() && ok;
      }
      // Ends the child here, so that it does not go on into the parent's half of the test.
      _exit(ok ? 0 : 1);
    }
  }
  for (pid_t pid : children) {
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  AllUsersDefaults reader(mId);
  for (char const* key : {"A", "B"}) {
    std::optional<PropertyValue> v = reader.objectForKey(key);
    ASSERT_TRUE(v.has_value()) << key;
    std::int64_t n = 0;
    ASSERT_TRUE(v->GetInteger(&n));
    EXPECT_EQ(n, kRounds) << key;
  }
}

TEST_F(AllUsersDefaultsTest, ReaderNeverSeesHalfAFile) {
  std::string id = mId;
  // Each value is one letter repeated 200000 times, so a cut value shows in its length and a mixed
  // one in its letters.
  const std::string a(200000, 'a'), b(200000, 'b');
  pid_t writer = fork();
  if (writer == 0) {
    AllUsersDefaults prefs(id);
    bool ok = true;
    for (int i = 0; i < 30; ++i) {
      // The last round has i = 29, which is odd, so the value left at the end is a.
      prefs.setObjectForKey(PropertyValue::String(i % 2 ? a : b), "Big");
      ok = prefs.synchronize() && ok;
    }
    _exit(ok ? 0 : 1);
  }
  AllUsersDefaults reader(mId);
  for (int i = 0; i < 200; ++i) {
    std::optional<std::string> v = reader.stringForKey("Big");
    if (!v) continue;  // nothing written yet
    ASSERT_TRUE(*v == a || *v == b) << "a mixed or cut value of " << v->size() << " bytes";
  }
  int status = -1;
  // The final value is certain only once the writer has ended, so the last check comes after the
  // wait.
  waitpid(writer, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(reader.stringForKey("Big"), a) << "the last write wins";
}

TEST_F(AllUsersDefaultsTest, TypedReadersAnswerNoneForOtherKinds) {
  AllUsersDefaults prefs(mId);
  prefs.setObjectForKey(PropertyValue::Integer(5000), "Port");
  prefs.setObjectForKey(PropertyValue::String("text"), "Name");
  prefs.setObjectForKey(PropertyValue::Array({PropertyValue::Integer(1)}), "List");
  prefs.setObjectForKey(PropertyValue::Dictionary(), "Map");
  prefs.setObjectForKey(PropertyValue::Data("\x01\x02"), "Blob");
  ASSERT_TRUE(prefs.synchronize());

  // Nothing is pending after the synchronize, so this second instance shows what the file gives
  // back.
  AllUsersDefaults fresh(mId);
  std::optional<PropertyValue> port = fresh.objectForKey("Port");
  ASSERT_TRUE(port.has_value());
  std::int64_t n = 0;
  EXPECT_TRUE(port->GetInteger(&n));
  EXPECT_EQ(n, 5000);
  // A typed reader does not convert: the number 5000 is not handed out as the text "5000", and
  // data is not handed out as a string.
  EXPECT_FALSE(fresh.stringForKey("Port").has_value());
  EXPECT_FALSE(fresh.arrayForKey("Name").has_value());
  EXPECT_FALSE(fresh.dictionaryForKey("List").has_value());
  EXPECT_FALSE(fresh.dataForKey("Map").has_value());
  EXPECT_FALSE(fresh.stringForKey("Blob").has_value());

  EXPECT_EQ(fresh.stringForKey("Name"), "text");
  ASSERT_TRUE(fresh.arrayForKey("List").has_value());
  EXPECT_EQ(fresh.arrayForKey("List")->size(), 1u);
  EXPECT_TRUE(fresh.dictionaryForKey("Map").has_value());
  EXPECT_EQ(fresh.dataForKey("Blob"), "\x01\x02");
  EXPECT_FALSE(fresh.objectForKey("Absent").has_value());
}

TEST_F(AllUsersDefaultsTest, PendingChangesAreSharedAndSurviveAFailedWrite) {
  AllUsersDefaults::standardUserDefaults();  // made once
  EXPECT_EQ(&AllUsersDefaults::standardUserDefaults(), &AllUsersDefaults::standardUserDefaults());

  AllUsersDefaults one(mId);
  one.setObjectForKey(PropertyValue::String("1"), "Run");
  AllUsersDefaults other = AllUsersDefaults::userDefaultsForApplications(mId);
  EXPECT_EQ(other.stringForKey("Run"), "1") << "unsynchronised changes are seen by every instance";
  // Sharing between instances comes from the pending changes alone, as the file appears only with
  // synchronize.
  EXPECT_FALSE(fs::exists(machine_file()));

  // A data root that cannot be created makes the write fail; the change
  // stays pending and goes out once the store is writable.
  write_file(mRoot + "/blocker", "x");
  // The parent of this root is a plain file, so no folder can be made below it.
  SetDataRoot(mRoot + "/blocker/root");
  EXPECT_FALSE(other.synchronize());
  EXPECT_EQ(one.stringForKey("Run"), "1");
  SetDataRoot(mRoot + "/root");
  // Writes the change that was set through the other instance, since both work on the same pending
  // set.
  EXPECT_TRUE(other.synchronize());
  EXPECT_TRUE(one.synchronize()) << "nothing left to write";
  EXPECT_NE(read_file(machine_file()).find("\"Run\" = string \"1\""), std::string::npos);

  one.removeObjectForKey("Run");
  EXPECT_FALSE(other.objectForKey("Run").has_value());
  EXPECT_TRUE(one.synchronize());
  // Removing the last key leaves a file with only its first and last lines; the file itself stays.
  EXPECT_EQ(read_file(machine_file()), "zv-preferences 1\nend\n");
}

TEST_F(AllUsersDefaultsTest, UsersOwnValueHidesTheMachineWideOne) {
  // Planted by hand, because synchronize writes to the machine-wide file, as the last check of
  // this test shows.
  write_file(user_file(), "zv-preferences 1\n\"Port\" = integer 6000\nend\n");
  AllUsersDefaults prefs(mId);
  prefs.setObjectForKey(PropertyValue::Integer(5000), "Port");
  prefs.setObjectForKey(PropertyValue::Integer(1), "Other");
  ASSERT_TRUE(prefs.synchronize());
  std::int64_t n = 0;
  ASSERT_TRUE(prefs.objectForKey("Port")->GetInteger(&n));
  EXPECT_EQ(n, 6000);
  // Hides only the machine-wide value. The removal is not synchronised, which is why the file
  // still holds 5000 at the end.
  prefs.removeObjectForKey("Port");
  EXPECT_TRUE(prefs.objectForKey("Port").has_value()) << "the user's own value remains";
  ASSERT_TRUE(prefs.objectForKey("Other")->GetInteger(&n));
  EXPECT_EQ(n, 1);
  EXPECT_NE(read_file(machine_file()).find("\"Port\" = integer 5000"), std::string::npos);
}

TEST_F(AllUsersDefaultsTest, DamagedFileReadsAsEmptyAndIsReplacedWhole) {
  // The text stops inside a quoted value, as if a write had been cut short.
  write_file(machine_file(), "zv-preferences 1\n\"Running\" = string \"12");
  AllUsersDefaults prefs(mId);
  EXPECT_FALSE(prefs.objectForKey("Running").has_value());
  // The length is given because the text starts with a zero byte, which would otherwise end it at
  // once.
  write_file(machine_file(), std::string("\x00\xff garbage", 10));
  EXPECT_FALSE(prefs.objectForKey("Running").has_value());

  prefs.setObjectForKey(PropertyValue::String("0"), "Running");
  ASSERT_TRUE(prefs.synchronize());
  // Nothing of the damaged content survives; the new file holds only the key just set.
  EXPECT_EQ(read_file(machine_file()), "zv-preferences 1\n\"Running\" = string \"0\"\nend\n");
}

TEST_F(AllUsersDefaultsTest, IdentifierThatIsNotAFileNameHasNoStore) {
  // Changes under such an identifier are dropped and not kept as pending: the value cannot be read
  // back even in the same process.
  for (char const* id : {"../escape", "a/b", "", ".hidden", "sp ace"}) {
    AllUsersDefaults prefs(id);
    prefs.setObjectForKey(PropertyValue::String("x"), "K");
    EXPECT_FALSE(prefs.synchronize()) << id;
    EXPECT_FALSE(prefs.objectForKey("K").has_value()) << id;
  }
  // Where "../escape" and "a/b" would have led, had they been joined to the folder as they stand.
  EXPECT_FALSE(fs::exists(mRoot + "/root/escape.any-user.prefs"));
  EXPECT_FALSE(fs::exists(mRoot + "/root/Preferences/a"));
}

TEST_F(AllUsersDefaultsTest, DescriptionAndDefaultIdentifier) {
  EXPECT_EQ(AllUsersDefaults("com.example.server").description(),
            "AllUsersDefaults for bundle com.example.server");
  SetMainBundleIdentifier("zv.test.bundle");
  EXPECT_EQ(AllUsersDefaults().bundleIdentifier(), "zv.test.bundle");
  // An empty identifier takes back the one set above, and a default instance then uses whatever
  // GetMainBundleIdentifier answers.
  SetMainBundleIdentifier("");
  EXPECT_EQ(AllUsersDefaults().bundleIdentifier(), GetMainBundleIdentifier());
}

TEST(DataRoot, DefaultsAndSetting) {
  // Clears any root set earlier, so that the environment variable is what decides.
  SetDataRoot("");
  char const* saved = std::getenv("ZV_DATA_ROOT");
  // Copied at once, because the pointer from getenv may no longer be valid after setenv.
  std::string saved_value = saved ? saved : "";
  setenv("ZV_DATA_ROOT", "/srv/zv/", 1);
  // The trailing slash is dropped, so callers can append "/name" without doubling it.
  EXPECT_EQ(GetDataRoot(), "/srv/zv");
  unsetenv("ZV_DATA_ROOT");
  // With neither a setting nor the variable there is still a default, and it is an absolute path.
  EXPECT_FALSE(GetDataRoot().empty());
  EXPECT_EQ(GetDataRoot()[0], '/');
  SetDataRoot("/var/tmp/x");
  EXPECT_EQ(GetDataRoot(), "/var/tmp/x");
  SetDataRoot("");
  // Put back only if it was set before; otherwise it stays unset, as it was at the start.
  if (saved) setenv("ZV_DATA_ROOT", saved_value.c_str(), 1);
}

}  // namespace
