// The host contract's table (tests/host_contract.h) on the headless host.
#include "host_contract.h"

#include "host/headless/headless.h"

#include <gtest/gtest.h>

TEST(HostContract, HeadlessHostAnswersEveryRequestAsTheTableSays)
{
    host::Result<host::AppHandle> built = host::build(contract::builder(), host::Context{});
    ASSERT_TRUE(built);
    host::App& app = **built;
    const contract::Runner runner{
        [](host::App& running) { host::headless::run_pending(running); },
        [](host::App& running, contract::MenuIn where, std::string_view id) {
            const host::Menu* menu = where == contract::MenuIn::menu_bar
                                         ? host::headless::app_menu(running)
                                         : host::headless::status_icon_menu(running, contract::menu_icon);
            if (!menu || !contract::has_item(menu->items, id))
                return false;
            host::headless::choose_menu_item(running, id);
            return true;
        }};
    contract::Seen seen;
    for (const contract::Step& step : contract::steps()) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(step.request(app, runner, seen), step.expected);
    }
}
