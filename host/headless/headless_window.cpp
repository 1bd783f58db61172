// Windows of the headless host: records of their state, changed by the shell's requests and by the
// test's user actions.
#include "host/headless/headless_app.h"

namespace host {

headless::WindowRecord* find_window(App& app, std::string_view label)
{
    auto found = app.windows.find(label);
    return found == app.windows.end() ? nullptr : &found->second;
}

namespace {

// Looks the window up and stops through check() when the label is not in the table; the core
// answers not_found before a request reaches here, so a missing window at this point breaks that
// rule.
headless::WindowRecord& existing(App& app, std::string_view label)
{
    headless::WindowRecord* window = find_window(app, label);
    check(window != nullptr, "a window that the core knows");
    return *window;
}

// The common frame of a window request: the planned failure, then the log line and the change.
template <class Change>
Result<void> request(App& app, headless::Op op, std::string_view verb, std::string_view label, Change change)
{
    // A planned failure returns before the log line and the change, so a failed request leaves
    // neither a log entry nor any change to the record.
    if (headless::failing(op))
        return headless::injected_failure(op);
    app.log.push_back(std::string(verb) + " " + std::string(label));
    change(existing(app, label));
    return {};
}

} // namespace

Result<void> platform_create_window(App& app, const WindowOptions& options)
{
    if (headless::failing(headless::Op::create_window))
        return headless::injected_failure(headless::Op::create_window);
    // Every other window loses focus first, so the new window ends up the only focused one.
    for (auto& [other, window] : app.windows)
        window.focused = false;
    // operator[] adds the record; the core has already refused a label in use, so this never
    // overwrites a live window.
    headless::WindowRecord& window = app.windows[options.label];
    window.options = options;
    // The record reads about:blank until load() moves it on to the options' URL.
    window.url = "about:blank";
    window.focused = true;
    app.log.push_back("create " + options.label);
    load(app, options.label, options.url, headless::NavigationKind::link);
    return {};
}

void platform_call_after(App& app, std::chrono::milliseconds delay, std::function<void(App&)> callback)
{
    // The callback is filed under the clock time it comes due; it runs only when advance_clock()
    // reaches that time.
    app.timers.emplace(app.clock + delay, std::move(callback));
}

void platform_destroy_window(App& app, std::string_view label)
{
    // An unknown label is ignored rather than reported.
    if (const auto found = app.windows.find(label); found != app.windows.end())
        app.windows.erase(found);
}

Result<void> platform_show_window(App& app, std::string_view label)
{
    return request(app, headless::Op::show_window, "show", label, [](headless::WindowRecord& w) { w.visible = true; });
}

Result<void> platform_hide_window(App& app, std::string_view label)
{
    return request(app, headless::Op::hide_window, "hide", label, [](headless::WindowRecord& w) {
        w.visible = false;
        w.focused = false;
    });
}

Result<void> platform_unminimize_window(App& app, std::string_view label)
{
    return request(app, headless::Op::unminimize_window, "unminimize", label,
                   [](headless::WindowRecord& w) { w.minimized = false; });
}

Result<void> platform_focus_window(App& app, std::string_view label)
{
    // The other windows lose focus even when this one cannot take it, so focusing a hidden window
    // leaves no window focused.
    return request(app, headless::Op::focus_window, "focus", label, [&](headless::WindowRecord& w) {
        for (auto& [other, window] : app.windows)
            if (other != label)
                window.focused = false;
        // A hidden or minimized window cannot become the key window.
        w.focused = w.visible && !w.minimized;
    });
}

Result<bool> platform_is_focused(App& app, std::string_view label)
{
    if (headless::failing(headless::Op::is_focused))
        return headless::injected_failure(headless::Op::is_focused);
    return existing(app, label).focused;
}

Result<void> platform_request_close(App& app, std::string_view label)
{
    return request(app, headless::Op::request_close, "close", label,
                   [&](headless::WindowRecord&) {
                       // The label is copied into the callback because the view may not outlive
                       // the request; the close happens at the next run_pending().
                       app.queued.emplace_back([closing = std::string(label)](App& later) { close_window_now(later, closing); });
                   });
}

namespace headless {

const WindowRecord* window(App& app, std::string_view label) { return find_window(app, label); }

void click_close(App& app, std::string_view label) { close_window_now(app, label); }

// A user action from the test: it passes no failure injection, writes no log line, and ignores an
// unknown label.
void minimize(App& app, std::string_view label)
{
    if (WindowRecord* window = find_window(app, label)) {
        window->minimized = true;
        window->focused = false;
    }
}

// The named window gains focus only when visible and not minimized; an unknown label leaves every
// window unfocused.
void focus(App& app, std::string_view label)
{
    for (auto& [other, window] : app.windows)
        window.focused = other == label && window.visible && !window.minimized;
}

void unfocus_all(App& app)
{
    for (auto& [label, window] : app.windows)
        window.focused = false;
}

void run_pending(App& app)
{
    std::vector<std::function<void(App&)>> queued;
    // Taking the queue whole means work that a callback queues waits for the next run_pending()
    // instead of running in this one.
    queued.swap(app.queued);
    for (const std::function<void(App&)>& work : queued)
        work(app);
}

void advance_clock(App& app, std::chrono::milliseconds by)
{
    // Example: clock 100, timers due at 150 and 300, by 100: until is 200, the 150 timer runs with
    // the clock at 150, the 300 timer stays, and the clock ends at 200.
    const std::chrono::milliseconds until = app.clock + by;
    // A timer's callback may set another; each runs once its time has come, in the order of their times.
    while (!app.timers.empty() && app.timers.begin()->first <= until) {
        const auto first = app.timers.begin();
        app.clock = first->first;
        // The callback is moved out and its entry erased before it runs, so a timer it sets lands
        // in the map without disturbing this entry.
        const std::function<void(App&)> work = std::move(first->second);
        app.timers.erase(first);
        work(app);
    }
    app.clock = until;
}

} // namespace headless
} // namespace host
