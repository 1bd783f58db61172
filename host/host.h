// The webview host: the whole contract between the shell and the platform.
//
// The shell builds an application with a Builder, hands it an application context, and runs the event
// loop. From then on the host calls the shell's hooks (setup step, command handler, menu handlers,
// run-event callback, navigation hooks, window-event hooks, deep-link listener) on the main thread, one
// at a time, and the shell reaches windows, the status-bar icon, services and managed state through the
// application handle, by label or id, at each use.
//
// Each back end (host/headless, host/gtk) implements the declarations marked "back end". Those marked
// "core" are written once in the shared host code (host/app_core.cpp and its neighbours), which keeps the
// window table, the status-bar icon ids, the listeners and every check, then asks the back end to apply
// what it decided (host/app_core.h). CMake links exactly one back end into a program.
//
// Unless a declaration says otherwise: operations are called on the main thread; a window request (show,
// hide, unminimize, focus, navigate, evaluate script, set the badge) takes effect before it returns; a
// close request is queued to the event loop and takes effect after the current hook has returned; an
// operation a back end lacks answers ErrorCode::unsupported; a window or icon that is not there answers
// ErrorCode::not_found.
#pragma once

#include "host/context.h"
#include "host/result.h"
#include "host/web/url.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace host {

struct App; // the running application; owned by the back end, reached only by reference

// ---------------------------------------------------------------------------------------------
// Menus, as data. Items are made through the host (so that it can refuse one, for instance an
// accelerator it cannot parse) and handed back as plain records.

enum class MenuItemKind { plain, check, separator, submenu, standard };

// Items the host supplies with its own text, shortcut and system action.
enum class StandardItem {
    about, hide, hide_others, show_all, quit, close_window,
    undo, redo, cut, copy, paste, select_all,
    fullscreen, minimize, maximize,
};

struct AboutMetadata {
    std::string name;
    std::string version;
    std::string website;
};

enum class Enabled { no, yes };
enum class Checked { no, yes };

struct MenuItem {
    MenuItemKind kind = MenuItemKind::plain;
    std::string id;          // the application's id, or one the host makes up
    std::string text;        // literal text: no mnemonics, no markup
    bool enabled = true;
    bool checked = false;    // check items only
    std::string accelerator; // host notation, "CmdOrCtrl+R"; empty for none
    StandardItem standard = StandardItem::about;
    std::optional<AboutMetadata> about;
    std::vector<MenuItem> items; // submenus only
};

struct Menu {
    std::vector<MenuItem> items;
};

// The chosen item's id. Every menu event of the application goes to every registered handler.
struct MenuEvent {
    std::string id;
};
using MenuHandler = std::function<void(App&, const MenuEvent&)>;

// Each of these is core: the host makes the records, with the same checks on every back end; a back end
// only supplies what is its own (the texts of its standard items). Ids the host makes up (separators,
// standard items, submenus) are unique across the application menu and every status-bar icon's menu,
// for the life of the application; they begin with "host-item-", and the application's own ids may not
// (refused with ErrorCode::invalid_argument), so that a made-up id never equals one the application gives.
Result<Menu> new_menu(App&);
// An accelerator that does not read (host/shortcut.h) is refused with ErrorCode::invalid_argument.
Result<MenuItem> new_item(App&, std::string id, std::string text, Enabled, std::string accelerator);
Result<MenuItem> new_check_item(App&, std::string id, std::string text, Enabled, Checked, std::string accelerator);
Result<MenuItem> new_separator(App&);
// text and about are only used by StandardItem::about; other kinds take the host's own text.
Result<MenuItem> new_standard_item(App&, StandardItem, std::optional<std::string> text = {},
                                   std::optional<AboutMetadata> about = {});
Result<MenuItem> new_submenu(App&, std::string title, Enabled, std::vector<MenuItem> items);
Result<void> append(App&, Menu&, MenuItem);

