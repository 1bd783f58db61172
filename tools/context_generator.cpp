#include "context_generator.h"

#include "host/access.h"
#include "host/web/glob.h"
#include "host/web/semver.h"
#include "host/web/url.h"
#include "host/web/url_pattern.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>

namespace generator {

namespace {

using nlohmann::json;

// Thrown inside this file only; generate() turns it into its result.
struct Stop {
    Failure failure;
};

[[noreturn]] void stop(const Document& document, const std::string& pointer, const std::string& message)
{
    throw Stop{Failure{document.file, pointer, message}};
}

std::string child(const std::string& pointer, const std::string& key)
{
    std::string escaped;
    for (char c : key) {
        if (c == '~')
            escaped += "~0";
        else if (c == '/')
            escaped += "~1";
        else
            escaped += c;
    }
    return pointer + "/" + escaped;
}

std::string child(const std::string& pointer, std::size_t index) { return pointer + "/" + std::to_string(index); }

// A JSON object whose members are checked against the ones allowed, so that a misspelt member fails
// the build instead of being ignored.
class Reader {
public:
    Reader(const Document& document, const json& value, std::string pointer, std::set<std::string> allowed)
        : m_document(document), m_value(value), m_pointer(std::move(pointer))
    {
        if (!value.is_object())
            stop(document, m_pointer, "expected an object");
        for (const auto& [key, member] : value.items()) {
            if (!allowed.contains(key))
                stop(document, child(m_pointer, key), "unknown member \"" + key + "\"");
        }
    }

    bool has(const std::string& key) const { return m_value.contains(key); }
    std::string at(const std::string& key) const { return child(m_pointer, key); }
    const json& get(const std::string& key) const
    {
        if (!m_value.contains(key))
            stop(m_document, m_pointer, "missing member \"" + key + "\"");
        return m_value[key];
    }
    std::string text(const std::string& key) const
    {
        const json& value = get(key);
        if (!value.is_string())
            stop(m_document, at(key), "expected a string");
        return value.get<std::string>();
    }
    std::optional<std::string> optional_text(const std::string& key) const
    {
        if (!has(key) || get(key).is_null())
            return std::nullopt;
        return text(key);
    }
    bool flag(const std::string& key) const
    {
        const json& value = get(key);
        if (!value.is_boolean())
            stop(m_document, at(key), "expected true or false");
        return value.get<bool>();
    }
    std::vector<std::string> texts(const std::string& key) const
    {
        const json& value = get(key);
        if (!value.is_array())
            stop(m_document, at(key), "expected an array");
        std::vector<std::string> out;
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (!value[i].is_string())
                stop(m_document, child(at(key), i), "expected a string");
            out.push_back(value[i].get<std::string>());
        }
        return out;
    }
    Reader object(const std::string& key, std::set<std::string> allowed) const
    {
        return Reader(m_document, get(key), at(key), std::move(allowed));
    }

private:
    const Document& m_document;
    const json& m_value;
    std::string m_pointer;
};

// Replaces every "${name}" by its setting.
std::string substitute(const Inputs& inputs, const Document& document, const std::string& pointer,
                       const std::string& text)
{
    std::string out;
    std::size_t at = 0;
    while (true) {
        const std::size_t open = text.find("${", at);
        if (open == std::string::npos)
            break;
        const std::size_t close = text.find('}', open);
        if (close == std::string::npos)
            stop(document, pointer, "unterminated \"${\" in \"" + text + "\"");
        const std::string name = text.substr(open + 2, close - open - 2);
        const auto setting = inputs.settings.find(name);
        if (setting == inputs.settings.end())
            stop(document, pointer, "unknown setting \"${" + name + "}\"");
        out += text.substr(at, open - at) + setting->second;
        at = close + 1;
    }
    return out + text.substr(at);
}

// --- the settings ----------------------------------------------------------------------------------

// A host name in lower case: dot-separated labels of letters, digits and inner hyphens.
bool lower_case_host_name(std::string_view text)
{
    if (text.empty() || text.size() > 253)
        return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = std::min(text.find('.', start), text.size());
        const std::string_view label = text.substr(start, end - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        for (const char c : label) {
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
                return false;
        }
        if (end == text.size())
            return true;
        start = end + 1;
    }
}

// An application id as the desktop's session bus and application registry take it: at least two
// dot-separated elements of letters, digits, "_" and "-", none empty or starting with a digit, at most
// 255 characters.
bool application_id(std::string_view text)
{
    if (text.empty() || text.size() > 255 || text.find('.') == std::string_view::npos)
        return false;
    bool element_start = true;
    for (const char c : text) {
        if (c == '.') {
            if (element_start)
                return false;
            element_start = true;
            continue;
        }
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !(digit && !element_start))
            return false;
        element_start = false;
    }
    return !element_start;
}

