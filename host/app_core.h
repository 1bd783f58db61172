// What the shared host code keeps for a running application, and what it asks of a back end.
// Host-internal: the shell never includes this header.
//
// The core decides and the back end applies. The core owns the contract's records: the window table
// (labels, window-event hooks, navigation hooks), the status-bar icon ids with their menu-event handlers
// and their menus, the application menu, the deep-link listeners and the run handler; it answers
// "already exists" and not-found for every back end, makes the menu records (with the ids it makes up)
// and keeps their check marks. The operations of host.h on a window or an icon are written once in
// host/app_core.cpp: they find the record, answer not-found when it is not there, and only then call
// the back end's platform_* entry, which may take the label or id for one that exists. A back end keeps
// only its platform objects (widgets, views, indicators, or the headless host's records), by label or id,
// and builds its menu widgets from the core's menus.
#pragma once

#include "host/host.h"

#include <chrono>
#include <map>
#include <set>

namespace host {

struct WindowEntry {
    std::string label;
    NavigationHook on_navigation;
    std::vector<WindowEventHook> hooks;
};

struct StatusIconEntry {
    std::string id;
    MenuHandler on_menu_event;
    Menu menu; // the icon's current menu; check marks follow the user's choices
};

struct AppCore {
    Builder builder;
    Context context;
    std::map<std::string, WindowEntry, std::less<>> windows;
    std::map<std::string, StatusIconEntry, std::less<>> status_icons;
    std::optional<Menu> app_menu; // the menu factory's; every window's menu bar shows it
    std::uint64_t made_up_ids = 0; // the last menu item id the host made up
    std::vector<DeepLinkListener> deep_link_listeners;
    // Deep links wait until a window's page has first finished loading, or first_page_wait has passed
    // (receive_deep_links).
    bool deep_link_wait_over = false;
    std::vector<std::string> waiting_deep_links; // payloads, in the order the system handed them over
    RunHandler run_handler;
    bool exiting = false; // the exit clean-up has begun: no more window events reach the shell
};

AppCore& core(App&); // back end

// The host's errors for a window or a status-bar icon that is not there, the same on every back end.
Error no_window(std::string_view label);
Error no_status_icon(std::string_view id);

// nullptr when there is no status-bar icon with that id.
StatusIconEntry* status_icon_entry(App&, std::string_view id);

// --- the window table ------------------------------------------------------------------------------

// nullptr when there is no window with that label.
WindowEntry* window_entry(App&, std::string_view label);
// Takes the window out of the table once its hooks have seen it destroyed. Called by the back end when
// its platform window is gone, whatever made it go.
void forget_window(App&, std::string_view label);
// Delivers a window event to the window's hooks (on copies: a hook may change the table). Nothing when
// the window is not in the table.
void deliver_window_event(App&, std::string_view label, WindowEvent&);
// The closing sequence that every close takes (the window manager, a close button, request_close): the
// hooks see close_requested; unless one holds it back they see destroyed, and the back end's
// platform_destroy_window() takes the platform window away; then the entry goes. Answers whether the
// window went.
bool close_window_now(App&, std::string_view label);
// Asks the window's navigation hook about a navigation whose URL the engine hands over as text; a text
// that does not parse as a URL cannot be judged and does not load. True when the window has no hook.
bool navigation_allowed(App&, std::string_view label, std::string_view url);

// --- new windows -----------------------------------------------------------------------------------

// A page's request for a window of its own (window.open, a link or a form aimed at a new window), made in
// the window labelled label, with the address as the engine hands it over: absolute, or empty when the
// page named none. The application opens no window for a page, whatever it asks for. A request for an
// http or https address loads in the requesting window instead: the back end loads the request as the
// page made it (a form's method and body included) as a navigation that the window's navigation hook
// judges as any other, so a page of the site loads there and another goes to the browser. Any other
// request (no address, the blank page, data:, blob:, javascript:, file:, any other scheme) loads nothing
// and reaches no one: its page would be one that the page made itself, shown as the window's top
// document, without the restrictions of the frame that asked for it. Either way the page is answered no
// window. Called by a back end's new-window path on the main thread; answers whether the back end loads
// the request in the window.
bool new_window_loads_in_place(App&, std::string_view label, std::string_view url);

// --- run events, menu events, deep links -----------------------------------------------------------

// The setup step (whose failure is fatal), then the ready event.
void start_application(App&);
void deliver_run_event(App&, RunEvent&);
// An exit request with the code: the handler sees exit_requested; answers whether the exit goes on
// (the handler did not hold it back). The back end then runs its exit clean-up, which begins with
// deliver_exit().
bool exit_allowed(App&, int code);
void deliver_exit(App&, int code);
// A menu event for every handler of the application, then every status-bar icon's own.
void deliver_menu_event(App&, std::string_view id);
// The user chose the item with that id (in a menu bar, a status-bar icon's menu, or by its shortcut):
// every check item with that id in the installed menus flips its mark, the back end shows each new
// mark (platform_show_check_mark), then the menu event is delivered. Called on the main thread, outside
// the platform's own activation where a handler could replace the menu being activated.
void choose_menu_item(App&, std::string_view id);
// A deep-link event (the payload: a JSON array of URLs) for every listener.
void deliver_deep_link(App&, std::string_view payload);

// The URLs that the system handed to the application in one go (a launch's arguments, or those a later
// launch passed on), as the back end was given them. Without the deep-link service they are dropped;
// otherwise those of the context's deep-link schemes (any letter case) become one deep-link event, whose
// payload is a JSON array of them with every invalid UTF-8 sequence replaced by U+FFFD. A list with none
// of them makes no event. Until a window's page has finished loading for the first time, events wait
// (at most first_page_wait), then go in the order they came; from then on they go at once.
void receive_deep_links(App&, std::span<const std::string> urls);
// A window's top-level page has finished loading, or failed to. Called by the back end from its event
// loop, never inside a request of the shell's.
void page_finished(App&, std::string_view label);

// The links that start the application arrive while its first page is still loading, and the listener
// hands them to that page, which can take them only once its script has set itself up: a sign-in code
// that reached the page before then would be lost. A site that never finishes loading (a request that
// hangs) must not keep them forever, though; after this long the page has almost always set itself up,
// sub-resources aside, and the code is still fresh at the identity provider.
inline constexpr std::chrono::seconds first_page_wait{30};

// --- what each back end provides -------------------------------------------------------------------
// Called by the core only once its checks have passed: the label or id exists (create: is new).

Result<void> platform_create_window(App&, const WindowOptions&);
Result<void> platform_show_window(App&, std::string_view label);
Result<void> platform_hide_window(App&, std::string_view label);
Result<void> platform_unminimize_window(App&, std::string_view label);
Result<void> platform_focus_window(App&, std::string_view label);
Result<bool> platform_is_focused(App&, std::string_view label);
Result<void> platform_navigate(App&, std::string_view label, const Url&);
Result<void> platform_evaluate_script(App&, std::string_view label, std::string_view script);
// The address of the document that the window's web view last committed, as the back end itself
// recorded it (never what the page says or sets); empty before the first commit.
std::string platform_committed_url(App&, std::string_view label);
// Runs the script in the window's page, which the core has found to be of that origin (serialized);
// where a document may commit before the script reaches it, the back end makes sure it runs only in a
// page of that origin.
Result<void> platform_evaluate_script_in_origin(App&, std::string_view label, std::string_view script,
                                                std::string_view origin);
Result<void> platform_request_close(App&, std::string_view label);
void platform_destroy_window(App&, std::string_view label);
Result<void> platform_set_badge_count(App&, std::string_view label, std::optional<std::int64_t> count);
// The core has recorded the icon, its menu in the entry (status_icon_entry()) and out of the options,
// before it asks; on failure it forgets the icon again.
Result<void> platform_create_status_icon(App&, const StatusIconOptions&);
// Runs the callback from the event loop once the delay has passed (the headless host: on the test's
// clock). Nothing runs once the application is gone.
void platform_call_after(App&, std::chrono::milliseconds delay, std::function<void(App&)> callback);
// The core has replaced the icon's menu in its entry; the back end rebuilds its widgets from there. On
// failure the core puts the old menu back.
Result<void> platform_set_status_icon_menu(App&, std::string_view id);

// Where an installed menu is shown: the application menu (every window's menu bar), or one status-bar
// icon's menu.
struct MenuPlace {
    enum class Kind { app_menu, status_icon } kind = Kind::app_menu;
    std::string_view status_icon_id; // status_icon only
};
// Shows the mark that the core's record of a check item now has, in that place; the back end's own
// setting of a mark is never a choice of the user.
void platform_show_check_mark(App&, MenuPlace, std::string_view item_id, bool checked);

// The menu operations, as a back end may refuse one before the core makes the record.
enum class MenuOperation { new_menu, new_item, new_check_item, new_separator, new_standard_item, new_submenu, append };
// The back end's own failure of a menu operation: none where menus are data until they are shown (GTK);
// the headless host fails the one that a test planned to fail.
Result<void> platform_menu_operation(App&, MenuOperation);
// The text of a standard item on this back end ("Quit Varnelode"); empty when it has none of its own.
std::string platform_standard_item_text(App&, StandardItem);

// The back end's own host commands ("host/..."), after the access check; nullopt when it lacks the
// command (the core then answers that it is not available on this host).
std::optional<Reply> platform_host_command(App&, const Call&);

// --- other shared pieces ---------------------------------------------------------------------------

// The fatal end of a setup step that failed.
[[noreturn]] void fail_setup(const Error&);

// Stops the process when the builder did not register the service that an operation needs.
void require_service(App&, bool registered, std::string_view service);

// --- menus -----------------------------------------------------------------------------------------

// Calls the builder's menu factory, if it has one, and keeps its menu as the application menu; its
// failure is the build's. Called once by build(), before any window.
Result<void> make_app_menu(App&);

} // namespace host
