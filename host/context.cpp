// Readings of the application context's configuration that the back ends share.
#include "host/context.h"

namespace host {

// A missing or mistyped level at any depth yields an empty list instead of an error. Non-string
// entries are skipped, so ["app", 3, "x"] gives {"app", "x"}.
std::vector<std::string> deep_link_schemes(const Config& config)
{
    std::vector<std::string> schemes;
    const auto found = config.plugins.find("deep-link");
    if (found == config.plugins.end())
        return schemes;
    const nlohmann::json& settings = found->second;
    if (!settings.is_object() || !settings.contains("desktop"))
        return schemes;
    // contains() is checked first, because operator[] on a const json with an absent key is not
    // allowed.
    const nlohmann::json& desktop = settings["desktop"];
    if (!desktop.is_object() || !desktop.contains("schemes") || !desktop["schemes"].is_array())
        return schemes;
    for (const nlohmann::json& scheme : desktop["schemes"]) {
        if (scheme.is_string())
            schemes.push_back(scheme.get<std::string>());
    }
    return schemes;
}

} // namespace host
