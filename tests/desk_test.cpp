#include "lib/desk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A Desk on a clock that moves only when the test moves it.
class DeskClock : public ::testing::Test {
protected:
    DeskClock() { desk.now = [this] { return now; }; }

    shell::Instant now = shell::Instant{} + 100h;
    shell::Desk desk;
};

} // namespace

TEST_F(DeskClock, StartsEmptyAndUnpaused)
{
    EXPECT_FALSE(desk.seen.has_value());
    EXPECT_FALSE(desk.paused_until.has_value());
    EXPECT_TRUE(desk.find_paths.empty());
    EXPECT_FALSE(desk.paused());
}

TEST_F(DeskClock, PausedUntilStrictlyBeforeTheEnd)
{
    const shell::Instant end = now + shell::pause_length;
    desk.paused_until = end;
    struct Row {
        const char* name;
        shell::Instant at;
        bool paused;
    };
    const std::vector<Row> rows{
        {"at the start", end - shell::pause_length, true},
        {"one moment before the end", end - 1ns, true},
        {"at the end", end, false},
        {"long after", end + 24h, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        now = row.at;
        EXPECT_EQ(desk.paused(), row.paused);
        // An expired end stays stored: only the next toggle replaces it.
        ASSERT_TRUE(desk.paused_until.has_value());
        EXPECT_EQ(*desk.paused_until, end);
    }
}

TEST_F(DeskClock, ReadsTheClockOnlyWhenAnEndIsSet)
{
    int reads = 0;
    desk.now = [&] {
        ++reads;
        return now;
    };
    EXPECT_FALSE(desk.paused());
    EXPECT_EQ(reads, 0);
    desk.paused_until = now + 1s;
    EXPECT_TRUE(desk.paused());
    EXPECT_EQ(reads, 1);
}

// A holder that fails while it holds a lock ends the process instead of leaving the part half-updated.
using DeskDeathTest = DeskClock;

TEST_F(DeskDeathTest, FailureWhileHoldingALockEndsTheProcess)
{
    desk.paused_until = now + 1s;
    desk.now = []() -> shell::Instant { throw std::runtime_error("clock failed"); };
    EXPECT_DEATH(desk.paused(), "");
}
