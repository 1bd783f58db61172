// Semantic versions: any text parses or is refused without a crash; what parses writes back to the
// very same text, and is accepted exactly when the grammar's own regular expression (the one that
// https://semver.org/ suggests) matches it and its three numbers fit 64 bits.
#include "fuzz_support.h"

#include "host/web/semver.h"

#include <regex>

namespace {

using fuzz_support::require;

bool fits_64_bits(std::string_view digits)
{
    constexpr std::string_view largest = "18446744073709551615";
    return digits.size() < largest.size() || (digits.size() == largest.size() && digits <= largest);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    host::Result<host::Version> version = host::parse_version(text);
    if (version) {
        const std::string written = host::to_string(*version);
        require(written == text, "a parsed version writes back to its text", written);
        host::Result<host::Version> again = host::parse_version(written);
        require(again && *again == *version, "the written text parses to the same version");
    }

    // std::regex recurses per character; long texts are only checked for the round trip.
    if (size > 256)
        return 0;
    static const std::regex grammar(
        R"(^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*))"
        R"((?:-((?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*)(?:\.(?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*))*))?)"
        R"((?:\+([0-9a-zA-Z-]+(?:\.[0-9a-zA-Z-]+)*))?$)");
    std::match_results<std::string_view::const_iterator> parts;
    const bool grammatical = std::regex_match(text.begin(), text.end(), parts, grammar) &&
                             fits_64_bits(std::string_view(&*parts[1].first, static_cast<std::size_t>(parts[1].length()))) &&
                             fits_64_bits(std::string_view(&*parts[2].first, static_cast<std::size_t>(parts[2].length()))) &&
                             fits_64_bits(std::string_view(&*parts[3].first, static_cast<std::size_t>(parts[3].length())));
    require(version.ok() == grammatical, "parsing agrees with the grammar", std::string(text));
    return 0;
}
