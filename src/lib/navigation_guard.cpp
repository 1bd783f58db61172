#include "lib/navigation_guard.h"

#include "lib/endpoints.h"

namespace shell {

bool stays_inside(const host::Url& url, std::string_view site_origin, std::string_view idp_host)
{
    const std::string_view scheme = url.scheme();
    if (scheme == "data" || scheme == "blob" || scheme == "about")
        return true;
    // Hosts as the parser serializes them: lower case, punycode, no port and no user information, so
    // "https://site@evil" is judged by "evil".
    const std::string_view host = url.hostname();
    if (host.empty())
        return false;
    if (host::Result<host::Url> site = host::parse_url(site_origin); site && site->has_host() && host == site->hostname())
        return true;
    return host == idp_host;
}

bool stays_inside(const host::Url& url) { return stays_inside(url, endpoints().site_origin, endpoints().idp_host); }

host::NavigationHook navigation_guard(host::App& app)
{
    host::App* handle = &app;
    return [handle](const host::Url& url) {
        if (stays_inside(url))
            return true;
        const std::string_view scheme = url.scheme();
        // A mail link with a field of the mail application's own (one that attaches a file) opens nothing.
        if (!host::mail_link_allowed(url))
            return false;
        if (scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel")
            (void)host::open_url(*handle, url.href());
        return false;
    };
}

} // namespace shell
