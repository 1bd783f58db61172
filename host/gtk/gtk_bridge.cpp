// The host bridge of the GTK back end: how a page's command call reaches the host, how the host learns
// which window and which document made it, and the host's own commands.
//
// Why it is built this way. WebKitGTK's script-message signals carry only the message: no frame, no
// origin. A handler registered in the page's own script world can be reached by the page and by every
// frame inside it, whatever their origin, and anything a page puts in its message (a label, an origin)
// is whatever the page likes. So:
// - The handler is registered for a script world of the host's own, in each window's own content
//   manager. Nothing of the page's world can see it, and the only script in that world is the host's
//   relay (gtk_bridge.js), injected into the top frame only. Frames get neither the relay nor the page
//   side, and a frame of another origin cannot reach the top document's bridge (the same-origin policy
//   keeps it from the top window's properties and its document), so its calls go nowhere. A frame of the
//   page's own origin can reach everything the page can, and is judged as the page.
// - The page side (host/bridge.js, in the page's world) talks to the relay through events on the
//   document, as text only.
// - The window is the one whose content manager got the message; the label in window.__hostBridge is only
//   for the page's information and is never read back.
// - The document's address comes from the relay, which reads location.href in its own world, where the
//   page cannot change it. The host also checks that it has the origin of the main frame's last commit as
//   the UI process saw it: a message that a document sent just before a navigation replaced it, and that
//   arrives after the commit, then does not pass for the new document (it is refused instead).
// - The message's fields are taken whole (literal_bytes) and handed to run_page_call, which makes every
//   check of the call (the committed origin, NUL bytes and UTF-8, the argument limits, the access check)
//   with that window and that document.
// A web-process extension could read the calling frame from the engine directly, but it is a second
// library to build, install and find at run time, for the same outcome.
#include "host/access.h"
#include "host/gtk/gtk_app.h"
#include "host/web/utf8.h"

#include <cstdint>
#include <span>

namespace embedded {
extern const std::span<const std::uint8_t> host_bridge;       // host/bridge.js
extern const std::span<const std::uint8_t> host_bridge_relay; // host/gtk/gtk_bridge.js
} // namespace embedded

namespace host {

namespace gtk {

namespace {

constexpr char bridge_world[] = "host-bridge";
constexpr char bridge_handler[] = "hostBridge";
constexpr char label_token[] = "\"__HOST_WINDOW_LABEL__\"";
constexpr std::string_view window_prefix = "host/window/";

std::string text_of(std::span<const std::uint8_t> bytes)
{
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string json_text(const nlohmann::json& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Reply rejection(std::string text) { return Reply{nullptr, std::move(text)}; }

std::string page_side(std::string_view label)
{
    std::string source = text_of(embedded::host_bridge);
    const std::size_t at = source.find(label_token);
    check(at != std::string::npos, "the label token in host/bridge.js");
    source.replace(at, sizeof label_token - 1, json_text(std::string(label)));
    return source;
}

// A JSON string literal as JSC writes one (jsc_value_to_json), decoded to its bytes without loss. JSC's
// own conversions to UTF-8 stop at a NUL (jsc_value_to_string) or at a lone surrogate (both it and
// jsc_value_to_string_as_bytes), which would turn "open_subwindow\ud800junk" into a command name; here a
// lone surrogate becomes its three-byte form, which no UTF-8 check takes for text, and the core refuses
// the call. nullopt when the text is not a string literal.
std::optional<std::string> literal_bytes(std::string_view json)
{
    if (json.size() < 2 || json.front() != '"' || json.back() != '"')
        return std::nullopt;
    const std::string_view body = json.substr(1, json.size() - 2);
    const auto hex_unit = [&](std::size_t at) -> std::optional<std::uint32_t> {
        if (at + 4 > body.size())
            return std::nullopt;
        std::uint32_t unit = 0;
        for (std::size_t i = at; i < at + 4; ++i) {
            const int digit = g_ascii_xdigit_value(body[i]);
            if (digit < 0)
                return std::nullopt;
            unit = unit * 16 + static_cast<std::uint32_t>(digit);
        }
        return unit;
    };
    std::string out;
    out.reserve(body.size());
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] != '\\') {
            out += body[i];
            continue;
        }
        if (++i == body.size())
            return std::nullopt;
        switch (body[i]) {
        case '"': out += '"'; continue;
        case '\\': out += '\\'; continue;
        case '/': out += '/'; continue;
        case 'b': out += '\b'; continue;
        case 'f': out += '\f'; continue;
        case 'n': out += '\n'; continue;
        case 'r': out += '\r'; continue;
        case 't': out += '\t'; continue;
        case 'u': break;
        default: return std::nullopt;
        }
        std::optional<std::uint32_t> unit = hex_unit(i + 1);
        if (!unit)
            return std::nullopt;
        i += 4;
        if (*unit >= 0xD800 && *unit < 0xDC00 && i + 2 < body.size() && body[i + 1] == '\\' && body[i + 2] == 'u') {
            if (const std::optional<std::uint32_t> low = hex_unit(i + 3); low && *low >= 0xDC00 && *low < 0xE000) {
                *unit = 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
                i += 6;
            }
        }
        // UTF-8's bit layout, which append_utf8 applies to a lone surrogate as well.
        append_utf8(static_cast<char32_t>(*unit), out);
    }
    return out;
}

std::optional<std::string> string_property(JSCValue* object, const char* name)
{
    JSCValue* property = jsc_value_object_get_property(object, name);
    std::optional<std::string> text;
    if (property && jsc_value_is_string(property)) {
        gchar* json = jsc_value_to_json(property, 0);
        if (json)
            text = literal_bytes(json);
        g_free(json);
    }
    if (property)
        g_object_unref(property);
    return text;
}

void answer(WebKitScriptMessageReply* reply, JSCValue* message, const Reply& outcome)
{
    const nlohmann::json body = outcome.rejection ? nlohmann::json{{"ok", false}, {"error", *outcome.rejection}}
                                                  : nlohmann::json{{"ok", true}, {"value", outcome.value}};
    JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), json_text(body).c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
}

Reply run_call(App& app, Window& window, JSCValue* message)
{
    if (!jsc_value_is_object(message))
        return rejection("the host bridge's message is not an object");
    const std::optional<std::string> command = string_property(message, "command");
    const std::optional<std::string> args = string_property(message, "args");
    const std::optional<std::string> href = string_property(message, "href");
    if (!command || !args || !href)
        return rejection("the host bridge's message lacks its command, arguments or address");
    return run_page_call(app, PageCall{window.label, *href, window.committed_uri, *command, *args});
}

gboolean on_bridge_message(WebKitUserContentManager* content, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data)
{
    Window& window = *static_cast<Window*>(data);
    check(window.content == content, "a bridge message from the window's own content manager");
    answer(reply, message, run_call(*window.app, window, message));
    return TRUE;
}

// --- host commands ---------------------------------------------------------------------------------

// Moves the window with the pointer, as a drag of its title bar would, while the button that pressed on
// the page is still down; once it is up, a move would follow the pointer until the next click.
void start_dragging(Window& window)
{
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window.window));
    if (!surface)
        return;
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(surface)));
    GdkModifierType buttons = GdkModifierType(0);
    gdk_device_get_state(pointer, surface, nullptr, &buttons);
    if ((buttons & GDK_BUTTON1_MASK) == 0)
        return;
    gint x = 0;
    gint y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(window.window, 1, x, y, window.last_press_time ? window.last_press_time : GDK_CURRENT_TIME);
}

