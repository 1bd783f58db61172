// The headless host's application record. Internal to host/headless.
#pragma once

#include "host/app_core.h"
#include "host/headless/headless.h"

#include <chrono>
#include <functional>
#include <map>

namespace host {

struct App {
    AppCore core;
    // The platform side of each window and icon: what a test reads back. The core keeps their records,
    // the menus among them.
    std::map<std::string, headless::WindowRecord, std::less<>> windows;
    std::map<std::string, StatusIconOptions, std::less<>> status_icons; // without their menus
    // What was queued to the event loop (close requests, the end of a page's load), for run_pending().
    std::vector<std::function<void(App&)>> queued;
    // The test's clock, and what platform_call_after() set to run on it.
    std::chrono::milliseconds clock{0};
    std::multimap<std::chrono::milliseconds, std::function<void(App&)>> timers;
    std::vector<std::string> log;
    std::optional<std::int64_t> badge;
    std::vector<Notification> notifications;
    std::vector<std::string> opened_urls;
    std::optional<int> exit_code;
};

// The window labelled label; nullptr when there is none.
headless::WindowRecord* find_window(App&, std::string_view label);

// Loads a URL into a window once its navigation hook allowed it; false when the hook refused.
bool load(App&, std::string_view label, const Url&, headless::NavigationKind);

namespace headless {

// Consumes a planned failure of op, if one is due now.
bool failing(Op op);
Error injected_failure(Op op);

} // namespace headless
} // namespace host
