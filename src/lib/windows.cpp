#include "lib/windows.h"

#include "lib/embedded.h"
#include "lib/navigation_guard.h"
#include "lib/endpoints.h"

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

host::WindowOptions window_options(host::App& app, const Kind& kind)
{
    host::WindowOptions window;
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

// text as a double-quoted JavaScript string literal. text is UTF-8 and stays so.
std::string javascript_string(std::string_view text)
{
    std::string literal = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            literal += '\\';
            literal += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f || c == '<') {
            // Control characters cannot stand in a literal, and "<" is escaped so that the text can
            // never read as the end of a script element.
            constexpr char digits[] = "0123456789abcdef";
            literal += "\\u00";
            literal += digits[c >> 4];
            literal += digits[c & 0xf];
        } else if (c == 0xe2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xa8 || static_cast<unsigned char>(text[i + 2]) == 0xa9)) {
            // U+2028 and U+2029 end a line in older script parsers.
            literal += static_cast<unsigned char>(text[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            literal += static_cast<char>(c);
        }
    }
    return literal + "\"";
}

} // namespace

std::string page_script()
{
    // The identity provider's host takes the place of the quoted token as a string literal of its
    // own, so that no text of the setting can end the string or the script early.
    const std::string_view source(reinterpret_cast<const char*>(embedded::page_script.data()), embedded::page_script.size());
    constexpr std::string_view token = "\"__VARNELODE_IDP_HOST__\"";
    const std::string literal = javascript_string(endpoints().idp_host);
    std::string text;
    text.reserve(source.size() + literal.size());
    std::size_t from = 0;
    for (std::size_t at = source.find(token); at != std::string_view::npos; at = source.find(token, from)) {
        text.append(source.substr(from, at - from)).append(literal);
        from = at + token.size();
    }
    text.append(source.substr(from));
    return text;
}

host::Url site_url(std::string_view path)
{
    host::Result<host::Url> url = host::parse_url(endpoints().site_origin + std::string(path));
    if (!url)
        host::fatal("site URL: " + url.error().message, 1);
    return std::move(url).value();
}

host::Result<void> open_main_window(host::App& app) { return host::create_window(app, window_options(app, main_window)); }

host::Result<void> open_window(host::App& app, std::string_view kind)
{
    const Kind& chosen = kind == "settings" ? settings_window : create_window;
    if (host::has_window(app, chosen.label)) {
        (void)host::show_window(app, chosen.label);
        (void)host::focus_window(app, chosen.label);
        return {};
    }
    return host::create_window(app, window_options(app, chosen));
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
        if (host::Result<host::Url> url = host::parse_url(endpoints().site_origin + std::string(path)))
            (void)host::navigate(app, main_label, *url);
    }
    show(app);
}

} // namespace shell