// What is wrong with a setting, or nothing. An origin must be written as its own serialization, so that
// "origin + path" is a page of it and "origin + /*" its pattern.
std::optional<std::string> setting_problem(const std::string& name, const std::string& value)
{
    const std::string quoted = "\"" + value + "\"";
    if (name == "site_origin" || name == "dev_origin") {
        const host::Result<host::Url> url = host::parse_url(value);
        const bool web = url && (url->scheme() == "http" || url->scheme() == "https");
        if (web && url->origin().serialize() == value)
            return std::nullopt;
        std::string problem = quoted + " is not a bare origin (a scheme, a host and an optional port, with no path, "
                                       "query or trailing slash)";
        if (web)
            problem += "; write " + url->origin().serialize();
        return problem;
    }
    if (name == "idp_host" && !lower_case_host_name(value))
        return quoted + " is not a host name in lower case";
    if (name == "bundle_id" && !application_id(value))
        return quoted + " is not a valid application id (two or more dot-separated elements of letters, digits, "
                        "\"_\" and \"-\", none starting with a digit)";
    return std::nullopt;
}

void check_settings(const Inputs& inputs)
{
    for (const auto& [name, value] : inputs.settings) {
        if (std::optional<std::string> problem = setting_problem(name, value))
            throw Stop{Failure{"--set", "/" + name, *problem}};
    }
}

// The generated code writes strings as C string literals, which end at a NUL; a NUL in any input
// string or key would cut it short there, so the inputs may hold none.
void check_no_nul(const Document& document, const json& value, const std::string& pointer)
{
    if (value.is_string()) {
        if (value.get_ref<const std::string&>().find('\0') != std::string::npos)
            stop(document, pointer, "the string holds a NUL character, which the generated code cannot carry");
    } else if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            if (key.find('\0') != std::string::npos)
                stop(document, pointer, "a key holds a NUL character, which the generated code cannot carry");
            check_no_nul(document, member, child(pointer, key));
        }
    } else if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i)
            check_no_nul(document, value[i], child(pointer, i));
    }
}

// --- C++ text --------------------------------------------------------------------------------------

std::string cpp_string(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u >= 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\%03o", u);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// An expression that builds the JSON value, innermost values first.
std::string json_expression(const json& value)
{
    switch (value.type()) {
    case json::value_t::null:
        return "nlohmann::json(nullptr)";
    case json::value_t::boolean:
        return value.get<bool>() ? "nlohmann::json(true)" : "nlohmann::json(false)";
    case json::value_t::number_integer:
        return "nlohmann::json(std::int64_t{" + std::to_string(value.get<std::int64_t>()) + "})";
    case json::value_t::number_unsigned:
        return "nlohmann::json(std::uint64_t{" + std::to_string(value.get<std::uint64_t>()) + "u})";
    case json::value_t::number_float: {
        char number[40];
        std::snprintf(number, sizeof number, "%.17g", value.get<double>());
        return "nlohmann::json(" + std::string(number) + ")";
    }
    case json::value_t::string:
        return "nlohmann::json(std::string(" + cpp_string(value.get<std::string>()) + "))";
    case json::value_t::array: {
        std::string out = "context::json_array({";
        for (std::size_t i = 0; i < value.size(); ++i)
            out += (i ? ", " : "") + json_expression(value[i]);
        return out + "})";
    }
    case json::value_t::object: {
        std::string out = "context::json_object({";
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            out += (first ? "{" : ", {") + cpp_string(key) + ", " + json_expression(member) + "}";
            first = false;
        }
        return out + "})";
    }
    default:
        break;
    }
    return "nlohmann::json()";
}

