// The navigation guard: windows show the site and the identity provider's account pages; everything
// else is handed to the system and the window keeps its page.
#pragma once

#include "host/host.h"

#include <string_view>

namespace shell {

// True when the URL may load inside a window.
bool stays_inside(const host::Url&, std::string_view site_origin, std::string_view idp_host);
bool stays_inside(const host::Url&);

// The hook for one window: answers whether a navigation may go on, and hands a refused http, https,
// mailto or tel URL to the opener service.
host::NavigationHook navigation_guard(host::App&);

} // namespace shell
