// Windows of the headless host: records of their state, changed by the shell's requests and by the
// test's user actions.
#include "host/headless/headless_app.h"

namespace host {

HeadlessWindow* find_window(App& app, std::string_view label)
{
    auto found = app.windows.find(label);
    return found == app.windows.end() ? nullptr : &found->second;
}

namespace {

// The common frame of a window request: the planned failure, the lookup and the log line.
template <class Change>
Result<void> request(App& app, headless::Op op, std::string_view verb, std::string_view label, Change change)
{
    if (headless::failing(op))
        return headless::injected_failure(op);
    HeadlessWindow* window = find_window(app, label);
    if (!window)
        return no_window(label);
    app.log.push_back(std::string(verb) + " " + std::string(label));
    change(window->record);
    return {};
}

void deliver(App& app, std::string_view label, WindowEvent& event)
{
    HeadlessWindow* window = find_window(app, label);
    if (!window)
        return;
    // A hook may change the window list; work on a copy of the hooks.
    const std::vector<WindowEventHook> hooks = window->hooks;
    for (const WindowEventHook& hook : hooks)
        hook(app, event);
}

void close_now(App& app, std::string_view label)
{
    if (!find_window(app, label))
        return;
    WindowEvent requested{WindowEventKind::close_requested, std::string(label), false};
    deliver(app, label, requested);
    if (requested.close_prevented)
        return;
    WindowEvent destroyed{WindowEventKind::destroyed, std::string(label), false};
    deliver(app, label, destroyed);
    app.windows.erase(app.windows.find(label));
}

} // namespace

Result<void> create_window(App& app, WindowSettings settings)
{
    if (headless::failing(headless::Op::create_window))
        return headless::injected_failure(headless::Op::create_window);
    if (find_window(app, settings.label))
        return make_error(ErrorCode::failed, "a window labelled \"" + settings.label + "\" already exists");
    const std::string label = settings.label;
    for (auto& [other, window] : app.windows)
        window.record.focused = false;
    HeadlessWindow& window = app.windows[label];
    window.record.settings = std::move(settings);
    window.record.url = "about:blank";
    window.record.focused = true;
    app.log.push_back("create " + label);
    load(app, window, window.record.settings.url, headless::NavigationKind::link);
    return {};
}

bool has_window(App& app, std::string_view label) { return find_window(app, label) != nullptr; }

std::vector<std::string> window_labels(App& app)
{
    std::vector<std::string> labels;
    for (const auto& [label, window] : app.windows)
        labels.push_back(label);
    return labels;
}

Result<void> show_window(App& app, std::string_view label)
{
    return request(app, headless::Op::show_window, "show", label, [](headless::WindowRecord& w) { w.visible = true; });
}

Result<void> hide_window(App& app, std::string_view label)
{
    return request(app, headless::Op::hide_window, "hide", label, [](headless::WindowRecord& w) {
        w.visible = false;
        w.focused = false;
    });
}

Result<void> unminimize_window(App& app, std::string_view label)
{
    return request(app, headless::Op::unminimize_window, "unminimize", label,
                   [](headless::WindowRecord& w) { w.minimized = false; });
}

Result<void> focus_window(App& app, std::string_view label)
{
    if (!find_window(app, label))
        return request(app, headless::Op::focus_window, "focus", label, [](headless::WindowRecord&) {});
    for (auto& [other, window] : app.windows)
        if (other != label)
            window.record.focused = false;
    return request(app, headless::Op::focus_window, "focus", label, [](headless::WindowRecord& w) {
        // A hidden or minimized window cannot become the key window.
        w.focused = w.visible && !w.minimized;
    });
}

Result<bool> is_focused(App& app, std::string_view label)
{
    if (headless::failing(headless::Op::is_focused))
        return headless::injected_failure(headless::Op::is_focused);
    HeadlessWindow* window = find_window(app, label);
    if (!window)
        return no_window(label);
    return window->record.focused;
}

Result<void> request_close(App& app, std::string_view label)
{
    if (headless::failing(headless::Op::request_close))
        return headless::injected_failure(headless::Op::request_close);
    if (!find_window(app, label))
        return no_window(label);
    app.log.push_back("close " + std::string(label));
    app.queued_closes.emplace_back(label);
    return {};
}

Result<void> on_window_event(App& app, std::string_view label, WindowEventHook hook)
{
    HeadlessWindow* window = find_window(app, label);
    if (!window)
        return no_window(label);
    window->hooks.push_back(std::move(hook));
    return {};
}

Result<void> set_badge_count(App& app, std::string_view label, std::optional<std::int64_t> count)
{
    if (headless::failing(headless::Op::set_badge_count))
        return headless::injected_failure(headless::Op::set_badge_count);
    if (!find_window(app, label))
        return no_window(label);
    app.log.push_back(count ? "badge " + std::to_string(*count) : std::string("badge none"));
    app.badge = count;
    return {};
}

namespace headless {

const WindowRecord* window(App& app, std::string_view label)
{
    HeadlessWindow* found = find_window(app, label);
    return found ? &found->record : nullptr;
}

void click_close(App& app, std::string_view label) { close_now(app, label); }

void minimize(App& app, std::string_view label)
{
    if (HeadlessWindow* window = find_window(app, label)) {
        window->record.minimized = true;
        window->record.focused = false;
    }
}

void focus(App& app, std::string_view label)
{
    for (auto& [other, window] : app.windows)
        window.record.focused = other == label && window.record.visible && !window.record.minimized;
}

void unfocus_all(App& app)
{
    for (auto& [label, window] : app.windows)
        window.record.focused = false;
}

void run_pending(App& app)
{
    std::vector<std::string> queued;
    queued.swap(app.queued_closes);
    for (const std::string& label : queued)
        close_now(app, label);
}

} // namespace headless
} // namespace host