// The mark of the check item with that id in the installed menus (the application menu first, then each
// status-bar icon's, by id) as the host keeps it: the user's choices flip it before the menu event is
// delivered, so that a handler reads the new mark. not_found when no installed menu has a check item
// with that id. core
Result<bool> menu_item_checked(App&, std::string_view id);

// ---------------------------------------------------------------------------------------------
// Windows

struct Size {
    double width = 0;
    double height = 0;
};

struct Position {
    double x = 0;
    double y = 0;
};

enum class TitleBar {
    standard,
    transparent_full_size, // transparent title bar, content up to the top edge, title text hidden
};

// Called with the URL of every navigation of the window's web view, frames included, before it starts;
// answers true to let it go on, false to cancel it.
using NavigationHook = std::function<bool(const Url&)>;

enum class WindowEventKind { close_requested, destroyed };

struct WindowEvent {
    WindowEventKind kind = WindowEventKind::close_requested;
    std::string label;
    bool close_prevented = false; // set by prevent_close(); only meaningful for close_requested
};
using WindowEventHook = std::function<void(App&, WindowEvent&)>;

// Holds back the close that a close_requested event announces: the window stays.
inline void prevent_close(WindowEvent& event) { event.close_prevented = true; }

struct WindowOptions {
    std::string label;
    Url url;
    std::string title;
    Size inner_size;
    std::optional<Size> min_inner_size;
    TitleBar title_bar = TitleBar::standard;
    std::optional<Position> button_position; // the window buttons' inset from the top-left corner
    std::string user_agent;                  // empty: the web view's own
    std::string startup_script;              // run in the main frame at document start; empty: none
    NavigationHook on_navigation;            // empty: every navigation goes on
};

// core: an empty label is an invalid argument; a label in use fails with "a window labelled "…" already
// exists"; otherwise the back end's own failure.
Result<void> create_window(App&, WindowOptions);
bool has_window(App&, std::string_view label);    // core
std::vector<std::string> window_labels(App&);     // core; hidden windows included, in no particular order
// core, each: a label that is not in the table answers not_found ("no window labelled "…""); then the
// back end applies the request.
Result<void> show_window(App&, std::string_view label);
Result<void> hide_window(App&, std::string_view label);
Result<void> unminimize_window(App&, std::string_view label);
Result<void> focus_window(App&, std::string_view label);
Result<bool> is_focused(App&, std::string_view label);         // the key window
Result<void> navigate(App&, std::string_view label, const Url&); // passes the navigation hook
Result<void> evaluate_script(App&, std::string_view label, std::string_view script); // fire and forget
// evaluate_script for what only some origins may receive: runs the script only in a page of one of
// origins (each as Origin::serialize() writes it, "https://example.com:8443"; a page of an opaque origin
// never matches). The page's origin is the host's own record of the document that the window's web view
// last committed, never what the page says or sets, and is read when the script is handed over; a
// document that commits after that, before the script reaches the page, does not run it either. Another
// page answers ErrorCode::not_allowed and runs nothing. Fire and forget.
Result<void> evaluate_script_for_origins(App&, std::string_view label, std::string_view script,
                                         std::span<const std::string> origins);
Result<void> request_close(App&, std::string_view label);      // queued to the event loop
Result<void> on_window_event(App&, std::string_view label, WindowEventHook);
// The application's badge (the Dock badge on macOS), set through a window. nullopt removes it. core.
// A desktop without a badge answers unsupported or failed; the shell ignores the result and goes on.
Result<void> set_badge_count(App&, std::string_view label, std::optional<std::int64_t> count);

// ---------------------------------------------------------------------------------------------
// Status-bar icon

