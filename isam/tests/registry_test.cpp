/*
 * Exercises the ring of named engine instances: registering, switching, stepping, looking up and
 * unregistering, judged by return codes and by which name is current afterwards. Registering makes
 * the new instance current, and NXTISAM moves the current place as well as returning a name, so
 * each expectation depends on the calls before it. The tests reuse names such as "a" and so rely
 * on starting with no instance registered.
 */
#include <gtest/gtest.h>

#include <string>

#include "isam/core/errors.h"
#include "isam/core/registry.h"
#include "isam/tests/support/engine_test_support.h"

namespace {

using RegistryTest = EngineTest;

// Maps the null name of an empty ring to text, since building a std::string from null is
// undefined.
std::string current() { return WCHISAM() ? WCHISAM() : "<none>"; }

TEST_F(RegistryTest, RegisteringMakesCurrentAndRefusesDuplicateNames) {
  ASSERT_EQ(REGISAM("alpha"), 0);
  ASSERT_EQ(REGISAM("beta"), 0);
  EXPECT_EQ(current(), "beta");

  EXPECT_EQ(REGISAM("alpha"), IX_INSTANCE_EXISTS);
  EXPECT_EQ(current(), "beta");
  EXPECT_EQ(REGISAM("beta"), IX_INSTANCE_EXISTS);
  EXPECT_EQ(current(), "beta");
}

TEST_F(RegistryTest, RingRunsInRegistrationOrderAndSwitches) {
  ASSERT_EQ(REGISAM("a"), 0);
  ASSERT_EQ(REGISAM("b"), 0);
  ASSERT_EQ(REGISAM("c"), 0);
  // Each new instance goes in right after the current one: a -> b -> c -> a.
  EXPECT_STREQ(NXTISAM(), "a");
  EXPECT_STREQ(NXTISAM(), "b");
  EXPECT_STREQ(NXTISAM(), "c");

  // Stepping back to "a" first puts "d" mid-ring; registered while "c" was current, it would not
  // show where insertion happens.
  ASSERT_EQ(SWTISAM("a"), 0);
  ASSERT_EQ(REGISAM("d"), 0);   // a -> d -> b -> c
  EXPECT_STREQ(NXTISAM(), "b");
  EXPECT_STREQ(NXTISAM(), "c");
  EXPECT_STREQ(NXTISAM(), "a");
  EXPECT_STREQ(NXTISAM(), "d");

  // A failed switch must leave "d" current.
  EXPECT_EQ(SWTISAM("zzz"), IX_INSTANCE_UNKNOWN);
  EXPECT_EQ(current(), "d");
  ASSERT_EQ(SWTISAM("b"), 0);
  EXPECT_EQ(current(), "b");
  EXPECT_EQ(GETISAM("c"), GETISAM("b")->next);
  EXPECT_EQ(GETISAM("zzz"), nullptr);
}

TEST_F(RegistryTest, UnregisteringTheCurrentMakesItsPredecessorCurrent) {
  ASSERT_EQ(REGISAM("a"), 0);
  ASSERT_EQ(REGISAM("b"), 0);
  ASSERT_EQ(REGISAM("c"), 0);
  ASSERT_EQ(UNRISAM("c"), 0);
  EXPECT_EQ(current(), "b");
  EXPECT_STREQ(NXTISAM(), "a");   // the ring closed over the gap
  EXPECT_STREQ(NXTISAM(), "b");

  // Another instance than the current one: the current one stays.
  ASSERT_EQ(UNRISAM("a"), 0);
  EXPECT_EQ(current(), "b");
  // A ring of one links to itself, so stepping from "b" gives "b" again.
  EXPECT_STREQ(NXTISAM(), "b");

  ASSERT_EQ(UNRISAM("b"), 0);
  EXPECT_EQ(WCHISAM(), nullptr);
  EXPECT_EQ(NXTISAM(), nullptr);
}

TEST_F(RegistryTest, ErrorsWithoutInstancesAndUnknownNames) {
  // With an empty ring the error differs from the one for an unknown name.
  EXPECT_EQ(SWTISAM("a"), IX_NO_INSTANCE);
  EXPECT_EQ(UNRISAM("a"), IX_NO_INSTANCE);
  EXPECT_EQ(WCHISAM(), nullptr);
  EXPECT_EQ(GETISAM("a"), nullptr);

  ASSERT_EQ(REGISAM("a"), 0);
  EXPECT_EQ(UNRISAM("b"), IX_INSTANCE_UNKNOWN);
  EXPECT_EQ(current(), "a");
}

TEST_F(RegistryTest, NamesKeepThirtyOneBytesAndCompareExactly) {
  const std::string long_name(40, 'x');
  ASSERT_EQ(REGISAM(long_name.c_str()), 0);
  EXPECT_EQ(current(), std::string(31, 'x'));
  // The same long name again is the same instance, not a second one.
  EXPECT_EQ(REGISAM(long_name.c_str()), IX_INSTANCE_EXISTS);

  ASSERT_EQ(REGISAM("Case"), 0);
  EXPECT_EQ(REGISAM("case"), 0);   // byte-wise: another name
  // A prefix of "Case" does not match.
  EXPECT_EQ(SWTISAM("Cas"), IX_INSTANCE_UNKNOWN);
}

TEST_F(RegistryTest, NewInstanceStartsZeroed) {
  ASSERT_EQ(REGISAM("fresh"), 0);
  const ixinstblk& inst = *ixWNGV;
  EXPECT_EQ(inst.uerr_cod, 0);
  EXPECT_EQ(inst.nfils, 0);
  EXPECT_FALSE(inst.initialised());
  EXPECT_EQ(inst.opsflags, 0u);
}

}  // namespace
