// The builder, the context and managed state, the same on every back end. Each back end compiles this
// file into its own library, since it reaches the application record through the back end's core().
#include "host/app_core.h"
#include "host/host.h"

#include <cstdio>
#include <cstring>

namespace host {

void fail_setup(const Error& error)
{
    // Setup errors are not returned to the caller: the process ends with code 1.
    fatal("Failed to setup app: error encountered during setup hook: " + error.message, 1);
}

void require_service(App&, bool registered, std::string_view service)
{
    // The App argument is unused; only the registered flag decides.
    if (!registered)
        fatal("state not managed: the " + std::string(service) + " service was never registered", 1);
}

// --- builder -----------------------------------------------------------------------------------

Builder make_builder() { return Builder{}; }

void add_notification_service(Builder& builder)
{
    // Every builder call sets its field and appends a name to builder.steps, so steps records the
    // order in which the calls were made.
    builder.notification = true;
    builder.steps.push_back("notification");
}

void add_opener_service(Builder& builder, LinkClicks link_clicks)
{
    builder.opener = true;
    builder.opener_link_clicks = link_clicks;
    builder.steps.push_back("opener");
}

void add_deep_link_service(Builder& builder)
{
    builder.deep_link = true;
    builder.steps.push_back("deep-link");
}

void set_command_handler(Builder& builder, CommandHandler handler)
{
    // A second call replaces the handler, but steps then lists "command handler" twice.
    builder.command_handler = std::move(handler);
    builder.steps.push_back("command handler");
}

void set_menu_factory(Builder& builder, MenuFactory factory)
{
    builder.menu_factory = std::move(factory);
    builder.steps.push_back("menu factory");
}

void add_menu_handler(Builder& builder, MenuHandler handler)
{
    // Menu handlers accumulate in call order rather than replacing one another.
    builder.menu_handlers.push_back(std::move(handler));
    builder.steps.push_back("menu handler");
}

void set_setup(Builder& builder, SetupStep setup)
{
    builder.setup = std::move(setup);
    builder.steps.push_back("setup");
}

const Context& context(App& app) { return core(app).context; }

void* find_state(App& app, std::type_index type)
{
    // This is a linear scan, and the first entry whose type_index matches wins. The caller casts
    // the untyped pointer back to that type.
    for (const ManagedValue& entry : core(app).builder.state) {
        if (entry.type == type)
            return entry.value.get();
    }
    // fatal is reached only when no managed value has the type; type.name() is the compiler's own
    // spelling of the type.
    fatal(std::string("state not managed for ") + type.name() + ": register it with manage() first", 1);
}

} // namespace host
