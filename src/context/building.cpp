/*
 * Builds access entries from compiled-in pattern strings for the generated construction code. Each
 * add_entry parses its patterns into a fresh AccessEntry and appends it only if every pattern
 * parses, turning a parse failure into an error tagged with the caller's source location. The JSON
 * helpers assemble arrays and objects item by item.
 */
#include "context/building.h"

namespace context {

host::Error unexpected_error(const host::Error& error, const host::SourceLocation& where)
{
    // The original error code is kept; only the message gains the location, as in "a.h:12:
    // unexpected error result: ...".
    return host::make_error(error.code, std::string(where.file_name()) + ":" + std::to_string(where.line()) +
                                            ": unexpected error result: " + error.message);
}

namespace {

host::Result<void> add_globs(std::vector<host::GlobPattern>& globs, std::span<const std::string_view> patterns,
                             const host::SourceLocation& where)
{
    // The entry is fresh, so globs starts empty and this capacity fits exactly.
    globs.reserve(patterns.size());
    for (std::string_view pattern : patterns) {
        host::Result<host::GlobPattern> glob = host::GlobPattern::create(pattern);
        // Stops at the first failing pattern; globs already added stay, but the caller then drops
        // the whole entry.
        if (!glob)
            return unexpected_error(glob.error(), where);
        globs.push_back(std::move(glob).value());
    }
    return {};
}

host::Result<void> add_patterns(host::AccessEntry& entry, std::span<const std::string_view> windows,
                                std::span<const std::string_view> webviews, const host::SourceLocation& where)
{
    // Window patterns are parsed first; a failure there leaves the web view patterns unparsed.
    if (host::Result<void> added = add_globs(entry.windows, windows, where); !added)
        return added;
    return add_globs(entry.webviews, webviews, where);
}

} // namespace

host::Result<void> add_entry(std::vector<host::AccessEntry>& row, LocalPages, std::span<const std::string_view> windows,
                             std::span<const std::string_view> webviews, const host::SourceLocation& where)
{
    host::AccessEntry entry;
    // On failure row is left unchanged.
    if (host::Result<void> added = add_patterns(entry, windows, webviews, where); !added)
        return added.error();
    row.push_back(std::move(entry));
    return {};
}

host::Result<void> add_entry(std::vector<host::AccessEntry>& row, std::string_view remote,
                             std::span<const std::string_view> windows, std::span<const std::string_view> webviews,
                             const host::SourceLocation& where)
{
    host::AccessEntry entry;
    // The remote pattern is checked before any glob, so its error takes precedence.
    host::Result<host::UrlPattern> pattern = host::UrlPattern::create(remote);
    if (!pattern)
        return unexpected_error(pattern.error(), where);
    entry.remote = std::move(pattern).value();
    if (host::Result<void> added = add_patterns(entry, windows, webviews, where); !added)
        return added.error();
    row.push_back(std::move(entry));
    return {};
}

nlohmann::json json_array(std::vector<nlohmann::json> items)
{
    nlohmann::json array = nlohmann::json::array();
    // Items keep their order and are moved out of the by-value vector.
    for (nlohmann::json& item : items)
        array.push_back(std::move(item));
    return array;
}

nlohmann::json json_object(std::vector<std::pair<std::string, nlohmann::json>> members)
{
    nlohmann::json object = nlohmann::json::object();
    // Through operator[], a repeated key keeps the later value.
    for (auto& [key, value] : members)
        object[key] = std::move(value);
    return object;
}

} // namespace context
