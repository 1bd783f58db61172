// The application context: everything the application is built from, made once at start-up by
// application context creation and handed to the host, which keeps it for the life of the process.
#pragma once

#include "host/result.h"
#include "host/web/semver.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct AccessChecker;
void destroy_access_checker(AccessChecker*);
struct AccessCheckerDeleter {
    void operator()(AccessChecker* checker) const { destroy_access_checker(checker); }
};

// The pages the application serves itself, stored brotli-compressed.
struct AssetTable {
    std::map<std::string, std::span<const std::uint8_t>, std::less<>> assets;
    std::vector<std::string> global_hashes;
    std::map<std::string, std::vector<std::string>, std::less<>> page_hashes;
};

// The page at path, decompressed; ErrorCode::not_found when the table has no such page.
Result<std::string> asset(const AssetTable&, std::string_view path);

// RGBA pixels that live elsewhere (a compiled-in constant).
struct ImageView {
    std::span<const std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct SecuritySettings {
    std::optional<std::string> csp;
    std::optional<std::string> dev_csp;
    bool freeze_prototype = false;
    bool asset_protocol = false;
    std::vector<std::string> asset_protocol_scope;
    bool isolated_pattern = false; // false: the direct pattern
};

struct AppSettings {
    std::vector<nlohmann::json> windows; // window declarations; empty
    SecuritySettings security;
    std::optional<nlohmann::json> tray_icon;
    bool macos_private_api = false;
    bool global_api_object = false;
};

struct BuildSettings {
    std::string frontend_dist; // a directory
};

struct PackagingSettings {
    bool active = false;
    std::string targets = "all";
    std::vector<std::string> icons;
};

struct Config {
    std::optional<std::string> product_name;
    std::optional<std::string> version;
    std::string identifier;
    AppSettings app;
    BuildSettings build;
    PackagingSettings packaging;
    std::map<std::string, nlohmann::json, std::less<>> plugins;
};

// The URL schemes that the deep-link service serves, from plugins["deep-link"].desktop.schemes.
std::vector<std::string> deep_link_schemes(const Config&);

struct PackageInfo {
    std::string name;
    Version version;
    std::string authors;
    std::string description;
    std::string package_name;
};

enum class Pattern { direct, isolated };

struct Context {
    Config config;
    std::unique_ptr<AssetTable> assets;
    std::optional<ImageView> default_window_icon;
    std::optional<std::vector<std::uint8_t>> app_icon;
    std::optional<ImageView> tray_icon;
    PackageInfo package;
    // Null lets every call through (only a context made for tests has none).
    std::unique_ptr<AccessChecker, AccessCheckerDeleter> checker;
    Pattern pattern = Pattern::direct;
    std::optional<std::vector<std::string>> global_api_scripts;
};

} // namespace host
