// The host contract's table (tests/host_contract.h) on the headless host.
#include "host_contract.h"

#include "host/app_core.h"
#include "host/headless/headless.h"

#include <gtest/gtest.h>

namespace {

// Builds a contract::Runner from four lambdas that turn the table's requests into headless host
// calls: run pending work, choose a menu item, deliver deep links, and check a condition once
// pending work has run.
contract::Runner runner()
{
    return contract::Runner{
        [](host::App& app) { host::headless::run_pending(app); },
        [](host::App& app, contract::MenuIn where, std::string_view id) {
            // The step says where the item lives: the application's menu bar, or the menu of the
            // status icon named contract::menu_icon.
            const host::Menu* menu = where == contract::MenuIn::menu_bar
                                         ? host::headless::app_menu(app)
                                         : host::headless::status_icon_menu(app, contract::menu_icon);
            // With no menu, or an id that is not among its items, nothing is chosen and false
            // comes back, so a step can tell a missing item from a chosen one.
            if (!menu || !contract::has_item(menu->items, id))
                return false;
            host::headless::choose_menu_item(app, id);
            return true;
        },
        [](host::App& app, const std::vector<std::string>& urls) { host::headless::deliver_deep_links(app, urls); },
        [](host::App& app, const std::function<bool()>& condition) {
            // The condition is checked exactly once, right after pending work has run; there is no
            // polling and no timeout.
            host::headless::run_pending(app);
            return condition();
        },
    };
}

} // namespace

TEST(HostContract, HeadlessHostAnswersEveryRequestAsTheTableSays)
{
    host::Result<host::AppHandle> built = host::build(contract::builder(), host::Context{});
    ASSERT_TRUE(built);
    host::App& app = **built;
    contract::Seen seen;
    // Steps run in table order, and the one Seen object is handed to each of them in turn.
    for (const contract::Step& step : contract::steps()) {
        SCOPED_TRACE(step.name);
        // A fresh runner() per step costs nothing: its lambdas capture nothing, so every copy
        // behaves the same.
        EXPECT_EQ(step.request(app, runner(), seen), step.expected);
    }
}

TEST(HostContract, HeadlessHostTakesDeepLinksAsTheTableSays)
{
    host::Result<host::AppHandle> built = host::build(contract::deep_link_builder(), contract::deep_link_context());
    ASSERT_TRUE(built);
    contract::Seen seen;
    for (const contract::Step& step : contract::deep_link_steps()) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(step.request(**built, runner(), seen), step.expected);
    }
}

// A page that never finishes loading keeps the links that came with the launch for a limited time.
TEST(HostContract, WaitingDeepLinksGoWhenTheFirstPageTakesTooLong)
{
    host::Result<host::AppHandle> built = host::build(contract::deep_link_builder(), contract::deep_link_context());
    ASSERT_TRUE(built);
    host::App& app = **built;
    std::vector<std::string> seen;
    host::on_deep_link(app, [&seen](host::App&, std::string_view payload) { seen.emplace_back(payload); });

    host::headless::deliver_deep_links(app, {"contract-link://auth?code=1"});
    // Link 1 arrives at t = 0 and link 2 at first_page_wait − 1 ms; no page has loaded and the
    // wait has not run out, so neither is delivered yet.
    host::headless::advance_clock(app, host::first_page_wait - std::chrono::milliseconds(1));
    host::headless::deliver_deep_links(app, {"contract-link://auth?code=2"});
    EXPECT_TRUE(seen.empty());

    // One more millisecond reaches first_page_wait, counted from the first link. Both waiting
    // links then go together, in arrival order, each as a JSON array of one URL.
    host::headless::advance_clock(app, std::chrono::milliseconds(1));
    EXPECT_EQ(seen, (std::vector<std::string>{R"(["contract-link://auth?code=1"])", R"(["contract-link://auth?code=2"])"}));
    // From then on links go at once, and a page that loads late changes nothing.
    host::headless::deliver_deep_links(app, {"contract-link://auth?code=3"});
    // A late window and another full wait must not resend links 1 and 2: only link 3, which went
    // at once, brings the count to 3.
    ASSERT_TRUE(host::create_window(app, contract::window_options("late")));
    host::headless::run_pending(app);
    host::headless::advance_clock(app, host::first_page_wait);
    EXPECT_EQ(seen.size(), 3U);
    EXPECT_EQ(seen.back(), R"(["contract-link://auth?code=3"])");
}

TEST(HostContract, WithoutTheDeepLinkServiceLinksAreDropped)
{
    // The plain builder() has no deep link service, but it gets the deep-link context, so links
    // arrive and nothing takes them.
    host::Result<host::AppHandle> built = host::build(contract::builder(), contract::deep_link_context());
    ASSERT_TRUE(built);
    host::App& app = **built;
    host::headless::deliver_deep_links(app, {"contract-link://auth?code=1"});
    host::headless::run_pending(app);
    host::headless::advance_clock(app, host::first_page_wait);
    ASSERT_TRUE(host::create_window(app, contract::window_options("one")));
    host::headless::run_pending(app);
    // After the full wait and a first window, nothing is still held for later delivery.
    EXPECT_TRUE(host::core(app).waiting_deep_links.empty());
}
