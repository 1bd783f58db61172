// The host contract's table (tests/host_contract.h) on the GTK host, in the test's own X server and
// session bus.
#include "../host_contract.h"

#include "fake_desktop.h"
#include "host/gtk/gtk_app.h"

#include <gtest/gtest.h>

namespace {

TEST(HostContract, GtkHostAnswersEveryRequestAsTheTableSays)
{
    fake::Desktop desktop;
    host::Context context;
    context.config.identifier = "com.example.varnelode.contract";
    host::Result<host::AppHandle> built = host::build(contract::builder(), std::move(context));
    ASSERT_TRUE(built) << built.error().message;
    host::App& app = **built;
    // As the event loop's start does: windows belong to a registered application.
    ASSERT_TRUE(g_application_register(G_APPLICATION(app.application), nullptr, nullptr));
    // Queued closes are idle sources of the main loop: run what is pending.
    const contract::Runner runner{[](host::App&) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }};
    contract::Seen seen;
    for (const contract::Step& step : contract::steps()) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(step.request(app, runner, seen), step.expected);
    }
}

} // namespace
