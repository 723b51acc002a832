// Shared helpers of the data manager tests: a clean engine registry and no
// state left over, and an ISAM layer whose calls a test can count and fail.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "datamanager/engine/engine_calls.h"
#include "datamanager/interface/data_manager.h"
#include "isam/core/instance.h"
#include "isam/core/registry.h"
#include "testing/datamanager/startup_record.h"

// Every engine ISAM-layer call seen while the object lives, with the
// answers a test sets; the calls in force before are put back at the end.
class CountingIsamLayer {
 public:
  CountingIsamLayer() {
    sActive = this;
    fPrevious = dmSetEngineCalls({.startIsam = &start, .closeIsam = &close, .lockSpan = &lock});
  }
  ~CountingIsamLayer() {
    dmSetEngineCalls(fPrevious);
    sActive = nullptr;
  }
  CountingIsamLayer(const CountingIsamLayer&) = delete;
  CountingIsamLayer& operator=(const CountingIsamLayer&) = delete;

  int startAnswer = 0;
  int lockAnswer = 0;
  int starts = 0;
  int closes = 0;
  std::vector<std::int16_t> lockModes;

 private:
  static int start(const char*) {
    ++sActive->starts;
    return sActive->startAnswer != 0 ? sActive->startAnswer : sActive->fPrevious.startIsam("");
  }
  static void close() {
    ++sActive->closes;
    sActive->fPrevious.closeIsam();
  }
  static int lock(std::int16_t mode) {
    sActive->lockModes.push_back(mode);
    return sActive->lockAnswer;
  }

  inline static CountingIsamLayer* sActive = nullptr;
  DMEngineCalls fPrevious{};
};

// Starts and ends with no engine instance registered and no state alive.
class DMStateTest : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override {
    for (DMHandle h : fHandles) {
      if (DM_GLOBAL::FindLive(h) != nullptr) DMExitOf(h);
    }
    EXPECT_EQ(DM_GLOBAL::CountLive(), 0u) << "a state object outlived its test";
    clear();
  }

  // DMInitialize through the Data Manager object; the handle is ended after the test.
  DMHandle start(std::int16_t instance, DMINIT_STRUCT& init) {
    const DMHandle h = GetDataManager().DMInitialize(instance, &init);
    if (h != 0) fHandles.push_back(h);
    return h;
  }
  DMHandle start(std::int16_t instance) {
    DMINIT_STRUCT init = startupRecord();
    return start(instance, init);
  }
  static std::int16_t DMExitOf(DMHandle h) { return GetDataManager().DMExit(h); }
  static DM_GLOBAL& stateOf(DMHandle h) { return *reinterpret_cast<DM_GLOBAL*>(h); }
  static const char* currentInstance() { return WCHISAM(); }

 private:
  static void clear() {
    dmSetCurrentState(nullptr);
    while (ixWNGV != nullptr) UNRISAM(ixWNGV->name);
  }
  std::vector<DMHandle> fHandles;
};

// DMStateTest's start and cleanup for a fixture that derives from another
// base (a temporary data root): its SetUp and TearDown are called by hand.
struct DMStateHolder : DMStateTest {
  void TestBody() override {}
  using DMStateTest::SetUp;
  using DMStateTest::TearDown;
  DMHandle begin(std::int16_t instance = 0) { return start(instance); }
};
