// Build-time generator of the application context (see context_generator.h). Writes the output only
// when its content changes, so an unchanged configuration does not rebuild the context.
//
// usage: generate_context --output <file.cpp> --app <app.json> --app-manifest <manifest.json>
//            --capability <capability.json> [--manifest <host manifest.json>]... [--set name=value]...
#include "context_generator.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Reads the whole file as raw bytes; answers false only when it cannot be opened, which for the
// output just means there is no earlier version.
bool read_text(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    // Binary mode keeps the bytes untranslated, so the comparison with the new source below is
    // byte for byte.
    out.assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

// Reads and parses one JSON file; on failure prints "file: /: message" and answers false.
bool read_document(const std::string& path, generator::Document& out)
{
    out.file = path;
    std::string text;
    if (!read_text(path, text)) {
        std::fprintf(stderr, "%s: /: cannot read the file\n", path.c_str());
        return false;
    }
    try {
        out.json = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& error) {
        std::fprintf(stderr, "%s: /: invalid JSON: %s\n", path.c_str(), error.what());
        return false;
    }
    return true;
}

// Exit code 2 marks a bad command line; 1 marks unreadable inputs or a failed generation.
int usage()
{
    std::fprintf(stderr, "usage: generate_context --output <file.cpp> --app <app.json> --app-manifest <manifest.json> "
                         "--capability <capability.json> [--manifest <file.json>]... [--set name=value]...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    generator::Inputs inputs;
    std::string output, app, app_manifest, capability;
    std::vector<std::string> manifests;
    // Every option takes exactly one value, so the loop consumes arguments in pairs; a repeated
    // single-valued option keeps its last value.
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // An option in last place with no value, such as a trailing "--output", is a usage error.
        if (i + 1 == argc)
            return usage();
        const std::string value = argv[++i];
        if (option == "--output") {
            output = value;
        } else if (option == "--app") {
            app = value;
        } else if (option == "--app-manifest") {
            app_manifest = value;
        } else if (option == "--capability") {
            capability = value;
        } else if (option == "--manifest") {
            manifests.push_back(value);
        } else if (option == "--set") {
            // Splits at the first '=', so "--set a=b=c" sets "a" to "b=c"; a later --set of the
            // same name replaces the earlier one.
            const std::size_t equals = value.find('=');
            if (equals == std::string::npos)
                return usage();
            inputs.settings[value.substr(0, equals)] = value.substr(equals + 1);
        } else {
            return usage();
        }
    }
    // Only --manifest and --set may be absent.
    if (output.empty() || app.empty() || app_manifest.empty() || capability.empty())
        return usage();

    if (!read_document(app, inputs.app) || !read_document(app_manifest, inputs.app_manifest) ||
        !read_document(capability, inputs.capability))
        return 1;
    for (const std::string& path : manifests) {
        // The document is appended first and filled in place; any unreadable manifest stops the
        // run.
        inputs.manifests.emplace_back();
        if (!read_document(path, inputs.manifests.back()))
            return 1;
    }
    // A bare "app.json" gives an empty folder.
    inputs.app_folder = std::filesystem::path(app).parent_path();

    const std::variant<std::string, generator::Failure> result = generator::generate(inputs);
    if (const auto* failure = std::get_if<generator::Failure>(&result)) {
        std::fprintf(stderr, "%s\n", failure->text().c_str());
        return 1;
    }
    const std::string& source = std::get<std::string>(result);
    std::string previous;
    // Leaving an identical file untouched keeps its timestamp.
    if (read_text(output, previous) && previous == source)
        return 0;
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << source;
    // Checked after writing, so both a failed open and a failed write report here.
    if (!out) {
        std::fprintf(stderr, "%s: /: cannot write the file\n", output.c_str());
        return 1;
    }
    return 0;
}