std::string text_list(const std::vector<std::string>& texts)
{
    std::string out = "{";
    for (std::size_t i = 0; i < texts.size(); ++i)
        out += (i ? ", " : "") + cpp_string(texts[i]);
    return out + "}";
}

// --- the configuration -------------------------------------------------------------------------------

struct Configuration {
    std::string code; // the body of make_config()
    std::filesystem::path default_icon;
    std::string default_icon_pointer;
};

Configuration read_configuration(const Inputs& inputs)
{
    const Document& doc = inputs.app;
    Configuration out;
    std::ostringstream code;
    const Reader root(doc, doc.json, "", {"product_name", "version", "identifier", "app", "build", "packaging", "plugins"});

    const std::string product = root.text("product_name");
    const std::string version = root.text("version");
    if (const host::Result<host::Version> parsed = host::parse_version(version); !parsed)
        stop(doc, root.at("version"), parsed.error().message);
    const auto package_version = inputs.settings.find("package_version");
    if (package_version != inputs.settings.end() && package_version->second != version)
        stop(doc, root.at("version"), "the version \"" + version + "\" differs from the package version \"" +
                                          package_version->second + "\" of the build");
    const std::string identifier = substitute(inputs, doc, root.at("identifier"), root.text("identifier"));
    if (identifier.empty())
        stop(doc, root.at("identifier"), "the identifier is empty");
    code << "    config.product_name = std::string(" << cpp_string(product) << ");\n"
         << "    config.version = std::string(" << cpp_string(version) << ");\n"
         << "    config.identifier = " << cpp_string(identifier) << ";\n";

    const Reader app = root.object("app", {"windows", "security", "tray_icon", "macos_private_api", "global_api_object"});
    const json& windows = app.get("windows");
    if (!windows.is_array())
        stop(doc, app.at("windows"), "expected an array");
    for (const json& window : windows)
        code << "    config.app.windows.push_back(" << json_expression(window) << ");\n";
    const Reader security = app.object("security", {"csp", "dev_csp", "freeze_prototype", "asset_protocol", "pattern",
                                                    "inline_capabilities"});
    const std::optional<std::string> csp = security.optional_text("csp");
    const std::optional<std::string> dev_csp = security.optional_text("dev_csp");
    const Reader asset_protocol = security.object("asset_protocol", {"enabled", "scope"});
    if (security.text("pattern") != "direct")
        stop(doc, security.at("pattern"), "only the direct pattern is supported");
    const json& inline_capabilities = security.get("inline_capabilities");
    if (!inline_capabilities.is_array() || !inline_capabilities.empty())
        stop(doc, security.at("inline_capabilities"), "capabilities belong in app/capabilities; expected []");
    code << "    config.app.security.csp = " << (csp ? "std::optional<std::string>(" + cpp_string(*csp) + ")" : "std::nullopt")
         << ";\n"
         << "    config.app.security.dev_csp = "
         << (dev_csp ? "std::optional<std::string>(" + cpp_string(*dev_csp) + ")" : "std::nullopt") << ";\n"
         << "    config.app.security.freeze_prototype = " << (security.flag("freeze_prototype") ? "true" : "false") << ";\n"
         << "    config.app.security.asset_protocol = " << (asset_protocol.flag("enabled") ? "true" : "false") << ";\n"
         << "    config.app.security.asset_protocol_scope = " << text_list(asset_protocol.texts("scope")) << ";\n"
         << "    config.app.security.isolated_pattern = false;\n";
    const json& tray_icon = app.get("tray_icon");
    if (!tray_icon.is_null() && !tray_icon.is_object())
        stop(doc, app.at("tray_icon"), "expected null or an object");
    code << "    config.app.tray_icon = "
         << (tray_icon.is_null() ? std::string("std::nullopt") : "std::optional<nlohmann::json>(" + json_expression(tray_icon) + ")")
         << ";\n"
         << "    config.app.macos_private_api = " << (app.flag("macos_private_api") ? "true" : "false") << ";\n"
         << "    config.app.global_api_object = " << (app.flag("global_api_object") ? "true" : "false") << ";\n";

    const Reader build = root.object("build", {"frontend"});
    const std::string frontend = build.text("frontend");
    if (!std::filesystem::is_directory(inputs.app_folder / frontend))
        stop(doc, build.at("frontend"), "the frontend folder \"" + frontend + "\" does not exist");
    code << "    config.build.frontend_dist = " << cpp_string(frontend) << ";\n";

    const Reader packaging = root.object("packaging", {"active", "targets", "icons"});
    const std::vector<std::string> icons = packaging.texts("icons");
    for (std::size_t i = 0; i < icons.size(); ++i) {
        if (!std::filesystem::is_regular_file(inputs.app_folder / icons[i]))
            stop(doc, child(packaging.at("icons"), i), "the icon \"" + icons[i] + "\" does not exist");
        if (out.default_icon.empty() && icons[i].ends_with(".png")) {
            out.default_icon = inputs.app_folder / icons[i];
            out.default_icon_pointer = child(packaging.at("icons"), i);
        }
    }
    if (out.default_icon.empty())
        stop(doc, packaging.at("icons"), "no PNG icon for the default window icon");
    code << "    config.packaging.active = " << (packaging.flag("active") ? "true" : "false") << ";\n"
         << "    config.packaging.targets = " << cpp_string(packaging.text("targets")) << ";\n"
         << "    config.packaging.icons = " << text_list(icons) << ";\n";

    const json& plugins = root.get("plugins");
    if (!plugins.is_object())
        stop(doc, root.at("plugins"), "expected an object");
    for (const auto& [name, settings] : plugins.items())
        code << "    config.plugins.emplace(" << cpp_string(name) << ", " << json_expression(settings) << ");\n";
    out.code = code.str();
    return out;
}

