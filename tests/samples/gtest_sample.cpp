// A GoogleTest program with a case of every outcome: passed, failed,
// skipped with a reason, disabled. The test of the test command counts its
// report; it is not a test of its own.
#include <gtest/gtest.h>

TEST(Outcomes, PassesOne) { EXPECT_EQ(1 + 1, 2); }
TEST(Outcomes, PassesTwo) { EXPECT_TRUE(true); }
TEST(Outcomes, Fails) { EXPECT_EQ(1 + 1, 3) << "a failure on purpose"; }
TEST(Outcomes, SkipsWithAReason) { GTEST_SKIP() << "no \"printer\" <here> & now"; }
TEST(Outcomes, DISABLED_NotRun) { FAIL(); }
TEST(MoreOutcomes, PassesThree) { SUCCEED(); }
