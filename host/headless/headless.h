// The headless host's test API: an in-memory host with a deterministic event loop. A test builds the
// application as the program does, then plays the user and the system with these functions and reads
// what the host recorded. Nothing here runs on its own: closes queued by request_close() and the end of
// a page's load wait for run_pending() (run_event_loop() runs it once after the setup step), timers wait
// for advance_clock(), and every event is delivered when the test delivers it.
#pragma once

#include "host/host.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host::headless {

// Operations that a test can make fail.
enum class Op {
    build, create_window, show_window, hide_window, unminimize_window, focus_window, is_focused, navigate,
    evaluate_script, request_close, set_badge_count, new_menu, new_item, new_check_item, new_separator,
    new_standard_item, new_submenu, append, create_status_icon, set_status_icon_menu, show_notification, open_url,
};

// The next call of op after `skip` successful ones fails with ErrorCode::failed. Applies to the next
// application built as well, so that a test can make build() fail.
void fail_next(Op op, int skip = 0);

struct WindowRecord {
    WindowOptions options;
    std::string url;                  // the current page's href ("about:blank" before any page)
    std::vector<std::string> history; // every page the window loaded, in order
    std::vector<std::string> scripts; // every script evaluated in it, in order
    bool visible = true;
    bool minimized = false;
    bool focused = false;
    int loads = 0; // top-level loads, reloads included
};

// nullptr when there is no such window.
const WindowRecord* window(App&, std::string_view label);
// Every window request and service call, in order: "show main", "focus settings", "navigate main
// https://…", "close create", "badge 7", "badge none", "notify <title>", "open <url>", and "withhold main
// <origin>" for a script that evaluate_script_for_origins kept from a page of another origin.
const std::vector<std::string>& log(App&);
void clear_log(App&);

std::optional<std::int64_t> badge(App&);
const std::vector<Notification>& notifications(App&);
const std::vector<std::string>& opened_urls(App&);
// The menus as the host keeps them, check marks included.
const Menu* app_menu(App&);                       // nullptr when the factory gave none
const Menu* status_icon_menu(App&, std::string_view id); // nullptr when there is no such icon
// The options the icon was made with, but for its menu (status_icon_menu()); nullptr when there is none.
const StatusIconOptions* status_icon(App&, std::string_view id);
const Builder& builder(App&);
std::optional<int> exit_code(App&); // set once the host has exited

// How a navigation started; a frame's navigation never changes the window's page.
enum class NavigationKind { link, redirect, script, frame };

// A navigation that the page starts. Answers whether the window's navigation hook let it go on.
bool navigate_page(App&, std::string_view label, std::string_view url, NavigationKind = NavigationKind::link);

// A page's request for a new window (window.open, a link aimed at a new window) in the window, with the
// address as the engine hands it to the host: absolute, or empty when the page named none. It goes
// through the core's rule for such requests, as the GTK host's do; answers whether it became a
// navigation of the window (which the window's hook then judged). No request opens a window.
bool open_window_from_page(App&, std::string_view label, std::string_view url);

// A command call from the page that the window shows, as a bridge delivers it: it enters
// run_page_call() with the window's current page as both the calling document and the last commit;
// local marks a page of the application's asset table. call() writes its arguments as JSON text first.
Reply call_text(App&, std::string_view label, std::string_view command, std::string_view args_text,
                bool local = false);
Reply call(App&, std::string_view label, std::string_view command, const nlohmann::json& args, bool local = false);

// The user's actions.
void click_close(App&, std::string_view label); // the window's close button or Command-W
void minimize(App&, std::string_view label);
void focus(App&, std::string_view label);      // gives the key focus to the window
void unfocus_all(App&);                        // another application (or a panel) is in front
// The user chooses the item with that id, as in a menu or by its shortcut: the host flips the mark of
// every check item with that id, then delivers the event to every handler.
void choose_menu_item(App&, std::string_view id);

// The system's events.
void reopen(App&); // re-activation (a click on the Dock icon)
// The system hands the application URLs, as a launch or a later launch does: they go through the host's
// intake (host/app_core.h, receive_deep_links), which keeps those of the deep-link schemes and holds them
// until a page has first finished loading.
void deliver_deep_links(App&, const std::vector<std::string>& urls);
// One deep-link event with exactly this payload for the listeners, past the intake: for what the
// intake never makes (a payload that is not a list of URLs).
void deliver_deep_link(App&, std::string_view payload);

// Runs what was queued to the event loop, in order: close requests, and the end of each page load (the
// first one lets the deep links that waited for it go). What those queue waits for the next call.
void run_pending(App&);
// Moves the test's clock on, running what was set to run by then (the deep links' longest wait).
void advance_clock(App&, std::chrono::milliseconds);

} // namespace host::headless
