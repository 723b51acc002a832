/*
 * Checks the lock file through which the connections to one company file count themselves in,
 * register user records and count themselves out. The tests drive FileLockFile objects through
 * open, register, unregister and close, then read the resulting bytes back from a temporary data
 * root. Connections made by the fixture share one slot table inside the process, while the
 * child-process tests build their own objects and meet the parent through the file. The offsets
 * used come from one layout: a 320-byte header, a 64-byte lock block, then 52-byte records from
 * offset 384.
 */
#include "datamanager/files/file_lock_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/fs_codes.h"
#include "foundation/handles.h"
#include "testing/foundation/temp_data_root.h"
#include "testing/hex_bytes.h"

namespace {

using testing_support::hexBytes;

// The same folder is spelled two ways here: OpenFile takes the colon path, while the fixture's
// read, write and exists take Co/ with a slash.
constexpr char kFolder[] = "Data:Co";
constexpr char kCompany[] = "Books.TAV";

// Each byte takes two hex digits, so hexZeros(20) gives 40 characters and the padding in an
// expected image can be counted in bytes.
std::string hexZeros(int n) { return std::string(2 * static_cast<std::size_t>(n), '0'); }

// A user record as the notification layer fills it.
struct NodeSpec {
  std::int32_t id;
  const char* name;
  std::int16_t kind;
  std::uint8_t protocol;
};

// The bytes set here reach the file at the same offsets within a record, as the image test shows.
// net is repeated over all 16 network ID bytes. The kind stored in the record is separate from the
// kind handed to RegisterUser, and the bad-kind cases rely on that by passing two different
// values.
IMNodeStored nodeOf(const NodeSpec& spec, std::uint8_t net = 0, bool notify = false) {
  IMNodeStored node;
  node.bytes[IMNodeStored::kRecordVersion] = 2;
  node.bytes[IMNodeStored::kProtocol] = spec.protocol;
  node.Set32(IMNodeStored::kUserID, spec.id);
  node.SetText(IMNodeStored::kUserName, IMNodeStored::kUserNameWidth, spec.name);
  std::memset(node.bytes + IMNodeStored::kNetworkID, net, 16);
  node.Set16(IMNodeStored::kNodeKind, spec.kind);
  node.bytes[IMNodeStored::kNotificationsRequested] = notify ? 1 : 0;
  return node;
}

// The 320-byte header written by hand: this company file's name, version,
// access type and the counts of kinds 1, 2 and 3.
std::string header(const char* company, int version, int access, int kind1, int kind2, int kind3) {
  // Starting from zeros pads the name up to offset 288 and leaves everything after 292 blank. A
  // name longer than 256 bytes would run into the version byte. The counts do not lie in numeric
  // order: kind 2 is at 289, the access type at 290, kind 3 at 291 and kind 1 at 292.
  std::string h(320, '\0');
  std::memcpy(h.data(), "TAVOLOCKFILE", 12);
  std::memcpy(h.data() + 32, company, std::strlen(company));
  h[288] = static_cast<char>(version);
  h[289] = static_cast<char>(kind2);
  h[290] = static_cast<char>(access);
  h[291] = static_cast<char>(kind3);
  h[292] = static_cast<char>(kind1);
  return h;
}

std::string asText(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

class LockFileUsers : public TempDataRoot {
 protected:
  void SetUp() override {
    TempDataRoot::SetUp();
    write("Co/Books.TAV", "company");
  }

  // A connection of this process; all share the first one's slot table, as
  // the connections of one company file do.
  FileLockFile& connection() {
    // Owning pointers keep each object at its address, so a reference handed out earlier survives
    // the growth of the vector. It does not survive fConnections.clear(), after which the next
    // connection is the first again and supplies the slot table for those that follow.
    fConnections.push_back(std::make_unique<FileLockFile>());
    if (fConnections.size() > 1) fConnections.back()->UseFileLocks(fConnections.front()->GetFileLocks());
    return *fConnections.back();
  }
  FileLockFile& opened(std::int16_t kind) {
    FileLockFile& c = connection();
    // This has to be EXPECT, because ASSERT returns without a value and does not compile in a
    // function that returns a reference. After a failed open the test therefore runs on with a
    // closed connection.
    EXPECT_EQ(c.OpenFile(kFolder, kCompany, kind), FileLockFile::kOpened);
    return c;
  }
  std::string lockFile(int number = 1) const {
    char name[32];
    std::snprintf(name, sizeof name, "Co/Lock%04d.flk", number);
    return read(name);
  }
  // The four bytes from offset 289 are kind 2, access type, kind 3 and kind 1, so 01 00 01 00
  // reads as one user of kind 2 and one of kind 3.
  std::string counts(int number = 1) const { return lockFile(number).substr(289, 4); }

  std::vector<std::unique_ptr<FileLockFile>> fConnections;
};

TEST_F(LockFileUsers, TwoRegisteredUsersGiveTheImageOfTheFormat) {
  FileLockFile& alice = opened(2);
  FileLockFile& bob = opened(2);
  ASSERT_EQ(alice.RegisterUser(nodeOf({0x01020304, "alice", 2, 1}, 0x11, true), 2), FileLockFile::kRegistered);
  ASSERT_EQ(bob.RegisterUser(nodeOf({7, "Bob", 2, 3}, 0x22), 2), FileLockFile::kRegistered);

  // A record is 1 version byte, 1 protocol byte, 4 id bytes, 26 name bytes, 16 network ID bytes, 2
  // kind bytes, the notification flag and one last byte, 52 in all. The name "alice" is 5 letters
  // and 21 zeros, "Bob" 3 and 23. With two records the file is 384 + 2 * 52 = 488 bytes long.
  const std::string expected = asText(hexBytes(
      "54 41 56 4F 4C 4F 43 4B 46 49 4C 45" + hexZeros(20) +  // tag
      "42 6F 6F 6B 73 2E 54 41 56" + hexZeros(247) +          // company file name
      "0B 02 00 00 00" + hexZeros(27) +                        // version, kind 2, access, kind 3, kind 1
      hexZeros(64) +                                           // lock block
      "02 01 04 03 02 01 61 6C 69 63 65" + hexZeros(21) +     // alice: id little-endian
      "11111111 11111111 11111111 11111111 02 00 01 00" +
      "02 03 07 00 00 00 42 6F 62" + hexZeros(23) +            // Bob
      "22222222 22222222 22222222 22222222 02 00 00 00"));
  EXPECT_EQ(lockFile(), expected);
  EXPECT_EQ(read("Co/Access01.flk"), "S    ");
  EXPECT_EQ(alice.GetLockAccessFileID(), 1);

  IMNodeStoredList list;
  // bob asks and gets alice's record first, so the list comes from the shared file and not from
  // what the asking connection registered.
  ASSERT_TRUE(bob.GetNodeStoredList(list, true));
  IMNodeStored first;
  ASSERT_TRUE(list.GetNode(0, first));
  EXPECT_EQ(first.Get32(IMNodeStored::kUserID), 0x01020304);
  EXPECT_EQ(first.Get16(IMNodeStored::kNodeKind), 2);
}

// Each case opens with the kinds given (the last connection registers),
// lets the earlier connections register their nodes, then registers the
// last one. A refusal writes nothing.
TEST_F(LockFileUsers, RegistrationFollowsKindsDuplicatesAndProtocols) {
  // openKinds has one entry per connection, and before[i] is registered by connection i. before
  // must stay shorter than openKinds, or the last connection would already hold a record when node
  // is tried.
  struct Case {
    const char* what;
    std::vector<std::int16_t> openKinds;
    std::vector<NodeSpec> before;
    NodeSpec node;
    std::int16_t kind;
    std::int16_t expected;
  };
  // The kind conflicts arise with before empty: an open connection of a conflicting kind is
  // enough, even if it has registered nobody. They show at registration, while the opens
  // themselves succeed. Protocols 1 and 2 exclude each other, while 1 and 3 go together whichever
  // comes first.
  const Case cases[] = {
      {"kind 1 alone", {1}, {}, {5, "Ann", 1, 1}, 1, FileLockFile::kRegistered},
      {"kind 2 beside kind 2", {2, 2}, {}, {5, "Ann", 2, 1}, 2, FileLockFile::kRegistered},
      {"kind 2 beside a kind-1 user", {1, 2}, {}, {5, "Ann", 2, 1}, 2, FileLockFile::kKindConflict},
      {"kind 1 beside another kind 1", {1, 1}, {}, {5, "Ann", 1, 1}, 1, FileLockFile::kKindConflict},
      {"kind 1 beside a kind-2 user", {2, 1}, {}, {5, "Ann", 1, 1}, 1, FileLockFile::kKindConflict},
      {"kind 3 beside kinds 1 and 2", {1, 2, 3}, {}, {30000, "App", 3, 1}, 3, FileLockFile::kRegistered},
      {"kind 0", {2}, {}, {5, "Ann", 2, 1}, 0, FileLockFile::kBadKind},
      {"kind 4", {2}, {}, {5, "Ann", 2, 1}, 4, FileLockFile::kBadKind},
      {"id taken", {2, 2}, {{5, "Ann", 2, 1}}, {5, "Bea", 2, 1}, 2, FileLockFile::kDuplicateUser},
      {"kind-2 names differing in case", {2, 2}, {{5, "Ann", 2, 1}}, {6, "aNN", 2, 1}, 2, FileLockFile::kDuplicateUser},
      {"kind-3 names alike", {3, 3}, {{30000, "App", 3, 1}}, {30001, "App", 3, 1}, 3, FileLockFile::kRegistered},
      {"other protocols", {2, 2}, {{5, "Ann", 2, 1}}, {6, "Bea", 2, 2}, 2, FileLockFile::kIncompatibleProtocol},
      {"protocol 3 joins protocol 1", {2, 2}, {{5, "Ann", 2, 1}}, {6, "Bea", 2, 3}, 2, FileLockFile::kRegistered},
      {"protocol 1 joins protocol 3", {2, 2}, {{5, "Ann", 2, 3}}, {6, "Bea", 2, 1}, 2, FileLockFile::kRegistered},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<FileLockFile*> users;
    for (std::int16_t kind : c.openKinds) users.push_back(&opened(kind));
    for (std::size_t i = 0; i < c.before.size(); ++i) {
      ASSERT_EQ(users[i]->RegisterUser(nodeOf(c.before[i]), c.before[i].kind), FileLockFile::kRegistered);
    }
    // Read after the opens, since each open has already changed the counts and added a record.
    // What is compared is the effect of the refused registration alone.
    const std::string before = lockFile();
    EXPECT_EQ(users.back()->RegisterUser(nodeOf(c.node), c.kind), c.expected);
    if (c.expected != FileLockFile::kRegistered) {
      EXPECT_EQ(lockFile(), before);
      EXPECT_EQ(users.back()->GetRegisteredUserID(), 0);
    } else {
      EXPECT_EQ(users.back()->GetRegisteredUserID(), c.node.id);
    }
    // Each connection closes with the kind it was opened with, so that the right count goes down.
    // The last close removes the lock file, and the next case starts again at number 1.
    for (std::size_t i = 0; i < users.size(); ++i) EXPECT_TRUE(users[i]->CloseFile(c.openKinds[i]));
    EXPECT_FALSE(exists("Co/Lock0001.flk"));
    fConnections.clear();
  }
}

TEST_F(LockFileUsers, RegisteringAgainRewritesTheConnectionsOwnRecord) {
  FileLockFile& a = opened(2);
  FileLockFile& b = opened(2);
  ASSERT_EQ(a.RegisterUser(nodeOf({5, "Ann", 2, 1}), 2), FileLockFile::kRegistered);
  // The same name again is a's own, not somebody else's.
  ASSERT_EQ(a.RegisterUser(nodeOf({6, "Ann", 2, 1}), 2), FileLockFile::kRegistered);
  EXPECT_EQ(a.GetRegisteredUserID(), 6);
  ASSERT_EQ(b.RegisterUser(nodeOf({7, "Bea", 2, 1}), 2), FileLockFile::kRegistered);

  // The handle belongs to the caller, who disposes of it. It holds the ids as consecutive 32-bit
  // values, so two users give 8 bytes. Id 5 is gone because a's second registration overwrote its
  // record and added no other.
  char** ids = a.GetNodeStoredUserIDs(false);
  ASSERT_NE(ids, nullptr);
  ASSERT_EQ(muHandleSize(ids), 8);
  std::int32_t held[2];
  std::memcpy(held, *ids, sizeof held);
  EXPECT_EQ(held[0], 6);
  EXPECT_EQ(held[1], 7);
  muDisposeHandle(ids);
  EXPECT_TRUE(a.CloseFile(2));
  EXPECT_EQ(counts(), std::string("\x01\x00\x00\x00", 4));
  EXPECT_TRUE(b.CloseFile(2));
}

TEST_F(LockFileUsers, RegisterUnregisterAndCloseLeaveTheCountsAsBefore) {
  FileLockFile& first = opened(2);
  // Taken while first is the only connection, as the state that must return once second has gone.
  // Inside this test the name hides the helper function header.
  const std::string header = lockFile().substr(0, 320);
  FileLockFile& second = opened(3);
  EXPECT_EQ(counts(), std::string("\x01\x00\x01\x00", 4));
  ASSERT_EQ(second.RegisterUser(nodeOf({30000, "App", 3, 1}), 3), FileLockFile::kRegistered);
  EXPECT_TRUE(second.UnregisterUser());
  EXPECT_EQ(second.GetRegisteredUserID(), 0);
  // A registration takes the first new record, whoever's open added it.
  EXPECT_EQ(lockFile().substr(384, 104), std::string(104, '\0'));
  EXPECT_TRUE(second.UnregisterUser());  // nothing registered: at once
  // Closing takes the kind-3 count from 1 back to 0, which makes the header byte for byte what it
  // was before second opened. The access file stays, because first is still open.
  EXPECT_TRUE(second.CloseFile(3));
  EXPECT_EQ(second.GetLockAccessFileID(), 0);
  EXPECT_EQ(lockFile().substr(0, 320), header);
  EXPECT_TRUE(exists("Co/Access01.flk"));

  EXPECT_TRUE(first.CloseFile(2));
  EXPECT_FALSE(exists("Co/Lock0001.flk"));
  EXPECT_FALSE(exists("Co/Access01.flk"));
  // The connection is already closed, so there is nothing left to count out and the call reports
  // false.
  EXPECT_FALSE(first.CloseFile(2));
}

TEST_F(LockFileUsers, UserListsCountsAndTheNotificationFlag) {
  FileLockFile& a = opened(2);
  FileLockFile& b = opened(2);
  opened(3);
  EXPECT_EQ(a.GetUserCount(), 2);  // kind 3 does not count
  ASSERT_EQ(a.RegisterUser(nodeOf({9, "Ann", 2, 1}), 2), FileLockFile::kRegistered);

  IMNodeStoredList list;
  // The flag selects the records: false returns all three, one for each open connection and blank
  // ones included, while true leaves just the registered one.
  ASSERT_TRUE(b.GetNodeStoredList(list, false));
  EXPECT_EQ(list.GetNumItems(), 3);
  ASSERT_TRUE(b.GetNodeStoredList(list, true));
  EXPECT_EQ(list.GetNumItems(), 1);
  char** none = b.GetNodeStoredUserIDs(true);
  ASSERT_NE(none, nullptr);
  // Four bytes are the room of one 32-bit id. Just the size is checked here, not the value held.
  EXPECT_EQ(muHandleSize(none), 4);
  muDisposeHandle(none);

  // b changes a record that a registered, so the record is found by user id and not by its owner.
  // The flag is byte 50 of the first record. Setting a flag that is already set still succeeds,
  // while id 10, which no record holds, gives false.
  EXPECT_TRUE(b.SetNotificationsRequested(9, true));
  EXPECT_EQ(lockFile()[384 + 50], '\x01');
  EXPECT_TRUE(b.SetNotificationsRequested(9, true));
  EXPECT_TRUE(b.SetNotificationsRequested(9, false));
  EXPECT_EQ(lockFile()[384 + 50], '\0');
  EXPECT_FALSE(b.SetNotificationsRequested(10, true));
}

TEST_F(LockFileUsers, ApplicationIdsSkipEveryTakenOneInEitherOrder) {
  // Both orders are tried because one pass over the records would not do for the second. With
  // 30001 stored before 30000, candidate 30000 passes the first record and is stopped by the
  // second; the next candidate, 30001, then has to be compared with the first record again before
  // 30002 is reached.
  for (const auto& taken : {std::vector<std::int32_t>{30000, 30001}, std::vector<std::int32_t>{30001, 30000}}) {
    SCOPED_TRACE(taken[0]);
    FileLockFile& a = opened(3);
    FileLockFile& b = opened(3);
    std::int32_t id = 0;
    EXPECT_TRUE(a.GetUniqueAppID(&id));
    EXPECT_EQ(id, 30000);
    ASSERT_EQ(a.RegisterUser(nodeOf({taken[0], "App", 3, 1}), 3), FileLockFile::kRegistered);
    ASSERT_EQ(b.RegisterUser(nodeOf({taken[1], "App", 3, 1}), 3), FileLockFile::kRegistered);
    EXPECT_TRUE(a.GetUniqueAppID(&id));
    EXPECT_EQ(id, 30002);
    fConnections.clear();  // closing the objects leaves the file: nobody counted out
    // With the file gone, the second round begins without a lock file, as the first did.
    std::filesystem::remove(posix("Co/Lock0001.flk"));
  }
  // An object that was never opened has no records to compare with and hands out the starting id.
  FileLockFile closed;
  std::int32_t id = 0;
  EXPECT_TRUE(closed.GetUniqueAppID(&id));
  EXPECT_EQ(id, 30000);
}

TEST_F(LockFileUsers, TheWalkSkipsOtherCompanyFilesAndShortFiles) {
  // Number 1 belongs to another company file, number 2 is 100 bytes and so shorter than a header,
  // number 3 does not exist, and number 4 has the right company name behind a tag whose last
  // letter differs. The open therefore has to settle on 3.
  write("Co/Lock0001.flk", header("Ledger.TAV", 11, 0, 1, 0, 0) + std::string(52, '\0'));
  write("Co/Lock0002.flk", std::string(100, 'x'));
  write("Co/Lock0004.flk", std::string("TAVOLOCKFILX") + header("Books.TAV", 11, 0, 1, 0, 0).substr(12));
  FileLockFile& c = opened(2);
  EXPECT_EQ(c.GetLockFileNumber(), 3);
  // The access file takes the number of the lock file, so the two stay a pair.
  EXPECT_EQ(c.GetLockAccessFileID(), 3);
  EXPECT_EQ(lockFile(3).substr(0, 320), header("Books.TAV", 11, 0, 0, 1, 0));
  // Names and tags are alike without regard to a to z case.
  FileLockFile& d = connection();
  EXPECT_EQ(d.OpenFile(kFolder, "BOOKS.tav", 1), FileLockFile::kOpened);
  EXPECT_EQ(d.GetLockFileNumber(), 3);
  EXPECT_EQ(lockFile(1).substr(0, 320), header("Ledger.TAV", 11, 0, 1, 0, 0));
}

TEST_F(LockFileUsers, TenLockFilesOfOtherCompanyFilesLeaveNoNumber) {
  // With numbers 1 to 10 all taken by other company files the open has to give up; it must not go
  // on to create number 11.
  for (int n = 1; n <= 10; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "Co/Lock%04d.flk", n);
    write(name, header(("Other" + std::to_string(n)).c_str(), 11, 0, 1, 0, 0) + std::string(52, '\0'));
  }
  FileLockFile& c = connection();
  EXPECT_EQ(c.OpenFile(kFolder, kCompany, 2), FileLockFile::kNoLockFileNumber);
  EXPECT_FALSE(c.IsOpen());
  EXPECT_EQ(c.GetLockAccessFileID(), 0);
  EXPECT_FALSE(exists("Co/Lock0011.flk"));
}

TEST_F(LockFileUsers, AKindOutsideOneToThreeIsRefusedBeforeAnythingIsMade) {
  for (std::int16_t kind : {0, 4, -1}) {
    FileLockFile& c = connection();
    EXPECT_EQ(c.OpenFile(kFolder, kCompany, kind), FileLockFile::kOpenFailed);
    EXPECT_FALSE(exists("Co/Lock0001.flk"));
  }
  // The kind is valid this time. The second call is refused because the connection is already
  // open.
  FileLockFile& twice = opened(1);
  EXPECT_EQ(twice.OpenFile(kFolder, kCompany, 1), FileLockFile::kOpenFailed);
}

// A lock file that another holder keeps open is joined, so its header is
// checked: each case is refused with its result and the file is unchanged.
TEST_F(LockFileUsers, AHeldLockFileOfAnotherFormatOrWithFullCountsIsRefused) {
  struct Case {
    const char* what;
    std::string bytes;
    std::int16_t expected;
  };
  // One blank record, so that each header is followed by a lock block and room for a single user.
  const std::string one(52, '\0');
  // Each case is opened below with kind 1, so a full count of kind 2 or 3 refuses a newcomer of
  // another kind too. 255 is the most a count byte can hold, and one more would wrap to 0. In
  // "counts beyond the records" 2 + 1 = 3 users are claimed but one record follows. A 319-byte
  // file has no complete header, so it is passed over and the search for a number goes on.
  const Case cases[] = {
      {"version 10", header(kCompany, 10, 0, 1, 0, 0) + std::string(64, '\0') + one, FileLockFile::kWrongVersion},
      {"access type 1", header(kCompany, 11, 1, 1, 0, 0) + std::string(64, '\0') + one, FileLockFile::kWrongAccessType},
      {"255 of kind 1", header(kCompany, 11, 0, 255, 0, 0) + std::string(64, '\0') + one, FileLockFile::kOpenFailed},
      {"255 of kind 2", header(kCompany, 11, 0, 0, 255, 0) + std::string(64, '\0') + one, FileLockFile::kOpenFailed},
      {"255 of kind 3", header(kCompany, 11, 0, 0, 0, 255) + std::string(64, '\0') + one, FileLockFile::kOpenFailed},
      {"counts beyond the records", header(kCompany, 11, 0, 2, 1, 0) + std::string(64, '\0') + one,
       FileLockFile::kOpenFailed},
      {"header cut short by a byte", header(kCompany, 11, 0, 1, 0, 0).substr(0, 319), FileLockFile::kNoLockFileNumber},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("Co/Lock0001.flk", c.bytes);
    // Runs for the cut-short header alone. Numbers 2 to 10 are filled with files too short to use,
    // otherwise the open would succeed on number 2.
    for (int n = 2; n <= 10 && c.expected == FileLockFile::kNoLockFileNumber; ++n) {
      write("Co/Lock00" + std::string(n < 10 ? "0" : "") + std::to_string(n) + ".flk", std::string(10, 'x'));
    }
    // Must stay open until the checks are done. Without a holder the lock file would be
    // initialised afresh, and its header would not be checked.
    File holder;
    ASSERT_EQ(holder.Open("Data:Co:Lock0001.flk", true), kFsNoErr);
    FileLockFile& c2 = connection();
    EXPECT_EQ(c2.OpenFile(kFolder, kCompany, 1), c.expected);
    EXPECT_FALSE(c2.IsOpen());
    EXPECT_EQ(lockFile(), c.bytes);
    EXPECT_FALSE(exists("Co/Access01.flk"));
  }
}

TEST_F(LockFileUsers, EveryOperationFailsCleanlyWhileTheGuardIsHeld) {
  FileLockFile& holder = opened(2);
  FileLockFile& other = opened(2);
  // Both connections use one slot table, so other finds the guard taken although the two live in
  // the same process.
  ASSERT_TRUE(holder.Lock(kLockSlotGuard));
  const std::string before = lockFile();
  EXPECT_EQ(other.RegisterUser(nodeOf({5, "Ann", 2, 1}), 2), FileLockFile::kRegisterFailed);
  // A count of 0 also stands for a failed read, so a caller cannot tell it from a file without
  // users.
  EXPECT_EQ(other.GetUserCount(), 0);
  IMNodeStoredList list;
  EXPECT_FALSE(other.GetNodeStoredList(list, false));
  EXPECT_EQ(other.GetNodeStoredUserIDs(false), nullptr);
  EXPECT_FALSE(other.CloseFile(2));  // closed all the same, its record kept
  EXPECT_FALSE(other.IsOpen());
  EXPECT_EQ(lockFile(), before);
  EXPECT_TRUE(holder.Unlock(kLockSlotGuard));
  // The refused calls of other have left no hold on the guard behind.
  EXPECT_FALSE(holder.IsLockedByOther(kLockSlotGuard));
}

// ---- Two processes ----

TEST_F(LockFileUsers, ALockFileLeftByAKilledHolderIsInitialisedAfresh) {
  ASSERT_EQ(in_child([] {
              FileLockFile c;
              bool ok = c.OpenFile(kFolder, kCompany, 2) == 0 &&
                        c.RegisterUser(nodeOf({5, "Ann", 2, 1}), 2) == 0;
              return ok;  // ends without closing, as a killed holder does
            }),
            0);
  // The count still claims one kind-2 user, since the child ended without counting itself out. The
  // claim carries no weight once nobody holds the file open.
  ASSERT_EQ(counts(), std::string("\x01\x00\x00\x00", 4));
  FileLockFile& c = opened(1);
  EXPECT_EQ(c.GetLockFileNumber(), 1);
  const std::string image = lockFile();
  // Had the file been joined, the header would show the old kind-2 user beside the new kind-1
  // user. The record that held Ann is blank again as well.
  EXPECT_EQ(image.substr(0, 320), header(kCompany, 11, 0, 1, 0, 0));
  EXPECT_EQ(image.substr(384, 52), std::string(52, '\0'));
  // The re-initialised file is held shared: another process joins it.
  EXPECT_EQ(in_child([] {
              FileLockFile other;
              // The child is counted in and out as kind 3, so the counts read afterwards show just
              // the parent's kind 1.
              return other.OpenFile(kFolder, kCompany, 3) == 0 && other.CloseFile(3);
            }),
            0);
  EXPECT_EQ(counts(), std::string("\x00\x00\x00\x01", 4));
  EXPECT_TRUE(exists("Co/Lock0001.flk"));
}

TEST_F(LockFileUsers, ALockFileHeldByALiveProcessIsJoinedNotWiped) {
  FileLockFile& c = opened(2);
  ASSERT_EQ(c.RegisterUser(nodeOf({5, "Ann", 2, 1}), 2), FileLockFile::kRegistered);
  EXPECT_EQ(in_child([] {
              FileLockFile other;
              if (other.OpenFile(kFolder, kCompany, 2) != 0) return false;
              IMNodeStoredList list;
              IMNodeStored first;
              // The count of 2 is the parent plus this child, while the list of registered records
              // has one entry, because the child has not registered. Id 5 shows that the parent's
              // record outlived the child's open.
              return other.GetUserCount() == 2 && other.GetNodeStoredList(list, true) &&
                     list.GetNumItems() == 1 && list.GetNode(0, first) &&
                     first.Get32(IMNodeStored::kUserID) == 5 && other.CloseFile(2);
            }),
            0);
  EXPECT_EQ(counts(), std::string("\x01\x00\x00\x00", 4));
  EXPECT_EQ(lockFile().substr(384 + 2, 4), std::string("\x05\x00\x00\x00", 4));
}

TEST_F(LockFileUsers, ALastCloseNeverDeletesAFileAnotherProcessHolds) {
  opened(2);
  EXPECT_EQ(in_child([this] {
              FileLockFile other;
              if (other.OpenFile(kFolder, kCompany, 2) != 0) return false;
              // Counts that say this is the last user, while the parent still holds the file.
              File tamper;
              char one = 1;
              // Offset 289 is the kind-2 count, which stands at 2 with parent and child open. Set
              // to 1, it drops to 0 in the child's close, so the count alone would call for
              // deletion. The close still returns true and leaves both files in place.
              if (tamper.Open("Data:Co:Lock0001.flk", true) != 0 || tamper.WriteBytes(289, &one, 1) != 0) return false;
              tamper.Close();
              return other.CloseFile(2) && exists("Co/Lock0001.flk");
            }),
            0);
  EXPECT_TRUE(exists("Co/Lock0001.flk"));
  EXPECT_TRUE(exists("Co/Access01.flk"));
}

TEST(IMNodeStoredListCompare, ComparesIdsNamesAndWholeRecords) {
  IMNodeStoredList list;
  const IMNodeStored a = nodeOf({-3, "Zoe", 2, 1});
  const std::int32_t ids[] = {-4, -3, 5};
  // The sign is that of the stored id against the one searched for: -3 is above -4 and below 5.
  // The last value also shows that ids compare as signed numbers, since -3 read as unsigned would
  // be above 5.
  const short byId[] = {1, 0, -1};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(IMNodeStoredList::UserIDCompare(&list, a.bytes, &ids[i], nullptr), byId[i]);
  EXPECT_EQ(IMNodeStoredList::UserNameCompare(&list, a.bytes, "zOE", nullptr), 0);
  // "Zoe" is the beginning of "zoey", and the shorter name sorts first.
  EXPECT_LT(IMNodeStoredList::UserNameCompare(&list, a.bytes, "zoey", nullptr), 0);
  // Only a to z fold: Mac Roman letters keep their case.
  const IMNodeStored accented = nodeOf({1, "\x80", 2, 1});
  // The two bytes are the capital and the small form of one accented letter in Mac Roman, and they
  // must still count as different names.
  EXPECT_NE(IMNodeStoredList::UserNameCompare(&list, accented.bytes, "\x8a", nullptr), 0);
  // A name that fills its 26 bytes is read within them.
  IMNodeStored full = a;
  // The field is filled to its width and has no terminating zero, so the comparison has to stop at
  // 26 characters by itself.
  std::memset(full.bytes + IMNodeStored::kUserName, 'q', IMNodeStored::kUserNameWidth);
  EXPECT_EQ(IMNodeStoredList::UserNameCompare(&list, full.bytes, std::string(26, 'Q').c_str(), nullptr), 0);
  IMNodeStored b = a;
  EXPECT_EQ(IMNodeStoredList::ExatchMatchCompare(&list, a.bytes, b.bytes, nullptr), 0);
  // Byte 51 is the last of the record, so a difference there is found only if all 52 bytes are
  // compared.
  b.bytes[51] = 1;
  EXPECT_LT(IMNodeStoredList::ExatchMatchCompare(&list, a.bytes, b.bytes, nullptr), 0);
}

}  // namespace