bool has_state(Window& window, GdkWindowState state)
{
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window.window));
    return surface && (gdk_window_get_state(surface) & state) != 0;
}

// The window module's commands act on the calling window; a page names no other.
std::optional<Reply> window_command(App& app, const Call& call, std::string_view name)
{
    Window* window = find_window(app, call.window_label);
    if (!window)
        return rejection("the window \"" + call.window_label + "\" is gone");
    if (const auto label = call.args.find("label"); label != call.args.end() && !label->is_null()) {
        if (!label->is_string())
            return rejection(invalid_argument_text(call.command, "label", "expected a string"));
        if (label->get_ref<const std::string&>() != call.window_label)
            return rejection(call.command + " acts only on the calling window \"" + call.window_label + "\"");
    }
    GtkWindow* widget = window->window;
    if (name == "start_dragging") {
        start_dragging(*window);
        return Reply{nullptr, std::nullopt};
    }
    if (name == "toggle_maximize" || name == "internal_toggle_maximize") {
        if (gtk_window_is_maximized(widget))
            gtk_window_unmaximize(widget);
        else
            gtk_window_maximize(widget);
        return Reply{nullptr, std::nullopt};
    }
    if (name == "close") {
        (void)request_close(app, call.window_label);
        return Reply{nullptr, std::nullopt};
    }
    if (name == "is_focused")
        return Reply{static_cast<bool>(gtk_window_is_active(widget)), std::nullopt};
    if (name == "is_visible")
        return Reply{static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(widget))), std::nullopt};
    if (name == "is_maximized")
        return Reply{static_cast<bool>(gtk_window_is_maximized(widget)), std::nullopt};
    if (name == "is_minimized")
        return Reply{has_state(*window, GDK_WINDOW_STATE_ICONIFIED), std::nullopt};
    if (name == "is_fullscreen")
        return Reply{has_state(*window, GDK_WINDOW_STATE_FULLSCREEN), std::nullopt};
    if (name == "is_decorated")
        return Reply{static_cast<bool>(gtk_window_get_decorated(widget)), std::nullopt};
    if (name == "is_resizable")
        return Reply{static_cast<bool>(gtk_window_get_resizable(widget)), std::nullopt};
    if (name == "title") {
        const char* title = gtk_window_get_title(widget);
        return Reply{std::string(title ? title : ""), std::nullopt};
    }
    if (name == "scale_factor")
        return Reply{gtk_widget_get_scale_factor(GTK_WIDGET(widget)), std::nullopt};
    if (name == "inner_size") {
        // Logical pixels, as the window settings give sizes.
        gint width = 0;
        gint height = 0;
        gtk_window_get_size(widget, &width, &height);
        return Reply{nlohmann::json{{"width", width}, {"height", height}}, std::nullopt};
    }
    return std::nullopt;
}

} // namespace

void add_bridge(App&, Window& window, WebKitUserContentManager* content)
{
    WebKitUserScript* page = webkit_user_script_new(page_side(window.label).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, page);
    webkit_user_script_unref(page);

    const std::string relay_source = text_of(embedded::host_bridge_relay);
    WebKitUserScript* relay =
        webkit_user_script_new_for_world(relay_source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridge_world, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, relay);
    webkit_user_script_unref(relay);

    const bool registered =
        webkit_user_content_manager_register_script_message_handler_with_reply(content, bridge_handler, bridge_world);
    check(registered, "the bridge handler registered once per content manager");
    g_signal_connect(content, "script-message-with-reply-received::hostBridge", G_CALLBACK(on_bridge_message), &window);
}

} // namespace gtk

std::optional<Reply> platform_host_command(App& app, const Call& call)
{
    if (std::string_view(call.command).starts_with(gtk::window_prefix)) {
        if (std::optional<Reply> reply =
                gtk::window_command(app, call, std::string_view(call.command).substr(gtk::window_prefix.size())))
            return reply;
    }
    return std::nullopt;
}

} // namespace host
