#include "lib/windows.h"

#include "lib/embedded.h"
#include "lib/navigation_guard.h"
#include "lib/settings.h"

namespace shell {

namespace {

struct Kind {
    const char* label;
    const char* path;
    const char* title;
    host::Size inner_size;
    host::Size min_inner_size;
};

constexpr Kind main_window{main_label, "/feed", "Varnelode", {1280, 820}, {1040, 640}};
constexpr Kind create_window{create_label, "/create", "New stream", {1080, 780}, {640, 520}};
constexpr Kind settings_window{settings_label, "/settings", "Settings", {720, 680}, {640, 520}};

host::WindowSettings window_settings(host::App& app, const Kind& kind)
{
    host::WindowSettings window;
    window.label = kind.label;
    window.url = site_url(kind.path);
    window.title = kind.title;
    window.inner_size = kind.inner_size;
    window.min_inner_size = kind.min_inner_size;
    window.title_bar = host::TitleBar::transparent_full_size;
    window.button_position = host::Position{18, 22};
    window.user_agent = user_agent;
    window.startup_script = page_script();
    window.on_navigation = navigation_guard(app);
    return window;
}

} // namespace

const std::string& page_script()
{
    // The identity provider's host is a setting of the build, spliced into the script once.
    static const std::string script = [] {
        std::string text(reinterpret_cast<const char*>(embedded::page_script.data()), embedded::page_script.size());
        const std::string token = "__VARNELODE_IDP_HOST__";
        for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at))
            text.replace(at, token.size(), settings().idp_host);
        return text;
    }();
    return script;
}

host::Url site_url(std::string_view path)
{
    host::Result<host::Url> url = host::parse_url(settings().site_origin + std::string(path));
    if (!url)
        host::fatal("site URL: " + url.error().message, 1);
    return std::move(url).value();
}

host::Result<void> open_main_window(host::App& app) { return host::create_window(app, window_settings(app, main_window)); }

host::Result<void> open_window(host::App& app, std::string_view kind)
{
    const Kind& chosen = kind == "settings" ? settings_window : create_window;
    if (host::has_window(app, chosen.label)) {
        (void)host::show_window(app, chosen.label);
        (void)host::focus_window(app, chosen.label);
        return {};
    }
    return host::create_window(app, window_settings(app, chosen));
}

void show(host::App& app)
{
    if (!host::has_window(app, main_label))
        return;
    (void)host::unminimize_window(app, main_label);
    (void)host::show_window(app, main_label);
    (void)host::focus_window(app, main_label);
}

void open_path(host::App& app, std::string_view path)
{
    if (path.starts_with('/') && host::has_window(app, main_label)) {
        if (host::Result<host::Url> url = host::parse_url(settings().site_origin + std::string(path)))
            (void)host::navigate(app, main_label, *url);
    }
    show(app);
}

} // namespace shell
