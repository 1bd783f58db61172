// The headless host's application record. Internal to host/headless.
#pragma once

#include "host/app_core.h"
#include "host/headless/headless.h"

#include <map>

namespace host {

struct HeadlessWindow {
    headless::WindowRecord record;
    std::vector<WindowEventHook> hooks;
};

struct App {
    AppCore core;
    std::map<std::string, HeadlessWindow, std::less<>> windows;
    std::vector<std::string> queued_closes;
    std::optional<Menu> app_menu;
    std::map<std::string, TrayIconSettings, std::less<>> trays;
    std::vector<DeepLinkListener> deep_link_listeners;
    RunHandler run_handler;
    std::vector<std::string> log;
    std::optional<std::int64_t> badge;
    std::vector<Notification> notifications;
    std::vector<std::string> opened_urls;
    std::optional<int> exit_code;
    int next_id = 0;
};

// The window labelled label; nullptr when there is none.
HeadlessWindow* find_window(App&, std::string_view label);

// Loads a URL into a window once its navigation hook allowed it; false when the hook refused.
bool load(App&, HeadlessWindow&, const Url&, headless::NavigationKind);

namespace headless {

// Consumes a planned failure of op, if one is due now.
bool failing(Op op);
Error injected_failure(Op op);

} // namespace headless
} // namespace host
