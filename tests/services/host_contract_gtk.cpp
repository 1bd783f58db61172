// The host contract's table (tests/host_contract.h) on the GTK host, in the test's own X server and
// session bus.
#include "../host_contract.h"

#include "fake_desktop.h"
#include "host/gtk/gtk_services.h"

#include <gtest/gtest.h>

namespace {

contract::Runner runner()
{
    return contract::Runner{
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
        },
        // As a launch's arguments reach the running application.
        [](host::App& app, const std::vector<std::string>& urls) {
            std::vector<GFile*> files;
            for (const std::string& url : urls)
                files.push_back(g_file_new_for_uri(url.c_str()));
            g_application_open(G_APPLICATION(app.application), files.data(), static_cast<gint>(files.size()), "");
            for (GFile* file : files)
                g_object_unref(file);
        },
        [](host::App&, const std::function<bool()>& condition) { return fake::wait_until(condition); },
    };
}

// As the event loop's start does: windows belong to a registered application.
host::AppHandle registered(host::Builder builder, host::Context context, const char* identifier)
{
    context.config.identifier = identifier;
    host::Result<host::AppHandle> built = host::build(std::move(builder), std::move(context));
    EXPECT_TRUE(built) << built.error().message;
    if (!built)
        return nullptr;
    EXPECT_TRUE(g_application_register(G_APPLICATION((*built)->application), nullptr, nullptr));
    return std::move(built).value();
}

TEST(HostContract, GtkHostAnswersEveryRequestAsTheTableSays)
{
    fake::Desktop desktop;
    host::AppHandle app = registered(contract::builder(), host::Context{}, "com.example.varnelode.contract");
    ASSERT_TRUE(app);
    contract::Seen seen;
    for (const contract::Step& step : contract::steps()) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(step.request(*app, runner(), seen), step.expected);
    }
}

TEST(HostContract, GtkHostTakesDeepLinksAsTheTableSays)
{
    fake::Desktop desktop;
    host::AppHandle app = registered(contract::deep_link_builder(), contract::deep_link_context(),
                                     "com.example.varnelode.contract.links");
    ASSERT_TRUE(app);
    contract::Seen seen;
    for (const contract::Step& step : contract::deep_link_steps()) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(step.request(*app, runner(), seen), step.expected);
    }
}

} // namespace
