/*
 * Decides whether a page may call a command (allowed, refused, or unknown command) and whether the
 * opener may open a URL. make_access_checker collects every command that any manifest permission
 * names into a sorted list without duplicates. check_access tests denied entries first, on origin
 * alone, then allowed entries, on label and origin. If neither matches, it uses that list to tell
 * a refused known command from an unknown one. opener_url_allowed reads the "opener" global scope,
 * where a deny match outranks any allow.
 */
#include "host/access.h"

#include <algorithm>

namespace host {

void destroy_access_checker(AccessChecker* checker) { delete checker; }

// Allowed and denied commands both count as known, keyed by command_key with their manifest's key.
// The sort and unique below let check_access use binary_search on the list.
std::unique_ptr<AccessChecker, AccessCheckerDeleter> make_access_checker(ManifestTable manifests, AccessTable table)
{
    std::vector<std::string> known;
    for (const auto& [key, manifest] : manifests) {
        for (const auto& [identifier, permission] : manifest.permissions) {
            for (const std::string& command : permission.allowed_commands)
                known.push_back(command_key(key, command));
            for (const std::string& command : permission.denied_commands)
                known.push_back(command_key(key, command));
        }
    }
    std::sort(known.begin(), known.end());
    known.erase(std::unique(known.begin(), known.end()), known.end());
    return std::unique_ptr<AccessChecker, AccessCheckerDeleter>(
        new AccessChecker{std::move(manifests), std::move(table), std::move(known)});
}

namespace {

// A remote rule written without a path ("https://example.com" or "https://example.com/") stands for
// the whole origin, so its path is held against the page's address with the path taken away.
bool remote_matches(const UrlPattern& pattern, const Url& page)
{
    if (pattern.matches(page))
        return true;
    const std::string& path = pattern.component(UrlComponent::pathname);
    // Only a rule whose path is empty or "/" gets a second try. A page with an opaque path, or one
    // whose path already equals the rule's path, would give the same answer as the first match.
    if ((!path.empty() && path != "/") || page.has_opaque_path() || page.pathname() == path)
        return false;
    const std::string& href = page.href();
    const auto start = static_cast<std::size_t>(page.pathname().data() - href.data());
    const Result<Url> rooted = parse_url(href.substr(0, start) + path + href.substr(start + page.pathname().size()));
    return rooted && pattern.matches(*rooted);
}

bool origin_matches(const AccessEntry& entry, const AccessRequest& request)
{
    // An entry without a remote rule covers only local pages. An entry with one covers only remote
    // pages whose URL is known.
    if (!entry.remote)
        return request.local_page;
    return !request.local_page && request.page_url && remote_matches(*entry.remote, *request.page_url);
}

bool label_matches(const AccessEntry& entry, const AccessRequest& request)
{
    for (const GlobPattern& window : entry.windows) {
        if (window.matches(request.window_label))
            return true;
    }
    for (const GlobPattern& webview : entry.webviews) {
        if (webview.matches(request.webview_label))
            return true;
    }
    return false;
}

// A denied entry refuses the call on its origin rule alone: a page that its rule names is refused in
// every window.
bool any_denied_entry_matches(const AccessRows& rows, const AccessRequest& request)
{
    const auto row = rows.find(request.command);
    if (row == rows.end())
        return false;
    for (const AccessEntry& entry : row->second) {
        if (origin_matches(entry, request))
            return true;
    }
    return false;
}

bool any_allowed_entry_matches(const AccessRows& rows, const AccessRequest& request)
{
    const auto row = rows.find(request.command);
    if (row == rows.end())
        return false;
    for (const AccessEntry& entry : row->second) {
        // The label test is the cheaper one, so it runs first.
        if (label_matches(entry, request) && origin_matches(entry, request))
            return true;
    }
    return false;
}

// Whole-text match where "*" is any run of characters and every other character stands for itself.
bool star_matches(std::string_view pattern, std::string_view text)
{
    std::size_t p = 0, t = 0;
    std::size_t star = std::string_view::npos, star_text = 0;
    // On a mismatch after a star, the star swallows one more text character and matching resumes
    // just after the star. For "a*c" against "abc", 'c' fails against 'b', star_text moves to 2,
    // and then 'c' matches.
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_text = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++star_text;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest of the text, so "a*" accepts "a".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool scope_value_matches(const ScopeValue& value, std::string_view url)
{
    // A scope value counts only when it is an object with a string "url" field.
    if (!value.is_object())
        return false;
    const auto found = value.find("url");
    return found != value.end() && found->is_string() && star_matches(found->get_ref<const std::string&>(), url);
}

} // namespace

Access check_access(const AccessChecker& checker, const AccessRequest& request)
{
    const AccessTable& table = checker.table;
    // Without a manifest of its own, the application's commands are not the checker's business.
    if (!table.app_manifest && !request.command.starts_with("host/"))
        return Access::allowed;
    if (any_denied_entry_matches(table.denied, request))
        return Access::refused;
    if (any_allowed_entry_matches(table.allowed, request))
        return Access::allowed;
    const bool known = std::binary_search(checker.known_commands.begin(), checker.known_commands.end(),
                                          request.command, std::less<>());
    // A command that no manifest names is reported as unknown rather than refused.
    return known ? Access::refused : Access::unknown_command;
}

bool opener_url_allowed(const AccessChecker& checker, std::string_view url)
{
    const auto& scopes = checker.table.global_scopes;
    const auto scope = scopes.find("opener");
    // Without an "opener" scope, no URL is allowed.
    if (scope == scopes.end())
        return false;
    for (const ScopeValue& value : scope->second.deny) {
        if (scope_value_matches(value, url))
            return false;
    }
    for (const ScopeValue& value : scope->second.allow) {
        if (scope_value_matches(value, url))
            return true;
    }
    return false;
}

} // namespace host
