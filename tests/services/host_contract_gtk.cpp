// The host contract's table (tests/host_contract.h) on the GTK host, in the test's own X server and
// session bus.
#include "../host_contract.h"

#include "fake_desktop.h"
#include "host/gtk/gtk_services.h"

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
    const contract::Runner runner{
        // Queued closes are idle sources of the main loop: run what is pending.
        [](host::App&) {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
        },
        // The real widget, activated as a click or a panel's event activates it; the choice runs from
        // the main loop, so the loop runs until no choice is pending.
        [](host::App& running, contract::MenuIn where, std::string_view id) {
            GtkWidget* shell = nullptr;
            if (where == contract::MenuIn::menu_bar) {
                if (host::gtk::Window* window = host::gtk::find_window(running, contract::menu_window))
                    shell = window->menu_bar;
            } else if (const auto icon = host::gtk::services(running).status_icons.find(contract::menu_icon);
                       icon != host::gtk::services(running).status_icons.end()) {
                shell = icon->second->menu;
            }
            GtkWidget* item = shell ? host::gtk::find_item_widget(shell, id) : nullptr;
            if (!item)
                return false;
            gtk_menu_item_activate(GTK_MENU_ITEM(item));
            while (!host::gtk::services(running).pending_events.empty())
                g_main_context_iteration(nullptr, TRUE);
            return true;
        }};
    contract::Seen seen;
    for (const contract::Step& step : contract::steps()) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(step.request(app, runner, seen), step.expected);
    }
}

} // namespace