struct Image {
    std::vector<std::uint8_t> rgba; // 8 bits per channel, row after row
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Decodes PNG bytes to 8-bit RGBA. Fails with ErrorCode::parse.
Result<Image> decode_png(std::span<const std::uint8_t> png);

struct StatusIconOptions {
    std::string id;
    Image image;
    bool template_image = false; // only the alpha channel counts; the host tints it for the panel
    std::string tooltip;
    Menu menu;
    bool menu_on_left_click = true;
    MenuHandler on_menu_event; // called for every menu event of the application
};

// core: an empty id is an invalid argument; an id in use fails with "a status-bar icon with id "…" already
// exists"; a back end that cannot honour a setting (GTK: menu_on_left_click false, since the panel
// decides what a click does) answers unsupported. The host keeps the icon under its id.
Result<void> create_status_icon(App&, StatusIconOptions);
bool has_status_icon(App&, std::string_view id);          // core
// core: an id that is not there answers not_found; replaces the menu whole, check marks included. When
// the back end cannot show the new menu, the icon keeps the old one.
Result<void> set_status_icon_menu(App&, std::string_view id, Menu);

// ---------------------------------------------------------------------------------------------
// Services (registered with the builder; each call checks that its service was registered and stops
// the process with a fatal error when it was not)

struct Notification {
    std::string title; // literal text
    std::string body;  // literal text
};
// Requests an OS notification for the application named by the context's identifier; returns at once,
// the notification is delivered in the background. A desktop without a notification server answers failed; the shell
// ignores the result and goes on.
Result<void> show_notification(App&, Notification); // back end

// Opens a URL with the system's default application for it. Runs to its end (the system took the URL,
// or refused it) before it returns. The navigation guard ignores the result: the navigation is cancelled
// either way.
Result<void> open_url(App&, std::string_view url); // back end

// Called for each list of URLs that the system hands to the application, with the list as a JSON array
// of strings (the payload).
using DeepLinkListener = std::function<void(App&, std::string_view payload)>;
void on_deep_link(App&, DeepLinkListener); // core

// ---------------------------------------------------------------------------------------------
// Page calls

// One command call from a page, after the access checker has allowed it.
struct Call {
    std::string command;
    nlohmann::json args;       // always an object
    std::string window_label;  // the calling window, as the host knows it
};

// A handled call's answer: a JSON value, or a rejection whose text the page's promise rejects with.
struct Reply {
    nlohmann::json value;
    std::optional<std::string> rejection;
};

// Given one call that is not the host's own; answers the reply, or nullopt when it does not handle the
// command (the host then rejects the call as not found).
using CommandHandler = std::function<std::optional<Reply>(App&, const Call&)>;

// The host's rejection texts, shared by both back ends.
std::string invalid_argument_text(std::string_view command, std::string_view key, std::string_view error);
std::string not_found_text(std::string_view command);
std::string not_allowed_text(std::string_view command, std::string_view window_label, std::string_view origin);

// Parses a page call's argument text with limits, so that a huge or deeply nested message is refused
// instead of exhausting memory or the stack.
struct JsonLimits {
    std::size_t max_bytes = 1 << 20;
    std::size_t max_depth = 128;
};
Result<nlohmann::json> parse_call_args(std::string_view text, JsonLimits limits = {});

// An integer written below -2^63 or from 2^64 on has no number type in the parsed value (the reader
// would turn it into a floating-point value, which could then not be told from "1e20"). parse_call_args
// keeps it as a binary value of this subtype holding the integer as written, so that a command can
// refuse it as an integer out of range.
inline constexpr std::uint64_t big_integer_subtype = 0x49;

// One command call from a page, as a bridge received it: byte strings taken whole, so that a NUL or an
// invalid sequence reaches the checks below instead of being cut off on the way.
struct PageCall {
    std::string_view window_label;  // the window whose web view delivered the call, as the host knows it
    std::string_view document_url;  // the calling document's address, read where the page cannot change it
    std::string_view committed_url; // the window's main-frame address as of its last commit
    std::string_view command;
    std::string_view args;          // the argument text: a JSON object
    bool local_page = false;        // the document came from the application's asset table
};

// Runs one page call through every check of the host, in this order, and answers the page:
// 1. the document has the origin of the window's last commit (a message sent by a document that a
//    navigation has replaced does not pass for the new one), else the not-allowed text;
// 2. no field holds a NUL or is not UTF-8: a command name then names no command (not found), an
//    argument text is an invalid argument, an address or a label is not allowed;
// 3. the argument text is read within its limits (parse_call_args), else an invalid argument;
// 4. the access check with that window and that document: not allowed, or not found for a command
//    that no manifest names;
// 5. the host's own commands ("host/..."), else the command handler; a command that neither takes is
//    not found.
// Called by a back end's bridge on the main thread, once per call; the fields are read during the call.
Reply run_page_call(App&, const PageCall&); // core

// Whether the opener may hand the URL to the system: any URL but a mail link, and a mail link only when
// it has no fragment and every header field is one of to, cc, bcc, subject, body and in-reply-to (names
// percent-decoded, in any letter case, blanks around them ignored). Mail applications read fields of
// their own that attach or insert a local file ("attach", "attachment", "insert"), so any other name
// refuses the whole link. Both the opener's page command and the navigation guard ask it.
bool mail_link_allowed(const Url&);

// ---------------------------------------------------------------------------------------------
// The application

enum class RunEventKind { ready, reopen, exit_requested, exit };

struct RunEvent {
    RunEventKind kind = RunEventKind::ready;
    std::optional<int> exit_code; // exit_requested: the code asked for (nullopt: the system asked)
    bool exit_prevented = false;
};
using RunHandler = std::function<void(App&, RunEvent&)>;
using SetupStep = std::function<Result<void>(App&)>;
using MenuFactory = std::function<Result<Menu>(App&)>;

enum class LinkClicks { off, on };

struct ManagedValue {
    std::type_index type = typeid(void);
    std::shared_ptr<void> value;
};

struct Builder {
    bool notification = false;
    bool opener = false;
    LinkClicks opener_link_clicks = LinkClicks::off;
    bool deep_link = false;
    std::vector<ManagedValue> state;
    CommandHandler command_handler;
    MenuFactory menu_factory;
    std::vector<MenuHandler> menu_handlers;
    SetupStep setup;
    std::vector<std::string> steps; // what was registered, in order (for diagnostics and tests)
};

Builder make_builder();
void add_notification_service(Builder&);
void add_opener_service(Builder&, LinkClicks);
void add_deep_link_service(Builder&);
template <class T>
void manage(Builder& builder, std::shared_ptr<T> value)
{
    builder.state.push_back(ManagedValue{typeid(T), std::move(value)});
    builder.steps.push_back("manage");
}
void set_command_handler(Builder&, CommandHandler);
void set_menu_factory(Builder&, MenuFactory);
void add_menu_handler(Builder&, MenuHandler);
void set_setup(Builder&, SetupStep);

struct AppDeleter {
    void operator()(App*) const; // back end
};
using AppHandle = std::unique_ptr<App, AppDeleter>;

// Builds the application from the builder and the context (which it keeps for the life of the
// application): calls the menu factory and installs the application menu. back end
Result<AppHandle> build(Builder, Context);

// Runs the event loop. The ready event first runs the setup step (a failure ends the process with
// "Failed to setup app: error encountered during setup hook: <error>"), then reaches the handler.
// The GTK back end never returns: it ends the process itself. The headless back end delivers ready
// and returns; a test then drives the loop through host/headless/headless.h. back end
void run_event_loop(App&, RunHandler);

// Asks the host to exit with the code: the handler sees exit_requested, and unless it prevents it the
// host runs its exit clean-up and ends the process with the code. back end
void request_exit(App&, int code);

const Context& context(App&); // core

// Managed state registered with the builder; stops the process when T was never registered.
void* find_state(App&, std::type_index); // core
template <class T>
T& state(App& app)
{
    return *static_cast<T*>(find_state(app, typeid(T)));
}

// ---------------------------------------------------------------------------------------------
// Threads

// Runs body on a new thread with the given name and stack size and waits for it. Fails with the
// system's error text when the thread cannot be started.
Result<void> run_on_thread(std::string_view name, std::size_t stack_size, std::function<void()> body);

} // namespace host