// The default window icon: the first PNG of the icon list, decoded to 32 by 32 RGBA.
std::vector<std::uint8_t> decode_default_icon(const Inputs& inputs, const Configuration& configuration)
{
    std::ifstream in(configuration.default_icon, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        stop(inputs.app, configuration.default_icon_pointer, std::string("cannot decode the PNG: ") + image.message);
    image.format = PNG_FORMAT_RGBA;
    if (image.width != 32 || image.height != 32) {
        png_image_free(&image);
        stop(inputs.app, configuration.default_icon_pointer,
             "the default window icon must be 32 by 32 pixels, not " + std::to_string(image.width) + " by " +
                 std::to_string(image.height));
    }
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        stop(inputs.app, configuration.default_icon_pointer, std::string("cannot decode the PNG: ") + image.message);
    return pixels;
}

// --- manifests ---------------------------------------------------------------------------------------

struct ManifestSource {
    const Document* document = nullptr;
    host::Manifest manifest;
    std::vector<std::string> default_pointers; // the JSON pointer of each default set member
};

std::string permission_name(std::string_view action, std::string_view command)
{
    std::string out(action);
    out += '-';
    for (char c : command)
        out += c == '_' ? '-' : c;
    return out;
}

bool valid_command_name(std::string_view name)
{
    if (name.empty())
        return false;
    for (char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    }
    return true;
}

void add_permission(ManifestSource& source, host::Permission permission, const std::string& pointer)
{
    const std::string identifier = permission.identifier;
    if (!source.manifest.permissions.emplace(identifier, std::move(permission)).second)
        stop(*source.document, pointer, "the permission \"" + identifier + "\" repeats");
}

std::vector<json> scope_values(const Document& doc, const Reader& reader, const std::string& key)
{
    const json& values = reader.get(key);
    if (!values.is_array())
        stop(doc, reader.at(key), "expected an array");
    return std::vector<json>(values.begin(), values.end());
}

ManifestSource read_manifest(const Document& doc, bool has_default)
{
    ManifestSource source;
    source.document = &doc;
    const Reader root(doc, doc.json, "", {"key", "description", "commands", "permissions", "default"});
    const std::vector<std::string> commands = root.texts("commands");
    std::set<std::string> seen;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const std::string pointer = child(root.at("commands"), i);
        if (!valid_command_name(commands[i]))
            stop(doc, pointer, "the command name \"" + commands[i] + "\" is not lower_snake_case");
        if (!seen.insert(commands[i]).second)
            stop(doc, pointer, "the command \"" + commands[i] + "\" repeats");
        add_permission(source, host::Permission{permission_name("allow", commands[i]), {commands[i]}, {}, {}, {}}, pointer);
        add_permission(source, host::Permission{permission_name("deny", commands[i]), {}, {commands[i]}, {}, {}}, pointer);
    }
    if (root.has("permissions")) {
        const json& extra = root.get("permissions");
        if (!extra.is_array())
            stop(doc, root.at("permissions"), "expected an array");
        for (std::size_t i = 0; i < extra.size(); ++i) {
            const std::string pointer = child(root.at("permissions"), i);
            const Reader reader(doc, extra[i], pointer, {"identifier", "description", "allow_scope", "deny_scope"});
            host::Permission permission;
            permission.identifier = reader.text("identifier");
            if (reader.has("allow_scope"))
                permission.allow_scope = scope_values(doc, reader, "allow_scope");
            if (reader.has("deny_scope"))
                permission.deny_scope = scope_values(doc, reader, "deny_scope");
            if (!permission.allow_scope && !permission.deny_scope)
                stop(doc, pointer, "a permission without commands needs scope values");
            add_permission(source, std::move(permission), reader.at("identifier"));
        }
    }
    if (root.has("default")) {
        if (!has_default)
            stop(doc, root.at("default"), "the application's manifest has no default set");
        host::PermissionSet set{"default", "", root.texts("default")};
        for (std::size_t i = 0; i < set.members.size(); ++i)
            source.default_pointers.push_back(child(root.at("default"), i));
        source.manifest.default_set = std::move(set);
    } else if (has_default) {
        stop(doc, "", "missing member \"default\"");
    }
    return source;
}

