// Deep links, from the system's list of URLs to the script evaluated in the main window's page.
//
// Input: a JSON payload as it stands when it begins with "[", else one URL per line (made into the
// JSON array that the deep-link service would hand over).
//
// Properties, against an expectation computed here from the URL parser and the urlencoded parser:
// - an event is handled whole or not at all (one malformed element drops every link of it);
// - each handled link evaluates exactly "window.varnelodeMac && window.varnelodeMac.finishGoogle(" +
//   a JSON object + ")", on one line, and that JSON parses back to the query's pairs with the last
//   value of a name winning, every value a string (written compact, escaping only what JSON
//   requires, names in byte order);
// - nothing else is ever evaluated, and the main window is in front after a handled link.
#include "fuzz_app.h"

#include <map>
#include <vector>

namespace {

using fuzz_support::require;
using nlohmann::json;

constexpr std::string_view prefix = "window.varnelodeMac && window.varnelodeMac.finishGoogle(";

std::string payload_of(std::string_view input)
{
    if (input.starts_with('['))
        return std::string(input);
    json urls = json::array();
    std::size_t start = 0;
    while (start <= input.size()) {
        const std::size_t end = std::min(input.find('\n', start), input.size());
        urls.push_back(std::string(input.substr(start, end - start)));
        start = end + 1;
    }
    return urls.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The query objects that the page should receive, in order; empty when the event is dropped.
std::vector<std::map<std::string, std::string>> expected_queries(const std::string& payload)
{
    // No JSON text holds a raw NUL (the JSON reader would stop at one and take what came before).
    if (payload.find('\0') != std::string::npos)
        return {};
    const json parsed = json::parse(payload, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array())
        return {};
    std::vector<host::Url> urls;
    for (const json& element : parsed) {
        if (!element.is_string())
            return {};
        host::Result<host::Url> url = host::parse_url(element.get_ref<const std::string&>());
        if (!url)
            return {};
        urls.push_back(std::move(url).value());
    }
    std::vector<std::map<std::string, std::string>> queries;
    for (const host::Url& url : urls) {
        if (url.scheme() != "varnelode-mac" || !url.has_host() || url.hostname() != "auth")
            continue;
        std::map<std::string, std::string> pairs;
        for (auto& [name, value] : host::parse_form_urlencoded(url.query().value_or("")))
            pairs[name] = value; // the last occurrence wins
        queries.push_back(std::move(pairs));
    }
    return queries;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz_support::SharedApp shared;
    const std::string payload = payload_of({reinterpret_cast<const char*>(data), size});
    const std::vector<std::map<std::string, std::string>> expected = expected_queries(payload);

    host::App& app = shared.fresh();
    // Half the inputs meet a hidden main window (the user closed it), which a link must bring back.
    if (size % 2 == 1)
        (void)host::hide_window(app, "main");
    const std::size_t scripts_before = host::headless::window(app, "main")->scripts.size();

    host::headless::deliver_deep_link(app, payload);

    const host::headless::WindowRecord& main = *host::headless::window(app, "main");
    require(main.scripts.size() == scripts_before + expected.size(), "one script per handled link and no other", payload);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::string& script = main.scripts[scripts_before + i];
        require(script.starts_with(prefix) && script.ends_with(")") && script.size() > prefix.size(),
                "the script is finishGoogle with one argument", script);
        for (const char c : script)
            require(static_cast<unsigned char>(c) >= 0x20, "the script is compact JSON on one line", script);
        const std::string_view argument = std::string_view(script).substr(prefix.size(), script.size() - prefix.size() - 1);
        const json object = json::parse(argument, nullptr, false);
        require(object.is_object(), "the argument is one JSON object", script);
        std::map<std::string, std::string> received;
        for (const auto& [name, value] : object.items()) {
            require(value.is_string(), "every member is a string", script);
            received[name] = value.get<std::string>();
        }
        require(received == expected[i], "the page receives the query's last-value-wins pairs", script);
        // Compact JSON escaping only what JSON requires is exactly how the JSON writer writes it.
        require(object.dump() == argument, "the argument is compact JSON in byte order of the names", script);
    }
    if (!expected.empty())
        require(main.visible && main.focused && !main.minimized, "a handled link brings the main window forward");
    return 0;
}
