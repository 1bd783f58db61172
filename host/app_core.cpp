// The contract's records, kept once for every back end: the window table, the status-bar icons (their
// menus are made and chosen in host/menu_records.cpp), the deep-link listeners and the run handler, with
// the operations of host.h that find a window or an icon before a back end applies them. Each back end compiles this file into its own library, since it
// reaches the application record through the back end's core().
#include "host/app_core.h"

#include <algorithm>
#include <utility>

namespace host {

Error no_window(std::string_view label)
{
    return make_error(ErrorCode::not_found, "no window labelled \"" + std::string(label) + "\"");
}

Error no_status_icon(std::string_view id)
{
    return make_error(ErrorCode::not_found, "no status-bar icon with id \"" + std::string(id) + "\"");
}

// --- the window table ------------------------------------------------------------------------------

WindowEntry* window_entry(App& app, std::string_view label)
{
    auto& windows = core(app).windows;
    const auto found = windows.find(label);
    return found == windows.end() ? nullptr : &found->second;
}

void forget_window(App& app, std::string_view label)
{
    auto& windows = core(app).windows;
    if (const auto found = windows.find(label); found != windows.end())
        windows.erase(found);
}

void deliver_window_event(App& app, std::string_view label, WindowEvent& event)
{
    const WindowEntry* entry = window_entry(app, label);
    if (!entry || core(app).exiting)
        return;
    const std::vector<WindowEventHook> hooks = entry->hooks;
    for (const WindowEventHook& hook : hooks)
        hook(app, event);
}

bool close_window_now(App& app, std::string_view label_view)
{
    const std::string label(label_view); // the entry that holds the text may go
    if (!window_entry(app, label))
        return false;
    WindowEvent requested{WindowEventKind::close_requested, label, false};
    deliver_window_event(app, label, requested);
    if (requested.close_prevented || !window_entry(app, label))
        return false;
    WindowEvent destroyed{WindowEventKind::destroyed, label, false};
    deliver_window_event(app, label, destroyed);
    if (!window_entry(app, label))
        return false;
    platform_destroy_window(app, label);
    forget_window(app, label);
    return true;
}

bool navigation_allowed(App& app, std::string_view label, std::string_view url)
{
    const WindowEntry* entry = window_entry(app, label);
    if (!entry || !entry->on_navigation)
        return true;
    const NavigationHook hook = entry->on_navigation; // the hook may change the table
    Result<Url> parsed = parse_url(url);
    return parsed && hook(*parsed);
}

Result<void> create_window(App& app, WindowOptions options)
{
    if (options.label.empty())
        return make_error(ErrorCode::invalid_argument, "a window needs a label");
    if (window_entry(app, options.label))
        return make_error(ErrorCode::failed, "a window labelled \"" + options.label + "\" already exists");
    const std::string label = options.label;
    core(app).windows.emplace(label, WindowEntry{label, options.on_navigation, {}});
    Result<void> made = platform_create_window(app, options);
    if (!made)
        forget_window(app, label);
    return made;
}

bool has_window(App& app, std::string_view label) { return window_entry(app, label) != nullptr; }

std::vector<std::string> window_labels(App& app)
{
    std::vector<std::string> labels;
    for (const auto& [label, entry] : core(app).windows)
        labels.push_back(label);
    return labels;
}

Result<void> on_window_event(App& app, std::string_view label, WindowEventHook hook)
{
    WindowEntry* entry = window_entry(app, label);
    if (!entry)
        return no_window(label);
    entry->hooks.push_back(std::move(hook));
    return {};
}

namespace {

// The common frame of a request on a window: the lookup, then the back end.
template <class Apply>
auto on_window(App& app, std::string_view label, Apply apply) -> decltype(apply())
{
    if (!window_entry(app, label))
        return no_window(label);
    return apply();
}

} // namespace

Result<void> show_window(App& app, std::string_view label)
{
    return on_window(app, label, [&] { return platform_show_window(app, label); });
}

Result<void> hide_window(App& app, std::string_view label)
{
    return on_window(app, label, [&] { return platform_hide_window(app, label); });
}

Result<void> unminimize_window(App& app, std::string_view label)
{
    return on_window(app, label, [&] { return platform_unminimize_window(app, label); });
}

Result<void> focus_window(App& app, std::string_view label)
{
    return on_window(app, label, [&] { return platform_focus_window(app, label); });
}

Result<bool> is_focused(App& app, std::string_view label)
{
    return on_window(app, label, [&] { return platform_is_focused(app, label); });
}

Result<void> navigate(App& app, std::string_view label, const Url& url)
{
    return on_window(app, label, [&] { return platform_navigate(app, label, url); });
}

Result<void> evaluate_script(App& app, std::string_view label, std::string_view script)
{
    return on_window(app, label, [&] { return platform_evaluate_script(app, label, script); });
}

Result<void> evaluate_script_for_origins(App& app, std::string_view label, std::string_view script,
                                         std::span<const std::string> origins)
{
    return on_window(app, label, [&]() -> Result<void> {
        Result<Url> page = parse_url(platform_committed_url(app, label));
        const Origin origin = page ? page->origin() : Origin{};
        const std::string serialized = origin.serialize();
        if (origin.opaque || std::find(origins.begin(), origins.end(), serialized) == origins.end())
            return make_error(ErrorCode::not_allowed, "the page of window \"" + std::string(label) +
                                                          "\" is of origin " + serialized +
                                                          ", which may not receive this script");
        return platform_evaluate_script_in_origin(app, label, script, serialized);
    });
}

Result<void> request_close(App& app, std::string_view label)
{
    return on_window(app, label, [&] { return platform_request_close(app, label); });
}

Result<void> set_badge_count(App& app, std::string_view label, std::optional<std::int64_t> count)
{
    return on_window(app, label, [&] { return platform_set_badge_count(app, label, count); });
}

// --- new windows -----------------------------------------------------------------------------------

bool new_window_loads_in_place(App& app, std::string_view label, std::string_view url)
{
    if (!window_entry(app, label))
        return false;
    Result<Url> parsed = parse_url(url);
    return parsed && (parsed->scheme() == "http" || parsed->scheme() == "https");
}

// --- status-bar icons ------------------------------------------------------------------------------

StatusIconEntry* status_icon_entry(App& app, std::string_view id)
{
    auto& icons = core(app).status_icons;
    const auto found = icons.find(id);
    return found == icons.end() ? nullptr : &found->second;
}

Result<void> create_status_icon(App& app, StatusIconOptions options)
{
    auto& icons = core(app).status_icons;
    if (options.id.empty())
        return make_error(ErrorCode::invalid_argument, "a status-bar icon needs an id");
    if (icons.find(options.id) != icons.end())
        return make_error(ErrorCode::failed, "a status-bar icon with id \"" + options.id + "\" already exists");
    const Image& image = options.image;
    if (image.width == 0 || image.height == 0 || image.width > 4096 || image.height > 4096 ||
        image.rgba.size() != std::size_t{image.width} * image.height * 4)
        return make_error(ErrorCode::invalid_argument, "the status-bar icon's image is not " +
                                                           std::to_string(image.width) + " by " +
                                                           std::to_string(image.height) + " RGBA pixels");
    // The menu lives in the entry alone, so that check marks have one record to follow.
    const std::string id = options.id;
    icons.emplace(id, StatusIconEntry{id, options.on_menu_event, std::exchange(options.menu, Menu{})});
    Result<void> made = platform_create_status_icon(app, options);
    if (!made)
        icons.erase(id);
    return made;
}

bool has_status_icon(App& app, std::string_view id) { return status_icon_entry(app, id) != nullptr; }

Result<void> set_status_icon_menu(App& app, std::string_view id, Menu menu)
{
    StatusIconEntry* icon = status_icon_entry(app, id);
    if (!icon)
        return no_status_icon(id);
    // What the widgets show and what the core keeps stay one menu: a menu the back end could not show is
    // not kept.
    Menu old = std::exchange(icon->menu, std::move(menu));
    Result<void> shown = platform_set_status_icon_menu(app, id);
    if (!shown)
        icon->menu = std::move(old);
    return shown;
}

// --- run events, menu events, deep links -----------------------------------------------------------

void start_application(App& app)
{
    AppCore& state = core(app);
    if (state.builder.setup) {
        Result<void> setup = state.builder.setup(app);
        if (!setup)
            fail_setup(setup.error());
    }
    RunEvent ready{RunEventKind::ready, std::nullopt, false};
    deliver_run_event(app, ready);
}

void deliver_run_event(App& app, RunEvent& event)
{
    if (const RunHandler handler = core(app).run_handler)
        handler(app, event);
}

bool exit_allowed(App& app, int code)
{
    RunEvent requested{RunEventKind::exit_requested, code, false};
    deliver_run_event(app, requested);
    return !requested.exit_prevented;
}

void deliver_exit(App& app, int code)
{
    RunEvent exit{RunEventKind::exit, code, false};
    deliver_run_event(app, exit);
}

void deliver_menu_event(App& app, std::string_view id)
{
    const MenuEvent event{std::string(id)};
    // A handler may add handlers, or make and replace icons; call copies, the icons' after the
    // application's have run.
    const std::vector<MenuHandler> handlers = core(app).builder.menu_handlers;
    for (const MenuHandler& handler : handlers)
        handler(app, event);
    std::vector<MenuHandler> icon_handlers;
    for (const auto& [icon_id, icon] : core(app).status_icons) {
        if (icon.on_menu_event)
            icon_handlers.push_back(icon.on_menu_event);
    }
    for (const MenuHandler& handler : icon_handlers)
        handler(app, event);
}

void on_deep_link(App& app, DeepLinkListener listener)
{
    require_service(app, core(app).builder.deep_link, "deep-link");
    core(app).deep_link_listeners.push_back(std::move(listener));
}

void deliver_deep_link(App& app, std::string_view payload)
{
    const std::vector<DeepLinkListener> listeners = core(app).deep_link_listeners;
    for (const DeepLinkListener& listener : listeners)
        listener(app, payload);
}

namespace {

// The scheme of a URI as RFC 3986 writes it (a letter, then letters, digits, "+", "-" and "."), in
// lower case; empty when the text does not begin with one. The whole URL is not parsed here: a link of
// the scheme that does not parse is the listener's to judge.
std::string uri_scheme(std::string_view text)
{
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return {};
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = text[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))
            return {};
        scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    return scheme;
}

bool same_scheme(std::string_view lower, std::string_view configured)
{
    return std::equal(lower.begin(), lower.end(), configured.begin(), configured.end(), [](char a, char b) {
        return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : b);
    });
}

