#include "datamanager/files/databases.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "datamanager/state/dm_global.h"
#include "foundation/all_users_defaults.h"
#include "testing/foundation/temp_data_root.h"

namespace {

// A state that counts its own destruction.
class CountedState : public DM_GLOBAL {
 public:
  explicit CountedState(int* destroyed) : fDestroyed(destroyed) {}
  ~CountedState() override { ++*fDestroyed; }

 private:
  int* fDestroyed;
};

class Registry : public TempDataRoot {
 protected:
  void SetUp() override {
    TempDataRoot::SetUp();
    fIdentifier = GetMainBundleIdentifier();
    SetMainBundleIdentifier(std::string("test.registry.") +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override {
    EXPECT_EQ(reg().GetOpenDatabaseCount(), 0u) << "an entry outlived its test";
    EXPECT_EQ(reg().GetUserCount(), 0u);
    SetMainBundleIdentifier(fIdentifier);
    TempDataRoot::TearDown();
  }

  static CDatabases& reg() { return DM_GLOBAL::m_databases; }
  static std::optional<std::string> userCount() { return AllUsersDefaults().stringForKey(kUserCountPreference); }
  // A company file's state as the first opener leaves it in the registry.
  DM_GLOBAL* companyState(const char* name) {
    auto* state = new CountedState(&fDestroyed);
    state->SetDatabaseName(name);
    return state;
  }

  int fDestroyed = 0;
  std::string fIdentifier;
};

TEST_F(Registry, OperationsKeepCountsTotalAndUserCount) {
  enum Op { kAddEntry, kAddUser, kRemoveUser, kRemoveEntry };
  struct Step {
    Op op;
    const char* name;
    bool result;               // of kRemoveUser
    std::uint32_t count;       // of "Books" afterwards
    std::uint32_t total;
    std::uint32_t entries;
    const char* written;       // "UserCount" afterwards, null while never written
  };
  const Step steps[] = {
      {kAddEntry, "Books", true, 0, 0, 1, nullptr},
      {kAddUser, "Books", true, 1, 1, 1, "1"},
      {kAddUser, "Books", true, 2, 2, 1, "2"},
      {kAddUser, "books", true, 2, 2, 1, "2"},    // another name: absent, nothing
      {kAddEntry, "books", true, 2, 2, 2, "2"},
      {kAddUser, "books", true, 2, 3, 2, "3"},
      {kRemoveUser, "Books", true, 1, 2, 2, "2"},
      {kRemoveUser, "Ledger", true, 1, 2, 2, "2"},  // absent: true, nothing
      {kRemoveUser, "Books", true, 0, 1, 2, "1"},
      {kRemoveUser, "Books", false, 0, 1, 2, "1"},  // already 0: the total stays
      {kRemoveEntry, "Books", true, 0, 1, 1, "1"},
      {kRemoveEntry, "Books", true, 0, 1, 1, "1"},  // absent: nothing
      {kRemoveUser, "books", true, 0, 0, 1, "0"},
      {kRemoveEntry, "books", true, 0, 0, 0, "0"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.name) + " at total " + std::to_string(s.total));
    switch (s.op) {
      case kAddEntry: ASSERT_TRUE(reg().AddDatabaseEntry(s.name, companyState(s.name), false)); break;
      case kAddUser: reg().AddUser(s.name); break;
      case kRemoveUser: EXPECT_EQ(reg().RemoveUser(s.name), s.result); break;
      case kRemoveEntry: reg().RemoveDatabaseEntry(s.name); break;
    }
    EXPECT_EQ(reg().GetUserCount("Books"), s.count);
    EXPECT_EQ(reg().GetUserCount(), s.total);
    EXPECT_EQ(reg().GetOpenDatabaseCount(), s.entries);
    EXPECT_EQ(userCount(), s.written ? std::optional<std::string>(s.written) : std::nullopt);
  }
  EXPECT_EQ(fDestroyed, 2);
  const std::string machine = read("Preferences/" + GetMainBundleIdentifier() + ".any-user.prefs");
  EXPECT_NE(machine.find("\"UserCount\" = string \"0\""), std::string::npos) << machine;
}

TEST_F(Registry, LookupsAndTheExclusiveFlag) {
  DM_GLOBAL* state = companyState("Books");
  ASSERT_TRUE(reg().AddDatabaseEntry("Books", state, true));
  EXPECT_EQ(reg().FindGlobalsByName("Books"), state);
  EXPECT_EQ(reg().FindGlobalsByName("BOOKS"), nullptr);
  EXPECT_EQ(reg().FindDatabaseByName("Ledger"), nullptr);
  EXPECT_TRUE(reg().Contains(state));
  EXPECT_STREQ(reg().FindDatabaseByName("Books")->GetDatabaseName(), "Books");

  EXPECT_TRUE(reg().HasExclusiveAccess("Books"));
  reg().SetExclusiveAccess("Books", false);
  EXPECT_FALSE(reg().HasExclusiveAccess("Books"));
  EXPECT_TRUE(reg().HasExclusiveAccess("Ledger"));  // not registered
  reg().SetExclusiveAccess("Ledger", false);
  EXPECT_TRUE(reg().HasExclusiveAccess("Ledger"));

  reg().RemoveDatabaseEntry("Books");
  EXPECT_EQ(fDestroyed, 1);
  EXPECT_FALSE(reg().Contains(state));
}

// The entry's state is deleted once, by its entry, and counts nobody out of
// the registry as it goes, whichever way the entry ends.
TEST_F(Registry, AnEntrysStateIsDeletedOnceWithoutReenteringTheRegistry) {
  ASSERT_TRUE(reg().AddDatabaseEntry("Books", companyState("Books"), false));
  ASSERT_TRUE(reg().AddDatabaseEntry("Ledger", companyState("Ledger"), false));
  reg().AddUser("Books");
  reg().AddUser("Ledger");
  // A second entry under a name takes the first one's place; its users leave the total.
  ASSERT_TRUE(reg().AddDatabaseEntry("Books", companyState("Books"), true));
  EXPECT_EQ(fDestroyed, 1);
  EXPECT_EQ(reg().GetUserCount(), 1u);
  EXPECT_EQ(reg().GetUserCount("Ledger"), 1u);
  EXPECT_EQ(userCount(), "1");

  // The last connection's end removes its entry, and the entry's state with it.
  DM_GLOBAL* template_state = reg().FindGlobalsByName("Ledger");
  auto* connection = new DM_GLOBAL(*template_state);
  EXPECT_STREQ(connection->GetDatabaseName(), "Ledger");
  delete connection;
  EXPECT_EQ(fDestroyed, 2);
  EXPECT_EQ(reg().FindDatabaseByName("Ledger"), nullptr);
  EXPECT_EQ(reg().GetUserCount(), 0u);
  EXPECT_EQ(userCount(), "0");

  // A state without a database name changes nothing as it ends.
  delete new DM_GLOBAL();
  EXPECT_EQ(reg().GetOpenDatabaseCount(), 1u);
  reg().RemoveDatabaseEntry("Books");
  EXPECT_EQ(fDestroyed, 3);
}

TEST_F(Registry, TheTeardownWritesZero) {
  ASSERT_TRUE(reg().AddDatabaseEntry("Books", companyState("Books"), false));
  reg().AddUser("Books");
  reg().WriteTeardownUserCount();
  EXPECT_EQ(userCount(), "0");
  EXPECT_EQ(reg().GetUserCount(), 1u);  // the entries stay for the process's end
  EXPECT_TRUE(reg().RemoveUser("Books"));
  reg().RemoveDatabaseEntry("Books");
}

TEST_F(Registry, StatesReachTheirEntryByTheirDatabaseName) {
  DM_GLOBAL* books = companyState("Books");
  ASSERT_TRUE(reg().AddDatabaseEntry("Books", books, true));
  DM_GLOBAL connection(*books);
  EXPECT_TRUE(connection.HasExclusiveAccess());
  connection.SetFileOpenMode(7);
  EXPECT_EQ(connection.GetFileOpenMode(), kFileOpenShared);
  EXPECT_FALSE(reg().HasExclusiveAccess("Books"));
  EXPECT_FALSE(connection.HasExclusiveAccess());
  connection.SetExclusiveAccess(true);
  EXPECT_EQ(connection.GetFileOpenMode(), kFileOpenExclusive);
  EXPECT_TRUE(reg().HasExclusiveAccess("Books"));

  // The copy has a lock file of its own; the assignment shares the
  // source's slots and leaves the registry alone.
  EXPECT_NE(connection.GetLockFile().GetFileLocks(), books->GetLockFile().GetFileLocks());
  EXPECT_FALSE(connection.GetLockFile().IsOpen());
  DM_GLOBAL ledger;
  ledger.SetDatabaseName("Ledger");
  ledger.DMGlobalBase::SetFileOpenMode(kFileOpenShared);
  connection = ledger;
  EXPECT_TRUE(reg().HasExclusiveAccess("Books"));
  EXPECT_STREQ(connection.GetDatabaseName(), "Ledger");
  EXPECT_EQ(connection.GetFileOpenMode(), kFileOpenShared);
  EXPECT_EQ(connection.GetLockFile().GetFileLocks(), ledger.GetLockFile().GetFileLocks());
  EXPECT_FALSE(connection.HoldsUserFileLock());
  EXPECT_TRUE(connection.HasExclusiveAccess());  // "Ledger" is not registered

  EXPECT_FALSE(connection.SetDatabaseName(std::string(256, 'n').c_str()));
  EXPECT_STREQ(connection.GetDatabaseName(), "");
  ledger.SetDatabaseName("");
  reg().RemoveDatabaseEntry("Books");
}

}  // namespace
