// Semantic Versioning 2.0.0 (https://semver.org/spec/v2.0.0.html): parsing and writing.
#pragma once

#include "host/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release; // dot-separated identifiers after "-"
    std::vector<std::string> build;       // dot-separated identifiers after "+"
};

// Parses the whole text as a version (no leading "v", no surrounding space). Fails with
// ErrorCode::parse and a message naming the text and what is wrong with it.
Result<Version> parse_version(std::string_view text);

// The version's text form; parse_version(to_string(v)) gives v back.
std::string to_string(const Version&);

// Field-wise equality, build metadata included (this is not precedence).
bool operator==(const Version&, const Version&);

} // namespace host
