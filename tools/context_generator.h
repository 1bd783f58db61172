// The application context generator: reads the configuration, the application's manifest, the
// capability and the host's manifests (as JSON documents), resolves the capability into the access
// table and writes the C++ that builds the context at start-up. Used by tools/generate_context.cpp and
// by the generator tests.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace generator {

struct Document {
    std::string file; // as the messages name it
    nlohmann::json json;
};

struct Inputs {
    Document app;          // app/app.json
    Document app_manifest; // app/manifest.json
    Document capability;   // app/capabilities/*.json
    std::vector<Document> manifests; // host/manifests/*.json
    // Values for "${name}" in strings: site_origin, dev_origin, bundle_id, and package_version (the
    // build's version, which the configuration's must equal); idp_host is checked only. The two
    // origins must be bare origins, idp_host a lower-case host name and bundle_id an application id;
    // a setting that is not fails as "--set: /<name>: <what is wrong>".
    std::map<std::string, std::string> settings;
    // The folder that the configuration's relative paths (icons, frontend) start from.
    std::filesystem::path app_folder;
};

// What went wrong, as "file: /json/pointer: message".
struct Failure {
    std::string file;
    std::string pointer;
    std::string message;
    std::string text() const { return file + ": " + (pointer.empty() ? "/" : pointer) + ": " + message; }
};

// The generated C++ source, or the first inconsistency found.
std::variant<std::string, Failure> generate(const Inputs&);

} // namespace generator
