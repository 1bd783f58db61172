// Web views of the headless host: navigations through the window's hook, script evaluation and page
// calls. There is no page: a load records its URL, and "location.reload()" loads the current URL again.
#include "host/headless/headless_app.h"

#include <algorithm>

namespace host {

bool load(App& app, HeadlessWindow& window, const Url& url, headless::NavigationKind kind)
{
    const NavigationHook& hook = window.record.settings.on_navigation;
    if (hook && !hook(url))
        return false;
    if (kind == headless::NavigationKind::frame)
        return true;
    (void)app;
    window.record.url = url.href();
    window.record.history.push_back(url.href());
    ++window.record.loads;
    return true;
}

namespace {

void run_script(App& app, HeadlessWindow& window, std::string_view script)
{
    app.log.push_back("evaluate " + window.record.settings.label);
    window.record.scripts.emplace_back(script);
    if (script == "location.reload()") {
        Result<Url> current = parse_url(window.record.url);
        if (current)
            load(app, window, *current, headless::NavigationKind::script);
    }
}

} // namespace

Result<void> navigate(App& app, std::string_view label, const Url& url)
{
    if (headless::failing(headless::Op::navigate))
        return headless::injected_failure(headless::Op::navigate);
    HeadlessWindow* window = find_window(app, label);
    if (!window)
        return no_window(label);
    app.log.push_back("navigate " + std::string(label) + " " + url.href());
    load(app, *window, url, headless::NavigationKind::script);
    return {};
}

Result<void> evaluate_script(App& app, std::string_view label, std::string_view script)
{
    if (headless::failing(headless::Op::evaluate_script))
        return headless::injected_failure(headless::Op::evaluate_script);
    HeadlessWindow* window = find_window(app, label);
    if (!window)
        return no_window(label);
    run_script(app, *window, script);
    return {};
}

Result<void> evaluate_script_for_origins(App& app, std::string_view label, std::string_view script,
                                         std::span<const std::string> origins)
{
    if (headless::failing(headless::Op::evaluate_script))
        return headless::injected_failure(headless::Op::evaluate_script);
    HeadlessWindow* window = find_window(app, label);
    if (!window)
        return no_window(label);
    // The record's URL is the page that the window last loaded: what the page does to itself never
    // reaches it.
    Result<Url> page = parse_url(window->record.url);
    const Origin origin = page ? page->origin() : Origin{};
    const std::string serialized = origin.serialize();
    if (origin.opaque || std::find(origins.begin(), origins.end(), serialized) == origins.end()) {
        app.log.push_back("withhold " + std::string(label) + " " + serialized);
        return make_error(ErrorCode::not_allowed, "the page of window \"" + std::string(label) + "\" is of origin " +
                                                      serialized + ", which may not receive this script");
    }
    run_script(app, *window, script);
    return {};
}

namespace headless {

bool navigate_page(App& app, std::string_view label, std::string_view url, NavigationKind kind)
{
    HeadlessWindow* window = find_window(app, label);
    if (!window)
        return false;
    Result<Url> current = parse_url(window->record.url);
    Result<Url> target = parse_url(url, current ? &*current : nullptr);
    if (!target)
        return false;
    return load(app, *window, *target, kind);
}

Reply call(App& app, std::string_view label, std::string_view command, nlohmann::json args, bool local)
{
    Caller caller;
    caller.window_label = std::string(label);
    caller.local_page = local;
    if (HeadlessWindow* window = find_window(app, label)) {
        if (Result<Url> page = parse_url(window->record.url))
            caller.page_url = std::move(page).value();
    }
    const HostCommand host_commands = [](App&, const Call& call) -> std::optional<Reply> {
        return Reply{nullptr, "the headless host does not implement " + call.command};
    };
    return dispatch_call(app, caller, command, std::move(args), host_commands);
}

} // namespace headless
} // namespace host
