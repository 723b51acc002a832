/*
 * Exercises DMGlobalBase directly against the engine's instance registry, without handles or a
 * current state. Initialize checks the path style, registers an instance under a name formed from
 * its number, starts the engine and provides the scratch buffers. IsamSync later finds the
 * instance again by that name, and Release ends it. Most tests compare whole errors: code,
 * function, native function and native code. Where an engine answer must be forced or its calls
 * counted, a CountingIsamLayer is put in between for the length of the test. An instance left
 * registered would disturb the checks that follow, so the tests end what they start.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "datamanager/engine/dm_codes.h"
#include "datamanager/engine/dm_global_base.h"
#include "foundation/data_root.h"
#include "foundation/posix_fs.h"
#include "isam/core/instance.h"
#include "isam/core/registry.h"
#include "testing/datamanager/dm_test_support.h"

namespace {

using EngineInstanceState = DMStateTest;

TEST_F(EngineInstanceState, RegistersItsInstanceUnderTheFormattedNameWithTheIsamStartSizes) {
  struct Case {
    std::int16_t instance;
    const char* name;
  };
  // The number is written in hexadecimal with at least seven digits: 0x1a2b becomes 0001a2b, while
  // -1 is widened to 32 bits first and takes eight digits, ffffffff.
  const Case cases[] = {
      {0, "TAVODM0000000RN"},
      {1, "TAVODM0000001RN"},
      {0x1a2b, "TAVODM0001a2bRN"},
      {-1, "TAVODMffffffffRN"},
  };
  for (const Case& c : cases) {
    DMGlobalBase state(kDMGlobalTag);
    ASSERT_EQ(state.Initialize(c.instance, 0, "", ""), DMError{}) << c.name;
    EXPECT_STREQ(state.GetIXRegName(), c.name);
    EXPECT_STREQ(WCHISAM(), c.name);
    const ixinstblk* inst = GETISAM(c.name);
    ASSERT_NE(inst, nullptr);
    // 256 << 20 is 268435456, and divided by 2048 it gives 131072 buffers.
    EXPECT_EQ(inst->index_buffers, (256 << 20) / 2048);  // the node cache's default; the 6 asked is its floor
    EXPECT_EQ(inst->nfils, 247);
    EXPECT_EQ(inst->sectors, 16);
    EXPECT_EQ(state.Release(), DMError{});
    EXPECT_EQ(GETISAM(c.name), nullptr);
    EXPECT_FALSE(state.HasTypeTag(kDMGlobalTag));
  }
}

TEST_F(EngineInstanceState, StartFailuresMapToTheirCodes) {
  CountingIsamLayer layer;
  struct Case {
    int engineAnswer;
    DMError expected;
  };
  // A refused start has a code of its own and no native part; another failure, 11 here, becomes
  // -3000 and carries the engine's number along.
  const Case cases[] = {
      {kIxStartRefused, {-559, 5207, 0, 0}},
      {11, {-3000, 5207, 7025, 11}},
  };
  for (const Case& c : cases) {
    layer.startAnswer = c.engineAnswer;
    DMGlobalBase state(kDMGlobalTag);
    EXPECT_EQ(state.Initialize(3, 0, "", ""), c.expected);
    // The registration stands: the state ends it itself.
    ASSERT_NE(GETISAM("TAVODM0000003RN"), nullptr);
    // A failed Initialize does not undo its registration, so a caller that skips this call leaves
    // the name taken.
    EXPECT_EQ(state.IsamExit(), DMError{});
    EXPECT_EQ(GETISAM("TAVODM0000003RN"), nullptr);
  }
}

TEST_F(EngineInstanceState, ARefusedRegistrationLeavesTheOtherInstanceAlone) {
  DMGlobalBase owner(kDMGlobalTag);
  ASSERT_EQ(owner.Initialize(5, 0, "", ""), DMError{});
  DMGlobalBase second(kDMGlobalTag);
  EXPECT_EQ(second.Initialize(5, 0, "", ""), (DMError{-16, 5207, 0, 0}));
  // The second state never got a registration, so its exit answers -18; going by the name alone it
  // would have ended the owner's instance.
  EXPECT_EQ(second.IsamExit(), (DMError{-18, 5206, 0, 0}));
  EXPECT_NE(GETISAM("TAVODM0000005RN"), nullptr);
  EXPECT_EQ(owner.Release(), DMError{});
}

TEST_F(EngineInstanceState, PathStyleThreeOrMoreIsRefusedBeforeAnythingIsRegistered) {
  // Styles 0 to 2 are accepted; -1 is tried as well because it would pass a plain signed test for
  // less than 3.
  for (std::int16_t style : {std::int16_t{3}, std::int16_t{-1}}) {
    DMGlobalBase state(kDMGlobalTag);
    EXPECT_EQ(state.Initialize(2, style, "", ""), (DMError{-9999, 5209, 0, 0}));
    EXPECT_EQ(ixWNGV, nullptr);
    EXPECT_EQ(state.IsamExit(), (DMError{-18, 5206, 0, 0}));
  }
}

TEST_F(EngineInstanceState, IsamSyncSwitchesToItsOwnInstanceAndReportsAMissingOne) {
  DMGlobalBase a(kDMGlobalTag), b(kDMGlobalTag);
  ASSERT_EQ(a.Initialize(1, 0, "", ""), DMError{});
  ASSERT_EQ(b.Initialize(2, 0, "", ""), DMError{});
  // Starting b left b's instance selected, so this call has a real switch to make.
  EXPECT_EQ(a.IsamSync(), DMError{});
  EXPECT_STREQ(WCHISAM(), "TAVODM0000001RN");
  EXPECT_EQ(b.IsamSync(), DMError{});
  EXPECT_STREQ(WCHISAM(), "TAVODM0000002RN");
  EXPECT_EQ(b.Release(), DMError{});
  EXPECT_EQ(a.IsamSync(), DMError{});
  EXPECT_EQ(a.Release(), DMError{});

  DMGlobalBase never(kDMGlobalTag);
  ASSERT_EQ(never.SetIXRegName("NoSuchInstance"), DMError{});
  // Both a and b have been released, so nothing is registered and the native code is 516; the 517
  // further down comes while another instance exists.
  EXPECT_EQ(never.IsamSync(), (DMError{-3000, 5208, 7061, 516}));

  // An instance ended under a copy that was current, and another registered
  // in its place (most often in the very block freed): the copy finds its
  // instance gone and the other stays current.
  DMGlobalBase first(kDMGlobalTag);
  ASSERT_EQ(first.Initialize(3, 0, "", ""), DMError{});
  DMGlobalBase copy(first);
  EXPECT_EQ(copy.IsamSync(), DMError{});
  EXPECT_EQ(first.IsamSync(), DMError{});
  EXPECT_EQ(first.Release(), DMError{});
  DMGlobalBase next(kDMGlobalTag);
  ASSERT_EQ(next.Initialize(4, 0, "", ""), DMError{});
  // If the new instance reuses the freed block, comparing block addresses would take it for the
  // copy's own; the names have to be compared.
  EXPECT_EQ(copy.IsamSync(), (DMError{-3000, 5208, 7061, 517}));
  // A failed switch leaves the previous selection in place.
  EXPECT_STREQ(WCHISAM(), "TAVODM0000004RN");
  // A state renamed while its instance is current switches to the one it is named for.
  DMGlobalBase other(kDMGlobalTag);
  ASSERT_EQ(other.Initialize(5, 0, "", ""), DMError{});
  EXPECT_EQ(next.IsamSync(), DMError{});
  // The new name must win over whatever instance the state selected last, though that one is still
  // registered and current.
  ASSERT_EQ(next.SetIXRegName("TAVODM0000005RN"), DMError{});
  EXPECT_EQ(next.IsamSync(), DMError{});
  EXPECT_STREQ(WCHISAM(), "TAVODM0000005RN");
  // The old name has to be back before Release, so that each state ends the instance it started.
  ASSERT_EQ(next.SetIXRegName("TAVODM0000004RN"), DMError{});
  EXPECT_EQ(next.IsamSync(), DMError{});
  EXPECT_STREQ(WCHISAM(), "TAVODM0000004RN");
  EXPECT_EQ(next.Release(), DMError{});
  EXPECT_EQ(other.IsamSync(), DMError{});
  EXPECT_EQ(other.Release(), DMError{});
}

TEST_F(EngineInstanceState, EngineServerTextJoinsUserAndServerNames) {
  struct Case {
    const char* user;
    const char* server;
    const char* text;
  };
  // The "@" appears when both names are present; a single name stands alone. In the last row 17
  // letters are cut to 15, ending at "o".
  const Case cases[] = {
      {"", "", ""},
      {"", "Office", "Office"},
      {"anna", "", "anna"},
      {"anna", "Office", "anna@Office"},
      // The names are cut to their fields (15 and 31 characters).
      {"abcdefghijklmnopq", "", "abcdefghijklmno"},
  };
  for (const Case& c : cases) {
    DMGlobalBase state(kDMGlobalTag);
    ASSERT_EQ(state.Initialize(4, 0, c.user, c.server), DMError{});
    char text[kEngineServerTextSize];
    state.BuildEngineServerText(text);
    EXPECT_STREQ(text, c.text) << c.user << "|" << c.server;
    state.Release();
  }
}

TEST_F(EngineInstanceState, ScratchBuffersAreHandedOutInOrderAndTheFourthBorrowFails) {
  DMGlobalBase state(kDMGlobalTag);
  // Any value other than -1 will do here; it shows that a failed borrow writes the slot.
  std::int16_t slot = 7;
  EXPECT_EQ(state.GetTempBuffer(&slot), nullptr) << "no buffers before Initialize";
  EXPECT_EQ(slot, -1);

  ASSERT_EQ(state.Initialize(1, 0, "", ""), DMError{});
  char* buffers[3];
  for (std::int16_t expected = 0; expected < 3; ++expected) {
    buffers[expected] = state.GetTempBuffer(&slot);
    ASSERT_NE(buffers[expected], nullptr);
    EXPECT_EQ(slot, expected);
  }
  EXPECT_NE(buffers[0], buffers[1]);
  EXPECT_NE(buffers[1], buffers[2]);
  // Filling the whole length makes a buffer that is too short show up as a write past its end.
  std::memset(buffers[2], 0x5A, kDMScratchSize);  // each is a whole record long

  EXPECT_EQ(state.GetTempBuffer(&slot), nullptr);
  EXPECT_EQ(slot, -1);

  // -1 is what a failed borrow hands out, so giving it back must do nothing, and so must 3, one
  // past the last slot. The borrow that follows still fails, which shows that neither freed a
  // buffer.
  for (std::int16_t ignored : {std::int16_t{-1}, std::int16_t{3}}) state.ReleaseTempBuffer(ignored);
  EXPECT_EQ(state.GetTempBuffer(&slot), nullptr);

  // The lowest free slot is handed out next; with 0 and 2 still borrowed, that is 1, with the same
  // memory as before.
  state.ReleaseTempBuffer(1);
  EXPECT_EQ(state.GetTempBuffer(&slot), buffers[1]);
  EXPECT_EQ(slot, 1);
  state.Release();
}

// A step that borrows buffers and fails half-way, as record steps do.
DMError stepThatFailsAfterBorrowing(DMGlobalBase& state, bool failEarly) {
  // The guard gives its buffer back when it goes out of scope, so the early returns below need no
  // release of their own.
  DMScratchBuffer record(state);
  if (record.get() == nullptr) return dmError(kDMNoMemory, 0);
  if (failEarly) return dmError(-501, 5062);
  DMScratchBuffer key(state);
  DMScratchBuffer work(state);
  // Checking the last borrow is enough for both: if key found no free buffer, work cannot have
  // found one either.
  if (work.get() == nullptr) return dmError(kDMNoMemory, 0);
  return dmError(-502, 5063);
}

TEST_F(EngineInstanceState, ScratchBuffersComeBackOnEveryPathOfAStep) {
  DMGlobalBase state(kDMGlobalTag);
  ASSERT_EQ(state.Initialize(1, 0, "", ""), DMError{});
  EXPECT_EQ(stepThatFailsAfterBorrowing(state, true).fErrorCode, -501);
  EXPECT_EQ(stepThatFailsAfterBorrowing(state, false).fErrorCode, -502);
  {
    // With one buffer already out the step runs short and fails for memory.
    DMScratchBuffer held(state);
    // One of three buffers is held, so record and key take the other two and work comes back null.
    EXPECT_EQ(stepThatFailsAfterBorrowing(state, false).fErrorCode, kDMNoMemory);
  }
  std::int16_t slots[3];
  // Borrowing all three at once is the proof: a single buffer left out by the steps above would
  // make the third borrow fail.
  for (std::int16_t& s : slots) ASSERT_NE(state.GetTempBuffer(&s), nullptr) << "a buffer stayed borrowed";
  EXPECT_EQ(slots[0], 0);
  EXPECT_EQ(slots[2], 2);
  state.Release();
}

TEST_F(EngineInstanceState, CopiesGetTheirOwnBuffersAndAssignmentKeepsItsOwn) {
  DMGlobalBase source(kDMGlobalTag);
  ASSERT_EQ(source.Initialize(6, 0, "anna", "Office"), DMError{});
  ASSERT_TRUE(source.SetDataFile("Data:Co:Books.TAV"));
  std::int16_t slot;
  char* sourceBuffer = source.GetTempBuffer(&slot);
  CountingIsamLayer layer;
  // Leaves the source at lock depth 1, so the copy's depth of 0 below is not just the source's own
  // value.
  ASSERT_EQ(source.LKISAM(), DMError{});

  DMGlobalBase copy(source);
  EXPECT_STREQ(copy.GetIXRegName(), "TAVODM0000006RN");
  EXPECT_STREQ(copy.GetDataFile(), "Data:Co:Books.TAV");
  EXPECT_TRUE(copy.HasTypeTag(kDMGlobalTag));
  EXPECT_EQ(copy.GetISAMLockDepth(), 0) << "the source's lock is not the copy's";
  char* copyBuffer = copy.GetTempBuffer(&slot);
  EXPECT_EQ(slot, 0) << "a copy borrows nothing of the source's";
  EXPECT_NE(copyBuffer, sourceBuffer);
  char text[kEngineServerTextSize];
  copy.BuildEngineServerText(text);
  EXPECT_STREQ(text, "anna@Office");

  // This state is never initialized and so has no buffers; the assignment gives it the name and
  // the data of the copy, but no buffers.
  DMGlobalBase target(kDMGlobalTag);
  ASSERT_EQ(target.SetIXRegName("Other"), DMError{});
  DMGlobalBase& assigned = (target = copy);
  EXPECT_EQ(&assigned, &target);
  EXPECT_STREQ(target.GetIXRegName(), "TAVODM0000006RN");
  EXPECT_EQ(target.GetTempBuffer(&slot), nullptr) << "assignment keeps the target's own (no) buffers";

  copy = source;  // the copy's buffer, borrowed above, is free again
  // The same address comes back as slot 0: assignment keeps the target's memory and only forgets
  // who borrowed it, so pointers borrowed earlier must not be used after it.
  EXPECT_EQ(copy.GetTempBuffer(&slot), copyBuffer);
  EXPECT_EQ(slot, 0);
  source.UnlockISAM();
  source.Release();
}

TEST_F(EngineInstanceState, TheIsamLockNestsOverOneEngineLockSpan) {
  CountingIsamLayer layer;
  DMGlobalBase state(kDMGlobalTag);
  ASSERT_EQ(state.Initialize(1, 0, "", ""), DMError{});

  state.UnlockISAM();
  // With no lock held there is nothing to reset, so this is an error, while the surplus unlock
  // above is silently ignored.
  EXPECT_EQ(state.ResetISAMLock(), (DMError{-9999, 5211, 0, 0}));
  EXPECT_TRUE(layer.lockModes.empty()) << "nothing reaches the engine at depth 0";

  for (int i = 0; i < 3; ++i) ASSERT_EQ(state.LKISAM(), DMError{});
  EXPECT_EQ(state.GetISAMLockDepth(), 3);
  EXPECT_EQ(state.ResetISAMLock(), DMError{});
  EXPECT_EQ(state.GetISAMLockDepth(), 3);
  for (int i = 0; i < 3; ++i) state.UnlockISAM();
  EXPECT_EQ(state.GetISAMLockDepth(), 0);
  // Three locks, one reset and three unlocks come to three engine calls: the first lock starts the
  // span, the reset releases within it, and the last unlock ends it.
  EXPECT_EQ(layer.lockModes, (std::vector<std::int16_t>{kLockSpanStart, kLockSpanRelease, kLockSpanEnd}));

  layer.lockModes.clear();
  layer.lockAnswer = 112;
  EXPECT_EQ(state.LKISAM(), (DMError{-3000, 5210, 7026, 112}));
  EXPECT_EQ(state.GetISAMLockDepth(), 0);
  {
    // The guard must remember that its lock was refused; unlocking anyway would end a span it
    // never started.
    DMIsamLockHold refused(state);
    EXPECT_EQ(refused.error().fErrorCode, -3000);
  }
  // One start comes from LKISAM and one from the guard; no end follows either.
  EXPECT_EQ(layer.lockModes, (std::vector<std::int16_t>{kLockSpanStart, kLockSpanStart}))
      << "a refused lock is not released";

  layer.lockModes.clear();
  layer.lockAnswer = 0;
  {
    DMIsamLockHold outer(state);
    DMIsamLockHold inner(state);
    ASSERT_EQ(inner.error(), DMError{});
    // The engine refuses the reset at depth 2. The depth must survive that, or the two guards
    // could not end the span properly.
    layer.lockAnswer = 42;
    EXPECT_EQ(state.ResetISAMLock(), (DMError{-3000, 5211, 7026, 42}));
    // Set back before the guards go out of scope, so that the call ending the span succeeds.
    layer.lockAnswer = 0;
  }
  EXPECT_EQ(state.GetISAMLockDepth(), 0);
  // The refused release is in the list too, since the layer notes a call whatever it answers.
  EXPECT_EQ(layer.lockModes, (std::vector<std::int16_t>{kLockSpanStart, kLockSpanRelease, kLockSpanEnd}));
  state.Release();
}

TEST_F(EngineInstanceState, DataFilePathIsBoundedAndConvertedByPathStyle) {
  // 259 characters and the terminator make 260, the most the field takes.
  const std::string longest(259, 'p');
  DMGlobalBase state(kDMGlobalTag);
  EXPECT_TRUE(state.SetDataFile(longest.c_str()));
  EXPECT_EQ(std::string(state.GetDataFile()), longest);
  EXPECT_FALSE(state.SetDataFile((longest + "q").c_str())) << "a path of 260 characters is refused";
  EXPECT_STREQ(state.GetDataFile(), "") << "and no cut path is kept";

  struct Case {
    std::int16_t style;
    const char* engineForm;
  };
  // Style 0 passes the path on unchanged, style 1 drops the volume and turns ':' into a backslash,
  // and style 2 only drops the volume.
  const Case cases[] = {
      {0, "Disk:Co:Books.TAV"},
      {1, "Co\\Books.TAV"},
      {2, "Co:Books.TAV"},
  };
  for (const Case& c : cases) {
    DMGlobalBase styled(kDMGlobalTag);
    ASSERT_EQ(styled.Initialize(1, c.style, "", ""), DMError{});
    ASSERT_TRUE(styled.SetDataFile("Disk:Co:Books.TAV"));
    EXPECT_STREQ(styled.GetIsamDataFile(), c.engineForm) << c.style;
    // The conversion goes to a separate form; the path as it was set stays readable.
    EXPECT_STREQ(styled.GetDataFile(), "Disk:Co:Books.TAV");
    styled.ClearDataFile();
    EXPECT_STREQ(styled.GetIsamDataFile(), "");
    styled.Release();
  }
}

// The engine opens POSIX paths: with path style 0 it must be given the file
// that the file layer's ':' path names, or nothing at all.
TEST_F(EngineInstanceState, TheEngineGetsThePosixPathOfTheDataFileOrNothing) {
  const std::string root = "/tmp/zv-engine-name";
  SetDataRoot(root);
  foundation::ResetVolumes();
  struct Case {
    std::string dataFile;
    std::string engineName;
  };
  // The last path has 5 + 254 = 259 characters and so is accepted by SetDataFile, but with the 19
  // characters of the root and a '/' it grows to 274, and the engine gets an empty name, not a cut
  // one.
  const Case cases[] = {
      {"Data:Co:Books", root + "/Co/Books"},
      {"Books", root + "/Books"},  // against the default folder
      {"Data:Co:Caf\x8E", root + "/Co/Caf\xC3\xA9"},  // Mac Roman to UTF-8
      {"Nowhere:Books", ""},
      {"Data::Books", ""},
      {"", ""},
      {"Data:" + std::string(254, 'x'), ""},  // the POSIX path would not fit
  };
  DMGlobalBase state(kDMGlobalTag);
  for (const Case& c : cases) {
    // Setting succeeds in every row, even for an unknown volume; whether the path can be opened
    // shows only in the engine name below.
    ASSERT_TRUE(state.SetDataFile(c.dataFile.c_str()));
    EXPECT_EQ(std::string(state.GetEngineDataFile()), c.engineName) << c.dataFile;
  }
  foundation::ResetVolumes();
  SetDataRoot("");
}

TEST_F(EngineInstanceState, RegistrationNameIsReplacedOnlyWhenItFits) {
  DMGlobalBase state(kDMGlobalTag);
  // 20 characters is the longest name that fits; the next one has 21.
  EXPECT_EQ(state.SetIXRegName("ABCDEFGHIJKLMNOPQRST"), DMError{});
  EXPECT_STREQ(state.GetIXRegName(), "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(state.SetIXRegName("ABCDEFGHIJKLMNOPQRSTU").fErrorCode, -9999);
  EXPECT_EQ(state.SetIXRegName(nullptr).fErrorCode, -9999);
  // A refused name leaves the old one standing, unlike SetDataFile, which empties the path when it
  // refuses.
  EXPECT_STREQ(state.GetIXRegName(), "ABCDEFGHIJKLMNOPQRST");
}

TEST_F(EngineInstanceState, InverseAlternateSequenceIsSetOnlyFromAPermutation) {
  DMGlobalBase state(kDMGlobalTag);
  const std::uint8_t* table = nullptr;
  EXPECT_EQ(state.GetAntiAltSeq(&table), (DMError{-9999, 5205, 0, 0}));

  std::int16_t sequence[256];
  // Entry i has weight i + 3, wrapping at 256, so the inverse takes 3 away again: weight 3 belongs
  // to entry 0 and weight 0 to entry 253, which is (0 + 253) % 256.
  for (int i = 0; i < 256; ++i) sequence[i] = static_cast<std::int16_t>((i + 3) % 256);  // weight of i
  state.InitAntiAltSeq(sequence);
  ASSERT_EQ(state.GetAntiAltSeq(&table), DMError{});
  for (int w = 0; w < 256; ++w) ASSERT_EQ(table[w], (w + 253) % 256) << w;

  struct Case {
    const char* what;
    int index;
    std::int16_t value;
  };
  // In the second row the inverse holds 10 at weight 3, and weight 13 stays 0. That is one zero,
  // just as in a correct table, so counting zeros would not find the fault.
  const Case broken[] = {
      {"a repeated weight", 10, 23},         // entry 20 already has weight 23
      {"entry 0's weight repeated", 10, 3},  // leaves a single 0 in the table
      {"a weight above 255", 200, 256},
      {"a negative weight", 255, -1},
  };
  for (const Case& c : broken) {
    std::int16_t bad[256];
    std::memcpy(bad, sequence, sizeof bad);
    bad[c.index] = c.value;
    // A good table is loaded first each time, so the refusal afterwards shows that a broken
    // sequence also withdraws the table already in use.
    state.InitAntiAltSeq(sequence);
    state.InitAntiAltSeq(bad);
    EXPECT_FALSE(state.IsAntiAltSeqInitialized()) << c.what;
    EXPECT_EQ(state.GetAntiAltSeq(&table).fErrorCode, -9999) << c.what;
  }
  state.InitAntiAltSeq(sequence);
  state.InitAntiAltSeq(nullptr);
  EXPECT_FALSE(state.IsAntiAltSeqInitialized());
}

}  // namespace