struct Manifests {
    std::map<std::string, ManifestSource, std::less<>> by_key;
};

// A reference as a capability or a set names it: "<manifest key>:<identifier>", or a bare identifier
// of the manifest it appears in. Keys hold colons themselves, so the identifier follows the last one.
std::pair<std::string, std::string> split_reference(const std::string& reference, std::string_view own_key)
{
    const std::size_t colon = reference.rfind(':');
    if (colon == std::string::npos)
        return {std::string(own_key), reference};
    return {reference.substr(0, colon), reference.substr(colon + 1)};
}

struct Grant {
    std::string manifest_key;
    const host::Permission* permission = nullptr;
};

// Follows default sets through their references, in order.
void expand(const Manifests& manifests, const Document& doc, const std::string& pointer, const std::string& reference,
            std::string_view own_key, std::vector<std::string>& trail, std::vector<Grant>& out)
{
    const auto [key, identifier] = split_reference(reference, own_key);
    const auto manifest = manifests.by_key.find(key);
    if (manifest == manifests.by_key.end())
        stop(doc, pointer, "unknown permission \"" + reference + "\": no manifest \"" + key + "\"");
    const host::Manifest& m = manifest->second.manifest;
    if (identifier == "default") {
        if (!m.default_set)
            stop(doc, pointer, "unknown permission \"" + reference + "\": the manifest \"" + key + "\" has no default set");
        const std::string whole = key + ":default";
        if (std::find(trail.begin(), trail.end(), whole) != trail.end())
            stop(doc, pointer, "the default set \"" + whole + "\" refers to itself");
        trail.push_back(whole);
        for (std::size_t i = 0; i < m.default_set->members.size(); ++i)
            expand(manifests, *manifest->second.document, manifest->second.default_pointers[i],
                   m.default_set->members[i], key, trail, out);
        trail.pop_back();
        return;
    }
    const auto permission = m.permissions.find(identifier);
    if (permission == m.permissions.end())
        stop(doc, pointer, "unknown permission \"" + reference + "\"");
    out.push_back(Grant{key, &permission->second});
}

