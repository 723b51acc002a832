/*
 * Follows a handle from DMInitialize to DMExit and checks what each entry call does with it on the
 * way. A call first looks the handle up among the live states, then makes that state current in
 * DMGVar, then selects its engine instance, and records the outcome on the current state. A bad
 * handle stops at the first step, so its error lands on whichever state was current before. A
 * missing instance stops at the third, so its error lands on the handle's own state. DMSync serves
 * as the smallest call that takes this whole path.
 */
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "datamanager/interface/dm_entry.h"
#include "isam/core/engine_info.h"
#include "isam/core/registry.h"
#include "testing/datamanager/dm_test_support.h"
#include "testing/foundation/temp_data_root.h"

namespace {

using DataManagerHandles = DMStateTest;

TEST_F(DataManagerHandles, InitializeStartsTheFirstStateAndExitEndsIt) {
  DMINIT_STRUCT init = startupRecord();
  // A stale value, so the 0 expected below must have been written by DMInitialize.
  init.Set16(DMINIT_STRUCT::kResult, 77);
  const DMHandle h = DMInitialize(0, &init);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(DMGVar, &stateOf(h));
  EXPECT_STREQ(currentInstance(), "TAVODM0000000RN");

  EXPECT_EQ(init.Get16(DMINIT_STRUCT::kResult), 0);
  EXPECT_EQ(init.Get16(DMINIT_STRUCT::kMajorVersion), 13);
  EXPECT_EQ(init.Get16(DMINIT_STRUCT::kMinorVersion), 0);
  EXPECT_EQ(init.Get16(DMINIT_STRUCT::kReleaseStage), 128);
  EXPECT_EQ(init.Get16(DMINIT_STRUCT::kThirdVersion), 4);
  EXPECT_EQ(init.GetText(DMINIT_STRUCT::kVersionText, DMINIT_STRUCT::kVersionTextWidth), "13.0.4");
  std::int16_t engine[3];
  ASSERT_EQ(IxTAVOGetVersionInfo(&engine[0], &engine[1], &engine[2]), 1);
  // The engine version is three 16-bit numbers in a row, so the third one is read at
  // kEngineVersion + 4.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(init.Get16(DMINIT_STRUCT::kEngineVersion + 2 * i), engine[i]);
  EXPECT_EQ(init.GetText(DMINIT_STRUCT::kBundlePath, DMINIT_STRUCT::kBundlePathWidth), "Data:Apps:Server.app");

  EXPECT_EQ(DMExit(h), 0);
  EXPECT_EQ(DMGVar, nullptr);
  EXPECT_EQ(GETISAM("TAVODM0000000RN"), nullptr);
  EXPECT_EQ(DM_GLOBAL::CountLive(), 0u);
  // The state behind h no longer exists, so the lookup must compare the handle's value without
  // reading through it.
  EXPECT_FALSE(DMSync(h)) << "an ended handle names nothing";
}

TEST_F(DataManagerHandles, BadHandlesAreRefusedAndRecordedOnTheCurrentState) {
  const DMHandle h0 = start(0);
  const DMHandle h1 = start(1);
  ASSERT_NE(h1, 0u);
  ASSERT_EQ(DMExit(h1), 0);
  // Ending h1 leaves no usable current state, so h0 is made current to receive the errors of the
  // bad handles.
  ASSERT_TRUE(DMSync(h0));

  // Bytes that look like a state but are none: never read, never written.
  struct Forged {
    // The tag text is that of a real state, so a check that trusted the bytes at the address would
    // accept it.
    char tag[32] = "DM_GLOBAL";
    unsigned char rest[64] = {};
  } forged;
  const Forged pristine = forged;

  struct Case {
    const char* what;
    DMHandle handle;
    DMError recorded;
  };
  const Case cases[] = {
      {"null", 0, {-19, 0, 0, 0}},
      {"forged", reinterpret_cast<DMHandle>(&forged), {-9999, 0, 0, 0}},
      {"ended", h1, {-9999, 0, 0, 0}},  // freed memory: any read of it fails the sanitizer
      {"odd address", 0x13, {-9999, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    stateOf(h0).SetDMErrorTestOK({});
    EXPECT_FALSE(DMSync(c.handle)) << c.what;
    // A refused handle must not move the current state, or the next error would be recorded
    // elsewhere.
    EXPECT_EQ(DMGVar, &stateOf(h0)) << c.what;
    EXPECT_EQ(stateOf(h0).GetCurrentError(), c.recorded) << c.what;
    EXPECT_EQ(stateOf(h0).GetLastError(), c.recorded) << c.what;
    EXPECT_FALSE(DMCloseDataFile(c.handle, false)) << c.what;
    // DMExit answers with the error code itself, -19 for null and -9999 for the rest, where DMSync
    // just answers false.
    EXPECT_EQ(DMExit(c.handle), c.recorded.fErrorCode) << c.what;
    EXPECT_NE(DM_GLOBAL::FindLive(h0), nullptr) << c.what;
  }
  EXPECT_EQ(std::memcmp(&forged, &pristine, sizeof forged), 0);

  // With no state current there is nowhere to record, but the answers hold.
  ASSERT_EQ(DMExit(h0), 0);
  EXPECT_FALSE(DMSync(0));
  EXPECT_EQ(DMExit(0), -19);
  EXPECT_EQ(DMExit(reinterpret_cast<DMHandle>(&forged)), -9999);
  EXPECT_EQ(DMGVar, nullptr);
}

TEST_F(DataManagerHandles, EachStepSwitchesToTheEngineInstanceOfItsHandle) {
  const DMHandle first = start(0);
  const DMHandle company = start(1);
  ASSERT_NE(company, 0u);
  EXPECT_STREQ(currentInstance(), "TAVODM0000001RN");

  struct Step {
    DMHandle handle;
    const char* instance;
  };
  // The repeated first row covers a call whose instance is already selected; the later rows switch
  // back and forth.
  const Step steps[] = {{first, "TAVODM0000000RN"}, {first, "TAVODM0000000RN"}, {company, "TAVODM0000001RN"},
                        {first, "TAVODM0000000RN"}, {company, "TAVODM0000001RN"}};
  for (const Step& s : steps) {
    // With no company file open this call has nothing to close, yet it still goes through the
    // handle check and the switch.
    ASSERT_TRUE(DMCloseDataFile(s.handle, false));
    EXPECT_EQ(DMGVar, &stateOf(s.handle));
    EXPECT_STREQ(currentInstance(), s.instance);
    // The engine's own current pointer must be the registered block, not merely one with the same
    // name.
    EXPECT_EQ(ixWNGV, GETISAM(s.instance));
  }

  // The instance being ended is the selected one, so the next call has to select the first state's
  // instance afresh.
  ASSERT_EQ(DMExit(company), 0);
  EXPECT_EQ(GETISAM("TAVODM0000001RN"), nullptr);
  ASSERT_TRUE(DMSync(first));
  EXPECT_STREQ(currentInstance(), "TAVODM0000000RN");
}

TEST_F(DataManagerHandles, AFailedSwitchIsRecordedOnTheHandlesOwnState) {
  const DMHandle other = start(0);
  const DMHandle h = start(4);
  ASSERT_EQ(UNRISAM("TAVODM0000004RN"), 0);  // its instance went behind its back

  // Moves away from h first, so that the failing call below really has to switch instances.
  ASSERT_TRUE(DMSync(other));
  EXPECT_FALSE(DMSync(h));
  // The state becomes current before its instance is selected, which is why the error lands on h
  // and the other state stays free of it.
  EXPECT_EQ(DMGVar, &stateOf(h));
  EXPECT_EQ(stateOf(h).GetCurrentError(), (DMError{-3000, 5208, 7061, 517}));
  EXPECT_EQ(stateOf(other).GetCurrentError(), DMError{});
  EXPECT_EQ(DMExit(h), -3000) << "a state whose instance cannot be selected is not ended";
  EXPECT_NE(DM_GLOBAL::FindLive(h), nullptr);

  // DMExit has to select the instance before it can end the state, so the name is registered again
  // for the second try.
  ASSERT_EQ(REGISAM("TAVODM0000004RN"), 0);
  EXPECT_EQ(DMExit(h), 0);
  EXPECT_TRUE(DMSync(other));
}

TEST_F(DataManagerHandles, AFailedStartLeavesNoStateAndNoneCurrent) {
  const DMHandle owner = start(5);
  ASSERT_NE(owner, 0u);
  // Stands between the states and the engine while it lives: it answers engine starts with
  // startAnswer and counts the closes.
  CountingIsamLayer layer;

  struct Case {
    const char* what;
    std::int16_t instance;
    std::int16_t pathStyle;
    int engineStart;
    std::int16_t result;
  };
  // The rows fail at different depths: path style 3 before anything is registered, the number in
  // use at the registration, and the two start failures after it.
  const Case cases[] = {
      {"path style 3", 6, 3, 0, -9999},
      {"start refused", 6, 0, kIxStartRefused, -559},
      {"start failed", 6, 0, 82, -3000},
      {"instance number in use", 5, 0, 0, -16},
  };
  for (const Case& c : cases) {
    layer.startAnswer = c.engineStart;
    DMINIT_STRUCT init = startupRecord();
    init.Set16(DMINIT_STRUCT::kPathStyle, c.pathStyle);
    EXPECT_EQ(start(c.instance, init), 0u) << c.what;
    EXPECT_EQ(init.Get16(DMINIT_STRUCT::kResult), c.result) << c.what;
    // The owner was current before each attempt, made so by its start or by the DMSync below, so a
    // failed start must clear the current state and not just leave it.
    EXPECT_EQ(DMGVar, nullptr) << c.what;
    EXPECT_EQ(DM_GLOBAL::CountLive(), 1u) << c.what;
    EXPECT_EQ(GETISAM("TAVODM0000006RN"), nullptr) << c.what;
    // The state already running on instance 5 keeps its instance.
    EXPECT_TRUE(DMSync(owner)) << c.what;
    EXPECT_EQ(stateOf(owner).GetCurrentError(), DMError{}) << c.what;
  }
  // The two start failures had registered instance 6 and must close it; path style 3 never got
  // that far, and closing in the last row would have ended the owner's instance.
  EXPECT_EQ(layer.closes, 2) << "only the two instances that were registered are closed";
}

TEST_F(DataManagerHandles, ClosingWithNoCompanyFileOpenSucceedsAndIsRecorded) {
  const DMHandle h = start(0);
  // Puts -19 on the state first; a new state's errors are empty anyway, and the checks below would
  // prove nothing.
  EXPECT_FALSE(DMSync(0));
  ASSERT_EQ(stateOf(h).GetCurrentError().fErrorCode, -19);

  for (bool force : {false, true}) {
    EXPECT_TRUE(DMCloseDataFile(h, force));
    EXPECT_EQ(stateOf(h).GetCurrentError(), DMError{});
    EXPECT_EQ(stateOf(h).GetLastError(), DMError{}) << "the success overwrote the failure";
    EXPECT_EQ(stateOf(h).GetIsamFileNumber(), -1);
  }
  EXPECT_TRUE(GetDataManager().DMCloseDataFile(h, false));
}

// New access markers take the Finder type and creator of the lock files of
// whichever state is current.
class LockFileCodes : public TempDataRoot {
 protected:
  void SetUp() override {
    TempDataRoot::SetUp();
    write("Co/Books.TAV", "company");
    while (ixWNGV != nullptr) UNRISAM(ixWNGV->name);
  }
  void TearDown() override {
    // Handles the test has already ended are skipped. The others must go before the instances are
    // unregistered below, because DMExit refuses a state whose instance it cannot select.
    for (DMHandle h : fHandles) {
      if (DM_GLOBAL::FindLive(h) != nullptr) DMExit(h);
    }
    while (ixWNGV != nullptr) UNRISAM(ixWNGV->name);
    dmSetCurrentState(nullptr);
    TempDataRoot::TearDown();
  }
  // The 8 bytes of type and creator a new marker gets; empty when it gets none.
  std::string codesOfNewMarker(const char* name) {
    AccessFile marker;
    EXPECT_TRUE(marker.SetAccessFileName((std::string("Data:Co:") + name).c_str()));
    EXPECT_TRUE(marker.Open(false));
    unsigned char info[32] = {};
    const ssize_t n = getxattr(posix(std::string("Co/") + name).c_str(), "user.FinderInfo", info, sizeof info);
    // A file system without extended attributes and a marker without codes both give an empty
    // string; this flag lets the test tell them apart.
    if (n < 0 && errno == ENOTSUP) fNoXattrs = true;
    // The type is in the first 4 bytes and the creator in the next 4, so 'LkF2' and 'TEST' read as
    // "LkF2TEST".
    return n < 8 ? std::string() : std::string(reinterpret_cast<char*>(info), 8);
  }
  bool fNoXattrs = false;
  std::vector<DMHandle> fHandles;
};

TEST_F(LockFileCodes, FollowTheCurrentState) {
  DMINIT_STRUCT shell = startupRecord();
  DMINIT_STRUCT other = startupRecord(0x4C6B4632, 0x54455354);  // 'LkF2', 'TEST'
  const DMHandle h0 = DMInitialize(0, &shell);
  const DMHandle h1 = DMInitialize(1, &other);
  // Stored before the assertions, so that TearDown ends whichever state did start if one of them
  // stops the test.
  fHandles = {h0, h1};
  ASSERT_NE(h0, 0u);
  ASSERT_NE(h1, 0u);

  const std::string first = codesOfNewMarker("Access01.flk");
  if (fNoXattrs) GTEST_SKIP() << "no extended attributes here";
  EXPECT_EQ(first, "LkF2TEST") << "the state just started is current";
  ASSERT_TRUE(DMSync(h0));
  EXPECT_EQ(codesOfNewMarker("Access02.flk"), "LkFlRARE");
  ASSERT_TRUE(DMSync(h1));
  EXPECT_EQ(codesOfNewMarker("Access03.flk"), "LkF2TEST");

  ASSERT_EQ(DMExit(h1), 0);
  ASSERT_EQ(DMExit(h0), 0);
  EXPECT_EQ(codesOfNewMarker("Access04.flk"), "") << "with no state current markers get no type";
}

}  // namespace
