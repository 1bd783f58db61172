// The host contract's table (tests/host_contract.h) on the headless host.
#include "host_contract.h"

#include "host/headless/headless.h"

#include <gtest/gtest.h>

TEST(HostContract, HeadlessHostAnswersEveryRequestAsTheTableSays)
{
    host::Result<host::AppHandle> built = host::build(contract::builder(), host::Context{});
    ASSERT_TRUE(built);
    host::App& app = **built;
    const contract::Runner runner{[](host::App& running) { host::headless::run_pending(running); }};
    contract::Seen seen;
    for (const contract::Step& step : contract::steps()) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(step.request(app, runner, seen), step.expected);
    }
}