// The first page has finished loading, or the wait for it has run out: what waited goes, in order, and
// links from now on go at once.
void end_deep_link_wait(App& app)
{
    AppCore& state = core(app);
    if (state.deep_link_wait_over)
        return;
    state.deep_link_wait_over = true;
    for (const std::string& payload : std::exchange(state.waiting_deep_links, {}))
        deliver_deep_link(app, payload);
}

} // namespace

void receive_deep_links(App& app, std::span<const std::string> urls)
{
    AppCore& state = core(app);
    if (!state.builder.deep_link)
        return;
    const std::vector<std::string> schemes = deep_link_schemes(state.context.config);
    nlohmann::json kept = nlohmann::json::array();
    for (const std::string& url : urls) {
        const std::string scheme = uri_scheme(url);
        if (!scheme.empty() && std::any_of(schemes.begin(), schemes.end(), [&](const std::string& served) {
                return same_scheme(scheme, served);
            }))
            kept.push_back(url);
    }
    if (kept.empty())
        return;
    std::string payload = kept.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (state.deep_link_wait_over) {
        deliver_deep_link(app, payload);
        return;
    }
    // The wait starts with the first link that has to wait; none waits once it is over.
    const bool first = state.waiting_deep_links.empty();
    state.waiting_deep_links.push_back(std::move(payload));
    if (first)
        platform_call_after(app, first_page_wait, end_deep_link_wait);
}

void page_finished(App& app, std::string_view) { end_deep_link_wait(app); }

} // namespace host
