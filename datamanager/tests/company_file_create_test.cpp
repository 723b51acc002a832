/*
 * Runs DMCreateTAVODat with the engine's calls replaced by static functions that log their
 * arguments in one RecordingEngine. The fixture holds the name and expression lists as vectors; a
 * test edits those or the engine's answers, and create packs them and runs the creation. The log,
 * the recorded DMError and the disk are then compared with the schema. The host is really made on
 * disk, so its removal after a failure can be seen. The calls have to be in place before create
 * runs and are put back in TearDown, because they are installed outside the fixture.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "datamanager/engine/engine_calls.h"
#include "datamanager/interface/dm_entry.h"
#include "foundation/file.h"
#include "foundation/file_reference.h"
#include "isam/core/errors.h"
#include "testing/datamanager/company_file_lists.h"
#include "testing/datamanager/dm_test_support.h"
#include "testing/foundation/temp_data_root.h"

namespace {

// An engine that records every call of a creation and fails the ones a test names.
struct RecordingEngine {
  // One createMember call as received, filled in by the later calls that carry its file number:
  // layout names, resource bytes and the close. The entry exists even when the call was answered
  // with a failure.
  struct Member {
    std::string name;
    int filno = 0;
    std::uint16_t recordLength = 0;
    std::uint16_t dataMode = 0;
    std::int16_t indexCount = 0;
    std::vector<std::string> rowNames;
    bool closed = false;
    std::vector<std::uint8_t> resource;
  };
  // Logged before a failure is answered, so an empty list proves that the creation stopped before
  // it asked for a host.
  std::vector<std::string> hosts;
  std::vector<Member> members;
  // The index's file number and the expression text in call order, refused ones included.
  std::vector<std::pair<int, std::string>> conditions;
  int hostCloses = 0;
  int zeroRecs = 0;
  int transLists = 0;

  // Failures to answer: the call's answer for its k-th use (1-based, per kind).
  int hostAnswer = 0;
  std::map<int, int> memberAnswers;   // by member number (48: "trnpr")
  std::map<int, int> layoutAnswers;   // by member number
  std::map<int, int> zeroRecAnswers;  // by member number
  // Keyed by the expression's text, so a test that wants one condition refused must give it a text
  // no other index uses.
  std::map<std::string, int> conditionAnswers;
  // A whole DMError where the others are engine codes: the creation is expected to record it as it
  // stands.
  DMError transListAnswer{};

  // Static functions carry no object, so they reach the fixture's engine through this pointer.
  // Assigning a fresh RecordingEngine to fEngine between cases keeps it valid, as the object's
  // address does not change.
  static inline RecordingEngine* sActive = nullptr;
  // Member 2 gets number 60 and its index 2 is 62; the scheme holds while a member has fewer than
  // 30 indexes.
  static constexpr int kFileNumberStep = 30;  // room for a member and its indexes

  static int createHost(ifil* def) {
    sActive->hosts.push_back(def->file_name);
    // Answered before the disk is touched, so a refused host leaves nothing behind that the
    // creation would have to remove.
    if (sActive->hostAnswer != 0) return sActive->hostAnswer;
    // The host exists on disk from here, as the engine makes it: owner only.
    const int fd = ::open(def->file_name, O_CREAT | O_EXCL | O_WRONLY, 0600);
    // O_EXCL makes the open fail on a file that is already there, instead of reusing it.
    if (fd < 0) return IX_DAT_EXISTS;
    ::close(fd);
    return 0;
  }
  static int createMember(ifil* def) {
    RecordingEngine& e = *sActive;
    // Taken before the entry is added, so numbers start at 1 and match the keys of the answer
    // maps.
    const int n = static_cast<int>(e.members.size()) + 1;
    e.members.push_back({def->file_name, kFileNumberStep * n, def->record_length, def->data_mode, def->index_count,
                         {}, false, {}});
    // The failing call is already in members, which is why the expected counts include it; it gets
    // no file number.
    if (auto it = e.memberAnswers.find(n); it != e.memberAnswers.end()) return it->second;
    def->result_filno = static_cast<std::int16_t>(kFileNumberStep * n);
    return 0;
  }
  // Undoes the numbering: 60 / 30 - 1 is slot 1, the second member, and an index number such as 62
  // gives the same slot. A number outside the made members throws from at().
  static Member& byFilno(int filno) { return sActive->members.at(static_cast<std::size_t>(filno / kFileNumberStep - 1)); }
  static int putLayout(int filno, std::span<const DATOBJ> rows) {
    Member& m = byFilno(filno);
    // A null name becomes an empty string, since a std::string must not be built from a null
    // pointer.
    for (const DATOBJ& row : rows) m.rowNames.push_back(row.name != nullptr ? row.name : "");
    auto it = sActive->layoutAnswers.find(filno / kFileNumberStep);
    return it != sActive->layoutAnswers.end() ? it->second : 0;
  }
  static int attachCondition(int filno, const char* text) {
    sActive->conditions.emplace_back(filno, text);
    auto it = sActive->conditionAnswers.find(text);
    return it != sActive->conditionAnswers.end() ? it->second : 0;
  }
  static int closeFile(ifil* def) {
    // This data_mode marks the host, which has no entry in members and is only counted. Other
    // files are found by the number createMember gave them.
    if (def->data_mode == 0x0202) {
      ++sActive->hostCloses;
    } else {
      byFilno(def->result_filno).closed = true;
    }
    return 0;
  }
  static int addResource(int filno, const void* data, std::uint32_t length) {
    ++sActive->zeroRecs;
    // The bytes are copied, so the test can inspect them after the caller's buffer is gone.
    byFilno(filno).resource.assign(static_cast<const std::uint8_t*>(data),
                                   static_cast<const std::uint8_t*>(data) + length);
    auto it = sActive->zeroRecAnswers.find(filno / kFileNumberStep);
    return it == sActive->zeroRecAnswers.end() ? 0 : it->second;
  }
  static DMError transListCreate(DMGlobalBase&) {
    ++sActive->transLists;
    return sActive->transListAnswer;
  }
};

// The first member file with at least `count` indexes.
int firstMemberWithIndexes(int count) {
  // Answers 0 when no member has that many indexes; the tests assert against it before using it as
  // a member number.
  for (int n = 1; n <= schema::kMemberFileCount; ++n) {
    if (schema::memberIndexCount(n) >= count) return n;
  }
  return 0;
}

// Gives each test a started state, an empty folder "Co", the recording calls and a complete pair
// of lists with the filler names included.
class CompanyFileCreate : public TempDataRoot {
 public:  // the table of cases below changes the fixture's lists and answers
  void SetUp() override {
    TempDataRoot::SetUp();
    fStates.SetUp();
    fHandle = fStates.begin();
    ASSERT_NE(fHandle, 0u);
    // Needed because opening the host with O_CREAT makes the file but not a missing folder above
    // it.
    std::filesystem::create_directories(posix("Co"));
    // Set before the calls are installed, because each of them dereferences it.
    RecordingEngine::sActive = &fEngine;
    fPrevious = dmSetEngineCalls({.createHost = &RecordingEngine::createHost,
                                  .createMember = &RecordingEngine::createMember,
                                  .putLayout = &RecordingEngine::putLayout,
                                  .attachCondition = &RecordingEngine::attachCondition,
                                  .closeFile = &RecordingEngine::closeFile,
                                  .addResource = &RecordingEngine::addResource,
                                  .transListCreate = &RecordingEngine::transListCreate});
    fNames = schemaFieldNames(true);
    fExpressions = schemaExpressions();
  }
  void TearDown() override {
    dmSetEngineCalls(fPrevious);
    RecordingEngine::sActive = nullptr;
    fStates.TearDown();
    TempDataRoot::TearDown();
  }

  // Packs the lists as they stand and creates "Data:Co:Books".
  bool create(std::int32_t fillerNames = 1, bool withExpressions = true, std::uint32_t cutNames = 0,
              const char* path = "Data:Co:Books") {
    // The packed blocks are kept in the fixture because info holds bare pointers into them for the
    // length of the call. cutNames shortens only the name list, by bytes rather than by strings.
    fPackedNames = pack(fNames, cutNames);
    fPackedExpressions = pack(fExpressions);
    DMCreateInfo info;
    info.fDataFilePath = path;
    info.fFieldNames = fPackedNames.bytes.get();
    info.fFieldNamesLength = fPackedNames.length;
    info.fFillerNames = fillerNames;
    // Without the list both fields keep the defaults of DMCreateInfo, which is how a caller says
    // there are no conditions.
    if (withExpressions) {
      info.fCondIndexExprs = fPackedExpressions.bytes.get();
      info.fCondIndexExprsLength = fPackedExpressions.length;
    }
    info.fMemberEndTag = kMemberTag;
    info.fListEndTag = kListTag;
    return DMCreateTAVODat(fHandle, &info, 0);
  }
  const DMError& recorded() const { return DMGVar->GetCurrentError(); }
  bool companyFileExists() const { return std::filesystem::exists(posix("Co/Books")); }

  DMStateHolder fStates;
  DMHandle fHandle = 0;
  RecordingEngine fEngine;
  DMEngineCalls fPrevious{};
  std::vector<std::string> fNames;
  std::vector<std::string> fExpressions;
  PackedList fPackedNames;
  PackedList fPackedExpressions;
};

TEST_F(CompanyFileCreate, MakesTheHostEveryMemberInOrderThenTheTransactionList) {
  ASSERT_TRUE(create()) << recorded().fErrorCode << " " << recorded().fDMFunction;
  EXPECT_EQ(recorded(), DMError{});
  ASSERT_EQ(fEngine.hosts, std::vector<std::string>{posix("Co/Books")}) << "the engine gets the POSIX path";
  ASSERT_EQ(fEngine.members.size(), 48u);

  // Walks fNames across all members, to show at the end that the list was used up exactly.
  std::size_t name = 0;
  std::size_t expression = 0;
  for (int n = 1; n <= 48; ++n) {
    const RecordingEngine::Member& m = fEngine.members[static_cast<std::size_t>(n - 1)];
    // Numbers 1 to 47 have their expectations in the schema's table; 48 is "trnpr", whose values
    // are written out in the other branch.
    if (n <= 47) {
      MEMFCBInit init;
      ASSERT_TRUE(dmGetMEMFCBInit(static_cast<std::int16_t>(n), &init));
      EXPECT_EQ(m.name, posix("Co/Books!") + init.fName) << n;
      EXPECT_EQ(m.recordLength, init.fRecordLength) << n;
      EXPECT_EQ(m.dataMode, (init.fFileMode | 0x0002)) << n;
      EXPECT_EQ(m.indexCount, schema::memberIndexCount(n)) << n;
      std::uint32_t zeroType = 0;
      ASSERT_EQ(m.resource.size(), 36u) << n;
      // The image starts with its type in native byte order: member 3 must carry 70003, so an
      // image given to the wrong member shows.
      std::memcpy(&zeroType, m.resource.data(), sizeof zeroType);
      EXPECT_EQ(zeroType, 70000u + static_cast<std::uint32_t>(n)) << "member " << n << "'s own zero record";
      for (int k = 1; k <= schema::memberIndexCount(n); ++k, ++expression) {
        if (k == 2) {
          // A condition goes to the index's own file number, not the member's: for member 4 that
          // is 120 + 2 = 122.
          const auto wanted = std::make_pair(m.filno + 2, "cond" + std::to_string(n));
          EXPECT_NE(std::find(fEngine.conditions.begin(), fEngine.conditions.end(), wanted), fEngine.conditions.end()) << n;
        }
      }
    } else {
      EXPECT_EQ(m.name, posix("Co/Books!trnpr"));
      EXPECT_EQ(m.recordLength, 24);
      EXPECT_EQ(m.dataMode, 0x0006);
      EXPECT_EQ(m.indexCount, 1);
    }
    // Each row takes the member's own names in order; a passed-over filler name takes no row.
    for (std::size_t r = 0; r < m.rowNames.size(); ++r) EXPECT_EQ(m.rowNames[r], fieldName(n, static_cast<int>(r))) << n;
    while (name < fNames.size() && fNames[name] != kMemberTag) ++name;
    // Steps past this member's tag. After 48 rounds the cursor has to stand on the list's end tag.
    ++name;
    EXPECT_TRUE(m.closed) << n;
  }
  EXPECT_EQ(fNames[name], kListTag);
  // One fewer than the members: "trnpr" gets no zero record, and its first record comes from
  // transListCreate.
  EXPECT_EQ(fEngine.zeroRecs, 47);
  EXPECT_EQ(fEngine.transLists, 1);
  EXPECT_EQ(fEngine.hostCloses, 1);
  // Together with the lookup above, the exact count proves that no index other than a second one
  // received a condition.
  std::size_t wantedConditions = 0;
  for (int n = 1; n <= 47; ++n) wantedConditions += schema::memberIndexCount(n) >= 2 ? 1 : 0;
  EXPECT_EQ(fEngine.conditions.size(), wantedConditions) << "empty expressions attach nothing";

  EXPECT_TRUE(companyFileExists());
  EXPECT_STREQ(DMGVar->GetDataFile(), "Data:Co:Books");
  EXPECT_EQ(DMGVar->GetFileOpenMode(), kFileOpenExclusive);
  struct stat st {};
  ASSERT_EQ(::stat(posix("Co/Books").c_str(), &st), 0);
  // createHost opens the file with 0600, so the group's bits can only come from the creation
  // itself.
  EXPECT_EQ(st.st_mode & 0777, 0660u) << "owner and group, others only by the setting";
}

TEST_F(CompanyFileCreate, WithoutAnExpressionListNoConditionIsAttachedOrChecked) {
  // A list with no tags would fail as a mismatch if it were read at all.
  fExpressions = {"garbage"};
  ASSERT_TRUE(create(1, false));
  EXPECT_TRUE(fEngine.conditions.empty());
}

// Each case changes the lists or an engine answer; the creation fails with
// the exact error, after making `membersMade` members, and leaves no file.
TEST_F(CompanyFileCreate, FailuresGiveTheirStepsErrorAndRemoveTheHalfMadeFile) {
  // Applied to lists and engine that were reset just before, so the cases do not depend on each
  // other's order.
  struct Case {
    const char* what;
    std::function<void(CompanyFileCreate&)> change;
    std::int32_t fillerNames;
    DMError error;
    std::size_t membersMade;  // CREIFILX calls, the failing one included
  };
  // The second index is the one that carries "cond" and the member's number, so the refused text
  // belongs to this member alone.
  const int withCondition = firstMemberWithIndexes(2);
  ASSERT_GT(withCondition, 0);
  const std::string condition = "cond" + std::to_string(withCondition);
  // A list mismatch gives -9999 and the stage, with zeros behind; an engine refusal gives -3000,
  // the stage, the function and the engine's answer. Names are checked before a member is made, so
  // a fault in member 5 leaves 4 calls. Expressions are checked after, so a fault in member 1
  // leaves 1. Both filler cases stop at 15, as the lists first disagree at member 16.
  const Case cases[] = {
      {"member 5 one name short", [](CompanyFileCreate& t) { t.fNames.erase(t.fNames.begin() + static_cast<long>(memberTagAt(t.fNames, 5)) - 1); },
       1, {-9999, 5000, 0, 0}, 4},
      {"member 5 one name too many", [](CompanyFileCreate& t) { t.fNames.insert(t.fNames.begin() + static_cast<long>(memberTagAt(t.fNames, 5)), "extra"); },
       1, {-9999, 5000, 0, 0}, 4},
      {"filler names missing from the list", [](CompanyFileCreate& t) { t.fNames = schemaFieldNames(false); },
       1, {-9999, 5000, 0, 0}, 15},
      {"filler names in the list but not announced", [](CompanyFileCreate&) {}, 0, {-9999, 5000, 0, 0}, 15},
      {"member 1 expressions one short", [](CompanyFileCreate& t) { t.fExpressions.erase(t.fExpressions.begin()); },
       1, {-9999, 5003, 0, 0}, 1},
      {"trnpr one name short", [](CompanyFileCreate& t) { t.fNames.erase(t.fNames.begin() + static_cast<long>(memberTagAt(t.fNames, 48)) - 1); },
       1, {-9999, 5001, 0, 0}, 47},
      {"names not at the list end", [](CompanyFileCreate& t) { t.fNames.back() = "<other>"; }, 1, {-9999, 5064, 0, 0}, 48},
      {"expressions not at the list end", [](CompanyFileCreate& t) { t.fExpressions.back() = "<other>"; }, 1, {-9999, 5064, 0, 0}, 48},
      {"member 3 not created", [](CompanyFileCreate& t) { t.fEngine.memberAnswers[3] = 12; }, 1, {-3000, 5000, 7005, 12}, 3},
      {"member 2 zero record", [](CompanyFileCreate& t) { t.fEngine.zeroRecAnswers[2] = 33; }, 1, {-3000, 5060, 7001, 33}, 2},
      {"member 2 layout", [](CompanyFileCreate& t) { t.fEngine.layoutAnswers[2] = 45; }, 1, {-3000, 5000, 7044, 45}, 2},
      {"a member's condition", [&](CompanyFileCreate& t) { t.fEngine.conditionAnswers[condition] = 600; }, 1,
       {-3000, 5002, 7068, 600}, static_cast<std::size_t>(withCondition)},
      {"trnpr not created", [](CompanyFileCreate& t) { t.fEngine.memberAnswers[48] = 12; }, 1, {-3000, 5001, 7005, 12}, 48},
      {"trnpr layout", [](CompanyFileCreate& t) { t.fEngine.layoutAnswers[48] = 45; }, 1, {-3000, 5001, 7044, 45}, 48},
      {"trnpr first record", [](CompanyFileCreate& t) { t.fEngine.transListAnswer = {-3000, 5700, 7002, 9}; }, 1, {-3000, 5700, 7002, 9}, 48},
  };
  for (const Case& c : cases) {
    fEngine = RecordingEngine{};
    fNames = schemaFieldNames(true);
    fExpressions = schemaExpressions();
    c.change(*this);
    EXPECT_FALSE(create(c.fillerNames)) << c.what;
    EXPECT_EQ(recorded(), c.error) << c.what;
    EXPECT_EQ(fEngine.members.size(), c.membersMade) << c.what;
    // The host has to be closed on each failing path, whichever stage failed, and exactly once.
    EXPECT_EQ(fEngine.hostCloses, 1) << c.what;
    // A leftover file would also spoil the next round, whose createHost would then answer
    // IX_DAT_EXISTS.
    EXPECT_FALSE(companyFileExists()) << c.what;
  }
}

TEST_F(CompanyFileCreate, AConditionRefusedStillLetsTheMembersOtherConditionsBeAttached) {
  const int n = firstMemberWithIndexes(3);
  ASSERT_GT(n, 0);
  fExpressions = schemaExpressions();
  // Member 1 starts the list; a later member starts right behind the tag of the one before. The
  // entries at first + 1 and first + 2 are therefore the conditions of indexes 2 and 3.
  const std::size_t first = n == 1 ? 0 : memberTagAt(fExpressions, n - 1) + 1;  // member n's index 1
  fExpressions[first + 1] = "bad";
  fExpressions[first + 2] = "worse";
  // Two different answers, so the recorded error tells which refusal was kept.
  fEngine.conditionAnswers["bad"] = 600;
  fEngine.conditionAnswers["worse"] = 601;
  EXPECT_FALSE(create());
  EXPECT_EQ(recorded(), (DMError{-3000, 5002, 7068, 600})) << "the first refusal is kept";
  ASSERT_GE(fEngine.conditions.size(), 2u);
  EXPECT_EQ(fEngine.conditions.rbegin()[1].second, "bad");
  EXPECT_EQ(fEngine.conditions.back().second, "worse") << "attached after the first refusal";
  EXPECT_EQ(fEngine.members.size(), static_cast<std::size_t>(n)) << "no member after the failing one";
}

// A list whose data ends inside a string, or before a stage's tag, fails as
// that stage's mismatch without a read past the block (the block is exactly
// as long as the data, so the sanitizer sees any such read).
TEST_F(CompanyFileCreate, AListThatEndsEarlyFailsAtItsStageWithoutReadingPastIt) {
  struct Case {
    const char* what;
    std::size_t keep;  // strings kept of the name list
    std::uint32_t cut;  // bytes then cut off its end
    DMError error;
  };
  // A tag's position plus one is also the number of strings up to and including it, which is what
  // keep needs.
  const std::size_t afterMember3 = memberTagAt(schemaFieldNames(true), 3) + 1;
  const std::size_t afterTrnprTag = memberTagAt(schemaFieldNames(true), 48) + 1;
  // Each string ends in a zero byte. Cutting 2 bytes takes the terminator and last character of
  // member 4's second name; cutting 1 byte leaves the end tag complete but unterminated, and that
  // has to fail too.
  const Case cases[] = {
      {"ends inside a name of member 4", afterMember3 + 2, 2, {-9999, 5000, 0, 0}},
      {"ends after member 3's tag", afterMember3, 0, {-9999, 5000, 0, 0}},
      {"ends inside the trnpr tag", afterTrnprTag, 3, {-9999, 5001, 0, 0}},
      {"ends before the list end tag", afterTrnprTag, 0, {-9999, 5064, 0, 0}},
      {"list end tag unterminated", afterTrnprTag + 1, 1, {-9999, 5064, 0, 0}},
  };
  for (const Case& c : cases) {
    fEngine = RecordingEngine{};
    fNames = schemaFieldNames(true);
    fNames.resize(c.keep);
    EXPECT_FALSE(create(1, true, c.cut)) << c.what;
    EXPECT_EQ(recorded(), c.error) << c.what;
    EXPECT_FALSE(companyFileExists()) << c.what;
  }

  // The same for the expression list, ending inside member 2's run.
  fEngine = RecordingEngine{};
  fNames = schemaFieldNames(true);
  fExpressions = schemaExpressions();
  // Keeps member 1's run with its tag and two strings of the next run, so member 1 passes and the
  // failure falls to member 2.
  fExpressions.resize(memberTagAt(fExpressions, 1) + 2);
  EXPECT_FALSE(create());
  EXPECT_EQ(recorded(), (DMError{-9999, 5003, 0, 0}));
}

TEST_F(CompanyFileCreate, ArgumentAndHostFailuresLeaveTheDiskAsItWas) {
  write("Co/Books", "an existing company file");
  fEngine.hostAnswer = IX_DAT_EXISTS;
  EXPECT_FALSE(create());
  // An existing file has an error code of its own with no engine answer behind it; the other host
  // failure below is passed on as -3000 with the engine's 12.
  EXPECT_EQ(recorded(), (DMError{-21, 5064, 0, 0}));
  std::ifstream kept(posix("Co/Books"));
  std::stringstream bytes;
  bytes << kept.rdbuf();
  EXPECT_EQ(bytes.str(), "an existing company file");
  EXPECT_TRUE(fEngine.members.empty());

  fEngine = RecordingEngine{};
  fEngine.hostAnswer = 12;
  EXPECT_FALSE(create());
  EXPECT_EQ(recorded(), (DMError{-3000, 5064, 7004, 12}));
  EXPECT_TRUE(companyFileExists()) << "nothing is removed when the host was not made";

  struct Case {
    const char* what;
    // Filled by position: path, a null second field, name list and length, filler count,
    // expression list and length, then the member tag and the list tag.
    DMCreateInfo info;
  };
  // The cases pass length 2, which covers the one name "a" and its terminator.
  const char names[] = "a\0";
  const Case cases[] = {
      {"no name list", {"Data:Co:New", nullptr, nullptr, 0, 1, nullptr, 0, kMemberTag, kListTag}},
      {"no member tag", {"Data:Co:New", nullptr, names, 2, 1, nullptr, 0, nullptr, kListTag}},
      {"empty list tag", {"Data:Co:New", nullptr, names, 2, 1, nullptr, 0, kMemberTag, ""}},
      {"a volume that does not exist", {"Nowhere:New", nullptr, names, 2, 1, nullptr, 0, kMemberTag, kListTag}},
      {"a path that climbs out of its volume", {"Data::New", nullptr, names, 2, 1, nullptr, 0, kMemberTag, kListTag}},
  };
  for (const Case& c : cases) {
    fEngine = RecordingEngine{};
    EXPECT_FALSE(DMCreateTAVODat(fHandle, &c.info, 0)) << c.what;
    EXPECT_EQ(recorded(), (DMError{-9999, 5064, 0, 0})) << c.what;
    // These arguments are refused before the engine is asked for anything.
    EXPECT_TRUE(fEngine.hosts.empty()) << c.what;
  }
}

TEST_F(CompanyFileCreate, AMemberPathBeyondTheEnginesBoundIsRefusedNotCut) {
  // A host whose POSIX path fits the engine's bound, but not with "!" and a
  // member name behind it.
  const std::size_t hostLength = static_cast<std::size_t>(kMemberPathMax) - 3;
  // Pads the file name until the whole POSIX path is three characters short of the bound, too
  // little for "!" and a member's name.
  const std::string path = "Data:Co:" + std::string(hostLength - posix("Co/").size(), 'b');
  EXPECT_FALSE(create(1, true, 0, path.c_str()));
  // Reported like a failed member creation, although createMember was never reached.
  EXPECT_EQ(recorded(), (DMError{-3000, 5000, 7005, IX_NAME_TOO_LONG}));
  EXPECT_TRUE(fEngine.members.empty()) << "no member was made under a cut name";
  EXPECT_EQ(fEngine.hostCloses, 1);

  char buffer[kMemberPathMax + 1];
  // The 6 characters left free are "!trnpr", so the joined path fills the bound exactly; the
  // buffer's extra byte takes the terminator. One more character is refused and leaves an empty
  // string, not a shortened path.
  const std::string fits(kMemberPathMax - 6, 'x');
  EXPECT_TRUE(dmBuildMemberPath(fits.c_str(), "trnpr", buffer));
  EXPECT_EQ(std::strlen(buffer), static_cast<std::size_t>(kMemberPathMax));
  EXPECT_FALSE(dmBuildMemberPath((fits + "x").c_str(), "trnpr", buffer));
  EXPECT_STREQ(buffer, "");
}

TEST_F(CompanyFileCreate, TheDataShellIsNotSupported) {
  // Starts from an empty error, so the comparison below shows that the refusal records none.
  DMGVar->SetDMErrorTestOK({});
  EXPECT_FALSE(DMCreateDataShell(fHandle, "Data:Co:Books", nullptr, nullptr, nullptr));
  EXPECT_EQ(recorded(), DMError{});
  EXPECT_TRUE(fEngine.hosts.empty());
}

}  // namespace
