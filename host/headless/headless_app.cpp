// The headless back end: an in-memory host with a deterministic event loop, for the tests.
//
// Implemented: the whole host interface in memory; failure injection for every operation that can fail
// (fail_next); page calls through the shared page-call path (run_page_call); run events delivered by
// the test.
// Missing: rendering, real pages and scripts (evaluated scripts are recorded, and "location.reload()"
// reloads the page), host commands of pages other than the opener's open_url (they answer that they are
// not available on this host), an exit that ends the process (exit is recorded instead).
#include "host/headless/headless_app.h"

#include <algorithm>

namespace host {

namespace {

struct PlannedFailure {
    headless::Op op;
    int skip = 0;
};

std::vector<PlannedFailure>& planned_failures()
{
    static std::vector<PlannedFailure> planned;
    return planned;
}

} // namespace

namespace headless {

void fail_next(Op op, int skip) { planned_failures().push_back({op, skip}); }

bool failing(Op op)
{
    auto& planned = planned_failures();
    for (auto it = planned.begin(); it != planned.end(); ++it) {
        if (it->op != op)
            continue;
        if (it->skip > 0) {
            --it->skip;
            return false;
        }
        planned.erase(it);
        return true;
    }
    return false;
}

Error injected_failure(Op op)
{
    return make_error(ErrorCode::failed, "injected failure of operation " + std::to_string(static_cast<int>(op)));
}

const std::vector<std::string>& log(App& app) { return app.log; }
void clear_log(App& app) { app.log.clear(); }
std::optional<std::int64_t> badge(App& app) { return app.badge; }
const std::vector<Notification>& notifications(App& app) { return app.notifications; }
const std::vector<std::string>& opened_urls(App& app) { return app.opened_urls; }
const Menu* app_menu(App& app) { return app.core.app_menu ? &*app.core.app_menu : nullptr; }
const Builder& builder(App& app) { return app.core.builder; }
std::optional<int> exit_code(App& app) { return app.exit_code; }

void reopen(App& app)
{
    RunEvent event{RunEventKind::reopen, std::nullopt, false};
    deliver_run_event(app, event);
}

void deliver_deep_link(App& app, std::string_view payload) { host::deliver_deep_link(app, payload); }

void deliver_deep_links(App& app, const std::vector<std::string>& urls) { receive_deep_links(app, urls); }

} // namespace headless

AppCore& core(App& app) { return app.core; }

void AppDeleter::operator()(App* app) const
{
    delete app;
    planned_failures().clear();
}

Result<AppHandle> build(Builder builder, Context context)
{
    AppHandle app(new App);
    app->core.builder = std::move(builder);
    app->core.context = std::move(context);
    if (headless::failing(headless::Op::build))
        return headless::injected_failure(headless::Op::build);
    if (Result<void> menu = make_app_menu(*app); !menu)
        return menu.error();
    return app;
}

void run_event_loop(App& app, RunHandler handler)
{
    app.core.run_handler = std::move(handler);
    start_application(app);
    // What the setup step started runs on: its windows' first pages finish loading.
    headless::run_pending(app);
}

void request_exit(App& app, int code)
{
    app.log.push_back("exit " + std::to_string(code));
    if (!exit_allowed(app, code))
        return;
    deliver_exit(app, code);
    app.exit_code = code;
}

} // namespace host