Manifests read_manifests(const Inputs& inputs)
{
    Manifests manifests;
    std::vector<const Document*> documents{&inputs.app_manifest};
    for (const Document& document : inputs.manifests)
        documents.push_back(&document);
    for (const Document* doc : documents) {
        const bool is_app = doc == &inputs.app_manifest;
        const Reader root(*doc, doc->json, "", {"key", "description", "commands", "permissions", "default"});
        const std::string key = root.text("key");
        if (is_app && key != host::app_manifest_key)
            stop(*doc, root.at("key"), "the application's manifest must have the key \"" +
                                           std::string(host::app_manifest_key) + "\"");
        if (!is_app && key == host::app_manifest_key)
            stop(*doc, root.at("key"), "the key \"" + key + "\" is reserved for the application's manifest");
        if (key.empty() || key.find('/') != std::string::npos)
            stop(*doc, root.at("key"), "the key \"" + key + "\" is not a manifest key");
        if (const auto earlier = manifests.by_key.find(key); earlier != manifests.by_key.end())
            stop(*doc, root.at("key"), "the manifest key \"" + key + "\" repeats (first in " +
                                           earlier->second.document->file + ")");
        manifests.by_key.emplace(key, read_manifest(*doc, !is_app));
    }
    // Every default set must resolve, granted or not.
    for (const auto& [key, source] : manifests.by_key) {
        if (!source.manifest.default_set)
            continue;
        std::vector<std::string> trail;
        std::vector<Grant> ignored;
        expand(manifests, *source.document, "/default", key + ":default", key, trail, ignored);
    }
    return manifests;
}

std::string manifest_table_code(const Manifests& manifests)
{
    std::ostringstream code;
    for (const auto& [key, source] : manifests.by_key) {
        const host::Manifest& manifest = source.manifest;
        code << "    {\n        host::Manifest manifest;\n";
        for (const auto& [identifier, permission] : manifest.permissions) {
            code << "        manifest.permissions.emplace(" << cpp_string(identifier) << ", host::Permission{"
                 << cpp_string(identifier) << ", " << text_list(permission.allowed_commands) << ", "
                 << text_list(permission.denied_commands) << ", ";
            for (const auto* values : {&permission.allow_scope, &permission.deny_scope}) {
                if (!*values) {
                    code << "std::nullopt";
                } else {
                    code << "std::vector<host::ScopeValue>{";
                    for (std::size_t i = 0; i < (*values)->size(); ++i)
                        code << (i ? ", " : "") << json_expression((**values)[i]);
                    code << "}";
                }
                code << (values == &permission.allow_scope ? ", " : "");
            }
            code << "});\n";
        }
        if (manifest.default_set)
            code << "        manifest.default_set = host::PermissionSet{\"default\", \"\", "
                 << text_list(manifest.default_set->members) << "};\n";
        code << "        table.emplace(" << cpp_string(key) << ", std::move(manifest));\n    }\n";
    }
    return code.str();
}

// --- the capability and the access table ---------------------------------------------------------------

struct Capability {
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    bool local = false;
    std::vector<std::string> remote;
    std::vector<Grant> grants;
};

Capability read_capability(const Inputs& inputs, const Manifests& manifests)
{
    const Document& doc = inputs.capability;
    const Reader root(doc, doc.json, "", {"identifier", "description", "windows", "webviews", "local", "remote", "permissions"});
    Capability capability;
    root.text("identifier");
    capability.windows = root.texts("windows");
    capability.webviews = root.has("webviews") ? root.texts("webviews") : std::vector<std::string>{};
    capability.local = root.flag("local");
    for (const std::string& key : {std::string("windows"), std::string("webviews")}) {
        const std::vector<std::string>& labels = key == "windows" ? capability.windows : capability.webviews;
        for (std::size_t i = 0; i < labels.size(); ++i) {
            if (const host::Result<host::GlobPattern> glob = host::GlobPattern::create(labels[i]); !glob)
                stop(doc, child(root.at(key), i), glob.error().message);
        }
    }
    if (capability.windows.empty() && capability.webviews.empty())
        stop(doc, root.at("windows"), "the capability names no window and no web view");
    const std::vector<std::string> remote = root.texts("remote");
    for (std::size_t i = 0; i < remote.size(); ++i) {
        const std::string pointer = child(root.at("remote"), i);
        capability.remote.push_back(substitute(inputs, doc, pointer, remote[i]));
        if (const host::Result<host::UrlPattern> pattern = host::UrlPattern::create(capability.remote.back()); !pattern)
            stop(doc, pointer, pattern.error().message);
    }
    if (!capability.local && capability.remote.empty())
        stop(doc, "", "the capability allows no page: \"local\" is false and \"remote\" is empty");
    const std::vector<std::string> permissions = root.texts("permissions");
    for (std::size_t i = 0; i < permissions.size(); ++i) {
        std::vector<std::string> trail;
        expand(manifests, doc, child(root.at("permissions"), i), permissions[i], host::app_manifest_key, trail,
               capability.grants);
    }
    return capability;
}

