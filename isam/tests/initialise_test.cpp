/*
 * Starts and stops instances of the engine and checks the settings that result. INTREEX and INTREE
 * initialise the instance that ixWNGV points to, REGISAM and UNRISAM add and remove named ones,
 * and STPUSR stops the current one. The tests call these entry points and then read the fields of
 * *ixWNGV, so the current instance is the state they share. Order matters: a name is registered
 * before it is initialised, and initialising without a registered name creates the default
 * instance.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "isam/core/errors.h"
#include "isam/core/pool.h"
#include "isam/core/registry.h"
#include "isam/file/initialise.h"
#include "isam/tests/support/engine_test_support.h"

namespace {

using InitialiseTest = EngineTest;

TEST_F(InitialiseTest, DataManagerSettingsWithoutInstanceRegisterTheDefault) {
  // The clock is replaced before INTREEX because the temp_seed check below expects the value read
  // during initialisation.
  ixsetclock(fixed_clock);
  ASSERT_EQ(INTREEX(6, 247, 16, 6, 0), 0);
  // An ASSERT, since the reference below dereferences the pointer.
  ASSERT_NE(ixWNGV, nullptr);
  const ixinstblk& inst = *ixWNGV;
  EXPECT_STREQ(inst.name, "ixREG_DEF_ID");
  EXPECT_TRUE(inst.initialised());
  EXPECT_EQ(inst.nfils, 247);
  EXPECT_EQ(inst.node_size, 2048);
  EXPECT_EQ(inst.member_name_len, 255);
  EXPECT_EQ(inst.member_sep, '!');
  EXPECT_STREQ(inst.dat_ext, ".dat");
  EXPECT_STREQ(inst.idx_ext, ".idx");
  EXPECT_EQ(inst.format_version, 129);
  EXPECT_EQ(inst.plat.open_limit, 500);
  EXPECT_EQ(inst.data_buffers, 0);
  EXPECT_EQ(inst.index_buffers, (256 << 20) / 2048);   // the node cache's 256 MiB; the 6 asked is the floor
  EXPECT_EQ(inst.pool_block_size, 2048u);
  EXPECT_EQ(inst.pool_limit2, 16000u);
  EXPECT_EQ(inst.layout_defaults[0], 2);
  EXPECT_EQ(inst.layout_defaults[1], 2);
  EXPECT_EQ(inst.layout_defaults[2], 4);
  EXPECT_EQ(inst.node_hash_size, 262144);   // node table slots: the power of two from 2 x 131,072 buffers
  // 2048 is 2 to the power 11, hence both shifts.
  EXPECT_EQ(inst.node_hash_shift, 11);
  EXPECT_EQ(inst.node_hash_shift2, 11);
  EXPECT_EQ(inst.temp_seed, fixed_clock());
  EXPECT_EQ(inst.pools.item_size[IX_POOL_NODE_MEMORY], 2308u);
  EXPECT_EQ(inst.pools.item_size[IX_POOL_NODE_IMAGE], 2048u);
  // Must stop the test on a mismatch: the check below reads 65536 bytes from the buffer.
  ASSERT_EQ(inst.scratch_size, 65536u);
  EXPECT_TRUE(std::all_of(inst.scratch.get(), inst.scratch.get() + 65536,
                          [](uint8_t b) { return b == 0xFF; }));
  // The table has one slot more than the 247 files asked for.
  EXPECT_TRUE(std::all_of(inst.file_table.get(), inst.file_table.get() + 248,
                          [](wfils* p) { return p == nullptr; }));
  ASSERT_TRUE(inst.isam_contexts);
}

TEST_F(InitialiseTest, MemberNameLengthFollowsNodeSize) {
  struct Case {
    int16_t sectors;
    int32_t node_size;
    int16_t name_len;
    int16_t shift;
  };
  // A sector is 128 bytes, so 7 sectors give 7 x 128 = 896. The shift is the exponent of the
  // largest power of two that fits: 512 = 2^9 for 896. The name length changes from 128 to 255
  // between 896 and 1024.
  const Case cases[] = {{1, 128, 128, 7}, {7, 896, 128, 9}, {8, 1024, 255, 10}, {32, 4096, 255, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sectors);
    // Each pass registers its instance afresh, because a second INTREEX on an initialised one
    // returns IX_ALREADY_INIT.
    ASSERT_EQ(REGISAM("geometry"), 0);
    ASSERT_EQ(INTREEX(4, 10, c.sectors, 4, 0), 0);
    EXPECT_EQ(ixWNGV->node_size, c.node_size);
    EXPECT_EQ(ixWNGV->member_name_len, c.name_len);
    EXPECT_EQ(ixWNGV->node_hash_shift, c.shift);
    ASSERT_EQ(UNRISAM("geometry"), 0);
  }
}

TEST_F(InitialiseTest, RefusedInitialisations) {
  struct Case {
    const char* what;
    int16_t buffers, files, sectors, profile;
    int error;
  };
  const Case cases[] = {
      {"unsupported profile bit", 6, 247, 16, 0x0800, IX_NOT_SUPPORTED},
      {"no sectors", 6, 247, 0, 0, IX_INIT_BAD_PARAM},
      {"negative sectors", 6, 247, -4, 0, IX_INIT_BAD_PARAM},
      {"negative file numbers", 6, -1, 16, 0, IX_INIT_BAD_PARAM},
      {"negative index buffers", -6, 247, 16, 0, IX_INIT_BAD_PARAM},
  };
  // One instance serves all the cases: a refusal leaves it registered and uninitialised, so the
  // next case starts from the same state.
  ASSERT_EQ(REGISAM("refused"), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(INTREEX(c.buffers, c.files, c.sectors, 6, c.profile), c.error);
    EXPECT_EQ(ixWNGV->uerr_cod, c.error);
    EXPECT_FALSE(ixWNGV->initialised());
    // The refused profile 0x0800 must not be left behind in the instance.
    EXPECT_EQ(ixWNGV->user_profile, 0);
  }
}

TEST_F(InitialiseTest, SecondInitialisationIsRefused) {
  ASSERT_EQ(INTREEX(6, 247, 16, 6, 0), 0);
  EXPECT_EQ(INTREEX(6, 247, 16, 6, 0), IX_ALREADY_INIT);
  EXPECT_EQ(INTREE(6, 247, 16), IX_ALREADY_INIT);
  EXPECT_TRUE(ixWNGV->initialised());
}

TEST_F(InitialiseTest, IntreeUsesProfile33) {
  ASSERT_EQ(INTREE(3, 20, 16), 0);
  EXPECT_EQ(ixWNGV->user_profile, 33);
  // Three buffers were asked for, yet the node cache size decides, as with INTREEX.
  EXPECT_EQ(ixWNGV->index_buffers, (256 << 20) / 2048);
}

TEST_F(InitialiseTest, StopFreesWorkingMemoryAndKeepsNamedInstances) {
  EXPECT_EQ(STPUSR(), IX_NO_INSTANCE_STOP);
  ASSERT_EQ(REGISAM("company"), 0);
  EXPECT_EQ(STPUSR(), IX_NO_INSTANCE_STOP);   // registered, not initialised

  ASSERT_EQ(INTREEX(6, 247, 16, 6, 0), 0);
  // Memory and a list are taken before the stop, so that the empty live set afterwards shows that
  // the stop gave them back.
  ASSERT_NE(ixgetmem(100), nullptr);
  ASSERT_NE(ixgetlst(0), nullptr);
  EXPECT_EQ(STPUSR(), 0);
  ASSERT_STREQ(WCHISAM(), "company");
  EXPECT_FALSE(ixWNGV->initialised());
  EXPECT_TRUE(ixWNGV->pools.live.empty());
  EXPECT_FALSE(ixWNGV->scratch);
  EXPECT_EQ(STPUSR(), IX_NO_INSTANCE_STOP);

  // Stopped is registered still, and can be initialised again.
  EXPECT_EQ(INTREEX(6, 247, 16, 6, 0), 0);
}

TEST_F(InitialiseTest, StopUnregistersTheDefaultInstance) {
  // Registered first so that an instance is left to become current once the default one is gone.
  ASSERT_EQ(REGISAM("other"), 0);
  ASSERT_EQ(REGISAM(IX_DEFAULT_INSTANCE), 0);
  ASSERT_EQ(INTREEX(6, 247, 16, 6, 0), 0);
  EXPECT_EQ(STPUSR(), 0);
  EXPECT_EQ(GETISAM(IX_DEFAULT_INSTANCE), nullptr);
  EXPECT_STREQ(WCHISAM(), "other");
}

}  // namespace
