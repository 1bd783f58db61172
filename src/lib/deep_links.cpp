#include "lib/deep_links.h"

#include "lib/endpoints.h"
#include "lib/windows.h"

#include "host/access.h"

#include <vector>

namespace shell {

namespace {

void append_json_string(std::string& out, std::string_view text)
{
    // U+2028 and U+2029 are written as they are: the script is evaluated as a script of its own (never
    // inside an HTML page, so "</script>" means nothing there), and since ES2019 both are allowed in
    // string literals, as every engine the host runs on (WebKit since 2018) implements.
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20) {
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 0x0F];
            } else {
                out += c;
            }
        }
        }
    }
    out += '"';
}

} // namespace

std::map<std::string, std::string> query_object(std::string_view query)
{
    std::map<std::string, std::string> object;
    for (auto& [name, value] : host::parse_form_urlencoded(query))
        object[std::move(name)] = std::move(value);
    return object;
}

std::string json_object_text(const std::map<std::string, std::string>& members)
{
    std::string out = "{";
    for (const auto& [name, value] : members) {
        if (out.size() > 1)
            out += ',';
        append_json_string(out, name);
        out += ':';
        append_json_string(out, value);
    }
    return out + "}";
}

std::string finish_script(const std::map<std::string, std::string>& query)
{
    return "window.varnelodeMac && window.varnelodeMac.finishGoogle(" + json_object_text(query) + ")";
}

std::vector<std::string> sign_in_origins(host::App& app)
{
    std::vector<std::string> origins;
    if (host::Result<host::Url> site = host::parse_url(endpoints().site_origin); site && !site->origin().opaque)
        origins.push_back(site->origin().serialize());
    // The development server's pages keep their own sign-in record, and finish it only where the access
    // table treats them as the site's (a build whose capability leaves them out refuses them here too).
    host::Result<host::Url> dev = host::parse_url(endpoints().dev_origin + "/");
    if (!dev || dev->origin().opaque)
        return origins;
    const host::AccessChecker* checker = host::context(app).checker.get();
    const host::AccessRequest request{"desktop_update", main_label, main_label, false, &*dev};
    if (!checker || host::check_access(*checker, request) == host::Access::allowed)
        origins.push_back(dev->origin().serialize());
    return origins;
}

void handle_deep_link(host::App& app, const host::Url& url)
{
    // The parser lower-cases the scheme; a host of a URL of this (not special) scheme keeps its case.
    if (url.scheme() != deep_link_scheme || !url.has_host() || url.hostname() != "auth")
        return;
    const std::map<std::string, std::string> query = query_object(url.query().value_or(""));
    // The code is worth a sign-in to whoever receives it: only a page of the origin that keeps the sign-in
    // record gets it. Any other page (a data or blank page, a page on another port of the site's host) is
    // treated like a page still loading: the link is lost.
    if (host::has_window(app, main_label))
        (void)host::evaluate_script_for_origins(app, main_label, finish_script(query), sign_in_origins(app));
    show(app);
}

void deep_link_listener(host::App& app, std::string_view payload)
{
    host::Result<nlohmann::json> parsed = host::parse_call_args(payload);
    if (!parsed || !parsed->is_array())
        return;
    std::vector<host::Url> urls;
    for (const nlohmann::json& element : *parsed) {
        if (!element.is_string())
            return;
        host::Result<host::Url> url = host::parse_url(element.get_ref<const std::string&>());
        if (!url)
            return;
        urls.push_back(std::move(url).value());
    }
    for (const host::Url& url : urls)
        handle_deep_link(app, url);
}

} // namespace shell
