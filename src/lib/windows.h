// The three windows: the main window (made once, only ever hidden), the New stream window and the
// Settings window (made on demand, closed normally). Windows belong to the host and are found by label.
#pragma once

#include "host/host.h"

#include <string_view>

namespace shell {

inline constexpr char main_label[] = "main";
inline constexpr char create_label[] = "create";
inline constexpr char settings_label[] = "settings";

// Every window presents this user agent instead of the web view's own.
inline constexpr char user_agent[] =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/26.0 Safari/605.1.15";

// The page script as the windows inject it, made from the current endpoints (its identity-provider
// host written in as a JavaScript string literal).
std::string page_script();

// The site origin followed by path, parsed; stops the process with "site URL: <error>" when it does
// not parse.
host::Url site_url(std::string_view path);

// Makes the main window (the setup step does, once).
host::Result<void> open_main_window(host::App&);

// Shows and focuses the sub-window of the kind ("settings" exactly, else the New stream window), or
// makes it when it is not open.
host::Result<void> open_window(host::App&, std::string_view kind);

// Brings the main window back: unminimized, shown, focused.
void show(host::App&);

// Moves the main window to the site page at path (which must begin with "/"), then calls show().
void open_path(host::App&, std::string_view path);

} // namespace shell
