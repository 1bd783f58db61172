// Helpers for the generated construction code (generated.h).
#pragma once

#include "host/access.h"
#include "host/result.h"

#include <nlohmann/json.hpp>

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace context {

struct LocalPages {};
inline constexpr LocalPages local_pages{};

// Appends one access entry for local pages, or for remote pages whose URL matches the pattern, with
// its own parsed window and web view patterns. A pattern that does not parse fails with an error that
// carries the parser's error and where.
host::Result<void> add_entry(std::vector<host::AccessEntry>& row, LocalPages, std::span<const std::string_view> windows,
                             std::span<const std::string_view> webviews, const host::SourceLocation& where);
host::Result<void> add_entry(std::vector<host::AccessEntry>& row, std::string_view remote,
                             std::span<const std::string_view> windows, std::span<const std::string_view> webviews,
                             const host::SourceLocation& where);

// The failure of a parse at context creation: "<file>:<line>: unexpected error result: <error>".
host::Error unexpected_error(const host::Error& error, const host::SourceLocation& where);

// JSON values built from the inside out, without parsing text.
nlohmann::json json_array(std::vector<nlohmann::json> items);
nlohmann::json json_object(std::vector<std::pair<std::string, nlohmann::json>> members);

} // namespace context
