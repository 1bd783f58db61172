/*
 * Assembles the application. start() registers the services, the managed Desk and the hooks on a
 * builder, creates the context on a start-up thread, then builds with it; each failure goes to
 * host::fatal with status 101. setup, registered on the builder, makes the main window, its close
 * hook, the deep-link listener and the status icon, and close_handler then keeps that window by
 * hiding it.
 */
#include "lib/startup.h"

#include "lib/app_menu.h"
#include "lib/commands.h"
#include "context/context.h"
#include "lib/deep_links.h"
#include "lib/embedded.h"
#include "lib/status_icon.h"
#include "lib/windows.h"

#include "varnelode/settings.h"

#include <optional>

namespace shell {

namespace {

constexpr int startup_failure_status = 101;

// The only asset is the placeholder page at /index.html, and the context is created from this
// table.
host::AssetTable asset_table()
{
    host::AssetTable table;
    table.assets.emplace("/index.html", embedded::placeholder_page);
    return table;
}

} // namespace

StartOptions default_start_options()
{
    StartOptions options;
    options.endpoints = Endpoints{settings::site_origin, settings::idp_host, settings::dev_origin};
    options.create_context = [](host::AssetTable assets) { return context::create_context(std::move(assets)); };
    options.status_icon_png = embedded::status_icon_png;
    return options;
}

// The close handler is attached to the main window by label, so the window must be made first; the
// first failure is returned and later steps are skipped.
host::Result<void> setup(host::App& app, std::span<const std::uint8_t> status_icon_png)
{
    if (host::Result<void> made = open_main_window(app); !made)
        return made;
    if (host::Result<void> attached = host::on_window_event(app, main_label, close_handler); !attached)
        return attached;
    host::on_deep_link(app, deep_link_listener);
    return create_status_icon(app, status_icon_png);
}

void close_handler(host::App& app, host::WindowEvent& event)
{
    if (event.kind != host::WindowEventKind::close_requested)
        return;
    // Cancelling the close and hiding instead keeps the main window, so show() and open_path still
    // find it by label.
    host::prevent_close(event);
    (void)host::hide_window(app, event.label);
}

void reopen_handler(host::App& app, host::RunEvent& event)
{
    if (event.kind == host::RunEventKind::reopen)
        show(app);
}

host::AppHandle start(StartOptions options)
{
    replace_endpoints(options.endpoints);

    host::Builder builder = host::make_builder();
    host::add_notification_service(builder);
    host::add_opener_service(builder, host::LinkClicks::on);
    host::add_deep_link_service(builder);
    // A Desk given in the options is managed in place of a new one.
    host::manage(builder, options.desk ? options.desk : std::make_shared<Desk>());
    host::set_command_handler(builder, dispatch);
    host::set_menu_factory(builder, app_menu);
    host::add_menu_handler(builder, handle_app_menu);
    const std::span<const std::uint8_t> icon = options.status_icon_png;
    // The span is captured by value, so the icon bytes it views must still live when setup runs.
    host::set_setup(builder, [icon](host::App& app) { return setup(app, icon); });

    std::optional<host::Result<host::Context>> created;
    host::Result<void> thread = host::run_on_thread(
        "context-creation", options.stack_size,
        [&created, assets = asset_table(), create = options.create_context]() mutable {
            created.emplace(create(std::move(assets)));
        });
    if (!thread)
        host::fatal("unable to create thread with 8MiB stack: " + thread.error().message, startup_failure_status);
    // An empty optional (the callable never ran) and a failed creation are both fatal; the
    // creation error's message, when there is one, comes before the generic line.
    if (!created || !*created)
        host::fatal((created ? created->error().message + "\n" : std::string()) +
                        "creating the application context failed",
                    startup_failure_status);

    host::Result<host::AppHandle> app = host::build(std::move(builder), std::move(*created).value());
    if (!app)
        host::fatal("error while building Varnelode: " + app.error().message, startup_failure_status);
    return std::move(app).value();
}

void run()
{
    host::AppHandle app = start(default_start_options());
    host::run_event_loop(*app, reopen_handler);
}

} // namespace shell
