#include "lib/deep_links.h"

#include "lib/windows.h"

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

void handle_deep_link(host::App& app, const host::Url& url)
{
    // The parser lower-cases the scheme; a host of a URL of this (not special) scheme keeps its case.
    if (url.scheme() != deep_link_scheme || !url.has_host() || url.hostname() != "auth")
        return;
    const std::map<std::string, std::string> query = query_object(url.query().value_or(""));
    if (host::has_window(app, main_label))
        (void)host::evaluate_script(app, main_label, finish_script(query));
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