struct Resolved {
    // Per command key, one origin per entry: nullopt for local pages, else the URL pattern.
    std::map<std::string, std::vector<std::optional<std::string>>> allowed;
    std::map<std::string, std::vector<std::optional<std::string>>> denied;
    std::map<std::string, host::Scope> global_scopes;
};

Resolved resolve(const Inputs& inputs, const Capability& capability)
{
    Resolved resolved;
    std::vector<std::optional<std::string>> origins;
    if (capability.local)
        origins.emplace_back(std::nullopt);
    for (const std::string& pattern : capability.remote)
        origins.emplace_back(pattern);
    for (const Grant& grant : capability.grants) {
        const host::Permission& permission = *grant.permission;
        const bool has_commands = !permission.allowed_commands.empty() || !permission.denied_commands.empty();
        const bool has_scope = permission.allow_scope || permission.deny_scope;
        if (has_commands && has_scope)
            stop(inputs.capability, "/permissions", "the permission \"" + grant.manifest_key + ":" +
                                                        permission.identifier +
                                                        "\" has commands and scope values; command scopes are not supported");
        for (const std::string& command : permission.allowed_commands) {
            auto& row = resolved.allowed[host::command_key(grant.manifest_key, command)];
            row.insert(row.end(), origins.begin(), origins.end());
        }
        for (const std::string& command : permission.denied_commands) {
            auto& row = resolved.denied[host::command_key(grant.manifest_key, command)];
            row.insert(row.end(), origins.begin(), origins.end());
        }
        if (!has_commands) {
            host::Scope& scope = resolved.global_scopes[grant.manifest_key];
            if (permission.allow_scope)
                scope.allow.insert(scope.allow.end(), permission.allow_scope->begin(), permission.allow_scope->end());
            if (permission.deny_scope)
                scope.deny.insert(scope.deny.end(), permission.deny_scope->begin(), permission.deny_scope->end());
        }
    }
    return resolved;
}

std::string rows_code(const std::map<std::string, std::vector<std::optional<std::string>>>& rows,
                      const std::vector<std::string>& remote, std::string_view member)
{
    std::ostringstream code;
    for (const auto& [key, origins] : rows) {
        code << "    {\n        std::vector<host::AccessEntry> row;\n        row.reserve(" << origins.size() << ");\n";
        for (const std::optional<std::string>& origin : origins) {
            std::string target = "context::local_pages";
            if (origin) {
                const auto index = static_cast<std::size_t>(std::find(remote.begin(), remote.end(), *origin) - remote.begin());
                target = "remote[" + std::to_string(index) + "]";
            }
            code << "        if (host::Result<void> added = context::add_entry(row, " << target
                 << ", windows, webviews, where); !added)\n            return added.error();\n";
        }
        code << "        table." << member << ".emplace(" << cpp_string(key) << ", std::move(row));\n    }\n";
    }
    return code.str();
}

