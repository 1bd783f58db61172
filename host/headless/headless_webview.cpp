// Web views of the headless host: navigations through the window's hook, script evaluation and page
// calls. There is no page: a load records its URL, and "location.reload()" loads the current URL again.
#include "host/headless/headless_app.h"

namespace host {

bool load(App& app, std::string_view label, const Url& url, headless::NavigationKind kind)
{
    if (!navigation_allowed(app, label, url.href()))
        return false;
    headless::WindowRecord* window = find_window(app, label);
    if (!window || kind == headless::NavigationKind::frame)
        return true;
    window->url = url.href();
    window->history.push_back(url.href());
    ++window->loads;
    // The engine reports the end of a load from its event loop, after the request that started it.
    app.queued.emplace_back([finished = std::string(label)](App& later) { page_finished(later, finished); });
    return true;
}

Result<void> platform_navigate(App& app, std::string_view label, const Url& url)
{
    if (headless::failing(headless::Op::navigate))
        return headless::injected_failure(headless::Op::navigate);
    app.log.push_back("navigate " + std::string(label) + " " + url.href());
    load(app, label, url, headless::NavigationKind::script);
    return {};
}

Result<void> platform_evaluate_script(App& app, std::string_view label, std::string_view script)
{
    if (headless::failing(headless::Op::evaluate_script))
        return headless::injected_failure(headless::Op::evaluate_script);
    headless::WindowRecord* window = find_window(app, label);
    check(window != nullptr, "a window that the core knows");
    app.log.push_back("evaluate " + std::string(label));
    window->scripts.emplace_back(script);
    if (script == "location.reload()") {
        Result<Url> current = parse_url(window->url);
        if (current)
            load(app, label, *current, headless::NavigationKind::script);
    }
    return {};
}

std::string platform_committed_url(App& app, std::string_view label)
{
    // The record's URL is the page that the window last loaded: what the page does to itself never
    // reaches it.
    const headless::WindowRecord* window = find_window(app, label);
    check(window != nullptr, "a window that the core knows");
    return window->url;
}

// No page can commit behind the host's back here, so there is nothing to check again.
Result<void> platform_evaluate_script_in_origin(App& app, std::string_view label, std::string_view script,
                                                std::string_view)
{
    return platform_evaluate_script(app, label, script);
}

std::optional<Reply> platform_host_command(App&, const Call&) { return std::nullopt; }

namespace headless {

bool navigate_page(App& app, std::string_view label, std::string_view url, NavigationKind kind)
{
    WindowRecord* window = find_window(app, label);
    if (!window)
        return false;
    Result<Url> current = parse_url(window->url);
    Result<Url> target = parse_url(url, current ? &*current : nullptr);
    if (!target)
        return false;
    return load(app, label, *target, kind);
}

bool open_window_from_page(App& app, std::string_view label, std::string_view url)
{
    if (!new_window_loads_in_place(app, label, url))
        return false;
    load(app, label, parse_url(url).value(), NavigationKind::link);
    return true;
}

Reply call_text(App& app, std::string_view label, std::string_view command, std::string_view args_text, bool local)
{
    const WindowRecord* window = find_window(app, label);
    const std::string page = window ? window->url : std::string();
    return run_page_call(app, PageCall{label, page, page, command, args_text, local});
}

Reply call(App& app, std::string_view label, std::string_view command, const nlohmann::json& args, bool local)
{
    // A page's JSON.stringify never writes invalid UTF-8; a test that needs such bytes uses call_text().
    return call_text(app, label, command, args.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), local);
}

} // namespace headless
} // namespace host
