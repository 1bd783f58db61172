// Follows the grammar of https://semver.org/spec/v2.0.0.html#backusnaur-form-grammar-for-valid-semver-versions.
#include "host/web/semver.h"

#include <limits>

namespace host {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_character(char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view text)
{
    for (char c : text) {
        if (!is_digit(c))
            return false;
    }
    return true;
}

// Every failure goes through here, so each message quotes the whole input, not just the part that
// failed.
Error version_error(std::string_view text, std::string_view what)
{
    return make_error(ErrorCode::parse, "cannot parse version \"" + std::string(text) + "\": " + std::string(what));
}

// <numeric identifier>: "0", or a positive digit followed by digits; it must fit 64 bits.
const char* parse_number(std::string_view part, std::uint64_t& out)
{
    // An empty part comes from inputs such as "1..2" or "1.2.", where two separators meet or one
    // ends the core.
    if (part.empty())
        return "a version number is empty";
    if (!all_digits(part))
        return "a version number holds a character that is not a digit";
    // "0" on its own passes, but "01" is rejected.
    if (part.size() > 1 && part[0] == '0')
        return "a version number has a leading zero";
    std::uint64_t value = 0;
    for (char c : part) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Checks that value * 10 + digit fits before computing it. At value 1844674407370955161,
        // digit 5 gives (max - 5) / 10 = 1844674407370955161 and passes, while digit 6 gives
        // 1844674407370955160 and fails.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return "a version number is too large";
        value = value * 10 + digit;
    }
    // out is written only on success, so the caller's field stays as it was when an error is
    // returned.
    out = value;
    return nullptr;
}

// Splits a dot-separated list of identifiers; numeric pre-release identifiers may not have leading
// zeros, build identifiers may.
const char* parse_identifiers(std::string_view part, bool pre_release, std::vector<std::string>& out)
{
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = part.find('.', start);
        // Without a later dot, the identifier runs to the end of part.
        const std::string_view identifier =
            part.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // Catches "1.0.0-", where the pre-release is empty, and "a..b", where two dots meet.
        if (identifier.empty())
            return pre_release ? "a pre-release identifier is empty" : "a build identifier is empty";
        for (char c : identifier) {
            if (!is_identifier_character(c))
                return pre_release ? "a pre-release identifier holds a character other than [0-9A-Za-z-]"
                                   : "a build identifier holds a character other than [0-9A-Za-z-]";
        }
        // A lone "0" passes, and so does "0a" because it is not all digits. "01" fails.
        if (pre_release && identifier.size() > 1 && identifier[0] == '0' && all_digits(identifier))
            return "a numeric pre-release identifier has a leading zero";
        out.emplace_back(identifier);
        if (dot == std::string_view::npos)
            return nullptr;
        start = dot + 1;
    }
}

} // namespace

Result<Version> parse_version(std::string_view text)
{
    Version version;
    std::string_view core = text;
    std::string_view pre_release;
    std::string_view build;
    bool has_pre_release = false;
    bool has_build = false;

    // "+" cannot occur in the core or the pre-release part, so the first one starts the build part.
    if (const std::size_t plus = core.find('+'); plus != std::string_view::npos) {
        build = core.substr(plus + 1);
        core = core.substr(0, plus);
        has_build = true;
    }
    // The build part is cut off first, so any "-" left in core is the pre-release separator; later
    // hyphens stay inside the pre-release, e.g. "1.0.0-alpha-1" gives the pre-release "alpha-1".
    if (const std::size_t hyphen = core.find('-'); hyphen != std::string_view::npos) {
        pre_release = core.substr(hyphen + 1);
        core = core.substr(0, hyphen);
        has_pre_release = true;
    }

    std::uint64_t* const numbers[] = {&version.major, &version.minor, &version.patch};
    std::size_t start = 0;
    // The three iterations fill major, minor and patch in turn through the numbers array.
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t dot = core.find('.', start);
        if ((i < 2) == (dot == std::string_view::npos))
            return version_error(text, "expected three dot-separated numbers");
        const std::string_view part = core.substr(start, i < 2 ? dot - start : std::string_view::npos);
        if (const char* what = parse_number(part, *numbers[i]))
            return version_error(text, what);
        start = dot + 1;
    }
    // The flag is needed because an empty pre_release view cannot tell "1.0.0-" (an error) from
    // "1.0.0" (no pre-release).
    if (has_pre_release) {
        if (const char* what = parse_identifiers(pre_release, true, version.pre_release))
            return version_error(text, what);
    }
    if (has_build) {
        if (const char* what = parse_identifiers(build, false, version.build))
            return version_error(text, what);
    }
    return version;
}

std::string to_string(const Version& version)
{
    std::string out = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                      std::to_string(version.patch);
    // The first identifier gets the "-" prefix and the rest get ".", which rebuilds the text that
    // parse_identifiers split.
    for (std::size_t i = 0; i < version.pre_release.size(); ++i)
        out += (i == 0 ? "-" : ".") + version.pre_release[i];
    for (std::size_t i = 0; i < version.build.size(); ++i)
        out += (i == 0 ? "+" : ".") + version.build[i];
    return out;
}

bool operator==(const Version& a, const Version& b)
{
    // Build metadata counts here, so "1.0.0+a" and "1.0.0+b" compare unequal.
    return a.major == b.major && a.minor == b.minor && a.patch == b.patch && a.pre_release == b.pre_release &&
           a.build == b.build;
}

} // namespace host
