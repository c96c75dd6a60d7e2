// The billboard pool: claiming the lowest free slot, its standard-output line, a full pool, and
// emptying it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "render/billboards.h"

namespace {

// Each test starts from a pool of zero bytes, because the global billboards array outlives a test
// and slots claimed in one would otherwise be taken in the next. The tests fill the pool through
// add_billboard, directly or by way of register_billboards, and check the slot returned, the line
// printed and the fields left in the array. Standard output is captured around the calls under
// test, and each capture must end before the next begins, since gtest allows one at a time.
class BillboardPool : public ::testing::Test {
protected:
    void SetUp() override { std::memset(billboards, 0, sizeof billboards); }
};

TEST_F(BillboardPool, StartUpRegistersFourInTheFirstSlots)
{
    ::testing::internal::CaptureStdout();
    register_billboards();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              " adding billboard : 0\n adding billboard : 1\n"
              " adding billboard : 2\n adding billboard : 3\n");

    // x, y, z and size. The last column is checked twice, against size and growth: slot 1 expects
    // 30 in both.
    const float expected[4][4] = {
        {43.0f, -10.0f, 135.0f, 100.0f},
        {43.0f, -10.0f, 135.0f, 30.0f},
        {-80.0f, 50.0f, 95.0f, 100.0f},
        {-80.0f, 50.0f, 95.0f, 30.0f},
    };
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        const Billboard &b = billboards[i];
        EXPECT_EQ(b.kind, 1);
        EXPECT_EQ(b.tinted, 1);
        EXPECT_EQ(b.texture, 7u);
        EXPECT_EQ(b.in_use, 1);
        EXPECT_FLOAT_EQ(b.x, expected[i][0]);
        EXPECT_FLOAT_EQ(b.y, expected[i][1]);
        EXPECT_FLOAT_EQ(b.z, expected[i][2]);
        EXPECT_FLOAT_EQ(b.life, 1000.0f);
        EXPECT_FLOAT_EQ(b.age, 0.0f);
        EXPECT_FLOAT_EQ(b.size, expected[i][3]);
        EXPECT_FLOAT_EQ(b.growth, expected[i][3]);
    }
    EXPECT_EQ(billboards[4].in_use, 0);
}

TEST_F(BillboardPool, FullPoolReturnsZeroSilentlyAndChangesNothing)
{
    for (int i = 0; i < billboard_count; i++) {
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(add_billboard(2.0f, 5.0f, 3, float(i), 0, 0, 1.0f), i);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  " adding billboard : " + std::to_string(i) + "\n");
    }
    Billboard before[billboard_count];
    std::memcpy(before, billboards, sizeof before);

    ::testing::internal::CaptureStdout();
    // Zero is also what a claim of slot 0 returns, so the empty output and the unchanged bytes are
    // what show a refusal here.
    EXPECT_EQ(add_billboard(9.0f, 9.0f, 9, 9, 9, 9, 9), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(std::memcmp(before, billboards, sizeof before), 0);
}

TEST_F(BillboardPool, ResetFreesEverySlotButKeepsPositions)
{
    add_billboard(1.0f, 1000.0f, 7, 43.0f, -10.0f, 135.0f, 100.0f);
    add_billboard(1.0f, 1000.0f, 7, -80.0f, 50.0f, 95.0f, 30.0f);
    reset_billboards();
    for (int i = 0; i < billboard_count; i++) {
        SCOPED_TRACE(i);
        const Billboard &b = billboards[i];
        EXPECT_EQ(b.kind, 0);
        EXPECT_EQ(b.tinted, 0);
        EXPECT_EQ(b.texture, 0u);
        EXPECT_EQ(b.in_use, 0);
        // A freed slot holds life 1, not the 0 left by SetUp, so this also shows that
        // reset_billboards writes the slots that were never claimed.
        EXPECT_FLOAT_EQ(b.life, 1.0f);
        EXPECT_FLOAT_EQ(b.age, 0.0f);
        EXPECT_FLOAT_EQ(b.size, 0.0f);
        EXPECT_FLOAT_EQ(b.growth, 0.0f);
    }
    EXPECT_FLOAT_EQ(billboards[1].x, -80.0f);
    EXPECT_FLOAT_EQ(billboards[1].y, 50.0f);
    EXPECT_FLOAT_EQ(billboards[1].z, 95.0f);

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(add_billboard(1.0f, 2.0f, 3, 4, 5, 6, 7), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), " adding billboard : 0\n");
    EXPECT_EQ(billboards[0].in_use, 1);
    EXPECT_FLOAT_EQ(billboards[0].x, 4.0f);
    EXPECT_FLOAT_EQ(billboards[1].x, -80.0f);
}

TEST_F(BillboardPool, KindTruncatedTowardZero)
{
    const struct {
        float kind;
        int expected;
    } cases[] = {
        {1.9f, 1}, {-1.9f, -1}, {0.99f, 0}, {-0.5f, 0}, {7.0f, 7},
        // Out of the int range or not a number: held, not undefined.
        {1e20f, 2147483647}, {-1e20f, -2147483647 - 1}, {NAN, 0},
    };
    ::testing::internal::CaptureStdout();
    for (const auto &c : cases) {
        // The pool is not emptied between the cases, so each one claims the next slot and is read
        // back through the slot returned.
        int slot = add_billboard(c.kind, 1.0f, 7, 0, 0, 0, 1.0f);
        EXPECT_EQ(billboards[slot].kind, c.expected) << "kind " << c.kind;
    }
    ::testing::internal::GetCapturedStdout();
}

} // namespace
