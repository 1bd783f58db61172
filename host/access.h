// The access checker: decides, for every call from a page, whether the access table lets that page
// (its origin) in that window (its label) call the command; and the records it is made from, the
// permission manifests and the access table, which the generated application context builds at
// start-up and moves in.
#pragma once

#include "host/context.h"
#include "host/result.h"
#include "host/web/glob.h"
#include "host/web/url.h"
#include "host/web/url_pattern.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// ---------------------------------------------------------------------------------------------
// Permission manifests

// The key under which the application's own manifest is filed; the application's commands keep
// their bare names. Host manifests are keyed "host" (the umbrella of the built-in modules),
// "host:<module>" and "<service>"; a host command's key is "host/<module or service>/<command>".
inline constexpr std::string_view app_manifest_key = "__app__";

// A scope value: JSON. Every one this application uses is an object {"url": "<glob>"}.
using ScopeValue = nlohmann::json;

struct Permission {
    std::string identifier;
    std::vector<std::string> allowed_commands; // names as the manifest lists them (no key prefix)
    std::vector<std::string> denied_commands;
    std::optional<std::vector<ScopeValue>> allow_scope;
    std::optional<std::vector<ScopeValue>> deny_scope;
};

struct PermissionSet {
    std::string identifier;
    std::string description;
    // A permission or set of the same manifest by identifier, or "<manifest key>:<identifier>".
    std::vector<std::string> members;
};

struct Manifest {
    std::optional<PermissionSet> default_set;
    std::map<std::string, Permission, std::less<>> permissions;
    std::map<std::string, PermissionSet, std::less<>> sets;
    std::optional<nlohmann::json> global_scope_schema;
};

using ManifestTable = std::map<std::string, Manifest, std::less<>>;

// The command key of a command of the manifest filed under manifest_key. Inline, so that the context
// generator can file commands at build time without linking a host.
inline std::string command_key(std::string_view manifest_key, std::string_view command)
{
    if (manifest_key == app_manifest_key)
        return std::string(command);
    constexpr std::string_view umbrella = "host:";
    if (manifest_key.starts_with(umbrella))
        manifest_key.remove_prefix(umbrella.size());
    return "host/" + std::string(manifest_key) + "/" + std::string(command);
}

// ---------------------------------------------------------------------------------------------
// The access table

// Who may call: pages of an origin (local: served from the asset table; otherwise a URL pattern) in
// windows or web views whose labels match a glob.
struct AccessEntry {
    std::optional<UrlPattern> remote; // nullopt: local pages
    std::vector<GlobPattern> windows;
    std::vector<GlobPattern> webviews;
    std::optional<std::uint64_t> scope; // a key of AccessTable::command_scopes
};

struct Scope {
    std::vector<ScopeValue> allow;
    std::vector<ScopeValue> deny;
};

using AccessRows = std::map<std::string, std::vector<AccessEntry>, std::less<>>;

struct AccessTable {
    AccessRows allowed;
    AccessRows denied;
    std::map<std::uint64_t, Scope> command_scopes;
    std::map<std::string, Scope, std::less<>> global_scopes; // by manifest key
    // The application declares its own manifest, so its commands are checked like the host's.
    bool app_manifest = false;
};

// ---------------------------------------------------------------------------------------------
// The checker

// Owns both tables; read-only once made. Checks are safe from any thread.
struct AccessChecker {
    const ManifestTable manifests;
    const AccessTable table;
    // Every command key that some manifest names, allowed or not (refused vs. unknown).
    const std::vector<std::string> known_commands;
};

// Takes both tables by move.
std::unique_ptr<AccessChecker, AccessCheckerDeleter> make_access_checker(ManifestTable, AccessTable);

struct AccessRequest {
    std::string_view command;      // the command key: a bare name, or "host/<module>/<command>"
    std::string_view window_label;
    std::string_view webview_label;
    bool local_page = false;       // the page came from the application's asset table
    const Url* page_url = nullptr; // the page's URL (remote pages)
};

// allowed: an allowed entry matches the page's origin and the window or web view label. refused: a
// denied entry's origin rule matches the page (whatever the labels), or the command is in some
// manifest but no allowed entry matches; the host answers its not-allowed error. A remote rule whose
// pattern gives an empty path or "/" matches every path of the pages it names. unknown_command: no
// manifest names the command; the host answers not-found.
enum class Access { allowed, refused, unknown_command };

Access check_access(const AccessChecker&, const AccessRequest&);

// The opener service's URL scope (the global scope under "opener"): no deny value matches the URL and
// some allow value does, a value matching when the whole URL matches its "url" text, in which "*"
// stands for any run of characters. The service also refuses, on its own, a call that names an
// application to open the URL with.
bool opener_url_allowed(const AccessChecker&, std::string_view url);

} // namespace host