std::string access_table_code(const Capability& capability, const Resolved& resolved)
{
    std::ostringstream code;
    code << "    static constexpr std::string_view windows_list[] = " << text_list(capability.windows) << ";\n"
         << "    const std::span<const std::string_view> windows(windows_list);\n";
    if (capability.webviews.empty()) {
        code << "    const std::span<const std::string_view> webviews;\n";
    } else {
        code << "    static constexpr std::string_view webviews_list[] = " << text_list(capability.webviews) << ";\n"
             << "    const std::span<const std::string_view> webviews(webviews_list);\n";
    }
    if (!capability.remote.empty())
        code << "    static constexpr std::string_view remote[] = " << text_list(capability.remote) << ";\n";
    code << "    host::AccessTable table;\n"
         << rows_code(resolved.allowed, capability.remote, "allowed")
         << rows_code(resolved.denied, capability.remote, "denied");
    for (const auto& [key, scope] : resolved.global_scopes) {
        code << "    {\n        host::Scope scope;\n";
        for (const auto* values : {&scope.allow, &scope.deny}) {
            const char* name = values == &scope.allow ? "allow" : "deny";
            if (values->empty())
                continue;
            code << "        scope." << name << ".reserve(" << values->size() << ");\n";
            for (const json& value : *values)
                code << "        scope." << name << ".push_back(" << json_expression(value) << ");\n";
        }
        code << "        table.global_scopes.emplace(" << cpp_string(key) << ", std::move(scope));\n    }\n";
    }
    code << "    table.app_manifest = true;\n    return table;\n";
    return code.str();
}

std::string icon_code(const std::vector<std::uint8_t>& pixels)
{
    std::ostringstream code;
    code << "alignas(16) const std::uint8_t default_window_icon_pixels[" << pixels.size() << "] = {";
    for (std::size_t i = 0; i < pixels.size(); ++i)
        code << (i % 24 == 0 ? "\n    " : "") << static_cast<unsigned>(pixels[i]) << ',';
    code << "\n};\n";
    return code.str();
}

// The file's folder and name ("app/app.json"): the generated text stays the same on every machine.
std::string short_name(const std::string& file)
{
    const std::filesystem::path path(file);
    const std::filesystem::path folder = path.parent_path().filename();
    return (folder.empty() ? path.filename() : folder / path.filename()).generic_string();
}

std::string generate_source(const Inputs& inputs)
{
    check_settings(inputs);
    for (const Document* document : {&inputs.app, &inputs.app_manifest, &inputs.capability})
        check_no_nul(*document, document->json, "");
    for (const Document& document : inputs.manifests)
        check_no_nul(document, document.json, "");
    const Configuration configuration = read_configuration(inputs);
    const std::vector<std::uint8_t> icon = decode_default_icon(inputs, configuration);
    const Manifests manifests = read_manifests(inputs);
    const Capability capability = read_capability(inputs, manifests);
    const Resolved resolved = resolve(inputs, capability);

    std::ostringstream out;
    out << "// Generated by tools/generate_context from " << short_name(inputs.app.file) << ", "
        << short_name(inputs.app_manifest.file) << ", " << short_name(inputs.capability.file)
        << ", host/manifests/*.json and the first PNG icon. Do not edit.\n"
        << "#include \"context/generated.h\"\n\n"
        << "#include \"context/building.h\"\n\n"
        << "namespace context::generated {\n\n"
        << "namespace {\n\n"
        << icon_code(icon) << "\n"
        << "} // namespace\n\n"
        << "const std::span<const std::uint8_t> default_window_icon_rgba(default_window_icon_pixels);\n\n"
        << "host::Config make_config()\n{\n    host::Config config;\n"
        << configuration.code << "    return config;\n}\n\n"
        << "host::ManifestTable make_manifest_table()\n{\n    host::ManifestTable table;\n"
        << manifest_table_code(manifests) << "    return table;\n}\n\n"
        << "host::Result<host::AccessTable> make_access_table(const host::SourceLocation& where)\n{\n"
        << access_table_code(capability, resolved) << "}\n\n"
        << "} // namespace context::generated\n";
    return out.str();
}

} // namespace

std::variant<std::string, Failure> generate(const Inputs& inputs)
{
    try {
        return generate_source(inputs);
    } catch (const Stop& stopped) {
        return stopped.failure;
    }
}

} // namespace generator
