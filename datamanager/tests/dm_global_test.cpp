/*
 * Checks the state object on its own: how it records outcomes, which record lengths it answers,
 * what Initialize fills and Release empties, and what a copy or an assignment takes over.
 * SetDMErrorTestOK feeds both the current and the last error, and a copied or assigned state
 * starts with neither. Copies share the engine instance by its name and do not own one each. The
 * first Release therefore ends the instance for all of them, and a later IsamSync on a copy fails.
 */
#include <gtest/gtest.h>

#include "datamanager/state/dm_global.h"
#include "testing/datamanager/dm_test_support.h"

namespace {

using ServerState = DMStateTest;

TEST(ServerStateErrors, RecordingFollowsTheBothZeroRule) {
  // Each step records one outcome; the expected current and last error after it.
  struct Step {
    DMError recorded;
    // True goes with a zero fErrorCode even when other fields are set: {0, 5060, 7001, 0} answers
    // true and is still written.
    bool answer;
    DMError current;
    DMError last;
  };
  const DMError none{};
  const DMError busy{-5, 5113, 0, 0};
  const DMError engine{-3000, 5105, 7003, 12};
  const DMError successWithSteps{0, 5060, 7001, 0};
  const Step steps[] = {
      {none, true, none, none},                                  // both 0: nothing written
      {busy, false, busy, busy},
      {engine, false, engine, engine},                           // the last error follows too
      {successWithSteps, true, successWithSteps, successWithSteps},  // a success after a failure overwrites both
      {none, true, successWithSteps, successWithSteps},          // both 0 again: nothing written
      {busy, false, busy, busy},
      {none, true, none, none},
  };
  // One state goes through all the steps, so each expected error depends on the rows before it;
  // reordering rows changes the results.
  DM_GLOBAL state;
  int i = 0;
  for (const Step& s : steps) {
    EXPECT_EQ(state.SetDMErrorTestOK(s.recorded), s.answer) << "step " << i;
    EXPECT_EQ(state.GetCurrentError(), s.current) << "step " << i;
    EXPECT_EQ(state.GetLastError(), s.last) << "step " << i;
    ++i;
  }
}

TEST(ServerStateRecordLengths, FixedMembersAreRoundedToSixteenAndVariableOnesKept) {
  DM_GLOBAL state;
  // Columns: member, default record length.
  const std::pair<std::int16_t, std::uint32_t> cases[] = {
      {1, 784}, {2, 22}, {13, 816}, {16, 144}, {20, 66}, {36, 32}, {44, 20}, {47, 96},
  };
  // 784, 816, 144, 32 and 96 are multiples of 16; 22, 66 and 20 are not, and must come back
  // unrounded.
  for (auto [n, length] : cases) EXPECT_EQ(state.GetDefRecSize(n), length) << n;
  for (std::int16_t outside : {std::int16_t{0}, std::int16_t{48}, std::int16_t{-3}}) {
    EXPECT_EQ(state.GetDefRecSize(outside), 0u) << outside;
  }
  // The largest length in the table above is member 13's, so a change to a member's length can
  // move this value too.
  EXPECT_EQ(state.GetMaxDefRecSize(), 816u);
}

TEST_F(ServerState, InitializeTakesTheCodesAndReleaseEmptiesThem) {
  DMINIT_STRUCT init = startupRecord(0x4C6B4632, 0x54455354);  // 'LkF2', 'TEST'
  DM_GLOBAL state;
  ASSERT_EQ(state.Initialize(9, init), DMError{});
  EXPECT_EQ(state.GetNotificationHandle(), 0x00C0FFEEu);
  // The two codes given to startupRecord reach the lock file entry only as far as checked here:
  // the company file type and the marker creator keep their fixed values.
  EXPECT_EQ(state.GetFileType(kCompanyFileCode), kTypeDATA);
  EXPECT_EQ(state.GetFileType(kLockFileCode), 0x4C6B4632u);
  EXPECT_EQ(state.GetFileCreator(kLockFileCode), 0x54455354u);
  EXPECT_EQ(state.GetFileCreator(kAccessMarkerCode), kCreatorRARE);

  EXPECT_EQ(state.Release(), DMError{});
  EXPECT_EQ(state.GetNotificationHandle(), 0u);
  for (int i = 0; i < kFinderCodeCount; ++i) {
    EXPECT_EQ(state.GetFileType(i), 0u);
    EXPECT_EQ(state.GetFileCreator(i), 0u);
  }
  EXPECT_FALSE(state.HasTypeTag(kDMGlobalTag));
}

TEST_F(ServerState, EngineNamesOfTheStartupRecordNeedNoTerminator) {
  DMINIT_STRUCT init = startupRecord();
  // The server name field follows the user name field directly, so one loop fills both, and a
  // reader looking for a terminator would run from the first into the second.
  for (std::size_t i = 0; i < DMINIT_STRUCT::kUserNameWidth + DMINIT_STRUCT::kServerNameWidth; ++i) {
    init.bytes[DMINIT_STRUCT::kUserName + i] = 'n';  // both fields full, no zero anywhere
  }
  DM_GLOBAL state;
  ASSERT_EQ(state.Initialize(1, init), DMError{});
  char text[kEngineServerTextSize];
  state.BuildEngineServerText(text);
  // Each name is cut one short of filling up its neighbour's space: 15 + 1 + 31 gives 47
  // characters, so the text buffer needs at least 48 bytes.
  EXPECT_EQ(std::string(text), std::string(15, 'n') + "@" + std::string(31, 'n'));
  state.Release();
}

TEST_F(ServerState, CopyAndAssignmentShareTheInstanceAndStartWithoutErrors) {
  DMINIT_STRUCT init = startupRecord();
  DM_GLOBAL source;
  ASSERT_EQ(source.Initialize(3, init), DMError{});
  // 7 is not a mode the state keeps; it falls back to kFileOpenShared.
  source.SetFileOpenMode(7);
  EXPECT_EQ(source.GetFileOpenMode(), kFileOpenShared);
  source.SetDMErrorTestOK({-5, 5113, 0, 0});

  DM_GLOBAL copy(source);
  EXPECT_STREQ(copy.GetIXRegName(), "TAVODM0000003RN");
  EXPECT_EQ(copy.GetCurrentError(), DMError{});
  EXPECT_EQ(copy.GetLastError(), DMError{});
  EXPECT_EQ(copy.GetFileOpenMode(), kFileOpenShared);
  EXPECT_EQ(copy.GetFileType(kLockFileCode), kTypeLkFl);
  EXPECT_EQ(copy.GetNotificationHandle(), 0x00C0FFEEu);
  EXPECT_EQ(copy.GetIsamFileNumber(), -1);
  EXPECT_EQ(copy.GetDefRecSize(1), 784u);

  DM_GLOBAL joiner;
  // Gives the target an error of its own first, so the empty one after the assignment shows that
  // it was wiped.
  joiner.SetDMErrorTestOK({-6, 5114, 0, 0});
  joiner = source;
  EXPECT_STREQ(joiner.GetIXRegName(), "TAVODM0000003RN");
  EXPECT_EQ(joiner.GetLastError(), DMError{});
  EXPECT_EQ(joiner.GetFileOpenMode(), kFileOpenShared);
  EXPECT_EQ(joiner.GetFileCreator(kCompanyFileCode), kCreatorRARE);
  EXPECT_EQ(DM_GLOBAL::CountLive(), 3u);

  EXPECT_EQ(copy.IsamSync(), DMError{}) << "copies work on the source's instance";
  EXPECT_EQ(source.Release(), DMError{});
  // The native code is 516 here because no instance at all is left registered; with another one
  // still registered the same failure gives 517.
  EXPECT_EQ(copy.IsamSync().fNativeErrorCode, 516) << "ended once for all who share it";
}

}  // namespace
